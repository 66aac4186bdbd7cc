#include "home_placeholder.h"

#include "gen_l10n/app_localizations.h"

HomePagePlaceholder::HomePagePlaceholder(Velnor_API* api, const QString& title, QWidget* parent)
    : QLabel(title, parent), m_api(api)
{
    setObjectName(QStringLiteral("VelnorHomePage"));
    setAlignment(Qt::AlignCenter);
}

StartupWizardPlaceholder::StartupWizardPlaceholder(Velnor_API* api, QWidget* parent)
    : QLabel(zhen(QStringLiteral("欢迎"), QStringLiteral("Welcome")), parent), m_api(api)
{
    setObjectName(QStringLiteral("Velnor_Startup_Wizard"));
    setAlignment(Qt::AlignCenter);
}
