#include "af_dashboard.h"

#include "service/zo_api.h"
#include "service/zo_log.h"
#include "kit/zo_web.h"
#include "gen_l10n/app_localizations.h"

#include <QPalette>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

using velnor::print;

namespace {

// The handler the page puts in the client's dealer-change slot; its page tells whose it is.
struct AIFlowDashboardOdmHandler {
    QPointer<AIFlow_Dashboard> page;
    void operator()() const
    {
        if (page)
            page->onODMChange();
    }
};

}  // namespace

QUrl AIFlow_Dashboard::monitorUrl(const QString& host)
{
    // A host name or address with an optional port, nothing else: no user, path or query.
    static const QRegularExpression plainHost(QStringLiteral(R"(^(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9.-]+)(:[0-9]{1,5})?$)"));
    if (!plainHost.match(host).hasMatch())
        return QUrl();
    QUrl url(QStringLiteral("https://") + host + QStringLiteral("/bigdata-v2/"), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QUrl();
    url.setFragment(QStringLiteral("/monitor"));
    return url;
}

AIFlow_Dashboard::AIFlow_Dashboard(Velnor_API* api, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("AIFlow_Dashboard"));
    // Replaces whatever handler was there; the page never takes it out again. The handler holds
    // only a guarded pointer, so calling it after the page closed does nothing.
    m_api->onOdmChanged = AIFlowDashboardOdmHandler{this};

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("monitorBox"));
    box->setAutoFillBackground(true);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Window, Qt::black);
    box->setPalette(pal);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box, 1);

    m_monitor = monitorUrl(m_api->host);
    if (m_monitor.isEmpty()) {
        print(QStringLiteral("statistics page: no monitoring address for this host"));
        m_web = new Zo_Web(QStringLiteral("<p style=\"color:#ccc;font-family:sans-serif\">") +
                               zhen(QStringLiteral("监控页面不可用"), QStringLiteral("The monitoring page is not available")).toHtmlEscaped() +
                               QStringLiteral("</p>"),
                           {}, box);
    } else {
        m_web = new Zo_Web(m_monitor.toString(), {}, box);
    }
    inner->addWidget(m_web);
}

bool AIFlow_Dashboard::holdsOdmSlot() const
{
    const auto* installed = m_api->onOdmChanged.target<AIFlowDashboardOdmHandler>();
    return installed && installed->page == this;
}
