// ctest-label: screen
// Start-up: the entry routine, the app root's choices, the window set-up and restarts.

#include "dialog_helpers.h"
#include "fake_web_view.h"
#include "fixture.h"

#include "build_settings.h"
#include "kit/restartwidget.h"
#include "kit/zo_common_page.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_overlay.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "service/zo_log.h"
#include "kit/zo_other.h"
#include "kit/zo_web.h"
#include "service/zo_prefs.h"
#include "gen_l10n/app_localizations.h"
#include "main/app_entry.h"
#include "account/zo_startup_wizard.h"
#include "main/velnor_homepage.h"
#include "main/velnor_app.h"
#include "state/root_state.h"

#include "velnor/engine.h"
#include "velnor/plugin_registry.h"
#include "velnor/push_core.h"
#include "velnor/screen_info.h"
#include "velnor/url_launcher.h"
#include "velnor/window_manager.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>

using namespace testsupport;
using velnor::Preferences;

namespace {

// An engine over a plain widget. The app root is built inside `content`, where a test can look it
// up, and the error handler is kept so that a test can call it directly in place of a real
// uncaught error.
class FakeEngine : public velnor::Engine {
public:
    QWidget window;
    // A child of `window`, which deletes it. It has to be declared after `window`, because members
    // are initialised in order of declaration.
    QWidget* content = new QWidget(&window);
    std::function<void(const QString&, const QString&)> errorHandler;
    QWidget* view() override { return content; }
    QStringList arguments() const override { return {"--ignored"}; }
    void setErrorHandler(std::function<void(const QString&, const QString&)> h) override { errorHandler = std::move(h); }
};

// The default size is large enough that window set-up does not maximize; windowSetup assigns other
// sizes to reach the other branch.
class FakeScreen : public velnor::ScreenInfo {
public:
    QSize size{2560, 1440};
    QSize viewPhysicalSize() const override { return size; }
    QString deviceInfo() const override { return "fake device"; }
};

// Logs each command in order, so a test can compare the whole sequence. `isMaximized()` and
// `isVisible()` are read from that log: once "show" or "maximize" is in it they stay true for the
// life of the object.
class FakeWindowManager : public velnor::WindowManager {
public:
    QStringList calls;
    velnor::WindowOptions options;
    void ensureInitialized() override { calls << "init"; }
    // `ready` runs from the event loop, after this call has returned. windowSetup relies on that
    // when it first sees only "init" and "wait", and "show" later.
    void waitUntilReadyToShow(const velnor::WindowOptions& o, std::function<void()> ready) override
    {
        options = o;
        calls << "wait";
        // The callback is captured by copy, since the parameter is gone by the time the timer
        // fires.
        QTimer::singleShot(0, [ready] { ready(); });
    }
    void show() override { calls << "show"; }
    void focus() override { calls << "focus"; }
    void maximize() override { calls << "maximize"; }
    bool isMaximized() const override { return calls.contains("maximize"); }
    bool isVisible() const override { return calls.contains("show"); }
    // Reports the size asked for in `waitUntilReadyToShow`; there is no real window to measure.
    QSize size() const override { return options.size; }
};

QString host(const char* h) { return QString::fromUtf8(h); }

// The system's browser: notes the pages it is given, or (on a desktop without one) takes none.
class FakeBrowser : public velnor::UrlLauncher {
public:
    explicit FakeBrowser(bool opens) : m_opens(opens) {}
    bool launchUrl(const QUrl& url) override
    {
        if (m_opens)
            opened << url;
        return m_opens;
    }
    QList<QUrl> opened;

private:
    bool m_opens;
};

}  // namespace

// Qt Test runs the slots in the order declared here and feeds each test from the `_data` slot of
// the same name. The language, the plugin registry, the root store and the client are global and
// outlast a test, so each test sets what it depends on and puts back what a later one needs. For
// example, themeToggle expects the light theme, so restartKeepsClientAndTheme, which runs before
// it, toggles twice.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void hostChoice_data();
    void hostChoice();
    void emptyStore();
    void beginnerTips_data();
    void beginnerTips();
    void windowSetup_data();
    void windowSetup();
    void appStartsAgainstStandin();
    void restartKeepsClientAndTheme();
    void themeToggle();
    void wizardWithoutWebEngineReachesMainPage_data();
    void wizardWithoutWebEngineReachesMainPage();
};

// The first four columns are input, the last four are what must come out. Language and region are
// settled separately: the host follows the region, unless debug is on, and the language does not
// affect it.
void TestStartup::hostChoice_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("local");     // stored "local", "" for absent
    QTest::addColumn<QString>("uselocal");  // stored "uselocal", "" for absent
    QTest::addColumn<bool>("debug");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("wechat");

    QTest::newRow("zh system, nothing stored") << "zh" << "" << "" << false << "zh" << "zh" << host(velnor::build::kHostCn) << true;
    QTest::newRow("en system, area en") << "en" << "" << "en" << false << "en" << "en" << host(velnor::build::kHostOverseas) << true;
    // Begins with "en", the language already settled for a French system. The step from "fr"
    // itself is covered by appStartsAgainstStandin, which hands it to the entry routine.
    QTest::newRow("fr system becomes en") << "en" << "" << "zh" << false << "en" << "zh" << host(velnor::build::kHostCn) << true;
    QTest::newRow("stored zh overrides en") << "en" << "zh" << "" << false << "zh" << "zh" << host(velnor::build::kHostCn) << true;
    // Debug outranks the area: both debug rows get the test host, while the region still takes the
    // stored value. The WeChat id stays empty in both.
    QTest::newRow("debug: test host") << "zh" << "" << "en" << true << "zh" << "en" << host(velnor::build::kHostTest) << false;
    QTest::newRow("debug, area zh") << "en" << "en" << "zh" << true << "en" << "zh" << host(velnor::build::kHostTest) << false;
    QTest::newRow("unknown area counts as absent") << "zh" << "" << "fr" << false << "zh" << "zh" << host(velnor::build::kHostCn) << true;
    // "de" is dropped and the system's "en" stays. With no stored area the region falls to "zh",
    // so an English interface goes with the Chinese host.
    QTest::newRow("unknown language ignored") << "en" << "de" << "" << false << "en" << "zh" << host(velnor::build::kHostCn) << true;
}

void TestStartup::hostChoice()
{
    QFETCH(QString, system);
    QFETCH(QString, local);
    QFETCH(QString, uselocal);
    QFETCH(bool, debug);
    Profile profile;
    auto& prefs = Preferences::instance();
    wait(prefs.ready());
    // An empty column leaves the key unwritten instead of storing "", so that `applyPreferences`
    // meets a key that is really absent.
    if (!local.isEmpty())
        prefs.setString("local", local);
    if (!uselocal.isEmpty())
        prefs.setString("uselocal", uselocal);
    prefs.setBool("velnorDebug", debug);
    // `applyPreferences` starts from the language already in this global and replaces it only with
    // a stored one it knows: "en" with "zh" stored gives "zh", "en" with "de" stored stays "en".
    g_uiLanguage = system;
    // The id is global and would keep the value of an earlier row, which would spoil the debug
    // rows that expect it still empty afterwards.
    g_wechatAppId.clear();

    const Velnor::Settled settled = Velnor::applyPreferences(prefs);
    QTEST(g_uiLanguage, "language");
    QTEST(g_region, "region");
    QTEST(g_host, "host");
    QCOMPARE(g_debugMode, debug);
    QTEST(!g_wechatAppId.isEmpty(), "wechat");
    // The title goes by the language, not the region: "en" with area "zh" still gives the English
    // title.
    QCOMPARE(settled.appTitle, g_uiLanguage == "en" ? QStringLiteral("PendrelCloud") : QStringLiteral("品卓云"));
    QCOMPARE(isZh(), g_uiLanguage == "zh");
}

// A missing "firstrun" counts as a first run, and the region falls back to "zh".
void TestStartup::emptyStore()
{
    Profile profile;
    auto& prefs = Preferences::instance();
    wait(prefs.ready());
    // Stored as true so that the false read at the end shows the flag was used up by
    // `applyPreferences`, not merely absent.
    prefs.setBool("restartapp", true);
    g_uiLanguage = "zh";
    const Velnor::Settled settled = Velnor::applyPreferences(prefs);
    QVERIFY(settled.firstrun);
    QCOMPARE(g_region, QStringLiteral("zh"));
    QCOMPARE(g_host, host(velnor::build::kHostCn));
    QCOMPARE(prefs.getBool("restartapp"), std::optional<bool>(false));
}

// With nothing stored, all four tips start as false and nothing is written. A stored object gains
// only a missing "audioplaytips" and is then saved; its other missing keys are not filled in. Text
// that is not JSON is treated as an empty object, so it ends with that one key.
void TestStartup::beginnerTips_data()
{
    QTest::addColumn<QString>("stored");  // "" for absent
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("saved");
    QTest::newRow("absent") << "" << R"({"adddevice":false,"selectaudio":false,"enterplayaudio":false,"audioplaytips":false})" << false;
    QTest::newRow("lacks audioplaytips") << R"({"adddevice": true})" << R"({"adddevice":true,"audioplaytips":false})" << true;
    QTest::newRow("complete") << R"({"adddevice":true,"audioplaytips":true})" << R"({"adddevice":true,"audioplaytips":true})" << false;
    QTest::newRow("not json") << "garbage" << R"({"audioplaytips":false})" << true;
}

void TestStartup::beginnerTips()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    QFETCH(bool, saved);
    Profile profile;
    auto& prefs = Preferences::instance();
    wait(prefs.ready());
    if (!stored.isEmpty())
        prefs.setString("beginner", stored);
    Velnor_API api("127.0.0.1:1");
    // The client may get its store only after the event loop has run, so the test waits for it
    // before loading the tips.
    QTRY_VERIFY(api.prefs);
    Velnor::loadBeginnerTips(prefs, api);
    QCOMPARE(jsonText(api.beginnerTips), expected);
    // Where nothing is to be saved, the store must still hold the original text. For the "absent"
    // row, `value_or("")` turns the missing key into the same "" that the column uses.
    QCOMPARE(prefs.getString("beginner").value_or(""), saved ? expected : stored);
}

// The window is maximized when the screen is smaller than 1920x1080. Exactly that size is large
// enough, while 1900x1200 is maximized for its width alone, although it is taller. Maximizing
// comes after show and focus.
void TestStartup::windowSetup_data()
{
    QTest::addColumn<QSize>("view");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("small screen") << QSize(1366, 768) << QStringList{"init", "wait", "show", "focus", "maximize"};
    QTest::newRow("large screen") << QSize(2560, 1440) << QStringList{"init", "wait", "show", "focus"};
    QTest::newRow("exactly 1920x1080") << QSize(1920, 1080) << QStringList{"init", "wait", "show", "focus"};
    QTest::newRow("narrow only") << QSize(1900, 1200) << QStringList{"init", "wait", "show", "focus", "maximize"};
}

void TestStartup::windowSetup()
{
    QFETCH(QSize, view);
    QFETCH(QStringList, calls);
    FakeScreen screen;
    screen.size = view;
    FakeWindowManager wm;
    auto& registry = velnor::PluginRegistry::instance();
    // The registry is given the addresses of local objects, so it is cleared at the end of the
    // test, before they are destroyed.
    registry.add(velnor::plugin_keys::ScreenInfo, &screen);
    registry.add(velnor::plugin_keys::WindowManager, &wm);
    windows_initialized();
    QCOMPARE(wm.calls, (QStringList{"init", "wait"}));  // returns before the window shows
    QTRY_COMPARE(wm.calls, calls);
    // The size asked for is the same in every row, even on a smaller screen; there, maximizing
    // does the fitting.
    QCOMPARE(wm.options.size, QSize(1920, 1080));
    QVERIFY(wm.options.center);
    registry.clear();
}

void TestStartup::appStartsAgainstStandin()
{
    ServiceFixture f;
    // Makes the root choose the home page; with true it would build the start-up wizard, as
    // restartKeepsClientAndTheme shows.
    Preferences::instance().setBool("firstrun", false);
    FakeScreen screen;
    FakeWindowManager wm;
    velnor::PushCore push;
    auto& registry = velnor::PluginRegistry::instance();
    registry.add(velnor::plugin_keys::PushCore, &push);
    registry.add(velnor::plugin_keys::ScreenInfo, &screen);
    registry.add(velnor::plugin_keys::WindowManager, &wm);
    // Starts from a reset log redirect, so that `isInitialized()` below proves that the entry
    // routine set it up.
    PrintRedirect::reset();

    FakeEngine engine;
    QVERIFY(velnor::runEntry(&engine, "fr"));
    QCOMPARE(g_uiLanguage, QStringLiteral("en"));
    QVERIFY(PrintRedirect::isInitialized());
    QCOMPARE(push.apps().size(), size_t(1));
    QCOMPARE(push.defaultOptions()->apiKey.size(), 39);
    auto* root = engine.content->findChild<Velnor*>();
    QVERIFY(root);
    // The root exists as soon as the entry routine returns, but its home is built later from the
    // event loop, so `home()` is read only after this wait.
    QTRY_VERIFY(root->isBuilt());
    QVERIFY(qobject_cast<VelnorHomePage*>(root->home()));
    QTRY_VERIFY(wm.calls.contains("show"));

    // The service client of the app root reaches the stand-in.
    Velnor_API* api = g_api();
    api->host = f.host();
    api->accessToken = QString::fromStdString(f.standin.issueToken("demo@velnor.test"));
    QVERIFY(wait(api->checkuser()));
    // The home page checks the saved sign-in a second after it was built: on a busy machine that
    // check may be under way now. Its reply must not land in the next test, which keeps this
    // client.
    QTRY_COMPARE(requestsUnderWay(api), 0);

    // Uncaught errors are printed into the log with their trace.
    QVERIFY(engine.errorHandler);
    engine.errorHandler("boom", "frame 1");
    QFile log(PrintRedirect::currentLogPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("Error: boom\nframe 1"));
    PrintRedirect::reset();
    registry.clear();
}

// A restart builds a new Velnor below the same RestartWidget. The client, the preferences and the
// theme live outside that tree and must come through unchanged. `generation()` goes from 1 to 2 to
// 3 over the two restarts.
void TestStartup::restartKeepsClientAndTheme()
{
    Profile profile;
    auto& prefs = Preferences::instance();
    wait(prefs.ready());
    // The first root shows the wizard. The flag is turned to false before the restart, so finding
    // the home page afterwards proves that the new root read the preferences again.
    prefs.setBool("firstrun", true);
    QWidget host;
    auto* restart = qobject_cast<RestartWidget*>(velnor::buildAppRoot(&host));
    QVERIFY(restart);
    Velnor* root = restart->findChild<Velnor*>();
    QTRY_VERIFY(root->isBuilt());
    QVERIFY(qobject_cast<Velnor_Startup_Wizard*>(root->home()));
    Velnor_API* api = g_api();
    // Nothing answers there: the home page's check of the saved sign-in after the restart leaves
    // the client as it is, whenever it runs.
    api->host = QStringLiteral("127.0.0.1:1");
    api->accessToken = "kept";
    // Light becomes dark here. The dark theme must survive the restart, and the second toggle
    // further down puts light back for themeToggle.
    rootStore().dispatch(ChangeThemeEvent());

    // A dialog and a page open on top of the tree go with it.
    ShowMessage(QStringLiteral("t"), QStringLiteral("open during restart"), true, {}, root->home());
    auto* page = new QWidget(&host);
    page->show();
    // Becomes null when the page is deleted, so the test can see that without touching a dead
    // pointer.
    QPointer<QWidget> pageGuard(page);
    QTRY_COMPARE(host.findChildren<ZoDialog*>().size(), qsizetype(1));

    // Set so that the check after the restart can see the new root reset it to false.
    prefs.setBool("restartapp", true);
    prefs.setBool("firstrun", false);
    RestartWidget::restartApp(root->home());
    QTRY_VERIFY(host.findChildren<ZoDialog*>().isEmpty());
    QTRY_VERIFY(!pageGuard);
    QCOMPARE(restart->generation(), 2);
    // The old and the new root may exist side by side for a while. Waiting until just one is left,
    // and is built, keeps `findChild` below from returning the old one.
    QTRY_VERIFY(restart->findChildren<Velnor*>().size() == 1 && restart->findChild<Velnor*>()->isBuilt());
    Velnor* again = restart->findChild<Velnor*>();
    QVERIFY(qobject_cast<VelnorHomePage*>(again->home()));
    // Compares addresses: it must be the same client object, not a new one with the same values.
    QCOMPARE(g_api(), api);
    QCOMPARE(api->accessToken, QStringLiteral("kept"));
    QCOMPARE(prefs.getBool("restartapp"), std::optional<bool>(false));
    QCOMPARE(rootStore().state().theme.brightness, Brightness::Dark);
    rootStore().dispatch(ChangeThemeEvent());
    // From a page pushed over the window (settings is one), beside the tree rather than in it.
    auto* settings = new QWidget;
    pushPage(again->home(), settings, QStringLiteral("Settings"));
    // Shows that walking up the parents from this page does not lead to the RestartWidget, and yet
    // the restart below must find it.
    QVERIFY(!restart->isAncestorOf(settings));
    RestartWidget::restartApp(settings);
    QCOMPARE(restart->generation(), 3);
    // Without a RestartWidget above it nothing happens.
    QWidget lone;
    RestartWidget::restartApp(&lone);
}

// Compares addresses, since `theme()` refers to one of two fixed theme objects. The test needs the
// light theme at the start and toggles twice, so it leaves things as it found them.
void TestStartup::themeToggle()
{
    QCOMPARE(&zo_theme::theme(), &zo_theme::light());
    rootStore().dispatch(ChangeThemeEvent());
    QCOMPARE(&zo_theme::theme(), &zo_theme::dark());
    QCOMPARE(rootStore().state().language, QStringLiteral("en"));
    QCOMPARE(rootStore().state().route, QStringLiteral("/readme"));
    rootStore().dispatch(ChangeThemeEvent());
    QCOMPARE(&zo_theme::theme(), &zo_theme::light());
    QCOMPARE(zo_theme::dark().background, QColor(0xFF18181Cu));
    QCOMPARE(zo_theme::light().accent, QColor(0xFF2196F3u));
}

// The value becomes the answer of FakeBrowser: true takes the address and notes it, false refuses
// it, which brings the wizard to show the address itself.
void TestStartup::wizardWithoutWebEngineReachesMainPage_data()
{
    QTest::addColumn<bool>("browser");
    QTest::newRow("the browser opens the policy") << true;
    QTest::newRow("no browser: the policy's address") << false;
}

// Where the web engine cannot start, the first-run wizard shows the policy's failure (Try again
// fails the same way), gives the policy outside from there (the system's browser opens it, or,
// with no browser, a message shows its address), and then takes the tick: Start leads to the
// home page, which finds the saved sign-in and shows the main page.
void TestStartup::wizardWithoutWebEngineReachesMainPage()
{
    QFETCH(bool, browser);
    ServiceFixture f;
    auto& prefs = Preferences::instance();
    wait(prefs.ready());
    prefs.setBool("firstrun", true);
    velnor::overrideHosts(f.host(), f.host(), f.host());
    // A failed check returns from the test at once; the guard restores the hosts on that path too.
    const auto restoreHosts = qScopeGuard([] { velnor::overrideHosts({}, {}, {}); });
    auto& registry = velnor::PluginRegistry::instance();
    FakeWebView* web = FakeWebView::install();
    web->failAlways = true;
    FakeBrowser system(browser);
    registry.add(velnor::plugin_keys::UrlLauncher, &system);
    QWidget window;
    window.resize(1000, 800);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(velnor::buildAppRoot(&window));
    // The window has to be really shown, because the `isVisible()` checks below are true only if
    // all the parents are visible.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* root = window.findChild<Velnor*>();
    QVERIFY(root);
    QTRY_VERIFY(root->isBuilt());
    auto* wizard = qobject_cast<Velnor_Startup_Wizard*>(root->home());
    QVERIFY(wizard);
    // The saved sign-in the home page will find.
    g_api()->accessToken = QString::fromStdString(f.standin.issueToken("demo@velnor.test"));

    auto* dot = wizard->findChild<QToolButton*>("wizardDot2");
    QVERIFY(dot);
    dot->click();
    auto* agree = wizard->findChild<QCheckBox*>("wizardAgree");
    QVERIFY(agree);
    // Both rounds expect the same: a message with the error code, then the failure panel with its
    // browser button, and a tick box that is still disabled. Only the first presses Try again,
    // which brings on the second failure; the second leaves the panel in place for the steps after
    // the loop.
    for (const char* attempt : {"first", "again"}) {
        QTRY_VERIFY2(messageText(topDialog(&window)).startsWith("Code: fake-code"), attempt);
        QVERIFY2(pressInDialog(&window, "continue"), attempt);
        // Looked up again in each round, so the test does not depend on the same panel outliving
        // Try again.
        auto* failure = wizard->findChild<Zo_WebFailure*>();
        QVERIFY2(failure && failure->isVisible(), attempt);
        QVERIFY2(failure->browserButton()->isVisible(), attempt);
        QVERIFY2(!agree->isEnabled(), attempt);
        if (QLatin1String(attempt) == QLatin1String("first"))
            failure->tryAgainButton()->click();
    }
    auto* failure = wizard->findChild<Zo_WebFailure*>();
    QVERIFY(failure);
    failure->browserButton()->click();
    if (browser) {
        // Comparing the whole list also proves that the address was opened just once.
        QCOMPARE(system.opened, QList<QUrl>{QUrl(Zo_ChatPrivacy::privacyUrl())});
    } else {
        // The address whole, to be copied as it is.
        QLineEdit* address = nullptr;
        // The message may not be open yet, so the dialog is tested for null before it is searched,
        // and the field is assigned inside the condition that is being retried.
        QTRY_VERIFY(topDialog(&window) && (address = topDialog(&window)->findChild<QLineEdit*>("pageAddress")) != nullptr);
        QVERIFY(address->isVisible());
        QCOMPARE(address->text(), Zo_ChatPrivacy::privacyUrl());
        QCOMPARE(address->selectedText(), Zo_ChatPrivacy::privacyUrl());
        // Enter in the field closes the message.
        QTest::keyClick(address, Qt::Key_Return);
        QTRY_VERIFY(!topDialog(&window));
    }
    // Either way out, the browser or the message with the address, unlocks the tick that both
    // failed loads left disabled.
    QVERIFY(agree->isEnabled());
    agree->click();
    QVERIFY(agree->isChecked());
    wizard->findChild<QPushButton*>("wizardStart")->click();
    QTRY_VERIFY(qobject_cast<VelnorHomePage*>(root->home()));
    auto* home = qobject_cast<VelnorHomePage*>(root->home());
    QVERIFY(home);
    // The home page gets here by itself once it has checked the token set above; the test does not
    // sign in.
    QTRY_COMPARE(home->pageIndex(), 1);
    QTRY_VERIFY(home->mainPage() && home->mainPage()->isVisible());
    QCOMPARE(prefs.getBool("firstrun"), std::optional<bool>(false));
    QTRY_COMPARE(requestsUnderWay(g_api()), 0);
    g_api()->accessToken.clear();
    registry.clear();
}

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
