#include "zo_picture_decode.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QIODevice>
#include <QImageReader>
#include <QList>
#include <QMutex>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cstring>
#include <ctime>
#include <utility>

namespace {

// A small picture: a few megapixels gone over, from a file of a few megabytes.
constexpr qint64 kSmallPictureWork = 4LL * 1024 * 1024;
constexpr qint64 kSmallPictureBytes = 4LL * 1024 * 1024;

// The time a decode may take, as processor time of the thread that decodes (a busy machine makes
// it take longer, not refuse): half a second, and about three times what the slowest decoder here
// needs for each pixel it goes over and each byte it reads.
qint64 pictureTimeNanos(const ZoPictureCost& cost, qint64 bytes)
{
    return 500'000'000LL + cost.work * 150 + bytes * 25;
}

// The first slice of time a decode gets on the small pictures' workers: enough for a picture of
// its size and bytes (a little more than the slowest decoder here needs), not for one that runs to
// its bound. One that runs past it gives way to the pictures asked after it.
qint64 pictureSliceNanos(const ZoPictureCost& cost, qint64 bytes)
{
    return 50'000'000LL + cost.work * 60 + bytes * 8;
}

// Set on a small pictures' worker while its decode runs in its first slice, and once a decode
// there stopped at the slice's end.
thread_local bool t_inSlice = false;
thread_local bool t_gaveWay = false;

// The order of the work on the small pictures' workers: the last asked goes first.
std::atomic<int> g_pictureTurns{0};

// Pictures that ran out of their time, known by their bytes: asked again (a second avatar of the
// same address, a page built again), each is refused at once. The latest few hundred are kept.
class OverTimePictures {
public:
    using Key = std::pair<qsizetype, size_t>;
    static Key keyOf(const QByteArray& bytes) { return {bytes.size(), qHash(bytes, QHashSeed::globalSeed())}; }
    bool contains(const QByteArray& bytes)
    {
        {
            const QMutexLocker lock(&m_mutex);
            if (m_keys.isEmpty())
                return false;
        }
        const Key key = keyOf(bytes);
        const QMutexLocker lock(&m_mutex);
        return m_keys.contains(key);
    }
    void add(const QByteArray& bytes)
    {
        const Key key = keyOf(bytes);
        const QMutexLocker lock(&m_mutex);
        if (m_keys.contains(key))
            return;
        if (m_keys.size() >= kKept)
            m_keys.removeFirst();
        m_keys.append(key);
    }

private:
    static constexpr qsizetype kKept = 256;
    QMutex m_mutex;
    QList<Key> m_keys;
};

OverTimePictures& overTimePictures()
{
    static OverTimePictures known;
    return known;
}

qint64 threadNanos()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// Set once the program quits: no decode starts, and those running stop at their next read.
std::atomic<bool> g_picturesClosing{false};

// The bytes of one picture for its decoder, for as long as its decode may take. Once it has taken
// that, or the program quits, reads fail, and the decoder ends at its next read with what it has.
class BoundedPictureSource final : public QIODevice {
public:
    BoundedPictureSource(const QByteArray& bytes, qint64 timeNanos) : m_bytes(bytes), m_until(threadNanos() + timeNanos)
    {
        // Unbuffered, so that every read of the decoder comes here.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override { return m_bytes.size(); }
    bool seek(qint64 pos) override
    {
        if (pos < 0 || pos > m_bytes.size() || !QIODevice::seek(pos))
            return false;
        m_at = pos;
        return true;
    }
    bool stopped() const { return m_stopped; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (m_stopped || g_picturesClosing.load(std::memory_order_relaxed) || threadNanos() > m_until) {
            m_stopped = true;
            return -1;
        }
        const qint64 count = qBound<qint64>(0, m_bytes.size() - m_at, maxSize);
        std::memcpy(data, m_bytes.constData() + m_at, size_t(count));
        m_at += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray m_bytes;
    qint64 m_at = 0;
    const qint64 m_until;
    bool m_stopped = false;
};

struct PictureWorkers {
    QThreadPool* small;
    QThreadPool* large;
};

void stopPictureDecodes();

// Made on first use and never destroyed: a pool's destructor waits for its decodes, and at exit
// would do so after the application object is gone.
PictureWorkers& pictureWorkers()
{
    static PictureWorkers workers = [] {
        PictureWorkers made{new QThreadPool, new QThreadPool};
        made.small->setMaxThreadCount(2);
        made.large->setMaxThreadCount(1);
        made.small->setExpiryTimeout(10000);
        made.large->setExpiryTimeout(10000);
        qAddPostRoutine(stopPictureDecodes);
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, stopPictureDecodes);
        return made;
    }();
    return workers;
}

// When the program quits: the decodes under way stop at their decoders' next read, those queued
// end as they start, and the application object outlives them. Only a decoder that takes in the
// whole picture at once (WebP's) finishes it first, which its bound on pixels keeps short.
void stopPictureDecodes()
{
    g_picturesClosing = true;
    const QDeadlineTimer until(2000);
    PictureWorkers& workers = pictureWorkers();
    workers.small->waitForDone(int(until.remainingTime()));
    workers.large->waitForDone(int(until.remainingTime()));
}

QImage decodeWithin(const QByteArray& bytes, const ZoPictureCost& cost, QSize fit, Qt::AspectRatioMode mode, QString* why)
{
    auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return QImage();
    };
    if (g_picturesClosing)
        return refuse(QStringLiteral("the program is quitting"));
    if (!cost.ok())
        return refuse(cost.refusal);
    if (t_inSlice && t_gaveWay)
        return refuse(QStringLiteral("gave way to the pictures after it"));
    if (overTimePictures().contains(bytes))
        return refuse(QStringLiteral("took longer than a picture of its size may, when it was decoded before"));
    const QSize source = cost.size;
    // Its text, profiles and comments are left out: nothing inflates them.
    const QByteArray own = zoPictureDecoderBytes(bytes);
    const qint64 time = pictureTimeNanos(cost, own.size());
    const qint64 slice = pictureSliceNanos(cost, own.size());
    const bool sliced = t_inSlice && slice < time;
    BoundedPictureSource device(own, sliced ? slice : time);
    // Only the decoder of the format the bytes begin with: no other is asked what it makes of them.
    QImageReader reader(&device, cost.format);
    reader.setAutoDetectImageFormat(false);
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
    if (g_picturesClosing)
        return refuse(QStringLiteral("the program is quitting"));
    if (device.stopped() && sliced) {
        t_gaveWay = true;
        return refuse(QStringLiteral("gave way to the pictures after it"));
    }
    if (device.stopped()) {
        overTimePictures().add(bytes);
        return refuse(QStringLiteral("took longer than a picture of its size may"));
    }
    if (image.isNull())
        return refuse(reader.errorString());
    if (image.size() != shown)
        image = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

}  // namespace

QSize zoPictureSize(const QByteArray& bytes, QString* why)
{
    const ZoPictureCost cost = zoPictureCost(bytes);
    if (!cost.ok()) {
        if (why)
            *why = cost.refusal;
        return QSize();
    }
    return cost.size;
}

QImage zoDecodePicture(const QByteArray& bytes, QSize fit, Qt::AspectRatioMode mode, QString* why)
{
    return decodeWithin(bytes, zoPictureCost(bytes), fit, mode, why);
}

QFuture<QImage> zoDecodePictureLater(const QByteArray& bytes, QSize fit, Qt::AspectRatioMode mode)
{
    return zoDecodeOnPictureWorkers<QImage>(bytes, [bytes, fit, mode](const ZoPictureCost& cost) {
        return decodeWithin(bytes, cost, fit, mode, nullptr);
    });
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

void zoStartPictureDecode(const QByteArray& bytes, std::function<bool(const ZoPictureCost&)> decode)
{
    PictureWorkers& workers = pictureWorkers();
    // A JPEG's scans are counted through all its data: that too is work for a worker.
    workers.small->start(
        [bytes, decode = std::move(decode), large = workers.large] {
            const ZoPictureCost cost = zoPictureCost(bytes);
            if (cost.ok() && (cost.work > kSmallPictureWork || bytes.size() > kSmallPictureBytes)) {
                large->start([cost, decode] { decode(cost); });
                return;
            }
            t_gaveWay = false;
            t_inSlice = true;
            const bool done = decode(cost);
            t_inSlice = false;
            t_gaveWay = false;
            // Past its slice: again, from the start, with the time its size allows.
            if (!done)
                large->start([cost, decode] { decode(cost); });
        },
        zoNextPictureTurn());
}

bool zoPictureDecodeGaveWay()
{
    return t_inSlice && t_gaveWay;
}

int zoNextPictureTurn()
{
    return g_pictureTurns.fetch_add(1, std::memory_order_relaxed) & 0x3FFFFFFF;
}

QThreadPool* zoPictureFileReaders()
{
    return pictureWorkers().small;
}
