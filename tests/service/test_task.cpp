// A task that nobody awaits: its error reaches the app's error handler and the log, and the
// screen that started it is told.

#include "../workspace/diagram/log_capture.h"

#include "service/zo_task.h"

#include <QCoroTimer>
#include <QTimer>
#include <QTest>
#include <stdexcept>

namespace {
QCoro::Task<> failLater()
{
    QTimer t;
    t.setSingleShot(true);
    t.start(10);
    co_await t;
    throw std::runtime_error("boom after a wait");
}

QCoro::Task<> succeed(bool* done)
{
    *done = true;
    co_return;
}
}  // namespace

class TestTask : public QObject {
    Q_OBJECT
private slots:
    void errorReachesLogAndScreen();
};

void TestTask::errorReachesLogAndScreen()
{
    LogCapture log;
    int cleared = 0;
    velnor::startTask(failLater(), [&] { ++cleared; });
    QTRY_COMPARE(cleared, 1);
    QTRY_VERIFY(!log.lines("Error: boom after a wait").isEmpty());

    // A task that ends well calls nothing.
    bool done = false;
    velnor::startTask(succeed(&done), [&] { ++cleared; });
    QTRY_VERIFY(done);
    QCoreApplication::processEvents();
    QCOMPARE(cleared, 1);
}

QTEST_MAIN(TestTask)
#include "test_task.moc"
