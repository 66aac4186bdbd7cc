/*
 * Keeps one TCP connection to the audio server, encodes 16 kHz mono samples to MP3 on a separate
 * thread, and cuts raw bytes into 16-bit samples. AudioServer logs in once connected, feeds
 * incoming bytes to a FrameReader and reports through callbacks. Those callbacks may close or
 * replace the connection, so handlers compare their socket or the generation with the current one
 * before going on. Mp3Encoder numbers its requests, queues them to a LameWorker and finds the
 * callback again by number when the result returns.
 */
#include "zo_llm_chat.h"

#include "zo_audio_frames.h"
#include "zo_common_cipher.h"
#include "zo_globalvar.h"
#include "zo_log.h"

#include <QCoro/QCoroTask>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <cmath>

#ifdef _WIN32
#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#else
#include <lame/lame.h>
#endif

using velnor::print;

namespace {
// Covers the whole opening, name lookup included, as the timer starts just before connectToHost.
constexpr int kConnectTimeoutMs = 10000;
// Bytes taken from the socket per step, so the reader's buffer stays near its frame cap.
constexpr qint64 kReadStep = 64 * 1024;
// How long a closing connection may take to hand over what was written before it is cut.
constexpr int kCloseTimeoutMs = 10000;
}  // namespace

// ---------------------------------------------------------------------------------------------
// AudioServer

AudioServer::AudioServer(QObject* parent) : QObject(parent)
{
    // Reads g_debugMode at each connect rather than once. ConnectServer treats an empty function
    // like a missing address.
    resolve = [] { return audioServerAddress(g_debugMode); };
}

AudioServer::~AudioServer()
{
    dropSocket();
}

// Lets go of the connection without reporting it. The members are cleared and the handlers taken
// off before abort, which can emit signals at once. The socket is deleted later because this often
// runs inside one of its own signals.
void AudioServer::dropSocket()
{
    // Counts up even without a socket, so a read loop further up the stack notices and stops.
    ++m_generation;
    if (!m_socket)
        return;
    QTcpSocket* s = m_socket;
    m_socket = nullptr;
    m_open = false;
    m_closing = false;
    m_reader.reset();
    m_socketLinks.drop();
    s->abort();
    s->deleteLater();
}

// Opens a connection: address first, then socket and handlers, then the connect itself.
// connectCallback gets false for a missing address, a timeout or an error before the connection
// stands, and true once it does; the login frame follows that call. If an earlier connection was
// still listened to, its closeCallback runs before the new socket exists.
void AudioServer::ConnectServer(const QString& accessToken)
{
    if (m_socket) {
        // A second connect ends the first connection before opening the next.
        endConnection();
    }
    const Json address = resolve ? resolve() : Json();
    if (!address.is_object() || !address.contains("server") || !address.contains("port")) {
        if (connectCallback)
            connectCallback(false);
        return;
    }
    const QString host = QString::fromStdString(address["server"].get<std::string>());
    const quint16 port = quint16(address["port"].get<int>());

    auto* socket = new QTcpSocket(this);
    m_socket = socket;
    m_open = false;
    // Set anew, since an earlier error or Abandon leaves it false.
    m_listening = true;
    // A fresh reader, so half a frame or a stopped status from the last connection is not carried
    // over.
    m_reader = std::make_shared<audioframes::FrameReader>();
    const quint64 generation = ++m_generation;
    // A child of the socket and deleted with it, so its connection needs no place in
    // m_socketLinks.
    auto* timeout = new QTimer(socket);
    timeout->setSingleShot(true);

    m_socketLinks << connect(socket, &QTcpSocket::connected, this, [this, socket, timeout, accessToken] {
        timeout->stop();
        if (socket != m_socket)
            return;
        // Set before the callback and the login, because SendData drops frames while this is
        // false.
        m_open = true;
        if (connectCallback)
            connectCallback(true);
        // The callback may have disconnected or reconnected; SendData writes to the current
        // m_socket, so the login could otherwise go to the wrong connection.
        if (socket != m_socket)
            return;
        const Json login{{"type", "APP"}, {"ak", toStd(accessToken)}};
        SendData(audioframes::CMD_AUTH_DEVICE, QByteArray::fromStdString(login.dump()));
    });
    // Shared by the timeout and by errors during the opening. The socket is dropped before the
    // callback, so the callback may connect again at once, and a late second failure finds another
    // m_socket and does nothing.
    auto failOpen = [this, socket](const QString& error) {
        if (socket != m_socket)
            return;
        print(QStringLiteral("----"));
        print(error);
        print(QStringLiteral("----"));
        dropSocket();
        if (connectCallback)
            connectCallback(false);
    };
    connect(timeout, &QTimer::timeout, this, [failOpen] { failOpen(QStringLiteral("connection timed out")); });
    m_socketLinks << connect(socket, &QTcpSocket::errorOccurred, this, [this, socket, failOpen](QAbstractSocket::SocketError e) {
        if (socket != m_socket)
            return;
        if (!m_open) {
            failOpen(socket->errorString());
            return;
        }
        // The disconnected signal of the same end follows, but endConnection has cleared m_socket
        // by then, so closeCallback does not run twice.
        if (e == QAbstractSocket::RemoteHostClosedError || m_closing) {
            // The peer ended the connection: reported by the end handling alone.
            endConnection();
            return;
        }
        socketError(socket->errorString());
    });
    m_socketLinks << connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (socket == m_socket)
            endConnection();
    });
    m_socketLinks << connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (socket == m_socket)
            onReadyRead();
    });
    Q_UNUSED(generation);
    // Started last, when the handlers are in place, so even an immediate failure is noticed.
    timeout->start(kConnectTimeoutMs);
    socket->connectToHost(host, port);
}

// Ends the connection and reports it once. The callback comes last, when the socket is already
// gone, so it may call ConnectServer directly; a further call for the same end finds no socket and
// returns.
void AudioServer::endConnection()
{
    if (!m_socket)
        return;
    // After an error nobody listens any more, so the end is not reported.
    const bool listening = m_listening;
    if (listening)
        print(QStringLiteral("done ----"));
    dropSocket();
    if (listening && closeCallback)
        closeCallback();
}

// Handles an error on an open connection. With m_listening false, a later endConnection closes the
// socket without calling closeCallback, so the listener hears of the error alone.
void AudioServer::socketError(const QString& text)
{
    print(QStringLiteral("error ----"));
    // Listening stops at the first error; the socket stays until Disconnect or the next connect.
    m_listening = false;
    m_reader.reset();
    m_socketLinks.drop();
    if (errorCallback)
        errorCallback(text);
}

// Reads in steps until the socket is empty. dataCallback runs inside feed and may close, replace
// or abandon the connection, which is why the state is tested again after feed and at the top of
// each round.
void AudioServer::onReadyRead()
{
    const quint64 generation = m_generation;
    // Holds its own reference: dropSocket resets m_reader, which would otherwise destroy the
    // reader while its feed is still running.
    const std::shared_ptr<audioframes::FrameReader> reader = m_reader;
    while (m_socket && m_listening && !m_closing && generation == m_generation && m_socket->bytesAvailable() > 0) {
        const QByteArray chunk = m_socket->read(kReadStep);
        if (chunk.isEmpty())
            break;
        const auto status = reader->feed(chunk.constData(), size_t(chunk.size()), [&](audioframes::Frame&& f) {
            // Answered with an empty heartbeat, and still passed to the listener. Heartbeats
            // without a payload do not get here, as feed drops them.
            if (f.type == audioframes::CMD_HEARTBEAT)
                SendData(audioframes::CMD_HEARTBEAT);
            const QByteArray payload = QByteArray::fromStdString(f.payload);
            if (dataCallback)
                dataCallback(int(f.type), int(f.flag), payload);
            // The listener may have closed or replaced the connection.
            return generation == m_generation && m_listening && !m_closing;
        });
        if (generation != m_generation || !m_listening || m_closing)
            return;
        if (status != audioframes::FrameReader::Status::Ok) {
            // The status is not Ok here, so anything but BadMagic is TooLong. The text names
            // kMaxPayload, 1u << 20 = 1048576 bytes, and has to change with it.
            const QString text = status == audioframes::FrameReader::Status::BadMagic
                                     ? QStringLiteral("audio server sent a frame with a wrong magic")
                                     : QStringLiteral("audio server announced a frame above 1 MiB");
            // A broken peer is left rather than read on: its bytes could only grow the buffer.
            print(QStringLiteral("error ----"));
            print(text);
            if (errorCallback)
                errorCallback(text);
            // errorCallback may have opened a new connection, which must not be ended here.
            // m_listening is still true, so unlike after socketError closeCallback follows.
            if (generation == m_generation)
                endConnection();
            return;
        }
    }
}

// Drops the frame silently without a connection, while one is opening and once Disconnect has
// begun. Otherwise write copies the bytes into the socket's buffer and the event loop sends them,
// so the local frame may go at return.
void AudioServer::SendData(int type, const QByteArray& payload)
{
    if (!m_socket || !m_open || m_closing)
        return;
    const std::string frame =
        audioframes::encodeFrame(uint32_t(type), std::string_view(payload.constData(), size_t(payload.size())));
    m_socket->write(frame.data(), qint64(frame.size()));
}

void AudioServer::Disconnect()
{
    if (!m_socket)
        return;
    if (m_closing)
        return;  // already closing
    print(QStringLiteral("--------------disconnect call------------------------"));
    if (!m_open) {
        endConnection();  // still connecting: nothing was written yet
        return;
    }
    // Closed, not cut: what was written (the last audio piece) goes out first, then the socket
    // closes and its end is reported as the peer's would be. Nothing read meanwhile reaches
    // the listener.
    m_closing = true;
    QTcpSocket* socket = m_socket;
    // Reached by the disconnected signal, by the timer or by the direct call below; the first one
    // clears m_socket and the others then do nothing.
    auto closed = [this, socket] {
        if (socket == m_socket)
            endConnection();
    };
    // Also after an error, which stopped the socket's own handlers.
    m_socketLinks << connect(socket, &QTcpSocket::disconnected, this, closed);
    auto* giveUp = new QTimer(socket);
    giveUp->setSingleShot(true);
    connect(giveUp, &QTimer::timeout, this, closed);
    giveUp->start(kCloseTimeoutMs);
    socket->disconnectFromHost();
    // The pointer is still good even if the end was handled inside disconnectFromHost, as
    // dropSocket only schedules the deletion.
    if (socket->state() == QAbstractSocket::UnconnectedState)
        closed();  // nothing waited to be written
}

// Cuts the connection at once: bytes not yet sent are lost, and no callback is called.
void AudioServer::Abandon()
{
    if (m_socket)
        print(QStringLiteral("--------------audio connection abandoned------------------------"));
    m_listening = false;
    dropSocket();
}

// ---------------------------------------------------------------------------------------------
// Mp3Encoder

namespace {

// The LAME entry points the encoder uses: linked on Linux, loaded from "mp3lame.dll" on Windows.
struct LameApi {
    using Flags = void*;
    Flags (*init)() = nullptr;
    int (*setNumChannels)(Flags, int) = nullptr;
    int (*setInSamplerate)(Flags, int) = nullptr;
    int (*setBrate)(Flags, int) = nullptr;
    int (*setMode)(Flags, int) = nullptr;
    int (*initParams)(Flags) = nullptr;
    int (*encodeBuffer)(Flags, const short*, const short*, int, unsigned char*, int) = nullptr;
    int (*encodeFlush)(Flags, unsigned char*, int) = nullptr;
    int (*close)(Flags) = nullptr;
    // One missing entry point makes the whole table unusable, so a single test before the first
    // call is enough.
    bool ok() const { return init && setNumChannels && setInSamplerate && setBrate && setMode && initParams && encodeBuffer && encodeFlush && close; }
};

// Filled once, on first use. The language guards a local static's initialisation between threads,
// which matters because this is called from the worker threads of all encoders.
const LameApi& lameApi()
{
    static const LameApi api = [] {
        LameApi a;
#ifdef _WIN32
        // By full path beside the program: a bare name would also search the working folder.
        QLibrary lib(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("mp3lame.dll")));
        // The empty table fails ok(), so the worker runs on without an encoder and answers with
        // empty bytes.
        if (!lib.load())
            return a;
        // The addresses stay good after lib goes out of scope: QLibrary's destructor does not
        // unload the library.
        a.init = reinterpret_cast<decltype(a.init)>(lib.resolve("lame_init"));
        a.setNumChannels = reinterpret_cast<decltype(a.setNumChannels)>(lib.resolve("lame_set_num_channels"));
        a.setInSamplerate = reinterpret_cast<decltype(a.setInSamplerate)>(lib.resolve("lame_set_in_samplerate"));
        a.setBrate = reinterpret_cast<decltype(a.setBrate)>(lib.resolve("lame_set_brate"));
        a.setMode = reinterpret_cast<decltype(a.setMode)>(lib.resolve("lame_set_mode"));
        a.initParams = reinterpret_cast<decltype(a.initParams)>(lib.resolve("lame_init_params"));
        a.encodeBuffer = reinterpret_cast<decltype(a.encodeBuffer)>(lib.resolve("lame_encode_buffer"));
        a.encodeFlush = reinterpret_cast<decltype(a.encodeFlush)>(lib.resolve("lame_encode_flush"));
        a.close = reinterpret_cast<decltype(a.close)>(lib.resolve("lame_close"));
#else
        // Wrapped because the table passes void* where LAME takes lame_t; a lambda without
        // captures converts to a plain function pointer.
        a.init = [] { return static_cast<void*>(lame_init()); };
        a.setNumChannels = [](void* f, int v) { return lame_set_num_channels(static_cast<lame_t>(f), v); };
        a.setInSamplerate = [](void* f, int v) { return lame_set_in_samplerate(static_cast<lame_t>(f), v); };
        a.setBrate = [](void* f, int v) { return lame_set_brate(static_cast<lame_t>(f), v); };
        a.setMode = [](void* f, int v) { return lame_set_mode(static_cast<lame_t>(f), static_cast<MPEG_mode>(v)); };
        a.initParams = [](void* f) { return lame_init_params(static_cast<lame_t>(f)); };
        a.encodeBuffer = [](void* f, const short* l, const short* r, int n, unsigned char* out, int size) {
            return lame_encode_buffer(static_cast<lame_t>(f), l, r, n, out, size);
        };
        a.encodeFlush = [](void* f, unsigned char* out, int size) { return lame_encode_flush(static_cast<lame_t>(f), out, size); };
        a.close = [](void* f) { return lame_close(static_cast<lame_t>(f)); };
#endif
        return a;
    }();
    return api;
}

// Lives in the encoder's thread and owns its LAME instance.
class LameWorker : public QObject {
    Q_OBJECT
public:
    ~LameWorker() override { closeLame(); }

    // Leaves m_flags null on failure. encode and flush still emit done then, with empty bytes, so
    // no callback is left waiting.
    void start()
    {
        const LameApi& api = lameApi();
        if (!api.ok()) {
            print(QStringLiteral("Unable to load the MP3 encoder library"));
            return;
        }
        m_flags = api.init();
        if (!m_flags) {
            print(QStringLiteral("Unable to create encoder, probably because of invalid parameters"));
            return;
        }
        // Settings have to precede initParams, which puts them into effect: one channel, 16000
        // samples a second, 32 kbit/s, and mode 3, LAME's MONO.
        api.setNumChannels(m_flags, 1);
        api.setInSamplerate(m_flags, 16000);
        api.setBrate(m_flags, 32);
        api.setMode(m_flags, 3);
        if (api.initParams(m_flags) < 0) {
            print(QStringLiteral("Unable to create encoder, probably because of invalid parameters"));
            closeLame();
        }
    }

    void encode(quint64 number, const QVector<qint16>& samples)
    {
        QByteArray out;
        if (m_flags) {
            const int n = int(samples.size());
            // LAME's worst case for n samples is 1.25 * n + 7500 bytes: 1600 samples, a tenth of a
            // second, get 9500.
            QByteArray buffer(int(std::ceil(1.25 * n + 7500)), Qt::Uninitialized);
            // No right channel is given: with one input channel LAME reads the left one alone.
            const int written = lameApi().encodeBuffer(m_flags, reinterpret_cast<const short*>(samples.constData()), nullptr, n,
                                                       reinterpret_cast<unsigned char*>(buffer.data()), int(buffer.size()));
            // Zero is no error: LAME holds samples back until they fill a frame, so an early piece
            // may yield empty bytes.
            if (written < 0)
                print(QStringLiteral("MP3 encoder: lame_encode_buffer failed (%1)").arg(written));
            else
                out = buffer.left(written);
        }
        emit done(number, out);
    }

    void flush(quint64 number)
    {
        QByteArray out;
        if (m_flags) {
            // 7200 bytes is the room LAME asks for when flushing.
            QByteArray buffer(7200, Qt::Uninitialized);
            const int written = lameApi().encodeFlush(m_flags, reinterpret_cast<unsigned char*>(buffer.data()), int(buffer.size()));
            if (written < 0)
                print(QStringLiteral("MP3 encoder: lame_encode_flush failed (%1)").arg(written));
            else
                out = buffer.left(written);
            // LAME cannot take samples after a flush: the next clip gets a fresh instance.
            closeLame();
            start();
        }
        emit done(number, out);
    }

signals:
    void done(quint64 number, const QByteArray& bytes);

private:
    void closeLame()
    {
        if (m_flags)
            lameApi().close(m_flags);
        m_flags = nullptr;
    }
    void* m_flags = nullptr;
};

}  // namespace

Mp3Encoder::Mp3Encoder(QObject* parent) : QObject(parent)
{
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("Mp3Encoder"));
    // Made without a parent, as Qt does not move an object with a parent to another thread; the
    // destructor deletes it.
    auto* worker = new LameWorker;
    worker->moveToThread(m_thread);
    m_worker = worker;
    // Queued, so onResult runs in the thread Mp3Encoder belongs to. m_pending has no lock, so
    // encode and flush have to be called from that thread too.
    m_workerLinks << connect(worker, &LameWorker::done, this, &Mp3Encoder::onResult, Qt::QueuedConnection);
    m_thread->start();
    // Queued first, so every request waits behind the worker's start.
    QMetaObject::invokeMethod(worker, [worker] { worker->start(); }, Qt::QueuedConnection);
}

Mp3Encoder::~Mp3Encoder()
{
    // Callbacks still waiting are dropped without being called.
    m_pending.clear();
    if (m_thread) {
        // Results are cut off first, then the thread is asked to stop. wait lasts until a job in
        // progress has finished; deleting the worker earlier would pull it from under that job.
        m_workerLinks.drop();
        m_thread->quit();
        m_thread->wait();
        // The thread has ended: its worker and LAME instance go with the encoder.
        delete m_worker;
        delete m_thread;
    }
}

// Stores the callback under a number and hands the samples to the worker's event queue. The queue
// keeps the order of the calls, so the MP3 pieces come back in the order the samples were given.
void Mp3Encoder::encode(QVector<qint16> samples, std::function<void(QByteArray)> callback)
{
    const quint64 number = m_counter++;
    m_pending.insert(number, std::move(callback));
    auto* worker = static_cast<LameWorker*>(m_worker);
    QMetaObject::invokeMethod(
        worker, [worker, number, samples = std::move(samples)] { worker->encode(number, samples); }, Qt::QueuedConnection);
}

// Ends a clip. It goes through the same queue as encode, so it runs after the samples given before
// it, and the callback gets the bytes LAME was still holding.
void Mp3Encoder::flush(std::function<void(QByteArray)> callback)
{
    const quint64 number = m_counter++;
    m_pending.insert(number, std::move(callback));
    auto* worker = static_cast<LameWorker*>(m_worker);
    QMetaObject::invokeMethod(worker, [worker, number] { worker->flush(number); }, Qt::QueuedConnection);
}

void Mp3Encoder::onResult(quint64 number, const QByteArray& bytes)
{
    // Taken out before it is called, so the callback may itself call encode or flush.
    auto callback = m_pending.take(number);
    if (callback)
        callback(bytes);
}

#include "zo_llm_chat.moc"

// Joins bytes to little-endian samples across pieces of any size. carry keeps an odd last byte for
// the next call, so each stream needs its own: bytes 01 02 03 give 0x0201 and keep 03, and a
// following 04 gives 0x0403.
QVector<qint16> pcm16Samples(QByteArray& carry, const QByteArray& bytes)
{
    QByteArray data = carry + bytes;
    carry.clear();
    if (data.size() % 2) {
        carry = data.right(1);
        data.chop(1);
    }
    const int n = int(data.size() / 2);
    QVector<qint16> samples(n);
    const auto* u = reinterpret_cast<const unsigned char*>(data.constData());
    // Put together byte by byte, so the machine's own byte order does not matter.
    for (int i = 0; i < n; ++i)
        samples[i] = qint16(quint16(u[2 * i]) | quint16(u[2 * i + 1]) << 8);
    return samples;
}
