#pragma once
// The interface language. Screens keep their Chinese and English texts side by side and pick one.

#include <QString>

// The interface language, "zh" or "en", settled by the app root at start.
extern QString g_uiLanguage;

class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;
    virtual QString localeName() const = 0;
    // The object of the current interface language (g_uiLanguage).
    static const AppLocalizations& of();
    // Only "en" and "zh" are supported; anything else returns null.
    static const AppLocalizations* load(const QString& languageCode);
    static bool isSupported(const QString& languageCode);
};

class AppLocalizationsZh : public AppLocalizations {
public:
    QString localeName() const override { return QStringLiteral("zh"); }
};

class AppLocalizationsEn : public AppLocalizations {
public:
    QString localeName() const override { return QStringLiteral("en"); }
};

// True when the interface is Chinese.
bool isZh();
// The Chinese or the English text, by the interface language.
inline QString zhen(const QString& zh, const QString& en) { return isZh() ? zh : en; }
