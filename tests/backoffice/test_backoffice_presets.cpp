// ctest-label: screen
// The device preset services of the products page and their preset form, driven through their
// widgets against the stand-in: adding, editing, refusing a pair already preset, deleting, and
// the form's choices and empty state.

#include "dialog_helpers.h"
#include "office_screen.h"

#include "backoffice/zo_be_device_type_preset.h"
#include "backoffice/zo_be_device_type_preset_edit.h"
#include "service/zo_globalvar.h"
#include "kit/zo_be_table.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace testsupport;

namespace {

QPushButton* rowAction(Velnor_table_display* table, int row, const QString& label)
{
    return table->actionButton(row, label);
}

// Null when no dialog is open, and also when the top dialog is a message without a form in it.
// Fetch the form again after each opening, since every press on Edit or Add brings a new one.
Zo_Backend_Device_Type_Preset_Edit* topForm(QWidget* window)
{
    ZoDialog* d = topDialog(window);
    return d ? d->findChild<Zo_Backend_Device_Type_Preset_Edit*>() : nullptr;
}

// Picks the item of `text` in a drop-down as the operator would.
void pick(QComboBox* box, const QString& text)
{
    // findText() returns the first match, so of two items with the same name this always takes the
    // earlier. A text that is not in the list fails the test and leaves the choice as it was.
    const int index = box->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index);
    // QComboBox emits activated() for a user's choice but not for setCurrentIndex(), so the signal
    // is sent by hand for whatever listens to it.
    emit box->activated(index);
}

}  // namespace

class TestBackofficePresets : public QObject {
    Q_OBJECT
private slots:
    void init();
    void formChoices();
    void formEmptyLists();
    void addEditDelete();
};

// Buttons, messages and toasts are looked up by their English text below.
void TestBackofficePresets::init()
{
    g_uiLanguage = "en";
}

void TestBackofficePresets::formChoices()
{
    OfficeScreen o;
    // Ids 1 and 3 share the name "Pen A", as 10 and 12 share "Coins", so a choice handled by name
    // alone would send the wrong id.
    o.api->deviceTypeList = Json::parse(R"([[1, "Kavo", "Pen A"], [2, "SPOTTING", "Pen B"], [3, "Kavo", "Pen A"]])");
    o.api->benefitsList = Json::parse(R"([[10, "Coins"], [11, "Hours"], [12, "Coins"]])");
    Json result;
    auto open = [&](QString product, QString type, int productId, int typeId) {
        // `result` has three states: null while the form is open, an empty object after a cancel,
        // and the two ids after a confirm. Clearing it on each opening keeps the last form's
        // answer from passing for this one's.
        result = Json();
        auto* form = new Zo_Backend_Device_Type_Preset_Edit(o.api.get(), product, type, productId, typeId);
        form->onDone = [&result](std::optional<Json> r) { result = r ? *r : Json::object(); };
        return std::unique_ptr<Zo_Backend_Device_Type_Preset_Edit>(form);
    };

    // New: the first of each list.
    auto form = open("", "", -1, -1);
    QCOMPARE(form->deviceTypeChoice()->currentText(), QStringLiteral("Pen A"));
    QCOMPARE(form->productChoice()->currentText(), QStringLiteral("Coins"));
    QVERIFY(!form->emptyNote()->isVisibleTo(form.get()));
    form->confirmButton()->click();
    QCOMPARE(result.dump(), std::string(R"({"product_id":10,"device_type_id":1})"));

    // Two choices of one name stay two: the second "Coins" and "Pen A" send their own ids.
    form = open("Coins", "Pen A", 12, 3);
    QCOMPARE(form->productChoice()->currentIndex(), 2);
    QCOMPARE(form->deviceTypeChoice()->currentIndex(), 2);
    form->confirmButton()->click();
    QCOMPARE(result.dump(), std::string(R"({"product_id":12,"device_type_id":3})"));

    // A product no longer in the list: the first is chosen and sent.
    form = open("Gone", "Pen B", 99, 2);
    QCOMPARE(form->productChoice()->currentText(), QStringLiteral("Coins"));
    QCOMPARE(form->deviceTypeChoice()->currentText(), QStringLiteral("Pen B"));
    pick(form->productChoice(), "Hours");
    QCOMPARE(form->productName(), QStringLiteral("Hours"));
    form->confirmButton()->click();
    QCOMPARE(result.dump(), std::string(R"({"product_id":11,"device_type_id":2})"));

    form = open("", "", -1, -1);
    form->cancelButton()->click();
    // A null JSON value counts as empty too, so is_object() is what proves that onDone was called.
    QVERIFY(result.is_object() && result.empty());
}

void TestBackofficePresets::formEmptyLists()
{
    OfficeScreen o;
    o.api->benefitsList = Json::parse(R"([[10, "Coins"]])");
    // One empty list is enough to block the form: there is a product to choose, but no device type
    // to pair it with.
    o.api->deviceTypeList = Json::array();
    bool done = false;
    Zo_Backend_Device_Type_Preset_Edit form(o.api.get(), "", "");
    form.onDone = [&done](std::optional<Json>) { done = true; };
    QVERIFY(!form.deviceTypeChoice()->isEnabled());
    QCOMPARE(form.deviceTypeChoice()->currentText(), QStringLiteral("No device types"));
    // The form is never shown, so isVisible() would be false in any case; isVisibleTo() tells
    // whether the note would appear with it.
    QVERIFY(form.emptyNote()->isVisibleTo(&form));
    QVERIFY(!form.confirmButton()->isEnabled());
    QCOMPARE(form.deviceTypeId(), -1);
    // Called directly because a disabled button ignores clicks: confirm() must hold back by itself
    // when there is no device type.
    form.confirm();
    QVERIFY(!done);
    form.cancelButton()->click();
    QVERIFY(done);
}

void TestBackofficePresets::addEditDelete()
{
    OfficeScreen o;
    o.api->odmId = 1;
    // The product list is loaded here, before the section exists, because the form takes its
    // product choices from it.
    QVERIFY(wait(o.api->getBenefitsList()));
    auto* section = o.show(new Velnor_Backend_Device_Type_Preset(o.api.get()));
    Velnor_table_display* table = section->table();
    QTRY_COMPARE(table->model()->rowCount(), 2);
    // The device types arrive separately from the table's rows. Opening a form before they are
    // there would show it with an empty list.
    QTRY_VERIFY(!o.api->deviceTypeList.empty());
    QCOMPARE(o.param("/backend/getdevicetypepreset", "odmid"), "1");
    QTRY_VERIFY(rowAction(table, 0, "Edit"));
    // Row 0: 录音笔 ZO-02 with 转写 10 小时; row 1: 词典笔 with AI豆 1000.

    // An edit confirmed unchanged sends nothing and says nothing.
    rowAction(table, 0, "Edit")->click();
    auto* form = topForm(&o.window);
    QVERIFY(form);
    QCOMPARE(form->deviceTypeChoice()->currentText(), QStringLiteral("录音笔 ZO-02"));
    QCOMPARE(form->productChoice()->currentText(), QStringLiteral("转写 10 小时"));
    form->confirmButton()->click();
    QCOMPARE(requestsUnderWay(o.api.get(), "/backend/updatedevicepreset"), 0);
    QCOMPARE(o.standin.count("/backend/updatedevicepreset"), 0);
    QVERIFY(!topDialog(&o.window));

    // An edit to the pair of the other row is refused.
    rowAction(table, 0, "Edit")->click();
    form = topForm(&o.window);
    // Together the two picks make row 1's pair. Either one alone would make a pair that is not in
    // the table.
    pick(form->deviceTypeChoice(), "词典笔");
    pick(form->productChoice(), "AI豆 1000");
    form->confirmButton()->click();
    QTRY_VERIFY(dialogText(topDialog(&o.window)).contains("Preset service package already exists"));
    // The refusal is a notice with nothing to decide, so it has a confirm button and no cancel. It
    // must be closed before the next form is opened, as the helpers look at the top dialog.
    QVERIFY(!inTopDialog<QPushButton>(&o.window, "cancel"));
    QVERIFY(pressInDialog(&o.window, "confirm"));
    QCOMPARE(o.standin.count("/backend/updatedevicepreset"), 0);

    // Adding an existing pair is refused; the same device type with another product is taken.
    section->addButton()->click();
    form = topForm(&o.window);
    pick(form->deviceTypeChoice(), "词典笔");
    pick(form->productChoice(), "AI豆 1000");
    form->confirmButton()->click();
    QTRY_VERIFY(dialogText(topDialog(&o.window)).contains("Preset service package already exists"));
    QVERIFY(pressInDialog(&o.window, "confirm"));
    section->addButton()->click();
    form = topForm(&o.window);
    pick(form->deviceTypeChoice(), "词典笔");
    pick(form->productChoice(), "转写 10 小时");
    form->confirmButton()->click();
    // A count of 1 at this point also shows that the unchanged edit and both refused pairs sent
    // nothing.
    QTRY_COMPARE(o.standin.count("/backend/updatedevicepreset"), 1);
    // Adding and editing share one request; id -1 marks a new preset, where an edit sends the id
    // of its row.
    QCOMPARE(o.param("/backend/updatedevicepreset", "id"), "-1");
    QCOMPARE(o.param("/backend/updatedevicepreset", "device_type_id"), "2");
    QCOMPARE(o.param("/backend/updatedevicepreset", "product_id"), "2");
    QTRY_COMPARE(table->model()->rowCount(), 3);

    // An edit to a new pair goes out under the row's id; a refusal says "update".
    QTRY_VERIFY(rowAction(table, 2, "Edit"));
    rowAction(table, 2, "Edit")->click();
    form = topForm(&o.window);
    // Just the device type changes; the product stays as the form preselected it from the row.
    pick(form->deviceTypeChoice(), "录音笔 ZO-01");
    form->confirmButton()->click();
    QTRY_COMPARE(o.standin.count("/backend/updatedevicepreset"), 2);
    QCOMPARE(o.param("/backend/updatedevicepreset", "id"), "4");
    QCOMPARE(o.param("/backend/updatedevicepreset", "device_type_id"), "3");
    QTRY_COMPARE(table->model()->data(table->model()->index(2, 0)).toString(), QStringLiteral("录音笔 ZO-01"));
    standin::Fault refuse;
    // The answer arrives whole but its code is not 0, so this is a refusal by the service and not
    // a failed connection.
    refuse.body = R"({"code": 1, "msg": "no"})";
    o.standin.fault("/backend/updatedevicepreset", refuse);
    rowAction(table, 2, "Edit")->click();
    form = topForm(&o.window);
    // This pair is in none of the three rows, so it passes the form's own check for duplicates and
    // reaches the service, where the refusal waits.
    pick(form->deviceTypeChoice(), "录音笔 ZO-02");
    pick(form->productChoice(), "AI豆 1000");
    form->confirmButton()->click();
    QTRY_VERIFY(toastTexts(&o.window).contains("Failed to update device preset service"));

    // Delete: cancelled, then confirmed.
    rowAction(table, 2, "Delete")->click();
    QTRY_VERIFY(dialogText(topDialog(&o.window)).contains("Are you sure you want to delete the device preset service?"));
    QVERIFY(pressInDialog(&o.window, "cancel"));
    QCOMPARE(requestsUnderWay(o.api.get(), "/backend/deletedevicepreset"), 0);
    QCOMPARE(o.standin.count("/backend/deletedevicepreset"), 0);
    rowAction(table, 2, "Delete")->click();
    QTRY_VERIFY(topDialog(&o.window));
    QVERIFY(pressInDialog(&o.window, "confirm"));
    // Back to the two rows the test began with; the wait covers both the delete and the table's
    // refresh.
    QTRY_COMPARE(table->model()->rowCount(), 2);
    QCOMPARE(o.param("/backend/deletedevicepreset", "id"), "4");
}

QTEST_MAIN(TestBackofficePresets)
#include "test_backoffice_presets.moc"
