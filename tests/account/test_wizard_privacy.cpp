// ctest-label: webengine
// ctest-cost: 15
// The first-run wizard's privacy page on the real web engine: the page shows where it is, under
// the wizard's logo, whichever page the user came from and at any width.

#include "fixture.h"

#include "account/zo_startup_wizard.h"
#include "kit/zo_web.h"
#include "service/zo_globalvar.h"
#include "velnor/plugin_registry.h"
#include "velnor/web_view.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

using namespace testsupport;

class TestWizardPrivacy : public QObject {
    Q_OBJECT
private slots:
    void privacyPageShowsUnderTheLogo();
};

void TestWizardPrivacy::privacyPageShowsUnderTheLogo()
{
    g_uiLanguage = QStringLiteral("en");
    velnor::PluginRegistry::instance().add(velnor::plugin_keys::WebView, new velnor::QtWebEngineView);
    ServiceFixture f;
    QWidget window;
    window.resize(1200, 800);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* wizard = new Velnor_Startup_Wizard(f.api.get(), &window);
    column->addWidget(wizard);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    g_navigatorKey = &window;

    auto* logo = wizard->findChild<QLabel*>(QStringLiteral("wizardLogo"));
    QVERIFY(logo);
    const auto goTo = [wizard](int page) {
        auto* dot = wizard->findChild<QToolButton*>(QStringLiteral("wizardDot%1").arg(page));
        QVERIFY(dot);
        dot->click();
        QCOMPARE(wizard->currentPage(), page);
    };
    // The page's window lies over the view's own place, not aside, once the page has loaded. A
    // fresh web engine process beside a busy machine takes more than half a minute to load it.
    constexpr int kEngineWait = 120000;
    const auto showsInPlace = [&](const char* when) {
        auto* privacy = wizard->findChild<Zo_ChatPrivacy*>();
        QVERIFY2(privacy && privacy->web(), when);
        Zo_Web* web = privacy->web();
        QTRY_VERIFY2_WITH_TIMEOUT(!web->isLoading(), when, kEngineWait);
        QWidget* holder = web->findChild<QWidget*>(QStringLiteral("webViewHolder"));
        QVERIFY2(holder, when);
        QTRY_VERIFY2_WITH_TIMEOUT(holder->findChild<QWidget*>(QStringLiteral("webViewWindow")), when, kEngineWait);
        QWidget* shown = holder->findChild<QWidget*>(QStringLiteral("webViewWindow"));
        QVERIFY2(shown, when);
        // The logo lies over the page.
        const QRect logoRect(logo->mapTo(&window, QPoint()), logo->size());
        const QRect viewRect(holder->mapTo(&window, QPoint()), holder->size());
        QVERIFY2(logoRect.intersects(viewRect), when);
        QTRY_VERIFY2_WITH_TIMEOUT(shown->isVisible() && shown->geometry() == holder->rect(), when, 10000);
    };

    goTo(2);
    showsInPlace("first visit");
    goTo(1);
    goTo(2);
    showsInPlace("back from the second page");
    window.resize(700, 800);
    showsInPlace("at 700 px");
}

QTEST_MAIN(TestWizardPrivacy)
#include "test_wizard_privacy.moc"
