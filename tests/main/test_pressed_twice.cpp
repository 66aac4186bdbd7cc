// ctest-label: screen
// The controls that start a request, each pressed twice against the stand-in: pressed again while
// the answer is held, a control turns and sends nothing more, and the answer shows once; double
// clicked while the service answers at once, the second press takes nothing away from what the
// first brought (a message, the next step, a page). And the screens that wait on the service show
// that they do: the shop after Confirm Purchase, the order history, the help row, Log Out after
// its Confirm; a question that a double click opened keeps the keyboard.

#include "click_input.h"
#include "dialog_helpers.h"
#include "fake_web_view.h"
#include "fixture.h"

#include "account/zo_me.h"
#include "account/zo_register.h"
#include "kit/zo_busy.h"
#include "kit/zo_common_page.h"
#include "main/velnor_homepage.h"
#include "service/zo_globalvar.h"
#include "shop/zo_orders.h"
#include "shop/zo_orders_history.h"
#include "signin/zo_user_login.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QToolButton>
#include <QWheelEvent>

using namespace testsupport;

namespace {

QWidget* ringOf(QWidget* control)
{
    return control ? control->findChild<QWidget*>(QStringLiteral("zoBusyRing")) : nullptr;
}

int pagesTitled(QWidget* window, const QString& title)
{
    int n = 0;
    for (auto* p : window->findChildren<ZoFullPage*>(Qt::FindDirectChildrenOnly))
        if (p->isVisible() && p->titleLabel() && p->titleLabel()->text() == title)
            ++n;
    return n;
}

int dialogsSaying(QWidget* window, const QString& text)
{
    int n = 0;
    for (auto* d : window->findChildren<ZoDialog*>())
        if (d->isVisible() && !d->isFinished() && dialogText(d).contains(text))
            ++n;
    return n;
}

// One control on its screen, against the stand-in: the path its request goes to, and how many
// of what its answer brings show.
struct PressedControl {
    explicit PressedControl(ServiceFixture& f) : f(f) {}
    ~PressedControl() { velnor::overrideHosts({}, {}, {}); }

    void open(const QString& which)
    {
        g_region = "zh";
        g_uiLanguage = "en";
        g_debugMode = false;
        window.resize(1000, 800);
        if (which == QLatin1String("Login")) {
            g_host = f.host();
            velnor::overrideHosts(f.host(), f.host(), f.host());
            home = new VelnorHomePage(f.api.get(), "PendrelCloud", &window);
            home->resize(window.size());
            g_uiLanguage = "en";
            show();
            QTRY_VERIFY(home->isLoaded());
            QTest::mouseClick(home->loginPage()->findChild<QPushButton*>("passwordLogin"), Qt::LeftButton);
            auto* form = window.findChild<Zo_User_login*>();
            QVERIFY(form);
            QTRY_VERIFY(f.standin.withData([&](standin::Json& d) { return d["captchas"].contains(form->captchaKey().toStdString()); }));
            form->findChild<QLineEdit*>("email")->setText("demo@velnor.test");
            form->findChild<QLineEdit*>("password")->setText("Demo1234");
            form->findChild<QLineEdit*>("captchaText")->setText("not the digits");
            control = form->findChild<QPushButton*>("loginButton");
            path = "/login";
            shown = [this] { return dialogsSaying(&window, QStringLiteral("Login failed")); };
        } else if (which == QLatin1String("Next Step")) {
            auto* reg = new RegisterDialog(f.api.get(), false, {}, &window);
            reg->resize(500, 600);
            reg->findChild<QLineEdit*>("regEmail")->setText("fresh@velnor.test");
            reg->findChild<QCheckBox*>("regConsent")->setChecked(true);
            show();
            control = reg->nextButton();
            path = "/checkreguserexists";
            // On the second step, with nothing to say (no "Incomplete information").
            shown = [this, reg] { return reg->step() == 2 && !reg->isBusy() && !topDialog(&window) ? 1 : 0; };
            sent = [this] { return f.standin.count("/sendemailcode"); };
        } else {
            f.signInDemo();
            // Tall, so that the rows stand above a message's card, on the dim around it.
            window.resize(1000, 1400);
            auto* tab = new Velnor_MeContainer(f.api.get(), &window);
            tab->resize(window.size());
            show();
            if (which == QLatin1String("Help")) {
                control = tab->findChild<QPushButton*>("rowHelp");
                path = "/getcurrentuserfaqbot";
                shown = [this] { return pagesTitled(&window, QStringLiteral("Help and Customer Service")); };
            } else {
                control = tab->findChild<QPushButton*>("rowVersion");
                path = "/checkappversion";
                f.standin.withData([](standin::Json& d) { d["appversion"] = "1.3.0"; });
                shown = [this] { return dialogsSaying(&window, QStringLiteral("already the latest version")); };
            }
        }
        if (!sent)
            sent = [this] { return f.standin.count(path); };
    }

    void show()
    {
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    // The demo account signed in, as a returning user (no first-use tip dims the tabs), in the
    // program's home page at `size`, on the profile tab: its Log Out button, or null.
    QPushButton* openProfile(QSize size)
    {
        f.signInDemo();
        f.api->beginnerTips = Json{{"adddevice", true}, {"selectaudio", true}, {"enterplayaudio", true}, {"audioplaytips", true}};
        g_host = f.host();
        velnor::overrideHosts(f.host(), f.host(), f.host());
        g_region = "zh";
        g_uiLanguage = "en";
        window.resize(size);
        home = new VelnorHomePage(f.api.get(), "PendrelCloud", &window);
        home->resize(size);
        show();
        if (!QTest::qWaitFor([this] { return home->pageIndex() == 1 && home->mainPage(); }))
            return nullptr;
        home->mainPage()->selectTab(2);
        auto* logout = home->mainPage()->findChild<QPushButton*>("logoutButton");
        if (!logout || !QTest::qWaitFor([logout] { return logout->isVisible(); }))
            return nullptr;
        return logout;
    }

    ServiceFixture& f;
    QWidget window;
    VelnorHomePage* home = nullptr;
    QPointer<QWidget> control;
    std::string path;
    std::function<int()> shown;
    std::function<int()> sent;
};

// The shop for the demo account in `window`, shown and active at `size`, once its packages have
// loaded and Buy Now can be pressed; null when that did not happen.
Zo_ChatOrders* openShop(ServiceFixture& f, QWidget& window, QSize size)
{
    f.signInDemo();
    g_region = "zh";
    g_uiLanguage = "en";
    window.resize(size);
    auto* shop = new Zo_ChatOrders(f.api.get(), false, "null", &window);
    shop->resize(window.size());
    shop->checkPeriodMs = 5;
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window) || !QTest::qWaitFor([shop] { return !shop->isLoading() && shop->buyButton()->isEnabled(); }))
        return nullptr;
    return shop;
}

}  // namespace

class TestPressedTwice : public QObject {
    Q_OBJECT
private slots:
    void init();
    void pressedTwice_data();
    void pressedTwice();
    void confirmPurchaseShowsItRuns();
    void doubleClickedBuyNowLeavesTheKeysToItsQuestion();
    void orderHistoryShowsItLoads();
    void logOutTurnsFromItsConfirm();
    void logOutDoubleClickedPressesNothingOnTheLoginPage();
};

void TestPressedTwice::init()
{
    FakeWebView::install();
}

void TestPressedTwice::pressedTwice_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("fast");  // double clicked, the service answering at once
    for (const char* c : {"Login", "Next Step", "Help", "Version"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, pressed again while it runs").arg(c))) << c << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, double clicked").arg(c))) << c << true;
    }
}

void TestPressedTwice::pressedTwice()
{
    QFETCH(QString, control);
    QFETCH(bool, fast);
    ServiceFixture f;
    PressedControl c(f);
    c.open(control);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(c.control, "no control");
    const int sentBefore = c.sent();
    if (fast) {
        ClickInput input(&c.window);
        // The second press comes once the first press's answer shows.
        input.doubleClick(input.middleOf(c.control), [&] { QTRY_COMPARE(c.shown(), 1); });
        // A second start would have sent its request before the press returned.
        QCOMPARE(requestsUnderWay(f.api.get(), QString::fromStdString(c.path)), 0);
        QCOMPARE(c.shown(), 1);
        QCOMPARE(c.sent(), sentBefore + 1);
        return;
    }
    f.standin.hold(c.path);
    QTest::mouseClick(c.control, Qt::LeftButton);
    QTRY_COMPARE(f.standin.held(c.path), 1);
    QVERIFY(zoIsBusy(c.control));
    QVERIFY(ringOf(c.control) && ringOf(c.control)->isVisible());
    QTest::mouseClick(c.control, Qt::LeftButton);
    QTest::keyClick(c.control, Qt::Key_Space);
    f.standin.release(c.path);
    QTRY_COMPARE(c.shown(), 1);
    QTRY_VERIFY(!zoIsBusy(c.control));
    QCOMPARE(c.sent(), sentBefore + 1);
    QCOMPARE(f.standin.count(c.path), 1);
}

// Confirm Purchase: until the payment's code shows, the page says that it works and Buy Now
// takes no second press; pressed twice, it asks once.
void TestPressedTwice::confirmPurchaseShowsItRuns()
{
    ServiceFixture f;
    QWidget window;
    Zo_ChatOrders* shop = openShop(f, window, QSize(1200, 900));
    QVERIFY2(shop, "the shop did not load");
    QPushButton* buy = shop->buyButton();

    QTest::mouseClick(buy, Qt::LeftButton);
    QTest::mouseClick(buy, Qt::LeftButton);
    QCOMPARE(dialogsSaying(&window, QStringLiteral("Confirm Purchase")), 1);
    f.standin.hold("/new_get_pay_info");
    QVERIFY(pressInDialog(&window, "confirm"));
    QTRY_COMPARE(f.standin.held("/new_get_pay_info"), 1);
    QVERIFY(shop->isBusy());
    QVERIFY(shop->findChild<QWidget*>("shopVeil")->isVisible());
    QVERIFY(zoIsBusy(buy));
    QTest::mouseClick(buy, Qt::LeftButton);
    QVERIFY(!topDialog(&window));
    f.standin.release("/new_get_pay_info");
    QTRY_VERIFY(window.findChild<ZoDialog*>("payQrDialog"));
    QVERIFY(!shop->findChild<QWidget*>("shopVeil")->isVisible());
    QCOMPARE(f.standin.count("/new_get_pay_info"), 1);
    QVERIFY(pressInDialog(&window, "payCancel"));
    QTRY_VERIFY(!zoIsBusy(buy));
}

// Buy Now double-clicked after the wheel turned over the packages: the question the first click
// opened holds the keyboard, the second press took nothing from it. Tab goes from button to button
// inside it, and Return presses the one that has the keyboard.
void TestPressedTwice::doubleClickedBuyNowLeavesTheKeysToItsQuestion()
{
    ServiceFixture f;
    QWidget window;
    Zo_ChatOrders* shop = openShop(f, window, QSize(700, 800));
    QVERIFY2(shop, "the shop did not load");
    QPushButton* buy = shop->buyButton();
    QWidget* packages = window.childAt(QPoint(300, 300));
    QVERIFY(packages);
    for (int notch = 0; notch < 3; ++notch) {
        QWheelEvent turn(QPointF(packages->mapFrom(&window, QPoint(300, 300))), QPointF(window.mapToGlobal(QPoint(300, 300))), QPoint(),
                         QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&turn);
        qApp->notify(packages, &turn);
    }

    ClickInput input(&window);
    input.doubleClick(input.middleOf(buy), [&] { QTRY_VERIFY(topDialog(&window)); });
    ZoDialog* question = topDialog(&window);
    QVERIFY2(question, "the second press took the question away");
    QCOMPARE(dialogsSaying(&window, QStringLiteral("Confirm Purchase")), 1);
    auto inQuestion = [question] {
        QWidget* keys = QApplication::focusWidget();
        return keys && (keys == question || question->isAncestorOf(keys));
    };
    QVERIFY2(inQuestion(), "the keyboard is not in the question");
    for (int i = 0; i < 3; ++i) {
        ClickInput::key(Qt::Key_Tab, false);
        QVERIFY2(inQuestion(), "Tab left the question");
        if (QApplication::focusWidget()->objectName() == QLatin1String("confirm"))
            break;
    }
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("confirm"));
    f.standin.hold("/new_get_pay_info");
    ClickInput::key(Qt::Key_Return, false);
    QTRY_COMPARE(f.standin.held("/new_get_pay_info"), 1);
    QVERIFY(zoIsBusy(buy));
    f.standin.release("/new_get_pay_info");
    QTRY_VERIFY(window.findChild<ZoDialog*>("payQrDialog"));
    QVERIFY(pressInDialog(&window, "payCancel"));
    QTRY_VERIFY(!zoIsBusy(buy));
    QCOMPARE(f.standin.count("/new_get_pay_info"), 1);
}

// The order history turns until its orders come, then shows them.
void TestPressedTwice::orderHistoryShowsItLoads()
{
    ServiceFixture f;
    f.signInDemo();
    g_uiLanguage = "en";
    f.standin.hold("/get_all_orders");
    QWidget window;
    window.resize(900, 700);
    auto* history = new Velnor_OrdersHistory(f.api.get(), &window);
    history->resize(window.size());
    window.show();
    QTRY_COMPARE(f.standin.held("/get_all_orders"), 1);
    QWidget* loading = history->findChild<QWidget*>("ordersLoading");
    QVERIFY(loading && loading->isVisible());
    QVERIFY(history->cards().isEmpty());
    f.standin.release("/get_all_orders");
    QTRY_VERIFY(!loading->isVisible());
    QCOMPARE(history->cards().size(), int(history->orders().size()));
    QVERIFY(!history->cards().isEmpty());
}

// Log Out double-clicked asks once; from the Confirm the button turns, and a press on it asks
// nothing more, until the sign-out has ended and the login page shows.
void TestPressedTwice::logOutTurnsFromItsConfirm()
{
    ServiceFixture f;
    PressedControl c(f);
    QPointer<QPushButton> logout = c.openProfile(QSize(1000, 800));
    QVERIFY2(logout, "no Log Out on the profile tab");
    VelnorHomePage* home = c.home;
    ClickInput input(&c.window);
    input.doubleClick(input.middleOf(logout), [&] { QTRY_VERIFY(topDialog(&c.window)); });
    QCOMPARE(dialogsSaying(&c.window, QStringLiteral("log out")), 1);
    QVERIFY(!zoIsBusy(logout));  // asking is no work of the button's

    f.standin.hold("/logout");
    QVERIFY(pressInDialog(&c.window, "confirm"));
    QTRY_COMPARE(f.standin.held("/logout"), 1);
    QVERIFY(logout && zoIsBusy(logout));
    QVERIFY(ringOf(logout) && ringOf(logout)->isVisible());
    QTest::mouseClick(logout, Qt::LeftButton);
    QVERIFY(!topDialog(&c.window));
    f.standin.release("/logout");
    QTRY_COMPARE(home->pageIndex(), 0);
    QCOMPARE(f.standin.count("/logout"), 1);
}

// Log Out's Confirm double clicked while the service answers at once: the login page comes in the
// tabs' place, and the second press presses none of its buttons (it would open a sign-in unseen).
void TestPressedTwice::logOutDoubleClickedPressesNothingOnTheLoginPage()
{
    ServiceFixture f;
    PressedControl c(f);
    // The window's height puts a button of the login page under the Confirm of Log Out.
    QPointer<QPushButton> logout = c.openProfile(QSize(1000, 1000));
    QVERIFY2(logout, "no Log Out on the profile tab");
    VelnorHomePage* home = c.home;
    ClickInput input(&c.window);
    input.click(input.middleOf(logout));
    QPointer<QPushButton> confirm;
    QTRY_VERIFY((confirm = inTopDialog<QPushButton>(&c.window, QStringLiteral("confirm"))) != nullptr);
    QTRY_VERIFY(confirm->isVisible());
    const QPoint at = input.middleOf(confirm);
    QPointer<QAbstractButton> under;
    int pressed = 0;
    input.doubleClick(at, [&] {
        QTRY_COMPARE(home->pageIndex(), 0);
        QTRY_VERIFY(home->loginPage() && home->loginPage()->isVisible());
        QWidget* w = c.window.childAt(at);
        while (w && !qobject_cast<QAbstractButton*>(w))
            w = w->parentWidget();
        under = qobject_cast<QAbstractButton*>(w);
        QVERIFY2(under && home->loginPage()->isAncestorOf(under), "no button of the login page lies under the Confirm");
        QObject::connect(under, &QAbstractButton::pressed, under, [&] { ++pressed; });
    });
    QVERIFY(under);
    QCOMPARE(pressed, 0);
    QVERIFY(!topDialog(&c.window));
    QCOMPARE(f.standin.count("/logout"), 1);
    // A press of its own, later, is the user's.
    input.click(at);
    QCOMPARE(pressed, 1);
}

QTEST_MAIN(TestPressedTwice)
#include "test_pressed_twice.moc"
