#pragma once
// Remote files that do not go through the service client: a local cache of downloaded files,
// a download to a file the user picks, and a fetch of a remote text. Each call uses an HTTP
// client of its own; the URLs already carry whatever the service needs.

#include "zo_cache_name.h"
#include "zo_reply.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

class QNetworkReply;

// The local copy of a file, or why the download failed (passed on to the caller).
struct CachedFile {
    QString path;
    QString error;
    bool ok() const { return error.isEmpty() && !path.isEmpty(); }
};

// The local copy of a remote file under "PendrelCloud/tmp" in the Documents folder; downloaded
// when missing or shorter than `filesize` (when that is 1 or more). Only http and https addresses
// are fetched, and a body longer than `maxBytes` fails the download (bounds in zo_reply.h).
QCoro::Task<CachedFile> OssFileCache(QString url, qint64 filesize = 0, qint64 maxBytes = kMaxAudioBytes);

// The local copy of a remote picture, within the bound on a picture's bytes. Only the file: the
// kit decodes it off the UI thread to the size it is shown at (kit/zo_cached_picture.h).
QCoro::Task<CachedFile> cachedPictureFile(QString url);

QCoro::Task<> ensureDirectoryExists(QString path);

// The screens a download shows: the save dialog, the progress dialog and the system share.
struct DownloadUi {
    std::function<QCoro::Task<QString>(QString suggestedName)> askSavePath;  // empty: cancelled
    std::function<void()> open;
    std::function<void(double progress)> progress;  // 0..1
    std::function<void()> close;
    std::function<void(QString path)> share;
};

// Whether a downloaded body is the document asked for, judged by its first bytes (up to
// DownloadHeadBytes) and its content type; a body it refuses is not saved.
using DownloadCheck = std::function<bool(const QByteArray& head, const QString& contentType)>;
inline constexpr qint64 DownloadHeadBytes = 4096;

// Asks where to save, downloads there showing its progress, offers the file through the system
// share, each through `ui` (kit/zo_download_ui.h has the program's screens for it). False when
// cancelled or failed (no message of its own). A body longer than kMaxDocumentBytes fails.
QCoro::Task<bool> downloadFile(QString url, QString fileName, DownloadUi ui, DownloadCheck check = {});

// The body of a GET as text (a JSON body as its JSON text); empty on any error, and for a body
// longer than kMaxReplyBytes.
QCoro::Task<QString> GetTextContent(QString url);

namespace velnor {

// What a download came back with. The target exists only when `ok`.
struct DownloadResult {
    bool ok = false;
    int status = 0;
    qint64 bytes = 0;
    QString error;
};

// GET into a temporary file beside `target`, renamed to `target` only after a 2xx status and a
// complete body of at most `maxBytes`; otherwise nothing is left behind and `target` is
// untouched. A URL that is not http or https fails before anything is written.
QCoro::Task<DownloadResult> downloadToFile(QString url, QString target,
                                           std::function<void(qint64 received, qint64 total)> onProgress = {},
                                           DownloadCheck check = {}, qint64 maxBytes = kMaxAudioBytes);

// The cache folder; the file names in it come from cacheFileName (zo_cache_name.h).
QString cacheDirectory();
QString replyError(QNetworkReply* reply);

}  // namespace velnor
