// The request helper every service operation uses: URL building, status and body checks.

#include "fixture.h"

#include "common/zo_log.h"

using namespace testsupport;

class TestRequest : public QObject {
    Q_OBJECT
private slots:
    void queryValuesArriveUnchanged_data();
    void queryValuesArriveUnchanged();
    void tokenGoesLast();
    void failures_data();
    void failures();
    void replyMissingKey();
    void redaction_data();
    void redaction();
};

void TestRequest::queryValuesArriveUnchanged_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("blank") << "a b";
    QTest::newRow("ampersand") << "a&b=c";
    QTest::newRow("equals") << "x==y";
    QTest::newRow("plus") << "1+1";
    QTest::newRow("percent") << "100%25";
    QTest::newRow("chinese") << QStringLiteral("你好 世界");
    QTest::newRow("hash and question") << "a#b?c";
    QTest::newRow("empty") << "";
}

void TestRequest::queryValuesArriveUnchanged()
{
    QFETCH(QString, value);
    ServiceFixture f;
    ApiReply r = wait(f.api->get(QStringLiteral("/checkappversion"), {{"q", value}, {"n", "2"}}));
    QVERIFY(r.ok);
    auto seen = f.standin.lastRequest("/checkappversion");
    QVERIFY(seen);
    QCOMPARE(QString::fromStdString(seen->param("q").value_or("<none>")), value);
    QCOMPARE(QString::fromStdString(seen->param("n").value_or("")), QStringLiteral("2"));
}

void TestRequest::tokenGoesLast()
{
    ServiceFixture f;
    f.api->accessToken = QStringLiteral("tok+en/=");
    QCOMPARE(f.api->buildUrl("/p", {{"a", "1"}}), f.api->protocol + "://" + f.host() + "/p?a=1");
    wait(f.api->get(QStringLiteral("/checkappversion"), {{"a", "1"}}));
    auto seen = f.standin.lastRequest("/checkappversion");
    QVERIFY(seen);
    QCOMPARE(seen->query.size(), size_t(2));
    QCOMPARE(seen->query.back().first, std::string("access_token"));
    QCOMPARE(seen->query.back().second, std::string("tok+en/="));
}

void TestRequest::failures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("cut");
    QTest::newRow("500") << 500 << R"({"code":0})" << false;
    QTest::newRow("404 page") << 404 << "<html>not found</html>" << false;
    QTest::newRow("malformed json") << 0 << R"({"code":0,)" << false;
    QTest::newRow("closed mid-body") << 0 << "" << true;
}

void TestRequest::failures()
{
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(bool, cut);
    ServiceFixture f;
    standin::Fault fault;
    fault.status = status;
    fault.body = body.toStdString();
    fault.closeMidBody = cut;
    f.standin.fault("/checkappversion", fault);
    ApiReply r = wait(f.api->get(QStringLiteral("/checkappversion")));
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    QVERIFY(!r.codeIsZero());
    // The operation on top of the helper reports its failure result.
    f.standin.fault("/checkappversion", fault);
    QCOMPARE(wait(f.api->checkappupdate()), QString());
}

void TestRequest::replyMissingKey()
{
    ServiceFixture f;
    standin::Fault fault;
    fault.body = R"({"code":0})";
    f.standin.fault("/checkappversion", fault);
    QCOMPARE(wait(f.api->checkappupdate()), QString());
    QCOMPARE(wait(f.api->checkappupdate()), QStringLiteral("1.3.0"));
}

void TestRequest::redaction_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("secret");
    QTest::newRow("query token") << "https://h/user?a=1&access_token=SECRET1&b=2" << "SECRET1";
    QTest::newRow("first query") << "https://h/registeruser?password=SECRET2&email=x" << "SECRET2";
    QTest::newRow("json token") << R"({"access_token": "SECRET3", "code": 0})" << "SECRET3";
    QTest::newRow("json key") << R"({"appenckey":"SECRET4"})" << "SECRET4";
    QTest::newRow("escaped quote") << R"({"password":"SEC\"RET5"})" << "RET5";
}

void TestRequest::redaction()
{
    QFETCH(QString, text);
    QFETCH(QString, secret);
    const QString out = velnor::redactSecrets(text);
    QVERIFY2(!out.contains(secret), qPrintable(out));
    QVERIFY(out.contains("***"));
}

QTEST_MAIN(TestRequest)
#include "test_request.moc"
