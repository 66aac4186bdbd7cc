/*
 * Opens a placeholder page with a centred notice, titled with the route's name, and suspends the
 * caller until it closes; the result is always false.
 */
#include "af_flow_designer_entry.h"

#include "common/zo_common_page.h"
#include "common/zo_common_overlay.h"
#include "gen_l10n/app_localizations.h"

#include <QLabel>
#include <QVBoxLayout>

QCoro::Task<bool> openAIFlowDesignHomepage(QWidget* context, Velnor_API*, bool, Json route)
{
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("AIFlowDesignHomepage"));
    auto* column = new QVBoxLayout(page);
    auto* label = new QLabel(zhen(QStringLiteral("此页面即将推出"), QStringLiteral("This page is coming soon")), page);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    const QString name = jsonString(route, "name");
    ZoFullPage* full = pushPage(context, page, name);
    ZoPending<bool> closed;
    // Must be set before the await below, which nothing else here would wake.
    full->onClosed = [closed] { closed.set(true); };
    co_await closed;
    co_return false;
}
