#include "zo_spotting_pen_location.h"

#include "service/zo_api.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_icons.h"
#include "kit/zo_other.h"
#include "kit/zo_web.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_page.h"

#include <QToolButton>
#include <QVBoxLayout>

QString spottingMapUrl(const Velnor_API& api, const QString& devid)
{
    const Query query{{QStringLiteral("access_token"), api.accessToken}, {QStringLiteral("devid"), devid}};
    return api.buildUrl(QStringLiteral("/map.html"), query);
}

bool spottingSameOrigin(const QUrl& url, const QUrl& home)
{
    if (!url.isValid() || !home.isValid())
        return false;
    const auto defaultPort = [](const QUrl& u) {
        const QString scheme = u.scheme().toLower();
        return u.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
    };
    return url.scheme().compare(home.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(home.host(), Qt::CaseInsensitive) == 0 && defaultPort(url) == defaultPort(home);
}

Velnor_Spotting_pen_Localtion::Velnor_Spotting_pen_Localtion(Velnor_API* api, QString devid, QString devname, QWidget* parent)
    : QWidget(parent), m_api(api), m_devid(std::move(devid)), m_devname(std::move(devname))
{
    setObjectName(QStringLiteral("Velnor_Spotting_pen_Localtion"));
    InitMapReturn();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_titleBar = new Zo_PageBar(m_devname + zhen(QStringLiteral("-定位和轨迹"), QStringLiteral("-Location and Trajectory")), nullptr,
                                this);
    m_titleBar->backButton()->setVisible(true);
    connect(m_titleBar->backButton(), &QToolButton::clicked, this, &Velnor_Spotting_pen_Localtion::backRequested);
    column->addWidget(m_titleBar);

    // The address is read now, from the client's protocol, host and token; it is never printed.
    const QString url = spottingMapUrl(*m_api, m_devid);
    const QUrl home(url);
    // The page needs the token, so the view stays on the service's own host: a link or a
    // redirect elsewhere is not followed.
    m_web = new Zo_Web(url, {}, this, [home](const QUrl& next) { return spottingSameOrigin(next, home); });
    column->addWidget(m_web, 1);

    // The refresh icon loads the map page again, in a view made anew: also where the page could
    // not be shown.
    m_refresh = new Zo_IconButton(40, 40, zoIcon(ZoIcon::Refresh), 24, [this] {
        if (m_web)
            m_web->reload();
    });
    m_refresh->setObjectName(QStringLiteral("refreshMap"));
    m_refresh->setToolTip(zhen(QStringLiteral("刷新"), QStringLiteral("Refresh")));
    m_titleBar->addAction(m_refresh);
}
