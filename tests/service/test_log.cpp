// The day's log file: header, order, the midnight switch, re-creation, clean-up, and the
// permissions of the files and folders the program makes for itself.

#include "service/zo_log.h"
#include "service/zo_paths.h"
#include "service/zo_prefs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <thread>
#include <vector>

// Checks the log writer behind PrintRedirect by driving it through its public calls and reading
// back the files it leaves. PrintRedirect's state is shared by the whole program, so init() resets
// it and points it at a fresh temporary folder and a clock that reads m_now; a test moves time by
// assigning m_now. Lines are queued rather than written at once, so a test flushes or stops the
// writer before it looks at a file, mostly through lines(). After a reset() the folder and the
// clock have to be set again before the next start().
class TestLog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstStartOfDay();
    void restartSameDay();
    void midnightSwitch();
    void deletedFileIsRecreated();
    void cleanOldLogs_data();
    void cleanOldLogs();
    void timestampFormat();
    void linesFromManyThreads();
    void stopWritesWhatIsQueued();
    void ownFilesReadableByTheUserOnly();

private:
    QStringList lines(const QString& path) const;
    // The date is the file's only variable part: "2026-12-14" gives logs/log_2026-12-14.log under
    // the test's folder.
    QString pathFor(const QString& date) const { return m_dir->path() + "/logs/log_" + date + ".log"; }
    // Replaced by init() for every test; destroying the old one removes its folder with all logs
    // in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QDateTime m_now;
};

// The reset comes first, so the folder and clock set after it are the ones in force. The writer
// stays off: a test calls start() itself, which lets firstStartOfDay() log before it.
void TestLog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_now = QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7, 250));
    PrintRedirect::reset();
    PrintRedirect::setLogDirectory(m_dir->path() + "/logs");
    // The lambda reads m_now at each call, so a later assignment changes the time without setting
    // the clock again.
    PrintRedirect::setClock([this] { return m_now; });
}

// Qt Test runs this after a failed test too, so a writer left on does not carry over into the next
// test.
void TestLog::cleanup()
{
    PrintRedirect::reset();
}

// Flushes first, since queued lines may not be in the file yet. A file that can't be opened gives
// an empty list, and blank lines are skipped, so sizes count only lines with text.
QStringList TestLog::lines(const QString& path) const
{
    PrintRedirect::flush();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

void TestLog::firstStartOfDay()
{
    PrintRedirect::logPrint("before start");  // dropped: the writer is off
    PrintRedirect::start();
    PrintRedirect::logPrint("one");
    // One message gets one timestamp: the text after its line break stands as a bare line.
    PrintRedirect::logPrint("two\ncontinued");
    const QStringList l = lines(pathFor("2026-12-14"));
    QCOMPARE(l, (QStringList{"=== Log started at 2026-12-14 09:05:07.250 ===",
                             "[2026-12-14 09:05:07.250] one",
                             "[2026-12-14 09:05:07.250] two",
                             "continued"}));
}

void TestLog::restartSameDay()
{
    PrintRedirect::start();
    PrintRedirect::logPrint("first run");
    // Stands in for the program ending and starting again on the same day, with the same folder
    // and the clock an hour on, at 10:05:07.250.
    PrintRedirect::reset();
    PrintRedirect::setLogDirectory(m_dir->path() + "/logs");
    PrintRedirect::setClock([this] { return m_now.addSecs(3600); });
    PrintRedirect::start();
    PrintRedirect::logPrint("second run");
    const QStringList l = lines(pathFor("2026-12-14"));
    // One header and two messages: the second start appends to the day's file and writes no header
    // of its own.
    QCOMPARE(l.size(), 3);
    QCOMPARE(l.filter("=== Log started").size(), 1);
    QVERIFY(l.last().endsWith("] second run"));
}

void TestLog::midnightSwitch()
{
    PrintRedirect::start();
    PrintRedirect::logPrint("evening");
    // The first line after midnight goes to the new day's file, even before the timer fires.
    m_now = QDateTime(QDate(2026, 12, 15), QTime(0, 0, 0, 5));
    PrintRedirect::logPrint("after midnight");
    QCOMPARE(lines(pathFor("2026-12-15")),
             (QStringList{"=== Log started at 2026-12-15 00:00:00.005 ===", "[2026-12-15 00:00:00.005] after midnight"}));
    // The timer's switch is harmless when the line already switched.
    PrintRedirect::onDateCheck();
    PrintRedirect::logPrint("later");
    // Header, "after midnight" and "later". A second switch that wrote its header again would make
    // four.
    QCOMPARE(lines(pathFor("2026-12-15")).size(), 3);
    QCOMPARE(lines(pathFor("2026-12-14")).size(), 2);
    QCOMPARE(PrintRedirect::currentLogPath(), pathFor("2026-12-15"));
}

void TestLog::deletedFileIsRecreated()
{
    PrintRedirect::start();
    PrintRedirect::logPrint("one");
    // Without the flush, "one" might still be queued: there might be no file to remove, or it
    // could turn up in the new one.
    PrintRedirect::flush();
    QVERIFY(QFile::remove(pathFor("2026-12-14")));
    PrintRedirect::logPrint("two");
    QCOMPARE(lines(pathFor("2026-12-14")),
             (QStringList{"=== Log started at 2026-12-14 09:05:07.250 ===", "[2026-12-14 09:05:07.250] two"}));
}

void TestLog::cleanOldLogs_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("kept");
    QTest::newRow("today") << "log_2026-12-14.log" << true;
    QTest::newRow("7 days old") << "log_2026-12-07.log" << true;
    // The clock stands at the 14th: 14 - 7 = 7 days is still kept, 14 - 6 = 8 days is not.
    QTest::newRow("8 days old") << "log_2026-12-06.log" << false;
    QTest::newRow("a month old") << "log_2026-11-01.log" << false;
    QTest::newRow("notes") << "notes.txt" << true;
    QTest::newRow("garbage date") << "log_garbage.log" << true;
    QTest::newRow("other prefix") << "mylog_2020-01-01.log" << true;
    QTest::newRow("other suffix") << "log_2020-01-01.log.bak" << true;
    // It has the shape of a log's name, but February has no 31st, so there is no age to judge it
    // by and it stays.
    QTest::newRow("impossible date") << "log_2020-02-31.log" << true;
}

void TestLog::cleanOldLogs()
{
    QFETCH(QString, name);
    QFETCH(bool, kept);
    // Late in the day on purpose: age counts in calendar days, so the file of the 7th stays
    // although nearly eight times 24 hours have passed since that day began.
    m_now = QDateTime(QDate(2026, 12, 14), QTime(23, 59));
    // The writer is never started here, so the test makes the folder itself.
    QDir().mkpath(m_dir->path() + "/logs");
    const QString path = m_dir->path() + "/logs/" + name;
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    PrintRedirect::cleanOldLogs();
    QCOMPARE(QFile::exists(path), kept);
}

void TestLog::timestampFormat()
{
    QCOMPARE(PrintRedirect::formatTimestamp(QDateTime(QDate(2024, 12, 15), QTime(9, 5, 7, 250))),
             QStringLiteral("2024-12-15 09:05:07.250"));
}

// Qt's messages arrive from any thread: every line lands once, each thread's lines in its order.
void TestLog::linesFromManyThreads()
{
    PrintRedirect::start();
    constexpr int kThreads = 4, kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int n = 0; n < kLines; ++n)
                PrintRedirect::logPrint(QStringLiteral("t%1 %2").arg(t).arg(n));
        });
    for (auto& th : threads)
        th.join();
    const QStringList l = lines(pathFor("2026-12-14"));
    // The header and 4 * 500 messages, 2001 lines; a lost or doubled line changes the count.
    QCOMPARE(l.size(), 1 + kThreads * kLines);
    // The number expected next from each thread. Lines of different threads may mix freely, but
    // each thread's own must count up from 0.
    std::vector<int> next(kThreads, 0);
    for (const QString& line : l.mid(1)) {
        // Takes what follows the timestamp: "[...] t2 17" gives "t2" and "17", so thread 2 must be
        // at 17.
        const QStringList parts = line.section("] ", 1).split(' ');
        QCOMPARE(parts.size(), 2);
        const int t = parts[0].mid(1).toInt();
        QCOMPARE(parts[1].toInt(), next[t]++);
    }
}

// At exit the writer ends only after the queue is on disk.
void TestLog::stopWritesWhatIsQueued()
{
    PrintRedirect::start();
    for (int n = 0; n < 2000; ++n)
        PrintRedirect::logPrint(QStringLiteral("line %1").arg(n));
    PrintRedirect::stop();
    // Read directly, not through lines(), whose flush would hide anything stop() had left
    // unwritten.
    QFile f(pathFor("2026-12-14"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList l = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(l.size(), 2001);
    QVERIFY(l.last().endsWith("] line 1999"));
    PrintRedirect::logPrint("after stop");  // the writer is off: dropped, no crash
}

namespace {
// Wider than its name: true if the group or others hold any right at all, be it read, write or
// execute. Mode 0755 gives true, 0700 false.
bool othersMayRead(const QString& path)
{
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return QFileInfo(path).permissions() & others;
}
}  // namespace

// Under a usual umask the log, its folder, the preferences folder and the program's folders in
// Documents are the user's alone; the Documents folder itself is made as usual.
void TestLog::ownFilesReadableByTheUserOnly()
{
    // With 022 a plain new file is 0644 and a folder 0755, so the checks below pass only if the
    // program narrows the rights itself. The umask holds for the whole process, hence the saved
    // value.
    const mode_t before = umask(022);
    // A log an earlier version left readable by others is closed to them when written again.
    QDir().mkpath(m_dir->path() + "/old");
    QFile old(m_dir->path() + "/old/log_2026-12-14.log");
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();
    // Makes sure the old log really starts out open, or the check after the second run would prove
    // nothing.
    QVERIFY(othersMayRead(old.fileName()));

    PrintRedirect::start();
    PrintRedirect::logPrint("a question of the user");
    PrintRedirect::flush();
    QVERIFY(QFile::exists(pathFor("2026-12-14")));
    QVERIFY(!othersMayRead(m_dir->path() + "/logs"));
    QVERIFY(!othersMayRead(pathFor("2026-12-14")));
    PrintRedirect::reset();
    PrintRedirect::setLogDirectory(m_dir->path() + "/old");
    PrintRedirect::setClock([this] { return m_now; });
    PrintRedirect::start();
    PrintRedirect::logPrint("again");
    PrintRedirect::flush();
    QVERIFY(!othersMayRead(old.fileName()));

    const QString profile = m_dir->path() + "/config/velnor";
    velnor::Preferences::useDirectory(profile);
    velnor::Preferences::instance().setString(QStringLiteral("local"), QStringLiteral("en"));
    QVERIFY(QFile::exists(profile + "/preferences.ini"));
    QVERIFY(!othersMayRead(profile));
    // Only the last folder of the path is closed; the parent made on the way keeps the usual
    // rights.
    QVERIFY(othersMayRead(m_dir->path() + "/config"));

    const QString documents = m_dir->path() + "/Documents";
    velnor::setDocumentsDir(documents);
    QVERIFY(velnor::makeDocumentsFolder(documents + "/PendrelCloud/record/APP"));
    // Each level is checked, since closing only the deepest folder would leave the ones above it
    // open.
    for (const char* own : {"/PendrelCloud", "/PendrelCloud/record", "/PendrelCloud/record/APP"})
        QVERIFY2(!othersMayRead(documents + own), own);
    QVERIFY(othersMayRead(documents));
    velnor::setDocumentsDir(QString());
    umask(before);
}

QTEST_GUILESS_MAIN(TestLog)
#include "test_log.moc"
