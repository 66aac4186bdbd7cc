// The profile tab and the title bars' user menu, driven through their widgets against the stand-in.

#include "dialog_helpers.h"
#include "fake_web_view.h"
#include "fixture.h"
#include <QSignalSpy>

#include "account/zo_me.h"
#include "kit/restartwidget.h"
#include "kit/zo_avatar.h"
#include "kit/zo_picture_decode.h"
#include "kit/zo_common_page.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "service/zo_prefs.h"
#include "service/zo_task.h"
#include "kit/zo_user_menu.h"
#include "state/root_state.h"

#include <QAbstractItemView>
#include <QBuffer>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

using namespace testsupport;
using velnor::Preferences;

namespace {

// Copies extra over the fixed username key by key, so a "username" in extra wins and an empty
// object leaves just the name.
Json userInfo(const Json& extra)
{
    Json u{{"username", "Demo"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        u[it.key()] = it.value();
    return u;
}

// Qt moves a raised widget to the end of its parent's child list, so the last visible page in the
// loop is the uppermost one. Pages nested deeper than one level are not looked at, and the result
// is null when no page shows.
ZoFullPage* topPage(QWidget* window)
{
    ZoFullPage* top = nullptr;
    for (auto* p : window->findChildren<ZoFullPage*>(Qt::FindDirectChildrenOnly))
        if (p->isVisible())
            top = p;
    return top;
}

// Catches the URLs the program hands to the system browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // The handler is registered for the whole process and Qt calls it by its name, so open() has
    // to stay a slot taking a QUrl. The destructor takes the registration back, or later tests
    // would still send https links to a destroyed object. Other schemes are not caught.
    UrlCatcher() { QDesktopServices::setUrlHandler("https", this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("https"); }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// Puts the profile tab in a shown top-level window, which owns it and deletes it. The tab works on
// the fixture's api, so the fixture has to be declared before the Tab and outlive it. Tests that
// depend on user data or flags set them on the api before building a Tab.
struct Tab {
    explicit Tab(ServiceFixture& f)
    {
        window.resize(900, 800);
        tab = new Velnor_MeContainer(f.api.get(), &window);
        tab->resize(900, 800);
        // Shown after the tab is created, so the tab becomes visible with its parent. A child
        // added to a window already on screen would stay hidden, and the isVisible() checks would
        // fail.
        window.show();
    }
    QWidget window;
    Velnor_MeContainer* tab;
};

}  // namespace

// Qt Test runs the private slots as tests in the order declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row.
class TestProfile : public QObject {
    Q_OBJECT
private slots:
    void init();
    void developerConsoleRule_data();
    void developerConsoleRule();
    void coinSums_data();
    void coinSums();
    void versionOrder_data();
    void versionOrder();
    void versionCheck();
    void rowReachedWithTabOpens_data();
    void rowReachedWithTabOpens();
    void backOfficeRoundTrip();
    void backOfficeFailures();
    void debugSwitch();
    void logOut();
    void selectorVisibility_data();
    void selectorVisibility();
    void dealerChoice();
    void userMenuEntries();
    void avatarFallsBack();
};

// Qt Test calls this before each test and before each table row, so a change to these process-wide
// globals does not carry over. The language matters to the tests that compare English labels.
void TestProfile::init()
{
    g_uiLanguage = "en";
    g_region = "zh";
    g_debugMode = false;
    FakeWebView::install();
}

// The console needs both a non-empty appid and a bought amount above zero. The 0.5 row guards
// against reading the amount as an integer, which would cut it to 0 and hide the button.
void TestProfile::developerConsoleRule_data()
{
    QTest::addColumn<QString>("info");
    QTest::addColumn<bool>("shown");
    QTest::newRow("no appid") << R"({"all_charge_token": 5})" << false;
    QTest::newRow("empty appid") << R"({"appid": "", "all_charge_token": 5})" << false;
    QTest::newRow("no coins bought") << R"({"appid": "dev1", "all_charge_token": 0})" << false;
    QTest::newRow("coins missing") << R"({"appid": "dev1"})" << false;
    QTest::newRow("appid and coins") << R"({"appid": "dev1", "all_charge_token": 5})" << true;
    QTest::newRow("coins as a real") << R"({"appid": "dev1", "all_charge_token": 0.5})" << true;
}

// Checks the static rule by itself and then the button in a built tab, so a tab that stopped
// following the rule would fail too.
void TestProfile::developerConsoleRule()
{
    QFETCH(QString, info);
    QFETCH(bool, shown);
    const Json u = userInfo(Json::parse(info.toStdString()));
    QCOMPARE(Velnor_MeContainer::showsDeveloperConsole(u), shown);
    ServiceFixture f;
    f.api->userInfo = u;
    Tab t(f);
    QCOMPARE(t.tab->findChild<QPushButton*>("developerConsole")->isVisible(), shown);
}

// Available is bought plus free coins, and used is the sum of the two usages: 100 + 20 = 120 and 3
// + 4 = 7. Reals keep their fraction (1.5 + 2 = 3.5), whole results carry no decimal point, and a
// missing number counts as 0.
void TestProfile::coinSums_data()
{
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("available");
    QTest::addColumn<QString>("used");
    QTest::newRow("whole numbers")
        << R"({"all_charge_token": 100, "all_free_token": 20, "free_token_usage": 3, "charge_token_usage": 4})" << "120" << "7";
    QTest::newRow("reals") << R"({"all_charge_token": 1.5, "all_free_token": 2, "free_token_usage": 0.25, "charge_token_usage": 0})"
                           << "3.5" << "0.25";
    QTest::newRow("numbers missing") << R"({"all_free_token": 20})" << "20" << "0";
}

void TestProfile::coinSums()
{
    QFETCH(QString, info);
    QFETCH(QString, available);
    QFETCH(QString, used);
    const Json u = userInfo(Json::parse(info.toStdString()));
    QCOMPARE(Velnor_MeContainer::availableCoins(u), available);
    QCOMPARE(Velnor_MeContainer::usedCoins(u), used);
    ServiceFixture f;
    f.api->userInfo = u;
    Tab t(f);
    QCOMPARE(t.tab->findChild<QLabel*>("coins")->text(),
             "Total Available AI Coins:" + available + "\nUsed AI Coins:" + used);
}

// Each version is compared with 1.3.0. Parts compare as numbers: 1.10.0 is higher because 10 > 3,
// where a text comparison would put it lower. A pre-release ranks below its own release but above
// the release before, so 1.3.1-beta still beats 1.3.0.
void TestProfile::versionOrder_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("order");  // 9: not a version
    QTest::newRow("equal") << "1.3.0" << 0;
    QTest::newRow("lower patch") << "1.2.9" << -1;
    QTest::newRow("one patch higher") << "1.3.1" << 1;
    QTest::newRow("minor compared as a number") << "1.10.0" << 1;
    QTest::newRow("pre-release of the same") << "1.3.0-rc.1" << -1;
    QTest::newRow("pre-release of the next") << "1.3.1-beta" << 1;
    QTest::newRow("two parts") << "1.3" << 9;
    QTest::newRow("text") << "latest" << 9;
    QTest::newRow("leading zero") << "1.03.0" << 9;
}

void TestProfile::versionOrder()
{
    QFETCH(QString, version);
    QFETCH(int, order);
    // compareVersion gives no value for text that is not a three-part version. The 9 lies outside
    // -1, 0 and 1, so it cannot be mistaken for an order.
    QCOMPARE(Velnor_MeContainer::compareVersion(version, "1.3.0").value_or(9), order);
}

void TestProfile::versionCheck()
{
    ServiceFixture f;
    UrlCatcher browser;
    Tab t(f);
    // Sets the version the service will report and clicks the row. It returns before the answer
    // arrives, so each caller has to wait for the outcome itself.
    auto check = [&](const char* version) {
        f.standin.withData([&](standin::Json& d) { d["appversion"] = version; });
        t.tab->findChild<QPushButton*>("rowVersion")->click();
    };
    check("1.3.0");
    QTRY_VERIFY(dialogText(topDialog(&t.window)).contains("already the latest version"));
    // The dialog has to go before the next steps, which check that no dialog is open.
    QVERIFY(dismissTopDialog(&t.window));
    check("1.3.1");
    QTRY_COMPARE(browser.opened.size(), 1);
    QVERIFY(browser.opened.front().toString().endsWith("/support"));
    QVERIFY(!topDialog(&t.window));
    // An unreadable version changes nothing on screen, so there is no visible effect to wait for.
    // The finished reply is awaited instead; without that the checks below could pass before the
    // answer had come.
    FinishedReplies done(f.api.get());
    check("garbage");
    QTRY_COMPARE(done.count("/checkappversion"), 1);
    QCOMPARE(f.standin.count("/checkappversion"), 3);
    QVERIFY(!topDialog(&t.window));
    QCOMPARE(browser.opened.size(), 1);
    // With a server error the row gives the same answer as for an equal version: the dialog, and
    // no page in the browser.
    f.standin.fault("/checkappversion", {500, "{}"});
    t.tab->findChild<QPushButton*>("rowVersion")->click();
    QTRY_VERIFY(dialogText(topDialog(&t.window)).contains("already the latest version"));
}

void TestProfile::rowReachedWithTabOpens_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

void TestProfile::rowReachedWithTabOpens()
{
    QFETCH(int, key);
    ServiceFixture f;
    Tab t(f);
    // Only the active window has a focus widget, so the Tab presses would lead nowhere without
    // this wait.
    t.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&t.window));
    auto* settings = t.tab->findChild<QPushButton*>("rowSettings");
    QVERIFY(settings);
    t.window.setFocus();
    // Walks the focus chain as a keyboard user would, from the window itself. The bound of 30
    // makes a row that cannot be reached fail the comparison below instead of looping for ever.
    for (int i = 0; i < 30 && QApplication::focusWidget() != settings; ++i)
        QTest::keyClick(t.window.windowHandle(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(settings));
    // No page may be open yet, which shows that walking over the rows opens nothing and that the
    // page seen later comes from the key under test.
    QVERIFY(!ZoFullPage::top(&t.window));
    // Keypad Enter is a key code of its own and arrives with the keypad modifier, so it is sent
    // that way here.
    QTest::keyClick(t.window.windowHandle(), Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QTRY_VERIFY(ZoFullPage::top(&t.window));
    QCOMPARE(ZoFullPage::top(&t.window)->titleLabel()->text(), QStringLiteral("Settings"));
}

void TestProfile::backOfficeRoundTrip()
{
    ServiceFixture f;
    const QString userToken = QString::fromStdString(f.standin.issueToken("operator@velnor.test"));
    f.api->accessToken = userToken;
    Tab t(f);
    auto* row = t.tab->findChild<QPushButton*>("rowBackOffice");
    QVERIFY(!row->isVisible());
    // A long press on the picture asks the service; an operator then sees the row.
    auto* avatar = t.tab->findChild<ZoAvatar*>();
    // The button stays down until the service has counted the request, so the test does not depend
    // on how long a press must last.
    QTest::mousePress(avatar, Qt::LeftButton);
    QTRY_COMPARE(f.standin.count("/checkbackenduser"), 1);
    QTest::mouseRelease(avatar, Qt::LeftButton);
    QTRY_VERIFY(row->isVisible());

    // The second round enters with the token handed out by the first switch back. Comparing the
    // request counts with the round number shows that each entry and each return sends exactly one
    // request.
    for (int round = 1; round <= 2; ++round) {
        // The user's token as the client holds it when it enters (the service answers each
        // switch back with a fresh one).
        const QString entered = f.api->accessToken;
        row->click();
        QTRY_VERIFY(topPage(&t.window) && topPage(&t.window)->page()->objectName() == "Velnor_BackendAdmin");
        QCOMPARE(f.standin.count("/backend/switchtobackend"), round);
        QVERIFY(f.api->accessToken != entered);
        QVERIFY(f.api->backendMode);
        QVERIFY(f.api->onOdmRefresh);
        // The dealer selector's entries were loaded before the shell opened.
        QVERIFY(f.api->topOdmLoaded);
        QVERIFY(topPage(&t.window)->findChild<QComboBox*>("dealerSelector"));
        // The shell's title bar carries the user menu with the user shown.
        QVERIFY(topPage(&t.window)->findChild<QToolButton*>("userMenuButton"));
        topPage(&t.window)->close();
        QTRY_VERIFY(!f.api->backendMode);
        QTRY_COMPARE(f.standin.count("/swithtonormaluser"), round);
        // The request to switch back has to carry the token the user entered with, not the
        // back-office token that was current while the shell was open.
        QCOMPARE(f.standin.lastRequest("/swithtonormaluser")->param("access_token").value(), entered.toStdString());
        QVERIFY(!f.api->onOdmRefresh);
        QTRY_VERIFY(f.api->accessToken != entered);  // the fresh user token is in use
    }
}

void TestProfile::backOfficeFailures()
{
    ServiceFixture f;
    f.api->accessToken = QString::fromStdString(f.standin.issueToken("demo@velnor.test"));
    // Set directly, so the row can be clicked without the long press. The service still judges by
    // the token and refuses this user.
    f.api->isBackendUser = true;
    Tab t(f);
    // Refused: the toast with the service's reason, and nothing else.
    t.tab->findChild<QPushButton*>("rowBackOffice")->click();
    QTRY_COMPARE(toastTexts(&t.window).size(), 1);
    QVERIFY(toastTexts(&t.window).front().contains("no back-office right"));
    QVERIFY(!topPage(&t.window));
    QVERIFY(!f.api->backendMode);

    // Switching back fails: the user's token is current again, and the back-office mode stays set.
    const QString userToken = QString::fromStdString(f.standin.issueToken("operator@velnor.test"));
    f.api->accessToken = userToken;
    t.tab->findChild<QPushButton*>("rowBackOffice")->click();
    QTRY_VERIFY(topPage(&t.window));
    // The failure is carried by the code in the body while the HTTP status is 200, so a client
    // looking at the status alone would take this for success.
    f.standin.fault("/swithtonormaluser", {200, R"({"code":1,"msg":"busy"})"});
    topPage(&t.window)->close();
    QTRY_COMPARE(f.standin.count("/swithtonormaluser"), 1);
    // The request count only proves that the request arrived. The message shows that the client
    // has handled the answer, so the state can be checked after it.
    QTRY_COMPARE(f.api->lastMessage, QStringLiteral("busy"));
    QVERIFY(f.api->backendMode);
    QCOMPARE(f.api->accessToken, userToken);

    // checkbackenduser leaves no dealer chosen, in both fields.
    f.api->odmId = 7;
    f.api->selectedOdm = Json{{"id", 7}, {"name", "Dealer"}};
    QCoro::waitFor(f.api->checkbackenduser());
    QCOMPARE(f.api->odmId, -1);
    QCOMPARE(f.api->selectedOdm.value("id", 0), -1);
}

void TestProfile::debugSwitch()
{
    ServiceFixture f;
    auto& prefs = Preferences::instance();
    prefs.setString("accessToken", "production-token");
    prefs.setString("backend_accessToken", "production-backend-token");
    f.api->accessToken = "production-token";
    int builds = 0;
    // The builder runs once when the widget is constructed, so builds is 1 before the click and 2
    // after exactly one restart.
    RestartWidget root([&](QWidget* parent) {
        ++builds;
        return new QWidget(parent);
    });
    root.resize(900, 800);
    root.show();
    auto* tab = new Velnor_MeContainer(f.api.get(), root.child());
    auto* footer = tab->findChild<QLabel*>("footer");
    // Two long presses on the footer show the switch and hide it again.
    for (bool shown : {true, false}) {
        QTest::mousePress(footer, Qt::LeftButton);
        QTRY_COMPARE(tab->showDebugSwitch(), shown);
        QTest::mouseRelease(footer, Qt::LeftButton);
    }
    tab->toggleDebugSwitch();
    // A guarded pointer, because the restart set off by the click may delete the widgets under
    // root.
    QPointer<QCheckBox> debug = tab->findChild<QCheckBox*>("debugSwitch");
    // The tab was added after root was shown and is never shown itself, so isVisible() would be
    // false here. isVisibleTo() asks only whether the box is hidden within the tab.
    QVERIFY(debug->isVisibleTo(tab));
    debug->click();
    QCOMPARE(builds, 2);
    QCOMPARE(prefs.getBool("velnorDebug"), std::optional<bool>(true));
    QCOMPARE(prefs.getBool("restartapp"), std::optional<bool>(true));
    // Tokens of one environment mean nothing in the other, so both saved tokens and the one in
    // memory have to be gone after the switch.
    QVERIFY(!prefs.contains("accessToken"));
    QVERIFY(!prefs.contains("backend_accessToken"));
    QVERIFY(f.api->accessToken.isEmpty());
}

void TestProfile::logOut()
{
    ServiceFixture f;
    QList<bool> asked;
    // Stands in for the real log-out: it records whether confirmation was asked for and returns a
    // task that is already finished. The list is compared without waiting, so the button has to
    // call the handler within the click; the busy state may clear later.
    f.api->onLogout = [&](bool confirm, QWidget*) {
        asked << confirm;
        return velnor::finishedTask();
    };
    Tab t(f);
    t.tab->findChild<QPushButton*>("logoutButton")->click();
    QCOMPARE(asked, QList<bool>{true});
    QTRY_VERIFY(!t.tab->isBusy());
}

// The dealer selector needs both flags, so the table runs through all four combinations.
void TestProfile::selectorVisibility_data()
{
    QTest::addColumn<bool>("operatorUser");
    QTest::addColumn<bool>("backendMode");
    QTest::newRow("neither") << false << false;
    QTest::newRow("operator outside the back office") << true << false;
    QTest::newRow("back-office mode alone") << false << true;
    QTest::newRow("both") << true << true;
}

void TestProfile::selectorVisibility()
{
    QFETCH(bool, operatorUser);
    QFETCH(bool, backendMode);
    ServiceFixture f;
    f.api->isBackendUser = operatorUser;
    f.api->backendMode = backendMode;
    // Built without a parent, so the test owns the row. It is declared after the fixture and
    // therefore destroyed before the api it was given.
    std::unique_ptr<QWidget> row(getUserMenu(f.api.get(), {}, false));
    QCOMPARE(row->findChild<QComboBox*>("dealerSelector") != nullptr, operatorUser && backendMode);
    QVERIFY(!row->findChild<QToolButton*>("userMenuButton"));  // the workspace hides the user part
    QVERIFY(row->findChild<QToolButton*>("themeSwitch"));
}

void TestProfile::dealerChoice()
{
    ServiceFixture f;
    f.api->isBackendUser = true;
    f.api->backendMode = true;
    // The entry with id -1 stands for no dealer and sits at index 0, Dealer Seven at index 1. The
    // activated() calls below use these positions.
    f.api->topOdmList = Json::array({Json{{"id", -1}, {"name", "No item"}}, Json{{"id", 7}, {"name", "Dealer Seven"}}});
    f.api->selectedOdm = f.api->topOdmList[1];
    f.api->odmId = 7;
    QStringList calls;
    // Records odmId at the moment of the call, so "changed:-1" proves the new choice is stored
    // before the page is told. The refresh has to follow it.
    f.api->onOdmChanged = [&] { calls << "changed:" + QString::number(f.api->odmId); };
    f.api->onOdmRefresh = [&] { calls << "refresh"; };
    std::unique_ptr<QWidget> row(getUserMenu(f.api.get(), {}, true));
    auto* box = row->findChild<QComboBox*>("dealerSelector");
    QVERIFY2(box, "the dealer choice is missing");
    QCOMPARE(box->currentText(), QStringLiteral("Dealer Seven"));
    // The dealers' names stand in white on the accent's blue, a deeper shade of it in the light
    // theme, where white on the accent itself would not read at 4.5:1.
    row->show();
    box->showPopup();
    QTRY_VERIFY(box->view()->isVisible());
    const QRect first = box->view()->visualRect(box->model()->index(0, 0));
    const QImage list = box->view()->viewport()->grab(first).toImage();
    // Sampled near the right edge at half height, clear of the short name, so it gives the row's
    // background and not its text.
    const QColor ground = list.pixelColor(list.width() - 3, list.height() / 2);
    QCOMPARE(ground, QColor(0xFF1976D2u));
    int whiteInk = 0;
    // The background's lightness is (210 + 25) / 2, about 117, far below 240, so only the text's
    // pixels are counted. Smoothed edges fall under the limit too, which is why a small minimum is
    // enough.
    for (int y = 0; y < list.height(); ++y)
        for (int x = 0; x < list.width(); ++x)
            whiteInk += list.pixelColor(x, y).lightness() > 240;
    QVERIFY(whiteInk > 10);
    box->hidePopup();
    // Emits the signal a user's pick would send, without moving the box's own current index.
    box->activated(0);
    QCOMPARE(f.api->odmId, -1);
    QCOMPARE(f.api->selectedOdm.value("name", ""), std::string("No item"));
    QCOMPARE(calls, (QStringList{"changed:-1", "refresh"}));
    // Without a page registered, only the shell rebuilds.
    f.api->onOdmChanged = nullptr;
    box->activated(1);
    QCOMPARE(calls.last(), QStringLiteral("refresh"));
    // The choice is stored even when there is no page handler to call.
    QCOMPARE(f.api->odmId, 7);
}

void TestProfile::userMenuEntries()
{
    ServiceFixture f;
    QList<bool> logouts;
    f.api->onLogout = [&](bool confirm, QWidget*) {
        logouts << confirm;
        return velnor::finishedTask();
    };
    int toggles = 0;
    // The mode is set before the menu is built, since it decides the entries. Each round has a
    // window of its own, which owns the row and deletes it at the end of the round.
    for (bool backend : {false, true}) {
        f.api->backendMode = backend;
        QWidget window;
        window.resize(800, 600);
        QWidget* row = getUserMenu(f.api.get(), [&] { ++toggles; }, true, &window);
        window.show();
        auto* button = row->findChild<QToolButton*>("userMenuButton");
        auto* menu = row->findChild<QMenu*>("userMenu");
        // Entries are told apart by their data, not their text, so the check does not hang on the
        // language.
        QStringList values;
        for (QAction* a : menu->actions()) {
            values << a->data().toString();
            QVERIFY(a->isEnabled());
        }
        QCOMPARE(values, backend ? (QStringList{"wechat", "changepwd", "exit"}) : QStringList{"exit"});
        // The menu opens 40 pixels below the button's top, its texts at 14.
        button->click();
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->pos(), button->mapToGlobal(QPoint(0, 40)));
        QCOMPARE(menu->font().pixelSize(), 14);
        if (backend) {
            // "Bind WeChat" and "修改密码" close the menu and do nothing else.
            for (int i : {0, 1}) {
                // Choosing an entry closes the menu, so it has to be opened again for the second
                // one.
                if (!menu->isVisible()) {
                    button->click();
                    QTRY_VERIFY(menu->isVisible());
                }
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions()[i]).center());
                QTRY_VERIFY(!menu->isVisible());
            }
            // The one log-out on record comes from the first round's exit entry; the two clicks
            // just made must not have added another.
            QVERIFY(logouts.size() == 1);
        }
        // Exit is the last entry in both modes. With one trigger and one theme click per round,
        // two log-outs and two toggles are expected after the loop.
        menu->actions().last()->trigger();
        row->findChild<QToolButton*>("themeSwitch")->click();
        menu->hide();
    }
    QTRY_COMPARE(logouts, (QList<bool>{true, true}));
    QCOMPARE(toggles, 2);
    // The switch shows the sun while dark and the moon while light.
    const bool dark = rootStore().state().theme.brightness == Brightness::Dark;
    std::unique_ptr<QWidget> row(getUserMenu(f.api.get(), {}, false));
    QCOMPARE(row->findChild<QToolButton*>("themeSwitch")->property("glyph").toString(), dark ? "light_mode" : "dark_mode");
}

void TestProfile::avatarFallsBack()
{
    ServiceFixture f;
    ZoAvatar good(32);
    // The loaded signal carries true when the address gave a picture and false when the built-in
    // one is used. Counting the signals also shows whether a fetch that was given up still
    // reports.
    QSignalSpy goodSpy(&good, &ZoAvatar::loaded);
    good.setUrl("https://" + f.host() + "/img/user.png");
    QTRY_COMPARE(goodSpy.size(), 1);
    QCOMPARE(goodSpy.front().front().toBool(), true);
    QVERIFY(!good.showsBuiltIn());
    // Another address loads as the first did; one given while the first still loads wins.
    good.setUrl("https://" + f.host() + "/img/nobody.png");
    // Given before the previous address can answer, so the two calls together may produce just one
    // signal, for the second address.
    good.setUrl("https://" + f.host() + "/img/user.png?again");
    QTRY_COMPARE(goodSpy.size(), 2);
    QCOMPARE(goodSpy.last().front().toBool(), true);
    QCOMPARE(good.url(), "https://" + f.host() + "/img/user.png?again");
    good.setUrl("https://" + f.host() + "/img/nobody.png");
    QTRY_COMPARE(goodSpy.size(), 3);
    QCOMPARE(goodSpy.last().front().toBool(), false);
    // A picture given up for another address never shows, even when the user comes back to its
    // address while it still loads: only the fetch made last counts.
    {
        ZoAvatar late(32);
        QSignalSpy lateSpy(&late, &ZoAvatar::loaded);
        // Holding the answers lets the test decide their order: the first fetch is still open
        // while the user moves to another address and back.
        f.standin.hold("/img/nobody.png");
        late.setUrl("https://" + f.host() + "/img/nobody.png");
        QTRY_COMPARE(f.standin.held("/img/nobody.png"), 1);
        late.setUrl("https://" + f.host() + "/img/user.png");
        QTRY_COMPARE(lateSpy.size(), 1);
        QCOMPARE(lateSpy.last().front().toBool(), true);
        late.setUrl("https://" + f.host() + "/img/nobody.png");
        // Released only once the second request for this address has arrived, so the abandoned
        // fetch and the current one are both open together. Just one of them may report, which
        // keeps the count at 2.
        QTRY_VERIFY(f.standin.count("/img/nobody.png") >= 2);
        f.standin.release("/img/nobody.png");
        QTRY_COMPARE(lateSpy.size(), 2);
        QCOMPARE(lateSpy.last().front().toBool(), false);
        // A fetch after both: had the first one been taken, it would have come before this.
        late.setUrl("https://" + f.host() + "/img/user.png?after");
        QTRY_COMPARE(lateSpy.size(), 3);
        QCOMPARE(lateSpy.last().front().toBool(), true);
        QVERIFY(!late.showsBuiltIn());
    }
    ZoAvatar missing(32);
    QSignalSpy missingSpy(&missing, &ZoAvatar::loaded);
    missing.setUrl("https://" + f.host() + "/img/nobody.png");
    QTRY_COMPARE(missingSpy.size(), 1);
    QCOMPARE(missingSpy.front().front().toBool(), false);
    QVERIFY(missing.showsBuiltIn());
    QVERIFY(!missing.pixmap().isNull());
    // Only http and https are fetched: a picture named by a file: address is never read.
    QTemporaryDir dir;
    QImage local(8, 8, QImage::Format_RGB32);
    local.fill(Qt::red);
    QVERIFY(local.save(dir.filePath("face.png")));
    ZoAvatar file(32);
    QSignalSpy fileSpy(&file, &ZoAvatar::loaded);
    file.setUrl(QUrl::fromLocalFile(dir.filePath("face.png")).toString());
    // A refused address still reports, with false, so whoever waits for the signal is not left
    // hanging.
    QTRY_COMPARE(fileSpy.size(), 1);
    QCOMPARE(fileSpy.front().front().toBool(), false);
    QVERIFY(file.showsBuiltIn());
    // A tall picture from outside (400 x 80,000) is decoded off the UI thread to the avatar's
    // size: the middle of it shows in the circle. One over the bound on pixels, and a document
    // that is no picture of pixels, fall back to the built-in picture.
    auto png = [](int width, int height) {
        QImage image(width, height, QImage::Format_Grayscale8);
        image.fill(140);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes.toStdString();
    };
    // 400 x 80,000 is 32 million pixels and is accepted; 6000 x 6000 is 36 million and is refused.
    // Changing either size or the decoder's bound has to keep the bound between them.
    const std::string tall = png(400, 80000);
    const std::string huge = png(6000, 6000);
    // The routes hold references to tall and huge, so both strings have to live as long as
    // requests can still come in.
    f.standin.route("GET", "/img/tall.png", [&tall](standin::Call& c) { c.replyText(tall, "image/png"); });
    f.standin.route("GET", "/img/huge.png", [&huge](standin::Call& c) { c.replyText(huge, "image/png"); });
    f.standin.route("GET", "/img/doc.svg", [](standin::Call& c) {
        c.replyText("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50\" height=\"50\"/>", "image/svg+xml");
    });
    ZoAvatar strip(32);
    QSignalSpy stripSpy(&strip, &ZoAvatar::loaded);
    strip.setUrl("https://" + f.host() + "/img/tall.png");
    // Read before the event loop runs again: the built-in picture stands in until the fetched one
    // is ready.
    QVERIFY(strip.showsBuiltIn());
    QTRY_COMPARE_WITH_TIMEOUT(stripSpy.size(), 1, 20000);
    QCOMPARE(stripSpy.front().front().toBool(), true);
    QVERIFY(!strip.showsBuiltIn());
    QCOMPARE(strip.pixmap().size(), QSize(32, 32));
    QCOMPARE(qGray(strip.pixmap().toImage().pixel(16, 16)), 140);
    for (const char* refused : {"/img/huge.png", "/img/doc.svg"}) {
        ZoAvatar over(32);
        QSignalSpy overSpy(&over, &ZoAvatar::loaded);
        over.setUrl("https://" + f.host() + refused);
        QTRY_COMPARE_WITH_TIMEOUT(overSpy.size(), 1, 20000);
        QCOMPARE(overSpy.front().front().toBool(), false);
        QVERIFY(over.showsBuiltIn());
    }
    // Decoded to what it shows at, the strip holds no more pixels than that.
    QString why;
    // Covering 32 x 32 scales the width by 32 / 400 = 0.08, which would make the strip 32 x 6400.
    // The result is 32 x 32, so the surplus height is cut away.
    const QImage kept = zoDecodePicture(QByteArray::fromStdString(tall), QSize(32, 32), Qt::KeepAspectRatioByExpanding);
    QCOMPARE(kept.size(), QSize(32, 32));
    // Fitting inside 200 x 200 goes by the height: 200 / 80,000 = 0.0025, and 400 x 0.0025 leaves
    // a width of 1.
    QCOMPARE(zoDecodePicture(QByteArray::fromStdString(tall), QSize(200, 200), Qt::KeepAspectRatio).size(), QSize(1, 200));
    // A refusal gives a null image and puts the reason into the string passed last.
    QVERIFY(zoDecodePicture(QByteArray::fromStdString(huge), QSize(32, 32), Qt::KeepAspectRatio, &why).isNull());
    QVERIFY2(why.contains(QStringLiteral("more than a picture may decode")), qPrintable(why));
}

// Supplies main() with the application object that widgets need. The .moc include has to come
// after the classes, because their Q_OBJECT declarations stand in this .cpp and not in a header.
QTEST_MAIN(TestProfile)
#include "test_profile.moc"
