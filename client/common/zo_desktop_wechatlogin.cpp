/*
 * Builds a page that covers its parent, with a back button above a centred notice.
 */
#include "zo_desktop_wechatlogin.h"

#include "gen_l10n/app_localizations.h"
#include "common/zo_icons.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

Zo_Desktop_Wechat_login::Zo_Desktop_Wechat_login(Velnor_API*, const QString&, const QString&, Zo_Mobile_login::OnCode onCode,
                                                 QWidget* parent)
    : QWidget(parent), m_onCode(std::move(onCode))
{
    setObjectName(QStringLiteral("Zo_Desktop_Wechat_login"));
    // By default close() only hides a widget; with this the back button deletes the page, so it
    // must live on the heap.
    setAttribute(Qt::WA_DeleteOnClose);
    // A child widget paints no background by default, and the parent would show through.
    setAutoFillBackground(true);
    if (parent)
        setGeometry(parent->rect());
    auto* column = new QVBoxLayout(this);
    auto* back = new QToolButton(this);
    back->setObjectName(QStringLiteral("back"));
    back->setIcon(zoIcon(ZoIcon::Back));
    back->setAutoRaise(true);
    column->addWidget(back, 0, Qt::AlignLeft);
    auto* text = new QLabel(zhen(QStringLiteral("微信扫码登录暂未开放"), QStringLiteral("WeChat QR sign-in is not available yet")), this);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text, 1);
    connect(back, &QToolButton::clicked, this, &QWidget::close);
    // Puts the page above its siblings but does not show it.
    raise();
}
