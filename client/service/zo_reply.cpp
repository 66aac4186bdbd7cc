#include "zo_reply.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <limits>
#include <utility>

namespace {
const char* const kTooLargeProperty = "velnor_reply_too_large";
const char* const kCompressedProperty = "velnor_reply_compressed";
const char* const kStalledProperty = "velnor_reply_stalled_ms";
constexpr qint64 kBoundMarginBytes = 1024 * 1024;
}

QNetworkReply* BoundedNetworkManager::createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData)
{
    QNetworkRequest plain(request);
    if (!plain.hasRawHeader("Accept-Encoding"))
        plain.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply* reply = QNetworkAccessManager::createRequest(op, plain, outgoingData);
    busy();  // forgets the replies that ended
    m_sent.emplace_back(reply);
    return reply;
}

bool BoundedNetworkManager::busy()
{
    std::erase_if(m_sent, [](const QPointer<QNetworkReply>& r) { return !r || r->isFinished(); });
    return !m_sent.empty();
}

bool BoundedNetworkManager::closeIdleConnections()
{
    if (busy())
        return false;
    clearConnectionCache();
    return true;
}

int ApiReply::code(int missing) const
{
    if (!json.is_object())
        return missing;
    auto it = json.find("code");
    if (it == json.end() || !it->is_number_integer())
        return missing;
    return it->get<int>();
}

qint64 recordingBodyLimit(qint64 listedSize)
{
    if (listedSize <= 0)
        return kMaxAudioBytes;
    // An eighth more and a MiB: a service that lists a size a little short still delivers.
    const qint64 margin = listedSize / 8 + 1024 * 1024;
    return listedSize > std::numeric_limits<qint64>::max() - margin ? std::numeric_limits<qint64>::max() : listedSize + margin;
}

bool isFetchableUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

void refuseReplyBody(QNetworkReply* reply)
{
    if (reply->property(kTooLargeProperty).toBool())
        return;
    reply->setProperty(kTooLargeProperty, true);
    // Aborted from the event loop: aborting finishes the reply at once, and whoever awaits it
    // may then delete the reply and its manager while this signal is still being delivered.
    QMetaObject::invokeMethod(reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
}

void limitReplyBody(QNetworkReply* reply, qint64 maxBytes, BodyReading reading)
{
    // What the program is handed (after any decompression) is what counts, checked as each piece
    // arrives: the progress reports count the bytes on the wire and may not come at all while a
    // fast source keeps the reply busy. A reader that takes the body as it comes counts what it
    // took itself.
    // The network thread reads ahead of the reader only up to just past the bound. Without that,
    // a source faster than a busy UI thread fills memory, and the reply's data reaches the UI
    // thread only once the network thread falls behind, which an endless source may never allow.
    // A reader that takes each piece as it comes needs no more than a little read-ahead: what it
    // holds then stays small whatever its bound, while the bound is counted all the same.
    // The network thread hands data over in blocks (up to 128 KiB of a body without a length) and,
    // when the next block does not fit the read-ahead that is left, stops and waits for a read
    // that a reader of the whole body never makes: a body past the bound then ended only by the
    // stall watchdog, with its reason. The read-ahead goes a margin of blocks past the bound, so
    // the network thread stops only once the body has passed it.
    if (reading == BodyReading::AsItComes)
        reply->setReadBufferSize(maxBytes > 0 && maxBytes < kReadAheadBytes ? maxBytes + 1 : kReadAheadBytes);
    else if (maxBytes > 0 && maxBytes < std::numeric_limits<qint64>::max() - kBoundMarginBytes)
        reply->setReadBufferSize(maxBytes + 1 + kBoundMarginBytes);
    // A body asked for as it is but sent compressed anyway would be handed over still compressed.
    // It is refused at once, also when the whole body has come already.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
        if (reply->request().rawHeader("Accept-Encoding") == "identity" && !encoding.isEmpty() && encoding != "identity") {
            reply->setProperty(kCompressedProperty, true);
            refuseReplyBody(reply);
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, maxBytes] {
        if (reply->bytesAvailable() > maxBytes)
            refuseReplyBody(reply);
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64 total) {
        if (received > maxBytes || total > maxBytes || reply->bytesAvailable() > maxBytes)
            refuseReplyBody(reply);
    });
}

namespace {
const char* const kBodyPiecesName = "velnor_body_pieces";
// The most a reader of a body in pieces lets the network thread read ahead of it.
constexpr qint64 kBodyPieceBytes = 512 * 1024;

// The body of one reply, taken piece by piece as it arrives.
class BodyPieces : public QObject {
public:
    BodyPieces(QNetworkReply* reply, qint64 maxBytes) : QObject(reply), m_reply(reply), m_max(maxBytes)
    {
        setObjectName(QLatin1String(kBodyPiecesName));
        connect(reply, &QNetworkReply::metaDataChanged, this, &BodyPieces::sizeFromHeader);
        connect(reply, &QNetworkReply::readyRead, this, &BodyPieces::take);
    }

    // Takes what has arrived; past the bound, the body is refused.
    void take()
    {
        if (replyBodyTooLarge(m_reply) || !m_reply->isOpen())
            return;
        const qint64 n = m_reply->bytesAvailable();
        if (n <= 0)
            return;
        const qsizetype at = m_body.size();
        if (n > m_max - at) {
            m_body.clear();
            m_body.squeeze();
            refuseReplyBody(m_reply);
            return;
        }
        // Grown in steps (the system moves a large block without copying it), read in place.
        m_body.resize(at + qsizetype(n));
        const qint64 got = m_reply->read(m_body.data() + at, n);
        m_body.resize(at + qsizetype(std::max<qint64>(got, 0)));
    }

    QByteArray takeBody()
    {
        take();
        if (replyBodyTooLarge(m_reply))
            return {};
        return std::exchange(m_body, QByteArray());
    }

private:
    // The announced length, within the bound, is room taken once.
    void sizeFromHeader()
    {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        bool ok = false;
        const qint64 announced = length.toLongLong(&ok);
        if (ok && announced > m_body.capacity() && announced <= m_max)
            m_body.reserve(qsizetype(announced));
    }

    QNetworkReply* m_reply;
    qint64 m_max;
    QByteArray m_body;
};
}  // namespace

void readReplyBodyInPieces(QNetworkReply* reply, qint64 maxBytes)
{
    limitReplyBody(reply, maxBytes, BodyReading::AsItComes);
    // A piece is what the network thread read ahead: taking it touches that much new memory, a
    // cost the system counts to the UI thread.
    reply->setReadBufferSize(std::min<qint64>(reply->readBufferSize(), kBodyPieceBytes));
    new BodyPieces(reply, maxBytes);
}

QByteArray takeReplyBody(QNetworkReply* reply)
{
    if (QObject* pieces = reply->findChild<QObject*>(QLatin1String(kBodyPiecesName), Qt::FindDirectChildrenOnly))
        return static_cast<BodyPieces*>(pieces)->takeBody();
    return replyBodyTooLarge(reply) ? QByteArray() : reply->readAll();
}

void endStalledReply(QNetworkReply* reply, int stallMs)
{
    auto* watchdog = new QTimer(reply);
    watchdog->setSingleShot(true);
    watchdog->setInterval(stallMs);
    const auto moved = [watchdog] { watchdog->start(); };
    QObject::connect(reply, &QNetworkReply::readyRead, watchdog, moved);
    QObject::connect(reply, &QNetworkReply::downloadProgress, watchdog, moved);
    QObject::connect(reply, &QNetworkReply::uploadProgress, watchdog, moved);
    QObject::connect(reply, &QNetworkReply::finished, watchdog, &QTimer::stop);
    QObject::connect(watchdog, &QTimer::timeout, reply, [reply, stallMs] {
        if (reply->isFinished() || replyBodyTooLarge(reply))
            return;
        reply->setProperty(kStalledProperty, stallMs);
        refuseReplyBody(reply);
    });
    if (!reply->isFinished())
        watchdog->start();
}

namespace {
const char* const kEndedWithAccountProperty = "velnor_ended_with_account";

// Announces the end of the account signed in to the downloads made for it.
class AccountDownloads : public QObject {
    Q_OBJECT
public:
    static AccountDownloads* instance()
    {
        static QPointer<AccountDownloads> one;
        if (!one)
            one = new AccountDownloads(QCoreApplication::instance());
        return one;
    }
    using QObject::QObject;

signals:
    void accountEnded();
};
}  // namespace

void endWithAccount(QNetworkReply* reply)
{
    QObject::connect(AccountDownloads::instance(), &AccountDownloads::accountEnded, reply, [reply] {
        if (reply->isFinished())
            return;
        reply->setProperty(kEndedWithAccountProperty, true);
        reply->abort();
    });
}

bool endedWithAccount(const QNetworkReply* reply)
{
    return reply->property(kEndedWithAccountProperty).toBool();
}

namespace {
int g_droppingAccountWork = 0;
}

bool droppingAccountWork()
{
    return g_droppingAccountWork > 0;
}

namespace {
struct DroppingAccountWorkScope {
    DroppingAccountWorkScope() { ++g_droppingAccountWork; }
    ~DroppingAccountWorkScope() { --g_droppingAccountWork; }
    DroppingAccountWorkScope(const DroppingAccountWorkScope&) = delete;
    DroppingAccountWorkScope& operator=(const DroppingAccountWorkScope&) = delete;
};
}  // namespace

void dropAccountWork(const std::function<void()>& endOwnWork)
{
    const DroppingAccountWorkScope dropping;
    if (endOwnWork)
        endOwnWork();
    emit AccountDownloads::instance()->accountEnded();
}

void DroppedLater::await_suspend(std::coroutine_handle<> waiter) const
{
    QTimer::singleShot(0, AccountDownloads::instance(), [waiter] {
        const DroppingAccountWorkScope dropping;
        waiter.resume();
    });
}

bool replyBodyTooLarge(const QNetworkReply* reply)
{
    return reply->property(kTooLargeProperty).toBool();
}

QString replyTooLargeError(qint64 maxBytes)
{
    return QStringLiteral("the reply is larger than %1 bytes").arg(maxBytes);
}

QString replyRefusedError(const QNetworkReply* reply, qint64 maxBytes)
{
    if (reply->property(kCompressedProperty).toBool())
        return QStringLiteral("the reply is compressed though it was asked for uncompressed");
    if (const int stalledMs = reply->property(kStalledProperty).toInt())
        return QStringLiteral("no data came for %1 s").arg(stalledMs / 1000.0);
    return replyTooLargeError(maxBytes);
}

ApiReply readReplyBody(int status, bool transferOk, const QString& transferError, QByteArray body, bool expectJson)
{
    ApiReply out;
    out.status = status;
    out.body = std::move(body);
    if (status < 200 || status > 299) {
        out.error = status ? QStringLiteral("HTTP status %1").arg(status) : transferError;
        return out;
    }
    if (!transferOk) {
        out.error = transferError;
        return out;
    }
    if (expectJson) {
        out.json = parseJson(out.body);
        if (out.json.is_discarded()) {
            out.json = Json();
            out.error = QStringLiteral("the reply is not JSON");
            return out;
        }
    }
    out.ok = true;
    return out;
}

#include "zo_reply.moc"
