/*
 * Picks one of two shared language objects by g_uiLanguage, which of() reads anew on each call.
 */
#include "app_localizations.h"

QString g_uiLanguage = QStringLiteral("zh");

bool AppLocalizations::isSupported(const QString& languageCode)
{
    return languageCode == QLatin1String("en") || languageCode == QLatin1String("zh");
}

const AppLocalizations* AppLocalizations::load(const QString& languageCode)
{
    static const AppLocalizationsZh zh;
    static const AppLocalizationsEn en;
    if (languageCode == QLatin1String("zh"))
        return &zh;
    if (languageCode == QLatin1String("en"))
        return &en;
    return nullptr;
}

const AppLocalizations& AppLocalizations::of()
{
    // Any value but "zh" becomes "en" first, so load() cannot return null here and the dereference
    // holds.
    return *load(g_uiLanguage == QLatin1String("zh") ? QStringLiteral("zh") : QStringLiteral("en"));
}

bool isZh()
{
    return dynamic_cast<const AppLocalizationsZh*>(&AppLocalizations::of()) != nullptr;
}
