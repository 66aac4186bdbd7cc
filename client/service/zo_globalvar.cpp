/*
 * Holds the process-wide settings and decides which service host and web site apply. The build's
 * values are the defaults; an override replaces them for later calls, as the lookups read the
 * current state each time.
 */
#include "zo_globalvar.h"

#include "build_settings.h"

QString g_region = QStringLiteral("zh");
bool g_debugMode = false;
QString g_host;
QString g_wechatAppId;

namespace velnor {

namespace {
struct Hosts {
    QString cn = QString::fromUtf8(build::kHostCn);
    QString overseas = QString::fromUtf8(build::kHostOverseas);
    QString test = QString::fromUtf8(build::kHostTest);
};
// Built on first use, so it does not depend on the order in which files initialise their statics.
Hosts& hosts()
{
    static Hosts h;
    return h;
}
}  // namespace

void overrideHosts(const QString& cn, const QString& overseas, const QString& test)
{
    // An empty cn leaves the build's values in place, whatever the other two hold.
    hosts() = Hosts{};
    if (!cn.isEmpty())
        hosts() = Hosts{cn, overseas, test};
}

QString chooseHost(bool debugMode, const QString& region)
{
    if (debugMode)
        return hosts().test;
    if (region == QLatin1String("en"))
        return hosts().overseas;
    return hosts().cn;
}

bool isMakerHost(const QString& host)
{
    // Follows an override; the test host does not count.
    return host == hosts().cn || host == hosts().overseas;
}

namespace {
QString& websiteOverride()
{
    static QString site;
    return site;
}
}  // namespace

QString website()
{
    return websiteOverride().isEmpty() ? QString::fromUtf8(build::kWebsite) : websiteOverride();
}

void overrideWebsite(const QString& site)
{
    websiteOverride() = site;
}

}  // namespace velnor
