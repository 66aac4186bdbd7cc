// ctest-label: webengine
// ctest-cost: 15
// The first-run wizard's privacy page on the real web engine: the page shows where it is, under
// the wizard's logo, whichever page the user came from, at any width and in either theme; where
// the logo lies over the page the screen shows the logo and the wizard's ground as the program
// paints them.

#include "fixture.h"
#include "screen_check.h"

#include "account/zo_startup_wizard.h"
#include "kit/zo_theme.h"
#include "kit/zo_web.h"
#include "service/zo_globalvar.h"
#include "velnor/plugin_registry.h"
#include "velnor/web_view.h"

#include <QLabel>
#include <QScopeGuard>
#include <QScreen>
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
    // The maker's privacy page, from the stand-in.
    velnor::overrideWebsite(QStringLiteral("https://") + f.host());
    const auto restoreSite = qScopeGuard([] { velnor::overrideWebsite({}); });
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
        QVERIFY2(web->state() == Zo_Web::State::Shown, when);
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
        // Under the logo, where it lies over the page: the logo and the ground beneath it, never
        // the black of a window that holds the page and paints nothing.
        const QRect overlap = logoRect & viewRect;
        QTRY_VERIFY2_WITH_TIMEOUT(shownAsPainted(&window, overlap) > 0.95,
                                  qPrintable(QStringLiteral("%1: %2 of the %3 x %4 px under the logo as painted")
                                                 .arg(QLatin1String(when))
                                                 .arg(shownAsPainted(&window, overlap), 0, 'f', 2)
                                                 .arg(overlap.width())
                                                 .arg(overlap.height())),
                                  10000);
        // Nor may a native window of the view lie there, whose unpainted parts a window system
        // may show black at any moment: the one that holds the page is cut away as the page is.
        const QRect overlapInShown(shown->mapFrom(&window, overlap.topLeft()), overlap.size());
        QVERIFY2(!shown->mask().isEmpty() && !shown->mask().intersects(overlapInShown), when);
    };

    zo_theme::followInApplication();
    goTo(2);
    showsInPlace("first visit");
    goTo(1);
    goTo(2);
    showsInPlace("back from the second page");
    {
        ThemeFor dark(true);
        showsInPlace("switched to dark");
    }
    showsInPlace("back to light");
    window.resize(700, 800);
    showsInPlace("at 700 px");
}

QTEST_MAIN(TestWizardPrivacy)
#include "test_wizard_privacy.moc"
