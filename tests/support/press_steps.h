#pragma once
// Pointer input given to a window as the window system gives it, and the steps of a test run
// from the event loop around it. Qt itself delivers such input: to a popup menu that is open,
// wherever the press lands, and two presses close in time and place make a double click. A menu
// that turns an event loop of its own while it shows (a tool button's) is given the rest of the
// input inside that loop, as a user's is.

#include <QCoreApplication>
#include <QObject>
#include <QPoint>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <deque>
#include <functional>
#include <vector>

namespace testsupport {

// Steps run one after another from the event loop, each from whatever loop turns when it is due:
// a menu that turns a loop of its own while it shows (a tool button's) is given the steps after
// the press that opened it inside that loop, as it is given a user's. While a step waits (wait()),
// no other step starts.
class PressSteps {
public:
    void add(std::function<void()> step) { m_steps.push_back(std::move(step)); }
    // `steps` before those still to come.
    void addNext(std::vector<std::function<void()>> steps)
    {
        for (auto it = steps.rbegin(); it != steps.rend(); ++it)
            m_steps.push_front(std::move(*it));
    }
    // Runs every step; false when they had not ended within `timeoutMs`.
    bool run(int timeoutMs)
    {
        m_done = false;
        schedule();
        return QTest::qWaitFor([this] { return m_done; }, timeoutMs);
    }
    // Turns the event loop until `condition` holds or `timeoutMs` has passed.
    bool wait(const std::function<bool()>& condition, int timeoutMs)
    {
        ++m_waiting;
        const bool met = QTest::qWaitFor(condition, timeoutMs);
        --m_waiting;
        return met;
    }
    // Runs `f`, which may turn the event loop, with no step starting meanwhile.
    void waiting(const std::function<void()>& f)
    {
        ++m_waiting;
        f();
        --m_waiting;
    }
    // A few turns of the event loop: what a press opened shows, its request goes out.
    void turns(int n = 3)
    {
        ++m_waiting;
        for (int i = 0; i < n; ++i)
            QCoreApplication::processEvents();
        --m_waiting;
    }

private:
    void schedule()
    {
        QTimer::singleShot(0, &m_context, [this] {
            if (m_waiting) {
                schedule();
                return;
            }
            if (m_steps.empty()) {
                m_done = true;
                return;
            }
            std::function<void()> step = std::move(m_steps.front());
            m_steps.pop_front();
            schedule();  // the next step runs in the loop this one may turn
            step();
        });
    }
    QObject m_context;
    std::deque<std::function<void()>> m_steps;
    int m_waiting = 0;
    bool m_done = false;
};

// The left button pressed or released at `global`, given to the window as the window system
// gives it: Qt takes it from there, to a popup menu that is open wherever it lands, and makes a
// double click of two presses close in time and place.
inline void systemMouse(QWidget* window, QPoint global, QEvent::Type type, ulong timestamp)
{
    QWindow* handle = window ? window->window()->windowHandle() : nullptr;
    if (!handle)
        return;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    qt_handleMouseEvent(handle, handle->mapFromGlobal(global), global, buttons, Qt::LeftButton, type, Qt::NoModifier, int(timestamp));
}

}  // namespace testsupport
