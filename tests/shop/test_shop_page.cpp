// The shop page against the stand-in: packages and pens, the WeChat Pay dialog with its order
// checks, the give mode and the overseas store.

#include "shop/zo_orders.h"
#include "shop/zo_device_choice.h"
#include "service/zo_globalvar.h"
#include "dialog_helpers.h"
#include "fake_web_view.h"
#include "fixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace testsupport;

namespace {

struct Region {
    explicit Region(const QString& r, const QString& ui = QStringLiteral("en")) : region(g_region), lang(g_uiLanguage)
    {
        g_region = r;
        g_uiLanguage = ui;
    }
    ~Region()
    {
        g_region = region;
        g_uiLanguage = lang;
    }
    QString region, lang;
};

// A window with the shop in it, loaded.
struct Shop {
    explicit Shop(ServiceFixture& f, bool give = false, const QString& user = QStringLiteral("null"))
    {
        window.resize(1200, 900);
        page = new Zo_ChatOrders(f.api.get(), give, user, &window);
        page->resize(window.size());
        page->checkPeriodMs = 5;
        window.show();
        QTRY_VERIFY(!page->isLoading());
    }
    QWidget window;
    Zo_ChatOrders* page;
};

void pressButton(ZoDialog* d, const QString& name)
{
    QVERIFY2(d, "no dialog");
    auto* b = d->findChild<QPushButton*>(name);
    QVERIFY2(b, qPrintable(name));
    b->click();
}

// Confirms the purchase of the selected package and waits for the QR dialog.
ZoDialog* confirmAndWaitForQr(Shop& s)
{
    s.page->buyButton()->click();
    ZoDialog* confirm = topDialog(&s.window);
    if (!confirm)
        return nullptr;
    confirm->findChild<QPushButton*>("confirm")->click();
    auto qr = [&] { return s.window.findChild<ZoDialog*>("payQrDialog"); };
    return QTest::qWaitFor([&] { return qr() != nullptr; }, 15000) ? qr() : nullptr;
}

// The bands of rows inside `box` that hold something other than the box's background (its
// top-left pixel): one band per line of text.
int textBands(const QImage& image, const QRect& box)
{
    const QColor bg = image.pixelColor(box.topLeft());
    int bands = 0;
    bool inBand = false;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        bool ink = false;
        for (int x = box.left(); x <= box.right() && !ink; ++x) {
            const QColor c = image.pixelColor(x, y);
            ink = std::abs(c.red() - bg.red()) + std::abs(c.green() - bg.green()) + std::abs(c.blue() - bg.blue()) > 150;
        }
        if (ink && !inBand)
            ++bands;
        inBand = ink;
    }
    return bands;
}

void payOnCheck(ServiceFixture& f, int n)
{
    f.standin.withData([n](standin::Json& d) { return d["shop"]["payOnCheck"] = n; });
}

}  // namespace

class TestShopPage : public QObject {
    Q_OBJECT
private slots:
    void packagesAndPens();
    void penEntriesShowNameOverId();
    void paidAtLastCheck_data();
    void paidAtLastCheck();
    void checksDoNotWaitForSlowAnswers();
    void cancelStopsChecks();
    void payFailures();
    void giveMode();
    void overseasStore();
    void qrDecodes();
};

void TestShopPage::packagesAndPens()
{
    Region r("zh");
    ServiceFixture f;
    f.signInDemo();
    Shop s(f);
    QCOMPARE(s.page->packages().size(), size_t(3));  // the store-only package is not offered
    QCOMPARE(s.page->cards().size(), 3);
    QVERIFY(!s.page->deviceChoice()->isVisible());  // not a pen package
    QVERIFY(s.page->buyButton()->isEnabled());

    // A pen package lists the pens of its model and picks the first.
    s.page->selectPackage(1);
    QTRY_COMPARE(s.page->devices().size(), size_t(1));
    QCOMPARE(s.page->chosenDeviceId(), QStringLiteral("ZO02A0001"));
    QVERIFY(s.page->deviceChoice()->isVisible());
    QVERIFY(s.page->buyButton()->isEnabled());

    // No pen fits: nothing is credited to the pen chosen before, and Buy is off.
    FinishedReplies done(f.api.get());
    s.page->selectPackage(2);
    QTRY_COMPARE(done.count("/getdevices"), 1);
    QCOMPARE(f.standin.count("/getdevices"), 3);
    QVERIFY(s.page->devices().empty());
    QCOMPARE(s.page->chosenDeviceId(), QString());
    QVERIFY(!s.page->deviceChoice()->isVisible());
    QVERIFY(!s.page->buyButton()->isEnabled());

    // Quick changes: the last card chosen decides the pens (the first package is for pens
    // without a model), even when the pens of the card before come last.
    f.standin.hold("/getdevices", 1);
    s.page->selectPackage(1);
    QTRY_COMPARE(f.standin.held("/getdevices"), 1);
    s.page->selectPackage(0);
    QTRY_COMPARE(done.count("/getdevices"), 2);
    QCOMPARE(s.page->chosenDeviceId(), QStringLiteral("SPT000042"));
    f.standin.release("/getdevices");
    QTRY_COMPARE(done.count("/getdevices"), 3);
    QCOMPARE(s.page->chosenDeviceId(), QStringLiteral("SPT000042"));
    QCOMPARE(s.page->devices().size(), size_t(1));
    QVERIFY(s.page->buyButton()->isEnabled());
}

void TestShopPage::penEntriesShowNameOverId()
{
    Region r("zh");
    ServiceFixture f;
    f.signInDemo();
    Shop s(f);
    s.page->selectPackage(1);
    QTRY_COMPARE(s.page->devices().size(), size_t(1));
    Zo_DeviceChoice* choice = s.page->deviceChoice();
    QTRY_VERIFY(choice->isVisible());
    QCOMPARE(choice->idAt(choice->currentIndex()), QStringLiteral("ZO02A0001"));

    // The closed box: the name on one line and "(id)" on a line under it.
    const QImage closed = choice->grab().toImage();
    QStyleOptionComboBox opt;
    opt.initFrom(choice);
    const QRect field = choice->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, choice);
    QCOMPARE(textBands(closed, field.adjusted(6, 3, -6, -3)), 2);

    // The opened list: each entry is as high as both lines, and shows both.
    choice->showPopup();
    QAbstractItemView* view = choice->view();
    QVERIFY(view);
    QTRY_VERIFY(view->isVisible());
    const QRect row = view->visualRect(choice->model()->index(0, 0));
    const QFont base = view->font();
    const int twoLines = QFontMetrics(Zo_DeviceChoice::nameFont(base)).height() + QFontMetrics(Zo_DeviceChoice::idFont(base)).height();
    QVERIFY2(row.height() >= twoLines, qPrintable(QStringLiteral("row %1 < %2").arg(row.height()).arg(twoLines)));
    const QImage opened = view->viewport()->grab().toImage();
    QCOMPARE(textBands(opened, row.adjusted(14, 1, -14, -1)), 2);
    choice->hidePopup();
}

void TestShopPage::paidAtLastCheck_data()
{
    QTest::addColumn<int>("paidAt");
    QTest::addColumn<int>("checks");
    QTest::addColumn<QString>("message");
    QTest::newRow("paid at the first check") << 1 << 1 << "Purchase successful";
    QTest::newRow("paid at the 21st check") << 21 << 21 << "Purchase successful";
    QTest::newRow("never paid") << 0 << 21 << "Scan code timed out";
}

void TestShopPage::paidAtLastCheck()
{
    QFETCH(int, paidAt);
    QFETCH(int, checks);
    QFETCH(QString, message);
    Region r("zh");
    ServiceFixture f;
    f.signInDemo();
    payOnCheck(f, paidAt);
    Shop s(f);
    ZoDialog* qr = confirmAndWaitForQr(s);
    QVERIFY(qr);
    // A package without a pen is paid without a device id.
    QVERIFY(!f.standin.lastRequest("/new_get_pay_info")->param("devid").has_value());
    QTRY_VERIFY_WITH_TIMEOUT(dialogText(topDialog(&s.window)).contains(message), 10000);
    // Checks started before the deciding answer came may still be on their way; none follow.
    QVERIFY(f.standin.count("/checkorders") >= checks);
    // The payment dialog goes with its timer; once the checks under way have answered, no other
    // is sent.
    QTRY_VERIFY(!s.page->findChild<Zo_PayDialog*>());
    QTRY_COMPARE(requestsUnderWay(f.api.get(), QStringLiteral("/checkorders")), 0);
    const int settled = f.standin.count("/checkorders");
    QCoreApplication::processEvents();
    QCOMPARE(requestsUnderWay(f.api.get(), QStringLiteral("/checkorders")), 0);
    QCOMPARE(f.standin.count("/checkorders"), settled);
}

void TestShopPage::checksDoNotWaitForSlowAnswers()
{
    Region r("zh");
    ServiceFixture f;
    f.signInDemo();
    // The first check is held until the test lets it go; the others answer "not paid" at once.
    std::atomic<int> seen{0};
    f.standin.routeUnlocked("GET", "/checkorders", [&](const httplib::Request&, httplib::Response& res) {
        if (seen++ == 0)
            f.standin.waitAtGate("first check");
        res.set_content(R"({"code":1,"msg":"not paid"})", "application/json");
    });
    Shop s(f);
    s.page->checkPeriodMs = 20;
    QVERIFY(confirmAndWaitForQr(s));
    // The checks go on every period while the first one has not answered, and the 21st unpaid
    // answer ends the payment.
    QTRY_VERIFY_WITH_TIMEOUT(dialogText(topDialog(&s.window)).contains("Scan code timed out"), 15000);
    QVERIFY(f.standin.count("/checkorders") >= 22);
    f.standin.release("first check");
    // The late answer changes nothing.
    QTRY_COMPARE(requestsUnderWay(f.api.get(), QStringLiteral("/checkorders")), 0);
    QVERIFY(dialogText(topDialog(&s.window)).contains("Scan code timed out"));
}

void TestShopPage::cancelStopsChecks()
{
    Region r("zh");
    ServiceFixture f;
    f.signInDemo();
    Shop s(f);
    s.page->checkPeriodMs = 40;
    ZoDialog* qr = confirmAndWaitForQr(s);
    QTRY_VERIFY(f.standin.count("/checkorders") >= 1);
    QPointer<Zo_PayDialog> pay = s.page->findChild<Zo_PayDialog*>();
    QVERIFY(pay);
    pressButton(qr, "payCancel");
    const int checks = pay->checks();
    // The payment dialog goes with its timer: the checks made (the last may still be under way)
    // are all there are, and no message follows.
    QTRY_VERIFY(pay.isNull());
    QTRY_COMPARE(f.standin.count("/checkorders"), checks);
    QCOMPARE(topDialog(&s.window), nullptr);
}

void TestShopPage::payFailures()
{
    Region r("zh");
    ServiceFixture f;
    f.signInDemo();
    Shop s(f);
    // No answer at all: nothing to pay with.
    standin::Fault broken;
    broken.status = 502;
    f.standin.fault("/new_get_pay_info", broken);
    QCoro::waitFor(s.page->Pay(101));
    QTRY_VERIFY(dialogText(topDialog(&s.window)).contains("Failed to get payment information"));
    QCOMPARE(f.standin.count("/wechat_pay"), 0);
    QVERIFY(pressInDialog(&s.window, "confirm"));
    QTRY_VERIFY(!topDialog(&s.window));

    // A refused order goes on to the payment request, which fails.
    standin::Fault refusal;
    refusal.body = R"({"code":4,"msg":"closed"})";
    f.standin.fault("/new_get_pay_info", refusal);
    QCoro::waitFor(s.page->Pay(101));
    QTRY_VERIFY(dialogText(topDialog(&s.window)).contains("Payment failed"));
    QCOMPARE(Json::parse(f.standin.lastRequest("/wechat_pay")->body), Json::parse(refusal.body));
    QVERIFY(pressInDialog(&s.window, "confirm"));
    QTRY_VERIFY(!topDialog(&s.window));

    standin::Fault noLink;
    noLink.body = R"({"code":0,"order_number":"1"})";
    f.standin.fault("/wechat_pay", noLink);
    QCoro::waitFor(s.page->Pay(101));
    QTRY_VERIFY(dialogText(topDialog(&s.window)).contains("Payment failed"));
    QCOMPARE(f.standin.count("/checkorders"), 0);
}

void TestShopPage::giveMode()
{
    Region r("zh");
    ServiceFixture f;
    f.signInDemo();
    Shop s(f, true, QStringLiteral("li@velnor.test"));
    QCOMPARE(f.standin.lastRequest("/getallbenefits")->param("user"), std::optional<std::string>("li@velnor.test"));
    QCOMPARE(s.page->buyButton()->text(), QStringLiteral("Give Now"));
    std::optional<GiveResult> given;
    s.page->onGive = [&](const GiveResult& g) { given = g; };
    s.page->buyButton()->click();
    QVERIFY(given && given->confirm);
    QCOMPARE(given->productid, 101);
    QCOMPARE(given->devid, QString());

    s.page->selectPackage(1);
    QTRY_COMPARE(s.page->chosenDeviceId(), QStringLiteral("ZO02C0007"));  // the receiving user's pen
    QCOMPARE(f.standin.lastRequest("/backend/getdevices")->param("user"), std::optional<std::string>("li@velnor.test"));
    s.page->buyButton()->click();
    QCOMPARE(given->productid, 102);
    QCOMPARE(given->devid, QStringLiteral("ZO02C0007"));
    QCOMPARE(f.standin.count("/new_get_pay_info"), 0);  // giving buys nothing
}

void TestShopPage::overseasStore()
{
    Region r("en");
    FakeWebView::install();
    ServiceFixture f;
    f.signInDemo();
    Shop s(f);
    QVERIFY(s.page->findChild<QWidget*>("memberBox"));
    QVERIFY(s.page->findChild<QWidget*>("embeddedPage"));
    s.page->buyButton()->click();
    ZoDialog* confirm = topDialog(&s.window);
    QVERIFY(dialogText(confirm).contains("Confirm Purchase"));
    confirm->findChild<QPushButton*>("confirm")->click();
    QTRY_VERIFY(dialogText(topDialog(&s.window)).contains("Call Error"));
    QVERIFY(!s.page->isBusy());
    QVERIFY(!s.page->findChild<QWidget*>("shopVeil")->isVisible());
    QCOMPARE(f.standin.count("/new_get_pay_info"), 0);
}

void TestShopPage::qrDecodes()
{
    const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbar.isEmpty())
        QSKIP("zbarimg is not installed (scripts/setup installs zbar-tools)");
    Region r("zh");
    ServiceFixture f;
    f.signInDemo();
    Shop s(f);
    s.page->checkPeriodMs = 60000;
    ZoDialog* qr = confirmAndWaitForQr(s);
    QVERIFY(qr);
    const QString link = QString::fromStdString(f.standin.withData([](standin::Json& d) {
        return "weixin://wxpay/bizpayurl?pr=standin" + d["shop"]["lastOrder"].get<std::string>();
    }));
    auto* label = qr->findChild<QLabel*>("payQr");
    QCOMPARE(label->pixmap().size(), QSize(320, 320));
    QTemporaryDir dir;
    const QString png = dir.filePath("qr.png");
    QVERIFY(label->pixmap().save(png));
    QProcess p;
    p.start(zbar, {"--raw", "-q", png});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), link);
    pressButton(qr, "payCancel");
}

QTEST_MAIN(TestShopPage)
#include "test_shop_page.moc"
