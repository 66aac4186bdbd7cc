#pragma once
// Starting a task that nobody awaits. An error it throws ends in the app's error handler
// ("Error: …" on the console and in the log) instead of vanishing with the task, and the
// screen that started it gets `onError` to clear its busy state.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>

namespace velnor {

// The app's error handler; by default it prints "Error: ", the error, a line break and the trace.
void setErrorHandler(std::function<void(const QString& error, const QString& trace)> handler);
void reportError(const QString& error);

void startTask(QCoro::Task<> task, std::function<void()> onError = {});
// The same for a task of `screen`: `onError` runs only while the screen is still there.
void startTask(QCoro::Task<> task, QObject* screen, std::function<void()> onError);

// A task that has nothing to do: for callbacks whose owner has gone.
QCoro::Task<> finishedTask();

}  // namespace velnor
