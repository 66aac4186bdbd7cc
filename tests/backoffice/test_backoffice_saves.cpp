// ctest-label: screen
// A back-office dialog's save that the operator leaves while it is on its way: Escape, a press
// beside the dialog, or Cancel while the stand-in holds the answer. Whatever closed the dialog,
// the answer is told once it comes and the page shows what the service stored.

#include "dialog_helpers.h"
#include "office_screen.h"

#include "backoffice/zo_be_employee.h"
#include "backoffice/zo_be_odm_detail.h"
#include "backoffice/zo_be_odmmanager.h"
#include "backoffice/zo_be_setup_pricebase.h"
#include "backoffice/zo_be_setup_role.h"
#include "backoffice/zo_be_users.h"
#include "backoffice/zo_odm_edit.h"
#include "backoffice/zo_permission_edit.h"
#include "backoffice/zo_pricebase_edit.h"
#include "kit/zo_be_table.h"
#include "service/zo_globalvar.h"
#include "shop/zo_orders.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <map>
#include <memory>

using namespace testsupport;

namespace {

// A dialog open over its page and filled in: the button that sends it, and whether the page
// shows what the save stored.
struct OpenDialog {
    // Guarded because a closed dialog may be deleted at any turn of the event loop. The test
    // treats a null pointer the same as a finished dialog.
    QPointer<ZoDialog> dialog;
    QPointer<QAbstractButton> confirm;
    // Called again and again until it gives true, so it must only read. It holds plain pointers to
    // the page or its table, which have to outlive the last call.
    std::function<bool()> pageShows;
};

// One back-office dialog that saves.
struct SavingDialog {
    // Used as the key for holding, counting and releasing alike, so it must match the request
    // exactly, including the doubled slash of the price path.
    std::string path;      // where its save goes
    QString told;          // the toast once the service took it
    // True for the role, price and top-up dialogs: their toast is expected after Escape or a press
    // outside, and must be absent when the dialog was still open as the answer came.
    bool toldOnlyWhenLeft;  // the dialog's own closing tells it, unless it was left first
    // Set on the api before the page is made. -1 means that no dealer is chosen.
    int dealer;            // the dealer chosen in the title bar
    // Makes the page without a parent. The test puts it into the window's layout, which takes it
    // over and deletes it with the window.
    std::function<QWidget*(OfficeScreen&)> page;
    // Opens the dialog over `page` and fills it in with `value`.
    std::function<OpenDialog(OfficeScreen&, QWidget* page, QWidget* window, const std::string& value)> open;
    // Whether the stand-in stored `value`.
    std::function<bool(OfficeScreen&, const std::string& value)> stored;
};

// Rows are arrays read by position. A row too short for the position is skipped instead of being
// read past its end, and a cell that is not a string does not match.
bool holds(const Json& rows, size_t cell, const std::string& value)
{
    for (const Json& r : rows)
        if (r.is_array() && r.size() > cell && r[cell] == value)
            return true;
    return false;
}

Json officeRows(OfficeScreen& o, const char* area)
{
    return o.standin.withData([area](standin::Json& d) { return Json::parse(d["backoffice"][area].dump()); });
}

// Presses `button` as the mouse does, once it shows and can be pressed.
bool pressButton(QAbstractButton* button)
{
    // Accepts null and gives false for it, so callers can pass the result of a lookup unchecked. A
    // button that stays hidden or disabled until the wait runs out also gives false.
    if (!button || !QTest::qWaitFor([button] { return button->isVisible() && button->isEnabled(); }))
        return false;
    // A real mouse event, unlike click(), goes through the widget's own event handling, where a
    // button covered by a busy state can behave differently.
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

// Presses `add` once `table` shows `rows` rows, and gives the editor it opened, or null.
template <class Editor>
Editor* openEditor(Velnor_table_display* table, int rows, QPushButton* add, QWidget* window)
{
    // Stays null if the rows never come, the button cannot be pressed or no editor appears, so a
    // caller has one thing to check.
    Editor* editor = nullptr;
    // The rows are awaited before the press so that the page's first load is over. Otherwise that
    // load and the reload after the save could not be told apart.
    if (QTest::qWaitFor([table, rows] { return table->model()->rowCount() >= rows; }) && pressButton(add))
        QTest::qWaitFor([&] { return (editor = inTopDialog<Editor>(window)) != nullptr; });
    return editor;
}

// Looks a button up by its visible text and skips those hidden inside the dialog, so a button kept
// for another state is not taken. A null dialog gives null.
QPushButton* dialogButton(ZoDialog* dialog, const QString& text)
{
    if (dialog)
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == text && b->isVisibleTo(dialog))
                return b;
    return nullptr;
}

// Gives the description of one dialog by its name. The table is filled on the first call and not
// changed afterwards, so the reference handed out stays valid between cases.
const SavingDialog& savingDialog(const QString& name)
{
    static std::map<QString, SavingDialog> dialogs;
    if (dialogs.empty()) {
        // The entries are filled in the order in which SavingDialog declares its members, so a
        // member added or moved there has to be followed in every entry.
        dialogs["add dealer"] = {
            "/backend/updateodm", "Dealer operate successfully", false, -1,
            [](OfficeScreen& o) { return new Velnor_ODMManager(o.api.get()); },
            [](OfficeScreen&, QWidget* shown, QWidget* window, const std::string& value) -> OpenDialog {
                auto* page = qobject_cast<Velnor_ODMManager*>(shown);
                // Three cards mean that the stored dealers are shown. The name is looked for among
                // the cards later, so the new one has to come on top of these.
                if (!QTest::qWaitFor([page] { return page->cards().size() >= 3; }) || !pressButton(page->addButton()))
                    return {};
                ZoDialog* dialog = topDialog(window);
                auto* form = dialog ? dialog->findChild<Velnor_BE_ODMEdit*>() : nullptr;
                if (!form)
                    return {};
                const char* texts[] = {"", "Ann", "555-0100", "1 Road", "https://acme.example", "https://acme.example/privacy"};
                // The texts are indexed by the form's Field values, so the array needs an entry
                // for each of them. The loop starts at 1 because the company name, the value the
                // test looks for, is set on its own below.
                for (int i = 1; i < Velnor_BE_ODMEdit::FieldCount; ++i)
                    form->field(Velnor_BE_ODMEdit::Field(i))->setText(texts[i]);
                form->field(Velnor_BE_ODMEdit::CompName)->setText(QString::fromStdString(value));
                const QString name = QString::fromStdString(value);
                // The name is captured as a copy, as this function is called long after the
                // parameter it came from is gone. The cards are read anew on each call, since a
                // reload may replace them.
                return {dialog, form->confirmButton(), [page, name] {
                            for (QWidget* card : page->cards())
                                if (card->findChild<QLabel*>("dealerName")->text() == name)
                                    return true;
                            return false;
                        }};
            },
            [](OfficeScreen& o, const std::string& value) { return holds(officeRows(o, "dealers"), 1, value); }};
        dialogs["edit dealer"] = {
            "/backend/updateodm", "Dealer operate successfully", false, -1,
            [](OfficeScreen& o) {
                // The second stored dealer is edited, and the check of what was stored reads the
                // same row again. The page gets its arguments through the dealer list's own
                // helper, in the form that list would pass.
                const Json rows = officeRows(o, "dealers");
                return new Velnor_ODM_Detail(o.api.get(), Velnor_ODMManager::detailArguments(rows[1]));
            },
            [](OfficeScreen&, QWidget* shown, QWidget* window, const std::string& value) -> OpenDialog {
                auto* page = qobject_cast<Velnor_ODM_Detail*>(shown);
                if (!pressButton(page->findChild<QToolButton*>("editDealer")))
                    return {};
                Velnor_BE_ODMEdit* form = nullptr;
                // The form may come a little after the press, so it is awaited, and it is searched
                // for in the whole window.
                if (!QTest::qWaitFor([&] { return (form = window->findChild<Velnor_BE_ODMEdit*>()) != nullptr; }))
                    return {};
                form->field(Velnor_BE_ODMEdit::CompName)->setText(QString::fromStdString(value));
                const QString name = QString::fromStdString(value);
                return {topDialog(window), form->confirmButton(), [page, name] { return page->nameLabel()->text() == name; }};
            },
            [](OfficeScreen& o, const std::string& value) { return officeRows(o, "dealers")[1][1] == value; }};
        dialogs["add employee"] = {
            "/backend/updateemployee", "Employee account saved successfully", false, 1,
            [](OfficeScreen& o) { return new Velnor_Backend_Employee(o.api.get()); },
            [](OfficeScreen& o, QWidget* shown, QWidget* window, const std::string& value) -> OpenDialog {
                auto* page = qobject_cast<Velnor_Backend_Employee*>(shown);
                Velnor_API* api = o.api.get();
                // Rows and roles load separately, so both have to be in before the form is opened.
                if (!QTest::qWaitFor([page, api] { return page->table()->model()->rowCount() >= 2 && !api->roleList.empty(); }) ||
                    !pressButton(page->addButton()))
                    return {};
                ZoDialog* dialog = topDialog(window);
                auto* form = dialog ? dialog->findChild<Velnor_EmployeeForm*>() : nullptr;
                if (!form)
                    return {};
                form->field(Velnor_EmployeeForm::Login)->setText(QString::fromStdString(value));
                form->field(Velnor_EmployeeForm::Description)->setText("night desk");
                form->field(Velnor_EmployeeForm::Password)->setText("Night#1");
                // Both password fields get the same text, so that the form has no reason to refuse
                // the save.
                form->field(Velnor_EmployeeForm::Confirm)->setText("Night#1");
                Velnor_table_display* table = page->table();
                return {dialog, dialog->findChild<QPushButton*>("confirm"),
                        [table, value] { return rowNamed(table, "login_name", value) >= 0; }};
            },
            [](OfficeScreen& o, const std::string& value) { return holds(officeRows(o, "employees"), 1, value); }};
        dialogs["edit employee"] = {
            "/backend/updateemployee", "Employee account saved successfully", false, 1,
            [](OfficeScreen& o) { return new Velnor_Backend_Employee(o.api.get()); },
            [](OfficeScreen& o, QWidget* shown, QWidget* window, const std::string& value) -> OpenDialog {
                auto* page = qobject_cast<Velnor_Backend_Employee*>(shown);
                Velnor_table_display* table = page->table();
                Velnor_API* api = o.api.get();
                // The row is looked up by its login name, once for the wait and again for the
                // press, so the case does not depend on where the employee stands in the list.
                if (!QTest::qWaitFor([table, api] { return rowNamed(table, "login_name", "service01") >= 0 && !api->roleList.empty(); }) ||
                    !pressButton(table->actionButton(rowNamed(table, "login_name", "service01"), "Edit Account")))
                    return {};
                ZoDialog* dialog = nullptr;
                if (!QTest::qWaitFor([&] { return (dialog = topDialog(window)) != nullptr; }))
                    return {};
                auto* form = dialog->findChild<Velnor_EmployeeForm*>();
                if (!form)
                    return {};
                form->field(Velnor_EmployeeForm::Description)->setText(QString::fromStdString(value));
                return {dialog, dialog->findChild<QPushButton*>("confirm"),
                        [table, value] { return rowNamed(table, "description", value) >= 0; }};
            },
            [](OfficeScreen& o, const std::string& value) { return holds(officeRows(o, "employees"), 3, value); }};
        dialogs["role"] = {
            "/backend/updateuserrole", "Role saved successfully", true, -1,
            [](OfficeScreen& o) { return new Velnor_Backend_Setup_role(o.api.get()); },
            [](OfficeScreen&, QWidget* shown, QWidget* window, const std::string& value) -> OpenDialog {
                auto* page = qobject_cast<Velnor_Backend_Setup_role*>(shown);
                Velnor_table_display* table = page->table();
                // Two rows are the roles already stored, so the page has finished its first load
                // when the editor opens.
                auto* editor = openEditor<Zo_Permission_Edit>(table, 2, page->addButton(), window);
                if (!editor)
                    return {};
                editor->nameField()->setText(QString::fromStdString(value));
                return {topDialog(window), editor->confirmButton(), [table, value] { return rowNamed(table, "role_name", value) >= 0; }};
            },
            [](OfficeScreen& o, const std::string& value) { return holds(officeRows(o, "roles"), 1, value); }};
        dialogs["price"] = {
            "//backend/updatepricebase", "Price saved successfully", true, -1,
            [](OfficeScreen& o) { return new Velnor_Backend_Setup_PriceBase(o.api.get()); },
            [](OfficeScreen&, QWidget* shown, QWidget* window, const std::string& value) -> OpenDialog {
                auto* page = qobject_cast<Velnor_Backend_Setup_PriceBase*>(shown);
                Velnor_table_display* table = page->table();
                // Here three rows stand for the loaded price list.
                auto* editor = openEditor<Zo_PriceBase_Edit>(table, 3, page->addButton(), window);
                if (!editor)
                    return {};
                editor->field(Zo_PriceBase_Edit::Model)->setText(QString::fromStdString(value));
                editor->field(Zo_PriceBase_Edit::Manufacturer)->setText("maker");
                editor->field(Zo_PriceBase_Edit::SalesUnit)->setText("unit");
                return {topDialog(window), editor->confirmButton(), [table, value] { return rowNamed(table, "model", value) >= 0; }};
            },
            [](OfficeScreen& o, const std::string& value) { return holds(officeRows(o, "priceBase"), 1, value); }};
        dialogs["top-up"] = {
            "/backend/addusertokens", "AI Coins recharged successfully", true, -1,
            [](OfficeScreen& o) { return new Velnor_Backend_Users(o.api.get()); },
            [](OfficeScreen& o, QWidget* shown, QWidget* window, const std::string&) -> OpenDialog {
                auto* page = qobject_cast<Velnor_Backend_Users*>(shown);
                Velnor_table_display* table = page->table();
                // Buttons come with the rows, so the first row's button being there also means
                // that rows()[0] can be read below.
                if (!QTest::qWaitFor([table] { return table->actionButton(0, "AI Bean Recharge") != nullptr; }))
                    return {};
                const std::string user = table->model()->rows()[0].value("username", std::string());
                const int coins = o.standin.withData([&user](standin::Json& d) {
                    for (const auto& r : d["backoffice"]["users"])
                        if (r[0] == user)
                            return r[2].get<int>();
                    return -1;
                });
                if (!pressButton(table->actionButton(0, "AI Bean Recharge")))
                    return {};
                ZoDialog* dialog = topDialog(window);
                auto* shop = dialog ? dialog->findChild<Zo_ChatOrders*>() : nullptr;
                // The packages come from the service after the dialog opens. The buy button plays
                // the part of Confirm here, so it has to be enabled before the case goes on.
                if (!shop || !QTest::qWaitFor([shop] { return !shop->packages().empty() && shop->buyButton()->isEnabled(); }))
                    return {};
                // The page shows the coins the service now holds for the user.
                const QString after = QString::number(coins + 1000);
                // The user is found by name, in case the reload moves the row. With 200 coins
                // before, for example, column 2 must read "1200" afterwards.
                return {dialog, shop->buyButton(), [table, user, after] {
                            const int row = rowNamed(table, "username", user);
                            return row >= 0 && table->model()->data(table->model()->index(row, 2)).toString() == after;
                        }};
            },
            [](OfficeScreen&, const std::string&) { return true; }};
    }
    // at() throws for a name not in the table, so the names in the data function must match the
    // keys above letter for letter.
    return dialogs.at(name);
}

}  // namespace

class TestBackofficeSaves : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void savesAreToldWhateverClosedTheDialog_data();
    void savesAreToldWhateverClosedTheDialog();

private:
    // One stand-in and one operator for every case; each case has a window and a page of its own.
    std::unique_ptr<OfficeScreen> m_office;
    // The path whose answer is being held back, or empty. It lets cleanup() free the path when a
    // check has ended the case early.
    std::string m_held;
};

// The language is set first, since the toasts and the button texts looked for in the cases are the
// English ones.
void TestBackofficeSaves::initTestCase()
{
    g_uiLanguage = "en";
    m_office = std::make_unique<OfficeScreen>();
}

void TestBackofficeSaves::cleanupTestCase()
{
    m_office.reset();
}

void TestBackofficeSaves::cleanup()
{
    if (!m_held.empty())
        m_office->standin.release(m_held);
    m_held.clear();
}

// Crosses 7 dialogs with 3 ways of leaving, which makes 21 cases with names such as "role,
// Escape".
void TestBackofficeSaves::savesAreToldWhateverClosedTheDialog_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("way");
    for (const char* dialog : {"add dealer", "edit dealer", "add employee", "edit employee", "role", "price", "top-up"})
        for (const char* way : {"Escape", "press outside", "Cancel"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(dialog, way))) << dialog << way;
}

void TestBackofficeSaves::savesAreToldWhateverClosedTheDialog()
{
    QFETCH(QString, dialog);
    QFETCH(QString, way);
    OfficeScreen& o = *m_office;
    const SavingDialog& saving = savingDialog(dialog);
    // Set before the page is built, as the pages load their lists for the dealer chosen at that
    // time.
    o.api->odmId = saving.dealer;
    // Lives on the stack, so the page and whatever was opened over it go at the end of the case,
    // before cleanup() runs.
    QWidget window;
    window.resize(1280, 900);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* page = saving.page(o);
    layout->addWidget(page);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const std::string value = QStringLiteral("%1 %2").arg(dialog, way).toStdString();
    const OpenDialog opened = saving.open(o, page, &window, value);
    QVERIFY2(opened.dialog && opened.confirm, "the dialog did not open");
    // Noted before the hold begins, so no early return can leave a held path unrecorded.
    m_held = saving.path;
    o.standin.hold(saving.path);
    // The same path has served earlier cases too, so only the difference from this count says
    // anything about this one.
    const int sent = o.standin.count(saving.path);
    QVERIFY(pressButton(opened.confirm));
    QTRY_COMPARE(o.standin.held(saving.path), 1);

    // On its way: Confirm turns, and Cancel can no longer take the save back.
    auto* ring = opened.confirm->findChild<QWidget*>("zoBusyRing");
    QVERIFY(ring && ring->isVisible());
    // Found by its text, since the dialogs do not share one type of form.
    QPushButton* cancel = dialogButton(opened.dialog, "Cancel");
    QVERIFY(cancel);
    QVERIFY(!cancel->isEnabled());

    if (way == "Escape") {
        // Sent to the window and not to a widget, so it takes the way a real key press does,
        // whatever has the focus.
        QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
        QTRY_VERIFY(!opened.dialog || opened.dialog->isFinished());
    } else if (way == "press outside") {
        // The press lands on the dialog widget itself, 3 pixels in from its corner, which lies
        // outside the box with the form.
        QTest::mouseClick(opened.dialog, Qt::LeftButton, {}, QPoint(3, 3));
        QTRY_VERIFY(!opened.dialog || opened.dialog->isFinished());
    } else {
        QTest::mouseClick(cancel, Qt::LeftButton);
        // A press on the disabled button does nothing, so the dialog is still on top and will be
        // closed by the answer.
        QCOMPARE(topDialog(&window), opened.dialog.data());
    }
    // Leaving the dialog must not send the save a second time. The same count is compared again at
    // the end, once the answer has been dealt with.
    QCOMPARE(o.standin.count(saving.path), sent + 1);

    o.standin.release(saving.path);
    // Cleared right after the release, so that cleanup() does not release the path again.
    m_held.clear();
    // The page has to catch up even when the dialog that started the save is already gone, so the
    // reload cannot depend on the dialog being alive.
    QTRY_VERIFY2(opened.pageShows(), "the page does not show what was saved");
    QTRY_VERIFY(!opened.dialog || opened.dialog->isFinished());
    QVERIFY(saving.stored(o, value));
    const bool left = way != "Cancel";
    // For the role dialog, Escape expects the toast and Cancel expects none, as there the dialog
    // closes by itself. For "add dealer" the toast is expected in all three ways.
    if (left || !saving.toldOnlyWhenLeft)
        QTRY_VERIFY2(toastTexts(&window).contains(saving.told), qPrintable(toastTexts(&window).join(" | ")));
    else
        QVERIFY(!toastTexts(&window).contains(saving.told));
    // Nothing may be left open: neither the dialog itself nor a message on top of it.
    QVERIFY(!topDialog(&window));
    QCOMPARE(o.standin.count(saving.path), sent + 1);
}

// Makes the application object and runs the cases. The moc output is included below because the
// Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestBackofficeSaves)
#include "test_backoffice_saves.moc"
