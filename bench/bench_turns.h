#pragma once
// Watching the UI thread's turns: a timer that fires every millisecond; the longest gap between
// two of its firings is the longest turn the UI thread took. And running the event loop until a
// condition holds.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <time.h>

// The longest gap between two firings of a 1 ms timer while it runs, and how many gaps were
// longer than `overMs`. Measured on the clock of the wall, or on the processor time of the thread
// that runs the watch (its UI thread): the time the thread itself spent in the turn, which other
// work on the machine does not lengthen.
class TurnWatch : public QObject {
public:
    enum class Clock { Wall, ThreadCpu };
    explicit TurnWatch(double overMs = 100, Clock clock = Clock::Wall) : m_overMs(overMs), m_clock(clock)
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
        m_lastCpu = threadCpuMs();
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
    static double threadCpuMs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    void tick()
    {
        const double cpu = threadCpuMs();
        const double ms = m_clock == Clock::Wall ? double(m_last.nsecsElapsed()) / 1e6 : cpu - m_lastCpu;
        m_longest = std::max(m_longest, ms);
        m_over += ms > m_overMs ? 1 : 0;
        m_last.restart();
        m_lastCpu = cpu;
    }
    QTimer m_timer;
    QElapsedTimer m_last;
    double m_lastCpu = 0;
    double m_overMs;
    Clock m_clock;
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
