// The stand-in stops promptly whatever its clients are doing: a connection that never finishes its
// request or its TLS handshake, a streamed answer under way, a live session on the audio server.
// And a second stand-in cannot listen on a port the first one holds.

#include "fixture.h"
#include "standin_audio.h"

#include "service/zo_audio_frames.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>

#include <atomic>
#include <functional>
#include <thread>

using namespace testsupport;

namespace {

// Runs `stop` on a thread of its own while this one serves its events (a client here may be
// mid-request), and joins it whatever the test's outcome.
class Stopper {
public:
    explicit Stopper(std::function<void()> stop)
        : m_thread([this, stop = std::move(stop)] {
              stop();
              m_done = true;
          })
    {
    }
    ~Stopper()
    {
        while (!m_done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        m_thread.join();
    }
    bool done() const { return m_done; }

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// Far below the 300 s a connection may otherwise hold a worker, far above a stop's real length.
constexpr int kPrompt = 30000;

}  // namespace

class TestStandinStop : public QObject {
    Q_OBJECT
private slots:
    void halfOpenConnection_data();
    void halfOpenConnection();
    void duringStreamAndAudioSession();
    void portInUseRefused();
};

void TestStandinStop::halfOpenConnection_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("https, nothing sent") << true << QByteArray();
    QTest::newRow("https, part of a client hello") << true << QByteArray("\x16\x03\x01\x02", 4);
    QTest::newRow("http, part of a request line") << false << QByteArray("GET /getmodels HTTP/1.1\r\nHo");
}

void TestStandinStop::halfOpenConnection()
{
    QFETCH(bool, tls);
    QFETCH(QByteArray, sent);
    ServiceFixture f(tls);
    f.signInDemo();
    QTcpSocket half;
    half.connectToHost(QStringLiteral("127.0.0.1"), quint16(f.standin.port()));
    QVERIFY(half.waitForConnected(10000));
    if (!sent.isEmpty()) {
        half.write(sent);
        QVERIFY(half.waitForBytesWritten(10000));
    }
    // Connections are accepted in order: once a later one is answered, the half-open one is with
    // a worker that waits for the rest of it.
    QVERIFY(wait(f.api->getchatlist()));

    Stopper stopper([&] { f.standin.stop(); });
    QTRY_VERIFY_WITH_TIMEOUT(stopper.done(), kPrompt);
    // Its client sees the connection end.
    QTRY_COMPARE_WITH_TIMEOUT(half.state(), QAbstractSocket::UnconnectedState, kPrompt);
}

void TestStandinStop::duringStreamAndAudioSession()
{
    ServiceFixture f;
    const QString token = f.signInDemo();
    standin::AudioStandin audio(f.standin);
    QVERIFY(audio.start() > 0);

    // A chat export typeset before the stop, as a user may have done.
    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> pdf(nam.get(QNetworkRequest(
        QUrl(QStringLiteral("https://%1/getpdf?chatid=1&access_token=%2").arg(f.host(), token)))));
    QTRY_VERIFY_WITH_TIMEOUT(pdf->isFinished(), kPrompt);
    QCOMPARE(pdf->error(), QNetworkReply::NoError);
    QVERIFY(pdf->readAll().startsWith("%PDF"));

    // A streamed answer waiting after its first line for the stop to come.
    f.standin.withData([](standin::Json& d) { d["stream_script"]["/chat"] = {{"holdAfter", 1}}; });
    auto lines = std::make_shared<QStringList>();
    wait(f.api->sendmessage(QStringLiteral("hello"), -1, QStringLiteral("velnor-lite"),
                            Velnor_API::lineCallback([lines](const QString& l) { *lines << l; })));
    QTRY_COMPARE_WITH_TIMEOUT(f.standin.held("/chat"), 1, kPrompt);
    QTRY_VERIFY_WITH_TIMEOUT(!lines->isEmpty(), kPrompt);

    // A signed-in audio session in the middle of an answer.
    QByteArray received;
    QTcpSocket session;
    connect(&session, &QTcpSocket::readyRead, this, [&] { received += session.readAll(); });
    session.connectToHost(QStringLiteral("127.0.0.1"), quint16(audio.port()));
    QVERIFY(session.waitForConnected(10000));
    const standin::Json login{{"ak", token.toStdString()}};
    session.write(QByteArray::fromStdString(audioframes::encodeFrame(audioframes::CMD_AUTH_DEVICE, login.dump())));
    QTRY_VERIFY_WITH_TIMEOUT(received.contains("\"code\":0"), kPrompt);
    audio.setAnswerDelayMs(200);
    const standin::Json question{{"request", "what can you do"}};
    session.write(QByteArray::fromStdString(audioframes::encodeFrame(audioframes::CMD_CHAT, question.dump())));
    QTRY_VERIFY_WITH_TIMEOUT(received.contains("You said"), kPrompt);

    // In the order the program stops them: the audio server, then the service.
    Stopper stopper([&] {
        audio.stop();
        f.standin.stop();
    });
    QTRY_VERIFY_WITH_TIMEOUT(stopper.done(), kPrompt);
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), QAbstractSocket::UnconnectedState, kPrompt);
    // The stream ended with the service: the client's reply is over.
    QTRY_COMPARE_WITH_TIMEOUT(requestsUnderWay(f.api.get()), 0, kPrompt);
}

void TestStandinStop::portInUseRefused()
{
    standin::Standin first;
    const int port = first.start(true);
    QVERIFY(port > 0);
    standin::Standin second;
    QCOMPARE(second.start(true, port), -1);
    // Once the first has stopped, the port is free again at once.
    first.stop();
    QCOMPARE(second.start(true, port), port);
}

QTEST_MAIN(TestStandinStop)
#include "test_standin_stop.moc"
