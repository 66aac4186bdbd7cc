/*
 * Resolves asset names to resource paths and hands back pixmaps, sizes, icons or page text.
 * Functions that take a name go through zoPicturePath(), which records what does not resolve;
 * drawing goes through renderPicture(), which loads the source, paints it at the wanted size and
 * keeps the result in a bounded cache. Icons hold a path and reach renderPicture() when they are
 * painted. A mutex guards the list of misses, but not the picture cache or the table of natural
 * sizes, so drawing and measuring belong on one thread.
 */
#include "zo_pictures.h"

#include "service/zo_memory.h"

#include <QCache>
#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace {

// A list rather than a set, so the order of first asking survives. Take `lock` before touching
// `names`.
struct PictureMisses {
    QMutex lock;
    QStringList names;
};

PictureMisses& pictureMisses()
{
    static PictureMisses misses;
    return misses;
}

void notePictureMiss(const QString& name)
{
    PictureMisses& m = pictureMisses();
    const QMutexLocker locker(&m.lock);
    if (!m.names.contains(name))
        m.names << name;
}

// A name under the program's assets folder made of plain segments: no empty, "." or ".." one, so
// a name built from outside text cannot reach another resource.
bool isAssetName(const QString& name)
{
    if (!name.startsWith(QLatin1String("assets/")))
        return false;
    // "assets//logo.png" splits into "assets", "" and "logo.png" and is refused for the empty
    // part; a trailing slash is refused the same way.
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString& part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

bool looksLikeSvg(const QByteArray& data)
{
    const QByteArray head = data.left(256).trimmed();
    // An XML prolog alone is not enough, as other documents open with one too, so "<svg" must also
    // turn up within the first 1024 bytes.
    return head.startsWith("<svg") || (head.startsWith("<?xml") && data.left(1024).contains("<svg"));
}

// One picture's source: vector art drawn at any size, or a raster image scaled smoothly.
class PictureSource {
public:
    // On any failure m_natural keeps its default, an invalid size, which is what isValid() tests.
    // An SVG that parses but has an empty default size counts as invalid too.
    explicit PictureSource(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QByteArray data = file.readAll();
        if (looksLikeSvg(data)) {
            m_svg.load(data);
            if (m_svg.isValid())
                m_natural = m_svg.defaultSize();
        } else if (m_image.loadFromData(data)) {
            m_natural = m_image.size();
        }
    }

    bool isValid() const { return !m_natural.isEmpty(); }
    QSize naturalSize() const { return m_natural; }

    // Fills `target` edge to edge, stretching where its proportions differ, so keeping them is up
    // to the caller.
    void draw(QPainter& p, const QRectF& target)
    {
        if (m_svg.isValid())
            m_svg.render(&p, target);
        else
            p.drawImage(target, m_image);
    }

private:
    QSvgRenderer m_svg;
    QImage m_image;
    QSize m_natural;
};

qreal screenRatio()
{
    return qApp ? qMax<qreal>(1.0, qApp->devicePixelRatio()) : 1.0;
}

// Pictures drawn at their sizes, by name, size, fit and pixel ratio. Cost in KiB: room for the
// two full-window backgrounds and the many small pictures. Once the user has left a page, what
// no screen shows any more goes: a picture a widget still holds shares its pixels with the
// cache, so keeping that one costs nothing.
QCache<QString, QPixmap>& renderedPictures()
{
    // Allocated once and not deleted, so the pointer captured by the release callback holds for as
    // long as the process runs.
    static QCache<QString, QPixmap>* cache = [] {
        auto* made = new QCache<QString, QPixmap>(48 * 1024);
        zoAddCacheRelease([made] {
            // keys() returns a list of its own, so removing entries does not disturb the loop.
            // isDetached() is true when the cache holds the last copy sharing those pixels.
            for (const QString& key : made->keys()) {
                const QPixmap* picture = made->object(key);
                if (picture && picture->isDetached())
                    made->remove(key);
            }
        });
        return made;
    }();
    return *cache;
}

// Remembers each answer, since measuring means loading the whole picture. A failed load is
// remembered too, as an invalid size.
QSize naturalSizeOf(const QString& path)
{
    static QHash<QString, QSize> sizes;
    auto it = sizes.constFind(path);
    if (it != sizes.constEnd())
        return *it;
    const QSize size = PictureSource(path).naturalSize();
    sizes.insert(path, size);
    return size;
}

QPixmap renderPicture(const QString& path, QSize size, Qt::AspectRatioMode mode)
{
    if (size.isEmpty())
        return {};
    const qreal ratio = screenRatio();
    // The ratio is part of the key, so a change of screen scale draws anew instead of reusing
    // pixels of the wrong density.
    const QString key = QStringLiteral("%1|%2x%3|%4|%5").arg(path).arg(size.width()).arg(size.height()).arg(int(mode)).arg(ratio);
    if (const QPixmap* cached = renderedPictures().object(key))
        return *cached;

    PictureSource source(path);
    if (!source.isValid())
        return {};
    const QSizeF natural = source.naturalSize();
    QSize out = size;
    QRectF target(QPointF(0, 0), QSizeF(size));
    if (mode == Qt::KeepAspectRatio) {
        // A 200x100 picture in 64x64 comes out 64x32. A 1000x1 strip would round to a height of 0,
        // so each side is held to at least 1.
        out = natural.scaled(QSizeF(size), Qt::KeepAspectRatio).toSize().expandedTo(QSize(1, 1));
        target = QRectF(QPointF(0, 0), QSizeF(out));
    } else if (mode == Qt::KeepAspectRatioByExpanding) {
        const QSizeF covered = natural.scaled(QSizeF(size), Qt::KeepAspectRatioByExpanding);
        // A 200x100 picture covering 64x64 becomes 128x64 and starts at x = (64 - 128) / 2 = -32;
        // the clip below cuts off both sides.
        target = QRectF(QPointF((size.width() - covered.width()) / 2, (size.height() - covered.height()) / 2), covered);
    }

    // `out` is in logical pixels, the image in device pixels: 64x32 at ratio 1.5 gives 96x48.
    // Scaling the painter lets the drawing stay in logical units.
    QImage image(out * ratio, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, which would show through the transparent parts of the
    // picture.
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block because it must have ended before the image is moved
        // into a pixmap.
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        p.scale(ratio, ratio);
        p.setClipRect(QRectF(QPointF(0, 0), QSizeF(out)));
        source.draw(p, target);
    }
    QPixmap picture = QPixmap::fromImage(std::move(image));
    picture.setDevicePixelRatio(ratio);
    // The cost is four bytes a pixel in KiB: 128x128 costs 64, and 8x8 would cost 0, so it counts
    // as 1. QCache deletes an entry costlier than its whole bound at once; the caller's `picture`
    // is a separate object and survives that.
    renderedPictures().insert(key, new QPixmap(picture), qMax<qsizetype>(1, qsizetype(picture.width()) * picture.height() * 4 / 1024));
    return picture;
}

// Keeps the path alone and draws on demand, so one icon serves any size; repeated paints at one
// size come from the picture cache.
class PictureIconEngine : public QIconEngine {
public:
    explicit PictureIconEngine(QString path) : m_path(std::move(path)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        const QPixmap pm = renderPicture(m_path, rect.size(), Qt::KeepAspectRatio);
        if (pm.isNull())
            return;
        const QSizeF shown = pm.deviceIndependentSize();
        // Centres what the fit left over: a 32x32 picture in a 48x32 rectangle starts 8 to the
        // right.
        const QPointF at(rect.x() + (rect.width() - shown.width()) / 2, rect.y() + (rect.height() - shown.height()) / 2);
        painter->save();
        if (mode == QIcon::Disabled)
            painter->setOpacity(0.4);
        // The target is in logical pixels and the source rectangle in device pixels; mixing them
        // up would crop or enlarge the picture on a scaled screen.
        painter->drawPixmap(QRectF(at, shown), pm, QRectF(pm.rect()));
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        // If the picture does not load, paint() draws nothing and this transparent pixmap is the
        // result.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QIconEngine* clone() const override { return new PictureIconEngine(m_path); }
    QString key() const override { return QStringLiteral("zo_picture"); }

private:
    QString m_path;
};

}  // namespace

// Both a malformed name and a well-formed one without a resource end up in the misses.
QString zoPicturePath(const QString& name)
{
    if (isAssetName(name)) {
        const QString path = QStringLiteral(":/") + name;
        if (QFile::exists(path))
            return path;
    }
    notePictureMiss(name);
    return {};
}

QPixmap zoPicture(const QString& name, const QSize& size, Qt::AspectRatioMode mode)
{
    const QString path = zoPicturePath(name);
    return path.isEmpty() ? QPixmap() : renderPicture(path, size, mode);
}

QSize zoPictureSizeToWidth(const QString& name, int width)
{
    const QString path = zoPicturePath(name);
    const QSize natural = path.isEmpty() ? QSize() : naturalSizeOf(path);
    if (natural.isEmpty() || width <= 0)
        return {};
    // A 300x200 picture at width 100 gets height 66.67, rounded to 67. A very flat one keeps a
    // height of at least 1.
    return QSize(width, qMax(1, qRound(qreal(width) * natural.height() / natural.width())));
}

QPixmap zoPictureToWidth(const QString& name, int width)
{
    const QSize size = zoPictureSizeToWidth(name, width);
    // The size already carries the proportions, so stretching to it gives exactly the width asked
    // for.
    return size.isEmpty() ? QPixmap() : renderPicture(zoPicturePath(name), size, Qt::IgnoreAspectRatio);
}

QPixmap zoPictureToHeight(const QString& name, int height)
{
    const QString path = zoPicturePath(name);
    const QSize natural = path.isEmpty() ? QSize() : naturalSizeOf(path);
    if (natural.isEmpty() || height <= 0)
        return {};
    return renderPicture(path, QSize(qMax(1, qRound(qreal(height) * natural.width() / natural.height())), height), Qt::IgnoreAspectRatio);
}

QPixmap zoRoundPicture(const QString& name, int size)
{
    const QPixmap square = zoPicture(name, size, Qt::KeepAspectRatioByExpanding);
    if (square.isNull())
        return {};
    QPixmap out(square.size());
    // `square` is measured in device pixels. With its ratio copied over, the circle and the
    // drawing below can use logical units: size 40 at ratio 2 is an 80x80 pixmap with a circle 40
    // across.
    out.setDevicePixelRatio(square.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, size, size));
    p.setClipPath(circle);
    p.drawPixmap(0, 0, square);
    return out;
}

// The name is resolved now and the picture loaded at the first paint, so a resource that exists
// but does not decode still gives a non-null icon that paints nothing.
QIcon zoPictureIcon(const QString& name)
{
    const QString path = zoPicturePath(name);
    return path.isEmpty() ? QIcon() : QIcon(new PictureIconEngine(path));
}

QString zoPageText(const QString& name)
{
    const QString path = zoPicturePath(name);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QStringList zoPictureMisses()
{
    PictureMisses& m = pictureMisses();
    const QMutexLocker locker(&m.lock);
    // The copy is made while the lock is held, so the caller can walk it without one.
    return m.names;
}

void zoClearPictureMisses()
{
    PictureMisses& m = pictureMisses();
    const QMutexLocker locker(&m.lock);
    m.names.clear();
}

qsizetype zoPictureCacheKiB()
{
    return renderedPictures().totalCost();
}

qsizetype zoPictureCacheBoundKiB()
{
    return renderedPictures().maxCost();
}
