#include "zo_picture_decode.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

QThreadPool* zoPictureDecoder()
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

namespace {
bool isFetchedRasterFormat(const QByteArray& format)
{
    static const char* const kFormats[] = {"png", "jpeg", "jpg", "gif", "webp", "bmp"};
    for (const char* f : kFormats)
        if (format == f)
            return true;
    return false;
}
}  // namespace

namespace {
// Whether `reader` holds a picture of a format the program decodes, within the bound: its size,
// or an invalid size and the reason in `why`.
QSize zoCheckedPictureSource(QImageReader& reader, QString* why)
{
    auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return QSize();
    };
    reader.setDecideFormatFromContent(true);
    if (!isFetchedRasterFormat(reader.format()))
        return refuse(QStringLiteral("not a picture of a known format"));
    const QSize source = reader.size();
    if (!source.isValid() || source.isEmpty())
        return refuse(QStringLiteral("no size"));
    if (qint64(source.width()) * source.height() > kZoMaxPictureSourcePixels)
        return refuse(QStringLiteral("%1 x %2 pixels, more than a picture may decode").arg(source.width()).arg(source.height()));
    return source;
}
}  // namespace

QSize zoPictureSize(const QByteArray& bytes, QString* why)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return zoCheckedPictureSource(reader, why);
}

QImage zoDecodePicture(const QByteArray& bytes, QSize fit, Qt::AspectRatioMode mode, QString* why)
{
    auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return QImage();
    };
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize source = zoCheckedPictureSource(reader, why);
    if (!source.isValid())
        return QImage();
    fit = fit.isValid() && !fit.isEmpty() ? fit : source;
    QSize shown;
    if (mode == Qt::KeepAspectRatioByExpanding) {
        // The middle of the source that has the proportions of `fit`, scaled to it.
        const QSize part = fit.scaled(source, Qt::KeepAspectRatio).boundedTo(source).expandedTo(QSize(1, 1));
        reader.setClipRect(QRect(QPoint((source.width() - part.width()) / 2, (source.height() - part.height()) / 2), part));
        shown = fit;
    } else if (mode == Qt::IgnoreAspectRatio) {
        shown = fit;
    } else {
        shown = source.width() <= fit.width() && source.height() <= fit.height()
                    ? source
                    : source.scaled(fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    }
    reader.setScaledSize(shown);
    QImage image = reader.read();
    if (image.isNull())
        return refuse(reader.errorString());
    if (image.size() != shown)
        image = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

QFuture<QImage> zoDecodePictureLater(const QByteArray& bytes, QSize fit, Qt::AspectRatioMode mode)
{
    return QtConcurrent::run(zoPictureDecoder(), [bytes, fit, mode] { return zoDecodePicture(bytes, fit, mode); });
}

void zoDecodePictureFor(QObject* context, const QByteArray& bytes, QSize fit, Qt::AspectRatioMode mode,
                        std::function<void(const QImage&)> done)
{
    // The watcher is the context's child: with the context it goes, and its answer with it.
    auto* watcher = new QFutureWatcher<QImage>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(zoDecodePictureLater(bytes, fit, mode));
}
