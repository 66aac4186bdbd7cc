// ctest-label: webengine
// The embedded web view on the real engine, against the stand-in over plain HTTP.

#include "fixture.h"

#include "app/zo_web.h"
#include "common/zo_common_overlay.h"
#include "common/zo_globalvar.h"
#include "velnor/plugin_registry.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <httplib.h>

using namespace testsupport;

// One test drives a real page through Zo_Web. The page's script reports what happened through its
// own URL, which the test collects from the view's URL callback.
class TestWebEngine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pageLoadsPopupsDeniedPermissionAsked();
};

void TestWebEngine::initTestCase()
{
    g_uiLanguage = QStringLiteral("en");
    // Runs once before the test, since the web view has to be registered under its key before a
    // Zo_Web is created.
    velnor::PluginRegistry::instance().add(velnor::plugin_keys::WebView, new velnor::QtWebEngineView);
}

void TestWebEngine::pageLoadsPopupsDeniedPermissionAsked()
{
    ServiceFixture f(false);
    // The script puts the outcome of window.open into the fragment, #opened or #blocked, and then
    // asks for the location, which raises the prompt checked at the end.
    f.standin.route("GET", "/popup.html", [](standin::Call& c) {
        c.replyText("<!doctype html><html><body><script>"
                    "var w = window.open('/privacy_en.html', '_blank');"
                    "location.hash = w ? 'opened' : 'blocked';"
                    "navigator.geolocation.getCurrentPosition(function(){}, function(){});"
                    "</script></body></html>",
                    "text/html");
    });
    QWidget window;
    window.resize(900, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    g_navigatorKey = &window;
    // Counted once the test window is shown, so that any extra window later must be a popup.
    const int windowsBefore = int(QApplication::topLevelWidgets().size());

    auto engineViews = [] {
        int n = 0;
        // The class is matched by name, so the engine's own widget header is not needed here.
        for (QWidget* w : QApplication::allWidgets())
            n += w->inherits("QWebEngineView") ? 1 : 0;
        return n;
    };
    QCOMPARE(engineViews(), 0);  // nothing of the engine until a screen opens a view

    QStringList urls;
    const QString base = QStringLiteral("http://") + f.host();
    auto* web = new Zo_Web(base + "/popup.html", [&](const QString& u) { urls << u; }, &window);
    window.setLayout(new QVBoxLayout);
    window.layout()->addWidget(web);
    QCOMPARE(engineViews(), 1);
    auto* bar = web->findChild<QProgressBar*>("loadingBar");
    // A fast load may be over before the first look, so the finished URL is accepted as well as
    // the loading state.
    QTRY_VERIFY_WITH_TIMEOUT(web->isLoading() || urls.contains(base + "/popup.html#blocked"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(urls.contains(base + "/popup.html#blocked"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!web->isLoading() && !bar->isVisible(), 30000);
    QVERIFY(!urls.contains(base + "/popup.html#opened"));
    QCOMPARE(int(QApplication::topLevelWidgets().size()), windowsBefore);
    // A second proof that the popup was blocked: its page was never requested.
    QCOMPARE(f.standin.count("/privacy_en.html"), 0);

    // The page's location request is put to the user, naming the page.
    ZoDialog* prompt = nullptr;
    // The search is repeated inside the condition because the prompt appears only after the page
    // has asked.
    QTRY_VERIFY_WITH_TIMEOUT((prompt = window.findChild<ZoDialog*>()) != nullptr, 30000);
    const QString text = prompt->findChild<QLabel*>("message")->text();
    QVERIFY2(text.contains("'geoLocation'") && text.contains(base), qPrintable(text));
    prompt->findChild<QPushButton*>("deny")->click();
    // Deleted explicitly, ahead of its parent window, to check that the engine view goes away with
    // it.
    delete web;
    QCOMPARE(engineViews(), 0);
}

QTEST_MAIN(TestWebEngine)
#include "test_webengine.moc"
