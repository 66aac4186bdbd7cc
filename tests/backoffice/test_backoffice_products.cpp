// ctest-label: screen
// The back office's products page driven through its widgets against the stand-in: the product
// manager, the product editor with its benefit lines, the benefit line form, and the page passing
// dealer changes on to its sections.

#include "dialog_helpers.h"
#include "office_screen.h"

#include "backoffice/zo_be_benefits_edit.h"
#include "backoffice/zo_be_device_type_preset.h"
#include "backoffice/zo_be_product_manager.h"
#include "backoffice/zo_be_products.h"
#include "backoffice/zo_be_products_edit.h"
#include "service/zo_globalvar.h"
#include "kit/zo_be_table.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace testsupport;

namespace {

standin::Fault answer(const std::string& body)
{
    standin::Fault f;
    f.body = body;
    return f;
}

// Finds the button by its label, so callers must pass the text of the language the table was built
// in, here the English one init() sets. After a reload the tests wait for a non-null result before
// they click, since the buttons come with the rows.
QPushButton* rowAction(Velnor_table_display* table, int row, const QString& label)
{
    return table->actionButton(row, label);
}

// Reads the text through the model's data(), so it is what the table displays. Checks on raw
// values go through rows() or lines() instead. An invalid index gives an empty string.
QString cell(Velnor_table_display* table, int row, int column)
{
    return table->model()->data(table->model()->index(row, column)).toString();
}

// The product editor in the dialog on top, once its lines are in.
Zo_Backend_Benefits_Edit* openEditor(QWidget* window)
{
    // Null comes back in two cases: there is no editor in the top dialog, or its lines are still
    // loading after the wait below.
    ZoDialog* d = topDialog(window);
    auto* form = d ? d->findChild<Zo_Backend_Benefits_Edit*>() : nullptr;
    // The editor asks the service for its lines after it opens, so a test that counted rows or
    // pressed Confirm sooner would race with that answer. qWaitFor keeps the event loop running,
    // which the reply needs in order to arrive.
    if (form && !QTest::qWaitFor([form] { return !form->isLoading(); }, 30000))
        return nullptr;
    return form;
}

// Adds a line through the benefit line form on top of the product editor.
void addLine(Zo_Backend_Benefits_Edit* form, QWidget* window, const QString& description, int typeIndex = 0)
{
    form->addLineButton()->click();
    Zo_Backend_Product_Edit* line = nullptr;
    // A failed QTRY_VERIFY returns from this helper only, not from the test that called it.
    // Callers therefore check the number of lines afterwards.
    QTRY_VERIFY((line = inTopDialog<Zo_Backend_Product_Edit>(window)));
    line->typeChoice()->setCurrentIndex(typeIndex);
    // Description, sales unit and validity start out empty and the form refuses to confirm without
    // them. The price and monthly quantities start as "0.0" and "0", which pass, so they are left
    // alone here.
    line->field(Zo_Backend_Product_Edit::Description)->setText(description);
    line->field(Zo_Backend_Product_Edit::SalesUnit)->setText("GB");
    line->field(Zo_Backend_Product_Edit::Validity)->setText("365");
    line->confirmButton()->click();
}

}  // namespace

// Apart from the pure name lookup, each test builds its own OfficeScreen, so products and lines
// added in one test do not show up in the next. What the tests do share is the global
// g_uiLanguage.
class TestBackofficeProducts : public QObject {
    Q_OBJECT
private slots:
    void init();
    void lineTypeNames();
    void newProductDefaults();
    void editKeepsNameAndUnknownTexts();
    void fieldChecks_data();
    void fieldChecks();
    void linesAddedAndDeleted();
    void lineForm();
    void addEditDelete();
    void noDealerNoActions();
    void dealerChangeReloadsSections();
};

// Runs before every test function and every data row. lineTypeNames() and lineForm() end with the
// language on "zh", so without this reset the tests after them would look for English labels and
// messages on Chinese widgets.
void TestBackofficeProducts::init()
{
    g_uiLanguage = "en";
}

// Covers the mapping from a type id to its name: an id outside the known ones gives an empty
// string, not a placeholder.
void TestBackofficeProducts::lineTypeNames()
{
    // 3 and -1 lie just outside the known ids 0 to 2, so both ends of the range are pinned.
    for (auto [id, name] : std::initializer_list<std::pair<int, const char*>>{{0, "AI Coins"}, {1, "Cloud Storage"}, {2, "4G Data"}, {3, ""}, {-1, ""}})
        QCOMPARE(Zo_Backend_Benefits_Edit::getProduct_type(id), QString::fromUtf8(name));
    // The name follows the language at the moment of the call, so the switch takes effect with
    // nothing rebuilt.
    g_uiLanguage = "zh";
    QCOMPARE(Zo_Backend_Benefits_Edit::getProduct_type(2), QStringLiteral("4G流量"));
}

// Checks what an editor opened without a product starts with, in both languages, and then that
// lines answered for the id -1 are shown and not dropped.
void TestBackofficeProducts::newProductDefaults()
{
    for (const char* language : {"en", "zh"}) {
        g_uiLanguage = language;
        OfficeScreen o;
        o.api->odmId = 1;
        o.window.show();
        // A default-constructed input means a new product. The empty callback is accepted, as this
        // test never looks at a result.
        openBenefitsEdit(o.api.get(), Zo_BenefitsEditInput(), &o.window, {});
        Zo_Backend_Benefits_Edit* form = openEditor(&o.window);
        QVERIFY(form);
        const bool zh = QByteArray(language) == "zh";
        QCOMPARE(form->statusChoice()->currentText(), zh ? QStringLiteral("未上架") : QStringLiteral("Not Listed"));
        QCOMPARE(form->modelChoice()->currentText(), QStringLiteral("ZO-01"));
        QCOMPARE(form->field(Zo_Backend_Benefits_Edit::SubGroupId)->text(), QStringLiteral("NONE"));
        // The name can be typed only while the product is new. For a stored product the same field
        // is read-only, as editKeepsNameAndUnknownTexts() checks.
        QVERIFY(!form->field(Zo_Backend_Benefits_Edit::Name)->isReadOnly());
        QVERIFY(!form->appleBox()->isChecked() && !form->subscriberBox()->isChecked());
        QVERIFY(form->field(Zo_Backend_Benefits_Edit::CostPrice));  // operators see the cost price
        // A new product asks for its lines with the id -1 as well; none come back here.
        QCOMPARE(o.standin.count("/backend/getbenefitsdetail"), 1);
        QCOMPARE(o.param("/backend/getbenefitsdetail", "id"), "-1");
        QCOMPARE(o.param("/backend/getbenefitsdetail", "odmid"), "1");
        QCOMPARE(form->table()->model()->rowCount(), 0);
    }

    // Lines the service answers for the id -1 show in the new product's table.
    g_uiLanguage = "en";
    OfficeScreen o;
    o.api->odmId = 1;
    o.window.show();
    o.standin.withData([](standin::Json& d) {
        // Lines are keyed by the product id as a string. Each line is an array read by position: 0
        // is the line's id, 1 the product it belongs to and 3 its description. Moving an entry
        // would change its meaning without any error.
        d["backoffice"]["benefitLines"]["-1"] = standin::Json::array({standin::Json::array(
            {7, -1, 1, "starter coins", "coin", 50, "2026-01-10 10:00:00", "2026-01-10 10:00:00", false, 0, 30, "AI豆"})});
        return 0;
    });
    openBenefitsEdit(o.api.get(), Zo_BenefitsEditInput(), &o.window, {});
    Zo_Backend_Benefits_Edit* form = openEditor(&o.window);
    QVERIFY(form);
    QTRY_COMPARE(form->table()->model()->rowCount(), 1);
    // The table's rows are objects with named keys, while the service sends arrays, so this also
    // checks that position 3 ends up under "description".
    QCOMPARE(form->table()->model()->rows()[0]["description"], Json("starter coins"));
}

// Opens a stored product holding values the editor cannot show, confirms it untouched and checks
// that those values come back unchanged. A second round checks that a real choice does override
// them.
void TestBackofficeProducts::editKeepsNameAndUnknownTexts()
{
    OfficeScreen o;
    o.api->odmId = 1;
    o.api->isBackendUser = false;  // no cost price field: the loaded one goes back
    o.window.show();
    // The status is Chinese while the interface is English, and ZO-03 is not among the models
    // offered. apple_product is the number 1 here but comes back as the boolean true.
    Json row{{"id", 2},          {"name", "转写 10 小时"}, {"description", "d"},          {"price", "29.0"},
             {"cost_price", "12.0"}, {"status", "已上架"},  {"apple_product", 1},        {"apple_product_id", "com.x"},
             {"model", "ZO-03"},     {"issubscriber", 0},   {"subgroupid", ""}};
    // A null value and an empty object both count as empty(), so waiting for a non-empty result
    // waits for a confirmed product.
    Json result;
    openBenefitsEdit(o.api.get(), Zo_BenefitsEditInput::fromRow(row), &o.window, [&result](Json r) { result = r; });
    Zo_Backend_Benefits_Edit* form = openEditor(&o.window);
    QVERIFY(form);
    QCOMPARE(o.param("/backend/getbenefitsdetail", "id"), "2");
    QCOMPARE(o.param("/backend/getbenefitsdetail", "odmid"), "1");
    QTRY_COMPARE(form->table()->model()->rowCount(), 2);
    // With isBackendUser off the field does not exist at all, so field() gives null for it. Code
    // that walks the fields has to allow for that.
    QVERIFY(!form->field(Zo_Backend_Benefits_Edit::CostPrice));
    QVERIFY(form->field(Zo_Backend_Benefits_Edit::Name)->isReadOnly());
    QVERIFY(form->appleBox()->isChecked());
    // A status of the other language and a model of its own: no choice shown, sent back as they were.
    QCOMPARE(form->statusChoice()->currentIndex(), -1);
    QCOMPARE(form->modelChoice()->currentIndex(), -1);
    form->confirmButton()->click();
    QTRY_VERIFY(!result.empty());
    QCOMPARE(result["name"], Json("转写 10 小时"));
    QCOMPARE(result["status"], Json("已上架"));
    QCOMPARE(result["model"], Json("ZO-03"));
    QCOMPARE(result["cost_price"], Json("12.0"));
    QCOMPARE(result["apple_product"], Json(true));
    QCOMPARE(result["details"].size(), size_t(2));
    // The order of the keys is checked as well as their names. The expected list is not
    // alphabetical, so this relies on Json keeping the order of insertion.
    std::vector<std::string> keys;
    for (const auto& [k, v] : result.items())
        keys.push_back(k);
    QCOMPARE(keys, (std::vector<std::string>{"id", "name", "price", "description", "cost_price", "status", "apple_product",
                                             "apple_product_id", "model", "issubscriber", "subgroupid", "details"}));

    // Picking an item replaces the kept text.
    openBenefitsEdit(o.api.get(), Zo_BenefitsEditInput::fromRow(row), &o.window, [&result](Json r) { result = r; });
    form = openEditor(&o.window);
    QTRY_COMPARE(form->table()->model()->rowCount(), 2);
    // Cleared before the second Confirm, otherwise the product left from the first round would
    // satisfy the wait at once and the old status would be compared.
    result = Json();
    form->statusChoice()->setCurrentIndex(0);
    // Qt emits activated() only when the user picks an item, not on setCurrentIndex(). The signal
    // is sent by hand so that the editor takes this as the operator's choice and drops the kept
    // "已上架".
    emit form->statusChoice()->activated(0);
    form->confirmButton()->click();
    QTRY_VERIFY(!result.empty());
    QCOMPARE(result["status"], Json("Not Listed"));
}

// Each row fills the form once and names at most one field that must be refused. An id is demanded
// only while its box is ticked.
void TestBackofficeProducts::fieldChecks_data()
{
    QTest::addColumn<bool>("apple");
    QTest::addColumn<QString>("appleId");
    QTest::addColumn<bool>("subscriber");
    QTest::addColumn<QString>("groupId");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("cost");
    QTest::addColumn<QString>("refused");  // the object name of the field refused, or ""
    QTest::addColumn<QString>("message");
    QTest::newRow("all good") << false << "" << false << "" << "9.9" << "5" << "" << "";
    // The group id "x" is given although its box is not ticked, which must not matter. Only the
    // missing in-app id is refused.
    QTest::newRow("in-app ticked, no id") << true << "" << false << "x" << "9.9" << "5" << "apple_product_id"
                                          << "Must input apple Product ID";
    QTest::newRow("in-app ticked, id") << true << "com.a" << false << "" << "9.9" << "5" << "" << "";
    QTest::newRow("subscription ticked, no id") << false << "" << true << "" << "9.9" << "5" << "subgroupid"
                                                << "Must input Subscription group ID";
    QTest::newRow("subscription ticked, id") << false << "" << true << "g1" << "9.9" << "5" << "" << "";
    QTest::newRow("price empty") << false << "" << false << "" << "" << "5" << "price" << "Please enter product price";
    // Prices travel as typed: a stored "9.90元" can be saved again.
    QTest::newRow("price with its unit") << false << "" << false << "" << "9.90元" << "5" << "" << "";
    // The price check asks for text and nothing more: "-5" passes here, as does "abc" for the cost
    // below, while "" is refused in both fields.
    QTest::newRow("price negative") << false << "" << false << "" << "-5" << "5" << "" << "";
    QTest::newRow("cost in words") << false << "" << false << "" << "10" << "abc" << "" << "";
    QTest::newRow("cost empty") << false << "" << false << "" << "10" << "" << "cost_price" << "Please enter cost price";
}

// Runs validate() on a form that is never shown, then looks at the error label of every field, so
// a message beside the wrong field fails too.
void TestBackofficeProducts::fieldChecks()
{
    QFETCH(bool, apple);
    QFETCH(QString, appleId);
    QFETCH(bool, subscriber);
    QFETCH(QString, groupId);
    QFETCH(QString, price);
    QFETCH(QString, cost);
    QFETCH(QString, refused);
    QFETCH(QString, message);
    OfficeScreen o;
    o.api->odmId = 1;
    // The form is built directly, without a dialog around it, so no window or event loop is needed
    // for the check. The operator's default rights give it the cost price field that is filled in
    // below.
    Zo_Backend_Benefits_Edit form(o.api.get(), Zo_BenefitsEditInput());
    using F = Zo_Backend_Benefits_Edit;
    form.field(F::Name)->setText("n");
    form.field(F::Description)->setText("d");
    form.field(F::Price)->setText(price);
    form.field(F::CostPrice)->setText(cost);
    form.appleBox()->setChecked(apple);
    form.field(F::AppleProductId)->setText(appleId);
    form.subscriberBox()->setChecked(subscriber);
    // A new product starts with "NONE" as its group id, so the field must be overwritten even with
    // an empty text. Otherwise the row "subscription ticked, no id" would find an id and pass.
    form.field(F::SubGroupId)->setText(groupId);
    QCOMPARE(form.validate(), refused.isEmpty());
    for (int f = 0; f < F::FieldCount; ++f) {
        QLabel* error = form.error(F::Field(f));
        // Fields are matched by object name. For a row with nothing refused the name is "", which
        // must match no field, so each field needs a non-empty object name.
        const bool isRefused = form.field(F::Field(f))->objectName() == refused;
        // isVisible() would be false for every label, as the form itself is never shown.
        // isVisibleTo() tells whether the label would show if the form did.
        QCOMPARE(error->isVisibleTo(&form), isRefused);
        if (isRefused)
            QCOMPARE(error->text(), message);
    }
}

// Follows the editor's local list of lines through adding, deleting and an attempt to confirm with
// none left. Nothing may reach the service's update path on the way.
void TestBackofficeProducts::linesAddedAndDeleted()
{
    OfficeScreen o;
    o.api->odmId = 1;
    // The line form offers the types loaded into the api. Without this call it would have none to
    // choose from and addLine() could not confirm a line.
    QVERIFY(wait(o.api->getProductType()));
    o.window.show();
    Json result;
    // Kept apart from result, because only a flag shows that the callback has not run at all while
    // the dialog stays open.
    bool closed = false;
    openBenefitsEdit(o.api.get(), Zo_BenefitsEditInput::fromRow(Json{{"id", 1}, {"name", "AI豆 1000"}}), &o.window,
                     [&](Json r) {
                         result = r;
                         closed = true;
                     });
    Zo_Backend_Benefits_Edit* form = openEditor(&o.window);
    QTRY_COMPARE(form->table()->model()->rowCount(), 1);
    // The input carries just an id and a name, so the other required fields are filled here. The
    // missing lines are then the one reason left for refusing Confirm further down.
    form->field(Zo_Backend_Benefits_Edit::Description)->setText("d");
    form->field(Zo_Backend_Benefits_Edit::Price)->setText("9.9");
    form->field(Zo_Backend_Benefits_Edit::CostPrice)->setText("5.0");

    // Two lines added here: random ids from 0 to 999,999,999, named by their type.
    addLine(form, &o.window, "storage", 1);
    addLine(form, &o.window, "data", 2);
    QTRY_COMPARE(form->table()->model()->rowCount(), 3);
    // Row 0 is the line loaded from the service, so the two added here are rows 1 and 2.
    for (size_t i : {1, 2}) {
        QVERIFY(form->lines()[i][0].is_number_integer());
        const auto id = form->lines()[i][0].get<long long>();
        QVERIFY2(id >= 0 && id < Zo_Backend_Benefits_Edit::kLineIdBound, qPrintable(QString::number(id)));
    }
    // Position 1 is the id of the product being edited, which is 1 here, and position 11 the name
    // of the line's type.
    QCOMPARE(form->lines()[1][1], Json(1));
    QCOMPARE(form->lines()[1][11], Json("Cloud Storage"));
    QCOMPARE(cell(form->table(), 2, 0), QStringLiteral("4G Data"));
    QCOMPARE(cell(form->table(), 2, 1), QStringLiteral("data"));
    // addLine() leaves the price quantity alone, so the line form's starting text "0.0" shows up
    // here.
    QCOMPARE(cell(form->table(), 2, 3), QStringLiteral("0.0"));

    // Deleting by a row's button removes that line, locally.
    rowAction(form->table(), 1, "Delete")->click();
    QTRY_COMPARE(form->table()->model()->rowCount(), 2);
    // The storage line was at index 1. With it gone the data line moves up from 2 to 1, which
    // shows that lines() and the table changed together.
    QCOMPARE(form->lines()[1][3], Json("data"));
    // A line of a type the editor does not know has no name.
    form->addLine(Json{{"product_type", 7}, {"product_description", "x"}});
    QTRY_COMPARE(form->table()->model()->rowCount(), 3);
    QCOMPARE(form->lines()[2][11], Json(""));

    // Every line deleted: Confirm is refused and the dialog stays.
    for (int i = 0; i < 3; ++i) {
        // Row 0 is deleted each time because the remaining rows move up. The table makes its
        // buttons anew after a change, so the next one is awaited before it is pressed.
        QTRY_VERIFY(rowAction(form->table(), 0, "Delete"));
        const int before = form->table()->model()->rowCount();
        rowAction(form->table(), 0, "Delete")->click();
        QTRY_COMPARE(form->table()->model()->rowCount(), before - 1);
    }
    QVERIFY(form->lines().empty());
    form->confirmButton()->click();
    // The message opens as a dialog of its own above the editor, so it has to be confirmed away
    // before the editor can be reached again.
    QTRY_VERIFY(dialogText(topDialog(&o.window)).contains("Must add at least one product"));
    QVERIFY(pressInDialog(&o.window, "confirm"));
    QVERIFY(!closed);
    QVERIFY(form->isVisible());
    // Two checks together show that nothing was sent: this one would catch a request still on its
    // way, the next one a request that already arrived.
    QCOMPARE(requestsUnderWay(o.api.get(), "/backend/updatebenifits"), 0);
    QCOMPARE(o.standin.count("/backend/updatebenifits"), 0);
    form->cancelButton()->click();

    // Two lines of one id: the first goes.
    o.standin.fault("/backend/getbenefitsdetail",
                    answer(R"({"code": 0, "data": [[7, 1, 0, "first", "", 1, "", "", false, 0, 1, "AI豆"],)"
                           R"( [7, 1, 0, "second", "", 1, "", "", false, 0, 1, "AI豆"]]})"));
    openBenefitsEdit(o.api.get(), Zo_BenefitsEditInput::fromRow(Json{{"id", 1}, {"name", "AI豆 1000"}}), &o.window, {});
    form = openEditor(&o.window);
    QTRY_COMPARE(form->table()->model()->rowCount(), 2);
    // The button pressed belongs to row 1, yet the line at row 0 goes: both carry the id 7 and a
    // line is removed by its id, first match first. "second" is what remains.
    rowAction(form->table(), 1, "Delete")->click();
    QTRY_COMPARE(form->table()->model()->rowCount(), 1);
    QCOMPARE(form->lines()[0][3], Json("second"));
}

// Covers the form for a single line on its own: its starting values, the refusals, the object it
// hands over, and the choice of type under two languages and with no types at all.
void TestBackofficeProducts::lineForm()
{
    OfficeScreen o;
    QVERIFY(wait(o.api->getProductType()));  // AI豆, 云存储, 4G流量
    o.window.show();
    // Starts as an array so that is_object() tells whether the callback ran. Checking for
    // emptiness would not do, since Cancel hands over an empty object.
    Json result = Json::array();
    auto open = [&] {
        openProductLineEdit(o.api.get(), &o.window, [&result](Json r) { result = r; });
        return inTopDialog<Zo_Backend_Product_Edit>(&o.window);
    };
    using F = Zo_Backend_Product_Edit;

    // English: the services' names hold no "AI Coins", so no type is chosen and one must be.
    F* form = open();
    QCOMPARE(form->typeChoice()->count(), 3);
    QCOMPARE(form->typeChoice()->currentIndex(), -1);
    QCOMPARE(form->field(F::PriceQuantity)->text(), QStringLiteral("0.0"));
    QCOMPARE(form->field(F::MonthQuantity)->text(), QStringLiteral("0"));
    // One press on the untouched form brings up all the messages at once; checking does not stop
    // at the first field that fails.
    form->confirmButton()->click();
    QCOMPARE(form->error(F::Description)->text(), QStringLiteral("Please enter product description"));
    QCOMPARE(form->error(F::SalesUnit)->text(), QStringLiteral("Please enter pricing unit"));
    QCOMPARE(form->error(F::Validity)->text(), QStringLiteral("Valitity"));
    QVERIFY(!form->error(F::PriceQuantity)->isVisibleTo(form));
    QCOMPARE(form->typeError()->text(), QStringLiteral("Please choose a product type"));
    form->field(F::Description)->setText("d");
    form->field(F::SalesUnit)->setText("u");
    form->field(F::Validity)->setText("30");
    // The monthly quantity is required even though the monthly box is not ticked at this point, so
    // clearing its "0" is refused.
    form->field(F::MonthQuantity)->clear();
    form->confirmButton()->click();
    QCOMPARE(form->error(F::MonthQuantity)->text(), QStringLiteral("Monthly quantity"));
    form->field(F::MonthQuantity)->setText("5");
    form->typeChoice()->setCurrentIndex(2);
    // As with a choice by hand, the signal has to follow setCurrentIndex(), which does not emit
    // it.
    emit form->typeChoice()->activated(2);
    form->monthlyBox()->setChecked(true);
    form->confirmButton()->click();
    QTRY_VERIFY(result.is_object());
    // Quantities and validity travel as the text typed, "0.0", "5" and "30", while the type is a
    // number and the monthly flag a boolean. Comparing the dump pins these kinds and the order of
    // the keys.
    QCOMPARE(result.dump(), std::string(R"({"product_description":"d","product_type":2,"sales_unit":"u","price_quantity":"0.0",)"
                                        R"("monthed":true,"month_quantity":"5","valitity":"30"})"));

    // Chinese: "AI豆" is offered and starts chosen. Cancel hands over nothing.
    g_uiLanguage = "zh";
    result = Json::array();
    // The preselection happens when a form is opened, so a new one is needed after the language
    // changes.
    form = open();
    QCOMPARE(form->typeChoice()->currentText(), QStringLiteral("AI豆"));
    QCOMPARE(form->productTypeId(), 0);
    form->cancelButton()->click();
    QTRY_VERIFY(result.is_object());
    QVERIFY(result.empty());

    // No types loaded: nothing to choose, nothing confirmed.
    o.api->productTypeList = Json::array();
    result = Json::array();
    form = open();
    QCOMPARE(form->typeChoice()->count(), 0);
    // These three are filled so that the missing type is all that stands in the way of Confirm.
    for (F::Field f : {F::Description, F::SalesUnit, F::Validity})
        form->field(f)->setText("x");
    form->confirmButton()->click();
    // Still the array set above, so the callback has not been called.
    QVERIFY(result.is_array());
    QTRY_VERIFY(form->typeError()->isVisibleTo(form));
    form->cancelButton()->click();
}

// Takes one product through its whole life on the manager page, with each save or delete also
// refused once. The row numbers build on one another: the added product is row 2 until it is
// deleted at the end.
void TestBackofficeProducts::addEditDelete()
{
    OfficeScreen o;
    o.api->odmId = 1;
    auto* page = o.show(new Velnor_Backend_Product_Manager(o.api.get()));
    Velnor_table_display* table = page->table();
    QTRY_COMPARE(table->model()->rowCount(), 2);
    // The line form opened further down takes its types from this list, which loads separately
    // from the products, so both are awaited.
    QTRY_VERIFY(!o.api->productTypeList.empty());
    QCOMPARE(o.param("/backend/getbenefits", "odmid"), "1");
    QCOMPARE(cell(table, 0, 0), QStringLiteral("AI豆 1000"));
    QCOMPARE(cell(table, 1, 2), QStringLiteral("29.0"));
    QCOMPARE(page->total(), 2);
    QCOMPARE(page->totalPage(), 1);

    // Add: a product with one line reaches the service, then shows through the reload.
    page->addButton()->click();
    Zo_Backend_Benefits_Edit* form = openEditor(&o.window);
    QVERIFY(form);
    using F = Zo_Backend_Benefits_Edit;
    form->field(F::Name)->setText("云存储 50G");
    form->field(F::Description)->setText("一年 50G 云存储");
    form->field(F::Price)->setText("19.9");
    form->field(F::CostPrice)->setText("3");
    addLine(form, &o.window, "50G", 1);
    QTRY_COMPARE(form->lines().size(), size_t(1));
    form->confirmButton()->click();
    QTRY_COMPARE(o.standin.count("/backend/updatebenifits"), 1);
    QCOMPARE(o.param("/backend/updatebenifits", "odm_id"), "1");
    const Json sent = Json::parse(o.standin.lastRequest("/backend/updatebenifits")->body);
    // The id -1 tells the service that the product is new. The id it then gives is 5, which the
    // checks on the stored lines rely on.
    QCOMPARE(sent["id"], Json(-1));
    QCOMPARE(sent["status"], Json("Not Listed"));
    // The random id only serves the editor's own list. It is sent along, but the service stores
    // the line under another id.
    const auto lineId = sent["details"][0][0].get<long long>();
    QVERIFY(lineId >= 0 && lineId < Zo_Backend_Benefits_Edit::kLineIdBound);
    QTRY_COMPARE(table->model()->rowCount(), 3);
    QCOMPARE(cell(table, 2, 0), QStringLiteral("云存储 50G"));
    const Json stored = o.standin.withData([](standin::Json& d) { return d["backoffice"]["benefitLines"]["5"]; });
    QCOMPARE(stored.size(), size_t(1));
    QVERIFY(stored[0][0].get<int>() >= 1000);  // the service's own id
    // The line was sent before the product had an id, so the service has to fill in the product's
    // new one.
    QCOMPARE(stored[0][1], Json(5));

    // Edit: the row's values in the form; a refusal says "edit".
    QTRY_VERIFY(rowAction(table, 2, "Edit"));
    o.standin.fault("/backend/updatebenifits", answer(R"({"code": 1, "msg": "busy"})"));
    rowAction(table, 2, "Edit")->click();
    form = openEditor(&o.window);
    QCOMPARE(form->field(F::Name)->text(), QStringLiteral("云存储 50G"));
    QCOMPARE(form->field(F::Price)->text(), QStringLiteral("19.9"));
    QTRY_COMPARE(form->lines().size(), size_t(1));
    // Counted just before Confirm, so that the comparison below shows a refused save does not
    // reload the list.
    const int lists = o.standin.count("/backend/getbenefits");
    form->confirmButton()->click();
    QTRY_VERIFY(toastTexts(&o.window).contains("Failed to edit product"));
    QCOMPARE(requestsUnderWay(o.api.get(), "/backend/getbenefits"), 0);
    QCOMPARE(o.standin.count("/backend/getbenefits"), lists);
    // Cancel sends nothing.
    rowAction(table, 2, "Edit")->click();
    form = openEditor(&o.window);
    form->cancelButton()->click();
    QCOMPARE(requestsUnderWay(o.api.get(), "/backend/updatebenifits"), 0);
    // One accepted add and one refused edit make 2. The refused request counts as well, and the
    // cancelled edit adds nothing.
    QCOMPARE(o.standin.count("/backend/updatebenifits"), 2);
    // A failed add says "add".
    o.standin.fault("/backend/updatebenifits", answer(R"({"code": 1, "msg": "busy"})"));
    page->addButton()->click();
    form = openEditor(&o.window);
    form->field(F::Name)->setText("n");
    form->field(F::Description)->setText("d");
    form->field(F::Price)->setText("1");
    form->field(F::CostPrice)->setText("1");
    addLine(form, &o.window, "x", 0);
    // Without this wait Confirm could come before the line is in, and the editor would refuse the
    // product for having no lines instead of sending it.
    QTRY_COMPARE(form->lines().size(), size_t(1));
    form->confirmButton()->click();
    QTRY_VERIFY(toastTexts(&o.window).contains("Failed to add product"));

    // Delete: cancelled, refused (a preset product), confirmed.
    rowAction(table, 2, "Delete")->click();
    QTRY_VERIFY(dialogText(topDialog(&o.window)).contains("Are you sure you want to delete this product?"));
    QVERIFY(pressInDialog(&o.window, "cancel"));
    QCOMPARE(requestsUnderWay(o.api.get(), "/backend/deletebenifits"), 0);
    QCOMPARE(o.standin.count("/backend/deletebenifits"), 0);
    rowAction(table, 1, "Delete")->click();
    QTRY_VERIFY(topDialog(&o.window));
    QVERIFY(pressInDialog(&o.window, "confirm"));
    QTRY_VERIFY(toastTexts(&o.window).contains("Failed to delete product"));
    QCOMPARE(o.param("/backend/deletebenifits", "id"), "2");
    rowAction(table, 2, "Delete")->click();
    QTRY_VERIFY(topDialog(&o.window));
    QVERIFY(pressInDialog(&o.window, "confirm"));
    // The count falls from 3 back to 2 only after the page has reloaded, so the wait covers both
    // the delete and the list that follows.
    QTRY_COMPARE(table->model()->rowCount(), 2);
    QCOMPARE(o.param("/backend/deletebenifits", "id"), "5");
}

// Without a dealer the products can be looked at but not changed. The same page then gains its
// actions once a dealer is chosen, with nothing built anew by the test.
void TestBackofficeProducts::noDealerNoActions()
{
    OfficeScreen o;  // no dealer chosen
    auto* page = o.show(new Velnor_Backend_Products(o.api.get()));
    Velnor_Backend_Product_Manager* manager = page->productManager();
    QTRY_COMPARE(manager->table()->model()->rowCount(), 3);  // dealers 1 to 3 of the operator
    // The id -1 stands for no dealer here, and the list then spans several dealers, so a row could
    // not be changed on behalf of one.
    QCOMPARE(o.param("/backend/getbenefits", "odmid"), "-1");
    QVERIFY(!manager->addButton()->isEnabled());
    QVERIFY(manager->table()->actions().isEmpty());  // the rows carry no action buttons
    QVERIFY(!page->devicePreset()->addButton()->isEnabled());
    // Called directly, past the disabled button: the method itself also declines when no dealer is
    // chosen.
    QVERIFY(!manager->addProduct());

    // A dealer chosen: the add button and the row actions come.
    o.api->selectOdm(Json{{"id", 2}, {"name", "North Dealer"}});
    QTRY_COMPARE(manager->table()->model()->rowCount(), 1);
    QTRY_VERIFY(rowAction(manager->table(), 0, "Edit"));
    QVERIFY(manager->addButton()->isEnabled());
    QVERIFY(page->devicePreset()->addButton()->isEnabled());
    QCOMPARE(o.param("/backend/getbenefits", "odmid"), "2");

    // An empty list: no rows, no pages.
    o.standin.fault("/backend/getbenefits", answer(R"({"code": 0, "data": []})"));
    // Asks for the list again without changing the dealer, so the empty answer set above is what
    // it gets.
    manager->onODMChange();
    QTRY_COMPARE(manager->table()->model()->rowCount(), 0);
    QCOMPARE(manager->total(), 0);
    // An empty list has 0 pages, not 1, and the table then has no pager at all.
    QCOMPARE(manager->totalPage(), 0);
    QVERIFY(!manager->table()->pager());
}

// Checks that the page passes a dealer change to whichever sections still exist, and that neither
// a rebuild nor a section deleted from outside leaves it with a stale pointer.
void TestBackofficeProducts::dealerChangeReloadsSections()
{
    OfficeScreen o;
    o.api->odmId = 1;
    auto* page = o.show(new Velnor_Backend_Products(o.api.get()));
    QTRY_COMPARE(page->productManager()->table()->model()->rowCount(), 2);
    QTRY_COMPARE(page->devicePreset()->table()->model()->rowCount(), 2);
    QCOMPARE(page->productManager()->height(), Velnor_Backend_Products::kManagerHeight);
    QCOMPARE(page->devicePreset()->height(), Velnor_Backend_Products::kPresetHeight);

    // The page rebuilt: the same sections with their rows.
    auto* manager = page->productManager();
    // A rebuild must reuse the section widgets. Were they made anew, pointers held elsewhere would
    // dangle and the loaded rows would be lost.
    page->rebuild();
    QCOMPARE(page->productManager(), manager);
    QCOMPARE(manager->table()->model()->rowCount(), 2);

    // One section gone: a dealer change still reloads the other.
    delete page->devicePreset();
    // Both counts are taken after the section is deleted, so whatever is added from here on comes
    // from the dealer change alone.
    const int products = o.standin.count("/backend/getbenefits");
    const int presets = o.standin.count("/backend/getdevicetypepreset");
    o.api->selectOdm(Json{{"id", 2}, {"name", "North Dealer"}});
    QTRY_COMPARE(o.standin.count("/backend/getbenefits"), products + 1);
    QTRY_COMPARE(manager->table()->model()->rowCount(), 1);
    // Compared last, once the products' reload has arrived, so that a request for the presets sent
    // along with it would have had time to be counted.
    QCOMPARE(o.standin.count("/backend/getdevicetypepreset"), presets);
    delete page->productManager();
    o.api->selectOdm(Json{{"id", 1}, {"name", "华东经销商"}});  // nothing left to reload, nothing breaks
    QCOMPARE(requestsUnderWay(o.api.get(), "/backend/getbenefits"), 0);
    QCOMPARE(o.standin.count("/backend/getbenefits"), products + 1);
}

// The Q_OBJECT class is defined in this .cpp and not in a header, so the moc output has to be
// included below or its meta-object would be missing at link time.
QTEST_MAIN(TestBackofficeProducts)
#include "test_backoffice_products.moc"
