#pragma once
// Pictures fetched from outside, decoded off the UI thread to the size they are shown at, within a
// bound on the pixels of the source: a picture's file is small, what it decodes to need not be.

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

class QObject;

// A picture larger than this is not decoded (four bytes a pixel: 128 MB).
inline constexpr qint64 kZoMaxPictureSourcePixels = 32LL * 1024 * 1024;

// The size of the picture in `bytes`, read from its header: an invalid size, and the reason in
// `why`, when it is not a picture zoDecodePicture decodes or holds more pixels than the bound.
QSize zoPictureSize(const QByteArray& bytes, QString* why = nullptr);

// Decodes `bytes` (a picture of pixels: PNG, JPEG, GIF, WebP or BMP; never a document such as SVG)
// to `fit`: within it, its proportions kept (Qt::KeepAspectRatio; never larger than its own
// size), covering it and cut to it, centred (Qt::KeepAspectRatioByExpanding), or exactly `fit`
// (Qt::IgnoreAspectRatio, for a caller that worked the size out itself). A null image,
// and the reason in `why`, when it is no such picture, holds more pixels than the bound, or does
// not decode. Runs on any thread.
QImage zoDecodePicture(const QByteArray& bytes, QSize fit, Qt::AspectRatioMode mode, QString* why = nullptr);

// The same on the pictures' worker thread.
QFuture<QImage> zoDecodePictureLater(const QByteArray& bytes, QSize fit, Qt::AspectRatioMode mode);
// The same, handing the picture (null when it did not decode) to `done` on `context`'s thread, and
// not at all when `context` is gone by then.
void zoDecodePictureFor(QObject* context, const QByteArray& bytes, QSize fit, Qt::AspectRatioMode mode,
                        std::function<void(const QImage&)> done);
// The one thread that decodes fetched pictures, one after the other: a decode may hold up to the
// bound, and two at once would hold twice that.
class QThreadPool;
QThreadPool* zoPictureDecoder();
