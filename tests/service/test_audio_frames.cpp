// The audio server's framing and its client: reassembly, the frames it sends, heartbeats, broken
// peers and the connection's end, against a peer in the test.

#include "fixture.h"

#include "service/zo_audio_frames.h"
#include "service/zo_llm_chat.h"

#include <QTcpServer>
#include <QTcpSocket>

using namespace audioframes;

namespace {

// Tests the audio protocol on two levels: FrameReader and encodeFrame on plain bytes, and
// AudioServer over a real local connection. frameBytes() builds frames, and can falsify the magic
// or the length for the broken ones. In the connection tests Peer plays the server and Events
// records what the client reports; the client asks resolve for the address, so that is set before
// ConnectServer(). Both ends run in one event loop, so a test must wait with QTRY_ macros before
// it reads what the other side got. The login frame comes first on a connection and has to be
// awaited and cleared where later bytes are compared.
QByteArray frameBytes(uint32_t type, const QByteArray& payload, uint32_t flag = 0, uint32_t magic = kMagic,
                      qint64 length = -1)
{
    std::string f = encodeFrame(type, std::string_view(payload.constData(), size_t(payload.size())), flag);
    QByteArray out = QByteArray::fromStdString(f);
    // Writes the lowest byte first, as the header does: 0xDEADBEEF becomes ef be ad de.
    auto put = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    put(0, magic);
    // Only the length field changes, not the payload, so a frame can claim more than it carries.
    // As the parameter has 64 bits, 0xFFFFFFFF is a length like any other and isn't taken for the
    // -1 that means "leave it".
    if (length >= 0)
        put(12, uint32_t(length));
    return out;
}

// A peer on an ephemeral port that keeps what it received.
struct Peer {
    QTcpServer server;
    QList<QTcpSocket*> sockets;
    QByteArray received;
    int disconnects = 0;
    Peer()
    {
        // Port 0 lets the system choose a free port; address() reads the chosen one back from the
        // server.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied. The
            // sockets belong to the server, which deletes them.
            while (QTcpSocket* s = server.nextPendingConnection()) {
                sockets << s;
                // Bytes of all connections go into the one buffer, so a test with two connections
                // can't tell from it who sent what.
                QObject::connect(s, &QTcpSocket::readyRead, [this, s] { received += s->readAll(); });
                QObject::connect(s, &QTcpSocket::disconnected, [this] { ++disconnects; });
            }
        });
    }
    // The newest connection, or null until the first one has been accepted, which is why tests
    // wait for it before they write.
    QTcpSocket* last() const { return sockets.isEmpty() ? nullptr : sockets.last(); }
    Json address() const { return Json{{"server", "127.0.0.1"}, {"port", server.serverPort()}}; }
};

struct Events {
    QList<std::pair<int, QByteArray>> frames;
    QList<bool> connects;
    QStringList errors;
    int closes = 0;
    // The callbacks keep this object's address, so it must not be moved or copied away while the
    // client can still call them. A test that needs its own data callback sets it after this call,
    // which would otherwise replace it.
    void attach(AudioServer& a)
    {
        a.dataCallback = [this](int t, int, const QByteArray& p) { frames << std::make_pair(t, p); };
        a.connectCallback = [this](bool ok) { connects << ok; };
        a.errorCallback = [this](const QString& e) { errors << e; };
        a.closeCallback = [this] { ++closes; };
    }
};

}  // namespace

class TestAudioFrames : public QObject {
    Q_OBJECT
private slots:
    void reader_data();
    void reader();
    void startFrameBytes();
    void loginAfterConnect();
    void heartbeatAnsweredBeforeListener();
    void brokenPeerIsDisconnected_data();
    void brokenPeerIsDisconnected();
    void serverEndReportedOnce();
    void secondConnectClosesFirst();
    void refusedConnect();
    void loginReplyAndCloseThroughServiceClient();
    void socketErrorKeepsSocket();
    void disconnectDeliversWhatWasWritten();
};

void TestAudioFrames::reader_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<int>>("types");  // frames handed out, in order
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("pendingAfter");

    const QByteArray a = frameBytes(6, "hello", 1);
    const QByteArray b = frameBytes(16, R"({"text":"x"})");
    // The frame has 21 bytes, 16 of header and 5 of payload. The cuts fall inside the magic and
    // after the first payload byte, so neither header nor payload arrives whole.
    QTest::newRow("split across three reads") << QList<QByteArray>{a.left(3), a.mid(3, 14), a.mid(17)} << QList<int>{6}
                                              << int(FrameReader::Status::Ok) << 0;
    QTest::newRow("two in one read") << QList<QByteArray>{a + b} << QList<int>{6, 16} << int(FrameReader::Status::Ok) << 0;
    // The first read ends 4 bytes into the second frame's payload: its header is known, but the
    // frame must wait for the rest.
    QTest::newRow("one and a half, then the rest") << QList<QByteArray>{a + b.left(20), b.mid(20)} << QList<int>{6, 16}
                                                   << int(FrameReader::Status::Ok) << 0;
    QTest::newRow("header-only frames are dropped") << QList<QByteArray>{frameBytes(9, {}) + frameBytes(2, {}) + a}
                                                    << QList<int>{6} << int(FrameReader::Status::Ok) << 0;
    // 18 of 21 bytes have come: nothing is handed out, and all 18 stay pending without being an
    // error.
    QTest::newRow("partial frame stays pending") << QList<QByteArray>{a.left(18)} << QList<int>{} << int(FrameReader::Status::Ok)
                                                 << 18;
    // The frame before the bad one is still handed out, while the good one behind it is lost:
    // after a wrong magic the reader has no frame boundary to go on from, and it keeps no bytes.
    QTest::newRow("bad magic") << QList<QByteArray>{a + frameBytes(6, "x", 0, 0xDEADBEEF) + b} << QList<int>{6}
                               << int(FrameReader::Status::BadMagic) << 0;
    // The cap itself is allowed, so a header that claims exactly kMaxPayload waits for its
    // payload. One byte more, in the next row, is refused on the header alone.
    QTest::newRow("length at the cap") << QList<QByteArray>{frameBytes(5, {}, 0, kMagic, kMaxPayload).left(16)} << QList<int>{}
                                       << int(FrameReader::Status::Ok) << 16;
    QTest::newRow("length above the cap") << QList<QByteArray>{frameBytes(5, {}, 0, kMagic, qint64(kMaxPayload) + 1).left(16)}
                                          << QList<int>{} << int(FrameReader::Status::TooLong) << 0;
    // The good frame comes in a second feed and must not be handed out: the error lasts beyond the
    // read that caused it.
    QTest::newRow("huge length") << QList<QByteArray>{frameBytes(5, {}, 0, kMagic, 0xFFFFFFFFu).left(16), a} << QList<int>{}
                                 << int(FrameReader::Status::TooLong) << 0;
}

void TestAudioFrames::reader()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<int>, types);
    QFETCH(int, status);
    QFETCH(int, pendingAfter);
    FrameReader r;
    QList<int> seen;
    for (const QByteArray& c : chunks)
        r.feed(c.constData(), size_t(c.size()), [&](Frame&& f) {
            // Returning true lets the reader go on to the next frame in the same bytes, which the
            // row with two frames in one read depends on.
            seen << int(f.type);
            return true;
        });
    QCOMPARE(seen, types);
    QCOMPARE(int(r.status()), status);
    QCOMPARE(int(r.pending()), pendingAfter);
}

void TestAudioFrames::startFrameBytes()
{
    const std::string f = encodeFrame(CMD_START_RECORD);
    // The other tests build what they expect with encodeFrame itself, so a wrong layout could go
    // unnoticed there. These literal bytes fix it: magic fe ef fa ce with the lowest byte first,
    // type 2, then flag and length 0, four bytes each.
    QCOMPARE(QByteArray::fromStdString(f).toHex(' '), QByteArray("ce fa ef fe 02 00 00 00 00 00 00 00 00 00 00 00"));
}

void TestAudioFrames::loginAfterConnect()
{
    Peer peer;
    AudioServer client;
    client.resolve = [&] { return peer.address(); };
    Events ev;
    // Starts with a text of its own, so a connect callback that never ran can't pass for one that
    // found nothing received.
    QByteArray receivedAtConnect = "unset";
    client.dataCallback = [&](int t, int, const QByteArray& p) { ev.frames << std::make_pair(t, p); };
    client.connectCallback = [&](bool ok) {
        ev.connects << ok;
        receivedAtConnect = peer.received;
    };
    // The token contains + and / to show that it goes into the login unchanged, without escapes.
    client.ConnectServer(QStringLiteral("tok+/en"));
    // 16 bytes of header and the 29 of {"type":"APP","ak":"tok+/en"}. The payload is compared as
    // bytes below, so the order of its fields and the lack of spaces count too.
    QTRY_COMPARE(peer.received.size(), 16 + 29);
    QCOMPARE(ev.connects, QList<bool>{true});
    QCOMPARE(receivedAtConnect, QByteArray());
    FrameReader r;
    QList<Frame> frames;
    r.feed(peer.received.constData(), size_t(peer.received.size()), [&](Frame&& f) {
        frames << f;
        return true;
    });
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0].type, uint32_t(CMD_AUTH_DEVICE));
    QCOMPARE(frames[0].flag, 0u);
    QCOMPARE(QByteArray::fromStdString(frames[0].payload), QByteArray(R"({"type":"APP","ak":"tok+/en"})"));

    // Frames leave in the order of the calls.
    peer.received.clear();
    client.SendData(CMD_START_RECORD);
    client.SendData(CMD_AUDIO_DATA, QByteArray("\x01\x02", 2));
    client.SendData(CMD_AUDIO_DATA);
    // A call without a payload does send a frame, one of 16 bytes with length 0, although the
    // reader drops such frames when they come in.
    QTRY_COMPARE(peer.received, frameBytes(2, {}) + frameBytes(5, QByteArray("\x01\x02", 2)) + frameBytes(5, {}));
}

void TestAudioFrames::heartbeatAnsweredBeforeListener()
{
    Peer peer;
    AudioServer client;
    client.resolve = [&] { return peer.address(); };
    Events ev;
    ev.attach(client);
    // The listener ends the connection at once: only what went out before it reaches the peer.
    client.dataCallback = [&](int t, int, const QByteArray& p) {
        ev.frames << std::make_pair(t, p);
        client.Disconnect();
    };
    client.ConnectServer(QStringLiteral("t"));
    QTRY_VERIFY(peer.last());
    QTRY_VERIFY(!peer.received.isEmpty());
    // Clears the login frame, so the buffer can be compared with the heartbeat's answer alone.
    peer.received.clear();
    // Both frames go out in one write, so the second may already be with the client when the
    // listener disconnects on the first; it must still not be handed over. The heartbeat carries
    // {} because a frame without payload would be dropped by the reader.
    peer.last()->write(frameBytes(CMD_HEARTBEAT, "{}") + frameBytes(CMD_RECOGNIZED_TEXT, "late"));
    QTRY_COMPARE(ev.frames.size(), 1);
    QTRY_COMPARE(peer.disconnects, 1);
    // The answer has no payload, and it arrives although the listener closed the connection: it
    // was written before the listener was called.
    QCOMPARE(peer.received, frameBytes(CMD_HEARTBEAT, {}));
    QCOMPARE(ev.frames[0].first, int(CMD_HEARTBEAT));
    QCOMPARE(ev.closes, 1);
    QVERIFY(!client.isConnected());
}

void TestAudioFrames::brokenPeerIsDisconnected_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("bad magic") << frameBytes(6, "text", 1, 0x12345678);
    // No payload follows, only the claim of one, so the client has to give up on the header
    // without waiting for more.
    QTest::newRow("length above 1 MiB") << frameBytes(6, {}, 0, kMagic, qint64(kMaxPayload) + 1);
}

void TestAudioFrames::brokenPeerIsDisconnected()
{
    QFETCH(QByteArray, bytes);
    Peer peer;
    AudioServer client;
    client.resolve = [&] { return peer.address(); };
    Events ev;
    ev.attach(client);
    client.ConnectServer(QStringLiteral("t"));
    QTRY_VERIFY(peer.last());
    // The good frame shares a write with the broken bytes and must still reach the listener before
    // the error and the close.
    peer.last()->write(frameBytes(6, "before", 1) + bytes);
    QTRY_COMPARE(ev.closes, 1);
    QCOMPARE(ev.errors.size(), 1);
    QCOMPARE(ev.frames.size(), 1);
    QCOMPARE(ev.frames[0].second, QByteArray("before"));
    QVERIFY(!client.isConnected());
    // It is the client that closes: the peer never does so itself and only sees the connection
    // end.
    QTRY_COMPARE(peer.disconnects, 1);
    // Nothing more is sent on a forgotten connection.
    client.SendData(CMD_CHAT, "{}");
    QCoreApplication::processEvents();
    QCOMPARE(ev.closes, 1);
}

void TestAudioFrames::serverEndReportedOnce()
{
    Peer peer;
    AudioServer client;
    client.resolve = [&] { return peer.address(); };
    Events ev;
    ev.attach(client);
    client.ConnectServer(QStringLiteral("t"));
    QTRY_VERIFY(peer.last());
    // A frame cut short by the end of the connection is dropped with it.
    peer.last()->write(frameBytes(6, "whole", 1) + frameBytes(6, "cut short").left(20));
    peer.last()->flush();
    peer.last()->disconnectFromHost();
    QTRY_COMPARE(ev.closes, 1);
    QCOMPARE(ev.frames.size(), 1);
    // An orderly end by the server counts as a close and not as an error, even with a frame left
    // unfinished.
    QVERIFY(ev.errors.isEmpty());
    // The end has been reported already, so disconnecting afterwards must not report it again.
    client.Disconnect();
    QCoreApplication::processEvents();
    QCOMPARE(ev.closes, 1);
}

void TestAudioFrames::secondConnectClosesFirst()
{
    Peer peer;
    AudioServer client;
    client.resolve = [&] { return peer.address(); };
    Events ev;
    ev.attach(client);
    client.ConnectServer(QStringLiteral("one"));
    QTRY_COMPARE(peer.sockets.size(), 1);
    // Waits for the client's side too: the first connection has to be established for its
    // replacement to count as a close.
    QTRY_COMPARE(ev.connects.size(), 1);
    client.ConnectServer(QStringLiteral("two"));
    QTRY_COMPARE(peer.sockets.size(), 2);
    QTRY_COMPARE(peer.disconnects, 1);
    QTRY_COMPARE(ev.connects, (QList<bool>{true, true}));
    // Only the replaced connection has ended, so there is one close beside the two successful
    // connects.
    QCOMPARE(ev.closes, 1);
    // Frames from the first socket no longer reach the listener.
    peer.sockets[1]->write(frameBytes(6, "second", 1));
    QTRY_COMPARE(ev.frames.size(), 1);
    QCOMPARE(ev.frames[0].second, QByteArray("second"));
}

void TestAudioFrames::refusedConnect()
{
    quint16 port;
    {
        // The server exists just long enough to be given a port; when the block ends nobody
        // listens there, and connecting to it is refused.
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        port = s.serverPort();
    }
    AudioServer client;
    client.resolve = [&] { return Json{{"server", "127.0.0.1"}, {"port", port}}; };
    Events ev;
    ev.attach(client);
    client.ConnectServer(QStringLiteral("t"));
    QTRY_COMPARE(ev.connects, QList<bool>{false});
    // A connection that never came about has no end to report; the failure shows only as false in
    // the connect callback.
    QCOMPARE(ev.closes, 0);
    QVERIFY(!client.isConnected());
    client.resolve = [] { return Json::object(); };
    client.ConnectServer(QStringLiteral("t"));
    // Without an address the failure is reported within ConnectServer() itself, so this compares
    // at once and doesn't wait.
    QCOMPARE(ev.connects, (QList<bool>{false, false}));
}

void TestAudioFrames::loginReplyAndCloseThroughServiceClient()
{
    testsupport::Profile profile;
    Velnor_API api(QStringLiteral("127.0.0.1:1"));
    Peer peer;
    api.audioServer->resolve = [&] { return peer.address(); };
    QList<int> types;
    int closes = 0;
    api.onAudioData = [&](int t, int, const QByteArray&) { types << t; };
    api.onAudioClose = [&] { ++closes; };
    api.audioServer->ConnectServer(QStringLiteral("t"));
    QTRY_VERIFY(peer.last());
    peer.last()->write(frameBytes(1, R"({"code":1,"msg":"x"})"));
    // The refused login is still passed on to the listener. Waiting for it also makes sure that
    // the client has handled the reply before audioLoggedIn is read.
    QTRY_COMPARE(types, QList<int>{1});
    QVERIFY(!api.audioLoggedIn);
    peer.last()->write(frameBytes(1, R"({"code":0})"));
    QTRY_COMPARE(types, (QList<int>{1, 1}));
    QVERIFY(api.audioLoggedIn);
    // The server's end of the connection is reported once, and the login is gone.
    peer.last()->disconnectFromHost();
    QTRY_COMPARE(closes, 1);
    QVERIFY(!api.audioLoggedIn);
}

void TestAudioFrames::socketErrorKeepsSocket()
{
    testsupport::Profile profile;
    Velnor_API api(QStringLiteral("127.0.0.1:1"));
    Peer peer;
    api.audioServer->resolve = [&] { return peer.address(); };
    QStringList errors;
    int closes = 0;
    api.onAudioError = [&](const QString& e) { errors << e; };
    api.onAudioClose = [&] { ++closes; };
    api.audioServer->ConnectServer(QStringLiteral("t"));
    QTRY_VERIFY(peer.last());
    peer.last()->write(frameBytes(1, R"({"code":0})"));
    QTRY_VERIFY(api.audioLoggedIn);

    // An error of the socket goes to the error listener; the socket stays, no end is reported and
    // the login keeps its value.
    auto* socket = api.audioServer->findChild<QTcpSocket*>();
    QVERIFY(socket);
    // The signal is raised by hand and the connection itself stays intact, so what is checked is
    // only how the client reacts to it.
    emit socket->errorOccurred(QAbstractSocket::NetworkError);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(closes, 0);
    QVERIFY(api.audioLoggedIn);
    QVERIFY(api.audioServer->isConnected());
    // It has to be the very same object, not a new socket from a silent reconnect.
    QCOMPARE(api.audioServer->findChild<QTcpSocket*>(), socket);

    // Disconnect closes the kept socket; nobody listens, so no end is reported either.
    api.audioServer->Disconnect();
    QTRY_COMPARE(peer.disconnects, 1);
    QVERIFY(!api.audioServer->isConnected());
    QCOMPARE(closes, 0);
    QCOMPARE(errors.size(), 1);
}

// Disconnect closes the connection rather than cutting it: every frame written before it (the
// last pieces of audio) reaches the server, and then the end is reported once.
void TestAudioFrames::disconnectDeliversWhatWasWritten()
{
    Peer peer;
    AudioServer client;
    client.resolve = [&] { return peer.address(); };
    Events ev;
    ev.attach(client);
    client.ConnectServer(QStringLiteral("t"));
    QTRY_VERIFY(peer.last());
    QTRY_COMPARE(ev.connects, QList<bool>{true});
    QTRY_VERIFY(!peer.received.isEmpty());  // the login frame
    peer.received.clear();
    // Twice what the system lets a socket's send buffer hold, so the close waits on several
    // writes; yet little enough to go out well within the time a closing connection is given,
    // also on a busy machine, where each write waits its turn of the event loop.
    QByteArray expected;
    for (int i = 0; i < 16; ++i) {
        // 16 pieces of 512 KiB make 8 MiB, and with their headers 8388864 bytes are expected. Each
        // piece stays below the payload cap and has its own letter, a to p, so a lost or swapped
        // piece shows.
        const QByteArray piece(512 * 1024, char('a' + i % 26));
        client.SendData(CMD_AUDIO_DATA, piece);
        expected += frameBytes(CMD_AUDIO_DATA, piece);
    }
    client.Disconnect();
    // The client counts as disconnected at once, while the bytes written before are still on their
    // way.
    QVERIFY(!client.isConnected());
    client.SendData(CMD_AUDIO_DATA, "after");  // nothing more goes out on a closing connection
    // The size is awaited first, with more time than the macro's usual five seconds, and the
    // content compared once. The frame sent after Disconnect() isn't part of what is expected.
    QTRY_COMPARE_WITH_TIMEOUT(peer.received.size(), expected.size(), 20000);
    QVERIFY(peer.received == expected);
    QTRY_COMPARE(peer.disconnects, 1);
    QTRY_COMPARE(ev.closes, 1);
    QVERIFY(ev.errors.isEmpty());
    client.Disconnect();  // already closed: nothing more
    QCoreApplication::processEvents();
    QCOMPARE(ev.closes, 1);
}

QTEST_MAIN(TestAudioFrames)
#include "test_audio_frames.moc"
