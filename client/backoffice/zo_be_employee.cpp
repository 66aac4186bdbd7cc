/*
 * Lists the employee accounts and lets the user add, edit and delete them or set new passwords.
 * The table asks getEmployeeData for its rows, tableRows turns the service's positional arrays
 * into keyed rows, and onAction hands such a row to the matching action. Adding and editing both
 * go through editEmployee, which puts a Velnor_EmployeeForm in a dialog, validates it and sends
 * the result with updateEmployee. Page and dialog can be gone when a co_await returns, so
 * QPointers are tested before a widget is used again. Roles have to be loaded before the dialog
 * opens, because the form copies them once.
 */
#include "zo_be_employee.h"
#include "kit/zo_busy.h"
#include "kit/zo_field_message.h"

#include "backoffice/zo_be_form.h"
#include "backoffice/zo_be_page_kit.h"
#include "service/zo_api.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_common_toast.h"
#include "kit/zo_busy.h"
#include "kit/zo_dialog_save.h"
#include "service/zo_task.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "service/zo_log.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_be_table.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

using velnor::print;

namespace {

// Built in means the number 1 or the text "1" under "issystemuser", which tableRows fills from the
// service's column 9. A missing field, null or another value counts as an ordinary account, so
// editing and deleting stay open for it.
bool isBuiltIn(const Json& row)
{
    auto it = row.find("issystemuser");
    return it != row.end() && ((it->is_number() && it->get<double>() == 1) || (it->is_string() && *it == "1"));
}

}  // namespace

// ------------------------------------------------------------------------------------------------
// Account form

std::optional<size_t> Velnor_EmployeeForm::preselect(const Json& roles, const QString& roleName)
{
    if (!roles.is_array() || roles.empty())
        return std::nullopt;
    std::optional<size_t> found;
    for (size_t i = 0; i < roles.size(); ++i)
        if (zo_be_form::cellText(roles[i], 1) == roleName)
            found = i;  // the last match wins
    // With role names A, B, A a search for A gives 2, and a search for C falls back to 0. A match
    // on row 0 and no match look the same to the caller, which is why the constructor compares the
    // names once more.
    return found ? found : std::optional<size_t>(0);
}

QString Velnor_EmployeeForm::printable(const QString& text)
{
    QString out;
    // This goes by UTF-16 units. A character stored as a surrogate pair loses both halves, since
    // each lies above 0x7E, so no broken half stays behind.
    for (QChar ch : text)
        if (ch.unicode() >= 0x20 && ch.unicode() <= 0x7E)
            out += ch;
    return out;
}

// The form keeps its own copies of the account and the roles, so a later reload of the API's role
// list cannot shift the indexes that the role box and chooseRole share. A roles value that is not
// an array becomes an empty one, which the code below treats as "no roles".
Velnor_EmployeeForm::Velnor_EmployeeForm(Json account, bool addMode, const Json& roles, QWidget* parent)
    : QWidget(parent), m_account(std::move(account)), m_roles(roles.is_array() ? roles : Json::array()), m_addMode(addMode)
{
    setObjectName(QStringLiteral("Velnor_EmployeeForm"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    struct Spec {
        Field field;
        QString label;
        const char* name;
        const char* key;
    };
    QList<Spec> specs = {
        {Login, zhen(QStringLiteral("账户登录名称"), QStringLiteral("Account Login Name")), "login_name", "login_name"},
        {Description, zhen(QStringLiteral("账户描述"), QStringLiteral("Account Description")), "description", "description"},
    };
    // The two password fields exist only for a new account. When editing, their slots in m_fields
    // and m_errors stay null, so field(Password) must not be dereferenced then, and validate skips
    // those slots.
    if (addMode) {
        specs.append({Password, zhen(QStringLiteral("密码"), QStringLiteral("Password")), "password", "password"});
        specs.append({Confirm, zhen(QStringLiteral("确认"), QStringLiteral("Confirm")) + zhen(QStringLiteral("密码"), QStringLiteral("Password")),
                      "confirmpassword", "confirmpassword"});
    }
    for (const Spec& s : specs) {
        column->addWidget(new QLabel(s.label, this));
        // The text comes from m_account because the constructor's account parameter has already
        // been moved from.
        auto* edit = new QLineEdit(jsonString(m_account, s.key), this);
        edit->setObjectName(QString::fromLatin1(s.name));
        edit->setMinimumWidth(360);
        if (s.field == Password || s.field == Confirm)
            edit->setEchoMode(QLineEdit::Password);
        column->addWidget(edit);
        auto* error = new Zo_FieldMessage(this);
        error->setObjectName(QString::fromLatin1(s.name) + QStringLiteral("Error"));
        error->goesWhenFilled(edit);
        column->addWidget(error);
        column->addSpacing(10);
        m_fields[s.field] = edit;
        m_errors[s.field] = error;
    }
    QLineEdit* login = m_fields[Login];
    // The login name is fixed once the account exists, so the dialog looks for a duplicate name
    // only when adding.
    login->setReadOnly(!addMode);
    // Only blank to tilde: anything else typed or pasted is dropped as it arrives.
    connect(login, &QLineEdit::textEdited, this, [login](const QString& text) {
        const QString kept = printable(text);
        if (kept == text)
            return;
        // The dropped characters normally sit just before the cursor, so it moves left by their
        // number: "abéc" with the cursor at 3 becomes "abc" with the cursor at 2. Without this,
        // setText would leave the cursor at the end of the text.
        const int cursor = login->cursorPosition() - (text.size() - kept.size());
        // setText does not emit textEdited, so this handler does not call itself.
        login->setText(kept);
        login->setCursorPosition(std::max(0, cursor));
    });

    column->addWidget(new QLabel(zhen(QStringLiteral("账户角色"), QStringLiteral("Account Role")), this));
    m_role = new QComboBox(this);
    m_role->setObjectName(QStringLiteral("role"));
    // Items go in by the order of m_roles, so a box index is also a role index; chooseRole and the
    // preselection rely on that. A role whose column 0 is no integer carries -1 as its data but
    // can still be chosen, because saving uses the role's name and permission, not its id.
    for (const Json& r : m_roles)
        m_role->addItem(zo_be_form::cellText(r, 1), r.is_array() && !r.empty() && r[0].is_number_integer() ? r[0].get<int>() : -1);
    column->addWidget(m_role);
    m_noRoles = new QLabel(zhen(QStringLiteral("没有可选的角色：请先在“系统设置”中添加角色"),
                                QStringLiteral("There is no role to choose: add one under System Settings first")),
                           this);
    m_noRoles->setObjectName(QStringLiteral("noRoles"));
    m_noRoles->setWordWrap(true);
    zo_theme::follow(m_noRoles, [w = m_noRoles] { w->setStyleSheet(QStringLiteral("color:%1;").arg(zo_theme::errorText().name())); });
    m_noRoles->setVisible(m_roles.empty());
    column->addWidget(m_noRoles);
    // The account's own role keeps the account's own permission JSON; only when no role has its
    // name does the first role's name and permission JSON replace the account's.
    const QString ownRole = jsonString(m_account, "user_group");
    if (auto at = preselect(m_roles, ownRole)) {
        m_role->setCurrentIndex(int(*at));
        // Setting the index from code does not emit activated, so the fallback role has to be
        // applied by hand. A new account starts with an empty role name and so normally takes the
        // first role here, even if the user never touches the box.
        if (zo_be_form::cellText(m_roles[*at], 1) != ownRole)
            chooseRole(int(*at));
    }
    // activated comes only from the user's choice, but also when the same entry is picked again.
    // Picking the account's own role anew therefore replaces its own permission JSON with that of
    // the role.
    connect(m_role, &QComboBox::activated, this, &Velnor_EmployeeForm::chooseRole);
}

// Name (column 1) and permission JSON (column 2) are written to m_account together, so the two
// values later read by roleName and rolePermission come from one role row.
void Velnor_EmployeeForm::chooseRole(int index)
{
    if (index < 0 || size_t(index) >= m_roles.size())
        return;
    m_account["user_group"] = toStd(zo_be_form::cellText(m_roles[size_t(index)], 1));
    m_account["user_permission"] = toStd(zo_be_form::cellText(m_roles[size_t(index)], 2));
}

QString Velnor_EmployeeForm::roleName() const
{
    return jsonString(m_account, "user_group");
}

QString Velnor_EmployeeForm::rolePermission() const
{
    return jsonString(m_account, "user_permission");
}

// -1 covers two cases: no entry is selected, or the selected role came without an integer id.
int Velnor_EmployeeForm::roleId() const
{
    return m_role->currentIndex() >= 0 ? m_role->currentData().toInt() : -1;
}

// Messages are collected first and shown in one pass at the end, so the user sees all problems at
// once and messages from an earlier attempt disappear. The service is not asked here: the caller
// must have looked up the name and pass the answer in `taken`.
bool Velnor_EmployeeForm::validate(bool taken)
{
    QString problems[FieldCount];
    const QString login = m_fields[Login]->text();
    if (login.isEmpty())
        problems[Login] = zhen(QStringLiteral("请输入账户登录名称"), QStringLiteral("Please enter account login name"));
    else if (m_addMode && taken)
        problems[Login] = zhen(QStringLiteral("用户名称已经存在"), QStringLiteral("Username already exists"));
    if (m_fields[Description]->text().isEmpty())
        problems[Description] = zhen(QStringLiteral("请输入账户描述名称"), QStringLiteral("Please enter account description"));
    if (m_addMode) {
        // With "abc" and an empty confirmation both fields complain, Password about the mismatch
        // and Confirm about being empty. With both empty, each one asks for its own text.
        const QString password = m_fields[Password]->text();
        if (password.isEmpty())
            problems[Password] = zhen(QStringLiteral("请输入密码"), QStringLiteral("Please enter password"));
        else if (password != m_fields[Confirm]->text())
            problems[Password] = zhen(QStringLiteral("两次输入密码不一致，请重新输入"),
                                      QStringLiteral("The passwords entered twice do not match, please re-enter"));
        else if (password == QLatin1String(Velnor_Backend_Employee::kKeepPassword))
            // The service reads this text as "keep the current password".
            problems[Password] = zhen(QStringLiteral("该密码不能使用，请换一个"), QStringLiteral("This password cannot be used, please choose another"));
        if (m_fields[Confirm]->text().isEmpty())
            problems[Confirm] = zhen(QStringLiteral("请输入确认密码"), QStringLiteral("Please enter confirm password"));
    }
    // Without roles the result is false even when no field has a message; the noRoles label gives
    // the reason in that case.
    bool ok = !m_roles.empty();
    for (int i = 0; i < FieldCount; ++i) {
        if (!m_errors[i])
            continue;
        m_errors[i]->setText(problems[i]);
        m_errors[i]->setVisible(!problems[i].isEmpty());
        ok = ok && problems[i].isEmpty();
    }
    return ok;
}

// ------------------------------------------------------------------------------------------------
// Page

Json Velnor_Backend_Employee::columns()
{
    // The field names have to equal the keys written by tableRows. "operator" stays empty there,
    // because the row's actions come from actionLabels and not from the data.
    return Json::array({zo_be_page_kit::column(QStringLiteral("账户登录名称"), QStringLiteral("Account Login Name"), "login_name"),
                        zo_be_page_kit::column(QStringLiteral("账户描述"), QStringLiteral("Account Description"), "description"),
                        zo_be_page_kit::column(QStringLiteral("账户角色"), QStringLiteral("Account Role"), "user_group"),
                        zo_be_form::tableColumn(QStringLiteral("操作"), QStringLiteral("Operation"), "operator", 400)});
}

QStringList Velnor_Backend_Employee::actionLabels()
{
    // The order is a contract with onAction, which tells the actions apart by position 0, 1 and 2.
    // Reordering the labels here without changing it there would run the wrong action.
    return {zhen(QStringLiteral("修改密码"), QStringLiteral("Change Password")), zhen(QStringLiteral("编辑账户"), QStringLiteral("Edit Account")),
            zhen(QStringLiteral("删除账户"), QStringLiteral("Delete Account"))};
}

// Each entry of the service gives one table row, even a malformed one, so the rows agree with the
// total counted in getEmployeeData. An entry that is not an array gets a null id and empty texts;
// recordId later refuses that id, so it can be neither edited nor deleted.
Json Velnor_Backend_Employee::tableRows(const Json& employees)
{
    Json rows = Json::array();
    if (!employees.is_array())
        return rows;
    for (const Json& e : employees) {
        const Json id = e.is_array() && !e.empty() ? e[0] : Json(nullptr);
        // Index 9 needs at least ten cells; a shorter row counts as not built in.
        const Json builtIn = e.is_array() && e.size() > 9 ? e[9] : Json(0);
        rows.push_back(Json{{"id", id},
                            {"login_name", toStd(zo_be_form::cellText(e, 1))},
                            {"description", toStd(zo_be_form::cellText(e, 3))},
                            {"user_group", toStd(zo_be_form::cellText(e, 4))},
                            {"user_permission", toStd(zo_be_form::cellText(e, 5))},
                            {"issystemuser", builtIn},
                            {"operator", ""}});
    }
    return rows;
}

Velnor_Backend_Employee::Velnor_Backend_Employee(Velnor_API* api, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Velnor_Backend_Employee"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 8);
    column->setSpacing(8);
    const QString titleText = zhen(QStringLiteral("员工账户设置"), QStringLiteral("Employee Account Settings"));
    const zo_be_page_kit::PageHeading heading = zo_be_page_kit::pageHeading(titleText, this);
    heading.title->setToolTip(titleText);
    m_add = new QPushButton(zhen(QStringLiteral("添加员工账户"), QStringLiteral("Add Employee Account")), heading.box);
    m_add->setObjectName(QStringLiteral("addEmployee"));
    m_add->setCursor(Qt::PointingHandCursor);
    connect(m_add, &QPushButton::clicked, this, [this] { addEmployee(); });
    heading.row->addWidget(m_add);
    column->addWidget(heading.box);

    // The table calls these functions later: the first with the label and row of a pressed action,
    // the second when it needs a page.
    m_table = zo_be_page_kit::rowActionTable(
        actionLabels(), [this](const QString& label, const Json& row) { onAction(label, row); }, columns(),
        [this](int page, Velnor_table_display*) { return getEmployeeData(page); }, this);
    column->addWidget(m_table, 1);
    // This has to follow the creation of the button and the table, since it sets the state of
    // both.
    applyDealer();

    // The role choices of the account dialog: templates first, then the roles, not awaited.
    [](Velnor_API* api) -> QCoro::Task<> {
        // The pointer is a parameter and not a capture. A coroutine keeps its parameters in its
        // own frame, while this closure is a temporary that is gone after the statement, before
        // the calls have been answered.
        co_await api->getpermissiontemplate();
        co_await api->getuserrole();
    }(api);
    connect(m_api, &Velnor_API::odmChanged, this, &Velnor_Backend_Employee::onODMChange);
}

// An odmId of -1 means that no dealer is chosen: the add button is then disabled with the reason
// as its tooltip, and the rows get an empty action list. It runs at creation, on a dealer change
// and after each successful load.
void Velnor_Backend_Employee::applyDealer()
{
    const bool chosen = m_api->odmId != -1;
    m_add->setEnabled(chosen);
    m_add->setToolTip(chosen ? QString() : zhen(QStringLiteral("请先在标题栏选择经销商"), QStringLiteral("Choose a dealer in the title bar first")));
    m_table->setActions(chosen ? actionLabels() : QStringList());
}

QCoro::Task<Json> Velnor_Backend_Employee::getEmployeeData(int page)
{
    QPointer<Velnor_Backend_Employee> self(this);
    Velnor_API* api = m_api;
    const bool ok = co_await api->getEmployeeList();
    // The page may have been deleted during the request, so self is tested before a member is
    // touched. A vanished page and a failed request both give the failed page.
    if (!self || !ok)
        co_return zo_be_page_kit::failedPage();
    m_page = page;
    m_total = int(api->employeeList.size());
    m_totalPage = pageCount(m_total);
    applyDealer();
    // The service's list arrives whole, so all its rows and the total are handed over; the page
    // number is not used to cut them here.
    co_return zo_be_page_kit::pageOf(tableRows(api->employeeList), m_total);
}

void Velnor_Backend_Employee::onODMChange()
{
    // Buttons are updated at once rather than after the load. The table then starts at page 1,
    // because the old page number need not exist in the new dealer's list.
    applyDealer();
    m_table->setPage(1);
}

// Labels are compared as text in the current interface language. The tasks of editAccount and
// deleteAccount are not awaited, so they run on after this method has returned.
void Velnor_Backend_Employee::onAction(const QString& label, const Json& row)
{
    const QStringList labels = actionLabels();
    if (label == labels[0])
        changePassword(row);
    else if (label == labels[1])
        editAccount(row);
    else if (label == labels[2])
        deleteAccount(row);
}

QCoro::Task<> Velnor_Backend_Employee::addEmployee()
{
    QPointer<Velnor_Backend_Employee> self(this);
    // The id -1 marks an account that does not exist yet; it travels through editEmployee to
    // updateEmployee unchanged.
    const Json account{{"id", -1},          {"login_name", ""}, {"description", ""},    {"password", ""},
                       {"confirmpassword", ""}, {"user_group", ""}, {"user_permission", ""}};
    // The dialog's save tells its answer and reloads the list itself.
    QCoro::Task<int> editing = editEmployee(account, true);
    co_await std::move(editing);
}

// The row is taken by value because the coroutine can outlive the caller's row; a reference might
// dangle after the first suspension.
QCoro::Task<> Velnor_Backend_Employee::editAccount(Json row)
{
    QPointer<Velnor_Backend_Employee> self(this);
    std::function<void(int)> noCallback;
    // This test comes before the id is read, so a built-in account gets its own explanation even
    // if its id is unreadable.
    if (isBuiltIn(row)) {
        ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                    zhen(QStringLiteral("系统内置用户不能修改"), QStringLiteral("System built-in users cannot be modified")), false,
                    noCallback, this);
        co_return;
    }
    const std::optional<int> id = zo_be_form::recordId(row, "id");
    if (!id) {
        zo_be_form::refuseUnreadableId(this);
        co_return;
    }
    // No password is passed on, since the form has no password fields in edit mode. A key missing
    // from the row becomes an empty text.
    const Json account{{"id", *id},
                       {"login_name", row.value("login_name", Json(""))},
                       {"description", row.value("description", Json(""))},
                       {"user_group", row.value("user_group", Json(""))},
                       {"user_permission", row.value("user_permission", Json(""))}};
    QCoro::Task<int> editing = editEmployee(account, false);
    co_await std::move(editing);
}

QCoro::Task<> Velnor_Backend_Employee::deleteAccount(Json row)
{
    // The row's button turns from the Confirm until the service has answered.
    QPointer<QWidget> control = m_table->pressedAction();
    if (zoIsBusy(control))
        co_return;
    QPointer<Velnor_Backend_Employee> self(this);
    Velnor_API* api = m_api;
    std::function<void(int)> noCallback;
    if (isBuiltIn(row)) {
        ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                    zhen(QStringLiteral("系统内置用户不能删除"), QStringLiteral("System built-in users cannot be deleted")), false,
                    noCallback, this);
        co_return;
    }
    const std::optional<int> id = zo_be_form::recordId(row, "id");
    if (!id) {
        zo_be_form::refuseUnreadableId(this);
        co_return;
    }
    QCoro::Task<int> asking =
        ShowMessage(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")),
                    zhen(QStringLiteral("是否删除员工账户-"), QStringLiteral("Delete employee account-")) + jsonString(row, "login_name"),
                    true, noCallback, this);
    const int answer = co_await std::move(asking);
    // The question can stay open for long, so page and button are checked again. If a second
    // question for the same row is confirmed while the first deletion is still running, it sends
    // nothing.
    if (!self || answer != MessageResult::Confirm || zoIsBusy(control))
        co_return;
    // The mark is held until the coroutine ends, so every return below releases the button.
    const ZoBusyMark busy(control);
    const bool ok = co_await api->deleteEmployee(*id);
    if (!self)
        co_return;
    if (!ok) {
        ShowToast(zhen(QStringLiteral("删除员工账户失败"), QStringLiteral("Failed to delete employee account")), this);
        co_return;
    }
    ShowToast(zhen(QStringLiteral("删除员工账户成功"), QStringLiteral("Employee account deleted successfully")), this);
    // Deleting the only row of the last page would leave the table on a page that no longer
    // exists, so it goes back to the first.
    m_table->setPage(1);
}

void Velnor_Backend_Employee::changePassword(const Json& row)
{
    // The row's button turns while the new password is sent.
    QPointer<QWidget> control = m_table->pressedAction();
    if (zoIsBusy(control))
        return;
    QPointer<Velnor_Backend_Employee> self(this);
    // The login name is copied now because the callback runs later, when the row reference may be
    // gone. It is also what identifies the account to the service, so this action needs no
    // readable id, unlike editing and deleting.
    const QString login = jsonString(row, "login_name");
    ChangePassword(
        [self, login, control](const QString& password) {
            if (!self)
                return;
            // Sent on, this text would leave the old password in place while the user believes it
            // was changed.
            if (password == QLatin1String(kKeepPassword)) {
                std::function<void(int)> noCallback;
                ShowMessage(zhen(QStringLiteral("错误"), QStringLiteral("Error")),
                            zhen(QStringLiteral("该密码不能使用，请换一个"), QStringLiteral("This password cannot be used, please choose another")),
                            false, noCallback, self);
                return;
            }
            Velnor_API* api = self->m_api;
            // The request starts inside the function given to zoRunBusy. Its coroutine gets all it
            // needs as parameters, so it does not depend on the closures once it is suspended.
            zoRunBusy(control, [self, api, password, login] {
                return [](QPointer<Velnor_Backend_Employee> self, Velnor_API* api, QString password, QString login) -> QCoro::Task<> {
                    const bool ok = co_await api->changeEmployeePassword(password, login);
                    if (!self)
                        co_return;
                    ShowToast(ok ? zhen(QStringLiteral("修改密码成功"), QStringLiteral("Password changed successfully"))
                                 : zhen(QStringLiteral("修改密码失败"), QStringLiteral("Failed to change password")),
                              self);
                }(self, api, password, login);
            });
        },
        this);
}

// Opens the dialog and waits for `result`. Cancel and dismissal set it to -1, a successful save to
// 1. A failed validation or a refused save sets nothing, so the dialog stays open and the wait
// goes on.
QCoro::Task<int> Velnor_Backend_Employee::editEmployee(Json account, bool addMode)
{
    QPointer<Velnor_Backend_Employee> self(this);
    Velnor_API* api = m_api;
    ZoPending<int> result;
    auto* dialog = new ZoDialog(this);
    dialog->setObjectName(QStringLiteral("employeeDialog"));
    dialog->setTitle(zhen(QStringLiteral("编辑账户信息"), QStringLiteral("Edit Account Information")));
    const int id = account.value("id", -1);
    // The form gets the roles as they are at this moment; roles that arrive later do not reach a
    // dialog that is already open.
    auto* form = new Velnor_EmployeeForm(account, addMode, api->roleList);
    dialog->setContent(form);
    QPointer<ZoDialog> guard(dialog);
    QPointer<Velnor_EmployeeForm> formGuard(form);
    dialog->addButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), QStringLiteral("cancel"), [guard, result] {
        if (guard)
            guard->finish([&] { result.set(-1); });
    });
    // No handler is given here, because whether the dialog may close depends on the validation and
    // on the service's answer. The connection below deals with both.
    QPushButton* confirm = dialog->addButton(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")), QStringLiteral("confirm"), {});
    // Without roles nothing can be saved: the form says why.
    confirm->setEnabled(!api->roleList.empty());
    QPointer<QPushButton> confirmGuard(confirm);
    QObject::connect(confirm, &QPushButton::clicked, dialog, [api, self, guard, formGuard, confirmGuard, result, id, addMode] {
        velnor::startTask([](Velnor_API* api, QPointer<Velnor_Backend_Employee> page, QPointer<ZoDialog> dialog,
                             QPointer<Velnor_EmployeeForm> form, QPointer<QPushButton> confirm, ZoPending<int> result, int id,
                             bool addMode) -> QCoro::Task<> {
            // A second press during the name lookup finds the button busy and stops here, so one
            // entry does not start two saves.
            if (!form || !confirm || zoIsBusy(confirm))
                co_return;
            bool taken = false;
            if (addMode) {
                // Confirm turns while the name is looked up; leaving meanwhile sends nothing.
                const ZoBusyMark checking(confirm);
                QString login = form->field(Velnor_EmployeeForm::Login)->text();
                QCoro::Task<bool> asking = api->checkEmployeeExist(std::move(login));
                taken = co_await std::move(asking);
                if (!form || !confirm || !dialog || dialog->isFinished())
                    co_return;
            }
            // The messages are on the form now and nothing has been sent, so the user can correct
            // the entry and press again.
            if (!form->validate(taken))
                co_return;
            const QString login = form->field(Velnor_EmployeeForm::Login)->text();
            const QString desc = form->field(Velnor_EmployeeForm::Description)->text();
            // An existing account keeps its password: it changes only through "Change Password".
            const QString password = addMode ? form->field(Velnor_EmployeeForm::Password)->text()
                                             : QString::fromLatin1(Velnor_Backend_Employee::kKeepPassword);
            const QString group = form->roleName();
            const QString permission = form->rolePermission();
            ZoDialogSave save = zoDialogSave(dialog, confirm, page);
            // The request holds copies of the texts and not the form, so it does not need the
            // dialog to be alive.
            save.send = [api, id, login, desc, password, group, permission] {
                return api->updateEmployee(id, login, desc, password, group, permission);
            };
            save.rebuild = [page] {
                if (page)
                    page->m_table->setPage(1);
            };
            save.saved = zhen(QStringLiteral("保存员工账户成功"), QStringLiteral("Employee account saved successfully"));
            save.failed = zhen(QStringLiteral("保存员工账户失败"), QStringLiteral("Failed to save employee account"));
            QCoro::Task<bool> saving = zoSave(std::move(save));
            // A refused save leaves `result` unset, so editEmployee keeps waiting for another try
            // or for the dialog to close.
            if (co_await std::move(saving))
                result.set(1);
        }(api, self, guard, formGuard, confirmGuard, result, id, addMode));
    });
    // Enter in a one-line field presses it.
    dialog->setDefaultButton(confirm);
    // Closing the dialog without a button has to give an answer too; otherwise the co_await below
    // would stay suspended.
    dialog->onDismiss = [result] { result.set(-1); };
    dialog->open();
    const int answer = co_await result;
    co_return answer;
}
