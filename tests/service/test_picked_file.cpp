// A file the user picks is opened and read only when it is a regular file within its bound: a pipe,
// a device, a folder (or a link to one) and a file over the bound are refused at once, without
// waiting for a writer or reading a byte of them.

#include "service/zo_picked_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using velnor::PickedFileProblem;

namespace {

// Runs `work` on a thread of its own and waits at most `limit` for it. A call that blocks on the
// pipe at `fifo` (waiting for a writer) is let go by opening the pipe for writing once the limit
// has passed, so a test of a call that blocks ends with a failure instead of hanging.
template <class Work>
bool finishesInTime(Work work, const QString& fifo, std::chrono::seconds limit = std::chrono::seconds(20))
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread runner([&] {
        work();
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    });
    bool inTime;
    {
        std::unique_lock lock(m);
        inTime = cv.wait_for(lock, limit, [&] { return done; });
    }
    while (!inTime && !fifo.isEmpty()) {
        // A reader waiting on the pipe lets a writer in; closing it again ends that reader's read.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        std::unique_lock lock(m);
        if (cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; }))
            break;
    }
    runner.join();
    return inTime;
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

class TestPickedFile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void kinds_data();
    void kinds();
    void namesOnOneLine_data();
    void namesOnOneLine();

private:
    QTemporaryDir m_dir;
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
};

void TestPickedFile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(writeBytes(path("good.flow"), "{\"elements\":[]}"));
    QVERIFY(writeBytes(path("empty.flow"), QByteArray()));
    QVERIFY(::mkfifo(QFile::encodeName(path("pipe.flow")).constData(), 0600) == 0);
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path("zero.flow")));
    QVERIFY(QFile::link(path("pipe.flow"), path("to pipe.flow")));
    QVERIFY(QFile::link(path("good.flow"), path("to good.flow")));
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder.flow")));
    QVERIFY(QFile::link(path("folder.flow"), path("to folder.flow")));
    QVERIFY(QFile::link(path("nothing here"), path("dangling.flow")));
    // 300 MB that take no room on the disk: a check that read it would take seconds.
    QFile sparse(path("large.flow"));
    QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(300LL * 1024 * 1024));
}

void TestPickedFile::kinds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<int>("problem");
    QTest::addColumn<QByteArray>("bytes");
    const qint64 flow = velnor::kPickedFlowBytes;
    const QByteArray doc("{\"elements\":[]}");
    QTest::newRow("regular file") << "good.flow" << flow << int(PickedFileProblem::None) << doc;
    QTest::newRow("link to a regular file") << "to good.flow" << flow << int(PickedFileProblem::None) << doc;
    QTest::newRow("empty file") << "empty.flow" << flow << int(PickedFileProblem::None) << QByteArray();
    QTest::newRow("at the bound") << "good.flow" << qint64(doc.size()) << int(PickedFileProblem::None) << doc;
    QTest::newRow("one byte over the bound") << "good.flow" << qint64(doc.size() - 1) << int(PickedFileProblem::TooLarge) << QByteArray();
    QTest::newRow("sparse file over the bound") << "large.flow" << flow << int(PickedFileProblem::TooLarge) << QByteArray();
    QTest::newRow("pipe") << "pipe.flow" << flow << int(PickedFileProblem::NotRegular) << QByteArray();
    QTest::newRow("link to a pipe") << "to pipe.flow" << flow << int(PickedFileProblem::NotRegular) << QByteArray();
    QTest::newRow("link to /dev/zero") << "zero.flow" << flow << int(PickedFileProblem::NotRegular) << QByteArray();
    QTest::newRow("link to /dev/zero, no bound") << "zero.flow" << velnor::kNoPickedBound << int(PickedFileProblem::NotRegular)
                                                 << QByteArray();
    QTest::newRow("folder") << "folder.flow" << flow << int(PickedFileProblem::Folder) << QByteArray();
    QTest::newRow("link to a folder") << "to folder.flow" << flow << int(PickedFileProblem::Folder) << QByteArray();
    QTest::newRow("missing") << "absent.flow" << flow << int(PickedFileProblem::Missing) << QByteArray();
    QTest::newRow("link to nothing") << "dangling.flow" << flow << int(PickedFileProblem::Missing) << QByteArray();
}

void TestPickedFile::kinds()
{
    QFETCH(QString, name);
    QFETCH(qint64, bound);
    QFETCH(int, problem);
    QFETCH(QByteArray, bytes);
    const QString file = m_dir.filePath(name);
    velnor::PickedFileRead read;
    velnor::PickedFileCheck check;
    bool opened = false;
    const bool inTime = finishesInTime(
        [&] {
            read = velnor::readPickedFile(file, bound);
            check = velnor::checkPickedFile(file, bound);
            QFile f;
            opened = bool(velnor::openPickedFile(file, bound, f)) && f.isOpen();
        },
        m_dir.filePath(QStringLiteral("pipe.flow")));
    QVERIFY2(inTime, "the check waited for the pipe's writer");
    QCOMPARE(int(read.check.problem), problem);
    QCOMPARE(int(check.problem), problem);
    QCOMPARE(opened, problem == int(PickedFileProblem::None));
    QCOMPARE(read.bytes, bytes);
    QCOMPARE(read.check.bound, bound);
    if (problem == int(PickedFileProblem::None))
        QCOMPARE(read.check.size, qint64(bytes.size()));
}

// A file's name or path as messages and the log show it: on one line, every character that would
// break it, hide it or turn it around shown for what it is.
void TestPickedFile::namesOnOneLine_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QStringLiteral("/home/a/meeting 1.mp3") << QStringLiteral("/home/a/meeting 1.mp3");
    QTest::newRow("Chinese") << QStringLiteral("会议录音.mp3") << QStringLiteral("会议录音.mp3");
    QTest::newRow("line breaks") << QStringLiteral("a\nb\r\nc.mp3") << QStringLiteral("a\u240Ab\u240D\u240Ac.mp3");
    QTest::newRow("tab, escape, delete") << QStringLiteral("a\tb\x1b" "c\x7f") << QStringLiteral("a\u2409b\u241Bc\u2421");
    QTest::newRow("next line, a C1 control") << QStringLiteral("a\u0085b") << QStringLiteral("a\\u0085b");
    QTest::newRow("line and paragraph separators") << QStringLiteral("a\u2028b\u2029") << QStringLiteral("a\\u2028b\\u2029");
    QTest::newRow("text turned around") << QStringLiteral("report\u202Egpj.exe") << QStringLiteral("report\\u202Egpj.exe");
}

void TestPickedFile::namesOnOneLine()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(velnor::visibleFileText(name), shown);
}

QTEST_GUILESS_MAIN(TestPickedFile)
#include "test_picked_file.moc"
