// The WeChat QR sign-in page against the stand-in's WeChat: the poll order around the scan, every
// status, the failure paths, refresh and close while a poll is in flight, and the sign-in it ends in.

#include "dialog_helpers.h"
#include "fixture.h"

#include "signin/zo_desktop_wechatlogin.h"
#include "service/zo_globalvar.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_theme.h"
#include "service/zo_prefs.h"
#include "main/velnor_homepage.h"

#include "velnor/plugin_registry.h"

#include <QCheckBox>
#include <QLabel>
#include <QApplication>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

using namespace testsupport;

namespace {

const char* kPoll = "/connect/l/qrconnect";

std::vector<standin::SeenRequest> polls(ServiceFixture& f)
{
    std::vector<standin::SeenRequest> out;
    for (const auto& r : f.standin.requests())
        if (r.path == kPoll)
            out.push_back(r);
    return out;
}

QStringList keys(const standin::SeenRequest& r)
{
    QStringList out;
    for (const auto& [k, v] : r.query)
        out << QString::fromStdString(k);
    return out;
}

// Whether the page has a status poll for the code `uuid` under way.
bool pollingFor(QWidget* page, const std::string& uuid)
{
    for (const QNetworkReply* r : page->findChildren<QNetworkReply*>())
        if (!r->isFinished() && r->url().path() == kPoll && r->url().query().contains(QString::fromStdString("uuid=" + uuid)))
            return true;
    return false;
}

std::string latestUuid(ServiceFixture& f)
{
    return f.standin.withData([](standin::Json& d) { return d["wechat"].value("latest", ""); });
}

// The page over a window of its own, with WeChat's hosts and the service hosts on the stand-in.
struct QrPage {
    explicit QrPage(ServiceFixture& f, bool agreed = true)
    {
        velnor::overrideHosts(f.host(), f.host(), f.host());
        Zo_Desktop_Wechat_login::overrideWechatHosts(f.host(), f.host());
        f.standin.withData([](standin::Json& d) { d["wechat"]["hold_ms"] = 2000; });
        f.api->agreePrivacy = agreed;
        window.resize(900, 700);
        window.show();
        page = new Zo_Desktop_Wechat_login(
            f.api.get(), "wx-app", f.host(),
            [this](QString kind, QString code, std::optional<Json>, std::function<void()>, QPointer<QWidget>) -> QCoro::Task<> {
                calls << QStringList{kind, code};
                co_return;
            },
            &window);
        page->scanPauseMs = 300;
        page->show();
    }
    ~QrPage()
    {
        delete page.data();
        velnor::overrideHosts({}, {}, {});
        Zo_Desktop_Wechat_login::overrideWechatHosts({}, {});
    }
    bool showsReloadIcon() const
    {
        auto* reload = page->findChild<QToolButton*>("reloadQr");
        return reload && reload->isVisible();
    }
    QWidget window;
    QPointer<Zo_Desktop_Wechat_login> page;
    QList<QStringList> calls;
};

}  // namespace

class TestWechatQr : public QObject {
    Q_OBJECT
private slots:
    void init();
    void statusReplies_data();
    void statusReplies();
    void scanThenConfirm();
    void finalStatuses_data();
    void finalStatuses();
    void pageWithoutImage();
    void refusedLoginStateKeepsSpinner();
    void refreshDuringPoll();
    void hungPollTakesErrorPath();
    void closeDropsReplies();
    void consentImage();
    void signsInThroughHomePage();
    void escapeLeavesThePage();
};

void TestWechatQr::init()
{
    velnor::PluginRegistry::instance().clear();
    g_uiLanguage = "en";
    g_region = "zh";
    g_debugMode = false;
}

void TestWechatQr::statusReplies_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected");  // "<none>" for nothing
    QTest::newRow("confirmed: status") << "window.wx_errcode=405;window.wx_code='abc';" << 0 << "405";
    QTest::newRow("confirmed: code") << "window.wx_errcode=405;window.wx_code='abc';" << 1 << "abc";
    QTest::newRow("waiting, empty code") << "window.wx_errcode=408;window.wx_code='';" << 1 << "";
    QTest::newRow("no assignment") << "garbage" << 0 << "<none>";
    QTest::newRow("empty reply") << "" << 0 << "<none>";
    QTest::newRow("missing second piece") << "window.wx_errcode=405" << 1 << "<none>";
}

void TestWechatQr::statusReplies()
{
    QFETCH(QString, reply);
    QFETCH(int, index);
    QFETCH(QString, expected);
    const auto got = Zo_Desktop_Wechat_login::getResultCode(reply, index);
    QCOMPARE(got.value_or("<none>"), expected);
}

void TestWechatQr::scanThenConfirm()
{
    ServiceFixture f;
    QrPage p(f);
    QCOMPARE(p.page->findChild<QStackedWidget*>()->currentIndex(), 0);  // the spinner first
    QTRY_VERIFY(!polls(f).empty());
    QTRY_VERIFY(p.page->findChild<QLabel*>("qrImage")->isVisible() && p.page->findChild<QLabel*>("qrImage")->pixmap().width() > 0);
    QCOMPARE(p.page->hint(), QStringLiteral("Please use WeChat on your phone to scan the QR code to log in"));
    // The English prompt is longer than the card: it shows on one line at 12 points, cut with an
    // ellipsis, and keeps clear of the consent row.
    auto* hintLabel = dynamic_cast<ZoElidedLabel*>(p.page->findChild<QLabel*>("hint"));
    QVERIFY(hintLabel);
    QCOMPARE(hintLabel->text(), p.page->hint());
    QCOMPARE(hintLabel->font().pointSize(), 12);
    QTRY_VERIFY(hintLabel->isVisible() && hintLabel->width() > 0);
    QVERIFY(hintLabel->fontMetrics().horizontalAdvance(hintLabel->text()) > hintLabel->width());
    QVERIFY(hintLabel->height() < 2 * hintLabel->fontMetrics().lineSpacing());
    const QString shown = hintLabel->shownText();
    QVERIFY2(shown.endsWith(QChar(0x2026)) && shown.size() > 10, qPrintable(shown));
    QVERIFY(hintLabel->fontMetrics().horizontalAdvance(shown) <= hintLabel->contentsRect().width());
    QVERIFY(hintLabel->geometry().bottom() < p.page->findChild<QCheckBox*>("agree")->geometry().top());

    // The QR-connect page was asked for this application, with the login state and the redirect page.
    const auto qrPage = f.standin.lastRequest("/connect/qrconnect");
    QVERIFY(qrPage);
    QCOMPARE(keys(*qrPage), (QStringList{"appid", "redirect_uri", "response_type", "scope", "state"}));
    QCOMPARE(qrPage->param("appid").value(), std::string("wx-app"));
    QCOMPARE(qrPage->param("redirect_uri").value(), "https://" + f.standin.host() + "/get_page_code");
    const std::string state = qrPage->param("state").value();
    QVERIFY(!state.empty());

    const auto before = polls(f).front();
    QCOMPARE(keys(before), (QStringList{"uuid", "_", "last"}));
    QVERIFY(QString::fromStdString(before.rawQuery).endsWith("&last=404"));
    QCOMPARE(before.param("uuid").value(), latestUuid(f));

    QVERIFY(standin::wechatAct(f.standin, "scan"));
    QTRY_COMPARE(p.page->hint(), QStringLiteral("WeChat scan code success,please confirm"));
    QCOMPARE(p.page->hintColor(), QColor(0x32, 0xCD, 0x32));
    const size_t atScan = polls(f).size();
    // Two more 404s after the scan: no "last", a pause between them, and nothing changes. The
    // pauses are timed as the stand-in took the polls: this test may see the scan late.
    QTRY_VERIFY(polls(f).size() >= atScan + 2);
    const auto seen = polls(f);
    const qint64 pausedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(seen[atScan + 1].arrived - seen[atScan - 1].arrived).count();
    QVERIFY2(pausedMs >= 2 * p.page->scanPauseMs - 50, qPrintable(QString::number(pausedMs)));
    for (size_t i = atScan; i < polls(f).size(); ++i)
        QCOMPARE(keys(polls(f)[i]), (QStringList{"uuid", "_"}));
    QCOMPARE(p.page->hint(), QStringLiteral("WeChat scan code success,please confirm"));
    QVERIFY(p.calls.isEmpty());

    QVERIFY(standin::wechatAct(f.standin, "confirm"));
    QTRY_COMPARE(p.calls.size(), 1);
    const std::string auth = f.standin.withData([](standin::Json& d) {
        return d["wechat"]["codes"][d["wechat"].value("latest", "")].value("auth", "");
    });
    QCOMPARE(p.calls.front(), (QStringList{QString::fromStdString(auth), QString::fromStdString(state)}));
    QTRY_VERIFY(!p.page);  // the page closed, its polling with it
    QCOMPARE(p.calls.size(), 1);
}

void TestWechatQr::finalStatuses_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("expired");
    QTest::newRow("403 refused on the phone") << "reject" << "LoginReject" << false;
    QTest::newRow("402 code expired") << "expire" << "Waiting timeout" << true;
}

void TestWechatQr::finalStatuses()
{
    QFETCH(QString, action);
    QFETCH(QString, hint);
    ServiceFixture f;
    QrPage p(f);
    QTRY_VERIFY(!polls(f).empty());
    QVERIFY(standin::wechatAct(f.standin, action.toStdString()));
    QTRY_COMPARE(p.page->hint(), hint);
    QCOMPARE(p.page->hintColor(), QColor(Qt::red));
    QTEST(p.page->expired(), "expired");
    QTEST(p.page->findChild<QPushButton*>("refresh")->isVisible(), "expired");
    const size_t count = polls(f).size();
    QCOMPARE(requestsUnderWay(p.page.data(), kPoll), 0);  // polling ended
    QCOMPARE(polls(f).size(), count);
    QVERIFY(p.calls.isEmpty());
    if (p.page->expired()) {
        // Refresh starts over with a new code and the plain prompt.
        const std::string old = latestUuid(f);
        QTest::mouseClick(p.page->findChild<QPushButton*>("refresh"), Qt::LeftButton);
        QVERIFY(!p.page->expired());
        QCOMPARE(p.page->hintColor(), zo_theme::theme().text);
        QTRY_VERIFY(polls(f).size() > count && polls(f).back().param("uuid") != old);
    }
}

void TestWechatQr::pageWithoutImage()
{
    ServiceFixture f;
    f.standin.fault("/connect/qrconnect", {200, "<html><body><p>parameter error</p></body></html>"});
    QrPage p(f);
    QTRY_VERIFY(p.showsReloadIcon());
    QCOMPARE(requestsUnderWay(p.page.data(), kPoll), 0);
    QVERIFY(polls(f).empty());
    // The refresh icon starts over; this time the page holds a code.
    QTest::mouseClick(p.page->findChild<QToolButton*>("reloadQr"), Qt::LeftButton);
    QTRY_VERIFY(!polls(f).empty());
    QTRY_VERIFY(p.page->findChild<QLabel*>("qrImage")->isVisible());
}

void TestWechatQr::refusedLoginStateKeepsSpinner()
{
    ServiceFixture f;
    f.standin.fault("/getstate", {200, R"({"code":1,"msg":"busy"})"});
    QrPage p(f);
    QTRY_COMPARE(f.standin.count("/getstate"), 1);
    QTRY_COMPARE(requestsUnderWay(p.page.data()), 0);  // the refusal has been read
    QCOMPARE(p.page->findChild<QStackedWidget*>()->currentIndex(), 0);
    QCOMPARE(f.standin.count("/connect/qrconnect"), 0);
}

void TestWechatQr::refreshDuringPoll()
{
    ServiceFixture f;
    QrPage p(f);
    QTRY_VERIFY(!polls(f).empty());
    const std::string first = latestUuid(f);
    p.page->refresh();
    // The old loop's aborted poll is not taken for a failure.
    QVERIFY(p.page->hint() != QStringLiteral("Initialization of WeChat login failed"));
    QVERIFY(!p.page->imageFailed());
    QTRY_VERIFY(polls(f).back().param("uuid") != first);
    const std::string second = latestUuid(f);
    // The first code is confirmed: its loop is gone (nothing polls for it), so nobody signs in
    // with it.
    QTRY_VERIFY(pollingFor(p.page, second));
    QVERIFY(!pollingFor(p.page, first));
    QVERIFY(standin::wechatAct(f.standin, "confirm", first));
    QVERIFY(p.calls.isEmpty());
    QVERIFY(p.page);
    QVERIFY(standin::wechatAct(f.standin, "confirm", second));
    QTRY_COMPARE(p.calls.size(), 1);
    const std::string secondState = f.standin.withData([&](standin::Json& d) { return d["wechat"]["codes"][second].value("state", ""); });
    QCOMPARE(p.calls.front().at(1), QString::fromStdString(secondState));
    QTRY_VERIFY(!p.page);  // the page closed, its polling with it
    QCOMPARE(p.calls.size(), 1);
}

void TestWechatQr::hungPollTakesErrorPath()
{
    ServiceFixture f;
    f.standin.hold(kPoll);  // the poll never answers
    QrPage p(f);
    p.page->pollTimeoutMs = 300;
    QTRY_VERIFY(p.showsReloadIcon());
    QCOMPARE(p.page->hint(), QStringLiteral("Initialization of WeChat login failed"));
    QCOMPARE(p.page->qrImageUrl(), QStringLiteral("   "));
}

void TestWechatQr::closeDropsReplies()
{
    ServiceFixture f;
    QrPage p(f);
    QTRY_VERIFY(!polls(f).empty());
    QTest::mouseClick(p.page->findChild<QToolButton*>("back"), Qt::LeftButton);
    QTRY_VERIFY(!p.page);  // its polling went with it
    const size_t count = polls(f).size();
    QVERIFY(standin::wechatAct(f.standin, "confirm"));
    QVERIFY(p.calls.isEmpty());
    QCOMPARE(polls(f).size(), count);
}

void TestWechatQr::consentImage()
{
    ServiceFixture f;
    QrPage p(f, false);
    QTRY_VERIFY(!polls(f).empty());  // polling runs without the consent
    QVERIFY(p.page->findChild<QLabel*>("agreePrivacyImage")->isVisible());
    QVERIFY(!p.page->findChild<QLabel*>("qrImage")->isVisible());
    p.page->findChild<QCheckBox*>("agree")->click();
    QVERIFY(f.api->agreePrivacy);
    QCOMPARE(velnor::Preferences::instance().getBool("agreePrivacy"), std::optional<bool>(true));
    QVERIFY(p.page->findChild<QLabel*>("qrImage")->isVisible());
}

void TestWechatQr::signsInThroughHomePage()
{
    ServiceFixture f;
    g_host = f.host();
    velnor::overrideHosts(f.host(), f.host(), f.host());
    Zo_Desktop_Wechat_login::overrideWechatHosts(f.host(), f.host());
    f.api->agreePrivacy = true;
    g_wechatAppId = "wx-app";
    QWidget window;
    window.resize(1000, 800);
    auto* home = new VelnorHomePage(f.api.get(), "PendrelCloud", &window);
    home->resize(1000, 800);
    window.show();
    QTRY_VERIFY(home->isLoaded());
    QTest::mouseClick(home->loginPage()->findChild<QPushButton*>("wechatLogin"), Qt::LeftButton);
    auto* page = window.findChild<Zo_Desktop_Wechat_login*>();
    QVERIFY(page);
    page->scanPauseMs = 200;
    QTRY_VERIFY(!polls(f).empty());
    QVERIFY(standin::wechatAct(f.standin, "scan"));
    QVERIFY(standin::wechatAct(f.standin, "confirm"));
    QTRY_COMPARE(home->pageIndex(), 1);
    QCOMPARE(velnor::Preferences::instance().getString("loginmode").value_or(""), QStringLiteral("wechat"));
    QTRY_VERIFY(!window.findChild<Zo_Desktop_Wechat_login*>());
    velnor::overrideHosts({}, {}, {});
    Zo_Desktop_Wechat_login::overrideWechatHosts({}, {});
}

// Opened from its button with the keyboard, the WeChat page takes the keyboard: a space or Enter
// typed then presses nothing on the login page under it (before, a space opened a second page).
// Escape closes it as its back arrow does, wherever the keyboard is, leaves the login page, and
// puts the keyboard back on the button.
void TestWechatQr::escapeLeavesThePage()
{
    ServiceFixture f;
    g_host = f.host();
    velnor::overrideHosts(f.host(), f.host(), f.host());
    Zo_Desktop_Wechat_login::overrideWechatHosts(f.host(), f.host());
    f.api->agreePrivacy = true;
    g_wechatAppId = "wx-app";
    QWidget window;
    window.resize(1000, 800);
    auto* home = new VelnorHomePage(f.api.get(), "PendrelCloud", &window);
    home->resize(1000, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY(home->isLoaded());
    auto* wechat = home->loginPage()->findChild<QPushButton*>("wechatLogin");
    QVERIFY(wechat);
    wechat->setFocus();
    QTest::mouseClick(wechat, Qt::LeftButton);
    QPointer<Zo_Desktop_Wechat_login> page = window.findChild<Zo_Desktop_Wechat_login*>();
    QVERIFY(page && page->isVisible());
    QWidget* focused = QApplication::focusWidget();
    QVERIFY2(focused && (focused == page || page->isAncestorOf(focused)), focused ? qPrintable(focused->objectName()) : "nothing");
    int presses = 0;
    connect(wechat, &QPushButton::clicked, page, [&presses] { ++presses; });
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(window.windowHandle(), key);
    QCOMPARE(presses, 0);
    QCOMPARE(window.findChildren<Zo_Desktop_Wechat_login*>().size(), 1);
    QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
    QTRY_VERIFY(!page || !page->isVisible());
    QVERIFY(home->loginPage()->isVisible());
    QCOMPARE(home->pageIndex(), 0);
    QTRY_COMPARE(QApplication::focusWidget(), wechat);
    velnor::overrideHosts({}, {}, {});
    Zo_Desktop_Wechat_login::overrideWechatHosts({}, {});
}

QTEST_MAIN(TestWechatQr)
#include "test_wechat_qr.moc"
