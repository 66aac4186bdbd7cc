#pragma once
// Pictures fetched from outside, decoded off the UI thread to the size they are shown at, within
// bounds on pixels and on time (zo_picture_cost.h): a picture's file is small, what it decodes to,
// and how long that takes, need not be. Small pictures decode on workers of their own, the last
// asked first, so neither a large picture nor a small one that runs long holds up an avatar, a
// captcha or a QR code; a decode that runs past the time its size allows stops at its decoder's
// next read, is not tried again for the same bytes, and every decode stops once the program quits.
// A decoder never sees a picture's text, profiles or comments (zoPictureDecoderBytes).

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
// bounded by the size a picture's file may have), in its turn (zoNextPictureTurn).
QThreadPool* zoPictureFileReaders();

// Reads the cost of `bytes` on the workers of small pictures, then runs `decode` with it there or,
// for a large picture, on the one worker that decodes large pictures one at a time, as each may
// hold up to the bound. On the workers of small pictures the picture asked last goes first, and a
// decode there gets a short slice of time: one that runs past it stops (zoPictureDecodeGaveWay()
// says so), and `decode` runs again from the start on the worker of large pictures, with all the
// time its size allows. So a picture that runs to its bound never holds up an avatar, a captcha or
// a QR code asked after it, however many wait. `decode` answers false when it gave way and
// answered nothing. Once the program quits, what is still queued runs at once.
void zoStartPictureDecode(const QByteArray& bytes, std::function<bool(const ZoPictureCost&)> decode);
// True on a worker while the decode in `zoStartPictureDecode` stopped at its slice's end.
bool zoPictureDecodeGaveWay();
// The turn of the next piece of work on the small pictures' workers (their priority).
int zoNextPictureTurn();

// The same for a `decode` that gives a T (and decodes with zoDecodePicture): its answer, later.
template <class T, class Decode>
QFuture<T> zoDecodeOnPictureWorkers(const QByteArray& bytes, Decode decode)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    zoStartPictureDecode(bytes, [promise, decode = std::move(decode)](const ZoPictureCost& cost) {
        T answer = decode(cost);
        if (zoPictureDecodeGaveWay())
            return false;
        promise->addResult(std::move(answer));
        promise->finish();
        return true;
    });
    return future;
}
