/*
 * Shows a picture fetched from a URL as a circle, with a built-in picture in its place until then.
 * setUrl() gives up the fetch before it, starts a new one and hands the body to decodeFetched(),
 * which shows the picture once a worker has decoded it. Two checks drop late results: m_current
 * tells whether a finished reply is still wanted, m_fetch whether a finished decode is.
 */
#include "zo_avatar.h"

#include "service/zo_globalvar.h"
#include "kit/zo_picture_decode.h"
#include "kit/zo_pictures.h"
#include "service/zo_reply.h"

#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

// The picture is scaled until its shorter side fits, and the longer one sticks out evenly: 200 x
// 100 at size 50 becomes 100 x 50, drawn at x = -25.
QPixmap ZoAvatar::circled(const QPixmap& source, int size)
{
    QPixmap out(size, size);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addEllipse(0, 0, size, size);
    p.setClipPath(path);
    const QPixmap filled = source.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    p.drawPixmap((size - filled.width()) / 2, (size - filled.height()) / 2, filled);
    return out;
}

ZoAvatar::ZoAvatar(int size, QWidget* parent) : QLabel(parent), m_size(size)
{
    setObjectName(QStringLiteral("avatar"));
    setFixedSize(size, size);
    showPicture(builtInPicture(size), true);
}

QPixmap ZoAvatar::builtInPicture(int size)
{
    return zoRoundPicture(QStringLiteral("assets/images/user.png"), size);
}

void ZoAvatar::showPicture(const QPixmap& picture, bool builtIn)
{
    m_builtIn = builtIn;
    // The built-in picture already comes round and in this size.
    setPixmap(builtIn ? picture : circled(picture, m_size));
}

void ZoAvatar::setUrl(const QString& url)
{
    if (url == m_url)
        return;
    m_url = url;
    // Raised for an empty or refused address too, so a decode still running for the earlier one is
    // dropped.
    ++m_fetch;
    // A picture still loading for the address before is no longer wanted.
    if (QNetworkReply* before = m_current.data()) {
        // Cleared before abort(), which can emit finished() before it returns; the handler must
        // already see that this reply is given up.
        m_current = nullptr;
        before->abort();
    }
    if (url.isEmpty()) {
        showPicture(builtInPicture(m_size), true);
        return;
    }
    if (!isFetchableUrl(QUrl(url))) {
        showPicture(builtInPicture(m_size), true);
        emit loaded(false);
        return;
    }
    // Tested after the abort above, whose handler may have let the manager go.
    if (!m_http)
        m_http = new BoundedNetworkManager(this);
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(20000);
    QNetworkReply* reply = m_http->get(request);
    readReplyBodyInPieces(reply, kMaxPictureBytes);
    endWithAccount(reply);
    m_current = reply;
    QPointer<ZoAvatar> self(this);
    connect(reply, &QNetworkReply::finished, this, [self, reply] {
        reply->deleteLater();
        if (!self)
            return;
        if (!self->m_http->busy()) {
            self->m_http->deleteLater();
            self->m_http = nullptr;
        }
        if (self->m_current != reply)
            return;  // given up for another address
        self->m_current = nullptr;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || replyBodyTooLarge(reply) || status < 200 || status >= 300) {
            self->showPicture(builtInPicture(self->m_size), true);
            emit self->loaded(false);
            return;
        }
        self->decodeFetched(takeReplyBody(reply));
    });
}

void ZoAvatar::decodeFetched(const QByteArray& bytes)
{
    auto* watcher = new QFutureWatcher<QImage>(this);
    const int fetch = m_fetch;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, fetch] {
        watcher->deleteLater();
        if (fetch != m_fetch)
            return;  // given up for another address
        const QPixmap pm = QPixmap::fromImage(watcher->result());
        // A null image means that the bytes could not be decoded.
        const bool ok = !pm.isNull();
        showPicture(ok ? pm : builtInPicture(m_size), !ok);
        emit loaded(ok);
    });
    watcher->setFuture(zoDecodePictureLater(bytes, QSize(m_size, m_size), Qt::KeepAspectRatioByExpanding));
}
