// ctest-cost: 10
// The request helper every service operation uses: URL building, status and body checks.

#include "fixture.h"

#include "service/zo_log.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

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
    void replyBodyBoundAsDelivered_data();
    void replyBodyBoundAsDelivered();
    void replyBodyHeldBackWhileTheUiIsBusy();
    void redaction_data();
    void redaction();
    void redactionKeepsTheRest_data();
    void redactionKeepsTheRest();
    void longLinesCut();
};

void TestRequest::queryValuesArriveUnchanged_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("blank") << "a b";
    // Sent as it is, this would split into q=a and a second parameter b=c.
    QTest::newRow("ampersand") << "a&b=c";
    QTest::newRow("equals") << "x==y";
    // A bare plus in a query is commonly read as a blank, so it has to be encoded to arrive as
    // "1+1".
    QTest::newRow("plus") << "1+1";
    // The value holds a literal "%25". Its percent sign must be encoded again, or the server would
    // decode the value to "100%".
    QTest::newRow("percent") << "100%25";
    QTest::newRow("chinese") << QStringLiteral("你好 世界");
    // A bare "#" would end the query there and turn the rest into a fragment that is never sent.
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
    // buildUrl() leaves the token out even though one is set; it is get() that adds it.
    QCOMPARE(f.api->buildUrl("/p", {{"a", "1"}}), f.api->protocol + "://" + f.host() + "/p?a=1");
    wait(f.api->get(QStringLiteral("/checkappversion"), {{"a", "1"}}));
    auto seen = f.standin.lastRequest("/checkappversion");
    QVERIFY(seen);
    // The one given parameter and the token. The token's "+", "/" and "=" must come through the
    // encoding unchanged too.
    QCOMPARE(seen->query.size(), size_t(2));
    QCOMPARE(seen->query.back().first, std::string("access_token"));
    QCOMPARE(seen->query.back().second, std::string("tok+en/="));
}

void TestRequest::failures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("cut");
    // The body alone would count as success, so this row shows that the HTTP status decides first.
    QTest::newRow("500") << 500 << R"({"code":0})" << false;
    QTest::newRow("404 page") << 404 << "<html>not found</html>" << false;
    QTest::newRow("malformed json") << 0 << R"({"code":0,)" << false;
    QTest::newRow("closed mid-body") << 0 << "" << true;
    // Nesting past the cap is malformed: printing or copying such a reply would overflow the stack.
    QTest::newRow("nested one level too deep")
        << 0 << QString(kJsonMaxDepth + 1, '[') + QString(kJsonMaxDepth + 1, ']') << false;
    // The same cap reached inside an object's member, and passed by far.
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
    // Must hold for the 500 row as well, whose body does say code 0: a failed reply never passes
    // for a successful one.
    QVERIFY(!r.codeIsZero());
    // The operation on top of the helper reports its failure result.
    f.standin.fault("/checkappversion", fault);
    // The fault was used up by the request above, so it is set again for this one. The operation
    // tells its caller of any of these failures by an empty string.
    QCOMPARE(wait(f.api->checkappupdate()), QString());
}

void TestRequest::replyMissingKey()
{
    ServiceFixture f;
    standin::Fault fault;
    fault.body = R"({"code":0})";
    f.standin.fault("/checkappversion", fault);
    // Valid JSON with code 0 but without current_version: the operation gives an empty string, as
    // for a failed request.
    QCOMPARE(wait(f.api->checkappupdate()), QString());
    QCOMPARE(wait(f.api->checkappupdate()), QStringLiteral("1.3.0"));
}

void TestRequest::nestingAtTheCap()
{
    // The deepest reply still accepted is read and printed whole by the operation.
    ServiceFixture f;
    standin::Fault fault;
    // The outer object is itself one level, so kJsonMaxDepth - 1 lists inside it reach the cap
    // exactly. One more would be refused, as in failures().
    const int inner = kJsonMaxDepth - 1;
    fault.body = "{\"current_version\":\"2.0\",\"deep\":" + std::string(inner, '[') + std::string(inner, ']') + "}";
    f.standin.fault("/checkappversion", fault);
    QCOMPARE(wait(f.api->checkappupdate()), QStringLiteral("2.0"));
}

void TestRequest::replyBodyBound_data()
{
    QTest::addColumn<int>("padding");
    QTest::addColumn<bool>("ok");
    // The text around the padding is 43 characters, so the body is 943 bytes, below the limit of
    // 1024 set in the test. With 5000 it is 5043.
    QTest::newRow("within the bound") << 900 << true;
    QTest::newRow("past the bound") << 5000 << false;
    QTest::newRow("far past the bound") << 2 * 1024 * 1024 << false;
}

void TestRequest::replyBodyBound()
{
    QFETCH(int, padding);
    QFETCH(bool, ok);
    ServiceFixture f;
    f.api->replyBodyLimit = 1024;
    standin::Fault fault;
    fault.body = R"({"code":0,"current_version":"1.0","pad":")" + std::string(padding, 'x') + "\"}";
    f.standin.fault("/checkappversion", fault);
    ApiReply r = wait(f.api->get(QStringLiteral("/checkappversion")));
    QCOMPARE(r.ok, ok);
    if (!ok) {
        QVERIFY2(r.error.contains("larger than 1024 bytes"), qPrintable(r.error));
        // The part that had arrived before the bound was passed is not handed on, so no caller can
        // take a cut body for a whole one.
        QVERIFY(r.body.isEmpty());
    }
}

void TestRequest::replyBodyBoundAsDelivered_data()
{
    QTest::addColumn<bool>("endless");
    QTest::addColumn<QString>("error");
    // Bodies are asked for uncompressed; one compressed anyway is refused, never inflated.
    QTest::newRow("deflate bomb nobody asked for") << false << "compressed though it was asked for uncompressed";
    QTest::newRow("endless chunked body at loopback speed") << true << "larger than 65536 bytes";
}

void TestRequest::replyBodyBoundAsDelivered()
{
    // The bound counts what the program is handed, as it arrives.
    QFETCH(bool, endless);
    // Both rows fail, but for different reasons. The text checks that each was refused by its own
    // rule and not by the other one.
    QFETCH(QString, error);
    ServiceFixture f;
    f.api->replyBodyLimit = 64 * 1024;
    if (endless) {
        f.standin.route("GET", "/checkappversion", [](standin::Call& c) {
            c.res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
                // Blanks are legal before a JSON value, so nothing in the data itself is wrong;
                // only the bound can end this body. One piece is exactly the limit of 65536 bytes,
                // so the second takes it past.
                static const std::string piece(64 * 1024, ' ');
                return sink.write(piece.data(), piece.size());  // never done
            });
        });
    } else {
        // 8 MB of JSON in a few kilobytes.
        const QByteArray body = "{\"code\":0,\"pad\":\"" + QByteArray(8 * 1024 * 1024, 'x') + "\"}";
        // qCompress puts the uncompressed length in four bytes before the zlib stream. Cutting
        // them off leaves what HTTP calls deflate.
        const std::string deflated = qCompress(body, 9).mid(4).toStdString();
        // What goes over the wire must stay below the bound; otherwise the size check could refuse
        // the reply and hide whether the compression check works.
        QVERIFY(deflated.size() < 64 * 1024);
        f.standin.route("GET", "/checkappversion", [deflated](standin::Call& c) {
            c.res.set_header("Content-Encoding", "deflate");
            c.res.set_content(deflated, "application/octet-stream");
        });
    }
    ApiReply r = wait(f.api->get(QStringLiteral("/checkappversion")));
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(error), qPrintable(r.error));
    // Whichever way the reply was refused, no parsed value is left in it.
    QVERIFY(r.json.is_discarded() || r.json.is_null());
    const auto seen = f.standin.requests();
    QVERIFY(!seen.empty());
    const auto& headers = seen.back().headers;
    // Header names ignore case, so the name is lowered before it is compared.
    const auto accepted = std::find_if(headers.begin(), headers.end(), [](const auto& h) {
        return QByteArray::fromStdString(h.first).toLower() == "accept-encoding";
    });
    QVERIFY(accepted != headers.end());
    // "identity" asks for the body without any compression, which is why a compressed one can be
    // refused outright.
    QCOMPARE(QByteArray::fromStdString(accepted->second), QByteArray("identity"));
}

void TestRequest::replyBodyHeldBackWhileTheUiIsBusy()
{
    // A source faster than the UI thread: what the network thread reads ahead for it is bounded
    // too, so the server is soon held back, and the bound is seen as soon as the UI thread is free.
    ServiceFixture f;
    f.api->replyBodyLimit = 64 * 1024;
    // Shared by the server's thread, which fills the body, and the test, which runs on the UI
    // thread. The mutex guards all the fields, and both sides signal a change through the one
    // condition variable.
    struct Source {
        std::mutex mutex;
        std::condition_variable changed;
        bool started = false;
        bool released = false;
        size_t written = 0;
    };
    // Held by a shared pointer because the route and its body provider keep using it, possibly
    // after this function has left its scope.
    auto source = std::make_shared<Source>();
    f.standin.route("GET", "/checkappversion", [source](standin::Call& c) {
        c.res.set_chunked_content_provider("application/json", [source](size_t, httplib::DataSink& sink) {
            std::unique_lock<std::mutex> lock(source->mutex);
            source->started = true;
            source->changed.notify_all();
            // Holds the body back until the test has stopped handling events. The limit of 60
            // seconds ends the server's wait if the test gives up before releasing it.
            if (!source->changed.wait_for(lock, std::chrono::seconds(60), [&] { return source->released; }))
                return false;
            // The write blocks once the socket is full. Keeping the mutex through it would lock
            // out the test, which has to read the count just then.
            lock.unlock();
            static const std::string piece(64 * 1024, ' ');
            const bool ok = sink.write(piece.data(), piece.size());
            lock.lock();
            // Counts what the server got rid of, and so what the buffers and the network thread
            // took in. This is the figure the test judges by.
            source->written += piece.size();
            source->changed.notify_all();
            return ok;
        });
    });
    // The request has to run before it is waited for: the loop below handles events only until the
    // server begins the body.
    auto task = f.api->get(QStringLiteral("/checkappversion"));
    // The UI thread answers the connection's setup, then stops handling events while the body flows.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(source->mutex);
            if (source->started)
                break;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Past what the system's socket buffers can hold.
    constexpr size_t kFarAhead = 128 * 1024 * 1024;
    {
        std::unique_lock<std::mutex> lock(source->mutex);
        source->released = true;
        source->changed.notify_all();
        // With reading held back, the count stalls and this waits the full three seconds. It ends
        // sooner only when 128 MB, or 2048 pieces, have gone through, which is the failure.
        source->changed.wait_for(lock, std::chrono::seconds(3), [&] { return source->written >= kFarAhead; });
        QVERIFY2(source->written < kFarAhead, "the network thread read on without bound while the UI thread was busy");
    }
    // Waiting handles events again, so the reply's data is seen at last and the bound of 65536
    // bytes ends it.
    ApiReply r = wait(std::move(task));
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains("larger than 65536 bytes"), qPrintable(r.error));
}

void TestRequest::redaction_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("secret");
    QTest::newRow("query token") << "https://h/user?a=1&access_token=SECRET1&b=2" << "SECRET1";
    QTest::newRow("first query") << "https://h/registeruser?password=SECRET2&email=x" << "SECRET2";
    QTest::newRow("json token") << R"({"access_token": "SECRET3", "code": 0})" << "SECRET3";
    QTest::newRow("json key") << R"({"appenckey":"SECRET4"})" << "SECRET4";
    // Looks for the part after the escaped quote: a value taken to end at the first quote
    // character would leave RET5 in the line.
    QTest::newRow("escaped quote") << R"({"password":"SEC\"RET5"})" << "RET5";
    // By kind: any name holding token, secret, password, signature, key or code.
    QTest::newRow("refresh_token") << R"({"refresh_token":"SECRET6"})" << "SECRET6";
    QTest::newRow("Signature in a query") << "https://oss/f.mp3?Expires=1&Signature=SECRET7&x=1" << "SECRET7";
    QTest::newRow("security-token in a query") << "https://oss/f.mp3?a=1&security-token=SECRET8" << "SECRET8";
    QTest::newRow("SecurityToken") << R"({"SecurityToken": "SECRET9"})" << "SECRET9";
    QTest::newRow("AccessKeySecret") << R"({"AccessKeyId":"ID","AccessKeySecret":"SECRET10"})" << "SECRET10";
    QTest::newRow("bearer header") << "headers: Authorization: Bearer SECRET11\nnext" << "SECRET11";
    QTest::newRow("key header") << "X-Api-Key: SECRET12" << "SECRET12";
    QTest::newRow("JSON inside a string") << R"({"data":"{\"apikey\":\"SECRET13\"}"})" << "SECRET13";
    // A name that merely ends in "code" is hidden here, while the status fields "code" and
    // "errcode" are kept; see redactionKeepsTheRest_data().
    QTest::newRow("numeric code") << R"({"emailcode": 482913})" << "482913";
    // "state" is a secret only as a query's parameter. "player state=playing" in the other table
    // stays.
    QTest::newRow("login state") << "https://h/getstate?state=SECRET14" << "SECRET14";
    // Whatever the value's type and wherever the name stands.
    QTest::newRow("blanks in a decoded query") << "https://h/registeruser?password=my pass word&email=x" << "pass word";
    // The name follows "#" here, so looking only behind "?" and "&" would miss it.
    QTest::newRow("fragment's first item") << "https://h/cb#access_token=SECRET15&expires_in=7200" << "SECRET15";
    QTest::newRow("numeric password") << R"({"password":12345678})" << "12345678";
    QTest::newRow("list") << R"({"tokens":["SECRET16","b"],"n":1})" << "SECRET16";
    QTest::newRow("object") << R"({"credentials":{"user":"u","pass":"SECRET17"},"n":1})" << "SECRET17";
    QTest::newRow("Authorization member") << R"({"Authorization":"Bearer SECRET18"})" << "SECRET18";
    QTest::newRow("cookie header") << "Cookie: sid=SECRET19; lang=en" << "SECRET19";
    QTest::newRow("set-cookie header") << "Set-Cookie: sid=SECRET20; HttpOnly" << "SECRET20";
    QTest::newRow("passwd") << R"({"passwd":"SECRET21"})" << "SECRET21";
    QTest::newRow("sessionid in a query") << "https://h/p?JSESSIONID=SECRET22" << "SECRET22";
    QTest::newRow("jwt") << R"({"jwt": "SECRET23"})" << "SECRET23";
    QTest::newRow("ticket") << "https://h/p?a=1&ticket=SECRET24" << "SECRET24";
    QTest::newRow("number inside a string") << R"({"data":"{\"password\":12345679}"})" << "12345679";
    // The list is never closed, as in a line cut short, so the redaction can't depend on finding
    // the bracket.
    QTest::newRow("unclosed list") << R"({"keys":["SECRET25",)" << "SECRET25";
    // Forms as other printers write them.
    QTest::newRow("single-quoted dict") << "{'password': 'SECRET26', 'n': 1}" << "SECRET26";
    // The second item is in double quotes and holds an apostrophe, which must not be taken for the
    // end or start of a quoted text.
    QTest::newRow("single-quoted list") << "{'tokens': ['SECRET27', \"it's\"]}" << "SECRET27";
    QTest::newRow("form body") << "body password=SECRET28&user=x" << "SECRET28";
    QTest::newRow("form body alone") << "password=SECRET29&user=x" << "SECRET29";
    // The inner address decodes to "?access_token=SECRET30&x=1": the name, the "=" and the "&"
    // that ends the value are found only in their encoded forms.
    QTest::newRow("percent-encoded nested URL")
        << "https://h/login?next=https%3A%2F%2Fo%2Fcb%3Faccess_token%3DSECRET30%26x%3D1" << "SECRET30";
    // One more round of encoding: "%253D" becomes "%3D" and only then "=".
    QTest::newRow("encoded twice") << "https://h/login?next=https%253A%252F%252Fo%252Fcb%253Ftoken%253DSECRET31%2526x"
                                   << "SECRET31";
    QTest::newRow("escaped name") << R"({"\u0070assword":"SECRET32"})" << "SECRET32";
    QTest::newRow("escaped name inside a string") << R"({"data":"{\"\\u0074oken\":\"SECRET33\"}"})" << "SECRET33";
    QTest::newRow("JSON escaped twice") << R"({"a":"{\"b\":\"{\\\"password\\\":\\\"SECRET34\\\"}\"}"})" << "SECRET34";
    // Both at once: the name's quotes are escaped twice, and the value is a bare number with no
    // quotes around it to mark where it ends.
    QTest::newRow("number escaped twice") << R"({"a":"{\"b\":\"{\\\"pin\\\":4711}\"}"})" << "4711";
    // The word after "Bearer" is hidden even without a header's name before it. The other table
    // has the plain word, "the bearer of this note", which stays.
    QTest::newRow("bearer in a sentence") << "sent with Bearer SECRET35 to the service" << "SECRET35";
    QTest::newRow("pass") << R"({"pass":"SECRET36"})" << "SECRET36";
    QTest::newRow("auth") << R"({"auth":"SECRET37"})" << "SECRET37";
    QTest::newRow("pin") << R"({"pin":"SECRET38"})" << "SECRET38";
    QTest::newRow("pin in a query") << "https://h/p?pin=SECRET39" << "SECRET39";
    QTest::newRow("auth header") << "auth: SECRET40" << "SECRET40";
    // The looked-for text is the start of both values, so one row checks both names: either value
    // left in place fails it.
    QTest::newRow("word ending a part of a name") << R"({"tokenValue":"SECRET45","mch_key":"SECRET46"})" << "SECRET4";
    QTest::newRow("plural in a query") << "https://h/p?a=1&api_keys=SECRET47" << "SECRET47";
    // A person's contact and a captcha's value: by the member's name, and written on their own.
    QTest::newRow("email member") << R"({"email":"PERSON1","n":1})" << "PERSON1";
    QTest::newRow("contact phone") << R"({"contactphone":"PERSON2"})" << "PERSON2";
    QTest::newRow("phone in a query") << "https://h/sendsms?phone=PERSON3&area=86" << "PERSON3";
    QTest::newRow("mobile escaped") << R"({"data":"{"mobile":"PERSON4"}"})" << "PERSON4";
    // The search for the secret heeds case, so "CAPTCHA" finds the two values but not the names
    // "captchaText" and "captcha_key", which may stay.
    QTest::newRow("captcha members") << R"({"captchaText":"CAPTCHA1","captcha_key":"CAPTCHA2"})" << "CAPTCHA";
    QTest::newRow("captcha in a query") << "https://h/userlogin?captcha=CAPTCHA3&x=1" << "CAPTCHA3";
    QTest::newRow("address in a message") << "msg: write to some.one+x@mail.example.org for help" << "some.one";
    QTest::newRow("address in a JSON text") << R"({"msg":"sent to "a_b@ex-ample.cn""})" << "a_b@";
    // Two addresses in one line, the first with its "@" written as %40. "example" stands in both,
    // so both have to go.
    QTest::newRow("address in a URL") << "https://h/find?to=user%40example.com&q=joe@example.com" << "example";
    // No blank sets the number apart from the characters around it, so it can't be found by
    // splitting the line into words.
    QTest::newRow("mobile in a sentence") << QStringLiteral("手机号13812345678已注册") << "13812345678";
    QTest::newRow("mobile in a list") << R"({"list":[13912345678,"x"]})" << "13912345678";
    // Only the last group is looked for: hiding the number just up to its first dash would leave
    // it readable.
    QTest::newRow("international number") << "call +86 138-1234-5678 now" << "5678";
    QTest::newRow("international number closed up") << "tel:+4915112345678;" << "4915112345678";
    // Megabyte lines (read once, whatever their shape): the secret at their end still goes.
    QTest::newRow("after 1 MB of members") << QStringLiteral("\"a\":").repeated(1 << 18) + R"({"token":"SECRET41"})"
                                           << "SECRET41";
    // 100,000 times 11 characters of harmless text come first. Work that grew with the square of
    // the length would make this row very slow.
    QTest::newRow("after 1 MB of words") << QStringLiteral("the answer ").repeated(100000) + "&password=SECRET42"
                                         << "SECRET42";
    QTest::newRow("after 1 MB of escapes") << QStringLiteral("\\\\\\\"a").repeated(150000) + R"( {\"key\":\"SECRET43\"})"
                                           << "SECRET43";
}

void TestRequest::redaction()
{
    QFETCH(QString, text);
    QFETCH(QString, secret);
    const QString out = velnor::redactSecrets(text);
    QVERIFY2(!out.contains(secret), qPrintable(out));
    // The mark must be there as well, so a result that simply dropped the text would not pass.
    QVERIFY(out.contains("***"));
}

void TestRequest::redactionKeepsTheRest_data()
{
    QTest::addColumn<QString>("text");
    // The plain status fields are what a log is read for, so they stay although "code" is among
    // the words that mark a secret.
    QTest::newRow("reply status") << R"({"code":0,"msg":"ok","errcode":40001})";
    QTest::newRow("operation name with code") << "sendemailcode: the service refused";
    QTest::newRow("plain query") << "https://h/list?page=2&size=50";
    QTest::newRow("diagnostic") << "checkappversion: {\"current_version\":\"1.3.0\"}";
    // Status fields stay at every depth, within objects and lists too.
    QTest::newRow("nested status") << R"({"code":0,"data":{"code":1,"list":[{"errcode":0}]},"msg":"ok"})";
    QTest::newRow("status inside a string") << R"({"data":"{\"code\":0}"})";
    QTest::newRow("the word bearer") << "the bearer of this note";
    QTest::newRow("state outside a query") << "player state=playing";
    QTest::newRow("1 MB of members") << QStringLiteral("\"a\":").repeated(1 << 18);
    // A secret's name that only begins a longer word is not that name.
    QTest::newRow("bot switches") << R"({"websearching":0,"codeinterpreter":1,"keyword":"pens"})";
    // "keyword" begins with "key" and "tokenizer" with "token", yet neither names a secret.
    QTest::newRow("words in a query") << "https://h/search?keyword=pens&tokenizer=plain";
    // Numbers and "@" that are no phone or address.
    QTest::newRow("permissions") << R"({"microphone":"granted","camera":"denied"})";
    // Long numbers that resemble a mobile number: more digits than one has, an eleven-digit size
    // beginning with 12, and 13812345678 as the decimals of a larger value.
    QTest::newRow("times and sizes") << R"({"time":1700000000000,"at":1700000000,"size":12345678901,"v":"1.13812345678"})";
    // The digits of a mobile number, but joined to a name by an underscore or a letter, or running
    // on to fourteen digits.
    QTest::newRow("ids in names") << "rec_13812345678 id13812345678 13812345678912";
    // None is a full address: the first three lack a part before or after the "@", and "a@b" has
    // no dot in its domain.
    QTest::newRow("mentions") << "@Bot hello, see user@ and @example.com, or a@b";
    QTest::newRow("sums") << "total +5 and +1234 pieces";
}

void TestRequest::redactionKeepsTheRest()
{
    QFETCH(QString, text);
    // The text must come back exactly as it went in, so even a changed blank or quote fails.
    QCOMPARE(velnor::redactSecrets(text), text);
}

void TestRequest::longLinesCut()
{
    // A line past the bound is printed up to it with its length noted; what is printed is
    // redacted as a line that ends there, so a secret cut in two still does not show.
    const QString head = QStringLiteral("x").repeated(velnor::kMaxPrintedChars - 12);
    // Twelve characters are left before the bound. "&password=" takes ten, so the cut falls after
    // "SE", the first two of the secret, and the rest of the line lies beyond it.
    const QString line = head + QStringLiteral("&password=SECRET44") + QStringLiteral("y").repeated(1 << 20);
    const QString printed = velnor::printableLine(line);
    // The extra 100 leave room for the note and for the mark, which is longer than the two
    // characters it replaces.
    QVERIFY(printed.size() < velnor::kMaxPrintedChars + 100);
    // The length noted is that of the whole line before the cut, so a reader can tell how much is
    // left out.
    QVERIFY2(printed.endsWith(QStringLiteral("&password=*** ... [cut: %1 characters in all]").arg(line.size())),
             qPrintable(printed.right(80)));
    // A line within the bound and without a secret comes back unchanged, with no note added.
    QCOMPARE(velnor::printableLine(QStringLiteral("short")), QStringLiteral("short"));
}

QTEST_MAIN(TestRequest)
#include "test_request.moc"
