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
    // Puts `bar` in the app bar beside the back button, in place of the title (a page with a
    // title bar of its own: menu button, title, actions). The app bar owns it from then on.
    void setTitleWidget(QWidget* bar);
    // Runs once when the page goes, however it goes.
    std::function<void()> onClosed;

    // Closes every page pushed over the window of `context`.
    static void popToRoot(QWidget* context);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void applyTheme();
    QPointer<QWidget> m_host;
    QWidget* m_page;
    QLabel* m_title;
    bool m_closed = false;
};

// Pushes `page` as a full page titled `title` and shows it.
ZoFullPage* pushPage(QWidget* context, QWidget* page, const QString& title);
