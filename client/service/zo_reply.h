#pragma once
// Reading the reply of one request: the status, the body (bounded) and its JSON.

#include "zo_json.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

class QNetworkReply;
class QUrl;

// The manager for replies bounded with limitReplyBody. It asks for each body as it is, not
// compressed: a compressed body is inflated on the UI thread, so neither the read-ahead nor the
// bound would count what the program is handed, and a fast compressed source could keep the
// reply's data from ever reaching the UI thread.
class BoundedNetworkManager : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

    // Whether a request it sent has not finished yet.
    bool busy();
    // Closes the connections it keeps open for the next requests, and the thread they run on,
    // unless a request is still going (closed under it, that request would wait for ever); the
    // next request connects again. False when it was busy.
    bool closeIdleConnections();

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;

private:
    std::vector<QPointer<QNetworkReply>> m_sent;
};

// A manager owned by one coroutine. A reply may finish (and resume its awaiter) from inside
// abort(), so neither the manager nor its replies may be destroyed there: both go from the event
// loop.
struct DeleteLaterDeleter {
    void operator()(QObject* o) const { o->deleteLater(); }
};
using OwnedNetworkManager = std::unique_ptr<QNetworkAccessManager, DeleteLaterDeleter>;
inline OwnedNetworkManager makeOwnedNetworkManager() { return OwnedNetworkManager(new BoundedNetworkManager); }

// What one request came back with. `ok` is true for a 2xx status and, when JSON was expected,
// a body that parsed as JSON; `error` says why not.
struct ApiReply {
    bool ok = false;
    int status = 0;
    Json json;
    QByteArray body;
    QString error;
    // Asked for an account that has signed out since (or while it was being sent): the request
    // was ended and nothing of it is used or shown.
    bool dropped = false;

    // "code" of the reply object, or `missing` when there is none.
    int code(int missing = -1) const;
    bool codeIsZero() const { return ok && code() == 0; }
    // codeIsZero(); a refusal is logged with the operation's name (`what`).
    bool succeeded(const char* what) const;
    QString msg() const { return jsonString(json, "msg"); }
};

// The largest reply body a request takes in; a longer one fails the request. A text fetched for
// a preview or a title takes no more either.
inline constexpr qint64 kMaxReplyBytes = 32 * 1024 * 1024;
// The largest bodies of the other downloads, by what they hold: a picture; a recording or audio
// clip whose length nobody listed; a document the user saves.
inline constexpr qint64 kMaxPictureBytes = 40 * 1024 * 1024;
inline constexpr qint64 kMaxAudioBytes = 512 * 1024 * 1024;
inline constexpr qint64 kMaxDocumentBytes = 256 * 1024 * 1024;
// A recording the service listed at `listedSize` bytes: that and a margin (kMaxAudioBytes when
// the size is not known, 0 or less).
qint64 recordingBodyLimit(qint64 listedSize);

// Whether a URL may be fetched: http or https with a host. Addresses from the service or a reply
// are fetched only so; anything else (file:, data:, ftp:, ...) fails like a refused download.
bool isFetchableUrl(const QUrl& url);

// How the reader of a bounded body takes it in.
enum class BodyReading {
    // All at once when the reply has finished: the network thread reads ahead up to just past the
    // bound, so a longer body shows itself as longer.
    Whole,
    // Piece by piece as it arrives (a download written to a file as it comes): the network thread
    // reads no more than kReadAheadBytes ahead, whatever the bound, and the reader counts what it
    // took.
    AsItComes,
};
inline constexpr qint64 kReadAheadBytes = 4 * 1024 * 1024;

// Aborts `reply` once its body (announced or received) passes `maxBytes`; readReplyBody then
// reports it as too large. The network thread reads no further ahead than `reading` allows, and a
// body sent compressed though asked for as it is (BoundedNetworkManager) is refused the same way.
void limitReplyBody(QNetworkReply* reply, qint64 maxBytes, BodyReading reading = BodyReading::Whole);

// Reads the body of `reply` in pieces as they arrive, within `maxBytes` (limitReplyBody, taken as
// it comes): each piece is taken in the turn it arrives, into one buffer sized once from the
// announced length, so no turn of the thread that reads it copies more than a piece, however long
// the body. Set up right after the request is sent; takeReplyBody() hands the body over.
void readReplyBodyInPieces(QNetworkReply* reply, qint64 maxBytes);
// The body of a finished reply set up so: what was read and what the reply still holds. Empty for
// a refused body. (A reply not set up so is read whole here.)
QByteArray takeReplyBody(QNetworkReply* reply);

// The end of the account signed in, process-wide. As an account signs out, the service client
// ends what was asked for it: each request, stream, upload and download is aborted at once, and
// whoever awaits it goes on with a dropped result (nothing of it is used) while the work is
// being dropped. What such an awaiter would send or show then is the ended account's: nothing
// is sent meanwhile, and the kit shows no message and no toast for it.
bool droppingAccountWork();
// What work asked for while the ended account's work is dropped awaits before it ends as
// dropped: it goes on at the next turn of the event loop, still as that dropped work, so nothing
// it starts ends inside the code that started it (a row being built, a list being laid out).
struct DroppedLater {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) const;
    void await_resume() const noexcept {}
};
// Drops the work of the ended account: ends the downloads tied to it (endWithAccount), and runs
// `endOwnWork` (the service client's requests and streams), all with droppingAccountWork() true.
void dropAccountWork(const std::function<void()>& endOwnWork);
// Ends `reply` (a download for the screens of the account signed in) with that account.
void endWithAccount(QNetworkReply* reply);
// Whether `reply` was ended so.
bool endedWithAccount(const QNetworkReply* reply);

// How long a fetch outside the service client may go without moving any data before it ends.
inline constexpr int kFetchStallMs = 30000;
// Ends `reply` as refused once no data has moved either way for `stallMs`: a source that stops
// sending without closing, or a network thread that waits for a reader, never holds it for ever.
void endStalledReply(QNetworkReply* reply, int stallMs = kFetchStallMs);

// Whether the reply's body was refused (too large, compressed uninvited, or stalled): none of it
// is used.
bool replyBodyTooLarge(const QNetworkReply* reply);
// Why it was refused.
QString replyRefusedError(const QNetworkReply* reply, qint64 maxBytes);
// Marks the reply's body as too large and aborts it (from the event loop).
void refuseReplyBody(QNetworkReply* reply);
QString replyTooLargeError(qint64 maxBytes);

// Judges a finished reply: status first, then the transfer, then (when expected) the JSON body.
ApiReply readReplyBody(int status, bool transferOk, const QString& transferError, QByteArray body, bool expectJson);
