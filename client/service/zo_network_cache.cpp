#include "zo_network_cache.h"

#include "zo_globalvar.h"
#include "zo_json.h"
#include "zo_log.h"
#include "zo_paths.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <memory>

using velnor::print;

namespace velnor {

// A reply's error text without the query of its URL.
QString replyError(QNetworkReply* reply)
{
    QString e = reply->errorString();
    for (const QUrl& u : {reply->url(), reply->request().url()}) {
        e.replace(u.toString(), urlForPrint(u.toString()));
        e.replace(u.toString(QUrl::FullyEncoded), urlForPrint(u.toString(QUrl::FullyEncoded)));
    }
    return e;
}

QString cacheDirectory()
{
    return QDir(documentsDir()).filePath(QStringLiteral("PendrelCloud/tmp"));
}

QString notFetchableError(const QString& url)
{
    return QStringLiteral("not an http or https address: ") + urlForPrint(url);
}

namespace {

// The thread downloads are written on: each file is opened, written, and committed or dropped
// there, in the order asked, so that a slow disk (or taking a large file away) never holds the
// thread that reads the reply.
QThreadPool* downloadDiskWriter()
{
    static QThreadPool pool;
    static const bool once = [] {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(10000);
        return true;
    }();
    Q_UNUSED(once);
    return &pool;
}

// What of a body may be handed to the disk writer and not written yet: past it the reader stops
// reading, and the network thread, its read-ahead full, stops too.
constexpr qint64 kWriteAheadBytes = 8 * 1024 * 1024;
// The reader takes a body in pieces of this size while a turn of its thread lasts less than
// kTakingMs, then leaves the rest for the next turn: taking a piece copies it.
constexpr qint64 kTakenAtOnceBytes = 256 * 1024;
constexpr qint64 kTakingMs = 20;

// A download's file beside its target, written on the disk writer a piece at a time.
class DownloadBodyFile {
public:
    explicit DownloadBodyFile(QString target) : m_state(std::make_shared<State>(std::move(target))) {}

    // Opens the file; the reason when it cannot be.
    QFuture<QString> open()
    {
        return QtConcurrent::run(downloadDiskWriter(), [state = m_state] {
            state->file = std::make_unique<QSaveFile>(state->target);
            if (state->file->open(QIODevice::WriteOnly))
                return QString();
            const QString error = state->file->errorString();
            state->file.reset();
            return error;
        });
    }
    // Hands a piece over to be written after those before it.
    void write(QByteArray piece)
    {
        m_state->unwritten += piece.size();
        downloadDiskWriter()->start([state = m_state, piece = std::move(piece)] {
            if (!state->failed && state->file && state->file->write(piece) != piece.size())
                state->failed = true;
            state->unwritten -= piece.size();
        });
    }
    // Bytes handed over and not written yet.
    qint64 unwritten() const { return m_state->unwritten; }
    bool failed() const { return m_state->failed; }
    // Once every piece is written: with `commit`, the file takes the target's place, else it goes
    // and leaves nothing behind. Why it could not be written or saved, if so.
    QFuture<QString> finish(bool commit)
    {
        return QtConcurrent::run(downloadDiskWriter(), [state = m_state, commit] {
            std::unique_ptr<QSaveFile> file = std::move(state->file);
            if (!file)
                return QString();
            if (state->failed) {
                file->cancelWriting();
                return QStringLiteral("cannot write ") + state->target;
            }
            if (!commit) {
                file->cancelWriting();
                return QString();
            }
            if (!file->commit())
                return QStringLiteral("cannot save ") + state->target + QStringLiteral(": ") + file->errorString();
            return QString();
        });
    }

private:
    struct State {
        explicit State(QString t) : target(std::move(t)) {}
        // A download that ended without finishing (its task was dropped) drops its file, on the
        // disk writer, after what was handed over before.
        ~State()
        {
            if (QSaveFile* f = file.release())
                downloadDiskWriter()->start([f] { delete f; });
        }
        QString target;
        std::unique_ptr<QSaveFile> file;  // made, written and let go on the disk writer
        std::atomic<qint64> unwritten{0};
        std::atomic<bool> failed{false};
    };
    std::shared_ptr<State> m_state;
};

}  // namespace

QCoro::Task<DownloadResult> downloadToFile(QString url, QString target,
                                           std::function<void(qint64, qint64)> onProgress, DownloadCheck check,
                                           qint64 maxBytes)
{
    DownloadResult result;
    if (!isFetchableUrl(QUrl(url))) {
        result.error = notFetchableError(url);
        co_return result;
    }
    if (droppingAccountWork()) {
        const DroppedLater later;
        co_await later;
        result.error = QStringLiteral("its account has signed out");
        co_return result;
    }
    DownloadBodyFile file(target);
    QFuture<QString> opening = file.open();
    const QString openError = co_await opening;
    if (!openError.isEmpty()) {
        result.error = QStringLiteral("cannot write ") + target + QStringLiteral(": ") + openError;
        co_return result;
    }
    const OwnedNetworkManager net = makeOwnedNetworkManager();
    QNetworkRequest req{QUrl(url)};
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = net->get(req);
    // Written as it comes: the network thread reads only a little ahead, whatever the bound, and
    // an announced length past the bound stops it at once.
    limitReplyBody(reply, maxBytes, BodyReading::AsItComes);
    endStalledReply(reply);
    endWithAccount(reply);
    QByteArray head;
    // What arrived waits in the reply while the disk writer is behind, and what is left after a
    // turn's worth is taken on the next turn.
    auto* later = new QTimer(reply);
    later->setSingleShot(true);
    // Takes what arrived, a turn's worth (all of it once the reply ended); nothing past the bound
    // is written.
    auto take = [reply, &file, later, maxBytes, &result, &head](bool all) {
        if (replyBodyTooLarge(reply) || !reply->isOpen())
            return;
        if (file.failed()) {
            // Nothing more is read for a file that cannot be written (aborted from the event
            // loop, as a refused body is).
            QMetaObject::invokeMethod(reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
            return;
        }
        QElapsedTimer taking;
        taking.start();
        while (reply->bytesAvailable() > 0) {
            if (!all && file.unwritten() > kWriteAheadBytes) {
                later->start(5);
                return;
            }
            if (!all && taking.elapsed() >= kTakingMs) {
                later->start(0);
                return;
            }
            const QByteArray chunk = all ? reply->readAll() : reply->read(kTakenAtOnceBytes);
            if (chunk.size() > maxBytes - result.bytes) {
                refuseReplyBody(reply);
                return;
            }
            if (head.size() < DownloadHeadBytes)
                head += chunk.left(DownloadHeadBytes - head.size());
            result.bytes += chunk.size();
            file.write(chunk);
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [take] { take(false); });
    QObject::connect(later, &QTimer::timeout, reply, [take] { take(false); });
    if (onProgress)
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, onProgress);
    co_await reply;
    delete later;
    take(true);
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant lengthHeader = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool lengthKnown = lengthHeader.isValid();
    const qint64 expected = lengthKnown ? lengthHeader.toLongLong() : -1;
    if (replyBodyTooLarge(reply))
        result.error = replyRefusedError(reply, maxBytes);
    else if (endedWithAccount(reply))
        result.error = QStringLiteral("its account has signed out");
    else if (file.failed())
        result.error = QStringLiteral("cannot write ") + target;
    else if (reply->error() != QNetworkReply::NoError)
        result.error = replyError(reply);
    else if (result.status / 100 != 2)
        result.error = QStringLiteral("HTTP status %1").arg(result.status);
    else if (lengthKnown && expected != result.bytes)
        result.error = QStringLiteral("incomplete body: %1 of %2 bytes").arg(result.bytes).arg(expected);
    else if (check && !check(head, reply->header(QNetworkRequest::ContentTypeHeader).toString()))
        result.error = QStringLiteral("the reply is not the document asked for");
    reply->deleteLater();
    if (endedWithAccount(reply)) {
        // Its awaiter goes on now, while the account's work is being dropped; the disk writer
        // takes the file away behind it.
        file.finish(false);
        co_return result;
    }
    // The file is saved, or taken away, once the disk writer has written what it was handed.
    QFuture<QString> finishing = file.finish(result.error.isEmpty());
    const QString fileError = co_await finishing;
    if (result.error.isEmpty())
        result.error = fileError;
    result.ok = result.error.isEmpty();
    co_return result;
}

}  // namespace velnor

QCoro::Task<> ensureDirectoryExists(QString path)
{
    QDir dir(path);
    if (dir.exists()) {
        print(QStringLiteral("Directory already exists"));
        co_return;
    }
    velnor::makeDocumentsFolder(path);
    print(QStringLiteral("Directory created"));
    co_return;
}

QCoro::Task<CachedFile> OssFileCache(QString url, qint64 filesize, qint64 maxBytes)
{
    // Checked before the cache too: a name in it never stands for a local file's copy.
    if (!isFetchableUrl(QUrl(url)))
        co_return CachedFile{{}, velnor::notFetchableError(url)};
    const QString folder = velnor::cacheDirectory();
    co_await ensureDirectoryExists(folder);
    const QString file = QDir(folder).filePath(velnor::cacheFileName(url));
    const QFileInfo info(file);
    if (info.exists()) {
        print(QStringLiteral("load cache file:") + velnor::urlForPrint(url));
        if (filesize < 1 || info.size() >= filesize)
            co_return CachedFile{file, {}};
    }
    QCoro::Task<velnor::DownloadResult> download = velnor::downloadToFile(url, file, {}, {}, maxBytes);
    const velnor::DownloadResult r = co_await std::move(download);
    if (!r.ok)
        co_return CachedFile{{}, r.error.isEmpty() ? QStringLiteral("download failed") : r.error};
    co_return CachedFile{file, {}};
}

QCoro::Task<CachedFile> cachedPictureFile(QString url)
{
    return OssFileCache(url, 0, kMaxPictureBytes);
}

QCoro::Task<bool> downloadFile(QString url, QString fileName, DownloadUi ui, DownloadCheck check)
{
    QString path;
    if (ui.askSavePath) {
        QCoro::Task<QString> ask = ui.askSavePath(fileName);
        path = co_await std::move(ask);
    }
    if (path.isEmpty())
        co_return false;
    if (ui.open)
        ui.open();
    if (ui.progress)
        ui.progress(0);
    auto progress = ui.progress;
    // Named before the co_await: temporaries inside its expression are not safe with GCC 12.
    std::function<void(qint64, qint64)> onProgress = [progress](qint64 received, qint64 total) {
        if (progress && total > 0)
            progress(double(received) / double(total));
    };
    QCoro::Task<velnor::DownloadResult> download =
        velnor::downloadToFile(url, path, std::move(onProgress), std::move(check), kMaxDocumentBytes);
    const velnor::DownloadResult r = co_await std::move(download);
    if (ui.close)
        ui.close();
    if (!r.ok || r.status != 200) {
        if (!r.error.isEmpty())
            print(QStringLiteral("download failed: ") + velnor::urlForPrint(url) + QStringLiteral(" ") + r.error);
        co_return false;
    }
    if (ui.share)
        ui.share(path);
    co_return true;
}

QCoro::Task<QString> GetTextContent(QString url)
{
    if (!isFetchableUrl(QUrl(url))) {
        print(QStringLiteral("GetTextContent error: ") + velnor::notFetchableError(url));
        co_return QString();
    }
    if (droppingAccountWork()) {
        const DroppedLater later;
        co_await later;
        co_return QString();
    }
    const OwnedNetworkManager net = makeOwnedNetworkManager();
    QNetworkRequest req{QUrl(url)};
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = net->get(req);
    readReplyBodyInPieces(reply, kMaxReplyBytes);
    endStalledReply(reply);
    endWithAccount(reply);
    co_await reply;
    reply->deleteLater();
    if (endedWithAccount(reply)) {
        print(QStringLiteral("GetTextContent: dropped, its account has signed out"));
        co_return QString();
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A body past the bound may have arrived whole, the reply finished before the abort: it is
    // refused all the same.
    if (replyBodyTooLarge(reply) || reply->error() != QNetworkReply::NoError || status / 100 != 2) {
        const QString why = replyBodyTooLarge(reply)                     ? replyRefusedError(reply, kMaxReplyBytes)
                            : reply->error() != QNetworkReply::NoError ? velnor::replyError(reply)
                                                                        : QStringLiteral("HTTP %1").arg(status);
        print(QStringLiteral("GetTextContent error: ") + velnor::urlForPrint(url) + QStringLiteral(" ") + why);
        co_return QString();
    }
    const QByteArray body = takeReplyBody(reply);
    const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    if (type.contains(QLatin1String("json"))) {
        Json j = parseJson(body);
        if (j.is_object() || j.is_array())
            co_return toQString(j.dump());
    }
    co_return QString::fromUtf8(body);
}
