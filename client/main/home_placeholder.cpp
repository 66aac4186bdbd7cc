/*
 * Shows a welcome page and, when its button is clicked, records the first run as over and puts a
 * new home page in front of it in the same stack, using the client and title the constructor was
 * given.
 */
#include "home_placeholder.h"

#include "common/zo_api.h"
#include "common/zo_globalvar.h"
#include "common/zo_prefs.h"
#include "gen_l10n/app_localizations.h"
#include "main/velnor_homepage.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

StartupWizardPlaceholder::StartupWizardPlaceholder(Velnor_API* api, QString title, QWidget* parent)
    : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Velnor_Startup_Wizard"));
    auto* stack = new QStackedLayout(this);
    auto* welcome = new QWidget(this);
    auto* column = new QVBoxLayout(welcome);
    column->addStretch();
    auto* text = new QLabel(zhen(QStringLiteral("欢迎"), QStringLiteral("Welcome")), welcome);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    auto* start = new QPushButton(zhen(QStringLiteral("开始使用"), QStringLiteral("Get started")), welcome);
    start->setObjectName(QStringLiteral("wizardDone"));
    column->addWidget(start, 0, Qt::AlignCenter);
    column->addStretch();
    stack->addWidget(welcome);
    connect(start, &QPushButton::clicked, this, [this, stack, title] {
        velnor::Preferences::instance().setBool(QStringLiteral("firstrun"), false);
        // The client gets the current host before the home page is made, because that page's
        // constructor already starts DoInit() on the client.
        m_api->host = g_host;
        auto* home = new VelnorHomePage(m_api, title, this);
        stack->addWidget(home);
        stack->setCurrentWidget(home);
    });
}
