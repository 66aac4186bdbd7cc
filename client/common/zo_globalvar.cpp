/*
 * Holds process-wide settings, picks the server host and supplies the theme colours. The host
 * functions share one set of hosts, which starts from the build settings and can be replaced
 * through overrideHosts(). Colours follow the brightness in the root store at the time of the
 * call, so a palette made earlier keeps its old colours.
 */
#include "zo_globalvar.h"

#include "build_settings.h"
#include "state/root_state.h"

#include <QWidget>

QString g_uiLanguage = QStringLiteral("zh");
QString g_region = QStringLiteral("zh");
bool g_debugMode = false;
QString g_host;
QString g_wechatAppId;
// Turns null when the widget is destroyed.
QPointer<QWidget> g_navigatorKey;

namespace velnor {

namespace {
struct Hosts {
    QString cn = QString::fromUtf8(build::kHostCn);
    QString overseas = QString::fromUtf8(build::kHostOverseas);
    QString test = QString::fromUtf8(build::kHostTest);
};
Hosts& hosts()
{
    static Hosts h;
    return h;
}
}  // namespace

void overrideHosts(const QString& cn, const QString& overseas, const QString& test)
{
    // Going back to the build values first means an empty `cn` undoes an earlier override; the
    // other two are then ignored.
    hosts() = Hosts{};
    if (!cn.isEmpty())
        hosts() = Hosts{cn, overseas, test};
}

QString chooseHost(bool debugMode, const QString& region)
{
    // Debug mode wins over the region: (true, "en") gives the test host.
    if (debugMode)
        return hosts().test;
    // The match is exact, so "EN" or an empty region gets the `cn` host.
    if (region == QLatin1String("en"))
        return hosts().overseas;
    return hosts().cn;
}

bool isMakerHost(const QString& host)
{
    return host == hosts().cn || host == hosts().overseas;
}

}  // namespace velnor

const zo_theme_color& zo_theme::light()
{
    // Values are matched by position, so their order matters.
    static const zo_theme_color palette{
        QColor(Qt::white),       QColor(Qt::black),       QColor(0xFF888888u), QColor(0xFF555555u),
        QColor(0xFFE4E6E8u),     QColor(0xFFE4E6E8u),     QColor(0xFFCCCCCCu), QColor(0xFF2196F3u),
        QColor(0xFF88888Cu),     QColor(0xFFF44336u),     QColor(0xFFA8A8ACu), QColor(0xFFFAF9F8u),
    };
    return palette;
}

const zo_theme_color& zo_theme::dark()
{
    static const zo_theme_color palette{
        QColor(0xFF18181Cu),     QColor(Qt::white),       QColor(0xFF69F0AEu), QColor(0xFFF44336u),
        QColor(0xFF28282Cu),     QColor(0xFF18181Cu),     QColor(0xFF555555u), QColor(0xFF008800u),
        QColor(0xFF48484Cu),     QColor(0xFFAAAAAAu),     QColor(0xFF38383Cu), QColor(0xFF222222u),
    };
    return palette;
}

const zo_theme_color& zo_theme::theme()
{
    return rootStore().state().theme.brightness == Brightness::Dark ? dark() : light();
}

QPalette zo_theme::pagePalette(QPalette base)
{
    const zo_theme_color& c = theme();
    // Without a colour group, setColor() covers active, inactive and disabled alike.
    base.setColor(QPalette::Window, c.background);
    base.setColor(QPalette::WindowText, c.text);
    base.setColor(QPalette::Base, c.background);
    base.setColor(QPalette::Text, c.text);
    base.setColor(QPalette::ButtonText, c.text);
    return base;
}
