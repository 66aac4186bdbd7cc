#pragma once
// Pointer presses and keys delivered as the window system delivers them, on a clock the test
// keeps: two clicks close in time and place make a double click, and a key held down repeats.
// Each event goes to the widget under the point at that moment (the release to the widget that
// had the press), as a user's would, whatever opened over the window in between. QTest's clicks
// are always far apart in time and never make a double click.

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPointer>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

namespace testsupport {

class ClickInput {
public:
    explicit ClickInput(QWidget* window) : m_window(window) {}

    // A press of the left button at `at` (window coordinates), `afterMs` after the last one. The
    // second press of a double click reaches widgets as the double click event alone, as the
    // application hands over the system's.
    void press(QPoint at, ulong afterMs = 1000)
    {
        m_clock += afterMs;
        m_at = at;
        m_receiver = under(at);
        const bool second = afterMs <= 150 && m_lastPressAt == at;
        send(second ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, Qt::LeftButton);
        m_lastPressAt = second ? QPoint(-1, -1) : at;
    }
    void release(ulong afterMs = 40)
    {
        m_clock += afterMs;
        send(QEvent::MouseButtonRelease, Qt::NoButton);
        m_receiver = nullptr;
    }
    void click(QPoint at, ulong afterMs = 1000)
    {
        press(at, afterMs);
        release();
    }
    // The two clicks of a double click; `between` runs after the first (to let what it opened
    // show), before the second press.
    template <class F>
    void doubleClick(QPoint at, F between)
    {
        click(at);
        between();
        click(at, 100);
    }
    void doubleClick(QPoint at)
    {
        doubleClick(at, [] {});
    }

    // Notches of the wheel at `at` (window coordinates; down when negative), to the widget under
    // it: what that widget leaves goes on to the widgets around it.
    void wheel(QPoint at, int notches)
    {
        if (!m_window)
            return;
        QPointer<QWidget> receiver = under(at);
        const int step = notches < 0 ? -1 : 1;
        for (int i = 0; i != notches && receiver && m_window; i += step) {
            m_clock += 100;
            const QPointF local = receiver->mapFrom(m_window, at);
            QWheelEvent e(local, m_window->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, 120 * step), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            e.setTimestamp(m_clock);
            QSpontaneKeyEvent::setSpontaneous(&e);
            qApp->notify(receiver, &e);
        }
    }

    // The middle of `w` in window coordinates.
    QPoint middleOf(const QWidget* w) const { return w->mapTo(m_window, w->rect().center()); }

    // A key typed to the widget with the keyboard; `repeat` as the system sends a key held down.
    static void key(int key, bool repeat, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget();
        if (!target)
            return;
        const QString text = key == Qt::Key_Return ? QStringLiteral("\r") : key == Qt::Key_Space ? QStringLiteral(" ") : QString();
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text, repeat);
        QSpontaneKeyEvent::setSpontaneous(&press);
        qApp->notify(target, &press);
        if (repeat)
            return;
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text, false);
        QSpontaneKeyEvent::setSpontaneous(&release);
        if (QWidget* now = QApplication::focusWidget())
            qApp->notify(now, &release);
    }

private:
    QWidget* under(QPoint at) const
    {
        QWidget* w = m_window->childAt(at);
        return w ? w : m_window.data();
    }

    void send(QEvent::Type type, Qt::MouseButtons buttons)
    {
        if (!m_receiver || !m_window)
            return;
        const QPointF local = m_receiver->mapFrom(m_window, m_at);
        QMouseEvent e(type, local, m_window->mapToGlobal(m_at), Qt::LeftButton, buttons, Qt::NoModifier);
        e.setTimestamp(m_clock);
        QSpontaneKeyEvent::setSpontaneous(&e);
        qApp->notify(m_receiver, &e);
    }

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_receiver;
    QPoint m_at;
    QPoint m_lastPressAt{-1, -1};
    // One clock for every test input, far from QTest's own, so that no click of one joins one of the other.
    inline static ulong m_clock = 50'000'000;
};

}  // namespace testsupport
