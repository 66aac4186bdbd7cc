// Sign-in, registration and recovery, the back-office role, help and support, and deletion,
// against the stand-in.

#include "fixture.h"

#include "build_settings.h"
#include "service/zo_common_cipher.h"
#include "service/zo_log.h"
#include "service/zo_prefs.h"

#include <QTemporaryDir>

using namespace testsupport;

namespace {
std::string emailCodeOf(standin::Standin& s, const std::string& email)
{
    return s.withData([&](standin::Json& d) { return d["emailcodes"].value(email, std::string()); });
}

// Returns a pointer into d itself, or null when no user has the address. Use it inside the
// withData callback that handed over d, and before the users array changes, since growing the
// array can move its entries.
standin::Json* userIn(standin::Json& d, const std::string& email)
{
    for (auto& u : d["users"])
        if (u["email"] == email)
            return &u;
    return nullptr;
}
}  // namespace

class TestAccountEndpoints : public QObject {
    Q_OBJECT
private slots:
    void loginSucceeds();
    void loginRefusals_data();
    void loginRefusals();
    void loginWithoutRecordingKeyClearsIt();
    void signInBegunLastSignsIn_data();
    void signInBegunLastSignsIn();
    void emailCodeSignatureDecryptsToAddress();
    void registerWithAwkwardPasswordAndNickname();
    void registerAndRecoverRefusals();
    void failedRegistrationDoesNotLeakPassword();
    void wechatCodeAndGoogle();
    void backOfficeRole();
    void backOfficeSwitchFailures();
    void supportHistoryAndFaqBot();
    void badHistoryRowGivesEmptyList();
    void accountDeletion();
};

// The captcha is set as "AbCd" and typed as "abcd", so this sign-in also shows that letter case
// does not count. Afterwards the token, user, avatar address and key must be in the client, and
// the token, domain and protocol in the preferences.
void TestAccountEndpoints::loginSucceeds()
{
    ServiceFixture f;
    f.standin.setCaptcha("k1", "AbCd");
    QVERIFY(wait(f.api->userlogin("demo@velnor.test", "Demo1234", "k1", "abcd")));
    QVERIFY(!f.api->accessToken.isEmpty());
    QCOMPARE(jsonString(f.api->userInfo, "username"), QStringLiteral("Demo"));
    // The avatar address must be complete: protocol, host and path are joined into one URL.
    QCOMPARE(f.api->avatarUrl, f.api->protocol + "://" + f.host() + "/img/user.png");
    QCOMPARE(f.api->appEncKey, QStringLiteral("0123456789abcdef0123456789abcdef"));
    auto* prefs = f.api->prefs;
    QCOMPARE(prefs->getString("accessToken").value_or(""), f.api->accessToken);
    QCOMPARE(prefs->getString("domain").value_or(""), f.host());
    QCOMPARE(prefs->getString("protocol").value_or(""), f.api->protocol);
    // The password went in the body, not the query.
    auto seen = f.standin.lastRequest("/login");
    QVERIFY(seen && seen->rawQuery.empty());
    // A token that is merely not empty proves little; checkuser shows that the service accepts it.
    QVERIFY(wait(f.api->checkuser()));
}

// Each row breaks one thing. The test sets the captcha to "abcd", so "nope" fails on the captcha
// alone and "Demo12345" on the password alone. The last row has both right and fails only through
// the 500, which gives "Exception" instead of a text from the service. A faultStatus of 0 means no
// fault.
void TestAccountEndpoints::loginRefusals_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("captcha");
    QTest::addColumn<int>("faultStatus");
    QTest::addColumn<QString>("expectedMessage");
    QTest::newRow("wrong captcha") << "Demo1234" << "nope" << 0 << QStringLiteral("验证码错误 / wrong captcha");
    QTest::newRow("wrong password") << "Demo12345" << "abcd" << 0 << QStringLiteral("用户名或密码错误 / wrong user name or password");
    QTest::newRow("server error") << "Demo1234" << "abcd" << 500 << QStringLiteral("Exception");
}

// An account is signed in first so that a refused second sign-in has something to spoil: the
// earlier token and user info must come through unchanged.
void TestAccountEndpoints::loginRefusals()
{
    QFETCH(QString, password);
    QFETCH(QString, captcha);
    QFETCH(int, faultStatus);
    QFETCH(QString, expectedMessage);
    ServiceFixture f;
    const QString earlier = f.signInDemo();
    // The copy of userInfo is taken after checkuser, so anything that call writes there belongs to
    // the baseline and is not mistaken for a trace of the refused sign-in.
    QVERIFY(wait(f.api->checkuser()));
    const Json earlierInfo = f.api->userInfo;
    f.standin.setCaptcha("k2", "abcd");
    if (faultStatus) {
        standin::Fault fault;
        fault.status = faultStatus;
        f.standin.fault("/login", fault);
    }
    QVERIFY(!wait(f.api->userlogin("demo@velnor.test", password, "k2", captcha)));
    QCOMPARE(f.api->lastMessage, expectedMessage);
    QCOMPARE(f.api->accessToken, earlier);
    QCOMPARE(f.api->userInfo, earlierInfo);
}

// The canned answer reports success but carries no recording key. The key left from the previous
// user must then be emptied, or the new user would go on with another account's key. The captcha
// and password are arbitrary because the fault body replaces the service's own answer.
void TestAccountEndpoints::loginWithoutRecordingKeyClearsIt()
{
    ServiceFixture f;
    f.api->appEncKey = QStringLiteral("previous-user-key");
    standin::Fault fault;
    fault.body = R"({"code":0,"username":"X","userimg":"/img/x.png","access_token":"tok-1"})";
    f.standin.fault("/login", fault);
    QVERIFY(wait(f.api->userlogin("x@velnor.test", "pw", "k", "t")));
    QVERIFY(f.api->appEncKey.isEmpty());
    QCOMPARE(f.api->accessToken, QStringLiteral("tok-1"));
    QVERIFY(f.api->avatarUrl.endsWith("/img/x.png"));
}

// Both orders are needed: a client that let the last answer win would pass the first row and fail
// the second.
void TestAccountEndpoints::signInBegunLastSignsIn_data()
{
    QTest::addColumn<bool>("earlierAnswersFirst");
    QTest::newRow("the earlier answers first") << true;
    QTest::newRow("the later answers first") << false;
}

// A WeChat sign-in of the demo account is under way when a password sign-in of the operator
// begins: the later one signs in, whichever answer comes first, and the earlier takes nothing.
// Once an account is signed in no sign-in starts, and nothing of the client changes.
void TestAccountEndpoints::signInBegunLastSignsIn()
{
    QFETCH(bool, earlierAnswersFirst);
    ServiceFixture f;
    f.standin.withData([](standin::Json& d) { d["wechat_codes"]["wx-demo"] = "demo@velnor.test"; });
    f.standin.setCaptcha("k-op", "abcd");
    // Both paths are held before either call starts, so neither answer can arrive until the test
    // releases it.
    f.standin.hold("/login_page_code");
    f.standin.hold("/login");
    // A QCoro task runs at once up to its first suspension, so the order of these two calls is the
    // order in which the sign-ins begin.
    QCoro::Task<QString> earlier = f.api->getAccessTokenfromCode("wx-demo", "st");
    QCoro::Task<bool> later = f.api->userlogin("operator@velnor.test", "Operator1234", "k-op", "abcd");
    QTRY_COMPARE(f.standin.held("/login_page_code") + f.standin.held("/login"), 2);
    QString earlierToken = QStringLiteral("unset");
    bool laterSignedIn = false;
    if (earlierAnswersFirst) {
        f.standin.release("/login_page_code");
        earlierToken = wait(std::move(earlier));
        // The earlier answer has been handled by now, yet the token is still empty: the overtaken
        // sign-in stored nothing, not even for a moment before the later one finished.
        QCOMPARE(f.api->accessToken, QString());
        f.standin.release("/login");
        laterSignedIn = wait(std::move(later));
    } else {
        f.standin.release("/login");
        laterSignedIn = wait(std::move(later));
        f.standin.release("/login_page_code");
        earlierToken = wait(std::move(earlier));
    }
    QCOMPARE(earlierToken, QString());
    QVERIFY(laterSignedIn);
    QCOMPARE(jsonString(f.api->userInfo, "email"), QStringLiteral("operator@velnor.test"));
    const QString operatorToken = f.api->accessToken;
    QVERIFY(!operatorToken.isEmpty());
    QCOMPARE(f.api->prefs->getString("accessToken").value_or(""), operatorToken);

    // From here on, four ways of signing in are tried with the operator signed in. The captcha,
    // password and WeChat code are valid, so the refusal has to come from the client, and the
    // unchanged request count shows that it refused before sending anything.
    f.api->signedIn = true;
    const int sent = int(f.standin.requests().size());
    f.standin.setCaptcha("k-demo", "abcd");
    QVERIFY(!wait(f.api->userlogin("demo@velnor.test", "Demo1234", "k-demo", "abcd")));
    QCOMPARE(wait(f.api->getAccessTokenfromCode("wx-demo", "st")), QString());
    QVERIFY(!wait(f.api->GoogleoauthSignCall(Json{{"idtoken", "gid"}, {"accessToken", "a"}, {"state", "s"}})));
    QVERIFY(!f.api->takeSignInToken(QString::fromStdString(f.standin.issueToken("demo@velnor.test"))));
    QCOMPARE(int(f.standin.requests().size()), sent);
    QCOMPARE(f.api->accessToken, operatorToken);
    QCOMPARE(jsonString(f.api->userInfo, "email"), QStringLiteral("operator@velnor.test"));
}

// Takes the signature the client sent, deciphers it as the service would and compares the result
// with the address. The plus sign in the address also checks that it survives the query string.
void TestAccountEndpoints::emailCodeSignatureDecryptsToAddress()
{
    ServiceFixture f;
    const QString email = QStringLiteral("new.user+tag@velnor.test");
    QVERIFY(wait(f.api->sendEmailCode(email)));
    auto seen = f.standin.lastRequest("/sendemailcode");
    QVERIFY(seen);
    const QString tick = QString::fromStdString(seen->param("tick").value_or(""));
    const QString sign = QString::fromStdString(seen->param("sign").value_or(""));
    QCOMPARE(tick.size(), 16);
    QCOMPARE(QString::fromStdString(seen->param("email").value_or("")), email);
    // IV and ciphertext in lowercase hex; deciphered under app text + tick it gives the address.
    QVERIFY(sign == sign.toLower());
    // The key text is the app text followed by the tick of this very request, so a signature goes
    // with one tick only.
    const QByteArray plain = decrypt(QString::fromUtf8(velnor::build::kEmailCodeAppText) + tick,
                                     QByteArray::fromHex(sign.toLatin1()));
    // The last byte tells how many padding bytes follow the text. In 16-byte blocks the 24-byte
    // address is filled up to 32, so pad is 8 and left(32 - 8) gives the address back.
    const int pad = plain.back();
    QVERIFY(pad >= 1 && pad <= 16);
    QCOMPARE(QString::fromUtf8(plain.left(plain.size() - pad)), email);
    QVERIFY(!emailCodeOf(f.standin, toStd(email)).empty());
    // A request whose signature does not match is refused by the service.
    ApiReply r = wait(f.api->get("/sendemailcode", {{"email", "other@velnor.test"}, {"tick", tick}, {"sign", sign}}, false));
    // The tick and signature of the first address are sent with another one. r.ok says that an
    // answer came; the refusal itself is the code other than 0.
    QVERIFY(r.ok);
    QVERIFY(r.code() != 0);
}

void TestAccountEndpoints::registerWithAwkwardPasswordAndNickname()
{
    ServiceFixture f;
    const QString email = QStringLiteral("fresh@velnor.test");
    const QString password = QStringLiteral("p+a&s=s w%rd");
    const QString nickname = QStringLiteral("Ann & Bob = 好");
    QVERIFY(!wait(f.api->CheckUserRegExists(email)));
    QVERIFY(wait(f.api->CheckUserRegExists("demo@velnor.test")));
    QVERIFY(wait(f.api->sendEmailCode(email)));
    const QString code = QString::fromStdString(emailCodeOf(f.standin, toStd(email)));
    QVERIFY(wait(f.api->registerUser(email, nickname, password, code)));
    // QVERIFY and QCOMPARE return from the lambda only. That is enough to keep a null u from being
    // used, but the test itself goes on after a failure here.
    f.standin.withData([&](standin::Json& d) {
        auto* u = userIn(d, toStd(email));
        QVERIFY(u);
        QCOMPARE(QString::fromStdString((*u)["password"]), password);
        QCOMPARE(QString::fromStdString((*u)["username"]), nickname);
    });
    QVERIFY(wait(f.api->CheckUserRegExists(email)));

    // Recovery sets a new password that arrives just as intact.
    const QString newPassword = QStringLiteral(" +&=new ");
    QVERIFY(wait(f.api->sendEmailCode(email)));
    const QString code2 = QString::fromStdString(emailCodeOf(f.standin, toStd(email)));
    QVERIFY(wait(f.api->recoverPassword(email, newPassword, code2)));
    // The new password starts and ends with a space, so trimming it anywhere on the way would make
    // this sign-in fail.
    f.standin.setCaptcha("k", "c");
    QVERIFY(wait(f.api->userlogin(email, newPassword, "k", "c")));
}

// No code was sent for the demo address, yet the message is about the existing user: the service
// looks at the address before the code. The other two refusals are a wrong code and an unknown
// user.
void TestAccountEndpoints::registerAndRecoverRefusals()
{
    ServiceFixture f;
    QVERIFY(!wait(f.api->registerUser("demo@velnor.test", "n", "pw", "123456")));
    QCOMPARE(f.api->lastMessage, QStringLiteral("用户已经存在 / user already exists"));
    QVERIFY(wait(f.api->sendEmailCode("x@velnor.test")));
    QVERIFY(!wait(f.api->registerUser("x@velnor.test", "n", "pw", "wrong")));
    QCOMPARE(f.api->lastMessage, QStringLiteral("验证码错误 / wrong verification code"));
    QVERIFY(!wait(f.api->recoverPassword("nobody@velnor.test", "pw", "1")));
    QCOMPARE(f.api->lastMessage, QStringLiteral("用户不存在 / user does not exist"));
    // A failed request leaves the last message alone.
    f.api->lastMessage = QStringLiteral("before");
    // With a 503 there is no text from the service to show, so the marker "before" has to survive
    // the call.
    standin::Fault fault;
    fault.status = 503;
    f.standin.fault("/recoverpwd", fault);
    QVERIFY(!wait(f.api->recoverPassword("demo@velnor.test", "pw", "1")));
    QCOMPARE(f.api->lastMessage, QStringLiteral("before"));
}

// Makes each call fail while printing goes to a log file in a temporary directory, then searches
// that file for the password, the code and the sign-in state.
void TestAccountEndpoints::failedRegistrationDoesNotLeakPassword()
{
    ServiceFixture f;
    QTemporaryDir logs;
    PrintRedirect::reset();
    PrintRedirect::setLogDirectory(logs.path());
    PrintRedirect::start();
    const QString password = QStringLiteral("Sup3rSecretPw");
    const QString code = QStringLiteral("918273");
    for (const char* path : {"/registeruser", "/recoverpwd"}) {
        standin::Fault fault;
        fault.status = 500;
        f.standin.fault(path, fault);
    }
    QVERIFY(!wait(f.api->registerUser("a@velnor.test", "nick", password, code)));
    QVERIFY(!wait(f.api->recoverPassword("a@velnor.test", password, code)));
    standin::Fault fault;
    fault.status = 502;
    f.standin.fault("/login_page_code", fault);
    QCOMPARE(wait(f.api->getAccessTokenfromCode(code, "LoginState42")), QString());
    // The connection failing outright is printed too.
    f.standin.stop();
    QVERIFY(!wait(f.api->registerUser("a@velnor.test", "nick", password, code)));
    QFile log(PrintRedirect::currentLogPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // The redirect is ended before the checks on the text, because a failing QVERIFY2 leaves the
    // function at once and would keep it in force for later tests.
    PrintRedirect::reset();
    // The endpoint names must be in the log: without this, an empty log would pass the checks
    // below that the secrets are absent.
    QVERIFY2(text.contains("registeruser"), qPrintable(text));
    QVERIFY2(text.contains("recoverpwd"), qPrintable(text));
    QVERIFY2(!text.contains(password), qPrintable(text));
    QVERIFY2(!text.contains(code), qPrintable(text));
    QVERIFY2(text.contains("login_page_code") && !text.contains("LoginState42"), qPrintable(text));
}

void TestAccountEndpoints::wechatCodeAndGoogle()
{
    ServiceFixture f;
    f.standin.withData([](standin::Json& d) {
        d["wechat_codes"]["wx-code-1"] = "demo@velnor.test";
        d["google_idtokens"]["gid-1"] = "demo@velnor.test";
    });
    // Any stored token is removed first, so one found after the bad code could only have been
    // written by that failed sign-in.
    f.api->prefs->remove("accessToken");
    QCOMPARE(wait(f.api->getAccessTokenfromCode("bad-code", "st")), QString());
    QVERIFY(!f.api->prefs->contains("accessToken"));
    const QString token = wait(f.api->getAccessTokenfromCode("wx-code-1", "st"));
    QVERIFY(!token.isEmpty());
    QCOMPARE(f.api->accessToken, token);
    QCOMPARE(f.api->prefs->getString("accessToken").value_or(""), token);

    QVERIFY(!wait(f.api->GoogleoauthSignCall(Json{{"idtoken", "nope"}, {"accessToken", "a"}, {"state", "s"}})));
    QCOMPARE(f.api->accessToken, token);
    QVERIFY(wait(f.api->GoogleoauthSignCall(Json{{"idtoken", "gid-1"}, {"accessToken", "a"}, {"state", "s"}})));
    QVERIFY(f.api->accessToken != token);
    auto seen = f.standin.lastRequest("/googleoauthsign");
    QVERIFY(seen);
    QCOMPARE(QString::fromStdString(standin::Json::parse(seen->body)["idtoken"]), QStringLiteral("gid-1"));
    QVERIFY(wait(f.api->checkuser()));
}

// Goes through the role change both ways. An ordinary user gets an odmId of -1 and a refusal with
// a text from the service, not "Exception". The operator gets a back-office token, then changes
// back by handing in the user token kept from before.
void TestAccountEndpoints::backOfficeRole()
{
    ServiceFixture f;
    f.signInDemo();
    wait(f.api->checkbackenduser());
    QVERIFY(!f.api->isBackendUser);
    QCOMPARE(f.api->odmId, -1);
    QVERIFY(!wait(f.api->switchtobackend()));
    QVERIFY(!f.api->lastMessage.isEmpty() && f.api->lastMessage != "Exception");

    const QString userToken = QString::fromStdString(f.standin.issueToken("operator@velnor.test"));
    f.api->accessToken = userToken;
    wait(f.api->checkbackenduser());
    QVERIFY(f.api->isBackendUser);
    QVERIFY(wait(f.api->switchtobackend()));
    const QString backendToken = f.api->accessToken;
    QVERIFY(backendToken != userToken);
    QVERIFY(f.standin.withData([&](standin::Json& d) { return d["backend_tokens"].contains(toStd(backendToken)); }));
    QVERIFY(wait(f.api->swithtonormaluser(userToken)));
    QCOMPARE(QString::fromStdString(f.standin.lastRequest("/swithtonormaluser")->param("access_token").value_or("")), userToken);
    QVERIFY(f.api->accessToken != backendToken);
    QVERIFY(wait(f.api->checkuser()));
}

// The two directions differ on failure. Going back to the normal user takes up the given user
// token even when the reply breaks off, so the client does not stay on the back-office token.
// Going to the back office keeps the token already in use.
void TestAccountEndpoints::backOfficeSwitchFailures()
{
    ServiceFixture f;
    f.api->accessToken = QStringLiteral("backend-token");
    standin::Fault fault;
    fault.closeMidBody = true;
    f.standin.fault("/swithtonormaluser", fault);
    QVERIFY(!wait(f.api->swithtonormaluser("user-token")));
    QCOMPARE(f.api->lastMessage, QStringLiteral("Exception"));
    QCOMPARE(f.api->accessToken, QStringLiteral("user-token"));

    fault.closeMidBody = false;
    fault.status = 500;
    f.standin.fault("/backend/switchtobackend", fault);
    QVERIFY(!wait(f.api->switchtobackend()));
    QCOMPARE(f.api->lastMessage, QStringLiteral("Exception"));
    QCOMPARE(f.api->accessToken, QStringLiteral("user-token"));
    // checkbackenduser keeps its fields when the request fails.
    f.api->odmId = -2;
    // The fault still carries status 500. The odmId was set to -2, not the -1 an ordinary user
    // gets, so a reset to that value would show.
    f.standin.fault("/checkbackenduser", fault);
    wait(f.api->checkbackenduser());
    QCOMPARE(f.api->odmId, -2);
}

// Messages are added as pairs of question and answer, but the history comes back as one flat list,
// oldest first: q, a, q2, a2. With an invalid token the bot is an empty object and adding fails.
void TestAccountEndpoints::supportHistoryAndFaqBot()
{
    ServiceFixture f;
    f.signInDemo();
    QCOMPARE(wait(f.api->getsupporthistory()), Json::array());
    const Json q{{"src", "USER"}, {"content", "How do I pair my pen?"}};
    const Json a{{"src", "BOT"}, {"content", "Hold the button for 3 s."}};
    QVERIFY(wait(f.api->addsupportmsg(q, a)));
    const Json q2{{"src", "USER"}, {"content", "Thanks"}};
    const Json a2{{"src", "BOT"}, {"content", "You're welcome"}};
    QVERIFY(wait(f.api->addsupportmsg(q2, a2)));
    QCOMPARE(wait(f.api->getsupporthistory()), Json::array({q, a, q2, a2}));

    const Json bot = wait(f.api->getCurrentUserFAQBot());
    QCOMPARE(bot["id"], Json(7));
    QVERIFY(bot["starters"].is_string());
    QCOMPARE(bot.size(), size_t(2));

    f.api->accessToken = QStringLiteral("invalid");
    QCOMPARE(wait(f.api->getCurrentUserFAQBot()), Json::object());
    QVERIFY(!wait(f.api->addsupportmsg(q, a)));
}

// The first row is a proper message and the second holds a list where an object belongs. One such
// row empties the whole history; the good row is not returned by itself.
void TestAccountEndpoints::badHistoryRowGivesEmptyList()
{
    ServiceFixture f;
    f.signInDemo();
    f.standin.withData([](standin::Json& d) {
        d["support"]["demo@velnor.test"] =
            standin::Json::array({standin::Json::array({1, 0, R"({"src":"USER"})"}), standin::Json::array({2, 0, "[1,2]"})});
    });
    QCOMPARE(wait(f.api->getsupporthistory()), Json::array());
}

// The order matters: after the records are deleted the token still works, and only the cloud
// deletion ends the account. From then on the same token is refused and the address no longer
// counts as registered.
void TestAccountEndpoints::accountDeletion()
{
    ServiceFixture f;
    f.signInDemo();
    QVERIFY(wait(f.api->deleteuserdbdata()));
    QVERIFY(wait(f.api->checkuser()));  // the account stays until its cloud data is gone too
    QVERIFY(wait(f.api->deleteuserclouddata()));
    QVERIFY(!wait(f.api->checkuser()));
    QVERIFY(!wait(f.api->deleteuserdbdata()));
    QVERIFY(!wait(f.api->CheckUserRegExists("demo@velnor.test")));
}

// The .moc include that follows is required because the Q_OBJECT class is declared in a .cpp file;
// without it the class's meta-object code would be missing at link time.
QTEST_MAIN(TestAccountEndpoints)
#include "test_account_endpoints.moc"
