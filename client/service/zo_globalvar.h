#pragma once
// Process-wide values: the area, the debug switch and the service hosts.

#include "gen_l10n/app_localizations.h"

#include <QString>

// Service area ("zh" or "en"), debug switch, service host and the WeChat application id, settled
// by the app root at start. The interface language, g_uiLanguage, is the localizations'.
extern QString g_region;
extern bool g_debugMode;
extern QString g_host;
extern QString g_wechatAppId;

namespace velnor {
// "zh" and "en" are the only languages and areas; anything else counts as absent.
inline bool isKnownLanguage(const QString& code) { return code == QLatin1String("zh") || code == QLatin1String("en"); }

// The host of an area in release mode, the test host in debug mode.
QString chooseHost(bool debugMode, const QString& region);
// Replaces the build's three hosts (China, overseas, test) for this process; empty restores them.
// Tests point every area at their own stand-in this way.
void overrideHosts(const QString& cn, const QString& overseas, const QString& test);
// True for the maker's China and overseas hosts.
bool isMakerHost(const QString& host);
// The maker's web site ("https://host:port", its privacy and support pages): the build's, unless
// replaced for this process (empty restores it). Tests point it at their own stand-in.
QString website();
void overrideWebsite(const QString& site);
}  // namespace velnor
