// ctest-label: screen
// What the back office's edit dialogs share: rows from the service's positional rows, the page
// counts of a whole list, a form dialog that answers once, and a send from an open dialog that
// goes out once however often Confirm is pressed.

#include "dialog_helpers.h"
#include "office_screen.h"

#include "backoffice/zo_be_device_type_preset_edit.h"
#include "backoffice/zo_be_edit_kit.h"
#include "backoffice/zo_be_employee.h"
#include "backoffice/zo_be_products_edit.h"
#include "backoffice/zo_odm_edit.h"
#include "backoffice/zo_be_setup_pricebase.h"
#include "service/zo_globalvar.h"
#include "backoffice/zo_pricebase_edit.h"
#include "kit/zo_be_table.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace testsupport;

// Checks the shared edit helpers in two ways: row mapping and page counts run on plain JSON, while
// the dialog tests each build their own OfficeScreen and press real buttons. A slot ending in
// _data supplies the rows for the slot of the same name, and each row is a run of its own. The
// dialog tests rely on buttons acting at once but dialogs closing through the event loop, so
// effects are compared directly and closing is waited for.
class TestBeEditKit : public QObject {
    Q_OBJECT
private slots:
    void init();
    void keyedRows_data();
    void keyedRows();
    void pageCounts_data();
    void pageCounts();
    void formDialogAnswersOnce();
    void dialogSaveSendsOnce();
    void messagesGoWhenFilled_data();
    void messagesGoWhenFilled();
};

// Runs before every test function and again before each data row, so a language set elsewhere
// cannot change the texts a dialog shows.
void TestBeEditKit::init()
{
    g_uiLanguage = "en";
}

// Both columns are JSON text. The expected text follows the key order of the mapping in
// keyedRows(), not the order of the cells in the row.
void TestBeEditKit::keyedRows_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("keyed");
    QTest::newRow("in order, action cell empty") << R"([[7, "a", 1.5]])" << R"([{"name":"a","operator":"","id":7,"price":1.5}])";
    QTest::newRow("short row: missing cells null") << R"([[7]])" << R"([{"name":null,"operator":"","id":7,"price":null}])";
    // The object's own "id" is not picked up: cells are taken by position only, yet the row still
    // yields one output row.
    QTest::newRow("a row that is no list") << R"([{"id": 7}])" << R"([{"name":null,"operator":"","id":null,"price":null}])";
    QTest::newRow("no list at all") << R"({"id": 7})" << R"([])";
}

void TestBeEditKit::keyedRows()
{
    QFETCH(QString, rows);
    QFETCH(QString, keyed);
    // Each pair names a key and the cell it comes from; -1 stands for no cell and gives "", not
    // null. For [7, "a", 1.5], name takes cell 1 ("a"), id takes cell 0 (7) and price takes cell 2
    // (1.5).
    const Json out = zo_be_edit_kit::keyedRows(Json::parse(rows.toStdString()), {{"name", 1}, {"operator", -1}, {"id", 0}, {"price", 2}});
    // Comparing the dumped text makes key order and the difference between "" and null count too.
    QCOMPARE(QString::fromStdString(out.dump()), keyed);
}

// A page holds 50 rows and a started page counts as a whole one: 50 rows give 1 page, 51 give 2,
// and an empty list gives 0 rather than 1.
void TestBeEditKit::pageCounts_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("pages");
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("a full page") << 50 << 1;
    QTest::newRow("one over") << 51 << 2;
}

void TestBeEditKit::pageCounts()
{
    QFETCH(int, rows);
    QFETCH(int, pages);
    Json list = Json::array();
    for (int i = 0; i < rows; ++i)
        list.push_back(i);
    Zo_BePageCount count;
    // Page 3 lies past the end in every data row, where there are at most 2 pages; take() must
    // still remember it unchanged.
    const Json page = count.take(3, list);
    QCOMPARE(page["totalpage"].get<int>(), pages);
    QCOMPARE(page["total"].get<int>(), rows);
    QCOMPARE(page["data"].size(), size_t(rows));  // every row, whatever page was asked
    QCOMPARE(count.page, 3);
    QCOMPARE(count.totalPage, pages);
    // The free function has to build the very same object as take(), down to the order of its
    // keys.
    QCOMPARE(zo_be_edit_kit::wholeListPage(list).dump(), page.dump());
}

// Three rounds, each with two presses that would both answer, and no event loop between them. The
// form is still used after the first press, so an answered dialog must not be deleted before
// control returns to the event loop.
void TestBeEditKit::formDialogAnswersOnce()
{
    OfficeScreen o;
    o.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&o.window));
    // One entry in each list: device type 1 and benefit 10 are the ids the confirmed answer has to
    // contain.
    o.api->deviceTypeList = Json::parse(R"([[1, "Kavo", "Pen A"]])");
    o.api->benefitsList = Json::parse(R"([[10, "Coins"]])");
    QList<Json> answers;
    // Collects every call, so a second answer shows up as a size of 2 instead of overwriting the
    // first.
    auto done = [&answers](Json r) { answers << r; };

    // Cancel, then Confirm: one empty answer.
    ZoDialog* dialog = openDevicePresetEdit(o.api.get(), "", "", -1, -1, &o.window, done);
    auto* form = dialog->findChild<Zo_Backend_Device_Type_Preset_Edit*>();
    form->cancelButton()->click();
    form->confirmButton()->click();
    QCOMPARE(answers.size(), 1);
    QVERIFY(answers[0].is_object() && answers[0].empty());
    // The closed dialog leaves through the event loop; waiting here keeps it from overlapping with
    // the next one.
    QTRY_VERIFY(!topDialog(&o.window));

    // A press outside, then Confirm on the form before it is gone: still the one empty answer.
    answers.clear();
    dialog = openDevicePresetEdit(o.api.get(), "", "", -1, -1, &o.window, done);
    form = dialog->findChild<Zo_Backend_Device_Type_Preset_Edit*>();
    dialog->dismiss();
    form->confirmButton()->click();
    QCOMPARE(answers.size(), 1);
    QVERIFY(answers[0].empty());
    QTRY_VERIFY(!topDialog(&o.window));

    // Confirm answers with the form's map, once.
    answers.clear();
    dialog = openDevicePresetEdit(o.api.get(), "", "", -1, -1, &o.window, done);
    form = dialog->findChild<Zo_Backend_Device_Type_Preset_Edit*>();
    form->confirmButton()->click();
    form->cancelButton()->click();
    QCOMPARE(answers.size(), 1);
    // Nothing was picked and the dialog was opened with -1 twice, so both ids come from the only
    // entries of the two lists.
    QCOMPARE(answers[0].dump(), std::string(R"({"product_id":10,"device_type_id":1})"));
}

void TestBeEditKit::dialogSaveSendsOnce()
{
    OfficeScreen o;
    auto* section = o.show(new Velnor_Backend_Setup_PriceBase(o.api.get()));
    // The three rows loaded at the start are the baseline for the four expected after the save.
    QTRY_COMPARE(section->table()->model()->rowCount(), 3);
    section->addButton()->click();
    Zo_PriceBase_Edit* editor = nullptr;
    // The assignment sits inside the macro so that each retry looks again until the editor is
    // there; the extra parentheses mark it as intended.
    QTRY_VERIFY((editor = inTopDialog<Zo_PriceBase_Edit>(&o.window)));
    editor->field(Zo_PriceBase_Edit::Model)->setText("m1");
    editor->field(Zo_PriceBase_Edit::Manufacturer)->setText("maker");
    editor->field(Zo_PriceBase_Edit::SalesUnit)->setText("unit");
    // The reply has to be held before Confirm is pressed, or the save could finish before the
    // second press and the test would prove nothing.
    o.standin.hold("//backend/updatepricebase");
    // Forgets the requests made so far, so the count at the end covers this save alone.
    o.standin.clearRequests();

    // Pressed again while the first send is on its way: still one request, then the dialog closes.
    editor->confirmButton()->click();
    QTRY_COMPARE(o.standin.held("//backend/updatepricebase"), 1);
    editor->confirmButton()->click();
    // Read on the client's side straight after the press, where a second send would show even
    // before it reached the service.
    QCOMPARE(requestsUnderWay(o.api.get()), 1);  // the held one only
    o.standin.release("//backend/updatepricebase");
    QTRY_VERIFY(!topDialog(&o.window));
    // Three rows plus the new one: the list behind the dialog has to pick up the saved entry
    // without being reopened.
    QTRY_COMPARE(section->table()->model()->rowCount(), 4);
    QCOMPARE(o.standin.count("//backend/updatepricebase"), 1);
}

// Every form shows its messages the same way: Confirm shows them under the empty fields, a
// message goes as soon as its field is filled, and nothing in the form moves meanwhile.
void TestBeEditKit::messagesGoWhenFilled_data()
{
    // The name picks the branch in messagesGoWhenFilled(); whatever is not one of the first three
    // names builds the price base form.
    QTest::addColumn<QString>("form");
    for (const char* f : {"staff", "dealer", "benefit line", "price base"})
        QTest::newRow(f) << QString::fromLatin1(f);
}

void TestBeEditKit::messagesGoWhenFilled()
{
    QFETCH(QString, form);
    OfficeScreen o;
    QWidget* w = nullptr;
    // Hides the forms' different validate() signatures, so the checks below are the same for all
    // four.
    std::function<void()> confirm;
    if (form == "staff") {
        auto* f = new Velnor_EmployeeForm(Json{{"id", -1}}, true, Json::parse(R"([[1, "R", "{}"]])"));
        w = f;
        confirm = [f] { f->validate(false); };
    } else if (form == "dealer") {
        auto* f = new Velnor_BE_ODMEdit(Json::object(), o.api.get());
        w = f;
        confirm = [f] { f->validate(); };
    } else if (form == "benefit line") {
        auto* f = new Zo_Backend_Product_Edit(o.api.get());
        w = f;
        confirm = [f] { f->validate(); };
    } else {
        auto* f = new Zo_PriceBase_Edit({}, {}, {}, {}, {}, true);
        w = f;
        confirm = [f] { f->validate(); };
    }
    o.show(w);
    // Collected once, so all later positions are compared for the same fields in the same order.
    const QList<QLineEdit*> fields = w->findChildren<QLineEdit*>();
    auto places = [&] {
        // Pending layout work must run first; otherwise a field about to be pushed down would
        // still report its old place.
        QCoreApplication::processEvents();
        QList<int> ys;
        for (QLineEdit* e : fields)
            ys << e->mapTo(w, QPoint(0, 0)).y();
        return ys;
    };
    auto shown = [&] {
        QList<QLabel*> out;
        // Message labels are recognised by an object name ending in "Error". isVisibleTo(w) asks
        // about visibility within the form and does not depend on the window being on screen.
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->objectName().endsWith("Error") && l->isVisibleTo(w))
                out << l;
        return out;
    };
    // Values the form starts with would suppress their messages, so they are cleared; read-only
    // fields cannot be typed into and keep theirs.
    for (QLineEdit* e : fields)
        if (!e->isReadOnly())
            e->clear();
    const QList<int> before = places();
    QVERIFY(shown().isEmpty());
    confirm();
    const QList<QLabel*> messages = shown();
    QVERIFY(!messages.isEmpty());
    QCOMPARE(places(), before);
    int filled = 0;
    for (QLabel* message : messages) {
        QString name = message->objectName();
        // Cuts the five letters of "Error", so a label called "nameError" leads to the line edit
        // called "name".
        name.chop(5);
        auto* field = w->findChild<QLineEdit*>(name);
        // A message may belong to something other than a line edit; there is nothing to type into
        // then.
        if (!field)
            continue;
        QVERIFY(!message->text().isEmpty());
        field->setFocus();
        // A digit is accepted by a numeric field as well as by a text field, so one key serves
        // every form.
        QTest::keyClicks(field, "7");
        QVERIFY2(!message->isVisibleTo(w), qPrintable(name));
        QCOMPARE(places(), before);
        ++filled;
    }
    // Without this the test would also pass if no message had been matched to a field.
    QVERIFY(filled > 0);
    // Confirm again: what is still empty says so again; what was filled stays quiet.
    confirm();
    // Only messages with a line edit have been filled above, so only those must stay hidden; the
    // others may show again.
    for (QLabel* message : messages) {
        QString name = message->objectName();
        name.chop(5);
        if (w->findChild<QLineEdit*>(name))
            QVERIFY(!message->isVisibleTo(w));
    }
    QCOMPARE(places(), before);
}

QTEST_MAIN(TestBeEditKit)
#include "test_be_edit_kit.moc"
