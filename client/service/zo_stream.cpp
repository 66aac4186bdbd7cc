/*
 * Turns network bytes into text units and events. LineSplitter and JsonProcessor keep an
 * unfinished remainder between calls, so a caller may pass pieces cut anywhere and still gets
 * whole lines or whole objects. ReplyReader listens to one QNetworkReply: checkStart() gates the
 * body on a 2xx status, readPiece() hands data over and onFinished() settles the outcome. Its
 * m_done flag is set before the closing callback and tested again after steps that may run a
 * callback, so a single ending is reported.
 */
#include "zo_stream.h"

#include <QNetworkRequest>

// ------------------------------------------------------------------------------------------------
// LineSplitter

LineSplitter::LineSplitter(qsizetype maxLine) : m_maxLine(maxLine) {}

// m_pending holds the undecoded bytes of a line whose newline has not come yet. Feeding "ab\nc"
// appends "ab" and keeps "c"; feeding "d\n" next appends "cd".
bool LineSplitter::feed(QByteArrayView bytes, QStringList& lines)
{
    if (m_spent)
        return false;
    qsizetype from = 0;
    for (;;) {
        const qsizetype nl = bytes.indexOf('\n', from);
        if (nl < 0)
            break;
        const QByteArrayView part = bytes.sliced(from, nl - from);
        from = nl + 1;
        if (m_pending.size() + part.size() > m_maxLine) {
            m_pending.clear();
            m_spent = true;
            return false;
        }
        if (m_pending.isEmpty()) {
            if (!part.isEmpty())
                lines.append(QString::fromUtf8(part));
        } else {
            m_pending.append(part);
            lines.append(QString::fromUtf8(m_pending));
            m_pending.clear();
        }
    }
    const QByteArrayView rest = bytes.sliced(from);
    // The unfinished line is bounded too, otherwise a body without a newline would make m_pending
    // grow without end.
    if (m_pending.size() + rest.size() > m_maxLine) {
        m_pending.clear();
        m_spent = true;
        return false;
    }
    m_pending.append(rest);
    return true;
}

QString LineSplitter::finish()
{
    // A character cut off by the end of the body decodes as a replacement character.
    const QString rest = QString::fromUtf8(m_pending);
    m_pending.clear();
    return rest;
}

// ------------------------------------------------------------------------------------------------
// JsonProcessor

JsonProcessor::JsonProcessor(qsizetype maxBuffer) : m_maxBuffer(maxBuffer) {}

void JsonProcessor::resetScan()
{
    m_pos = 0;
    m_start = -1;
    m_depth = 0;
    m_inString = false;
    m_escape = false;
}

bool JsonProcessor::processData(const QString& text, const std::function<void(const QString&)>& callback)
{
    m_buffer.append(text);
    for (;;) {
        if (m_start < 0) {
            const qsizetype open = m_buffer.indexOf(QLatin1Char('{'), m_pos);
            if (open < 0) {
                // Nothing has begun: what is here is text between objects.
                m_buffer.clear();
                resetScan();
                return true;
            }
            m_start = open;
            m_pos = open + 1;
            m_depth = 1;
        }
        qsizetype end = -1;
        const QChar* data = m_buffer.constData();
        const qsizetype size = m_buffer.size();
        for (qsizetype i = m_pos; i < size; ++i) {
            const QChar c = data[i];
            if (m_inString) {
                if (m_escape)
                    m_escape = false;
                else if (c == QLatin1Char('\\'))
                    m_escape = true;
                else if (c == QLatin1Char('"'))
                    m_inString = false;
            } else if (c == QLatin1Char('"')) {
                m_inString = true;
            } else if (c == QLatin1Char('{')) {
                ++m_depth;
            } else if (c == QLatin1Char('}')) {
                if (--m_depth == 0) {
                    end = i;
                    break;
                }
            }
        }
        if (end < 0) {
            // With "ab{" the brace is at 2 and m_pos becomes 3; cutting two characters leaves
            // m_start at 0 and m_pos at 1, so a following "}" is scanned from index 1 and closes
            // the object.
            m_pos = size;
            if (m_start > 0) {
                // Keep only the unfinished object.
                m_buffer.remove(0, m_start);
                m_pos -= m_start;
                m_start = 0;
            }
            // Only an unfinished object counts against the bound; one that closes during this call
            // is handed over whatever its length.
            return m_buffer.size() <= m_maxBuffer;
        }
        const QString piece = m_buffer.mid(m_start, end - m_start + 1);
        try {
            callback(piece);
        } catch (...) {
            // The piece stays and is met again with the next text.
            m_buffer.remove(0, m_start);
            // The object will be scanned again from its brace, so the old depth and position must
            // not carry over. The exception ends here and the caller sees true.
            resetScan();
            return true;
        }
        m_buffer.remove(0, end + 1);
        resetScan();
    }
}

// ------------------------------------------------------------------------------------------------
// ReplyReader

ReplyReader::ReplyReader(QNetworkReply* reply, QObject* parent) : QObject(parent), m_reply(reply)
{
    m_replyLinks << connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyReader::checkStart)
                 << connect(reply, &QNetworkReply::readyRead, this, &ReplyReader::readPiece)
                 << connect(reply, &QNetworkReply::finished, this, &ReplyReader::onFinished)
                 << connect(reply, &QObject::destroyed, this, [this] {
                        // The reply was destroyed by someone else before it ended. Qt has already
                        // cleared m_reply, so finishWithFailure() does not touch the dying object.
                        if (!m_done)
                            finishWithFailure(QStringLiteral("the connection was closed"));
                    });
}

// The reader disposes of the reply it was given. The links go first because abort() emits
// finished(), which would otherwise run the callbacks from inside the destructor.
ReplyReader::~ReplyReader()
{
    m_replyLinks.drop();
    if (m_reply) {
        if (!m_reply->isFinished())
            m_reply->abort();
        m_reply->deleteLater();
    }
}

void ReplyReader::checkStart()
{
    if (m_begun || m_done || !m_reply)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    // A redirect that has finished without being followed falls through to the range check and
    // fails with its status, such as 302.
    const int code = status.toInt();
    // A redirect is followed by the network layer; its own headers are not the reply's.
    if (code >= 300 && code <= 399 && m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid() &&
        !m_reply->isFinished())
        return;
    if (code < 200 || code > 299) {
        // An error page is never handed over as a reply.
        finishWithFailure(QStringLiteral("HTTP status %1").arg(code));
        return;
    }
    m_begun = true;
    if (onStarted)
        onStarted();
}

void ReplyReader::readPiece()
{
    if (m_done || !m_reply)
        return;
    checkStart();
    if (!m_begun || m_done)
        return;
    // Counted as handed over, after any decompression; nothing past the bound is handed over.
    const qint64 room = m_maxBody - m_received;
    // With a bound of 100 and 90 received, 10 more bytes pass; 11 waiting bytes fail the reply and
    // none of the 11 is handed over.
    if (m_reply->bytesAvailable() > room) {
        finishWithFailure(QStringLiteral("the reply is larger than %1 bytes").arg(m_maxBody));
        return;
    }
    const QByteArray piece = m_reply->readAll();
    m_received += piece.size();
    if (!piece.isEmpty() && onPiece)
        onPiece(piece);
}

void ReplyReader::onFinished()
{
    if (m_done || !m_reply)
        return;
    if (m_reply->error() == QNetworkReply::NoError) {
        checkStart();
        if (m_done)
            return;
        // Takes what is still buffered, so the last piece reaches onPiece before onEnded.
        readPiece();
        if (m_done)
            return;
        if (!m_begun) {
            finishWithFailure(QStringLiteral("the reply has no status"));
            return;
        }
        m_done = true;
        if (onEnded)
            onEnded();
        return;
    }
    // What arrived before the failure is still handed over.
    if (m_begun)
        readPiece();
    // The read above may already have reported a failure, for passing the bound or through fail()
    // called in a callback.
    if (!m_done)
        finishWithFailure(m_reply->errorString());
}

void ReplyReader::fail(const QString& error)
{
    if (m_done)
        return;
    finishWithFailure(error);
}

void ReplyReader::abort()
{
    // The links stay in place here, so the finished() signal reaches onFinished(), which reports
    // the cancellation.
    if (m_reply && !m_reply->isFinished())
        m_reply->abort();
}

// Callers test m_done first. Setting it and dropping the links before abort() keeps the finished()
// signal from reporting a second failure.
void ReplyReader::finishWithFailure(const QString& error)
{
    m_done = true;
    m_replyLinks.drop();
    if (m_reply && !m_reply->isFinished())
        m_reply->abort();
    if (onFailed)
        onFailed(m_begun, error);
}
