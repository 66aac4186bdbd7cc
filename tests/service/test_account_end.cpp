// The end of an account's work: a sign-out ends every request, stream, upload and download asked
// for the account at once, and whoever awaits one goes on with a dropped result and hands over
// nothing more; requests of signing in and registering go on.

#include "fixture.h"

#include "service/zo_llm_chat.h"
#include "service/zo_network_cache.h"
#include "standin_audio.h"

#include <QFile>
#include <QTemporaryDir>
#include <memory>

using namespace testsupport;

namespace {

const char* const kSummarised = "ZO02A0001/727401600/727367400.mp3";

// What a piece of work came to, as its awaiter saw it.
struct Outcome {
    bool ended = false;
    bool dropped = false;
    bool whileDropping = false;  // the awaiter went on while the account's work was dropped
    QStringList handedOver;      // lines and objects of a stream
    bool followUpDropped = false;
    int followUpsSent = -1;
};

void finish(Outcome& out, bool dropped)
{
    out.ended = true;
    out.dropped = dropped;
    out.whileDropping = droppingAccountWork();
}

Velnor_API::StreamCallback collectInto(std::shared_ptr<Outcome> out)
{
    return Velnor_API::lineCallback([out](const QString& line) { out->handedOver << line; });
}

QCoro::Task<> awaitReply(QCoro::Task<ApiReply> task, std::shared_ptr<Outcome> out)
{
    const ApiReply r = co_await std::move(task);
    finish(*out, r.dropped);
}

QCoro::Task<> awaitDone(QCoro::Task<bool> task, std::shared_ptr<Outcome> out, bool droppedWhen)
{
    const bool result = co_await std::move(task);
    finish(*out, result == droppedWhen);
}

QCoro::Task<> awaitStream(QCoro::Task<> task, std::shared_ptr<Outcome> out)
{
    co_await std::move(task);
    finish(*out, true);
}

QCoro::Task<> awaitDownload(QCoro::Task<velnor::DownloadResult> task, std::shared_ptr<Outcome> out)
{
    const velnor::DownloadResult r = co_await std::move(task);
    finish(*out, !r.ok && r.error.contains(QStringLiteral("signed out")));
}

// Awaits a request; as it comes back, asks the service once more as a screen would that shows
// its failure and tries again.
QCoro::Task<> awaitAndAskAgain(Velnor_API* api, standin::Standin* standin, std::shared_ptr<Outcome> out)
{
    QCoro::Task<ApiReply> first = api->get(QStringLiteral("/getdevices"));
    const ApiReply r = co_await std::move(first);
    finish(*out, r.dropped);
    QCoro::Task<ApiReply> again = api->get(QStringLiteral("/getdevices"));
    const ApiReply second = co_await std::move(again);
    out->followUpDropped = second.dropped;
    out->followUpsSent = standin->count("/getdevices") - 1;
}

void script(ServiceFixture& f, const std::string& path, standin::Json s)
{
    f.standin.withData([&](standin::Json& d) { d["stream_script"][path] = s; });
}

}  // namespace

class TestAccountEnd : public QObject {
    Q_OBJECT
private slots:
    void workOfSignedOutAccountEnds_data();
    void workOfSignedOutAccountEnds();
    void nothingIsSentWhileItsWorkIsDropped();
    void audioConnectionEndsWithoutAWord();
};

void TestAccountEnd::workOfSignedOutAccountEnds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("ofTheAccount");
    QTest::newRow("request") << "request" << true;
    QTest::newRow("chat reply halfway") << "chat" << true;
    QTest::newRow("bot reply halfway") << "bot" << true;
    QTest::newRow("summary halfway") << "summary" << true;
    QTest::newRow("upload") << "upload" << true;
    QTest::newRow("download to the cache") << "download" << true;
    QTest::newRow("registration's check") << "registration" << false;
}

// The work starts and the stand-in holds it (a streamed answer after its first piece); the
// account signs out. The account's work has ended at once, its awaiter went on with a dropped
// result while the work was dropped, no connection is left and nothing more is handed over,
// also once the stand-in lets the answer go. A request of registering is nobody's and goes on.
void TestAccountEnd::workOfSignedOutAccountEnds()
{
    QFETCH(QString, kind);
    QFETCH(bool, ofTheAccount);
    ServiceFixture f;
    f.signInDemo();
    QTemporaryDir folder;
    const QString target = folder.filePath("user.png");
    auto out = std::make_shared<Outcome>();
    std::string gate;
    std::optional<QCoro::Task<>> running;
    if (kind == "request") {
        gate = "/checkappversion";
        f.standin.hold(gate);
        running = awaitReply(f.api->get(QString::fromStdString(gate)), out);
    } else if (kind == "chat" || kind == "bot") {
        gate = kind == "chat" ? "/chat" : "/bot";
        script(f, gate, {{"holdAfter", 1}});
        running = kind == "chat" ? awaitStream(f.api->sendmessage("hello", -1, "velnor-lite", collectInto(out)), out)
                                 : awaitStream(f.api->callbot(1, Json{{"content", "hi"}}, collectInto(out)), out);
        QTRY_COMPARE(out->handedOver.size(), 1);
    } else if (kind == "summary") {
        gate = "/summary";
        script(f, gate, {{"holdAfter", 1}});
        running = awaitDone(f.api->SummaryText("t", kSummarised, "meeting_minutes", "false", collectInto(out)), out, false);
        QTRY_COMPARE(out->handedOver.size(), 1);
    } else if (kind == "upload") {
        gate = "/uploadlocalfile";
        f.standin.hold(gate);
        running = awaitDone(f.api->uploadlocalfiledata("demo/2026-12-03/1.mp3", QByteArray(4000, 'a')), out, false);
    } else if (kind == "download") {
        gate = "/img/user.png";
        f.standin.hold(gate);
        running = awaitDownload(velnor::downloadToFile(f.api->protocol + "://" + f.host() + "/img/user.png", target), out);
    } else {
        gate = "/checkreguserexists";
        f.standin.hold(gate);
        running = awaitDone(f.api->CheckUserRegExists("demo@velnor.test"), out, false);
    }
    if (kind != "chat" && kind != "bot" && kind != "summary")
        QTRY_COMPARE(f.standin.held(gate), 1);
    const QStringList before = out->handedOver;
    // The chat's send returns once its answer has begun; the rest shows in what is handed over.
    const bool awaited = kind != "chat";
    QCOMPARE(out->ended, !awaited);

    f.api->forgetSavedSignIn();
    QVERIFY(!droppingAccountWork());
    if (ofTheAccount && awaited) {
        QVERIFY2(out->ended, "the awaiter goes on as the account signs out");
        QVERIFY(out->dropped);
        QVERIFY(out->whileDropping);
    } else if (!ofTheAccount) {
        QVERIFY(!out->ended);
    }
    if (ofTheAccount) {
        QCOMPARE(out->handedOver, before);
        QCOMPARE(requestsUnderWay(f.api.get()), 0);
    }

    f.standin.release(gate);
    QTRY_COMPARE(f.standin.held(gate), 0);
    if (!ofTheAccount) {
        QTRY_VERIFY(out->ended);
        QVERIFY(!out->dropped);  // the address is taken: the check answered
        QVERIFY(!out->whileDropping);
    }
    // Once a later request has had its answer, anything the ended work could still bring has come.
    QVERIFY(wait(f.api->get(QStringLiteral("/checkappversion"), {}, false)).ok);
    QCOMPARE(out->handedOver, before);
    QVERIFY(!QFile::exists(target));
    if (running)
        wait(std::move(*running));
}

// What a dropped request's awaiter asks next, while the work is being dropped, is not sent; once
// the sign-out has ended, requests go out again.
void TestAccountEnd::nothingIsSentWhileItsWorkIsDropped()
{
    ServiceFixture f;
    f.signInDemo();
    auto out = std::make_shared<Outcome>();
    f.standin.hold("/getdevices", 1);
    QCoro::Task<> running = awaitAndAskAgain(f.api.get(), &f.standin, out);
    QTRY_COMPARE(f.standin.held("/getdevices"), 1);
    f.api->forgetSavedSignIn();
    QTRY_VERIFY(out->followUpsSent >= 0);
    QVERIFY(out->dropped && out->followUpDropped);
    QCOMPARE(out->followUpsSent, 0);
    f.standin.release("/getdevices");
    wait(std::move(running));
    const ApiReply after = wait(f.api->get(QStringLiteral("/getdevices")));
    QVERIFY(!after.dropped);
    QCOMPARE(f.standin.count("/getdevices"), 2);
}

// The audio server's connection of an account that signs out closes, and nothing of its end is
// reported to whoever listened.
void TestAccountEnd::audioConnectionEndsWithoutAWord()
{
    ServiceFixture f;
    const QString token = f.signInDemo();
    standin::AudioStandin audio(f.standin);
    const int port = audio.start();
    QVERIFY(port > 0);
    f.api->audioServer->resolve = [port] { return Json{{"server", "127.0.0.1"}, {"port", port}}; };
    int closes = 0, errors = 0;
    f.api->onAudioClose = [&closes] { ++closes; };
    f.api->onAudioError = [&errors](const QString&) { ++errors; };
    f.api->audioServer->ConnectServer(token);
    QTRY_VERIFY(f.api->audioLoggedIn);
    QCOMPARE(audio.connections(), 1);

    f.api->forgetSavedSignIn();
    QVERIFY(!f.api->audioServer->isConnected());
    QVERIFY(!f.api->audioLoggedIn);
    QTRY_COMPARE(audio.connections(), 0);
    QCOMPARE(closes, 0);
    QCOMPARE(errors, 0);
}

QTEST_MAIN(TestAccountEnd)
#include "test_account_end.moc"
