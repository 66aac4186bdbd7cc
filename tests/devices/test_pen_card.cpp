// ctest-label: screen
// The recording pen's card: the battery picture, the card's rows and height, the preselection
// and change of the recording options, and the firmware check.

#include "click_input.h"
#include "dialog_helpers.h"
#include "fixture.h"

#include "devices/zo_devices.h"
#include "devices/zo_battery_icon.h"
#include "kit/zo_busy.h"
#include "kit/zo_popupwindow.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"

#include <algorithm>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace testsupport;

namespace {

void press(ZoDialog* d, const char* name)
{
    QVERIFY(d);
    auto* b = d->findChild<QPushButton*>(QString::fromLatin1(name));
    QVERIFY2(b, name);
    b->click();
}

struct CardWindow {
    QWidget window;
    Velnor_Devices* panel;
    std::unique_ptr<QSignalSpy> loads;
    explicit CardWindow(Velnor_API* api)
    {
        api->beginnerTips = Json{{"adddevice", true}};
        window.resize(700, 900);
        panel = new Velnor_Devices(api, &window);
        loads = std::make_unique<QSignalSpy>(panel, &Velnor_Devices::loaded);
        panel->setGeometry(0, 0, 700, Velnor_Devices::kHeight);
        window.show();
    }
    bool waitLoaded() { return loads->count() > 0 || loads->wait(30000); }
};

QString valueText(QWidget* card, const char* name)
{
    auto* l = card->findChild<QLabel*>(QString::fromLatin1(name));
    return l ? l->text() : QStringLiteral("<none>");
}

bool hasColor(const QImage& img, const QColor& c)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            if (std::abs(p.red() - c.red()) < 40 && std::abs(p.green() - c.green()) < 40 && std::abs(p.blue() - c.blue()) < 40)
                return true;
        }
    return false;
}

}  // namespace

class TestPenCard : public QObject {
    Q_OBJECT
private slots:
    void batteryLevel_data();
    void batteryLevel();
    void batteryPicture_data();
    void batteryPicture();
    void preselection_data();
    void preselection();
    void cardRowsAndHeight();
    void changeOption();
    void wheelWaitsForAClickOrTab_data();
    void wheelWaitsForAClickOrTab();
    void firmware();
};

void TestPenCard::batteryLevel_data()
{
    QTest::addColumn<QString>("battery");
    QTest::addColumn<double>("level");
    QTest::newRow("unknown") << "unknown" << 0.0;
    QTest::newRow("50") << "50" << 0.5;
    QTest::newRow("85") << "85" << 0.85;
    QTest::newRow("150") << "150" << 1.5;
    QTest::newRow("below 0") << "-5" << 0.0;
    QTest::newRow("no number") << "full" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
}

void TestPenCard::batteryLevel()
{
    QFETCH(QString, battery);
    QFETCH(double, level);
    QCOMPARE(Velnor_BatteryIcon::levelOf(battery), level);
}

void TestPenCard::batteryPicture_data()
{
    QTest::addColumn<double>("level");
    QTest::addColumn<QString>("label");
    QTest::addColumn<double>("charge");
    QTest::addColumn<bool>("whiteText");
    QTest::newRow("unknown") << 0.0 << "0%" << 0.0 << false;
    QTest::newRow("50") << 0.5 << "50%" << 0.9 * 28 * 0.5 << false;
    QTest::newRow("85") << 0.85 << "85%" << 0.9 * 28 * 0.85 << true;
    QTest::newRow("150: no upper bound") << 1.5 << "150%" << 0.9 * 28 * 1.5 << true;
    QTest::newRow("below 0") << -0.2 << "0%" << 0.0 << false;
}

void TestPenCard::batteryPicture()
{
    QFETCH(double, level);
    QFETCH(QString, label);
    QFETCH(double, charge);
    QFETCH(bool, whiteText);
    const BatteryPainter painter(level);
    QCOMPARE(painter.label(), label);
    QVERIFY(qFuzzyCompare(painter.chargeWidth() + 1, charge + 1));
    QCOMPARE(painter.labelColor(), whiteText ? QColor(Qt::white) : QColor(Qt::red));

    Velnor_BatteryIcon icon(level);
    QImage img(icon.size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    icon.render(&img);
    const QColor green(0x4C, 0xAF, 0x50);
    const QColor grey(0x9E, 0x9E, 0x9E);
    // Left of the charge's end green, right of it grey (second row, clear of the text); a charge
    // beyond the picture fills it to its edge.
    const int end = std::min(int(charge), img.width());
    if (end >= 3)
        QVERIFY(hasColor(img.copy(end - 2, 1, 1, 1), green));
    if (int(charge) + 2 < BatteryPainter::kWidth)
        QVERIFY(hasColor(img.copy(int(charge) + 2, 1, 1, 1), grey));
    QVERIFY(hasColor(img, whiteText ? QColor(Qt::white) : QColor(Qt::red)));
}

void TestPenCard::preselection_data()
{
    QTest::addColumn<Json>("opt");
    QTest::addColumn<int>("record");
    QTest::addColumn<int>("idle");
    QTest::newRow("defaults") << Json{{"timelimited", 18000}, {"powerofftime", 120}} << 300 << 2;
    QTest::newRow("5 minutes") << Json{{"timelimited", 7200}, {"powerofftime", 300}} << 120 << 5;
    QTest::newRow("no whole entry keeps the choice") << Json{{"timelimited", 18001}, {"powerofftime", 90}} << 60 << 10;
    QTest::newRow("beyond the lists") << Json{{"timelimited", 36000}, {"powerofftime", 660}} << 60 << 10;
    QTest::newRow("texts") << Json{{"timelimited", "18000"}, {"powerofftime", "120"}} << 60 << 10;
    QTest::newRow("no options") << Json() << 300 << 2;
}

void TestPenCard::preselection()
{
    QFETCH(Json, opt);
    QFETCH(int, record);
    QFETCH(int, idle);
    ServiceFixture f;
    f.signInDemo();
    CardWindow w(f.api.get());
    QVERIFY(w.waitLoaded());
    if (opt.is_null())
        f.api->userDevices[0].erase("opt");
    else
        f.api->userDevices[0]["opt"] = opt;
    // A choice made before, which a stored value matching no entry leaves alone.
    w.panel->recordTime = w.panel->recordTimeList[0];
    w.panel->idleTime = w.panel->idleTimeList[9];
    w.panel->setDefaulttime(0);
    QCOMPARE(w.panel->recordTime["time"], Json(record));
    QCOMPARE(w.panel->idleTime["time"], Json(idle));
}

void TestPenCard::cardRowsAndHeight()
{
    ServiceFixture f;
    f.signInDemo();
    CardWindow w(f.api.get());
    QVERIFY(w.waitLoaded());
    const QString unit = zhen(QStringLiteral("分钟"), QStringLiteral("min"));

    // The demo pen: a quota without a monthly one, two hours of recording, five idle minutes.
    w.panel->tapTile(0);
    QTRY_VERIFY(currentPopupMenu());
    QWidget* card = currentPopupMenu()->findChild<QWidget*>(QStringLiteral("penCard"));
    QVERIFY(card);
    QCOMPARE(card->size(), QSize(300, 550));
    QCOMPARE(valueText(card, "cardRecordTimeValue"), QStringLiteral("120") + unit + QStringLiteral(" >"));
    QCOMPARE(valueText(card, "cardIdleTimeValue"), QStringLiteral("5") + unit + QStringLiteral(" >"));
    QCOMPARE(valueText(card, "cardFirmwareValue"), QStringLiteral("1.0.0.2"));
    QCOMPARE(valueText(card, "cardStatusValue"), zhen(QStringLiteral("(在线)"), QStringLiteral("(Online)")));
    QVERIFY(valueText(card, "cardNameValue").startsWith(QStringLiteral("会议录音笔")));
    QVERIFY(card->findChild<QWidget*>(QStringLiteral("cardQuota")));
    QVERIFY(card->findChild<QWidget*>(QStringLiteral("cardUsage")));
    QCOMPARE(w.panel->recordTime["time"], Json(120));  // preselected before the card opened
    hidePopupMenu();

    Json& pen = f.api->userDevices[0];
    pen["thismonth"] = 600;
    QCOMPARE(Velnor_Devices::cardHeight(pen), 570);
    // A quota of 0 hides the options and the quota even with options present.
    pen["alltime"] = 0;
    std::unique_ptr<QWidget> small(w.panel->_kavoinfo(0));
    QCOMPARE(small->height(), 290);
    QVERIFY(!small->findChild<QWidget*>(QStringLiteral("cardRecordTime")));
    QVERIFY(!small->findChild<QWidget*>(QStringLiteral("cardQuota")));
    // A pen whose status was never read: no options, the default version, offline.
    Json bare{{"id", "X1"}, {"name", "n"}, {"battery", "0"}, {"status", "offline"}, {"devtype", "Kavo"}};
    QCOMPARE(Velnor_Devices::cardHeight(bare), 290);
    pen = bare;
    std::unique_ptr<QWidget> unread(w.panel->_kavoinfo(0));
    QCOMPARE(valueText(unread.get(), "cardFirmwareValue"), QStringLiteral("1.0.0.2"));
    QCOMPARE(valueText(unread.get(), "cardStatusValue"), zhen(QStringLiteral("(离线)"), QStringLiteral("(Offline)")));
}

void TestPenCard::changeOption()
{
    ServiceFixture f;
    f.signInDemo();
    CardWindow w(f.api.get());
    QVERIFY(w.waitLoaded());
    w.panel->setDefaulttime(0);

    // Cancel sends nothing.
    w.panel->changeOption(0, 0);
    QTRY_VERIFY(topDialog(&w.window));
    press(topDialog(&w.window), "cancel");
    QCOMPARE(requestsUnderWay(f.api.get(), "/setdevopt"), 0);
    QCOMPARE(f.standin.count("/setdevopt"), 0);

    // Confirming the value unchanged still sends, both times in seconds.
    w.panel->changeOption(0, 1);
    QComboBox* choice = nullptr;
    QTRY_VERIFY((choice = inTopDialog<QComboBox>(&w.window, QStringLiteral("timeChoice"))));
    QCOMPARE(choice->currentText(),
             QStringLiteral("5") + zhen(QStringLiteral("分钟"), QStringLiteral("min")));
    // Enter on the choice confirms, as the button does.
    QTest::keyClick(choice, Qt::Key_Return);
    QTRY_COMPARE(f.standin.count("/setdevopt"), 1);
    auto sent = f.standin.lastRequest("/setdevopt");
    QCOMPARE(sent->param("powerofftime").value_or(""), std::string("300"));
    QCOMPARE(sent->param("timelimited").value_or(""), std::string("7200"));

    // A new maximum recording time, once the pen's tile has stopped turning for the first change.
    const auto turning = [&w] {
        const QList<QWidget*> controls = w.panel->findChildren<QWidget*>();
        return std::any_of(controls.cbegin(), controls.cend(), [](const QWidget* c) { return zoIsBusy(c); });
    };
    QTRY_VERIFY(!turning());
    w.panel->changeOption(0, 0);
    QTRY_VERIFY((choice = inTopDialog<QComboBox>(&w.window, QStringLiteral("timeChoice"))));
    choice->setCurrentIndex(4);
    QCOMPARE(w.panel->recordTime["time"], Json(300));
    press(topDialog(&w.window), "confirm");
    QTRY_COMPARE(f.standin.count("/setdevopt"), 2);
    sent = f.standin.lastRequest("/setdevopt");
    QCOMPARE(sent->param("timelimited").value_or(""), std::string("18000"));
    QCOMPARE(sent->param("powerofftime").value_or(""), std::string("300"));
    QCOMPARE(f.api->userDevices[0]["opt"]["timelimited"], Json(18000));

    // Refused: the toast, and the pen keeps its old value. The stand-in counts the request as it
    // comes, before the card has the answer: the pen's tile turns until then, and a change asked
    // for meanwhile does nothing.
    standin::Fault refuse;
    refuse.body = R"({"code":1,"msg":"offline"})";
    f.standin.fault("/setdevopt", refuse);
    QTRY_VERIFY(!turning());
    w.panel->changeOption(0, 0);
    QTRY_VERIFY((choice = inTopDialog<QComboBox>(&w.window, QStringLiteral("timeChoice"))));
    choice->setCurrentIndex(0);
    press(topDialog(&w.window), "confirm");
    QTRY_VERIFY(toastTexts(&w.window).contains(zhen(QStringLiteral("设置设备参数失败"), QStringLiteral("Failed to set device parameters"))));
    QCOMPARE(f.api->userDevices[0]["opt"]["timelimited"], Json(18000));
}

void TestPenCard::wheelWaitsForAClickOrTab_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("byTab");
    QTest::addColumn<QString>("sent");      // the parameter the change goes in
    QTest::addColumn<QString>("stepped");  // its value once the wheel stepped the choice on
    QTest::newRow("maximum recording time, then a click") << "cardRecordTime" << false << "timelimited" << "10800";
    QTest::newRow("idle shutdown time, then Tab") << "cardIdleTime" << true << "powerofftime" << "360";
}

// An option's dialog hands its drop-down the keyboard as it opens; the wheel over it still changes
// nothing until the user clicks it or tabs into it.
void TestPenCard::wheelWaitsForAClickOrTab()
{
    QFETCH(QString, row);
    QFETCH(bool, byTab);
    QFETCH(QString, sent);
    QFETCH(QString, stepped);
    ServiceFixture f;
    f.signInDemo();
    CardWindow w(f.api.get());
    QVERIFY(w.waitLoaded());
    QWidget* tile = w.panel->tileOf(0);
    QVERIFY(tile);
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    QWidget* option = nullptr;
    QTRY_VERIFY(currentPopupMenu() && (option = currentPopupMenu()->findChild<QWidget*>(row)));
    QTest::mouseClick(option, Qt::LeftButton, {}, option->rect().center());
    QComboBox* choice = nullptr;
    QTRY_VERIFY((choice = inTopDialog<QComboBox>(&w.window, QStringLiteral("timeChoice"))));
    QTRY_VERIFY2(choice->hasFocus(), "the dialog gave its drop-down no keyboard");
    const int before = choice->currentIndex();
    QVERIFY(before >= 0 && before + 1 < choice->count());
    const QString shown = choice->currentText();

    ClickInput input(&w.window);
    input.wheel(input.middleOf(choice), -3);  // three notches down: three entries on, were it to take them
    QCOMPARE(choice->currentIndex(), before);
    QCOMPARE(choice->currentText(), shown);
    QCOMPARE(f.standin.count("/setdevopt"), 0);

    if (byTab) {
        QTest::keyClick(choice, Qt::Key_Tab);
        QTRY_VERIFY(!choice->hasFocus());
        QWidget* next = QApplication::focusWidget();
        QVERIFY(next);
        QTest::keyClick(next, Qt::Key_Backtab);
    } else {
        // The click opens the list; Escape closes it again, the drop-down keeping the keyboard.
        input.click(input.middleOf(choice));
        QWidget* list = nullptr;
        QTRY_VERIFY((list = QApplication::activePopupWidget()));
        QTest::keyClick(list, Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }
    QTRY_VERIFY(choice->hasFocus());
    QCOMPARE(choice->currentIndex(), before);
    input.wheel(input.middleOf(choice), -1);
    QCOMPARE(choice->currentIndex(), before + 1);
    QCOMPARE(f.standin.count("/setdevopt"), 0);
    press(topDialog(&w.window), "confirm");
    QTRY_COMPARE(f.standin.count("/setdevopt"), 1);
    QCOMPARE(f.standin.lastRequest("/setdevopt")->param(sent.toStdString()).value_or(""), stepped.toStdString());
}

void TestPenCard::firmware()
{
    ServiceFixture f;
    f.signInDemo();
    CardWindow w(f.api.get());
    QVERIFY(w.waitLoaded());

    // A check that fails says so, rather than "no update".
    standin::Fault down;
    down.status = 500;
    f.standin.fault("/checkfota", down);
    w.panel->checkFirmware(0);
    QTRY_VERIFY(toastTexts(&w.window).contains(zhen(QStringLiteral("检查固件更新失败"), QStringLiteral("Failed to check for firmware updates"))));

    // An update: asked first, then requested.
    w.panel->checkFirmware(0);
    QTRY_VERIFY(topDialog(&w.window));
    QVERIFY(dialogText(topDialog(&w.window)).contains(zhen(QStringLiteral("有新固件，是否确认更新？"), QStringLiteral("New firmware available, confirm update?"))));
    press(topDialog(&w.window), "confirm");
    QTRY_VERIFY(toastTexts(&w.window).contains(
        zhen(QStringLiteral("请求固件更新成功，设备下次开机自动更新固件"),
             QStringLiteral("Firmware update request successful, device will automatically update firmware on next boot"))));
    QCOMPARE(f.standin.lastRequest("/devfotarequest")->param("otapath").value_or(""), std::string("fota/ZO-02/1.0.1.0/update.bin"));

    // The request refused: no message.
    standin::Fault refuse;
    refuse.body = R"({"code":1,"msg":"no"})";
    f.standin.fault("/devfotarequest", refuse);
    bool ended = false;
    velnor::startTask([](Velnor_Devices* panel, bool* ended) -> QCoro::Task<> {
        co_await panel->checkFirmware(0);
        *ended = true;
    }(w.panel, &ended));
    QTRY_VERIFY(topDialog(&w.window));
    const qsizetype toastsBefore = toastTexts(&w.window).size();
    press(topDialog(&w.window), "confirm");
    QTRY_VERIFY(ended);
    QCOMPARE(f.standin.count("/devfotarequest"), 2);
    QVERIFY(toastTexts(&w.window).size() <= toastsBefore);

    // No update for the pen's model.
    f.api->userDevices[0]["model"] = "ZO-01";
    w.panel->checkFirmware(0);
    QTRY_VERIFY(toastTexts(&w.window).contains(zhen(QStringLiteral("没有可更新的固件"), QStringLiteral("No firmware update available"))));
}

QTEST_MAIN(TestPenCard)
#include "test_pen_card.moc"
