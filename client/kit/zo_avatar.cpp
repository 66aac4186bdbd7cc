#include "zo_avatar.h"

#include "service/zo_globalvar.h"
#include "kit/zo_pictures.h"
#include "service/zo_reply.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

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
    setPixmap(builtIn ? picture : circled(picture, m_size));
}

void ZoAvatar::setUrl(const QString& url)
{
    if (url == m_url)
        return;
    m_url = url;
    if (url.isEmpty()) {
        showPicture(builtInPicture(m_size), true);
        return;
    }
    if (!isFetchableUrl(QUrl(url))) {
        showPicture(builtInPicture(m_size), true);
        emit loaded(false);
        return;
    }
    if (!m_http)
        m_http = new BoundedNetworkManager(this);
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(20000);
    QNetworkReply* reply = m_http->get(request);
    limitReplyBody(reply, kMaxPictureBytes);
    QPointer<ZoAvatar> self(this);
    connect(reply, &QNetworkReply::finished, this, [self, reply, url] {
        reply->deleteLater();
        if (!self)
            return;
        if (!self->m_http->busy()) {
            self->m_http->deleteLater();
            self->m_http = nullptr;
        }
        if (self->m_url != url)
            return;
        QPixmap pm;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool ok = reply->error() == QNetworkReply::NoError && !replyBodyTooLarge(reply) && status >= 200 && status < 300 && pm.loadFromData(reply->readAll());
        self->showPicture(ok ? pm : builtInPicture(self->m_size), !ok);
        emit self->loaded(ok);
    });
}
