#include "zo_network_cache.h"

#include "zo_globalvar.h"
#include "zo_json.h"
#include "zo_log.h"
#include "zo_paths.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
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
    auto file = std::make_unique<QSaveFile>(target);
    if (!file->open(QIODevice::WriteOnly)) {
        result.error = QStringLiteral("cannot write ") + target + QStringLiteral(": ") + file->errorString();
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
    QSaveFile* out = file.get();
    bool writeFailed = false;
    QByteArray head;
    // Takes what arrived; nothing past the bound is written.
    auto take = [reply, out, maxBytes, &result, &writeFailed, &head] {
        if (replyBodyTooLarge(reply) || !reply->isOpen())
            return;
        const QByteArray chunk = reply->readAll();
        if (chunk.size() > maxBytes - result.bytes) {
            refuseReplyBody(reply);
            return;
        }
        if (head.size() < DownloadHeadBytes)
            head += chunk.left(DownloadHeadBytes - head.size());
        result.bytes += chunk.size();
        if (out->write(chunk) != chunk.size())
            writeFailed = true;
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
    if (onProgress)
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, onProgress);
    co_await reply;
    take();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant lengthHeader = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool lengthKnown = lengthHeader.isValid();
    const qint64 expected = lengthKnown ? lengthHeader.toLongLong() : -1;
    if (replyBodyTooLarge(reply))
        result.error = replyRefusedError(reply, maxBytes);
    else if (endedWithAccount(reply))
        result.error = QStringLiteral("its account has signed out");
    else if (reply->error() != QNetworkReply::NoError)
        result.error = replyError(reply);
    else if (result.status / 100 != 2)
        result.error = QStringLiteral("HTTP status %1").arg(result.status);
    else if (lengthKnown && expected != result.bytes)
        result.error = QStringLiteral("incomplete body: %1 of %2 bytes").arg(result.bytes).arg(expected);
    else if (writeFailed)
        result.error = QStringLiteral("cannot write ") + target;
    else if (check && !check(head, reply->header(QNetworkRequest::ContentTypeHeader).toString()))
        result.error = QStringLiteral("the reply is not the document asked for");
    reply->deleteLater();
    if (!result.error.isEmpty()) {
        file->cancelWriting();
        co_return result;
    }
    if (!file->commit()) {
        result.error = QStringLiteral("cannot save ") + target + QStringLiteral(": ") + file->errorString();
        co_return result;
    }
    result.ok = true;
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
    limitReplyBody(reply, kMaxReplyBytes);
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
    const QByteArray body = reply->readAll();
    const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    if (type.contains(QLatin1String("json"))) {
        Json j = parseJson(body);
        if (j.is_object() || j.is_array())
            co_return toQString(j.dump());
    }
    co_return QString::fromUtf8(body);
}
