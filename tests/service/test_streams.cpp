// Streamed replies end to end against the stand-in: the line stream of chat, bot and flow test
// runs, and the summary stream with its cancel.

#include "fixture.h"

#include "service/zo_memory.h"
#include "service/zo_reply.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <httplib.h>

using namespace testsupport;

namespace {

// The recording every summary request in these tests names.
const char* const kRecording = "ZO02A0001/727401600/727367400.mp3";

// Collects what a stream hands over. The list is shared with the callback: a stream may still
// hand over its error line while the test's fixture goes away.
struct Lines {
    std::shared_ptr<QStringList> store = std::make_shared<QStringList>();
    // Must stay declared after store: members are initialised in declaration order, and this
    // reference binds to the list store points to.
    QStringList& got = *store;
    // The callback holds its own share of the list and no pointer to this object, so a late line
    // still has somewhere to go.
    Velnor_API::StreamCallback callback()
    {
        return Velnor_API::lineCallback([s = store](const QString& l) { *s << l; });
    }
    // Counts whole-line matches, so an expected error must agree in spacing and field order as
    // well.
    int count(const QString& line) const { return int(got.count(line)); }
};

// Replaces the whole script of that path, so keys from an earlier call do not linger. Call it
// before the request that is to be answered by it.
void script(ServiceFixture& f, const std::string& path, standin::Json s)
{
    f.standin.withData([&](standin::Json& d) { d["stream_script"][path] = s; });
}

// These closing lines are compared as text, not as parsed JSON. The flow error carries its message
// in "data" where the others use "msg", so they cannot be merged into one constant.
const QString kChatError = QStringLiteral(R"({"code":-5,"msg":"Exception"})");
const QString kBotError = QStringLiteral(R"({"code":-5,"msg":"Call fail"})");
const QString kFlowError = QStringLiteral(R"({"code":-5,"data":"Component Call Fail"})");
const QString kSummaryError = QStringLiteral(R"({"code":-5,"msg":"Exception"})");
const QString kCancel = QStringLiteral(R"({"code":-6,"msg":"Cancel"})");
const std::string kFlowPath = "/flow/demo flow/1";

// A flow route for the test runs: streams whatever the script gives.
void installFlowRoute(ServiceFixture& f)
{
    // Both methods get the same handler, so a test can tell GET from POST only through the
    // recorded request.
    for (const char* method : {"GET", "POST"})
        f.standin.route(method, kFlowPath, [](standin::Call& c) {
            const std::string body = "{\"code\":1,\"data\":\"step 1\"}\n{\"code\":0,\"data\":\"done\"}\n";
            standin::streamBody(c, kFlowPath, body, standin::lineSplits(body));
        });
}

}  // namespace

class TestStreams : public QObject {
    Q_OBJECT
private slots:
    void lineSplits_data();
    void lineSplits();
    void sendmessageCompletesBeforeFirstLine();
    void callbackAwaitedInOrder();
    void lineFailures_data();
    void lineFailures();
    void answersPastTheirBound_data();
    void answersPastTheirBound();
    void flowRequestShape();
    void receiveTimeoutAfterBotCall();
    void summaryObjects();
    void summarySplitInsideCharacter();
    void summaryRefusedStatus();
    void cancelDuringBody();
    void cancelBeforeHeaders();
    void cancelWithNothingRunning();
    void connectionsCloseOnlyWhenIdle_data();
    void connectionsCloseOnlyWhenIdle();
};

void TestStreams::lineSplits_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QList<int>>("splits");
    QTest::addColumn<QStringList>("expected");

    const QByteArray chinese = QStringLiteral("{\"content\":\"你好\"}\n{\"code\":0}\n").toUtf8();
    // The cut at byte 3 falls after the letter a, inside the first key.
    QTest::newRow("line cut across pieces") << QByteArray("{\"a\":1}\n{\"b\":2}\n") << QList<int>{3}
                                            << QStringList{"{\"a\":1}", "{\"b\":2}"};
    // The text starts at byte 12 and each character takes three bytes, so 14 cuts inside the first
    // character and 16 inside the second.
    QTest::newRow("character cut across pieces")
        << chinese << QList<int>{14, 16} << QStringList{QStringLiteral("{\"content\":\"你好\"}"), "{\"code\":0}"};
    // The pieces are "a\n", "\n" and "\nb\n", so one of them is nothing but an empty line.
    QTest::newRow("empty lines") << QByteArray("a\n\n\nb\n") << QList<int>{2, 3} << QStringList{"a", "b"};
    QTest::newRow("no final line feed") << QByteArray("a\nb") << QList<int>{} << QStringList{"a", "b"};
    QTest::newRow("three lines in one piece") << QByteArray("1\n2\n3\n") << QList<int>{} << QStringList{"1", "2", "3"};
}

void TestStreams::lineSplits()
{
    QFETCH(QByteArray, body);
    QFETCH(QList<int>, splits);
    QFETCH(QStringList, expected);
    ServiceFixture f;
    f.signInDemo();
    standin::Json s{{"body", body.toStdString()}, {"delayMs", 30}};
    // Made an array explicitly, so a row without splits sends an empty list and not a missing key.
    s["splits"] = standin::Json::array();
    for (int p : splits)
        s["splits"].push_back(p);
    script(f, "/bot", s);
    Lines lines;
    // callbot completes only after the last line.
    wait(f.api->callbot(1, Json{{"content", "hi"}}, lines.callback()));
    QCOMPARE(lines.got, expected);
}

void TestStreams::sendmessageCompletesBeforeFirstLine()
{
    ServiceFixture f;
    f.signInDemo();
    // Holds the answer before its first line. If sendmessage waited for a line, the wait below
    // could not complete until the release.
    script(f, "/chat", {{"holdAfter", 0}});
    Lines lines;
    wait(f.api->sendmessage(QStringLiteral("你好 & hello"), -1, QStringLiteral("velnor-lite"), lines.callback()));
    QVERIFY(lines.got.isEmpty());
    f.standin.release("/chat");
    // The closing line has code 0; once it is there the list is complete and can be indexed
    // freely.
    QTRY_VERIFY(!lines.got.isEmpty() && lines.got.last().contains("\"code\":0"));

    QString answer;
    // Stops one short of the end, because the last line is the closing one and carries the chat
    // id, not text.
    for (int i = 0; i + 1 < lines.got.size(); ++i) {
        const Json j = parseJson(lines.got[i].toUtf8());
        QCOMPARE(j["code"].get<int>(), 1);
        answer += jsonString(j, "content");
    }
    QVERIFY(answer.contains(QStringLiteral("你好 & hello")));
    const Json closing = parseJson(lines.got.last().toUtf8());
    // The request passed -1 as the chat, so the id of the chat that was created is known only from
    // here.
    const int chatid = closing["id"].get<int>();
    // The new chat exists with the exchange in it.
    QVERIFY(wait(f.api->getchat(chatid)));
    QCOMPARE(f.api->chatMessages.size(), size_t(1));
    // The stored message must equal the streamed parts joined in order, so a lost or doubled line
    // shows up here.
    QCOMPARE(toQString(f.api->chatMessages[0]["content"].get<std::string>()), answer);
}

void TestStreams::callbackAwaitedInOrder()
{
    ServiceFixture f;
    f.signInDemo();
    // Three lines in the first piece, two in the second.
    const std::string body = "1\n2\n3\n4\n5\n";
    // The first six bytes are "1\n2\n3\n". The second piece follows after 5 ms while one callback
    // takes 40 ms, so new lines arrive while earlier ones are still being worked on.
    script(f, "/bot", {{"body", body}, {"splits", {6}}, {"delayMs", 5}});
    QStringList got;
    int running = 0, most = 0;
    // The line is taken by value because it is used after the co_await. The captured locals and
    // the lambda itself must outlive each run, which holds because callbot is awaited below before
    // they go out of scope.
    auto slow = [&](QString line) -> QCoro::Task<> {
        ++running;
        // Records the highest overlap: if a second callback started before the first had finished,
        // this would reach 2.
        most = std::max(most, running);
        QTimer t;
        t.setSingleShot(true);
        t.start(40);
        co_await t;
        got << line;
        --running;
    };
    wait(f.api->callbot(1, Json::object(), slow));
    QCOMPARE(got, (QStringList{"1", "2", "3", "4", "5"}));
    QCOMPARE(most, 1);
}

void TestStreams::lineFailures_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<bool>("refuse");     // a refusal status before the body
    QTest::addColumn<QStringList>("before");  // lines that arrive before the failure
    QTest::addColumn<QString>("error");

    // Three calls with two failures each give six rows; the error text depends on the call, not on
    // the kind of failure.
    for (auto [op, err] : {std::pair{"chat", kChatError}, std::pair{"bot", kBotError}, std::pair{"flow", kFlowError}}) {
        QTest::addRow("%s refused", op) << QString(op) << true << QStringList{} << err;
        QTest::addRow("%s dropped mid-body", op) << QString(op) << false << QStringList{"{\"code\":1,\"content\":\"a\"}"} << err;
    }
}

void TestStreams::lineFailures()
{
    QFETCH(QString, op);
    QFETCH(bool, refuse);
    QFETCH(QStringList, before);
    QFETCH(QString, error);
    ServiceFixture f;
    f.signInDemo();
    installFlowRoute(f);
    const std::string path = op == "chat" ? "/chat" : op == "bot" ? "/bot" : kFlowPath;
    if (refuse) {
        standin::Fault fault;
        fault.status = 500;
        // Deliberately a valid success line: if the client read the body of a refused reply as a
        // stream, it would appear in the list and fail the final comparison.
        fault.body = R"({"code":0})";
        f.standin.fault(path, fault);
    } else {
        // The second line is cut off by the dropped connection.
        script(f, path, {{"body", "{\"code\":1,\"content\":\"a\"}\n{\"code\":1,\"content\":\"b\"}\n"}, {"dropAfter", 30}, {"delayMs", 10}});
    }
    Lines lines;
    if (op == "chat")
        wait(f.api->sendmessage(QStringLiteral("x"), 1, QStringLiteral("velnor-lite"), lines.callback()));
    else if (op == "bot")
        wait(f.api->callbot(1, Json::object(), lines.callback()));
    else
        wait(f.api->callflowwithdebug(QStringLiteral("demo flow/1"), QStringLiteral("POST"), Json::object(), lines.callback()));
    // Polled because sendmessage returns before its stream has ended.
    QTRY_VERIFY(lines.count(error) == 1);
    // Once the reply has ended, nothing more can come.
    QTRY_COMPARE(requestsUnderWay(f.api.get()), 0);
    // In the dropped case the first line with its line feed is 25 bytes and the connection ends
    // after 30. The five bytes of the second line must be discarded, not handed over as a line
    // before the error.
    QCOMPARE(lines.got, before + QStringList{error});
}

void TestStreams::answersPastTheirBound_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("error");
    QTest::newRow("chat") << "chat" << kChatError;
    QTest::newRow("bot") << "bot" << kBotError;
    QTest::newRow("summary") << "summary" << kSummaryError;
}

void TestStreams::answersPastTheirBound()
{
    // An answer that never ends, at loopback speed, ends as a broken stream once it passes its
    // bound.
    QFETCH(QString, op);
    QFETCH(QString, error);
    ServiceFixture f;
    f.signInDemo();
    // Set before the call, and small enough to be reached quickly: chat pieces come 12,500 bytes
    // at a time, so the 21st write passes 262,144.
    f.api->streamBodyLimit = 256 * 1024;
    const std::string path = op == "chat" ? "/chat" : op == "bot" ? "/bot" : "/summary";
    // Summary objects are found by their braces and need no line feed; chat and bot lines do. The
    // pieces are 21 and 25 bytes long, which is why dividing the bound by 20 below gives a ceiling
    // on the number of lines.
    const std::string piece = op == "summary" ? std::string(R"({"code":1,"data":"a"})") : std::string(R"({"code":1,"content":"a"})") + "\n";
    f.standin.route("POST", path, [piece](standin::Call& c) {
        // A chunked answer announces no length, so the client can only find out how much there is
        // by counting what it receives.
        c.res.set_chunked_content_provider("application/x-ndjson", [piece](size_t, httplib::DataSink& sink) {
            std::string many;
            for (int i = 0; i < 500; ++i)
                many += piece;
            // The write fails once the client has closed the connection, and returning that false
            // ends the provider. Until then it is called again and again.
            return sink.write(many.data(), many.size());  // never done
        });
    });
    Lines lines;
    if (op == "chat")
        wait(f.api->sendmessage(QStringLiteral("x"), 1, QStringLiteral("velnor-lite"), lines.callback()));
    else if (op == "bot")
        wait(f.api->callbot(1, Json::object(), lines.callback()));
    else
        QVERIFY(!wait(f.api->SummaryText("t", kRecording, "meeting_minutes", "false", lines.callback())));
    QTRY_COMPARE_WITH_TIMEOUT(lines.count(error), 1, 30000);
    QTRY_COMPARE(requestsUnderWay(f.api.get()), 0);
    // Nothing may be handed over after the error, even though more of the answer was on its way.
    QCOMPARE(lines.got.last(), error);
    // How many pieces are handed over before the cut depends on how the reads fall (a loaded
    // machine reads more at once); never more than the bound holds.
    QVERIFY(lines.got.size() < 256 * 1024 / 20);
}

void TestStreams::flowRequestShape()
{
    ServiceFixture f;
    const QString token = f.signInDemo();
    installFlowRoute(f);
    Lines lines;
    // The nested object must arrive flattened to "g.b" and "g.c", with numbers as text. The value
    // "x & y=z" checks that separators inside a value are encoded.
    wait(f.api->callflowwithdebug(QStringLiteral("demo flow/1"), QStringLiteral("GET"),
                                  Json{{"a", "x & y=z"}, {"g", {{"b", 2}, {"c", "中"}}}}, lines.callback()));
    QTRY_COMPARE(lines.got.size(), 2);
    auto seen = f.standin.lastRequest(kFlowPath);
    // Guards the dereferences that follow, in case no request reached the path.
    QVERIFY(seen);
    QCOMPARE(seen->method, std::string("GET"));
    const standin::Params expected{
        {"debug", "true"}, {"a", "x & y=z"}, {"g.b", "2"}, {"g.c", "中"}, {"access_token", token.toStdString()}};
    // Compares the full set, so an extra parameter fails just as a missing one does.
    QVERIFY(seen->query == expected);

    // POST: the parameters are the body; the call id stays one path segment.
    lines.got.clear();
    // The list was cleared first; otherwise the two lines of the GET run would satisfy the count
    // below at once.
    wait(f.api->callflowwithdebug(QStringLiteral("demo flow/1"), QStringLiteral("POST"), Json{{"q", 1}}, lines.callback()));
    QTRY_COMPARE(lines.got.size(), 2);
    seen = f.standin.lastRequest(kFlowPath);
    QCOMPARE(seen->method, std::string("POST"));
    // An exact match also shows that neither the debug flag nor the token is mixed into the body.
    QCOMPARE(seen->body, std::string(R"({"q":1})"));
    // The slash and the question mark become %2F and %3F; left as they are, they would start a new
    // segment and a query.
    QVERIFY(f.api->flowRequest(QStringLiteral("a/b?c"), QStringLiteral("GET"), Json::object(), false)
                .path.endsWith(QStringLiteral("/flow/a%2Fb%3Fc")));
}

void TestStreams::receiveTimeoutAfterBotCall()
{
    ServiceFixture f;
    f.signInDemo();
    // Signing in leaves the timeout at 0, which is off in Qt. This has to be read before the bot
    // call, which changes the setting.
    QCOMPARE(f.api->httpClient->transferTimeout(), 0);
    Lines lines;
    wait(f.api->callbot(1, Json{{"content", "hi"}}, lines.callback()));
    // The 300 seconds are set on the shared client and are still in place after the call, so they
    // also apply to later requests made through it.
    QCOMPARE(f.api->httpClient->transferTimeout(), 300 * 1000);
    QVERIFY(!lines.got.isEmpty());
}

void TestStreams::summaryObjects()
{
    ServiceFixture f;
    f.signInDemo();
    Lines objects;
    const bool ok = wait(f.api->SummaryText(QStringLiteral("固件测试"), kRecording, QStringLiteral("meeting_minutes"),
                                            QStringLiteral("false"), objects.callback()));
    QVERIFY(ok);
    QVERIFY(objects.got.size() > 2);
    QString text;
    for (const QString& o : objects.got) {
        const Json j = parseJson(o.toUtf8());
        // Each callback must deliver one complete object; the text of the failing one is printed.
        QVERIFY2(j.is_object(), qPrintable(o));
        // Only code 1 carries text. The parts are joined before the search, since a phrase may be
        // spread over several objects.
        if (j["code"] == 1)
            text += jsonString(j, "data");
    }
    QCOMPARE(objects.got.last(), QStringLiteral(R"({"code":0,"msg":"done"})"));
    // The summary's braces (a set, a code block) arrive whole.
    QVERIFY(text.contains(QStringLiteral("要点 {1}: 固件测试")));
    QVERIFY(text.contains(QStringLiteral("if (x) { y(); }")));
    auto seen = f.standin.lastRequest("/summary");
    const Json body = parseJson(QByteArray::fromStdString(seen->body));
    // The value is the string "true", not a JSON boolean.
    QCOMPARE(body["newtemplate"], Json("true"));
    // Optional arguments that are left out must be absent from the body, not sent empty; the next
    // test passes both.
    QVERIFY(!body.contains("lang") && !body.contains("summaryname"));
}

void TestStreams::summarySplitInsideCharacter()
{
    ServiceFixture f;
    f.signInDemo();
    // "你" starts at byte 19; cut inside it, and inside the "}" of the text.
    const std::string body = "noise{\"code\":1,\"data\":\"你 {x}\"}\n{\"code\":0}";
    script(f, "/summary", {{"body", body}, {"splits", {20, 21, 27}}, {"delayMs", 20}});
    Lines objects;
    QVERIFY(wait(f.api->SummaryText("t", kRecording, "meeting_minutes", "false", objects.callback(), QStringLiteral("en"),
                                    QStringLiteral("mine"))));
    // The leading "noise" is dropped, and the last object comes out although no line feed follows
    // it, because its closing brace ends it.
    QCOMPARE(objects.got, (QStringList{QStringLiteral("{\"code\":1,\"data\":\"你 {x}\"}"), "{\"code\":0}"}));
    const Json sent = parseJson(QByteArray::fromStdString(f.standin.lastRequest("/summary")->body));
    QCOMPARE(sent["lang"], Json("en"));
    QCOMPARE(sent["summaryname"], Json("mine"));
}

void TestStreams::summaryRefusedStatus()
{
    ServiceFixture f;
    f.signInDemo();
    standin::Fault fault;
    fault.status = 502;
    // Contains a complete object inside the markup, so passing this body to the object splitter
    // would hand it over. The comparison below allows the error alone.
    fault.body = R"(<html>{"code":1,"data":"not a summary"}</html>)";
    f.standin.fault("/summary", fault);
    Lines objects;
    QVERIFY(!wait(f.api->SummaryText("t", kRecording, "meeting_minutes", "false", objects.callback())));
    QCOMPARE(objects.got, QStringList{kSummaryError});
}

void TestStreams::cancelDuringBody()
{
    ServiceFixture f;
    f.signInDemo();
    script(f, "/summary", {{"holdAfter", 1}});  // the first piece, then the rest when released
    Lines objects;
    // The task is kept and not awaited yet, so the test can cancel while the summary is running.
    auto task = f.api->SummaryText("t", kRecording, "meeting_minutes", "false", objects.callback());
    // Waits for the first object, so that the cancel falls inside the body and not before the
    // headers.
    QTRY_VERIFY(!objects.got.isEmpty());
    f.api->CancelSummary();
    // A cancelled summary reports false, like a failed one; the line handed over tells them apart.
    QVERIFY(!wait(std::move(task)));
    f.standin.release("/summary");
    QCOMPARE(objects.count(kCancel), 1);
    QCOMPARE(objects.got.last(), kCancel);
    // Aborting the reply must not also be reported as a broken stream.
    QCOMPARE(objects.count(kSummaryError), 0);
    f.api->CancelSummary();  // the ended summary: nothing happens
    QCOMPARE(objects.count(kCancel), 1);
}

void TestStreams::cancelBeforeHeaders()
{
    ServiceFixture f;
    f.signInDemo();
    f.standin.hold("/summary");
    Lines objects;
    auto task = f.api->SummaryText("t", kRecording, "meeting_minutes", "false", objects.callback());
    QTRY_COMPARE(f.standin.held("/summary"), 1);
    f.api->CancelSummary();
    QVERIFY(!wait(std::move(task)));
    // Before any body a cancel ends as the ordinary summary error, and the cancel line is not
    // handed over, unlike in the test above.
    QCOMPARE(objects.got, QStringList{kSummaryError});
    f.standin.release("/summary");
}

void TestStreams::cancelWithNothingRunning()
{
    ServiceFixture f;
    f.api->CancelSummary();
    // The cancel must not create or leave behind a request when there was none.
    QVERIFY(!f.api->summaryRequest);
}

void TestStreams::connectionsCloseOnlyWhenIdle_data()
{
    QTest::addColumn<bool>("streamed");
    QTest::newRow("a request waiting for its reply") << false;
    QTest::newRow("an answer halfway through its stream") << true;
}

void TestStreams::connectionsCloseOnlyWhenIdle()
{
    QFETCH(bool, streamed);
    ServiceFixture f;
    f.signInDemo();
    // httpClient is reached through its base type, while busy and closeIdleConnections need the
    // derived one; another type gives null and stops the test on the next line.
    auto* client = dynamic_cast<BoundedNetworkManager*>(f.api->httpClient);
    QVERIFY(client);
    Lines lines;
    // Optional because only the unstreamed case has a task to keep; it is moved out when awaited
    // below.
    std::optional<QCoro::Task<ApiReply>> request;
    if (streamed) {
        // Sends one line and then waits, which leaves the reply open in the middle of its body.
        script(f, "/chat", {{"holdAfter", 1}});
        wait(f.api->sendmessage(QStringLiteral("hello"), -1, QStringLiteral("velnor-lite"), lines.callback()));
        QTRY_VERIFY(!lines.got.isEmpty());
    } else {
        f.standin.hold("/checkappversion");
        request = f.api->get(QStringLiteral("/checkappversion"), {});
        // Without this wait the cache release could run before the request was under way, and the
        // busy check would prove little.
        QTRY_COMPARE(f.standin.held("/checkappversion"), 1);
    }
    // The caches let go while the reply is under way: its connection stays open.
    zoReleaseCaches();
    QVERIFY(client->busy());
    // While a reply is running the call must refuse and say so by returning false.
    QVERIFY(!client->closeIdleConnections());
    f.standin.release(streamed ? "/chat" : "/checkappversion");
    if (streamed) {
        // Reading the last line is valid here because the streamed branch already waited for a
        // first one.
        QTRY_VERIFY(lines.got.last().contains("\"code\":0"));
        // Had the connection been closed under the stream, the client would have added its error
        // line.
        QCOMPARE(lines.count(kChatError), 0);
    } else {
        QVERIFY(wait(std::move(*request)).ok);
    }
    // Idle, it closes its connections; the next request connects again.
    QTRY_VERIFY(!client->busy());
    QVERIFY(client->closeIdleConnections());
    QVERIFY(wait(f.api->get(QStringLiteral("/checkappversion"), {})).ok);
    // Now that the client is idle, the same release that had to spare the open reply may drop the
    // connections, and the request after it must still succeed.
    zoReleaseCaches();
    QVERIFY(wait(f.api->get(QStringLiteral("/checkappversion"), {})).ok);
}

QTEST_MAIN(TestStreams)
#include "test_streams.moc"
