/*
 * Fetches the pictures of a reply, decodes them at the size shown and keeps the results by
 * address. want() queues an address, startFetches() takes turns from a count shared by all stores,
 * fetch() downloads and hands the bytes to a worker, and settle() records the outcome, emits
 * changed() and passes the turn on. A turn lasts from the start of the download to the end of the
 * decode. A picture that fails at any step becomes a Link.
 */
#include "md_pictures.h"

#include "kit/zo_picture_decode.h"
#include "service/zo_log.h"
#include "service/zo_reply.h"

#include <QFutureWatcher>
#include <QNetworkReply>
#include <QUrl>
#include <vector>

namespace {
// The pictures of all replies fetched or decoded now, and the replies with pictures waiting for
// their turn (bodies of up to kMaxPictureBytes are held until decoded).
int g_picturesInFlight = 0;
std::vector<MdPictures*> g_pictureStores;

}  // namespace

MdPictures::MdPictures(QObject* parent)
    : QObject(parent), m_budget(std::make_shared<std::atomic<qint64>>(kMaxReplyPixels))
{
    g_pictureStores.push_back(this);
}

MdPictures::~MdPictures()
{
    // Taken off the list first, so that the loop below does not start fetches for the store being
    // destroyed.
    std::erase(g_pictureStores, this);
    // Fetches and decodes of this reply still going end with it (their watchers and replies are
    // children): their turns go to the others.
    g_picturesInFlight -= m_fetching;
    m_fetching = 0;
    for (MdPictures* other : std::vector<MdPictures*>(g_pictureStores))
        other->startFetches();
}

// An address asked for again is ignored, so the `room` of the first request stands. One that may
// not be fetched turns into a Link at once without changed(), so the caller has to read state()
// afterwards.
void MdPictures::want(const QString& url, int room)
{
    if (m_entries.contains(url))
        return;
    Entry& e = m_entries[url];
    e.room = room;
    m_requested << url;
    if (!isFetchableUrl(QUrl(url))) {
        e.state = State::Link;
        return;
    }
    m_waiting << url;
    startFetches();
}

// An address never asked for also reads as Coming, though coming() counts only the entries that
// exist.
MdPictures::State MdPictures::state(const QString& url) const
{
    auto it = m_entries.constFind(url);
    return it == m_entries.constEnd() ? State::Coming : it->state;
}

const QImage* MdPictures::image(const QString& url) const
{
    auto it = m_entries.constFind(url);
    return it != m_entries.constEnd() && it->state == State::Shown ? &it->image : nullptr;
}

int MdPictures::coming() const
{
    int n = 0;
    for (const Entry& e : m_entries)
        n += e.state == State::Coming ? 1 : 0;
    return n;
}

void MdPictures::startFetches()
{
    // Both counts go up here and come down in settle(); the store's own count tells the destructor
    // how many shared turns to give back.
    while (g_picturesInFlight < kFetchesAtOnce && !m_waiting.isEmpty()) {
        ++g_picturesInFlight;
        ++m_fetching;
        fetch(m_waiting.takeFirst());
    }
}

void MdPictures::fetch(const QString& url)
{
    if (!m_net)
        m_net = new BoundedNetworkManager(this);
    QNetworkRequest req{QUrl(url)};
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_net->get(req);
    readReplyBodyInPieces(reply, kMaxPictureBytes);
    endStalledReply(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Any status outside 200 to 299 fails too: 404 / 100 is 4. Settling with a null image
        // still returns the turn.
        if (reply->error() != QNetworkReply::NoError || replyBodyTooLarge(reply) || status / 100 != 2) {
            velnor::print(QStringLiteral("image not loaded: ") + QUrl(url).toString(QUrl::RemoveQuery) +
                          (replyBodyTooLarge(reply) ? QStringLiteral(": ") + replyRefusedError(reply, kMaxPictureBytes) : QString()));
            settle(url, {});
            return;
        }
        // Decoded on the pictures' workers; the bytes go with the task.
        const QByteArray bytes = takeReplyBody(reply);
        const int room = m_entries.value(url).room;
        auto* watcher = new QFutureWatcher<std::pair<QImage, QString>>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, url] {
            watcher->deleteLater();
            const auto [image, why] = watcher->result();
            if (image.isNull())
                velnor::print(QStringLiteral("image not shown: ") + QUrl(url).toString(QUrl::RemoveQuery) + QStringLiteral(": ") + why);
            settle(url, image);
        });
        // The task holds copies of the bytes and the room and a share of the budget, nothing of
        // the store itself, so it can outlast the store.
        watcher->setFuture(zoDecodeOnPictureWorkers<std::pair<QImage, QString>>(bytes, [bytes, room, budget = m_budget](const ZoPictureCost&) {
            QString why;
            QImage image = decode(bytes, room, *budget, &why);
            return std::pair<QImage, QString>(std::move(image), why);
        }));
    });
}

// Every fetch started must end here once, or its turn stays taken for all replies.
void MdPictures::settle(const QString& url, const QImage& image)
{
    --g_picturesInFlight;
    --m_fetching;
    Entry& e = m_entries[url];
    e.image = image;
    e.state = image.isNull() ? State::Link : State::Shown;
    emit changed(url);
    // Loops over a copy, so the list may change while fetches start.
    for (MdPictures* store : std::vector<MdPictures*>(g_pictureStores))
        store->startFetches();
}

// Runs on a worker. The size is read before anything is decoded, so a picture over a limit is
// refused without the cost of its pixels.
QImage MdPictures::decode(const QByteArray& bytes, int room, std::atomic<qint64>& budget, QString* why)
{
    const QSize source = zoPictureSize(bytes, why);
    if (!source.isValid())
        return QImage();
    // The size shown: its own, or the text's width where it is wider.
    QSize shown = source;
    // A 4000 x 3000 picture in a room of 800 shows at 800 x 600. The product is taken in 64 bits
    // against overflow, and a 2000 x 1 line keeps a height of 1 where the division gives 0. A room
    // of 0 leaves the size alone.
    if (room > 0 && shown.width() > room)
        shown = QSize(room, qMax(1, int(qint64(source.height()) * room / source.width())));
    const qint64 pixels = qint64(shown.width()) * shown.height();
    if (pixels > kMaxShownPixels) {
        if (why)
            *why = QStringLiteral("%1 x %2 pixels shown, more than a picture may show").arg(shown.width()).arg(shown.height());
        return QImage();
    }
    // Pixels are reserved before decoding because several workers may draw on one budget. A failed
    // exchange reloads `left`, so the check repeats against what the others left over: 1000000
    // less 800 x 600 leaves 520000.
    qint64 left = budget.load();
    do {
        if (left < pixels) {
            if (why)
                *why = QStringLiteral("the reply shows as many pixels of pictures as it may");
            return QImage();
        }
    } while (!budget.compare_exchange_weak(left, left - pixels));
    QImage image = zoDecodePicture(bytes, shown, Qt::IgnoreAspectRatio, why);
    // Only a failed decode gives its pixels back; a picture shown keeps its share.
    if (image.isNull())
        budget += pixels;
    return image;
}
