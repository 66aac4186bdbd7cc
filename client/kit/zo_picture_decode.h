#pragma once
// Pictures fetched from outside, decoded off the UI thread to the size they are shown at, within
// bounds on pixels and on time (zo_picture_cost.h): a picture's file is small, what it decodes to,
// and how long that takes, need not be. Small pictures decode on workers of their own, so a large
// picture never holds up an avatar, a captcha or a QR code; a decode that runs past the time its
// size allows stops at its decoder's next read, and so does every decode once the program quits.

#include "kit/zo_picture_cost.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QPromise>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class QObject;
class QThreadPool;

// The size of the picture in `bytes`, read from its header: an invalid size, and the reason in
// `why`, when it is not a picture zoDecodePicture decodes or costs more than the bounds.
QSize zoPictureSize(const QByteArray& bytes, QString* why = nullptr);

// Decodes `bytes` (a picture of pixels: PNG, JPEG, GIF, WebP or BMP; never a document such as SVG)
// to `fit`: within it, its proportions kept (Qt::KeepAspectRatio; never larger than its own
// size), covering it and cut to it, centred (Qt::KeepAspectRatioByExpanding), or exactly `fit`
// (Qt::IgnoreAspectRatio, for a caller that worked the size out itself). A null image,
// and the reason in `why`, when it is no such picture, costs more than the bounds, does not
// decode, takes longer than its size allows, or the program is quitting. Runs on any thread.
QImage zoDecodePicture(const QByteArray& bytes, QSize fit, Qt::AspectRatioMode mode, QString* why = nullptr);

// The same on the pictures' workers.
QFuture<QImage> zoDecodePictureLater(const QByteArray& bytes, QSize fit, Qt::AspectRatioMode mode);
// The same, handing the picture (null when it did not decode) to `done` on `context`'s thread, and
// not at all when `context` is gone by then.
void zoDecodePictureFor(QObject* context, const QByteArray& bytes, QSize fit, Qt::AspectRatioMode mode,
                        std::function<void(const QImage&)> done);

// The workers of small pictures, for reading a picture's file before it is decoded (a read is
// bounded by the size a picture's file may have).
QThreadPool* zoPictureFileReaders();

// Reads the cost of `bytes` on the workers of small pictures, then runs `decode` with it there or,
// for a large picture, on the one worker that decodes large pictures one at a time, as each may
// hold up to the bound. Once the program quits, what is still queued runs at once.
void zoStartPictureDecode(const QByteArray& bytes, std::function<void(const ZoPictureCost&)> decode);

// The same for a `decode` that gives a T (and decodes with zoDecodePicture): its answer, later.
template <class T, class Decode>
QFuture<T> zoDecodeOnPictureWorkers(const QByteArray& bytes, Decode decode)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    zoStartPictureDecode(bytes, [promise, decode = std::move(decode)](const ZoPictureCost& cost) {
        promise->addResult(decode(cost));
        promise->finish();
    });
    return future;
}
