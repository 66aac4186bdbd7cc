// The service client's core: sign-in check, options, first-run push, logout, audio relays,
// and where secrets end up.

#include "fixture.h"

#include "service/zo_globalvar.h"
#include "service/zo_log.h"
#include "service/zo_prefs.h"

#include <QFile>
#include <sys/stat.h>

using namespace testsupport;
using velnor::Preferences;

class TestApiCore : public QObject {
    Q_OBJECT
private slots:
    void checkuserAccepted();
    void checkuserRefused();
    void repeatedCheckLeavesFilesAlone();
    void checkuserClearsRecordingKey();
    void optionsGetDefaults();
    void firstRunPush_data();
    void firstRunPush();
    void logoutInBackOfficeMode();
    void audioRelays();
    void tokenNeverReachesLogOrPreferences();
};

void TestApiCore::checkuserAccepted()
{
    ServiceFixture f;
    const QString token = f.signInDemo();
    QVERIFY(wait(f.api->checkuser()));
    auto& prefs = Preferences::instance();
    QCOMPARE(prefs.getString("accessToken").value_or(""), token);
    QCOMPARE(prefs.getString("domain").value_or(""), f.host());
    QCOMPARE(prefs.getString("protocol").value_or(""), QStringLiteral("https"));
    QVERIFY(f.api->avatarUrl.endsWith("/img/user.png"));
    QCOMPARE(jsonString(f.api->userInfo, "username"), QStringLiteral("Demo"));
    QCOMPARE(f.api->appEncKey, QStringLiteral("0123456789abcdef0123456789abcdef"));
    // The test never calls getuseroption() itself: the options have to be there by the time
    // checkuser() returns.
    QCOMPARE(f.api->userOptions["splitpackagetime"].get<int>(), 5);
}

void TestApiCore::checkuserRefused()
{
    ServiceFixture f;
    f.api->accessToken = QStringLiteral("not-a-token");
    QVERIFY(!wait(f.api->checkuser()));
    auto& prefs = Preferences::instance();
    QVERIFY(!prefs.contains("accessToken"));
    QVERIFY(!prefs.contains("domain"));
    QVERIFY(!prefs.contains("protocol"));
    // A refused token must stop the sequence early: not even the request for the options goes out.
    QCOMPARE(f.standin.count("/getuseroption"), 0);
}

// A file saved anew gets a new inode (it is written beside and renamed over the old one).
static ino_t inodeOf(const QString& path)
{
    struct stat st {};
    // 0 stands for a file that cannot be read, so callers must rule it out before they compare two
    // results.
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? st.st_ino : 0;
}

void TestApiCore::repeatedCheckLeavesFilesAlone()
{
    ServiceFixture f;
    f.signInDemo();
    QVERIFY(wait(f.api->checkuser()));
    const QString ini = f.profile.dir() + "/preferences.ini";
    const QString secrets = f.profile.dir() + "/credentials.json";
    const ino_t iniBefore = inodeOf(ini), secretsBefore = inodeOf(secrets);
    // Without this check two missing files would both give 0 and pass as unchanged below.
    QVERIFY(iniBefore != 0 && secretsBefore != 0);

    // The same token, host and protocol again: nothing is saved.
    QVERIFY(wait(f.api->checkuser()));
    QCOMPARE(inodeOf(ini), iniBefore);
    QCOMPARE(inodeOf(secrets), secretsBefore);

    // A new token is saved, and what a new start reads is the new one.
    const QString token = f.signInDemo();
    QVERIFY(wait(f.api->checkuser()));
    QVERIFY(inodeOf(secrets) != secretsBefore);
    QFile file(secrets);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains(token.toUtf8()));
    auto& prefs = Preferences::instance();
    prefs.setString("domain", "elsewhere.test");
    // This also proves the method: a changed value does give the file a new inode, so the equal
    // inodes above really mean that nothing was saved.
    QVERIFY(inodeOf(ini) != iniBefore);
    QSettings saved(ini, QSettings::IniFormat);
    QCOMPARE(saved.value("domain").toString(), QStringLiteral("elsewhere.test"));
}

void TestApiCore::checkuserClearsRecordingKey()
{
    ServiceFixture f;
    f.standin.withData([](standin::Json& d) { d["users"][0].erase("appenckey"); });
    f.signInDemo();
    f.api->appEncKey = QStringLiteral("someone-elses-key");
    QVERIFY(wait(f.api->checkuser()));
    QVERIFY(f.api->appEncKey.isEmpty());
}

void TestApiCore::optionsGetDefaults()
{
    ServiceFixture f;
    f.signInDemo();
    f.standin.withData([](standin::Json& d) {
        // Replaces all stored options by a single one, so the values checked below have to be
        // filled in by the client.
        d["users"][0]["options"] = standin::Json{{"cloudregnition", true}};
    });
    g_uiLanguage = QStringLiteral("en");
    wait(f.api->getuseroption());
    QCOMPARE(f.api->userOptions["splitpackagetime"].get<int>(), 5);
    QCOMPARE(f.api->userOptions["uselocal"].get<std::string>(), std::string("zh"));
    // The two language options differ on purpose: with the interface in "en", the transcription
    // language comes back as "en" while uselocal stays "zh".
    QCOMPARE(f.api->userOptions["defaulttranscribelanguage"].get<std::string>(), std::string("en"));
    QCOMPARE(f.api->userOptions["recognitionwithspeaker"].get<bool>(), false);
    // A failing fetch leaves the options as they were.
    standin::Fault fault;
    fault.status = 500;
    f.standin.fault("/getuseroption", fault);
    wait(f.api->getuseroption());
    QCOMPARE(f.api->userOptions["splitpackagetime"].get<int>(), 5);
}

void TestApiCore::firstRunPush_data()
{
    QTest::addColumn<QString>("language");  // "" for absent
    QTest::addColumn<int>("split");         // -1 for absent
    QTest::addColumn<QString>("area");      // "" for absent
    QTest::addColumn<bool>("sent");
    QTest::newRow("differs") << "en" << 10 << "en" << true;
    QTest::newRow("agrees, split absent") << "zh" << -1 << "zh" << false;
    QTest::newRow("all absent") << "" << -1 << "" << false;
    QTest::newRow("only split differs") << "zh" << 3 << "zh" << true;
}

// The preferences are set after the sign-in and before checkuser(), which decides whether they are
// pushed to the service. With language "zh", split 3 and area "zh" one differing value is enough
// for a push; with the split absent and both others "zh" there is none.
void TestApiCore::firstRunPush()
{
    QFETCH(QString, language);
    QFETCH(int, split);
    QFETCH(QString, area);
    QFETCH(bool, sent);
    ServiceFixture f;
    f.signInDemo();
    auto& prefs = Preferences::instance();
    prefs.setBool("firstrunsetoption", true);
    // A key marked absent is left unset, so the client sees a missing preference and not the
    // marker "" or -1.
    if (!language.isEmpty())
        prefs.setString("defaulttranscribelanguage", language);
    if (split != -1)
        prefs.setInt("splitpackage", split);
    if (!area.isEmpty())
        prefs.setString("uselocal", area);

    QVERIFY(wait(f.api->checkuser()));
    QCOMPARE(f.standin.count("/setuseroption"), sent ? 1 : 0);
    // The flag is cleared only by a push. Where nothing is sent it may stay true or be missing,
    // since value_or(true) treats both alike.
    QCOMPARE(prefs.getBool("firstrunsetoption").value_or(true), !sent);
    if (sent) {
        auto body = standin::Json::parse(f.standin.lastRequest("/setuseroption")->body);
        QCOMPARE(QString::fromStdString(body["defaulttranscribelanguage"]), language);
        QCOMPARE(body["splitpackage"].get<int>(), split);
        QCOMPARE(QString::fromStdString(body["uselocal"]), area);
        // The push must not alter the local value: in the row "differs" it is still 10 afterwards.
        QCOMPARE(prefs.getInt("splitpackage").value_or(0), qint64(split));
    }
}

void TestApiCore::logoutInBackOfficeMode()
{
    ServiceFixture f;
    const QString token = f.signInDemo();
    QVERIFY(wait(f.api->checkuser()));
    auto& prefs = Preferences::instance();
    prefs.setString("backend_accessToken", "backoffice-token");
    f.api->backendMode = true;
    QVERIFY(wait(f.api->logout()));
    // The fallback "x" tells an emptied key from a removed one: the key must still exist and hold
    // an empty string.
    QCOMPARE(prefs.getString("backend_accessToken").value_or("x"), QString());
    // The saved sign-in ends in this mode too: the next start finds no user token to sign in with.
    QCOMPARE(prefs.getString("accessToken").value_or("x"), QString());
    QVERIFY(!prefs.contains("domain"));
    {
        // A second client on the same preferences plays the next start. Its prefs are set some
        // time after construction, so accessToken is read only once they are there; an earlier
        // look would find it empty in any case.
        Velnor_API next(f.host());
        QTRY_VERIFY(next.prefs != nullptr);
        QVERIFY(next.accessToken.isEmpty());
    }
    // The service has forgotten the token: a second logout fails.
    QVERIFY(!wait(f.api->logout()));
}

void TestApiCore::audioRelays()
{
    ServiceFixture f;
    QList<int> types;
    bool closed = false;
    f.api->onAudioData = [&](int type, int, const QByteArray&) { types << type; };
    f.api->onAudioClose = [&] { closed = true; };
    // The callbacks are called directly, so no socket is involved. A login reply with a code other
    // than 0 leaves the client logged out, and code 0 logs it in.
    f.api->audioServer->dataCallback(1, 0, R"({"code":1,"msg":"x"})");
    QVERIFY(!f.api->audioLoggedIn);
    f.api->audioServer->dataCallback(1, 0, R"({"code":0})");
    QVERIFY(f.api->audioLoggedIn);
    f.api->audioServer->dataCallback(1, 0, "not json");
    f.api->audioServer->dataCallback(3, 0, "text");
    // Every frame is handed on, in order: the refused login, the accepted one, the reply that is
    // not JSON and the one of type 3.
    QCOMPARE(types, (QList<int>{1, 1, 1, 3}));
    f.api->audioServer->closeCallback();
    QVERIFY(closed);
    QVERIFY(!f.api->audioLoggedIn);
}

void TestApiCore::tokenNeverReachesLogOrPreferences()
{
    ServiceFixture f;
    // The print redirect is static state that outlives a test, so it is reset before use and again
    // at the end.
    PrintRedirect::reset();
    PrintRedirect::setLogDirectory(f.profile.dir() + "/logs");
    PrintRedirect::start();
    const QString token = f.signInDemo();
    QVERIFY(wait(f.api->checkuser()));
    standin::Fault fault;
    fault.status = 500;
    f.standin.fault("/getuseroption", fault);
    wait(f.api->getuseroption());  // a failing request prints its URL
    // Prints the token inside a reply, the form in which it could reach the log other than by a
    // URL.
    velnor::print(QStringLiteral("reply: {\"access_token\":\"%1\"}").arg(token));

    QFile log(PrintRedirect::currentLogPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // Shows that the failing request did reach the log; otherwise an empty log would pass the next
    // check.
    QVERIFY(text.contains("getuseroption"));
    QVERIFY(!text.contains(token.toUtf8()));

    QFile ini(f.profile.dir() + "/preferences.ini");
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(!ini.readAll().contains(token.toUtf8()));
    const QString secrets = f.profile.dir() + "/credentials.json";
    QVERIFY(QFile::exists(secrets));
    // The mask 0x0FFF drops the owner bits, and the second one removes reading and writing by the
    // user. What is left, such as 0x0044 for a file of mode 0644, must be nothing; mode 0600
    // passes.
    QCOMPARE(QFile::permissions(secrets) & 0x0FFF & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
             QFileDevice::Permissions());
    PrintRedirect::reset();
}

QTEST_MAIN(TestApiCore)
#include "test_api_core.moc"
