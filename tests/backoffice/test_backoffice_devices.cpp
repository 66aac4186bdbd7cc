// ctest-label: screen
// The back office's devices page and device details driven through their widgets against the
// stand-in: rows with the hidden owner, the four actions and their confirmations, details.

#include "dialog_helpers.h"
#include "office_screen.h"

#include "build_settings.h"
#include "backoffice/zo_be_devicedetail.h"
#include "backoffice/zo_be_devices.h"
#include "service/zo_globalvar.h"
#include "kit/zo_be_table.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace testsupport;

namespace {

// Finds the button by its visible label, so it depends on init having set English. Row numbers can
// change with a load, which is why callers look the row up by device id right before using it.
QPushButton* deviceAction(Velnor_Backend_Devices* page, int row, const QString& label)
{
    return page->table()->actionButton(row, label);
}

// The row of the table showing `devid`, or -1.
int rowOf(Velnor_table_display* table, const std::string& devid)
{
    // Searches the model's current rows, so after a load that dropped the pen the answer becomes
    // -1; the tests retry on that to see a list arrive or a pen go.
    const Json& rows = table->model()->rows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].value("device_id", std::string()) == devid)
            return int(i);
    return -1;
}

}  // namespace

class TestBackofficeDevices : public QObject {
    Q_OBJECT
private slots:
    void init();
    void rowsCarryTheHiddenOwner();
    void actionsAskWhereTheyMust();
    void disableAsksThenSays();
    void returnKeepsTheRowUntilTheNextLoad();
    void searchAndDealerChange();
    void deviceDetail();
};

void TestBackofficeDevices::init()
{
    g_uiLanguage = "en";
}

void TestBackofficeDevices::rowsCarryTheHiddenOwner()
{
    const Json columns = Velnor_Backend_Devices::columns();
    const Json rows = Velnor_Backend_Devices::tableRows(
        Json::parse(R"([["D1", "8986", "Kavo", "Ann", "2026-01-01", "ann@x"], ["D2"]])"), columns);
    // The service sends bare arrays, and each cell gets its key by position: the sixth, "ann@x",
    // becomes "username". "operator" has no cell behind it and is an empty text. The dump is
    // compared whole, so the order of the keys counts too.
    QCOMPARE(rows[0].dump(), std::string(R"({"device_id":"D1","iccid":"8986","device_type":"Kavo","wechat_nickname":"Ann",)"
                                         R"("binddate":"2026-01-01","username":"ann@x","operator":""})"));
    // "D2" came with one cell only. The cells it lacks become null, so a short row neither fails
    // nor shifts the others.
    QVERIFY(rows[1]["username"].is_null());
    // The owner column travels with the row but takes no room.
    QCOMPARE(Velnor_table_display::columnWidth(columns[5]), 0);
    QCOMPARE(Velnor_table_display::columnWidth(columns[6]), 450);
    // Pages hold 50 rows and a started page counts as one: 50 rows fit on one page, 51 need two,
    // and an empty list has none.
    for (auto [total, pages] : std::initializer_list<std::pair<int, int>>{{0, 0}, {50, 1}, {51, 2}})
        QCOMPARE(Velnor_Backend_Devices::pageCount(total), pages);
}

// Refresh goes at once; Return asks and a cancel sends nothing.
void TestBackofficeDevices::actionsAskWhereTheyMust()
{
    OfficeScreen o;
    auto* page = o.show(new Velnor_Backend_Devices(o.api.get()));
    QTRY_VERIFY(rowOf(page->table(), "ZO02A0107") >= 0);
    const int row = rowOf(page->table(), "ZO02A0107");
    // The owner has to stay out of sight in the real grid as well, not only have a width of 0 in
    // the column description.
    QVERIFY(page->table()->grid()->isColumnHidden(5));

    deviceAction(page, row, "Refresh 4G Card")->click();
    QTRY_COMPARE(o.param("/backend/refreshsim", "iccid"), "89860012345678900107");
    QVERIFY(!topDialog(&o.window));
    QTRY_VERIFY(toastTexts(&o.window).contains("4G card refreshed successfully"));

    // Taken after the refresh has been answered. Comparing the total shows that a cancelled return
    // sends nothing at all, not merely no unbind request.
    const int before = int(o.standin.requests().size());
    deviceAction(page, row, "Return Processing")->click();
    QTRY_VERIFY(topDialog(&o.window));
    QVERIFY(dialogText(topDialog(&o.window)).contains("Are you sure you want to process the return?"));
    QVERIFY(pressInDialog(&o.window, "cancel"));
    QTRY_VERIFY(!topDialog(&o.window));
    QCOMPARE(requestsUnderWay(o.api.get(), "/backend/unbinddevice"), 0);
    QCOMPARE(int(o.standin.requests().size()), before);
    QCOMPARE(o.standin.count("/backend/unbinddevice"), 0);

    // A refused refresh says so.
    deviceAction(page, rowOf(page->table(), "SPT000042"), "Refresh 4G Card")->click();
    QTRY_VERIFY(toastTexts(&o.window).contains("Failed to refresh 4G card"));
}

// Disable asks first: a cancel sends nothing; a confirmed one names the row's card and says how
// it went.
void TestBackofficeDevices::disableAsksThenSays()
{
    OfficeScreen o;
    // The path comes from the build settings, so the test follows whatever path the program was
    // built with.
    const std::string path = velnor::build::kDisableSimPath;
    auto* page = o.show(new Velnor_Backend_Devices(o.api.get()));
    QTRY_VERIFY(rowOf(page->table(), "ZO02A0107") >= 0);
    struct Case {
        const char* devid;
        const char* button;
        // The number of disable requests so far, not for the one case: 0 after the cancel, 1 after
        // the first confirm, 2 after the second.
        int requests;
        const char* toast;
    };
    const Case cases[] = {
        {"ZO02A0107", "cancel", 0, nullptr},
        {"ZO02A0107", "confirm", 1, "4G card disabled successfully"},
        {"SPT000042", "confirm", 2, "Failed to disable 4G card"},  // a pen without a card: refused
    };
    for (const Case& c : cases) {
        // The button is enabled for the pen without a card too; the request is sent and it is the
        // service that refuses it.
        QVERIFY(deviceAction(page, rowOf(page->table(), c.devid), "Disable")->isEnabled());
        deviceAction(page, rowOf(page->table(), c.devid), "Disable")->click();
        QTRY_VERIFY(topDialog(&o.window));
        QVERIFY(dialogText(topDialog(&o.window)).contains("Are you sure you want to disable the 4G card? It can be re-enabled"));
        QVERIFY(pressInDialog(&o.window, c.button));
        if (c.toast)
            QTRY_VERIFY2(toastTexts(&o.window).contains(c.toast), c.toast);
        QTRY_VERIFY(!topDialog(&o.window));
        QCOMPARE(o.standin.count(path), c.requests);
    }
    QCOMPARE(o.param(path, "iccid"), "");
    QCOMPARE(o.standin.withData([](standin::Json& d) { return d["backoffice"]["disabledSims"].dump(); }),
             std::string(R"({"89860012345678900107":true})"));

    // The pen's details say its card is off, until a refresh turns it on again.
    auto statusAfterDetails = [&]() {
        deviceAction(page, rowOf(page->table(), "ZO02A0107"), "Device Details")->click();
        Velnor_BackendDeviceDetail* detail = nullptr;
        [&] { QTRY_VERIFY((detail = o.window.findChild<Velnor_BackendDeviceDetail*>())); }();
        QString text;
        [&] { QTRY_VERIFY(!(text = detail ? detail->statusField()->toPlainText() : QString()).isEmpty()); }();
        [&] { QVERIFY(pressInDialog(&o.window, "detailCancel")); }();
        // The old details must be gone before the next call, or findChild could return them along
        // with their outdated status.
        [&] { QTRY_VERIFY(!o.window.findChild<Velnor_BackendDeviceDetail*>()); }();
        return text;
    };
    QVERIFY(statusAfterDetails().contains("4G card: disabled"));
    deviceAction(page, rowOf(page->table(), "ZO02A0107"), "Refresh 4G Card")->click();
    // No earlier step of this test refreshed a card, so this toast belongs to the click above and
    // the details opened next show the new state.
    QTRY_VERIFY(toastTexts(&o.window).contains("4G card refreshed successfully"));
    QVERIFY(statusAfterDetails().contains("4G card: enabled"));
}

// The hidden owner reaches "devuser"; the returned pen keeps its row until the list loads again.
void TestBackofficeDevices::returnKeepsTheRowUntilTheNextLoad()
{
    OfficeScreen o;
    auto* page = o.show(new Velnor_Backend_Devices(o.api.get()));
    QTRY_VERIFY(rowOf(page->table(), "ZO02A0107") >= 0);
    // Counted once the list is on the page, so any further load would show up as a difference.
    const int loads = o.standin.count("/backend/getdevicelist");
    deviceAction(page, rowOf(page->table(), "ZO02A0107"), "Return Processing")->click();
    QTRY_VERIFY(topDialog(&o.window));
    QVERIFY(pressInDialog(&o.window, "confirm"));
    QTRY_COMPARE(o.param("/backend/unbinddevice", "devid"), "ZO02A0107");
    // The owner is not visible in the table, so this shows that the hidden column's value is read
    // from the row and sent with the return.
    QCOMPARE(o.param("/backend/unbinddevice", "devuser"), "zhang.wei@example.cn");
    QTRY_VERIFY(toastTexts(&o.window).contains("Return processed successfully"));
    QCOMPARE(o.standin.count("/backend/getdevicelist"), loads);
    QVERIFY(rowOf(page->table(), "ZO02A0107") >= 0);

    // A refused return says so and changes nothing.
    deviceAction(page, rowOf(page->table(), "ZO02A0001"), "Return Processing")->click();
    QTRY_VERIFY(topDialog(&o.window));
    // Gives the pen another owner at the service while the question is open. The row still holds
    // the old owner, so the confirmed return names the wrong user and is refused.
    o.standin.withData([](standin::Json& d) {
        d["backoffice"]["devices"][0][5] = "someone.else@example.com";
        return 0;
    });
    QVERIFY(pressInDialog(&o.window, "confirm"));
    QTRY_VERIFY(toastTexts(&o.window).contains("Failed to process return"));
    QCOMPARE(o.standin.count("/backend/getdevicelist"), loads);

    // The next load shows the list without the returned pen.
    page->findChild<QToolButton*>("searchButton")->click();
    QTRY_COMPARE(rowOf(page->table(), "ZO02A0107"), -1);
    QCOMPARE(page->table()->model()->rowCount(), 3);
}

void TestBackofficeDevices::searchAndDealerChange()
{
    OfficeScreen o;
    auto* page = o.show(new Velnor_Backend_Devices(o.api.get()));
    QTRY_COMPARE(page->table()->model()->rowCount(), 4);
    page->searchField()->setText("8946");
    page->findChild<QToolButton*>("searchButton")->click();
    QTRY_COMPARE(page->table()->model()->rowCount(), 1);
    QCOMPARE(o.param("/backend/getdevicelist", "idlike"), "8946");
    // The same page size that pageCount reckons with; if one changes, the other has to follow or
    // the number of pages comes out wrong.
    QCOMPARE(o.param("/backend/getdevicelist", "pagesize"), "50");
    QVERIFY(!page->table()->emptyLabel()->isVisible());

    // A search that finds nothing says so in the grid.
    page->searchField()->setText("no such pen");
    page->findChild<QToolButton*>("searchButton")->click();
    QTRY_VERIFY(page->table()->emptyLabel()->isVisible());
    QCOMPARE(page->table()->emptyLabel()->text(), QStringLiteral("No data"));
    QCOMPARE(page->table()->model()->rowCount(), 0);

    // A dealer change loads page 1 for the new dealer with the text as it is.
    page->searchField()->setText("");
    o.api->selectOdm(Json{{"id", 1}, {"name", "华东经销商"}});
    QTRY_COMPARE(o.param("/backend/getdevicelist", "odmid"), "1");
    QCOMPARE(o.param("/backend/getdevicelist", "page"), "1");
    QTRY_COMPARE(page->table()->model()->rowCount(), 3);
    QVERIFY(!page->table()->emptyLabel()->isVisible());
}

void TestBackofficeDevices::deviceDetail()
{
    OfficeScreen o;
    auto* page = o.show(new Velnor_Backend_Devices(o.api.get()));
    QTRY_VERIFY(rowOf(page->table(), "ZO02A0001") >= 0);
    deviceAction(page, rowOf(page->table(), "ZO02A0001"), "Device Details")->click();
    Velnor_BackendDeviceDetail* detail = nullptr;
    QTRY_VERIFY((detail = o.window.findChild<Velnor_BackendDeviceDetail*>()));
    QCOMPARE(detail->heading()->text(), QStringLiteral("Device:ZO02A0001"));
    // The heading is there as soon as the details are found, while status and orders come from the
    // service, so those two are waited for.
    QTRY_VERIFY(detail->statusField()->toPlainText().startsWith(QStringLiteral("型号 ZO-02，固件 1.0.0.2，电量 85%，在线")));
    QVERIFY(detail->statusField()->isReadOnly());
    QTRY_COMPARE(detail->orderTable()->model()->rowCount(), 2);
    QVERIFY(!detail->orderTable()->pager());
    QCOMPARE(o.param("/backend/get_device_orders", "deviceid"), "ZO02A0001");
    QVERIFY(pressInDialog(&o.window, "detailCancel"));
    QTRY_VERIFY(!o.window.findChild<Velnor_BackendDeviceDetail*>());

    // A pen without orders: an empty table, the status still shows; a long status scrolls.
    o.standin.withData([](standin::Json& d) {
        // Forty lines are more than the status field can show at the size set below, which is what
        // makes its scroll bar get a range.
        std::string lines;
        for (int i = 1; i <= 40; ++i)
            lines += "line " + std::to_string(i) + "\n";
        d["backoffice"]["devices"][1][7] = lines;
        return 0;
    });
    // An empty order table looks the same before and after the reply, so the test waits for the
    // reply itself. The counter is made after the first details were closed and so counts only the
    // second request.
    FinishedReplies done(o.api.get());
    // Shown directly in the window, without the devices page or a dialog around it, so its size
    // can be set here.
    auto* alone = o.show(new Velnor_BackendDeviceDetail(o.api.get(), "SPT000042"));
    alone->resize(900, 800);
    QTRY_VERIFY(alone->statusField()->toPlainText().startsWith("line 1\n"));
    QTRY_COMPARE(done.count("/backend/get_device_orders"), 1);
    QCOMPARE(alone->orderTable()->model()->rowCount(), 0);
    // The range is worked out when the text is laid out, which may come after the text is set,
    // hence the retry.
    QTRY_VERIFY(alone->statusField()->verticalScrollBar()->maximum() > 0);
}

// As in the dealer tests, the moc output is included after this because the class lives in this
// source file.
QTEST_MAIN(TestBackofficeDevices)
#include "test_backoffice_devices.moc"
