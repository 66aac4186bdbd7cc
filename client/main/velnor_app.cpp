/*
 * Takes the program from a progress page to its first real page. The constructor shows the
 * progress page, applies the theme and starts a coroutine that waits for the preferences. It then
 * settles the process-wide language, region, host and debug flag from them, hands the host and
 * beginner tips to the shared client, and last makes the wizard or the home page. That order
 * matters, as the home page reads g_host while it is being built.
 */
#include "velnor_app.h"

#include "build_settings.h"
#include "service/zo_api.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "service/zo_json.h"
#include "service/zo_log.h"
#include "service/zo_prefs.h"
#include "account/zo_startup_wizard.h"
#include "main/velnor_homepage.h"
#include "state/root_state.h"
#include "kit/zo_progress.h"

#include <QApplication>
#include <QLocale>
#include <QStackedLayout>

using velnor::print;

Velnor::Velnor(QWidget* parent) : QWidget(parent), m_stack(new QStackedLayout(this))
{
    m_stack->addWidget(makeProgressPage(this));
    zo_theme::followInApplication();
    connect(&rootStore(), &RootStore::themeChanged, this, &Velnor::applyTheme);
    applyTheme();
    build();
}

Velnor::Settled Velnor::applyPreferences(velnor::Preferences& prefs)
{
    g_host = velnor::chooseHost(true, QString());
    const bool debug = prefs.getBool(QStringLiteral("velnorDebug")).value_or(false);
    // A stored language or area other than "zh" or "en" counts as absent.
    const QString local = prefs.getString(QStringLiteral("local")).value_or(QString());
    if (velnor::isKnownLanguage(local))
        g_uiLanguage = local;
    Settled out;
    out.firstrun = prefs.getBool(QStringLiteral("firstrun")).value_or(true);
    const bool restart = prefs.getBool(QStringLiteral("restartapp")).value_or(false);
    const QString area = prefs.getString(QStringLiteral("uselocal")).value_or(QString());
    // Unlike the language, which keeps its earlier value, the region has a fixed fallback: a
    // stored "en" gives "en", while "fr" or nothing gives "zh".
    g_region = velnor::isKnownLanguage(area) ? area : QStringLiteral("zh");
    out.appTitle = g_uiLanguage != QLatin1String("en") ? QStringLiteral("品卓云") : QStringLiteral("PendrelCloud");
    g_debugMode = debug;
    if (restart)
        prefs.setBool(QStringLiteral("restartapp"), false);
    if (!g_debugMode) {
        // Outside debug mode this replaces the host chosen at the top, so it has to come after
        // g_region is set.
        g_host = velnor::chooseHost(false, g_region);
        g_wechatAppId = QString::fromUtf8(velnor::build::kWechatAppId);
    }
    print(QStringLiteral("host: %1 region: %2").arg(g_host, g_region));
    return out;
}

void Velnor::loadBeginnerTips(velnor::Preferences& prefs, Velnor_API& api)
{
    Json tips = Json::object();
    if (auto text = prefs.getString(QStringLiteral("beginner"))) {
        tips = parseJson(text->toUtf8());
        if (!tips.is_object())
            tips = Json::object();  // only the program writes it; an unreadable value starts afresh
    } else {
        tips = Json{{"adddevice", false}, {"selectaudio", false}, {"enterplayaudio", false}, {"audioplaytips", false}};
    }
    api.beginnerTips = tips;
    // A stored {"adddevice": true} gains "audioplaytips": false and is saved at once; an
    // unreadable value ends up with that key alone. With nothing stored, the defaults above
    // already hold the key and no save happens here.
    if (!api.beginnerTips.contains("audioplaytips")) {
        api.beginnerTips["audioplaytips"] = false;
        if (!api.prefs)
            api.prefs = &prefs;
        api.savebeginner();
    }
}

QCoro::Task<> Velnor::build()
{
    QPointer<Velnor> self(this);
    velnor::Preferences* prefs = co_await velnor::Preferences::instance().ready();
    // The widget can be destroyed during the wait, so no member may be touched before this check.
    if (!self)
        co_return;
    print(QStringLiteral("preferences loaded ----------"));
    const Settled settled = applyPreferences(*prefs);

    Velnor_API* api = g_api();
    api->host = g_host;
    loadBeginnerTips(*prefs, *api);

    QApplication::setApplicationDisplayName(settled.appTitle);
    QLocale::setDefault(QLocale(g_uiLanguage == QLatin1String("zh") ? QLocale::Chinese : QLocale::English));
    if (settled.firstrun) {
        auto* wizard = new Velnor_Startup_Wizard(api, this);
        QPointer<Velnor_Startup_Wizard> guard(wizard);
        // The wizard hands over to the home page, which takes its place.
        wizard->onDone = [this, api, guard](const QString& title) {
            auto* home = new VelnorHomePage(api, title, this);
            m_stack->addWidget(home);
            m_stack->setCurrentWidget(home);
            m_home = home;
            // The running callback is stored in the wizard, so deleting the wizard at once would
            // destroy the lambda under its own feet.
            if (guard)
                guard->deleteLater();
        };
        m_home = wizard;
    } else {
        m_home = new VelnorHomePage(api, settled.appTitle, this);
    }
    m_stack->addWidget(m_home);
    m_stack->setCurrentWidget(m_home);
    emit built();
}

void Velnor::applyTheme()
{
    setPalette(zo_theme::pagePalette(palette()));
    setAutoFillBackground(true);
}
