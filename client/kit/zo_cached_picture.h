#pragma once
// Remote pictures through the service's cache of files, read and decoded on the pictures' workers
// to the size they are shown at, within the bounds on pixels and time (zo_picture_decode.h).

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

// A picture, or why there is none: it could not be fetched, or it did not decode.
struct ZoCachedPicture {
    QImage picture;
    QString error;
};

// The cached file at `path` decoded to `fit` as zoDecodePicture does, on the pictures' workers.
QCoro::Task<ZoCachedPicture> zoDecodePictureFile(QString path, QSize fit, Qt::AspectRatioMode mode);
// The picture at `url`, fetched through the cache and decoded to `fit`.
QCoro::Task<ZoCachedPicture> zoCachedPicture(QString url, QSize fit, Qt::AspectRatioMode mode);
// The user's picture at `url` filling a square of `size`; a null picture when there is none.
QCoro::Task<QPixmap> zoCachedUserPicture(QString url, int size);

// A picture in a conversation is shown as wide as its row lets it (a width that follows the
// window), and no taller than this.
inline constexpr int kZoShownPictureMaxHeight = 4096;
// The box such a picture is decoded to for a `width`: that width rounded up to a step (a window
// dragged wider decodes it again only now and then) and the bounded height.
QSize zoShownPictureFit(int width);
// The size a picture decoded as `decoded` shows at for a `width`: as wide as that, its proportions
// kept, within the bounded height.
QSize zoShownPictureSize(QSize decoded, int width);
// Whether a picture decoded to `fit` as `decoded` is decoded again to show at `width`: it was cut
// down to the width of `fit`, and `width` is wider.
bool zoShownPictureWantsMore(QSize decoded, QSize fit, int width);
