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
    void nestingAtTheCap();
    void replyBodyBound_data();
    void replyBodyBound();
    void redaction_data();
    void redaction();
    void redactionKeepsTheRest_data();
    void redactionKeepsTheRest();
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
    // An empty value must still be sent as a parameter, not dropped.
    QTest::newRow("empty") << "";
}

void TestRequest::queryValuesArriveUnchanged()
{
    QFETCH(QString, value);
    ServiceFixture f;
    // The second parameter shows that a value does not spill into its neighbours: unencoded,
    // "a&b=c" would arrive as q=a plus a separate b=c.
    ApiReply r = wait(f.api->get(QStringLiteral("/checkappversion"), {{"q", value}, {"n", "2"}}));
    QVERIFY(r.ok);
    auto seen = f.standin.lastRequest("/checkappversion");
    // seen is dereferenced below, so the test has to stop here if no request was recorded.
    QVERIFY(seen);
    QCOMPARE(QString::fromStdString(seen->param("q").value_or("<none>")), value);
    QCOMPARE(QString::fromStdString(seen->param("n").value_or("")), QStringLiteral("2"));
}

void TestRequest::tokenGoesLast()
{
    ServiceFixture f;
    // '+', '/' and '=' all have a meaning in URLs or form encoding; an unencoded '+' would reach
    // the service as a blank.
    f.api->accessToken = QStringLiteral("tok+en/=");
    // buildUrl does not add the token, even when one is set; it is get that appends it, as the
    // request below shows.
    QCOMPARE(f.api->buildUrl("/p", {{"a", "1"}}), f.api->protocol + "://" + f.host() + "/p?a=1");
    wait(f.api->get(QStringLiteral("/checkappversion"), {{"a", "1"}}));
    auto seen = f.standin.lastRequest("/checkappversion");
    QVERIFY(seen);
    // Exactly two entries, "a" and the token, so the token is neither repeated nor put in front.
    QCOMPARE(seen->query.size(), size_t(2));
    QCOMPARE(seen->query.back().first, std::string("access_token"));
    QCOMPARE(seen->query.back().second, std::string("tok+en/="));
}

void TestRequest::failures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("cut");
    // The body claims success, so this row fails only if the status is checked before the body is
    // believed.
    QTest::newRow("500") << 500 << R"({"code":0})" << false;
    QTest::newRow("404 page") << 404 << "<html>not found</html>" << false;
    QTest::newRow("malformed json") << 0 << R"({"code":0,)" << false;
    QTest::newRow("closed mid-body") << 0 << "" << true;
    // Nesting past the cap is malformed: printing or copying such a reply would overflow the stack.
    QTest::newRow("nested one level too deep")
        << 0 << QString(kJsonMaxDepth + 1, '[') + QString(kJsonMaxDepth + 1, ']') << false;
    // Here the deep nesting sits inside an object with code 0, so the reply looks normal at its
    // start.
    QTest::newRow("nested 70,000 deep") << 0 << "{\"code\":0,\"a\":" + QString(70000, '[') + QString(70000, ']') + "}" << false;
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
    // Must hold even for rows whose body contains "code":0, so a caller that tests only the code
    // cannot take a failed request for a success.
    QVERIFY(!r.codeIsZero());
    // The operation on top of the helper reports its failure result.
    f.standin.fault("/checkappversion", fault);
    // The fault was set a second time because the get above used up the first one. The operation
    // turns every kind of failure into an empty string.
    QCOMPARE(wait(f.api->checkappupdate()), QString());
}

void TestRequest::replyMissingKey()
{
    ServiceFixture f;
    standin::Fault fault;
    fault.body = R"({"code":0})";
    f.standin.fault("/checkappversion", fault);
    // The request itself succeeds, but without "current_version" there is nothing to report, so
    // the result is empty as well.
    QCOMPARE(wait(f.api->checkappupdate()), QString());
    QCOMPARE(wait(f.api->checkappupdate()), QStringLiteral("1.3.0"));
}

void TestRequest::nestingAtTheCap()
{
    // The deepest reply still accepted is read and printed whole by the operation.
    ServiceFixture f;
    standin::Fault fault;
    // The outer object takes one level itself, so kJsonMaxDepth - 1 arrays inside it reach the cap
    // exactly. The row in failures_data with kJsonMaxDepth + 1 arrays is one level past it.
    const int inner = kJsonMaxDepth - 1;
    fault.body = "{\"current_version\":\"2.0\",\"deep\":" + std::string(inner, '[') + std::string(inner, ']') + "}";
    f.standin.fault("/checkappversion", fault);
    QCOMPARE(wait(f.api->checkappupdate()), QStringLiteral("2.0"));
}

void TestRequest::replyBodyBound_data()
{
    QTest::addColumn<int>("padding");
    QTest::addColumn<bool>("ok");
    // The fixed part of the body takes 43 bytes, so this row makes 943, below the limit of 1024
    // set in the test; the next one makes 5043.
    QTest::newRow("within the bound") << 900 << true;
    QTest::newRow("past the bound") << 5000 << false;
    QTest::newRow("far past the bound") << 2 * 1024 * 1024 << false;
}

void TestRequest::replyBodyBound()
{
    QFETCH(int, padding);
    QFETCH(bool, ok);
    ServiceFixture f;
    // Lowered on this client so that small replies can cross the limit.
    f.api->replyBodyLimit = 1024;
    standin::Fault fault;
    fault.body = R"({"code":0,"current_version":"1.0","pad":")" + std::string(padding, 'x') + "\"}";
    f.standin.fault("/checkappversion", fault);
    ApiReply r = wait(f.api->get(QStringLiteral("/checkappversion")));
    QCOMPARE(r.ok, ok);
    if (!ok) {
        QVERIFY2(r.error.contains("larger than 1024 bytes"), qPrintable(r.error));
        // A reply over the limit leaves no partial body that a caller could read as whole.
        QVERIFY(r.body.isEmpty());
    }
}

void TestRequest::redaction_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("secret");
    // The second column holds the part of the text that must be gone from the output.
    QTest::newRow("query token") << "https://h/user?a=1&access_token=SECRET1&b=2" << "SECRET1";
    QTest::newRow("first query") << "https://h/registeruser?password=SECRET2&email=x" << "SECRET2";
    QTest::newRow("json token") << R"({"access_token": "SECRET3", "code": 0})" << "SECRET3";
    QTest::newRow("json key") << R"({"appenckey":"SECRET4"})" << "SECRET4";
    // Only the part after the escaped quote is looked for: a match that ended at the first quote
    // character would leave RET5 behind.
    QTest::newRow("escaped quote") << R"({"password":"SEC\"RET5"})" << "RET5";
    // By kind: any name holding token, secret, password, signature, key or code.
    QTest::newRow("refresh_token") << R"({"refresh_token":"SECRET6"})" << "SECRET6";
    QTest::newRow("Signature in a query") << "https://oss/f.mp3?Expires=1&Signature=SECRET7&x=1" << "SECRET7";
    QTest::newRow("security-token in a query") << "https://oss/f.mp3?a=1&security-token=SECRET8" << "SECRET8";
    QTest::newRow("SecurityToken") << R"({"SecurityToken": "SECRET9"})" << "SECRET9";
    QTest::newRow("AccessKeySecret") << R"({"AccessKeyId":"ID","AccessKeySecret":"SECRET10"})" << "SECRET10";
    // The secret is the second word of the header's value, so masking only "Bearer" would not do.
    QTest::newRow("bearer header") << "headers: Authorization: Bearer SECRET11\nnext" << "SECRET11";
    QTest::newRow("key header") << "X-Api-Key: SECRET12" << "SECRET12";
    // The inner quotes are escaped, so the name and its value are enclosed in \" rather than in
    // plain quotes.
    QTest::newRow("JSON inside a string") << R"({"data":"{\"apikey\":\"SECRET13\"}"})" << "SECRET13";
    // A number under "emailcode" is hidden, while a bare "code" or "errcode" status must stay
    // readable, as redactionKeepsTheRest_data requires.
    QTest::newRow("numeric code") << R"({"emailcode": 482913})" << "482913";
    QTest::newRow("login state") << "https://h/getstate?state=SECRET14" << "SECRET14";
    // Whatever the value's type and wherever the name stands.
    QTest::newRow("blanks in a decoded query") << "https://h/registeruser?password=my pass word&email=x" << "pass word";
    QTest::newRow("fragment's first item") << "https://h/cb#access_token=SECRET15&expires_in=7200" << "SECRET15";
    QTest::newRow("numeric password") << R"({"password":12345678})" << "12345678";
    QTest::newRow("list") << R"({"tokens":["SECRET16","b"],"n":1})" << "SECRET16";
    // The value is a whole object, and the secret sits in it under a name of its own.
    QTest::newRow("object") << R"({"credentials":{"user":"u","pass":"SECRET17"},"n":1})" << "SECRET17";
    QTest::newRow("Authorization member") << R"({"Authorization":"Bearer SECRET18"})" << "SECRET18";
    QTest::newRow("cookie header") << "Cookie: sid=SECRET19; lang=en" << "SECRET19";
    QTest::newRow("set-cookie header") << "Set-Cookie: sid=SECRET20; HttpOnly" << "SECRET20";
    QTest::newRow("passwd") << R"({"passwd":"SECRET21"})" << "SECRET21";
    QTest::newRow("sessionid in a query") << "https://h/p?JSESSIONID=SECRET22" << "SECRET22";
    QTest::newRow("jwt") << R"({"jwt": "SECRET23"})" << "SECRET23";
    QTest::newRow("ticket") << "https://h/p?a=1&ticket=SECRET24" << "SECRET24";
    QTest::newRow("number inside a string") << R"({"data":"{\"password\":12345679}"})" << "12345679";
    // The text stops before the list is closed, as in a cut-off reply, so masking cannot depend on
    // finding the closing bracket.
    QTest::newRow("unclosed list") << R"({"keys":["SECRET25",)" << "SECRET25";
}

void TestRequest::redaction()
{
    QFETCH(QString, text);
    QFETCH(QString, secret);
    const QString out = velnor::redactSecrets(text);
    QVERIFY2(!out.contains(secret), qPrintable(out));
    // The mask must be present, so output that merely dropped the text would not pass.
    QVERIFY(out.contains("***"));
}

void TestRequest::redactionKeepsTheRest_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("reply status") << R"({"code":0,"msg":"ok","errcode":40001})";
    // The operation name ends in "code" and is followed by a colon, yet it is plain prose and has
    // no value to hide.
    QTest::newRow("operation name with code") << "sendemailcode: the service refused";
    QTest::newRow("plain query") << "https://h/list?page=2&size=50";
    QTest::newRow("diagnostic") << "checkappversion: {\"current_version\":\"1.3.0\"}";
    QTest::newRow("nested status") << R"({"code":0,"data":{"code":1,"list":[{"errcode":0}]},"msg":"ok"})";
    // The counterpart of the escaped JSON rows above: a status inside a string stays too.
    QTest::newRow("status inside a string") << R"({"data":"{\"code\":0}"})";
}

void TestRequest::redactionKeepsTheRest()
{
    QFETCH(QString, text);
    // The output must equal the input exactly, so even changed spacing or quoting would fail.
    QCOMPARE(velnor::redactSecrets(text), text);
}

QTEST_MAIN(TestRequest)
#include "test_request.moc"
