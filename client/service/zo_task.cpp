/*
 * Runs coroutine tasks that nobody awaits and turns an exception leaving one into a report.
 * startTask() wraps the task in guarded(), which awaits it and on failure calls reportError(),
 * then onError. The report goes to the handler given to setErrorHandler(), or is printed when none
 * is set.
 */
#include "zo_task.h"

#include "service/zo_log.h"

#include <QPointer>
#include <exception>
#include <execinfo.h>

namespace velnor {

namespace {
std::function<void(const QString&, const QString&)>& handler()
{
    static std::function<void(const QString&, const QString&)> h;
    return h;
}

QString stackTrace()
{
    void* frames[64];
    const int n = backtrace(frames, 64);
    char** symbols = backtrace_symbols(frames, n);
    QString out;
    for (int i = 0; symbols && i < n; ++i)
        out += QString::fromLocal8Bit(symbols[i]) + QLatin1Char('\n');
    free(symbols);
    return out;
}

QCoro::Task<> guarded(QCoro::Task<> task, std::function<void()> onError)
{
    QString error;
    try {
        co_await std::move(task);
        co_return;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    // The catch block is over and the stack has unwound, so the trace shows where the failure is
    // reported, not where the exception was thrown.
    reportError(error);
    if (onError)
        onError();
}
}  // namespace

void setErrorHandler(std::function<void(const QString&, const QString&)> h)
{
    handler() = std::move(h);
}

void reportError(const QString& error)
{
    const QString trace = stackTrace();
    if (handler())
        handler()(error, trace);
    else
        print(QStringLiteral("Error: ") + error + QLatin1Char('\n') + trace);
}

void startTask(QCoro::Task<> task, std::function<void()> onError)
{
    guarded(std::move(task), std::move(onError));
}

void startTask(QCoro::Task<> task, QObject* screen, std::function<void()> onError)
{
    // The guard covers onError alone: with the screen gone, or null from the start, the task still
    // runs and its error is still reported.
    QPointer<QObject> guard(screen);
    guarded(std::move(task), [guard, onError = std::move(onError)] {
        if (guard && onError)
            onError();
    });
}

QCoro::Task<> finishedTask()
{
    co_return;
}

}  // namespace velnor
