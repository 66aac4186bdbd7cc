#pragma once
// A modal sheet that rises from the bottom of a window over a dimmed backdrop. A press on the
// backdrop or the system back (a layer: zo_layers.h) dismisses it; finish() closes it from inside. It owns its content.

#include <QPointer>
#include <QWidget>
#include <functional>

class QFrame;
class QLabel;
class QVBoxLayout;

class ZoBottomSheet : public QWidget {
    Q_OBJECT
public:
    // Covers the window of `context` (or the navigator's); the panel takes `heightFactor` of it.
    explicit ZoBottomSheet(QWidget* context, double heightFactor = 0.95);
    ~ZoBottomSheet() override;

    // A header row with the title at the left and a close icon at the right.
    void setTitle(const QString& title);
    void setContent(QWidget* content);
    QFrame* panel() const { return m_panel; }

    void open();
    // Closes the sheet; `onClosed` runs once, whatever closed it.
    void finish();
    bool isFinished() const { return m_finished; }
    std::function<void()> onClosed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fitHost();
    QPointer<QWidget> m_host;
    double m_heightFactor;
    QFrame* m_panel;
    QWidget* m_header;
    QLabel* m_title;
    QVBoxLayout* m_body;
    bool m_finished = false;
};
