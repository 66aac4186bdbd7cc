#pragma once
// A full page pushed over the window: an app bar with a back button and the title, and the page
// below it. Pages stack in the order they were pushed; popToRoot() closes them all.

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;

class ZoFullPage : public QWidget {
    Q_OBJECT
public:
    // Covers the window of `context` (or the navigator's) and takes ownership of `page`.
    ZoFullPage(QWidget* context, QWidget* page, const QString& title);
    ~ZoFullPage() override;

    QWidget* page() const { return m_page; }
    QLabel* titleLabel() const { return m_title; }
    // Runs once when the page goes, however it goes.
    std::function<void()> onClosed;

    // Closes every page pushed over the window of `context`.
    static void popToRoot(QWidget* context);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<QWidget> m_host;
    QWidget* m_page;
    QLabel* m_title;
    bool m_closed = false;
};

// Pushes `page` as a full page titled `title` and shows it.
ZoFullPage* pushPage(QWidget* context, QWidget* page, const QString& title);
