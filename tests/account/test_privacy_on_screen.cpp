// ctest-label: webengine
// ctest-cost: 20
// The privacy policy on the real web engine, read from the screen (the root window's pixels):
// on the profile's page and in the registration's consent after the overseas shop's page and over
// native windows of the program, and in the first-run wizard under its logo, which stays whole
// whichever way the user came to the page, in either theme.

#include "dialog_helpers.h"
#include "fixture.h"
#include "screen_check.h"

#include "account/zo_me.h"
#include "account/zo_register.h"
#include "account/zo_startup_wizard.h"
#include "kit/zo_common_page.h"
#include "kit/zo_theme.h"
#include "kit/zo_web.h"
#include "service/zo_globalvar.h"
#include "shop/zo_orders.h"
#include "velnor/plugin_registry.h"
#include "velnor/web_view.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace testsupport;

namespace {

// How long the engine may take to start, load or draw a page: a fresh engine process beside a
// loaded machine has been seen to need more than thirty seconds.
constexpr int kEngineWait = 120000;

const QColor kPolicyGreen(0x3a, 0x7f, 0x5c);

QRect globalRect(QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// The policy as the stand-in serves it here: a heading on a green ground, so that the screen
// tells the page apart from a white window lying over it and from the loading surface.
void serveGreenPolicy(ServiceFixture& f)
{
    velnor::overrideWebsite(QStringLiteral("http://") + f.host());
    f.standin.route("GET", "/privacy_en.html", [](standin::Call& c) {
        c.replyText("<!doctype html><html><body style=\"margin:0;background:#3a7f5c\"><h1>User Privacy Policy</h1></body></html>",
                    "text/html");
    });
}

}  // namespace

class TestPrivacyOnScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void policyShowsAfterTheShop();
    void logoStaysWholeOverThePolicy_data();
    void logoStaysWholeOverThePolicy();
};

void TestPrivacyOnScreen::initTestCase()
{
    g_uiLanguage = QStringLiteral("en");
    velnor::PluginRegistry::instance().add(velnor::plugin_keys::WebView, new velnor::QtWebEngineView);
    zo_theme::followInApplication();
}

void TestPrivacyOnScreen::cleanupTestCase()
{
    velnor::overrideWebsite({});
}

// Profile → Subscribe (the area "en" shop with its embedded page, scrolled half out of sight) →
// back → Privacy Policy: the whole policy shows on screen (in the window the shop's page had),
// also where the program's widgets under it have native windows of their own. Then the registration's consent: Agree is offered once the policy shows there, not
// while it loads, and ticks the registration's consent.
void TestPrivacyOnScreen::policyShowsAfterTheShop()
{
    const QString region = g_region;
    g_region = QStringLiteral("en");
    const auto restoreRegion = qScopeGuard([&] { g_region = region; });
    ServiceFixture f(false);
    f.signInDemo();
    serveGreenPolicy(f);
    QWidget window;
    window.resize(1000, 800);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* tab = new Velnor_MeContainer(f.api.get());
    column->addWidget(tab);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    g_navigatorKey = &window;
    const auto press = [&](const char* name) {
        auto* row = tab->findChild<QPushButton*>(QLatin1String(name));
        QVERIFY2(row, name);
        row->click();
    };
    const auto goBack = [&] {
        ZoFullPage* page = ZoFullPage::top(&window);
        QVERIFY(page && page->backButton());
        QPointer<ZoFullPage> guard(page);
        page->backButton()->click();
        QTRY_VERIFY(!guard || !guard->isVisible());
    };
    // The policy's page at the view's place on screen, beside the 8 units of margin.
    const auto policyOnScreen = [&](Zo_Web* web, const char* when) {
        QVERIFY2(web, when);
        QTRY_VERIFY2_WITH_TIMEOUT(shareOnScreen(globalRect(web).adjusted(4, 4, -4, -4), kPolicyGreen) > 0.9,
                                  qPrintable(QStringLiteral("%1: %2 of the view shows the policy")
                                                 .arg(QLatin1String(when))
                                                 .arg(shareOnScreen(globalRect(web), kPolicyGreen), 0, 'f', 2)),
                                  kEngineWait);
    };

    press("rowShop");
    ZoFullPage* shopPage = nullptr;
    QTRY_VERIFY((shopPage = ZoFullPage::top(&window)) != nullptr);
    Zo_Web* shopWeb = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((shopWeb = shopPage->findChild<Zo_Web*>(QStringLiteral("embeddedPage"))) != nullptr, kEngineWait);
    QTRY_VERIFY_WITH_TIMEOUT(shopWeb->state() == Zo_Web::State::Shown, kEngineWait);
    // Scrolled until the shop's page lies partly beyond the top of the view: its window shows only
    // the part in sight (the host keeps that window for the next page).
    auto* scroll = shopPage->findChild<QScrollArea*>();
    QVERIFY(scroll);
    scroll->verticalScrollBar()->setValue(shopWeb->mapTo(scroll->widget(), QPoint()).y() + shopWeb->height() / 2);
    const QRect inSight = globalRect(shopWeb) & globalRect(scroll->viewport());
    QVERIFY(inSight.height() > 0 && inSight.height() < shopWeb->height());
    goBack();

    press("rowPrivacy");
    ZoFullPage* privacyPage = ZoFullPage::top(&window);
    QVERIFY(privacyPage);
    auto* privacy = privacyPage->findChild<Zo_ChatPrivacy*>();
    QVERIFY(privacy);
    policyOnScreen(privacy->web(), "after the shop");
    goBack();

    // Widgets of the program under the policy with native windows of their own (the profile tab
    // and, as Qt makes them, the widgets around it).
    tab->winId();
    QVERIFY(tab->internalWinId());
    press("rowPrivacy");
    privacyPage = ZoFullPage::top(&window);
    QVERIFY(privacyPage);
    privacy = privacyPage->findChild<Zo_ChatPrivacy*>();
    QVERIFY(privacy);
    policyOnScreen(privacy->web(), "over native windows");
    goBack();

    // The consent, its policy held back at first.
    showRegistrationDialog(&window, f.api.get(), false);
    RegisterDialog* registration = nullptr;
    QTRY_VERIFY((registration = inTopDialog<RegisterDialog>(&window)) != nullptr);
    auto* consentBox = registration->findChild<QCheckBox*>(QStringLiteral("regConsent"));
    QVERIFY(consentBox && !consentBox->isChecked());
    const int asked = f.standin.count("/privacy_en.html");
    f.standin.hold("/privacy_en.html");
    auto* policyButton = registration->findChild<QPushButton*>(QStringLiteral("regPrivacy"));
    QVERIFY(policyButton);
    policyButton->click();
    QPushButton* agree = nullptr;
    QTRY_VERIFY((agree = inTopDialog<QPushButton>(&window, QStringLiteral("agree"))) != nullptr);
    ZoDialog* consent = topDialog(&window);
    QVERIFY(consent);
    auto* consentPolicy = consent->findChild<Zo_ChatPrivacy*>();
    QVERIFY(consentPolicy);
    QTRY_VERIFY_WITH_TIMEOUT(f.standin.count("/privacy_en.html") > asked, kEngineWait);
    QVERIFY(!agree->isEnabled());
    f.standin.release("/privacy_en.html");
    QTRY_VERIFY_WITH_TIMEOUT(agree->isEnabled(), kEngineWait);
    policyOnScreen(consentPolicy->web(), "in the consent");
    agree->click();
    QTRY_VERIFY(consentBox->isChecked());
}

void TestPrivacyOnScreen::logoStaysWholeOverThePolicy_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("dark");
    for (const bool dark : {false, true}) {
        const char* theme = dark ? ", dark" : ", light";
        QTest::newRow(qPrintable(QStringLiteral("first visit") + theme)) << "first" << dark;
        QTest::newRow(qPrintable(QStringLiteral("after a dialog over the page") + theme)) << "dialog" << dark;
        QTest::newRow(qPrintable(QStringLiteral("right, left, right while it loads") + theme)) << "keys" << dark;
    }
}

// Where the wizard's logo lies over the policy, the screen shows the logo as its picture is (not
// a black box), with the live page beside it: on the first visit (then with the theme switched
// and at 700 px), after a message over the page has closed, and after going right, left and right
// again while the page loads.
void TestPrivacyOnScreen::logoStaysWholeOverThePolicy()
{
    QFETCH(QString, path);
    QFETCH(bool, dark);
    ThemeFor theme(dark);
    ServiceFixture f(false);
    serveGreenPolicy(f);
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

    // The share of the logo's opaque pixels over the page that the screen shows as the picture
    // has them.
    const auto logoShown = [&](const QRect& overlap) {
        const QImage picture = logo->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage shot = screenPixels(overlap);
        const QPoint at = logo->mapFromGlobal(overlap.topLeft());
        int opaque = 0;
        int same = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QPoint p = at + QPoint(x, y);
                if (!picture.rect().contains(p) || qAlpha(picture.pixel(p)) < 255)
                    continue;
                const QRgb a = picture.pixel(p);
                const QRgb b = shot.pixel(x, y);
                ++opaque;
                same += qAbs(qRed(a) - qRed(b)) < 10 && qAbs(qGreen(a) - qGreen(b)) < 10 && qAbs(qBlue(a) - qBlue(b)) < 10;
            }
        return opaque > 100 ? double(same) / opaque : 0.0;
    };
    const auto whole = [&](const char* when) {
        auto* privacy = wizard->findChild<Zo_ChatPrivacy*>();
        QVERIFY2(privacy, when);
        Zo_Web* web = privacy->web();
        QTRY_VERIFY2_WITH_TIMEOUT(web->state() == Zo_Web::State::Shown, when, kEngineWait);
        const QRect view = globalRect(web);
        const QRect overlap = globalRect(logo) & view;
        QVERIFY2(overlap.width() > 20 && overlap.height() > 20, when);
        // The live page beside the logo: its window lies at the view's place.
        const QRect beside(view.left() + 8, view.top() + 8, overlap.left() - view.left() - 24, view.height() / 3);
        QTRY_VERIFY2_WITH_TIMEOUT(shareOnScreen(beside, kPolicyGreen) > 0.9, when, kEngineWait);
        QTRY_VERIFY2_WITH_TIMEOUT(logoShown(overlap) > 0.97,
                                  qPrintable(QStringLiteral("%1: %2 of the logo over the page shows, %3 at its corner")
                                                 .arg(QLatin1String(when))
                                                 .arg(logoShown(overlap), 0, 'f', 2)
                                                 .arg(QColor(screenPixels(overlap).pixel(overlap.width() / 2, overlap.height() - 4)).name())),
                                  kEngineWait);
        // And it stays whole while the page goes on drawing.
        for (int turn = 0; turn < 8; ++turn) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QVERIFY2(logoShown(overlap) > 0.97, when);
        }
    };
    const auto key = [&](Qt::Key k) {
        wizard->setFocus();
        QTest::keyClick(wizard, k);
    };

    if (path == QLatin1String("keys")) {
        f.standin.hold("/privacy_en.html");
        key(Qt::Key_Right);
        key(Qt::Key_Right);
        QCOMPARE(wizard->currentPage(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(f.standin.count("/privacy_en.html") > 0, kEngineWait);
        key(Qt::Key_Left);
        QCOMPARE(wizard->currentPage(), 1);
        key(Qt::Key_Right);
        QCOMPARE(wizard->currentPage(), 2);
        f.standin.release("/privacy_en.html");
        whole("right, left, right while it loads");
        return;
    }
    auto* dot = wizard->findChild<QToolButton*>(QStringLiteral("wizardDot2"));
    QVERIFY(dot);
    dot->click();
    QCOMPARE(wizard->currentPage(), 2);
    whole("first visit");
    if (path == QLatin1String("first")) {
        {
            ThemeFor other(!dark);
            whole("theme switched");
        }
        window.resize(700, 800);
        whole("at 700 px");
        return;
    }
    // Start without the tick: the reminder over the page, then its Confirm.
    auto* start = wizard->findChild<QPushButton*>(QStringLiteral("wizardStart"));
    QVERIFY(start);
    start->click();
    QTRY_VERIFY(dialogText(topDialog(&window)).contains("Please agree to the user privacy Agreement"));
    QVERIFY(pressInDialog(&window, QStringLiteral("confirm")));
    QTRY_VERIFY(!topDialog(&window));
    whole("after the message closed");
}

QTEST_MAIN(TestPrivacyOnScreen)
#include "test_privacy_on_screen.moc"
