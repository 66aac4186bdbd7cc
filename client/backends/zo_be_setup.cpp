/*
 * Builds the system settings page: a heading above the role and price base sections, all in one
 * scroll area. The API pointer is only passed on to the two sections; the page makes no request
 * itself.
 */
#include "zo_be_setup.h"

#include "backends/zo_be_setup_pricebase.h"
#include "backends/zo_be_setup_role.h"
#include "common/zo_globalvar.h"
#include "gen_l10n/app_localizations.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

Velnor_Backend_Setup::Velnor_Backend_Setup(Velnor_API* api, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Velnor_Backend_Setup"));
    const zo_theme_color& c = zo_theme::theme();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* body = new QWidget(scroll);
    // The content may grow to 1280 pixels; the extra 32 covers the column's left and right margins
    // of 16 each.
    body->setMaximumWidth(1280 + 32);
    scroll->setWidget(body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(16);

    auto* heading = new QWidget(body);
    auto* headingColumn = new QVBoxLayout(heading);
    headingColumn->setContentsMargins(0, 0, 0, 0);
    headingColumn->setSpacing(6);
    auto* title = new QLabel(zhen(QStringLiteral("系统设置"), QStringLiteral("System Settings")), heading);
    title->setObjectName(QStringLiteral("pageHeading"));
    QFont tf = title->font();
    tf.setPixelSize(32);
    tf.setBold(true);
    title->setFont(tf);
    headingColumn->addWidget(title);
    auto* rule = new QFrame(heading);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background:%1;").arg(c.border.name()));
    headingColumn->addWidget(rule);
    column->addWidget(heading);

    // Each section loads its own list; neither names a dealer.
    m_roles = new Velnor_Backend_Setup_role(api, body);
    // Both sections have a fixed height, so a small window scrolls the page instead of squeezing
    // them.
    m_roles->setFixedHeight(kSectionHeight);
    column->addWidget(m_roles);
    m_priceBase = new Velnor_Backend_Setup_PriceBase(api, body);
    m_priceBase->setFixedHeight(kSectionHeight);
    column->addWidget(m_priceBase);
    // Takes up the height left over in a tall window, which keeps the heading and sections
    // together at the top.
    column->addStretch(1);
}
