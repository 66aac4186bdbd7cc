#pragma once
// The audio-server client (one TCP connection of framed messages; the service client owns the
// one instance and relays its four events to the listeners a screen installs) and the MP3
// encoder that turns the microphone's PCM into what that connection and the bot chat send.

#include "zo_json.h"
#include "zo_links.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

class QTcpSocket;
class QThread;
namespace audioframes {
class FrameReader;
}

class AudioServer : public QObject {
    Q_OBJECT
public:
    explicit AudioServer(QObject* parent = nullptr);
    ~AudioServer() override;

    std::function<void(int type, int flag, const QByteArray& payload)> dataCallback;
    std::function<void(bool ok)> connectCallback;
    std::function<void(const QString& error)> errorCallback;
    std::function<void()> closeCallback;
    // Where to connect ({"server", "port"}); ResolveServer unless a test points it elsewhere.
    std::function<Json()> resolve;

    // Opens the connection and sends the login frame once it is open. The access token travels
    // in clear because the audio server speaks plain TCP; it is never printed.
    void ConnectServer(const QString& accessToken);
    // One frame; nothing without an open connection.
    void SendData(int type, const QByteArray& payload = QByteArray());
    // Closes the connection once what was written has gone out; the end is then reported
    // through closeCallback, as an end of the server's is.
    void Disconnect();
    // Cuts the connection at once and reports nothing of it: the account it was opened for has
    // signed out.
    void Abandon();
    bool isConnected() const { return m_socket != nullptr && m_open && !m_closing; }

private:
    void onReadyRead();
    // Closes and forgets the socket; the end is reported once, unless an error stopped listening.
    void endConnection();
    // Reports the error and stops listening; the socket is kept.
    void socketError(const QString& text);
    void dropSocket();

    QTcpSocket* m_socket = nullptr;
    ZoLinks m_socketLinks;  // the socket's handlers here
    bool m_open = false;
    bool m_closing = false;  // Disconnect waits for the socket to close
    bool m_listening = false;
    // Shared, so a listener that ends the connection does not free it under the reading loop.
    std::shared_ptr<audioframes::FrameReader> m_reader;
    quint64 m_generation = 0;
};

// 16-bit little-endian PCM bytes as samples. A chunk may end inside a sample: its odd last byte
// waits in `carry` and starts the next chunk.
QVector<qint16> pcm16Samples(QByteArray& carry, const QByteArray& bytes);

// 16-bit mono PCM at 16 kHz to MP3 at 32 kbit/s through LAME, in a worker thread of its own.
// Results come back on the owner's thread in the order of the calls.
class Mp3Encoder : public QObject {
    Q_OBJECT
public:
    explicit Mp3Encoder(QObject* parent = nullptr);
    ~Mp3Encoder() override;

    void encode(QVector<qint16> samples, std::function<void(QByteArray)> callback);
    // The frames LAME still holds (end of a clip); the encoder is ready for a new clip after.
    void flush(std::function<void(QByteArray)> callback);
    // Requests handed in and not yet answered.
    int pendingCount() const { return int(m_pending.size()); }

private:
    void onResult(quint64 number, const QByteArray& bytes);

    QThread* m_thread = nullptr;
    QObject* m_worker = nullptr;
    ZoLinks m_workerLinks;  // the worker's results
    quint64 m_counter = 0;
    QHash<quint64, std::function<void(QByteArray)>> m_pending;
};
