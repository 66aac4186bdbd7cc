// The program velnor: it finds data/ beside itself, shows its window after the first frame and
// exits 0 after the window closes, 1 when the app cannot be loaded.

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestHost : public QObject {
    Q_OBJECT
private slots:
    void startsAndExits();
    void missingAppLibrary();

private:
    QString program() const { return QCoreApplication::applicationDirPath() + "/../bin/velnor"; }
    QProcessEnvironment env(const QTemporaryDir& home) const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("HOME", home.path());
        e.insert("XDG_CONFIG_HOME", home.path() + "/config");
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        e.insert("VELNOR_REPORT_FIRST_FRAME", "exit");
        return e;
    }
};

void TestHost::startsAndExits()
{
    QTemporaryDir home;
    QProcess p;
    p.setProcessEnvironment(env(home));
    p.setWorkingDirectory(home.path());  // not the program's folder
    p.start(program(), {"one", "two"});
    QVERIFY(p.waitForFinished(30000));
    const QByteArray out = p.readAllStandardOutput();
    QVERIFY2(out.contains("velnor: first frame"), out.constData());
    QVERIFY(out.contains("enter main"));
    QCOMPARE(p.exitCode(), 0);
    // The app library loads on a thread of its own while Qt starts: what it sets up for the
    // application object still happens on the application's thread.
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(!err.contains("different thread") && !err.contains("another thread") && !err.contains("main() thread"),
             err.constData());
    // The log file of the day exists in the profile's Documents folder.
    QVERIFY(!QDir(home.path() + "/Documents/logs").entryList(QStringList{"log_*.log"}).isEmpty());
}

void TestHost::missingAppLibrary()
{
    QTemporaryDir home;
    QTemporaryDir bin;
    QVERIFY(QFile::copy(program(), bin.path() + "/velnor"));
    QFile::setPermissions(bin.path() + "/velnor", QFile::ExeOwner | QFile::ReadOwner);
    QProcess p;
    QProcessEnvironment e = env(home);
    e.insert("LD_LIBRARY_PATH", QCoreApplication::applicationDirPath() + "/../bin");
    p.setProcessEnvironment(e);
    p.start(bin.path() + "/velnor");
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 1);
}

QTEST_GUILESS_MAIN(TestHost)
#include "test_host.moc"
