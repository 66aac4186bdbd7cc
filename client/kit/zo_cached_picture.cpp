/*
 * Reads and decodes pictures on worker threads and hands the result back to the awaiting
 * coroutine. A remote picture is first resolved to a cached file, whose bytes one worker task
 * reads and another decodes; a failure at one stage ends the chain with its reason in `error`. The
 * sizing functions at the end serve pictures whose width follows the window: they pick the box to
 * decode to, the size to show, and when to decode again.
 */
#include "zo_cached_picture.h"

#include "service/zo_network_cache.h"
#include "kit/zo_picture_decode.h"
#include "service/zo_reply.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QThreadPool>
#include <QtConcurrent/qtconcurrenttask.h>

#include <utility>

QCoro::Task<ZoCachedPicture> zoDecodePictureFile(QString path, QSize fit, Qt::AspectRatioMode mode)
{
    // Read on a worker, as the file may be as large as a fetched picture may be, then decoded on
    // the workers its size calls for. A read gives the bytes, or why there are none.
    using Read = std::pair<QByteArray, QString>;
    auto reading = [path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return Read{{}, QStringLiteral("cannot read ") + path};
        // One byte over the limit is asked for, so a file that is too large shows itself without
        // being read whole.
        const QByteArray bytes = file.read(kMaxPictureBytes + 1);
        if (bytes.size() > kMaxPictureBytes)
            return Read{{}, QStringLiteral("larger than a picture may be: ") + path};
        return Read{bytes, {}};
    };
    QFuture<Read> read = QtConcurrent::task(std::move(reading)).onThreadPool(*zoPictureFileReaders()).withPriority(zoNextPictureTurn()).spawn();
    const Read file = co_await read;
    if (!file.second.isEmpty())
        co_return ZoCachedPicture{{}, file.second};
    const QByteArray bytes = file.first;
    QFuture<ZoCachedPicture> decode = zoDecodeOnPictureWorkers<ZoCachedPicture>(bytes, [bytes, path, fit, mode](const ZoPictureCost&) {
        QString why;
        QImage image = zoDecodePicture(bytes, fit, mode, &why);
        if (image.isNull())
            return ZoCachedPicture{{}, QStringLiteral("not a picture that can be shown (%1): %2").arg(why, path)};
        return ZoCachedPicture{std::move(image), {}};
    });
    co_return co_await decode;
}

QCoro::Task<ZoCachedPicture> zoCachedPicture(QString url, QSize fit, Qt::AspectRatioMode mode)
{
    QCoro::Task<CachedFile> fetch = cachedPictureFile(url);
    const CachedFile file = co_await std::move(fetch);
    if (!file.ok())
        co_return ZoCachedPicture{{}, file.error};
    QCoro::Task<ZoCachedPicture> decode = zoDecodePictureFile(file.path, fit, mode);
    co_return co_await std::move(decode);
}

QCoro::Task<QPixmap> zoCachedUserPicture(QString url, int size)
{
    if (url.isEmpty())
        co_return QPixmap();
    QCoro::Task<ZoCachedPicture> fetch = zoCachedPicture(url, QSize(size, size), Qt::KeepAspectRatioByExpanding);
    const ZoCachedPicture got = co_await std::move(fetch);
    co_return QPixmap::fromImage(got.picture);
}

namespace {
constexpr int kZoShownPictureStep = 256;
}

QSize zoShownPictureFit(int width)
{
    const int w = qMax(1, width);
    // Integer division rounds up to the step: 300 gives (300 + 255) / 256 = 2 steps, so 512, while
    // 256 stays 256.
    return QSize((w + kZoShownPictureStep - 1) / kZoShownPictureStep * kZoShownPictureStep, kZoShownPictureMaxHeight);
}

QSize zoShownPictureSize(QSize decoded, int width)
{
    if (decoded.isEmpty())
        return decoded;
    // A very flat picture can scale to no height: 5000 by 1 at width 300 comes to 300 by 0, raised
    // to 300 by 1.
    return decoded.scaled(QSize(qMax(1, width), kZoShownPictureMaxHeight), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

bool zoShownPictureWantsMore(QSize decoded, QSize fit, int width)
{
    // A picture narrower than its box was not held back by the box's width. With a fit of 512 and
    // 512 decoded, a width of 600 asks for more; with 400 decoded it does not.
    return !decoded.isEmpty() && decoded.width() >= fit.width() && width > fit.width();
}
