/*
 * Lays out the settings page as one scrolled column: a heading with a rule, then the role section
 * above the price-base section. The page fetches nothing itself; it hands the same API object to
 * both sections and keeps their pointers for callers.
 */
#include "zo_be_setup.h"

#include "backoffice/zo_be_page_kit.h"
#include "backoffice/zo_be_setup_pricebase.h"
#include "backoffice/zo_be_setup_role.h"
#include "service/zo_globalvar.h"
#include "gen_l10n/app_localizations.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

Velnor_Backend_Setup::Velnor_Backend_Setup(Velnor_API* api, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Velnor_Backend_Setup"));
    QWidget* body = zo_be_page_kit::scrolledBody(this);
    // Leaves 1280 for the sections once the left and right margins of 16 each are taken off.
    body->setMaximumWidth(1280 + 32);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(16);

    auto* heading = new QWidget(body);
    auto* headingColumn = new QVBoxLayout(heading);
    headingColumn->setContentsMargins(0, 0, 0, 0);
    headingColumn->setSpacing(6);
    QLabel* title = zo_be_page_kit::boldLabel(zhen(QStringLiteral("系统设置"), QStringLiteral("System Settings")), 32, heading);
    title->setObjectName(QStringLiteral("pageHeading"));
    headingColumn->addWidget(title);
    headingColumn->addWidget(zo_be_page_kit::rule(heading));
    column->addWidget(heading);

    // Each section loads its own list; neither names a dealer.
    m_roles = new Velnor_Backend_Setup_role(api, body);
    // The fixed height keeps a long list from stretching the column; the stretch added last takes
    // the space left below.
    m_roles->setFixedHeight(kSectionHeight);
    column->addWidget(m_roles);
    m_priceBase = new Velnor_Backend_Setup_PriceBase(api, body);
    m_priceBase->setFixedHeight(kSectionHeight);
    column->addWidget(m_priceBase);
    column->addStretch(1);
}
