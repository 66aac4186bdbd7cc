#pragma once
// Reading replies that arrive piece by piece: a line splitter for the line stream, the object
// cutter of the summary stream, and a small reader that turns a QNetworkReply into
// started / piece / ended-or-failed events.

#include "zo_links.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <coroutine>
#include <functional>
#include <vector>

// A one-shot event that coroutines can wait for. Waiters resume at once when it is set (a
// queued resumption could be lost when the object holding the latch is deleted right after).
class StreamLatch {
public:
    bool isSet() const { return m_set; }
    void set()
    {
        if (m_set)
            return;
        m_set = true;
        auto waiters = std::move(m_waiters);
        m_waiters.clear();
        for (auto h : waiters)
            h.resume();
    }
    auto operator co_await() noexcept
    {
        struct Awaiter {
            StreamLatch& latch;
            bool await_ready() const noexcept { return latch.m_set; }
            void await_suspend(std::coroutine_handle<> h) { latch.m_waiters.push_back(h); }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this};
    }

private:
    bool m_set = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

// Cuts the body at the byte "\n" and decodes each complete line as UTF-8 on its own: a character
// whose bytes are split between two pieces survives, a line split between pieces comes out once,
// whole, and a malformed sequence becomes U+FFFD inside its own line, never reaching the next.
class LineSplitter {
public:
    static constexpr qsizetype kDefaultMaxLine = 8 * 1024 * 1024;  // bytes
    explicit LineSplitter(qsizetype maxLine = kDefaultMaxLine);

    // Appends the complete, non-empty lines of this piece to `lines`. Returns false when a line
    // (finished or not) is longer than the bound; the lines before it are handed over and the
    // splitter is then spent.
    bool feed(QByteArrayView bytes, QStringList& lines);
    // The end of the body: the unfinished line, or an empty text when there is none.
    QString finish();
    qsizetype pendingSize() const { return m_pending.size(); }

private:
    QByteArray m_pending;
    qsizetype m_maxLine;
    bool m_spent = false;
};

// Cuts the summary stream into JSON objects. An object runs from a "{" to the "}" that closes
// it; braces inside strings (with their escapes) and nested objects do not end it. Text between
// objects is dropped; an object split across pieces is handed over once it is complete.
class JsonProcessor {
public:
    static constexpr qsizetype kDefaultMaxBuffer = 16 * 1024 * 1024;  // characters
    explicit JsonProcessor(qsizetype maxBuffer = kDefaultMaxBuffer);

    // Returns false when an unfinished object grows beyond the bound.
    bool processData(const QString& text, const std::function<void(const QString&)>& callback);
    const QString& buffer() const { return m_buffer; }

private:
    void resetScan();
    QString m_buffer;
    qsizetype m_maxBuffer;
    // Scan state over m_buffer, kept between pieces so a long object is read once.
    qsizetype m_pos = 0;
    qsizetype m_start = -1;
    int m_depth = 0;
    bool m_inString = false;
    bool m_escape = false;
};

// Follows one QNetworkReply: `onStarted` once the reply headers came with a 2xx status, then
// `onPiece` for every piece of the body, then exactly one of `onEnded` / `onFailed`.
// `begun` tells whether the failure came after the body had started.
class ReplyReader : public QObject {
    Q_OBJECT
public:
    // The most of one streamed answer taken in; a longer one ends as a broken stream.
    static constexpr qint64 kMaxBodyBytes = 64 * 1024 * 1024;

    explicit ReplyReader(QNetworkReply* reply, QObject* parent = nullptr);
    ~ReplyReader() override;

    std::function<void()> onStarted;
    std::function<void(const QByteArray& piece)> onPiece;
    std::function<void()> onEnded;
    std::function<void(bool begun, const QString& error)> onFailed;

    // Ends the reply as failed (for a bound that was passed); nothing is reported after this
    // besides the one failure.
    void fail(const QString& error);
    // Drops the connection; the failure arrives through onFailed.
    void abort();
    bool begun() const { return m_begun; }
    bool done() const { return m_done; }
    QNetworkReply* reply() const { return m_reply; }
    // The bound on the whole body (kMaxBodyBytes unless set).
    void setMaxBodyBytes(qint64 bytes) { m_maxBody = bytes; }

private:
    void checkStart();
    void readPiece();
    void onFinished();
    void finishWithFailure(const QString& error);

    QPointer<QNetworkReply> m_reply;
    ZoLinks m_replyLinks;  // what listens to the reply
    qint64 m_maxBody = kMaxBodyBytes;
    qint64 m_received = 0;
    bool m_begun = false;
    bool m_done = false;
};
