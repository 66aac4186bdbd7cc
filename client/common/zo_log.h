#pragma once
// Printing and the day's log file.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

namespace velnor {

// Removes access tokens, passwords, keys and sign-in codes from a text before it is printed.
QString redactSecrets(const QString& text);

// Prints one line: to the console, then to the day's log file once the writer runs.
void print(const QString& text);

// Routes Qt's own diagnostics through print().
void installMessageHandler();

}  // namespace velnor

// Keeps a daily log file of everything the program prints, under Documents/logs.
class PrintRedirect {
public:
    static void start();
    static void cleanOldLogs();
    static void logPrint(const QString& text);

    // For tests: a clock, a log folder, and a way back to the start state.
    static void setClock(std::function<QDateTime()> clock);
    static void setLogDirectory(const QString& dir);
    static void reset();
    static QString currentLogPath();
    static bool isInitialized();
    // Runs the midnight switch now (what the timer does when it fires).
    static void onDateCheck();
    static QString formatTimestamp(const QDateTime& t);

private:
    static QDateTime now();
    static QString logDirectory();
    static bool createLogFile();
    static void startDateCheck();
    static void writeToFile(const QString& text);
    static void processMessageQueue();
    static void writeToFileInternal(const QString& text);

    static bool s_isInitialized;
    static std::unique_ptr<QFile> s_logFile;
    static QString s_currentDate;
    static QTimer* s_dateCheckTimer;
    static QString s_logDirectory;
    static std::deque<QString> s_messageQueue;
    static bool s_isWriting;
    static std::function<QDateTime()> s_clock;
};
