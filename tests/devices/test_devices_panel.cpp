// ctest-label: screen
// The devices panel: the pens as tiles completed with their status, the status refresh, the
// first-use tour on the add button, and adding, renaming and deleting pens through its dialogs.

#include "dialog_helpers.h"
#include "fixture.h"

#include "devices/zo_devices.h"
#include "kit/zo_tour.h"
#include "gen_l10n/app_localizations.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace testsupport;

namespace {

// The body is plain text, not JSON, so a caller can read neither a result nor a message from it. A
// test that needs the endpoint working again calls clearFaults first, as renameAndDelete does
// between its two deletes.
standin::Fault failing(int status = 500)
{
    standin::Fault f;
    f.status = status;
    f.body = "down";
    f.times = -1;
    return f;
}

// Looks the button up by object name. A failed QVERIFY returns from this helper only, and the
// calling test runs on, so callers wait for the dialog themselves before pressing.
void press(ZoDialog* d, const char* name)
{
    QVERIFY(d);
    auto* b = d->findChild<QPushButton*>(QString::fromLatin1(name));
    QVERIFY2(b, name);
    b->click();
}

// A window holding a panel that has finished its first load.
struct PanelWindow {
    QWidget window;
    Velnor_Devices* panel;
    // Declared after the window, so it is destroyed first, and the spy is gone before the window
    // deletes the panel, its child. waitLoaded asks for the count before it waits, because
    // QSignalSpy::wait only notices signals that come after the call.
    std::unique_ptr<QSignalSpy> loads;
    explicit PanelWindow(Velnor_API* api)
    {
        window.resize(700, 500);
        panel = new Velnor_Devices(api, &window);
        // The spy is attached before control returns to the event loop, so a load that ends there
        // is counted even if the test starts waiting late.
        loads = std::make_unique<QSignalSpy>(panel, &Velnor_Devices::loaded);
        panel->setGeometry(0, 0, 700, Velnor_Devices::kHeight);
        window.show();
    }
    // The first load has ended.
    bool waitLoaded(int ms = 30000) { return loads->count() > 0 || loads->wait(ms); }
};

}  // namespace

// Apart from deviceNumber, which checks a plain function, each test builds its own signed-in
// fixture and opens a panel on it, so nothing carries over between tests. The fixture is declared
// before the window, so the panel goes before the API it was given. A fault meant for the first
// load is set before the window is made, one meant for a later request after waitLoaded.
class TestDevicesPanel : public QObject {
    Q_OBJECT
private slots:
    void deviceNumber_data();
    void deviceNumber();
    void loadsTilesAndStatus();
    void failedStatusKeepsQuota();
    void overlappingLoadsShowEachPenOnce();
    void tourRunsOnce();
    void failedListShowsNothing();
    void addDevice();
    void addWithoutDeviceTypes();
    void renameAndDelete();
};

void TestDevicesPanel::deviceNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("15 digits") << "860123456789012" << true;
    QTest::newRow("leading zeros") << "000000000000001" << true;
    QTest::newRow("14 digits") << "86012345678901" << false;
    QTest::newRow("16 digits") << "8601234567890123" << false;
    // This row and the next three are 15 characters long, so a check of the length alone would
    // accept them.
    QTest::newRow("letter") << "86012345678901A" << false;
    QTest::newRow("blank") << "8601234567 9012" << false;
    QTest::newRow("sign") << "+86012345678901" << false;
    // QChar::isDigit() accepts this character as a digit, so a check built on it would let the row
    // through.
    QTest::newRow("full-width digit") << QStringLiteral("86012345678901１") << false;
    QTest::newRow("empty") << "" << false;
}

void TestDevicesPanel::deviceNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(isDeviceNumber(text), valid);
}

void TestDevicesPanel::loadsTilesAndStatus()
{
    ServiceFixture f;
    f.signInDemo();
    PanelWindow w(f.api.get());
    QVERIFY(w.waitLoaded());
    QCOMPARE(w.panel->deviceCount(), 2);
    QCOMPARE(w.panel->tiles().size(), 2);
    // A reference into the API's own list, to which the load has added the status fields.
    const Json& pen = f.api->userDevices[0];
    QCOMPARE(pen["status"], Json("online"));
    QCOMPARE(pen["battery"], Json("85"));
    QCOMPARE(pen["alltime"], Json(36000));
    QCOMPARE(pen["thismonth"], Json(0));  // null from the service
    QCOMPARE(pen["opt"]["timelimited"], Json(7200));
    // The dictionary pen's status has no quota: only status and battery.
    const Json& spotting = f.api->userDevices[1];
    QCOMPARE(spotting["battery"], Json("40"));
    QVERIFY(!spotting.contains("alltime"));
    QCOMPARE(w.panel->deviceTypes().size(), size_t(2));
    // Both lists count in minutes: the recording times run from 60 to 300, and the last idle time
    // is 10.
    QCOMPARE(w.panel->recordTimeList.size(), size_t(5));
    QCOMPARE(w.panel->idleTimeList.size(), size_t(10));
    // Loading leaves the default choices of 300 and 2 minutes in place. The first pen's own limit
    // of 7200 seconds would be 7200 / 60 = 120; a pen's values are taken over by setDefaulttime,
    // not by the load.
    QCOMPARE(w.panel->recordTime["time"], Json(300));
    QCOMPARE(w.panel->idleTime["time"], Json(2));
    QVERIFY(w.panel->tiles()[0]->findChild<QLabel*>(QStringLiteral("deviceName"))->text().contains(QStringLiteral("会议录音笔")));
    QVERIFY(!currentShowCase(&w.window));  // the user has pens: no tour
}

void TestDevicesPanel::failedStatusKeepsQuota()
{
    ServiceFixture f;
    f.signInDemo();
    PanelWindow w(f.api.get());
    QVERIFY(w.waitLoaded());
    // Set after the first load, which has therefore stored a quota that the refresh can keep.
    f.standin.fault("/checkdevicestatus", failing());
    w.panel->refreshButton()->click();
    // Wait for the refresh to begin before waiting for its end; the second check alone could pass
    // before any loading had started.
    QTRY_VERIFY(w.panel->isLoading());
    QTRY_VERIFY(!w.panel->isLoading());
    const Json& pen = f.api->userDevices[0];
    QCOMPARE(pen["status"], Json("offline"));
    QCOMPARE(pen["battery"], Json("unknown"));
    // The quota and options come from the earlier load: a failed status resets the status and
    // battery but leaves these fields as they were.
    QCOMPARE(pen["alltime"], Json(36000));
    QCOMPARE(pen["areadyuse"], Json(5400));
    QCOMPARE(pen["opt"]["powerofftime"], Json(300));
}

void TestDevicesPanel::overlappingLoadsShowEachPenOnce()
{
    ServiceFixture f;
    f.signInDemo();
    // Held before the panel exists, so its first load cannot get past the list.
    f.standin.hold("/getdevices");
    PanelWindow w(f.api.get());
    QTRY_COMPARE(f.standin.held("/getdevices"), 1);  // the first load waits for its list
    wait(w.panel->init());  // joins the running load
    w.panel->init();
    w.panel->init();
    // Released after the three further init() calls, so they were made while the first load was
    // still waiting.
    f.standin.release("/getdevices");
    QVERIFY(w.waitLoaded());
    // The first loaded signal need not mean the panel is at rest, so the tiles are counted once it
    // is idle. Loads that each appended their two pens would leave four or more.
    QTRY_VERIFY(!w.panel->isBusy());
    QCOMPARE(w.panel->tiles().size(), 2);
    QCOMPARE(f.api->userDevices.size(), size_t(2));
    QCOMPARE(f.api->userDevices[0]["battery"], Json("85"));
}

void TestDevicesPanel::tourRunsOnce()
{
    ServiceFixture f;
    f.signInDemo();
    // Without pens and with the tip not yet seen, the panel starts the tour.
    f.standin.withData([](standin::Json& d) { d["devices"]["pens"] = standin::Json::array(); });
    f.api->beginnerTips = Json{{"adddevice", false}};
    {
        PanelWindow w(f.api.get());
        QVERIFY(w.waitLoaded());
        QTRY_VERIFY(currentShowCase(&w.window));
        ZoTour* tour = currentShowCase(&w.window);
        QCOMPARE(tour->stepCount(), 1);
        QCOMPARE(tour->step(0).target.data(), static_cast<QWidget*>(w.panel->addButton()));
        QCOMPARE(tour->step(0).title, zhen(QStringLiteral("扫码添加设备"), QStringLiteral("Scan Code to Add Device")));
        // The flag is set while the tour is still showing, not when the user finishes it.
        QCOMPARE(f.api->beginnerTips["adddevice"], Json(true));
        tour->next();
        QTRY_VERIFY(!currentShowCase(&w.window));
    }
    // The same API object is used, still without pens, so the flag is what keeps the tour away
    // this time.
    PanelWindow again(f.api.get());
    QVERIFY(again.waitLoaded());
    QVERIFY(!currentShowCase(&again.window));
}

void TestDevicesPanel::failedListShowsNothing()
{
    ServiceFixture f;
    f.signInDemo();
    f.api->beginnerTips = Json{{"adddevice", false}};
    f.standin.fault("/getdevices", failing());
    PanelWindow w(f.api.get());
    // The loaded signal comes even when the list could not be fetched.
    QVERIFY(w.waitLoaded());
    QCOMPARE(w.panel->tiles().size(), 0);
    // A failed list must not pass for an empty one, which would start the tour for a user who may
    // have pens. The flag stays false, so the tour is still due later.
    QVERIFY(!currentShowCase(&w.window));
    QVERIFY(!topDialog(&w.window));
    QCOMPARE(w.panel->deviceTypes().size(), size_t(2));  // the types still load
    QCOMPARE(f.api->beginnerTips["adddevice"], Json(false));
}

void TestDevicesPanel::addDevice()
{
    ServiceFixture f;
    f.signInDemo();
    PanelWindow w(f.api.get());
    QVERIFY(w.waitLoaded());

    // Cancel sends nothing.
    w.panel->addButton()->click();
    QTRY_VERIFY(topDialog(&w.window));
    press(topDialog(&w.window), "cancel");
    QTRY_VERIFY(!topDialog(&w.window));
    QCOMPARE(f.standin.count("/adddevice"), 0);

    w.panel->addButton()->click();
    QTRY_VERIFY(topDialog(&w.window));
    ZoDialog* d = topDialog(&w.window);
    auto* number = d->findChild<QLineEdit*>(QStringLiteral("deviceNumber"));
    auto* desc = d->findChild<QLineEdit*>(QStringLiteral("deviceDesc"));
    auto* types = d->findChild<QComboBox*>(QStringLiteral("deviceType"));
    QVERIFY(number && desc && types);
    // The first type's display name, after "我的" or "My " with one blank.
    QCOMPARE(desc->text(), zhen(QStringLiteral("我的录音笔"), QStringLiteral("My 录音笔")));
    // Choosing another type rewrites the suggested description.
    types->setCurrentIndex(1);
    QCOMPARE(desc->text(), zhen(QStringLiteral("我的词典笔"), QStringLiteral("My 词典笔")));

    number->setText(QStringLiteral("86012345678901"));
    // The check's text has its room already: nothing moves when it shows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto* confirm = d->findChild<QPushButton*>(QStringLiteral("confirm"));
    const QRect cardBefore = d->card()->geometry();
    const QPoint confirmBefore = confirm->mapTo(d, QPoint());
    press(d, "confirm");
    auto* error = d->findChild<QLabel*>(QStringLiteral("deviceNumberError"));
    QVERIFY(error->isVisibleTo(d));
    // Showing the label may only post a layout request. Without handling it here, the comparison
    // would see the old geometry and pass even if the card were about to move.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCOMPARE(d->card()->geometry(), cardBefore);
    QCOMPARE(confirm->mapTo(d, QPoint()), confirmBefore);
    QCOMPARE(error->text(), zhen(QStringLiteral("请输入15位数字的设备号码"), QStringLiteral("Please enter a 15-digit device number")));
    QCOMPARE(topDialog(&w.window), d);

    // The leading zero must reach the service, so the number has to stay text all the way.
    number->setText(QStringLiteral("012345678901234"));
    desc->setText(QStringLiteral("Desk pen"));
    press(d, "confirm");
    QTRY_COMPARE(toastTexts(&w.window), QStringList{zhen(QStringLiteral("添加设备成功"), QStringLiteral("Device added successfully"))});
    QTRY_COMPARE(w.panel->tiles().size(), 3);
    const auto sent = f.standin.lastRequest("/adddevice");
    QCOMPARE(sent->param("devid").value_or(""), std::string("012345678901234"));
    QCOMPARE(sent->param("devtype").value_or(""), std::string("SPOTTING"));
    QCOMPARE(sent->param("devdesc").value_or(""), std::string("Desk pen"));
    QCOMPARE(sent->param("forceadd").value_or(""), std::string("false"));

    // A pen bound to another user: the service's words after the failure text.
    f.standin.withData([](standin::Json& data) { data["devices"]["otherOwners"].push_back("860000000000999"); });
    w.panel->addButton()->click();
    QTRY_VERIFY(topDialog(&w.window));
    d = topDialog(&w.window);
    // This number has 15 digits, so it passes the field's check and the refusal comes from the
    // service.
    d->findChild<QLineEdit*>(QStringLiteral("deviceNumber"))->setText(QStringLiteral("860000000000999"));
    press(d, "confirm");
    // The add dialog may still be on top while the request runs, so wait for a different one.
    QTRY_VERIFY(topDialog(&w.window) && topDialog(&w.window) != d);
    QVERIFY(dialogText(topDialog(&w.window))
                .contains(zhen(QStringLiteral("添加设备失败:"), QStringLiteral("Failed to add device:")) + QStringLiteral("该设备已被其他用户绑定")));
}

void TestDevicesPanel::addWithoutDeviceTypes()
{
    ServiceFixture f;
    f.signInDemo();
    f.standin.fault("/getdevicetypes", failing());
    PanelWindow w(f.api.get());
    QVERIFY(w.waitLoaded());
    QCOMPARE(w.panel->deviceTypes().size(), size_t(0));
    w.panel->addButton()->click();
    QTRY_VERIFY(topDialog(&w.window));
    ZoDialog* d = topDialog(&w.window);
    d->findChild<QLineEdit*>(QStringLiteral("deviceNumber"))->setText(QStringLiteral("860123456789012"));
    // Enter in a field confirms, as the button does.
    QTest::keyClick(d->findChild<QLineEdit*>(QStringLiteral("deviceNumber")), Qt::Key_Return);
    QTRY_COMPARE(f.standin.count("/adddevice"), 1);
    // With no types loaded, the dialog still opens and sends this type as its fallback.
    QCOMPARE(f.standin.lastRequest("/adddevice")->param("devtype").value_or(""), std::string("Kavo"));
}

void TestDevicesPanel::renameAndDelete()
{
    ServiceFixture f;
    f.signInDemo();
    PanelWindow w(f.api.get());
    QVERIFY(w.waitLoaded());

    w.panel->renameDevice(0);
    QTRY_VERIFY(topDialog(&w.window));
    ZoDialog* d = topDialog(&w.window);
    // A pen's number cannot be changed, so it is shown as a label. Renaming goes through
    // /adddevice too, as the request checked below shows.
    QVERIFY(!d->findChild<QLineEdit*>(QStringLiteral("deviceNumber")));
    QCOMPARE(d->findChild<QLabel*>(QStringLiteral("deviceNumberText"))->text(), QStringLiteral("ZO02A0001"));
    auto* desc = d->findChild<QLineEdit*>(QStringLiteral("deviceDesc"));
    QCOMPARE(desc->text(), QStringLiteral("会议录音笔"));
    desc->setText(QStringLiteral("Board room"));
    QTest::keyClick(desc, Qt::Key_Return);  // Enter in the field confirms
    // value(0) gives an empty string while there is no toast yet, so the check can go on polling.
    QTRY_COMPARE(toastTexts(&w.window).value(0), zhen(QStringLiteral("修改设备成功"), QStringLiteral("Device modified successfully")));
    QTRY_COMPARE(f.api->userDevices[0]["name"], Json("Board room"));
    QCOMPARE(f.standin.lastRequest("/adddevice")->param("devtype").value_or(""), std::string("Kavo"));
    // Let the work that follows the rename end before the deletion starts.
    QTRY_VERIFY(!w.panel->isBusy());

    // Delete: asked first; a refusal shows the service's words and reloads nothing.
    f.standin.fault("/deldevice", failing());
    w.panel->deleteDevice(0);
    QTRY_VERIFY(topDialog(&w.window));
    QCOMPARE(dialogText(topDialog(&w.window)).contains(
                 zhen(QStringLiteral("确认删除设备-Board room"), QStringLiteral("ConfirmDelete device-Board room"))),
             true);
    press(topDialog(&w.window), "confirm");
    QTRY_VERIFY(dialogText(topDialog(&w.window)).contains(zhen(QStringLiteral("删除设备失败:Exception"), QStringLiteral("Failed to delete device:Exception"))));
    // This closes the failure message, whose button has the same name as the question's.
    press(topDialog(&w.window), "confirm");
    f.standin.clearFaults();
    QCOMPARE(w.panel->tiles().size(), 2);

    w.panel->deleteDevice(0);
    QTRY_VERIFY(topDialog(&w.window));
    press(topDialog(&w.window), "confirm");
    QTRY_COMPARE(w.panel->tiles().size(), 1);
    // The remaining pen has moved up to index 0, so an index kept from before a deletion may mean
    // another pen.
    QCOMPARE(f.api->userDevices[0]["id"], Json("SPT000042"));
}

// The test class is declared in this .cpp, so its moc output has to be included below.
QTEST_MAIN(TestDevicesPanel)
#include "test_devices_panel.moc"
