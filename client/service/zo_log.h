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

// Removes access tokens, passwords, keys, sign-in codes, captcha values, phone numbers and e-mail
// addresses from a text before it is printed. It reads the text once, in time proportional to its
// length.
QString redactSecrets(const QString& text);

// The most of one line that is printed; a longer line is cut there and its length noted.
inline constexpr qsizetype kMaxPrintedChars = 64 * 1024;
// A line as print() writes it: redacted, and cut when it is longer than kMaxPrintedChars.
QString printableLine(const QString& text);

// Prints one line: to the console, then to the day's log file once the writer runs.
void print(const QString& text);

// Routes Qt's own diagnostics through print().
void installMessageHandler();

}  // namespace velnor

// Keeps a daily log file of everything the program prints, under Documents/logs. Lines come from
// every thread; each is stamped when printed and queued, and one writer thread appends them in
// that order, so no printing thread waits for the disk. The queue is written out at exit.
class PrintRedirect {
public:
    static void start();
    static void cleanOldLogs();
    static void logPrint(const QString& text);
    // Waits until every line printed so far is in the file.
    static void flush();
    // Writes out what is queued and ends the writer (run at exit; start() begins again).
    static void stop();

    // For tests: a clock, a log folder, and a way back to the start state.
    static void setClock(std::function<QDateTime()> clock);
    static void setLogDirectory(const QString& dir);
    static void reset();
    // The file being written, once the lines printed so far are in it.
    static QString currentLogPath();
    static bool isInitialized();
    // Runs the midnight switch now (what the timer does when it fires).
    static void onDateCheck();
    static QString formatTimestamp(const QDateTime& t);

private:
    struct Entry {
        QDateTime time;
        QString text;
        bool switchDay = false;  // the midnight switch, not a line
    };
    static QDateTime now();
    static QString logDirectory();
    static bool createLogFile(const QDateTime& t);
    static void startDateCheck();
    static void enqueue(Entry entry);
    static void writerLoop();
    static void writeEntry(const Entry& entry);
    static std::deque<Entry> s_queue;
};
