// ctest-label: screen
// A dealer's detail page, its device-list import and its production-test devices, driven
// through their widgets against the stand-in.

#include "click_input.h"
#include "dialog_helpers.h"
#include "office_screen.h"

#include "backoffice/zo_be_importfile.h"
#include "backoffice/zo_be_odm_detail.h"
#include "backoffice/zo_be_odmmanager.h"
#include "backoffice/zo_be_productions_import.h"
#include "backoffice/zo_be_supplier.h"
#include "backoffice/zo_odm_edit.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_page.h"
#include "service/zo_globalvar.h"
#include "kit/zo_be_table.h"
#include "kit/zo_busy.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <atomic>
#include <future>
#include <memory>

using namespace testsupport;

namespace {

standin::Fault refusal(const std::string& body)
{
    standin::Fault f;
    f.body = body;
    return f;
}

// The detail page of dealer `row` of the stand-in's dealer list, as the dealer page opens it.
Velnor_ODM_Detail* openDealer(OfficeScreen& o, int row)
{
    Json rows = o.standin.withData([](standin::Json& d) { return Json::parse(d["backoffice"]["dealers"].dump()); });
    return o.show(new Velnor_ODM_Detail(o.api.get(), Velnor_ODMManager::detailArguments(rows[size_t(row)])));
}

// Presses the edit icon of the first account card and gives the editor it opened, or null when
// no card or no editor shows. After a save the cards are built anew; a new card shows from the
// next turn of the event loop.
ZoDialog* editFirstAccount(OfficeScreen& o, Velnor_ODM_Detail* page)
{
    if (!QTest::qWaitFor([page] { return !page->accountCards().isEmpty(); }))
        return nullptr;
    auto* edit = page->accountCards()[0]->findChild<QToolButton*>("editAccount");
    if (!edit)
        return nullptr;
    edit->click();
    ZoDialog* d = nullptr;
    return QTest::qWaitFor([&] { return (d = topDialog(&o.window)) != nullptr; }) ? d : nullptr;
}

// Types `text` into the text field of the dialog on top of the window once it shows; false when
// none does.
bool typeInDialog(QWidget* window, const QString& text)
{
    QLineEdit* field = nullptr;
    if (!QTest::qWaitFor([&] { return (field = inTopDialog<QLineEdit>(window, QStringLiteral("input"))) != nullptr; }))
        return false;
    field->setText(text);
    return true;
}

// The JSON body of the last request to `path`.
Json lastBody(OfficeScreen& o, const std::string& path)
{
    auto seen = o.standin.lastRequest(path);
    return seen ? Json::parse(seen->body, nullptr, false) : Json();
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(content);
    return f.fileName();
}

// `count` production-test devices of type Kavo for dealer 1.
void seedProduction(OfficeScreen& o, int count)
{
    o.standin.withData([count](standin::Json& d) {
        standin::Json rows = standin::Json::array();
        for (int i = 1; i <= count; ++i)
            rows.push_back(standin::Json::array(
                {i, "ZO02T" + std::to_string(1000 + i), "8986" + std::to_string(i), "Tue, 03 Dec 2024 10:20:30", "Kavo", 1}));
        d["backoffice"]["productionTest"] = rows;
        return 0;
    });
}

// Holds every upload after the first at the stand-in until release(), then refuses it. Released
// at the latest when it goes, so the stand-in can stop.
class UploadGate {
public:
    explicit UploadGate(OfficeScreen& o) : m_open(m_release.get_future().share())
    {
        standin::Handler upload = o.standin.routeFor("POST", "/backend/importuploadfile");
        auto seen = std::make_shared<std::atomic<int>>(0);
        std::shared_future<void> open = m_open;
        o.standin.route("POST", "/backend/importuploadfile", [upload, seen, open](standin::Call& c) {
            if (++*seen == 1)
                return upload(c);
            open.wait();
            c.reply(standin::Json{{"code", 1}, {"msg", "refused"}});
        });
    }
    ~UploadGate() { release(); }
    void release()
    {
        if (!m_released.exchange(true))
            m_release.set_value();
    }

private:
    std::promise<void> m_release;
    std::shared_future<void> m_open;
    std::atomic<bool> m_released{false};
};

}  // namespace

class TestBackofficeDealerDetail : public QObject {
    Q_OBJECT
private slots:
    void init();
    void pictureUrl_data();
    void pictureUrl();
    void pageShowsTheDealer();
    void newAccountDefaults();
    void editSendsTheServedAccountWhole();
    void secondSaveWaitsForTheFirst();
    void dealerEditShownOnlyWhenTaken();
    void csvNames_data();
    void csvNames();
    void mixedDropUploadsUntilTheRefusedFile();
    void supplierCodeFollowsItsOwnDialog();
    void dropIsIdleAfterItsFirstFile();
    void uploadAndHistory();
    void pickedFileGoesUpOnce();
    void productionDates_data();
    void productionDates();
    void productionPagesAndImport();
    void productionExport();
    void downloadableExports_data();
    void downloadableExports();
};

void TestBackofficeDealerDetail::init()
{
    g_uiLanguage = "en";
}

void TestBackofficeDealerDetail::pictureUrl_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("url");
    QTest::newRow("plain") << "/img/odm1.png" << "https://h:1/img/odm1.png";
    QTest::newRow("query stays in the path") << "/img/a.png?x=1" << "https://h:1/img/a.png%3Fx=1";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("relative") << "img/odm1.png" << "";
    QTest::newRow("another host") << "//evil.example/x.png" << "";
    QTest::newRow("a whole URL") << "http://evil.example/x.png" << "";
}

void TestBackofficeDealerDetail::pictureUrl()
{
    QFETCH(QString, path);
    QFETCH(QString, url);
    QCOMPARE(Velnor_ODM_Detail::pictureUrl("https", "h:1", path).toString(QUrl::FullyEncoded), url);
}

void TestBackofficeDealerDetail::pageShowsTheDealer()
{
    OfficeScreen o;
    Velnor_ODM_Detail* page = openDealer(o, 0);
    QCOMPARE(page->nameLabel()->text(), QStringLiteral("华东经销商"));
    QCOMPARE(page->contactLabel()->text(), QStringLiteral("联系人：王经理\n联系电话：021-5550101\n地址：上海市浦东新区 1 号"));
    QTRY_COMPARE(page->accountCards().size(), 1);
    QTRY_COMPARE(page->deviceCards().size(), 2);
    QCOMPARE(o.param("/backend/getmpdata", "odmid"), "1");
    QCOMPARE(o.param("/backend/getodmdevicesummary", "odmid"), "1");
    QCOMPARE(page->accountCards()[0]->findChild<QLabel*>("cardTitle")->text(), QStringLiteral("品卓云服务号"));
    QVERIFY(page->deviceCards()[0]->findChild<QLabel*>("cardText")->text().startsWith("Number of Bound Devices:120\n"));
    QTRY_VERIFY(!page->showsLogo());  // dealer 1 has a picture
    QVERIFY(!page->accountCards()[0]->findChild<QToolButton*>("deleteAccount")->isEnabled());

    // The device-type icons open the two pages for this dealer and type.
    page->deviceCards()[1]->findChild<QToolButton*>("productionTest")->click();
    Velnor_Backend_ProductionTest_Devices* production = nullptr;
    QTRY_VERIFY((production = o.window.findChild<Velnor_Backend_ProductionTest_Devices*>()));
    QTRY_COMPARE(o.param("/backend/getproductiontestdevicelist", "devtype"), "SPOTTING");
    QCOMPARE(o.param("/backend/getproductiontestdevicelist", "odmid"), "-1");  // the title bar's dealer
    static_cast<ZoFullPage*>(production->parentWidget())->close();
    page->deviceCards()[0]->findChild<QToolButton*>("importFile")->click();
    QTRY_VERIFY(o.window.findChild<Velnor_Backend_ImportFile*>());
    QTRY_COMPARE(o.param("/backend/getimportfilelist", "odmid"), "1");

    // A dealer without accounts, types or picture: the titles and the button, no cards, the logo.
    o.standin.withData([](standin::Json& d) {
        d["backoffice"]["dealers"][2][6] = "";
        return 0;
    });
    FinishedReplies done(o.api.get());
    Velnor_ODM_Detail* bare = openDealer(o, 2);
    QTRY_COMPARE(done.count("/botlist"), 1);  // the last list of the dealer's
    QCOMPARE(bare->accountCards().size(), 0);
    QCOMPARE(bare->deviceCards().size(), 0);
    QVERIFY(bare->showsLogo());
    QVERIFY(bare->addAccountButton()->isVisible());
}

// A new account proposes the first model and the first shared bot, switches off; unchanged it
// sends those, every text key empty and every switch 0, and its card shows without reopening.
void TestBackofficeDealerDetail::newAccountDefaults()
{
    OfficeScreen o;
    Velnor_ODM_Detail* page = openDealer(o, 1);
    QTRY_COMPARE(page->agentNames(), QStringList({"Support", "Translator"}));
    QCOMPARE(page->modelIds().value(0), QStringLiteral("velnor-lite"));
    page->addAccountButton()->click();
    ZoDialog* d = topDialog(&o.window);
    QVERIFY(d);
    QCOMPARE(d->findChild<QComboBox*>("list:use_model")->currentText(), QStringLiteral("velnor-lite"));
    QVERIFY(!d->findChild<QCheckBox*>("bool:supportpay")->isChecked());
    for (const char* secret : {"appsecret", "mch_key", "web_appsecret", "app_appsecret", "mp_secret", "token"})
        QCOMPARE(d->findChild<QLineEdit*>(QStringLiteral("string:") + secret)->echoMode(), QLineEdit::Password);
    QCOMPARE(d->findChild<QLineEdit*>("string:appid")->echoMode(), QLineEdit::Normal);
    d->findChild<QPushButton*>("confirm")->click();
    QTRY_VERIFY(toastTexts(&o.window).contains(QStringLiteral("保存公众号信息成功")));
    const Json body = lastBody(o, "/backend/setmpdata");
    QCOMPARE(body["odm_id"], Json(2));
    QCOMPARE(body["use_model"], Json("velnor-lite"));
    QCOMPARE(body["qalib_name"], Json("Support"));
    int texts = 0;
    for (const auto& [key, value] : body.items()) {
        if (key == "odm_id" || key == "use_model" || key == "qalib_name")
            continue;
        QVERIFY2(value == Json("") || value == Json(0), key.c_str());
        texts += value == Json("");
    }
    QCOMPARE(texts, 22);
    QCOMPARE(body.contains("menucontent"), false);  // the menu button only stores what it edits
    QTRY_COMPARE(page->accountCards().size(), 1);
}

void TestBackofficeDealerDetail::editSendsTheServedAccountWhole()
{
    OfficeScreen o;
    Velnor_ODM_Detail* page = openDealer(o, 0);
    QTRY_COMPARE(page->accountCards().size(), 1);
    QTRY_VERIFY(!page->agentNames().isEmpty());
    const Json served = page->accounts()[0];

    // Cancelled after a drop-down change: the shown account stays as it was.
    ZoDialog* d = editFirstAccount(o, page);
    QVERIFY2(d, "no editor for the account");
    emit d->findChild<QComboBox*>("list:qalib_name")->textActivated("Translator");
    d->findChild<QPushButton*>("cancel")->click();
    QTRY_VERIFY(!topDialog(&o.window));
    QVERIFY(!page->accounts()[0].contains("qalib_name"));

    // A refused save keeps the shown account.
    QVERIFY2((d = editFirstAccount(o, page)), "no editor for the account");
    d->findChild<QLineEdit*>("string:mpname")->setText("Refused name");
    o.standin.fault("/backend/setmpdata", refusal(R"({"code":1,"msg":"no"})"));
    d->findChild<QPushButton*>("confirm")->click();
    QTRY_VERIFY(toastTexts(&o.window).contains(QStringLiteral("保存公众号信息失败")));
    QCOMPARE(page->accounts()[0]["mpname"], Json("品卓云服务号"));

    // Confirmed unchanged: every key served goes back as it came, credentials and keys the
    // editor does not name included (its two lists may pick their first choice), so a service
    // that stores what it is sent keeps them all.
    QVERIFY2((d = editFirstAccount(o, page)), "no editor for the account");
    QVERIFY(pressInDialog(&o.window, "confirm"));
    QTRY_COMPARE(o.standin.count("/backend/setmpdata"), 2);
    QTRY_VERIFY(toastTexts(&o.window).contains(QStringLiteral("保存公众号信息成功")));
    const Json body = lastBody(o, "/backend/setmpdata");
    for (const auto& [key, value] : served.items())
        if (key != "use_model" && key != "qalib_name")
            QVERIFY2(body.value(key, Json()) == value, key.c_str());
    const Json stored = o.standin.withData([](standin::Json& d) { return Json::parse(d["backoffice"]["mpdata"][0].dump()); });
    for (const char* secret : {"appsecret", "mch_key", "web_appsecret", "app_appsecret", "mp_secret", "token"})
        QVERIFY2(stored[secret] == served[secret] && !served[secret].get<std::string>().empty(), secret);

    // Changed: the card shows the new name once the service took it.
    QVERIFY2((d = editFirstAccount(o, page)), "no editor for the account");
    d->findChild<QLineEdit*>("string:mpname")->setText("New name");
    d->findChild<QLineEdit*>("string:mch_key")->setText("merchant-key-2");
    d->findChild<QPushButton*>("confirm")->click();
    QTRY_COMPARE(page->accounts()[0]["mpname"], Json("New name"));
    QCOMPARE(lastBody(o, "/backend/setmpdata")["mch_key"], Json("merchant-key-2"));
    QTRY_COMPARE(page->accountCards().size(), 1);
    QCOMPARE(page->accountCards()[0]->findChild<QLabel*>("cardTitle")->text(), QStringLiteral("New name"));
}

// A save confirmed while another is on its way goes out after it, not lost.
void TestBackofficeDealerDetail::secondSaveWaitsForTheFirst()
{
    OfficeScreen o;
    Velnor_ODM_Detail* page = openDealer(o, 0);
    QTRY_COMPARE(page->accountCards().size(), 1);
    const Json served = page->accounts()[0];
    Json first = served, second = served;
    first["mpname"] = "First";
    second["mpname"] = "Second";
    // The second is confirmed before the event loop turns again: the first is surely under way.
    page->saveAccount(served, first, 0);
    QVERIFY(page->saving());
    page->saveAccount(served, second, 0);
    QTRY_COMPARE(o.standin.count("/backend/setmpdata"), 2);
    QTRY_VERIFY(!page->saving());
    QCOMPARE(lastBody(o, "/backend/setmpdata")["mpname"], Json("Second"));
    const Json stored = o.standin.withData([](standin::Json& d) { return Json::parse(d["backoffice"]["mpdata"][0].dump()); });
    QCOMPARE(stored["mpname"], Json("Second"));
    QTRY_COMPARE(page->accounts()[0]["mpname"], Json("Second"));
}

void TestBackofficeDealerDetail::dealerEditShownOnlyWhenTaken()
{
    OfficeScreen o;
    Velnor_ODM_Detail* page = openDealer(o, 1);
    QTRY_VERIFY(o.standin.count("/botlist") >= 1);
    page->findChild<QToolButton*>("editDealer")->click();
    Velnor_BE_ODMEdit* form = nullptr;
    QTRY_VERIFY((form = o.window.findChild<Velnor_BE_ODMEdit*>()));
    QCOMPARE(form->field(Velnor_BE_ODMEdit::CompName)->text(), QStringLiteral("North Dealer"));
    QVERIFY(form->field(Velnor_BE_ODMEdit::ContactPhone)->isReadOnly());
    form->field(Velnor_BE_ODMEdit::CompName)->setText("North Dealer AB");

    o.standin.fault("/backend/updateodm", refusal(R"({"code":1,"msg":"busy"})"));
    form->confirmButton()->click();
    QTRY_VERIFY(toastTexts(&o.window).contains("Failed to operate dealer"));
    QCOMPARE(page->nameLabel()->text(), QStringLiteral("North Dealer"));

    form->confirmButton()->click();
    QTRY_VERIFY(toastTexts(&o.window).contains("Dealer operate successfully"));
    QCOMPARE(page->nameLabel()->text(), QStringLiteral("North Dealer AB"));
    const Json body = lastBody(o, "/backend/updateodm");
    QCOMPARE(body["id"], Json(2));
    QCOMPARE(body["compname"], Json("North Dealer AB"));
    QCOMPARE(body["contactphone"], Json("+46 8 555 0102"));
}

void TestBackofficeDealerDetail::csvNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("csv") << "devices.csv" << true;
    QTest::newRow("upper case") << "DEVICES.CSV" << true;
    QTest::newRow("mixed") << "a.b.CsV" << true;
    QTest::newRow("csv then txt") << "devices.csv.txt" << false;
    QTest::newRow("no dot") << "devicescsv" << false;
    QTest::newRow("dot only") << "devices." << false;
    QTest::newRow("xlsx") << "devices.xlsx" << false;
}

void TestBackofficeDealerDetail::csvNames()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    QCOMPARE(Zo_Import_DragTarget::isCsvName(name), accepted);
}

// A drop asks for the supplier code first (a cancelled or empty code uploads nothing), then
// uploads its files in order: a CSV file followed by one that is not goes up, then the error
// shows and nothing after it is sent.
void TestBackofficeDealerDetail::mixedDropUploadsUntilTheRefusedFile()
{
    OfficeScreen o;
    QTemporaryDir dir;
    const QString csv = writeFile(dir, "a.CSV", "ZO1,8986\n");
    const QString txt = writeFile(dir, "b.csv.txt", "x");
    const QString after = writeFile(dir, "c.csv", "ZO3,8988\n");
    auto* page = o.show(new Velnor_Backend_ImportFile(o.api.get(), 1, "Kavo"));
    Zo_Import_DragTarget* zone = page->dropZone();
    QTRY_COMPARE(page->table()->model()->rowCount(), 1);

    for (const bool cancel : {true, false}) {
        zone->dropFiles({csv});
        QTRY_VERIFY(topDialog(&o.window));
        QVERIFY(zone->busy() && !zone->uploading());
        // A second drop meanwhile does nothing.
        zone->dropFiles({csv});
        QVERIFY(dialogText(topDialog(&o.window)).contains("Input Supplier code"));
        QVERIFY(pressInDialog(&o.window, cancel ? "cancel" : "confirm"));
        QTRY_VERIFY(!zone->busy());
    }
    QCOMPARE(requestsUnderWay(o.api.get(), "/backend/importuploadfile"), 0);
    QCOMPARE(o.standin.count("/backend/importuploadfile"), 0);

    zone->dropFiles({csv, txt, after});
    QVERIFY(typeInDialog(&o.window, "SUP-9"));
    QVERIFY(pressInDialog(&o.window, "confirm"));
    QTRY_VERIFY(dialogText(topDialog(&o.window)).contains("Currently only supports uploading CSV files for import"));
    QVERIFY(!zone->uploading());
    QCOMPARE(o.standin.count("/backend/importuploadfile"), 1);
    QVERIFY(o.standin.lastRequest("/backend/importuploadfile")->body.find("(a.CSV)") != std::string::npos);
    QVERIFY(pressInDialog(&o.window, "confirm"));
    QTRY_COMPARE(page->table()->model()->rowCount(), 2);
    QCOMPARE(o.standin.count("/backend/importuploadfile"), 1);
}

// The supplier question waits for its own dialog: another one closing over it ends nothing; a
// dismissal of its own gives the empty code.
void TestBackofficeDealerDetail::supplierCodeFollowsItsOwnDialog()
{
    OfficeScreen o;
    o.window.show();
    QCoro::Task<QString> asking = askSupplierCode(&o.window);
    QTRY_VERIFY(topDialog(&o.window));
    ZoDialog* ask = topDialog(&o.window);
    QVERIFY(ask);
    ShowMessage(QStringLiteral("Other"), QStringLiteral("another question"), false, {}, &o.window);
    QPointer<ZoDialog> other = topDialog(&o.window);
    QVERIFY(other && other != ask);
    other->findChild<QPushButton*>("confirm")->click();
    QTRY_VERIFY(!other);
    QCoreApplication::processEvents();
    QVERIFY(!asking.isReady());
    QCOMPARE(topDialog(&o.window), ask);
    ask->findChild<QLineEdit*>("input")->setText("SUP-5");
    ask->findChild<QPushButton*>("confirm")->click();
    QCOMPARE(QCoro::waitFor(std::move(asking)), QStringLiteral("SUP-5"));

    QCoro::Task<QString> dismissed = askSupplierCode(&o.window);
    QVERIFY(dismissTopDialog(&o.window));
    QCOMPARE(QCoro::waitFor(std::move(dismissed)), QString());
}

// The ring of a drop lasts for its first file: the zone then shows its idle face and takes a new
// drop while the rest of the drop goes up after it, its progress not shown.
void TestBackofficeDealerDetail::dropIsIdleAfterItsFirstFile()
{
    OfficeScreen o;
    UploadGate gate(o);  // the second upload waits at the stand-in, then is refused
    QTemporaryDir dir;
    const QString first = writeFile(dir, "first.csv", "ZO1,8986\n");
    const QString second = writeFile(dir, "second.csv", "ZO2,8987\n");
    auto* page = o.show(new Velnor_Backend_ImportFile(o.api.get(), 1, "Kavo"));
    Zo_Import_DragTarget* zone = page->dropZone();
    QVERIFY(zone);
    QTRY_COMPARE(page->table()->model()->rowCount(), 1);
    const QImage idle = zone->grab().toImage();

    zone->dropFiles({first, second});
    QTRY_VERIFY(topDialog(&o.window));
    topDialog(&o.window)->findChild<QLineEdit*>("input")->setText("SUP-3");
    topDialog(&o.window)->findChild<QPushButton*>("confirm")->click();
    QTRY_COMPARE(o.standin.count("/backend/importuploadfile"), 2);  // the second file is under way
    QTRY_VERIFY(!zone->uploading());
    QVERIFY(!zone->busy());
    QCOMPARE(zone->progress(), 0.0);
    QCOMPARE(zone->grab().toImage(), idle);
    QTRY_COMPARE(page->table()->model()->rowCount(), 2);  // the first file is listed

    // A new drop is taken: it asks for its supplier code.
    zone->dropFiles({first});
    QTRY_VERIFY(topDialog(&o.window));
    QVERIFY(dialogText(topDialog(&o.window)).contains("Input Supplier code"));
    topDialog(&o.window)->findChild<QPushButton*>("cancel")->click();
    QTRY_VERIFY(!zone->busy());

    gate.release();
    QTRY_VERIFY(toastTexts(&o.window).contains("File upload failed"));
    QCOMPARE(o.standin.count("/backend/importuploadfile"), 2);
    QVERIFY(!zone->uploading());
    QCOMPARE(zone->grab().toImage(), idle);
}

void TestBackofficeDealerDetail::uploadAndHistory()
{
    OfficeScreen o;
    // The second upload waits at the stand-in until the test lets it answer (with a refusal).
    UploadGate gate(o);
    QTemporaryDir dir;
    const QString csv = writeFile(dir, "batch.CSV", "ZO1,8986\nZO2,8987\nbad\n");
    auto* page = o.show(new Velnor_Backend_ImportFile(o.api.get(), 1, "Kavo"));
    QTRY_COMPARE(page->table()->model()->rowCount(), 1);
    QCOMPARE(page->table()->model()->rows()[0]["fail_count"], Json("2"));
    // The format example is a picture, 400 wide.
    const QPixmap sample = page->findChild<QLabel*>("formatSample")->pixmap();
    QVERIFY(!sample.isNull());
    QCOMPARE(qRound(sample.deviceIndependentSize().width()), 400);

    // Picked in the file dialog, then uploaded under the supplier code; the history follows.
    page->dropZone()->pickFile = [csv]() -> QCoro::Task<QString> {
        const QString path = csv;
        co_return path;
    };
    QTest::mouseClick(page->dropZone(), Qt::LeftButton);
    QVERIFY(typeInDialog(&o.window, "SUP-1"));
    QVERIFY(pressInDialog(&o.window, "confirm"));
    QTRY_COMPARE(page->table()->model()->rowCount(), 2);
    QCOMPARE(o.param("/backend/importuploadfile", "supplier"), "SUP-1");
    QCOMPARE(o.param("/backend/importuploadfile", "devtype"), "Kavo");
    QCOMPARE(o.param("/backend/importuploadfile", "odmid"), "1");
    const Json entry = page->table()->model()->rows()[1];
    QCOMPARE(entry["filename"], Json("batch.CSV"));
    QCOMPARE(entry["recordcount"], Json("3"));
    QVERIFY(!page->dropZone()->uploading());

    // A click while files upload still opens the file dialog; a refused upload says so.
    page->dropZone()->dropFiles({csv});
    QTRY_VERIFY(topDialog(&o.window));
    int picks = 0;
    page->dropZone()->pickFile = [&picks]() -> QCoro::Task<QString> {
        ++picks;
        co_return QString();
    };
    QVERIFY(typeInDialog(&o.window, "SUP-2"));
    QVERIFY(pressInDialog(&o.window, "confirm"));
    QTRY_VERIFY(page->dropZone()->uploading());
    QTest::mouseClick(page->dropZone(), Qt::LeftButton);
    QTRY_COMPARE(picks, 1);
    QVERIFY(page->dropZone()->uploading());
    gate.release();
    QTRY_VERIFY(toastTexts(&o.window).contains("File upload failed"));
    QTRY_VERIFY(!page->dropZone()->uploading());
    QCOMPARE(page->table()->model()->rowCount(), 2);
}

// A double click on the zone picks one file; while the picked file goes up the zone takes no
// press (its ring shows the upload), and once it is up a click picks again.
void TestBackofficeDealerDetail::pickedFileGoesUpOnce()
{
    OfficeScreen o;
    QTemporaryDir dir;
    const QString csv = writeFile(dir, "batch.csv", "ZO1,8986\n");
    auto* page = o.show(new Velnor_Backend_ImportFile(o.api.get(), 1, "Kavo"));
    QTRY_COMPARE(page->table()->model()->rowCount(), 1);
    Zo_Import_DragTarget* zone = page->dropZone();
    int picks = 0;
    zone->pickFile = [&picks, csv]() -> QCoro::Task<QString> {
        ++picks;
        const QString path = csv;
        co_return path;
    };
    o.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&o.window));
    o.standin.hold("/backend/importuploadfile");
    ClickInput input(&o.window);
    // The supplier's code is asked for on the press; the rest of the click leaves the question be.
    input.doubleClick(input.middleOf(zone), [&] { QTRY_VERIFY(topDialog(&o.window)); });
    QCOMPARE(picks, 1);
    QVERIFY(typeInDialog(&o.window, "SUP-1"));
    QVERIFY(pressInDialog(&o.window, "confirm"));
    QTRY_COMPARE(o.standin.held("/backend/importuploadfile"), 1);
    QVERIFY(zone->uploading());
    QVERIFY(zoIsBusy(zone));
    QVERIFY(!zone->findChild<QWidget*>("zoBusyRing"));  // the zone's own ring shows the upload
    input.click(input.middleOf(zone));
    QCOMPARE(picks, 1);
    QVERIFY(!topDialog(&o.window));
    o.standin.release("/backend/importuploadfile");
    QTRY_COMPARE(page->table()->model()->rowCount(), 2);
    QTRY_VERIFY(!zoIsBusy(zone));
    QCOMPARE(o.standin.count("/backend/importuploadfile"), 1);
    input.click(input.middleOf(zone));
    QTRY_COMPARE(picks, 2);
    QTRY_VERIFY(topDialog(&o.window));
}

void TestBackofficeDealerDetail::productionDates_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("shown");
    QTest::newRow("service form") << "Tue, 03 Dec 2024 10:20:30" << "2024-12-03 10:20:30";
    QTest::newRow("malformed") << "03/12/2024 10:20" << "03/12/2024 10:20";
    QTest::newRow("empty") << "" << "";
}

void TestBackofficeDealerDetail::productionDates()
{
    QFETCH(QString, sent);
    QFETCH(QString, shown);
    QCOMPARE(Velnor_Backend_ProductionTest_Devices::productionDate(sent), shown);
}

void TestBackofficeDealerDetail::productionPagesAndImport()
{
    OfficeScreen o;
    seedProduction(o, 50);
    auto* page = o.show(new Velnor_Backend_ProductionTest_Devices(o.api.get(), 1, "Kavo"));
    QTRY_COMPARE(page->table()->model()->rowCount(), 50);
    // The list goes with the dealer of the title bar (none chosen), not the page's dealer 1.
    QCOMPARE(o.param("/backend/getproductiontestdevicelist", "odmid"), "-1");
    QVERIFY(!page->table()->pager());
    QCOMPARE(page->table()->model()->rows()[0]["create_at"], Json("2024-12-03 10:20:30"));
    seedProduction(o, 51);
    page->onODMChange();
    QTRY_COMPARE(page->table()->totalPage(), 2);
    QVERIFY(page->table()->pager());

    // Cancelling the confirmation or the supplier code sends nothing.
    o.api->odmList = Json::array();  // the page's dealer is not in the list: the text ends at the colon
    for (const char* stop : {"confirm-cancel", "code-cancel"}) {
        page->importButton()->click();
        QTRY_VERIFY(topDialog(&o.window));
        QVERIFY(dialogText(topDialog(&o.window)).endsWith("Confirm importing all non-imported devices to dealer:"));
        if (std::string(stop) == "confirm-cancel") {
            QVERIFY(pressInDialog(&o.window, "cancel"));
        } else {
            QVERIFY(pressInDialog(&o.window, "confirm"));
            QTRY_VERIFY(dialogText(topDialog(&o.window)).contains("Input Supplier code"));
            QVERIFY(pressInDialog(&o.window, "cancel"));
        }
        QTRY_VERIFY(!topDialog(&o.window));
        QTRY_VERIFY(!page->busy());
    }
    QCOMPARE(o.standin.count("/backend/importproductiontestdevice"), 0);

    // Confirmed: the page's dealer and type under the code, then page 1 again.
    QVERIFY(wait(o.api->getodmlist()));
    page->importButton()->click();
    QTRY_VERIFY(dialogText(topDialog(&o.window)).endsWith("dealer:华东经销商"));
    QVERIFY(pressInDialog(&o.window, "confirm"));
    QTRY_VERIFY(dialogText(topDialog(&o.window)).contains("Input Supplier code"));
    QVERIFY(typeInDialog(&o.window, "SUP-7"));
    const int loads = o.standin.count("/backend/getproductiontestdevicelist");
    QVERIFY(pressInDialog(&o.window, "confirm"));
    QTRY_VERIFY(toastTexts(&o.window).contains("Import successful"));
    QCOMPARE(o.param("/backend/importproductiontestdevice", "odmid"), "1");  // the page's own dealer
    QCOMPARE(o.param("/backend/importproductiontestdevice", "devtype"), "Kavo");
    QCOMPARE(o.param("/backend/importproductiontestdevice", "supplier"), "SUP-7");
    QTRY_COMPARE(o.standin.count("/backend/getproductiontestdevicelist"), loads + 1);
    // The imported devices leave the list of devices not yet imported, and the dealer has them.
    QTRY_COMPARE(page->table()->model()->rowCount(), 0);
    QTRY_VERIFY(page->table()->emptyLabel()->isVisible());
    QCOMPARE(page->table()->pager(), nullptr);
    QCOMPARE(o.api->productionTestCount, 0);
    o.api->odmId = 1;
    QVERIFY(wait(o.api->getdevicelist(QStringLiteral("ZO02T1051"), 1)));
    QCOMPARE(o.api->deviceCount, 1);
    o.api->odmId = -1;

    // Another dealer chosen in the title bar: the list is that dealer's (none of these devices).
    o.api->selectOdm(Json{{"id", 2}, {"name", "North Dealer"}});
    QTRY_COMPARE(o.param("/backend/getproductiontestdevicelist", "odmid"), "2");
    QTRY_COMPARE(page->table()->model()->rowCount(), 0);

    // Nothing listed: both buttons explain and send nothing.
    seedProduction(o, 0);
    page->onODMChange();
    QTRY_COMPARE(o.api->productionTestCount, 0);
    for (QPushButton* b : {page->importButton(), page->exportButton()}) {
        b->click();
        QTRY_VERIFY(topDialog(&o.window));
        QVERIFY(dialogText(topDialog(&o.window)).contains(b == page->importButton() ? "No devices to import" : "No devices to export"));
        QVERIFY(pressInDialog(&o.window, "confirm"));
        QTRY_VERIFY(!topDialog(&o.window));
    }
    QCOMPARE(o.standin.count("/backend/export_productiontest_device"), 0);
}

void TestBackofficeDealerDetail::productionExport()
{
    OfficeScreen o;
    seedProduction(o, 3);
    auto* page = o.show(new Velnor_Backend_ProductionTest_Devices(o.api.get(), 1, "Kavo"));
    QTRY_COMPARE(page->table()->model()->rowCount(), 3);
    QTemporaryDir dir;

    // A cancelled save dialog saves nothing and says "Download failed", as a failed download does.
    QString target, proposed;
    page->downloadUi.askSavePath = [&target, &proposed](QString suggested) -> QCoro::Task<QString> {
        proposed = suggested;
        const QString chosen = target;
        co_return chosen;
    };
    page->exportButton()->click();
    QTRY_COMPARE(o.standin.count("/backend/export_productiontest_device"), 1);
    // The device type alone names the export.
    QCOMPARE(o.param("/backend/export_productiontest_device", "devtype"), "Kavo");
    QCOMPARE(o.param("/backend/export_productiontest_device", "odmid"), "<absent>");
    QTRY_VERIFY(!page->busy());
    QCOMPARE(proposed, QStringLiteral("export.csv"));
    QTRY_COMPARE(toastTexts(&o.window).filter("Download"), QStringList{"Download failed"});
    QVERIFY(QDir(dir.path()).isEmpty());

    // Saved: the file is there, and the toast says so.
    target = dir.filePath("mine.csv");
    page->exportButton()->click();
    QTRY_VERIFY(toastTexts(&o.window).contains("Download successful"));
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().startsWith("device_id,iccid"));

    // The file on a storage host of its own (plain http here, another port) is fetched too.
    standin::Standin storage;
    QVERIFY(storage.start(false) > 0);
    const std::string elsewhere = "http://" + storage.host() + "/export/productiontest-Kavo.csv";
    o.standin.fault("/backend/export_productiontest_device", refusal(R"({"code":0,"fileurl":")" + elsewhere + R"("})"));
    target = dir.filePath("stored.csv");
    page->exportButton()->click();
    QTRY_COMPARE(storage.count("/export/productiontest-Kavo.csv"), 1);
    QTRY_VERIFY(!page->busy());
    QFile stored(target);
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QVERIFY(stored.readAll().startsWith("device_id,iccid"));

    // Only an address of another kind is refused.
    o.standin.fault("/backend/export_productiontest_device", refusal(R"({"code":0,"fileurl":"file:///etc/passwd"})"));
    page->exportButton()->click();
    QTRY_VERIFY(toastTexts(&o.window).contains("Export failed"));
}

void TestBackofficeDealerDetail::downloadableExports_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("fetched");
    QTest::newRow("service host") << "https://127.0.0.1:8443/export/a.csv" << true;
    QTest::newRow("plain http") << "http://127.0.0.1:8443/export/a.csv" << true;
    QTest::newRow("other port") << "https://127.0.0.1:9443/export/a.csv" << true;
    QTest::newRow("storage host") << "https://files.example/export/a.csv?sig=1" << true;
    QTest::newRow("upper-case scheme") << "HTTPS://files.example/a.csv" << true;
    QTest::newRow("file") << "file:///tmp/a.csv" << false;
    QTest::newRow("ftp") << "ftp://files.example/a.csv" << false;
    QTest::newRow("no host") << "https:///a.csv" << false;
    QTest::newRow("not a URL") << "export.csv" << false;
}

void TestBackofficeDealerDetail::downloadableExports()
{
    QFETCH(QString, url);
    QFETCH(bool, fetched);
    QCOMPARE(Velnor_Backend_ProductionTest_Devices::isDownloadable(url), fetched);
}

QTEST_MAIN(TestBackofficeDealerDetail)
#include "test_backoffice_dealer_detail.moc"
