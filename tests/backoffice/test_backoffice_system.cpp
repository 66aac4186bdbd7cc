// ctest-label: screen
// The back office's staff accounts, system settings, roles with the permission editor and the
// price base, driven through their widgets against the stand-in.

#include "dialog_helpers.h"
#include "office_screen.h"

#include "backoffice/zo_backends.h"
#include "backoffice/zo_be_employee.h"
#include "backoffice/zo_be_setup.h"
#include "backoffice/zo_be_setup_pricebase.h"
#include "backoffice/zo_be_setup_role.h"
#include "service/zo_globalvar.h"
#include "backoffice/zo_permission_edit.h"
#include "backoffice/zo_pricebase_edit.h"
#include "kit/zo_be_table.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace testsupport;

namespace {

// Builds an answer in which just the body differs from a default Fault. The tests use it for
// refusals that come as a JSON "code" and "msg".
standin::Fault reply(const std::string& body)
{
    standin::Fault f;
    f.body = body;
    return f;
}

// Finds a row's button by its English label, so it depends on init() having set the language. The
// buttons can appear later than the rows, so some callers wait for a non-null result.
QPushButton* rowAction(Velnor_table_display* table, int row, const QString& label)
{
    return table->actionButton(row, label);
}

// Gives null while no dialog is open or the top one holds no account form, so callers can repeat
// it in QTRY_VERIFY until the form appears.
Velnor_EmployeeForm* openForm(QWidget* window)
{
    ZoDialog* d = topDialog(window);
    return d ? d->findChild<Velnor_EmployeeForm*>() : nullptr;
}

// Group ids and API ids are separate sets of numbers: API 3 belongs to group 2, while group 3
// holds API 5. Group 9 and API 77, which permissionEditor() uses, are left out and so count as
// unknown.
const char* const kTemplate = R"([
  {"id": 1, "title": "Home", "permissions": [{"id": 1, "api_name": "summary"}]},
  {"id": 2, "title": "Users", "permissions": [{"id": 2, "api_name": "list"}, {"id": 3, "api_name": "tokens"}]},
  {"id": 3, "title": "Devices", "permissions": [{"id": 5, "api_name": "devices"}]}
])";

}  // namespace

class TestBackofficeSystem : public QObject {
    Q_OBJECT
private slots:
    void init();
    void permissionTexts_data();
    void permissionTexts();
    void permissionEditor();
    void rolesSaveAndRefuse();
    void priceNumbers_data();
    void priceNumbers();
    void priceBase();
    void rolePreselection();
    void loginNameKeepsPrintableAscii();
    void staffAccounts();
    void staffWithoutDealerOrRoles();
    void settingsIgnoreDealerChanges();
    void unreadableIdsSendNothing_data();
    void unreadableIdsSendNothing();
};

void TestBackofficeSystem::init()
{
    g_uiLanguage = "en";
}

void TestBackofficeSystem::permissionTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("groups");
    // "permission" is a text of group ids joined by commas, while "detail" is a JSON list of
    // numbers. Mixing the two forms up makes the text unreadable.
    QTest::newRow("stored form") << R"({"permission":"1,2","detail":[3, 4]})" << true << "1,2";
    // An empty choice is readable and gives an empty list, which must stay distinct from a text
    // that cannot be parsed.
    QTest::newRow("any layout") << "{ \"detail\" : [ ], \"permission\" : \"\" }" << true << "";
    QTest::newRow("not JSON") << "{permission:1" << false << "";
    QTest::newRow("piece not a number") << R"({"permission":"1,x","detail":[]})" << false << "";
    QTest::newRow("detail not a list") << R"({"permission":"1","detail":"3"})" << false << "";
    QTest::newRow("detail holds a text") << R"({"permission":"1","detail":["3"]})" << false << "";
}

void TestBackofficeSystem::permissionTexts()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QFETCH(QString, groups);
    const auto parsed = Zo_Permission_Edit::parse(text);
    // parse() answers with an empty optional for unreadable text, so the `groups` column matters
    // just for the readable rows.
    QCOMPARE(parsed.has_value(), readable);
    if (parsed) {
        QStringList ids;
        for (int id : parsed->groups)
            ids << QString::number(id);
        QCOMPARE(ids.join(','), groups);
    }
}

void TestBackofficeSystem::permissionEditor()
{
    OfficeScreen o;
    o.api->permissionTemplates = Json::parse(kTemplate);

    // Unticking a group takes its API ids; ticking it again brings none back. Ids the template
    // does not know stay: API ids in "detail", group ids in "permission" (after the known ones).
    auto* editor = o.show(new Zo_Permission_Edit(o.api.get(), R"({"permission":"9,2,1","detail":[3, 77, 2]})", "Desk", false));
    QVERIFY(editor->nameField()->isReadOnly());
    QVERIFY(editor->groupBox(1)->isChecked() && editor->groupBox(2)->isChecked() && !editor->groupBox(3)->isChecked());
    QVERIFY(editor->apiBox(2, 3)->isChecked());
    editor->groupBox(2)->click();
    // Group 2 takes its APIs 2 and 3 out of [3, 77, 2], leaving the unknown 77.
    QTRY_COMPARE(editor->selectedApis(), QList<int>({77}));
    editor->groupBox(2)->click();
    QTRY_VERIFY(editor->groupBox(2)->isChecked());
    QCOMPARE(editor->selectedApis(), QList<int>({77}));
    editor->apiBox(3, 5)->click();  // works whether or not its group is chosen
    QTRY_COMPARE(editor->selectedApis(), QList<int>({77, 5}));
    Json result;
    connect(editor, &Zo_Permission_Edit::confirmed, [&](const Json& r) { result = r; });
    editor->confirmButton()->click();
    // Known groups come first in template order, then the unknown 9. Group 9 has no title, so
    // "textlist" names two groups for three ids. API 5 is sent although its group 3 is not chosen.
    // Comparing the dumped text fixes the order of the keys too.
    QCOMPARE(result.dump(), std::string(R"({"title":"Desk","permission_list":"1,2,9","detail":[77,5],"textlist":"Home,Users"})"));

    // Names the service sends show as they are on the boxes, "&" included.
    o.api->permissionTemplates = Json::parse(R"([{"id": 1, "title": "权限组 1 & G=1", "permissions": [{"id": 4, "api_name": "read&write"}]}])");
    auto* named = o.show(new Zo_Permission_Edit(o.api.get(), R"({"permission":"1","detail":[4]})", "R&D", false));
    // Qt reads a single "&" in a check box text as a shortcut mark and does not draw it, so the
    // editor has to escape it; shownLabel() gives the text as the user sees it.
    QCOMPARE(shownLabel(named->groupBox(1)->text()), QStringLiteral("权限组 1 & G=1"));
    QCOMPARE(shownLabel(named->apiBox(1, 4)->text()), QStringLiteral("read&write"));

    // Unreadable text: nothing selected, and a warning says so.
    auto* broken = o.show(new Zo_Permission_Edit(o.api.get(), "not json", "X", true));
    QVERIFY(!broken->warning()->isHidden());
    QVERIFY(!broken->groupBox(1)->isChecked());
    // The first editor is still there and its text could be read, so the warning belongs to each
    // editor and not to the screen.
    QVERIFY(editor->warning()->isHidden());

    // A new role without a name is refused; an empty choice gives empty texts.
    auto* fresh = o.show(new Zo_Permission_Edit(o.api.get(), R"({"permission":"","detail":[]})", "", true));
    bool confirmed = false;
    connect(fresh, &Zo_Permission_Edit::confirmed, [&] { confirmed = true; });
    fresh->confirmButton()->click();
    // The refusal happens within the click, so no waiting is needed before checking that nothing
    // was confirmed.
    QVERIFY(!confirmed);
    QCOMPARE(fresh->nameError()->text(), QStringLiteral("Please enter role name"));
    fresh->nameField()->setText("Empty");
    fresh->confirmButton()->click();
    QVERIFY(confirmed);
    QCOMPARE(fresh->result()["permission_list"], Json(""));
    QCOMPARE(fresh->result()["textlist"], Json(""));

    // Opened before the templates arrived: no groups.
    o.api->permissionTemplates = Json::array();
    auto* early = o.show(new Zo_Permission_Edit(o.api.get(), Velnor_API::defaultPermissionText(), "", true));
    // The boxes come from the templates and not from the permission text: the default text names
    // group 1, yet groupBox(1) is null without a template for it.
    QVERIFY(!early->groupBox(1));
}

void TestBackofficeSystem::rolesSaveAndRefuse()
{
    OfficeScreen o;
    auto* section = o.show(new Velnor_Backend_Setup_role(o.api.get()));
    QTRY_COMPARE(section->table()->model()->rowCount(), 2);
    // The editor makes its boxes from the templates present when it opens, so the test waits for
    // all 11 before pressing the add button.
    QTRY_COMPARE(o.api->permissionTemplates.size(), size_t(11));
    QVERIFY(!rowAction(section->table(), 0, "Delete Role")->isEnabled());

    // A new role with only its name: exactly the default text, written as the service keeps it.
    section->addButton()->click();
    Zo_Permission_Edit* editor = nullptr;
    // The inner parentheses mark the assignment as intended; the macro repeats it until the dialog
    // is up, and `editor` then points to the form in it.
    QTRY_VERIFY((editor = inTopDialog<Zo_Permission_Edit>(&o.window)));
    editor->nameField()->setText("Auditor");
    // The fault serves a single request: the second confirm below succeeds without the fault being
    // taken back.
    o.standin.fault("/backend/updateuserrole", reply(R"({"code":3,"msg":"role name taken"})"));
    editor->confirmButton()->click();
    // Refused: the dialog stays, and a message says the save failed (without the service's).
    QTRY_VERIFY(dialogText(topDialog(&o.window)).contains("Failed to save the role"));
    QVERIFY(!dialogText(topDialog(&o.window)).contains("role name taken"));
    QVERIFY(pressInDialog(&o.window, "confirm"));
    // Closing the message must bring the same editor back on top with its name still filled in,
    // because the next line confirms it again without typing.
    QTRY_VERIFY(topDialog(&o.window) && topDialog(&o.window)->findChild<Zo_Permission_Edit*>());
    editor->confirmButton()->click();
    QTRY_COMPARE(section->table()->model()->rowCount(), 3);
    QVERIFY(!topDialog(&o.window));
    // A role id of -1 asks the service to create a record.
    QCOMPARE(o.param("/backend/updateuserrole", "role_id"), "-1");
    QCOMPARE(o.param("/backend/updateuserrole", "role_name"), "Auditor");
    QCOMPARE(QString::fromStdString(o.param("/backend/updateuserrole", "permissionlist")), Velnor_API::defaultPermissionText());
    // The check above would still pass if the default text itself changed; this one fixes it to
    // the letter, with no spaces in "permission" and a space after each comma in "detail".
    QCOMPARE(o.param("/backend/updateuserrole", "permissionlist"),
             R"({"permission":"1,2,3,4,5,6,7,8,9,10,11","detail":[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 15, 16, 23, 25, 26, 27, 28, 29, 30, 31, 32]})");

    // Editing keeps the name read-only and sends the row's id.
    const int row = rowNamed(section->table(), "role_name", "客服");
    rowAction(section->table(), row, "Edit Role")->click();
    QTRY_VERIFY((editor = inTopDialog<Zo_Permission_Edit>(&o.window)));
    QVERIFY(editor->nameField()->isReadOnly());
    editor->groupBox(2)->click();
    // Waits for the box to take effect, since confirming earlier could still send group 2.
    QTRY_VERIFY(!editor->selectedGroups().contains(2));
    editor->confirmButton()->click();
    QTRY_VERIFY(!topDialog(&o.window));
    QCOMPARE(o.param("/backend/updateuserrole", "role_id"), "2");
    // With group 2 its API ids are gone as well, which leaves group 1 and API 1.
    QCOMPARE(QString::fromStdString(o.param("/backend/updateuserrole", "permissionlist")),
             QStringLiteral(R"({"permission":"1","detail":[1]})"));
}

// A number is digits with at most one dot, which may lead or trail, and at least one digit. So
// "12." passes, while a lone dot or a second dot does not.
void TestBackofficeSystem::priceNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("number");
    QTest::newRow("integer") << "12" << true;
    QTest::newRow("decimal") << "0.15" << true;
    QTest::newRow("leading dot") << ".5" << true;
    QTest::newRow("trailing dot") << "12." << true;
    QTest::newRow("blank") << " " << false;
    QTest::newRow("letters") << "12a" << false;
    QTest::newRow("two dots") << "1.2.3" << false;
    QTest::newRow("dot only") << "." << false;
}

void TestBackofficeSystem::priceNumbers()
{
    QFETCH(QString, text);
    QFETCH(bool, number);
    QCOMPARE(Zo_PriceBase_Edit::isNumber(text), number);
}

void TestBackofficeSystem::priceBase()
{
    OfficeScreen o;
    auto* section = o.show(new Velnor_Backend_Setup_PriceBase(o.api.get()));
    QTRY_COMPARE(section->table()->model()->rowCount(), 3);
    // The list carries prices as texts, whereas the save request further down sends them as JSON
    // numbers.
    QCOMPARE(section->table()->model()->rows()[0]["manufacturer_price"], Json("0.15"));
    QVERIFY(!rowAction(section->table(), 0, "Delete")->isEnabled());

    // The price and quantity fields take any text as typed; Confirm refuses what is no number
    // and sends nothing. Untouched defaults go as 0.0.
    section->addButton()->click();
    Zo_PriceBase_Edit* editor = nullptr;
    QTRY_VERIFY((editor = inTopDialog<Zo_PriceBase_Edit>(&o.window)));
    QCOMPARE(editor->field(Zo_PriceBase_Edit::Price)->text(), QStringLiteral("0.0"));
    QLineEdit* quantity = editor->field(Zo_PriceBase_Edit::Quantity);
    quantity->clear();
    // The text is typed key by key because a validator on a QLineEdit filters keystrokes but not
    // setText(); this shows that the field takes the input unfiltered.
    QTest::keyClicks(quantity, "-3abc.5.7");
    QCOMPARE(quantity->text(), QStringLiteral("-3abc.5.7"));
    QLineEdit* price = editor->field(Zo_PriceBase_Edit::Price);
    price->clear();
    QTest::keyClicks(price, "x1e5");
    QCOMPARE(price->text(), QStringLiteral("x1e5"));
    editor->confirmButton()->click();
    // One press marks all the wrong fields together: the two empty ones and the two that hold no
    // number.
    QCOMPARE(editor->error(Zo_PriceBase_Edit::Model)->text(), QStringLiteral("Please enter product name"));
    QVERIFY(editor->error(Zo_PriceBase_Edit::Manufacturer)->isVisible());
    QCOMPARE(editor->error(Zo_PriceBase_Edit::Price)->text(), QStringLiteral("Please enter a number"));
    QCOMPARE(editor->error(Zo_PriceBase_Edit::Quantity)->text(), QStringLiteral("Please enter a number"));
    QCOMPARE(o.standin.count("//backend/updatepricebase"), 0);
    price->setText("0.0");
    quantity->setText("0.0");
    editor->field(Zo_PriceBase_Edit::Model)->setText("m1");
    editor->field(Zo_PriceBase_Edit::Manufacturer)->setText(" ");  // a blank counts as filled
    editor->field(Zo_PriceBase_Edit::SalesUnit)->setText("unit");
    editor->confirmButton()->click();
    // The list growing to 4 rows means that the save has been answered, so the last request can be
    // read safely after this.
    QTRY_COMPARE(section->table()->model()->rowCount(), 4);
    Json body = Json::parse(o.standin.lastRequest("//backend/updatepricebase")->body);
    // The id -1 asks for a new record. The prices go as 0.0 without quotes, and the blank
    // manufacturer is sent as it was typed, not trimmed.
    QCOMPARE(body.dump(), std::string(R"({"id":-1,"model":"m1","manufacturer_price":0.0,"manufacturer":" ","sales_unit":"unit","price_quantity":0.0})"));

    // Edit: the model stays; "12" goes as the number 12; a refusal keeps the dialog and says the
    // save failed (the service's message is not shown).
    rowAction(section->table(), 0, "Edit")->click();
    QTRY_VERIFY((editor = inTopDialog<Zo_PriceBase_Edit>(&o.window)));
    QVERIFY(editor->field(Zo_PriceBase_Edit::Model)->isReadOnly());
    editor->field(Zo_PriceBase_Edit::Price)->setText("12");
    o.standin.fault("//backend/updatepricebase", reply(R"({"code":2,"msg":"price locked"})"));
    editor->confirmButton()->click();
    QTRY_VERIFY(dialogText(topDialog(&o.window)).contains("Failed to save the price"));
    QVERIFY(!dialogText(topDialog(&o.window)).contains("price locked"));
    QVERIFY(pressInDialog(&o.window, "confirm"));
    // The dialog is back with "12" still in it, so the next confirm repeats the same save, this
    // time without a fault.
    QTRY_VERIFY(topDialog(&o.window) && topDialog(&o.window)->findChild<Zo_PriceBase_Edit*>());
    editor->confirmButton()->click();
    QTRY_VERIFY(!topDialog(&o.window));
    body = Json::parse(o.standin.lastRequest("//backend/updatepricebase")->body);
    QCOMPARE(body["id"], Json(1));
    QCOMPARE(body["model"], Json("gpt-4o-mini"));
    // Read as a double, so that the comparison is about the value and not about how the number was
    // written.
    QCOMPARE(body["manufacturer_price"].get<double>(), 12.0);
    // The table is filled again after the save, and the price comes back as the text "12.0"; the
    // wait covers that reload.
    QTRY_COMPARE(section->table()->model()->rows()[0]["manufacturer_price"], Json("12.0"));
}

void TestBackofficeSystem::rolePreselection()
{
    // A role is [id, name, permission text]. preselect() answers with a position in this list and
    // not with an id: "Desk" gives 2, the place of the role whose id is 6.
    const Json roles = Json::parse(R"([[0, "Zero", "{}"], [5, "Desk", "a"], [6, "Desk", "b"]])");
    QVERIFY(Velnor_EmployeeForm::preselect(roles, "Zero") == std::optional<size_t>(0));  // a role with id 0 is found
    QVERIFY(Velnor_EmployeeForm::preselect(roles, "Desk") == std::optional<size_t>(2));  // the last match wins
    QVERIFY(Velnor_EmployeeForm::preselect(roles, "Gone") == std::optional<size_t>(0));  // unknown: the first
    // An empty list has no first role to fall back on, so there is no answer at all.
    QVERIFY(!Velnor_EmployeeForm::preselect(Json::array(), "Desk").has_value());
}

void TestBackofficeSystem::loginNameKeepsPrintableAscii()
{
    OfficeScreen o;
    auto* form = o.show(new Velnor_EmployeeForm(Json{{"id", -1}}, true, Json::parse(R"([[1, "R", "{}"]])")));
    QLineEdit* login = form->field(Velnor_EmployeeForm::Login);
    login->setFocus();
    QTest::keyClicks(login, "ab");
    // QTest::keyClicks() turns its characters into Latin-1 and cannot type this one, so the key
    // event is built by hand with the character as its text.
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("张"));
    QApplication::sendEvent(login, &typed);
    QCOMPARE(login->text(), QStringLiteral("ab"));
    // The space and "~" are the two ends of printable ASCII, so both limits are shown to be
    // inclusive.
    QTest::keyClicks(login, "~ c");
    QCOMPARE(login->text(), QStringLiteral("ab~ c"));
    // The same rule applied to a whole text: the tab and the Chinese character are dropped and the
    // rest keeps its order.
    QCOMPARE(Velnor_EmployeeForm::printable(QStringLiteral("a\tb张~")), QStringLiteral("ab~"));
}

void TestBackofficeSystem::staffAccounts()
{
    OfficeScreen o;
    // The dealer is set before the page is built; without one the page offers neither the add
    // button nor row actions, as staffWithoutDealerOrRoles() shows.
    o.api->odmId = 1;
    // service01 holds permissions of its own, narrower than its role's.
    const std::string ownPermission = R"({"permission":"1","detail":[1]})";
    o.standin.withData([&ownPermission](standin::Json& d) {
        // Column 5 of an account's row holds its own permission text. Changing it before the page
        // loads lets the save below tell it apart from the role's.
        d["backoffice"]["employees"][1][5] = ownPermission;
        return 0;
    });
    auto* page = o.show(new Velnor_Backend_Employee(o.api.get()));
    QTRY_COMPARE(page->table()->model()->rowCount(), 2);
    // The role choices arrive apart from the account list, and the form picks its role from them,
    // so both are awaited.
    QTRY_COMPARE(o.api->roleList.size(), size_t(2));
    QVERIFY(page->addButton()->isEnabled());
    Velnor_table_display* table = page->table();
    const int admin = rowNamed(table, "login_name", "admin");
    const int desk = rowNamed(table, "login_name", "service01");

    // A built-in account: Edit and Delete refuse and send nothing; Change Password works.
    for (const char* label : {"Edit Account", "Delete Account"}) {
        rowAction(table, admin, label)->click();
        QTRY_VERIFY(topDialog(&o.window));
        QVERIFY(dialogText(topDialog(&o.window)).contains("System built-in users cannot be"));
        // The refusal is a plain message with a confirm button and nothing to cancel.
        QVERIFY(!inTopDialog<QPushButton>(&o.window, "cancel"));
        QVERIFY(pressInDialog(&o.window, "confirm"));
        QTRY_VERIFY(!topDialog(&o.window));
    }
    // Checked after both refusals; the two counts are added, so a single request of either kind
    // would show.
    QCOMPARE(o.standin.count("/backend/updateemployee") + o.standin.count("/backend/deleteemployee"), 0);
    rowAction(table, admin, "Change Password")->click();
    ZoDialog* change = nullptr;
    QTRY_VERIFY((change = topDialog(&o.window)));
    auto fields = change->findChildren<QLineEdit*>();
    QCOMPARE(fields.size(), 2);
    fields[0]->setText("N3w-pass");
    fields[1]->setText("N3w-pass");
    QVERIFY(pressInDialog(&o.window, "change"));
    QTRY_VERIFY(toastTexts(&o.window).contains("Password changed successfully"));
    // The password request names the account by its login name, unlike the save request, which
    // sends an id.
    QCOMPARE(o.param("/backend/employeechangepwd", "employee"), "admin");

    // Editing sends the keep-password marker and never asks whether the name exists; the account
    // keeps its own permission JSON under its role.
    rowAction(table, desk, "Edit Account")->click();
    Velnor_EmployeeForm* form = nullptr;
    QTRY_VERIFY((form = openForm(&o.window)));
    QVERIFY(form->field(Velnor_EmployeeForm::Login)->isReadOnly());
    // An existing account's form has no password field, so field() gives null; passwords are
    // changed through the separate dialog used above.
    QVERIFY(!form->field(Velnor_EmployeeForm::Password));
    QCOMPARE(form->roleBox()->currentText(), QStringLiteral("客服"));
    form->field(Velnor_EmployeeForm::Description)->setText("front desk");
    QTest::keyClick(form->field(Velnor_EmployeeForm::Description), Qt::Key_Return);  // Enter confirms, as the button does
    QTRY_VERIFY(toastTexts(&o.window).contains("Employee account saved successfully"));
    QCOMPARE(o.param("/backend/updateemployee", "password"), "qvspzqxz!");
    QCOMPARE(o.param("/backend/updateemployee", "id"), "2");
    QCOMPARE(o.param("/backend/updateemployee", "desc"), "front desk");
    QCOMPARE(o.param("/backend/updateemployee", "user_group"), "客服");
    // The group sent is the role's name, but the permission is the account's own text; filling in
    // the role's would widen this account's rights on a mere change of description.
    QCOMPARE(o.param("/backend/updateemployee", "user_permission"), ownPermission);
    QCOMPARE(o.standin.count("/backend/checkuserexists"), 0);
    QCOMPARE(o.standin.withData([](standin::Json& d) { return d["backoffice"]["employeePasswords"]["service01"]; }), Json("Service#01"));

    // A new account: the name is checked, the marker is refused, an unknown role falls to the first.
    page->addButton()->click();
    QTRY_VERIFY((form = openForm(&o.window)));
    QCOMPARE(form->roleBox()->currentIndex(), 0);
    form->field(Velnor_EmployeeForm::Login)->setText("admin");
    form->field(Velnor_EmployeeForm::Description)->setText("x");
    // For a new account there is no password to keep, so the form must not let the marker through
    // as one.
    form->field(Velnor_EmployeeForm::Password)->setText("qvspzqxz!");
    form->field(Velnor_EmployeeForm::Confirm)->setText("qvspzqxz!");
    QVERIFY(pressInDialog(&o.window, "confirm"));
    // The name is looked up at the service, so this error arrives later than the click and has to
    // be waited for.
    QTRY_COMPARE(form->error(Velnor_EmployeeForm::Login)->text(), QStringLiteral("Username already exists"));
    QVERIFY(form->error(Velnor_EmployeeForm::Password)->isVisible());
    form->field(Velnor_EmployeeForm::Login)->setText("night.desk");
    form->field(Velnor_EmployeeForm::Password)->setText("Night#1");
    form->field(Velnor_EmployeeForm::Confirm)->setText("Night#2");
    QVERIFY(pressInDialog(&o.window, "confirm"));
    QTRY_COMPARE(form->error(Velnor_EmployeeForm::Password)->text(),
                 QStringLiteral("The passwords entered twice do not match, please re-enter"));
    // The refusals kept the form and its entries, so correcting the second password is enough.
    form->field(Velnor_EmployeeForm::Confirm)->setText("Night#1");
    QVERIFY(pressInDialog(&o.window, "confirm"));
    QTRY_COMPARE(table->model()->rowCount(), 3);
    QCOMPARE(o.param("/backend/updateemployee", "id"), "-1");
    QCOMPARE(o.param("/backend/updateemployee", "user_group"), "管理员");
    // A new account has no permission text of its own yet and takes that of the chosen role, the
    // third value in the role's row.
    QCOMPARE(o.param("/backend/updateemployee", "user_permission"), o.api->roleList[0][2].get<std::string>());
    QCOMPARE(o.param("/backend/updateemployee", "odmid"), "1");

    // Deleting asks; a dismissal of the account dialog sends nothing.
    rowAction(table, rowNamed(table, "login_name", "night.desk"), "Delete Account")->click();
    QTRY_VERIFY(dialogText(topDialog(&o.window)).contains("Delete employee account-night.desk"));
    QVERIFY(pressInDialog(&o.window, "confirm"));
    QTRY_VERIFY(toastTexts(&o.window).contains("Employee account deleted successfully"));
    QTRY_COMPARE(table->model()->rowCount(), 2);
    // Saves were already made in this test, so the dismissal is measured against the count at this
    // moment and not against zero.
    const int saves = o.standin.count("/backend/updateemployee");
    page->addButton()->click();
    QTRY_VERIFY(openForm(&o.window));
    QVERIFY(dismissTopDialog(&o.window));
    QCOMPARE(requestsUnderWay(o.api.get(), "/backend/updateemployee"), 0);
    QCOMPARE(o.standin.count("/backend/updateemployee"), saves);
}

void TestBackofficeSystem::staffWithoutDealerOrRoles()
{
    OfficeScreen o;
    o.standin.withData([](standin::Json& d) {
        // Emptied before the page is built, so its first fetch of the role choices already finds
        // none.
        d["backoffice"]["roles"] = standin::Json::array();
        return 0;
    });
    auto* page = o.show(new Velnor_Backend_Employee(o.api.get()));
    QTRY_COMPARE(page->table()->model()->rowCount(), 3);  // every dealer of the operator, for dealer -1
    QCOMPARE(o.param("/backend/getemployeelist", "odmid"), "-1");
    QVERIFY(!page->addButton()->isEnabled());
    QVERIFY(page->table()->actions().isEmpty());  // the rows carry no action buttons

    // Goes through the client, as a choice in the dealer selector would; the open page is expected
    // to reload for dealer 1 and to bring out its actions.
    o.api->selectOdm(Json{{"id", 1}, {"name", "华东经销商"}});
    QTRY_COMPARE(page->table()->model()->rowCount(), 2);
    // The actions and their buttons may come one after the other. The && keeps first() from being
    // called on an empty list.
    QTRY_VERIFY(!page->table()->actions().isEmpty() &&
                page->table()->actionButton(0, page->table()->actions().first()));
    QVERIFY(page->addButton()->isEnabled());
    page->addButton()->click();
    Velnor_EmployeeForm* form = nullptr;
    QTRY_VERIFY((form = openForm(&o.window)));
    // An account is saved with a role's name and permissions, so without roles the form says so
    // and Confirm stays disabled.
    QVERIFY(form->noRoles()->isVisible());
    auto* confirm = inTopDialog<QPushButton>(&o.window, "confirm");
    QVERIFY(confirm);
    QVERIFY(!confirm->isEnabled());
}

// A dealer change on the settings page reloads neither section.
void TestBackofficeSystem::settingsIgnoreDealerChanges()
{
    OfficeScreen o;
    auto* shell = o.show(new Velnor_BackendAdmin(o.api.get(), "Backend Management"));
    // The accounts page is opened first and then left, so the test also covers a closed page,
    // which must not answer the dealer change either.
    shell->select(4);
    QTRY_VERIFY(o.standin.count("/backend/getemployeelist") >= 1);
    shell->select(10);
    auto* setup = qobject_cast<Velnor_Backend_Setup*>(shell->currentPage());
    QVERIFY(setup);
    QTRY_COMPARE(setup->roles()->table()->model()->rowCount(), 2);
    QTRY_COMPARE(setup->priceBase()->table()->model()->rowCount(), 3);
    // What the pages asked for before the change has ended (the accounts page fetches the role
    // choices in the background), so that only what the change asks for could still be going.
    QTRY_COMPARE(requestsUnderWay(o.api.get()), 0);
    // The counts are taken after all earlier requests have ended, so a late arrival cannot be
    // mistaken for a reload.
    const int roles = o.standin.count("/backend/getuserrole");
    const int prices = o.standin.count("/backend/getpricebaselist");
    const int staff = o.standin.count("/backend/getemployeelist");
    o.api->selectOdm(Json{{"id", 2}, {"name", "North Dealer"}});
    for (const char* path : {"/backend/getuserrole", "/backend/getpricebaselist", "/backend/getemployeelist"})
        QCOMPARE(requestsUnderWay(o.api.get(), path), 0);
    QCOMPARE(o.standin.count("/backend/getuserrole"), roles);
    QCOMPARE(o.standin.count("/backend/getpricebaselist"), prices);
    QCOMPARE(o.standin.count("/backend/getemployeelist"), staff);
    // The shell's own rebuild on a dealer change keeps the settings page object, so what the
    // operator has open there is not replaced.
    QCOMPARE(shell->currentPage(), static_cast<QWidget*>(setup));
}

void TestBackofficeSystem::unreadableIdsSendNothing_data()
{
    QTest::addColumn<QString>("list");     // the stand-in's list whose row gets the id
    QTest::addColumn<QString>("action");   // the row action pressed
    QTest::addColumn<QString>("path");     // the request that must not go
    QTest::addColumn<QString>("badId");    // the id, as JSON
    // The id is written as JSON text: the quotes inside the raw string make it a JSON string,
    // while null, 1.5 and -1 below go in without quotes.
    QTest::newRow("role edit, text") << "roles" << "Edit Role" << "/backend/updateuserrole" << R"("r-1")";
    QTest::newRow("role edit, missing") << "roles" << "Edit Role" << "/backend/updateuserrole" << "null";
    QTest::newRow("price edit, fraction") << "priceBase" << "Edit" << "//backend/updatepricebase" << "1.5";
    // -1 is a whole number but no valid id of a listed record; passed on, it would turn this edit
    // into the creation of a new price.
    QTest::newRow("price edit, negative") << "priceBase" << "Edit" << "//backend/updatepricebase" << "-1";
    QTest::newRow("staff edit") << "employees" << "Edit Account" << "/backend/updateemployee" << R"("two")";
    QTest::newRow("staff delete") << "employees" << "Delete Account" << "/backend/deleteemployee" << "null";
}

// An id the client cannot read is an error the operator sees, never a request about another
// record (-1 would create a new one).
void TestBackofficeSystem::unreadableIdsSendNothing()
{
    QFETCH(QString, list);
    QFETCH(QString, action);
    QFETCH(QString, path);
    QFETCH(QString, badId);
    OfficeScreen o;
    o.api->odmId = 1;
    // Row 1 of each list: an ordinary role, price and (not built-in) staff account.
    o.standin.withData([&](standin::Json& d) {
        // Column 0 is the id. It is overwritten before the page exists, so the page never sees the
        // good value.
        d["backoffice"][list.toStdString()][1][0] = standin::Json::parse(badId.toStdString());
        return 0;
    });
    // The three pages are different classes, so each branch shows its own and keeps just the
    // table, which the steps below share.
    Velnor_table_display* table = nullptr;
    if (list == "roles")
        table = o.show(new Velnor_Backend_Setup_role(o.api.get()))->table();
    else if (list == "priceBase")
        table = o.show(new Velnor_Backend_Setup_PriceBase(o.api.get()))->table();
    else
        table = o.show(new Velnor_Backend_Employee(o.api.get()))->table();
    QTRY_VERIFY(table->model()->rowCount() >= 2);
    // Row actions can appear after the rows themselves, so the button is awaited before it is
    // clicked.
    QTRY_VERIFY(rowAction(table, 1, action));
    rowAction(table, 1, action)->click();
    QTRY_VERIFY(topDialog(&o.window));
    QVERIFY(dialogText(topDialog(&o.window)).contains("The id of this record cannot be read; nothing was done."));
    QVERIFY(pressInDialog(&o.window, "confirm"));
    QTRY_VERIFY(!topDialog(&o.window));
    // Counted after the message has been closed, so a request sent on confirming it would have had
    // its chance to start.
    QCOMPARE(o.standin.count(path.toStdString()), 0);
}

QTEST_MAIN(TestBackofficeSystem)
#include "test_backoffice_system.moc"
