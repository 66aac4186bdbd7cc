#pragma once
// Watching the UI thread's turns: a timer that fires every millisecond; the longest gap between
// two of its firings is the longest turn the UI thread took. And running the event loop until a
// condition holds.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <functional>

// The longest gap between two firings of a 1 ms timer while it runs, and how many gaps were
// longer than `overMs`.
class TurnWatch : public QObject {
public:
    explicit TurnWatch(double overMs = 100) : m_overMs(overMs)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }
    void start()
    {
        m_longest = 0;
        m_over = 0;
        m_last.start();
        m_timer.start();
    }
    double stop()
    {
        tick();
        m_timer.stop();
        return m_longest;
    }
    // Turns longer than `overMs` since start().
    int over() const { return m_over; }

private:
    void tick()
    {
        const double ms = double(m_last.nsecsElapsed()) / 1e6;
        m_longest = std::max(m_longest, ms);
        m_over += ms > m_overMs ? 1 : 0;
        m_last.restart();
    }
    QTimer m_timer;
    QElapsedTimer m_last;
    double m_overMs;
    double m_longest = 0;
    int m_over = 0;
};

// Runs the event loop until `done` holds or `limitMs` passed; false on the limit.
inline bool runUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// The event loop for `ms` more.
inline void runFor(int ms)
{
    QElapsedTimer t;
    t.start();
    runUntil([&] { return t.elapsed() >= ms; }, ms + 1000);
}
