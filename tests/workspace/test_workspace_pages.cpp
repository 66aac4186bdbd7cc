// ctest-label: screen
// The workspace's statistics page (monitoring page, its dealer-change slot, navigation left to
// the page), the developer information page (coin sums, keys, copying) and the GPTs chat.

#include "dialog_helpers.h"
#include "fake_web_view.h"
#include "fixture.h"

#include "workspace/af_dashboard.h"
#include "workspace/af_devinfo.h"
#include "workspace/af_gpts_chat.h"
#include "workspace/af_main.h"
#include "kit/zo_common_page.h"
#include "service/zo_globalvar.h"
#include "kit/zo_web.h"
#include "chat/zo_llm_chat_panel.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QToolButton>

using namespace testsupport;

class TestWorkspacePages : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and each table row. The texts compared further down, such as "Show"
    // and "Copy successful", are the English ones.
    void init() { g_uiLanguage = QStringLiteral("en"); }
    void monitorAddress_data();
    void monitorAddress();
    void statisticsShowsMonitorWithoutRequests();
    void statisticsLeavesNavigationAlone();
    void statisticsReloadsWhenChosenAgain();
    void coinSums_data();
    void coinSums();
    void devInfoKeysAndCopies();
    void gptsChat();
    void logoAddress_data();
    void logoAddress();
};

// The address is compared as text, so an empty second column means that monitorUrl() must return
// an empty URL. A host with a path or user info is refused as a whole, not trimmed to its usable
// part.
void TestWorkspacePages::monitorAddress_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("url");
    QTest::newRow("host and port") << "127.0.0.1:18443" << "https://127.0.0.1:18443/bigdata-v2/#/monitor";
    QTest::newRow("name") << "api.example.cn" << "https://api.example.cn/bigdata-v2/#/monitor";
    QTest::newRow("a path is no host") << "api.example.cn/x" << "";
    QTest::newRow("user info") << "me@api.example.cn" << "";
    QTest::newRow("empty") << "" << "";
}

void TestWorkspacePages::monitorAddress()
{
    QFETCH(QString, host);
    QFETCH(QString, url);
    QCOMPARE(AIFlow_Dashboard::monitorUrl(host).toString(), url);
}

void TestWorkspacePages::statisticsShowsMonitorWithoutRequests()
{
    ServiceFixture f;
    auto* web = FakeWebView::install();
    // Drops what the fixture itself may have sent, so that the empty list checked below speaks for
    // the page alone.
    f.standin.clearRequests();
    bool othersRan = false;
    // A marker handler is put in the slot before the page exists. If the page failed to take the
    // slot over, the call below would set othersRan.
    f.api->onOdmChanged = [&othersRan] { othersRan = true; };
    auto* page = new AIFlow_Dashboard(f.api.get());
    QVERIFY(page->holdsOdmSlot());
    QVERIFY(web->last);
    QCOMPARE(web->last->loadedUrl.toString(), QStringLiteral("https://") + f.host() + QStringLiteral("/bigdata-v2/#/monitor"));
    QCOMPARE(page->web()->content(), web->last->loadedUrl.toString());
    f.api->onOdmChanged();  // does nothing, and not the handler it replaced
    QVERIFY(!othersRan);
    // Nothing may be pending on the client side and nothing may have arrived at the service;
    // either check alone could miss a request.
    QCOMPARE(requestsUnderWay(f.api.get()), 0);
    QVERIFY(f.standin.requests().empty());

    // Closing leaves the handler in the slot; run after the page went, it does nothing.
    delete page;
    // QVERIFY leaves the test when it fails, so an empty slot is never called on the next line.
    QVERIFY(f.api->onOdmChanged);
    f.api->onOdmChanged();
    QVERIFY(!othersRan);
}

void TestWorkspacePages::statisticsLeavesNavigationAlone()
{
    ServiceFixture f;
    auto* web = FakeWebView::install();
    AIFlow_Dashboard page(f.api.get());
    FakeWebController* view = web->last;
    // Wherever the monitoring page leads, the view is not brought back.
    for (const char* url : {"https://elsewhere.example/bigdata-v2/", "http://127.0.0.1:1/"}) {
        // Building the page already loaded the monitor address, so the field is emptied first;
        // only a new load in answer to onUrlChanged could fill it again. loadedHtml is not reset
        // and must have stayed empty since the view was made.
        view->loadedUrl = QUrl();
        view->onUrlChanged(QUrl(QString::fromLatin1(url)));
        QVERIFY(view->loadedUrl.isEmpty());
        QVERIFY(view->loadedHtml.isEmpty());
    }
}

void TestWorkspacePages::statisticsReloadsWhenChosenAgain()
{
    ServiceFixture f;
    auto* web = FakeWebView::install();
    QWidget window;
    window.resize(1200, 800);
    g_navigatorKey = &window;
    auto* shell = new AIFlowHomepage(f.api.get(), false, QString(), &window);
    shell->resize(1200, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(qobject_cast<AIFlow_Dashboard*>(shell->rightPage()));
    // The shell opens on the statistics page, which accounts for the first view. Going to entry 11
    // and back to entry 0 must bring the count to 2: the page is built anew with a fresh view.
    QCOMPARE(web->created, 1);
    shell->select(11);
    QVERIFY(qobject_cast<AIFlow_DevInfo*>(shell->rightPage()));
    shell->select(0);
    QCOMPARE(web->created, 2);
    QVERIFY(f.api->onOdmChanged);
    QCOMPARE(web->last->loadedUrl, qobject_cast<AIFlow_Dashboard*>(shell->rightPage())->monitor());
}

// Each row gives both sums: total adds the two all_ fields, used adds the two _usage fields. In
// the row of reals that is 100.5 + 20 = 120.5 and 0.25 + 0.5 = 0.75.
void TestWorkspacePages::coinSums_data()
{
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("used");
    QTest::newRow("integers") << R"({"all_charge_token": 100, "all_free_token": 20, "free_token_usage": 3, "charge_token_usage": 4})"
                              << "120" << "7";
    QTest::newRow("reals") << R"({"all_charge_token": 100.5, "all_free_token": 20, "free_token_usage": 0.25, "charge_token_usage": 0.5})"
                           << "120.5" << "0.75";
    QTest::newRow("missing count 0") << R"({"all_charge_token": 5})" << "5" << "0";
    // Numbers written as text are added as numbers, "100" + "20" giving 120. A null counts as 0,
    // just like the missing charge_token_usage beside it.
    QTest::newRow("number texts") << R"({"all_charge_token": "100", "all_free_token": "20", "free_token_usage": null})"
                                  << "120" << "0";
    // One value that is no number spoils its whole sum: "lots" turns the total into "-" despite
    // the valid 1, and the empty array does the same to the used sum although its partner is
    // merely missing.
    QTest::newRow("not a number") << R"({"all_charge_token": "lots", "all_free_token": 1, "charge_token_usage": []})" << "-" << "-";
}

void TestWorkspacePages::coinSums()
{
    QFETCH(QString, info);
    QFETCH(QString, total);
    QFETCH(QString, used);
    const Json j = Json::parse(info.toStdString());
    QCOMPARE(AIFlow_DevInfo::coinSum(j, "all_charge_token", "all_free_token"), total);
    QCOMPARE(AIFlow_DevInfo::coinSum(j, "free_token_usage", "charge_token_usage"), used);
}

void TestWorkspacePages::devInfoKeysAndCopies()
{
    ServiceFixture f;
    // 204 characters, far too many for a page 700 pixels wide, so the label has to shorten it.
    const QString appId = QStringLiteral("app-") + QString(200, QLatin1Char('7'));
    const QString secret = QStringLiteral("sk-secret-0123456789abcdef");
    f.api->userInfo = Json{{"username", "Dev One"}, {"all_charge_token", 100}, {"all_free_token", 20},
                           {"free_token_usage", 1}, {"charge_token_usage", 2}, {"appid", toStd(appId)},
                           {"appsecretkey", toStd(secret)}};
    QWidget window;
    window.resize(700, 600);
    g_navigatorKey = &window;
    auto* page = new AIFlow_DevInfo(f.api.get(), &window);
    page->resize(700, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(page->findChild<QLabel*>("totalCoins")->text(), QStringLiteral("120"));
    QCOMPARE(page->findChild<QLabel*>("usedCoins")->text(), QStringLiteral("3"));
    QCOMPARE(page->findChild<QLabel*>("userName")->text(), QStringLiteral("Dev One"));

    // The long id is cut on screen and copied whole.
    auto* id = page->findChild<QLabel*>("appId");
    QVERIFY(id->text().endsWith(QChar(0x2026)));
    QTest::mouseClick(page->findChild<QToolButton*>("copyAppId"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), appId);
    QTRY_VERIFY(toastTexts(&window).contains(QStringLiteral("Copy successful")));

    // The secret shows as dots until asked for; copying it is its own request.
    auto* key = page->findChild<QLabel*>("secretKey");
    // The sample secret contains the word "secret", so finding that word in the label would mean
    // the value is showing.
    QVERIFY(!key->text().contains(QStringLiteral("secret")));
    QVERIFY(!page->secretShown());
    // The clipboard still holds the id copied above, so displaying the masked secret has not put
    // it there.
    QCOMPARE(QGuiApplication::clipboard()->text(), appId);
    auto* reveal = page->findChild<QToolButton*>("revealSecret");
    // The button names what the next click will do, not the present state.
    QCOMPARE(reveal->text(), QStringLiteral("Show"));
    QTest::mouseClick(reveal, Qt::LeftButton);
    QCOMPARE(key->text(), secret);
    QCOMPARE(reveal->text(), QStringLiteral("Hide"));
    QTest::mouseClick(reveal, Qt::LeftButton);
    QVERIFY(!key->text().contains(QStringLiteral("secret")));
    // Copied while the label is masked again, so the text must come from the stored value and not
    // from the label.
    QTest::mouseClick(page->findChild<QToolButton*>("copySecretKey"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), secret);
}

void TestWorkspacePages::gptsChat()
{
    ServiceFixture f;
    f.signInDemo();
    QWidget window;
    window.resize(1200, 800);
    g_navigatorKey = &window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const Json bot{{"id", 7}, {"name", "Helper"}, {"description", "Answers questions."}, {"starters", "Hello there"}};
    bool closed = false;
    ZoFullPage* full = openGPTsChat(&window, f.api.get(), bot, [&closed] { closed = true; });
    auto* page = qobject_cast<AIFlow_GPTs_chat*>(full->page());
    QVERIFY(page);
    QCOMPARE(page->sidePanel()->width(), AIFlow_GPTs_chat::kSideWidth);
    // The heading is expected in Chinese even though init() chose English.
    QCOMPARE(page->findChild<QLabel*>("introHeading")->text(), QStringLiteral("介绍"));
    QCOMPARE(page->description()->text(), QStringLiteral("Answers questions."));
    QCOMPARE(page->titleBar()->findChild<QLabel*>("botName")->text(), QStringLiteral("Helper"));
    QVERIFY(page->titleBar()->isVisible());
    // The opening line is the first bot message; nothing was cleared on the service.
    QCOMPARE(page->chat()->messages().size(), size_t(1));
    // Searches the message's whole JSON text, so the test does not depend on which field holds the
    // line.
    QVERIFY(page->chat()->messages()[0].dump().find("Hello there") != std::string::npos);
    QCOMPARE(f.standin.count("/clearbotmessages"), 0);
    full->close();
    // Waits, since the callback need not have run by the time close() returns.
    QTRY_VERIFY(closed);

    // Without a description the heading stands alone.
    AIFlow_GPTs_chat bare(f.api.get(), Json{{"id", 8}, {"name", "Bare"}, {"description", ""}});
    // This page is never shown, so isVisible() would be false for every child; isHidden() tells
    // whether the label itself was hidden.
    QVERIFY(bare.description()->isHidden());
    QVERIFY(!bare.findChild<QLabel*>("introHeading")->isHidden());
    // This bot has no "starters" entry, so there is no opening message.
    QVERIFY(bare.chat()->messages().empty());
}

// The tail is what follows the host. A slash is always put before the logo, so "/botfile/a.png"
// ends up with two and "img/x.png" with one; without a logo the default picture is used. The
// access token is appended in each case.
void TestWorkspacePages::logoAddress_data()
{
    QTest::addColumn<QString>("logo");
    QTest::addColumn<QString>("tail");
    QTest::newRow("no logo") << "" << "/img/bot.png?access_token=tok";
    QTest::newRow("stored file: two slashes") << "/botfile/a.png" << "//botfile/a.png?access_token=tok";
    QTest::newRow("relative") << "img/x.png" << "/img/x.png?access_token=tok";
}

void TestWorkspacePages::logoAddress()
{
    QFETCH(QString, logo);
    QFETCH(QString, tail);
    Velnor_API api(QStringLiteral("api.example.cn"));
    api.host = QStringLiteral("api.example.cn");
    api.accessToken = QStringLiteral("tok");
    Json bot{{"id", 1}};
    // For the empty row the key is left out entirely, so that row covers a bot without a "logo"
    // entry, not one with an empty text.
    if (!logo.isEmpty())
        bot["logo"] = toStd(logo);
    QCOMPARE(AIFlow_GPTs_chat::logoUrl(&api, bot), QStringLiteral("https://api.example.cn") + tail);
}

// QTEST_MAIN supplies main() with the application object that widgets need. The moc output is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestWorkspacePages)
#include "test_workspace_pages.moc"
