#pragma once
// Velnor_Backend_Employee: the back-office accounts of the selected dealer with their
// descriptions and roles; adds and edits them in the account dialog, deletes them and sets new
// passwords. Built-in accounts can get a new password but can be neither edited nor deleted.

#include "backoffice/zo_be_page_kit.h"
#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Velnor_API;
class Velnor_table_display;
class ZoDialog;

// The account dialog's form: login name (printable ASCII only), description, for new accounts
// the password twice, and the role.
class Velnor_EmployeeForm : public QWidget {
    Q_OBJECT
public:
    enum Field { Login, Description, Password, Confirm, FieldCount };

    Velnor_EmployeeForm(Json account, bool addMode, const Json& roles, QWidget* parent = nullptr);

    // The role preselected for an account's role name: the last role row of that name, else the
    // first row; nothing when there are no roles.
    static std::optional<size_t> preselect(const Json& roles, const QString& roleName);
    // The text with every character outside blank to tilde dropped.
    static QString printable(const QString& text);

    // Checks every field, showing each one's message; `taken`: the login name exists already.
    bool validate(bool taken);
    QString roleName() const;
    QString rolePermission() const;
    int roleId() const;

    QLineEdit* field(Field f) const { return m_fields[f]; }
    QLabel* error(Field f) const { return m_errors[f]; }
    QComboBox* roleBox() const { return m_role; }
    QLabel* noRoles() const { return m_noRoles; }
    bool addMode() const { return m_addMode; }

private:
    void chooseRole(int index);

    Json m_account;
    Json m_roles;
    bool m_addMode;
    QLineEdit* m_fields[FieldCount] = {};
    QLabel* m_errors[FieldCount] = {};
    QComboBox* m_role;
    QLabel* m_noRoles;
};

class Velnor_Backend_Employee : public QWidget {
    Q_OBJECT
public:
    explicit Velnor_Backend_Employee(Velnor_API* api, QWidget* parent = nullptr);

    // The password that asks the service to keep an account's current one.
    static constexpr const char* kKeepPassword = "qvspzqxz!";
    static Json columns();
    // "Change Password", "Edit Account", "Delete Account" in the interface language.
    static QStringList actionLabels();
    // Table rows from the service's rows (0 id, 1 login, 3 description, 4 role, 5 permission, 9 built-in).
    static Json tableRows(const Json& employees);
    static int pageCount(int total) { return zo_be_page_kit::pageCount(total); }

    QCoro::Task<Json> getEmployeeData(int page);
    void onODMChange();
    // Shows the account dialog; 1 once the service took the account, -1 when the dialog closed
    // otherwise. A save once sent tells its answer and reloads the list, whatever closed the
    // dialog; a refused one leaves the dialog open with what was entered.
    QCoro::Task<int> editEmployee(Json account, bool addMode);
    void onAction(const QString& label, const Json& row);
    QCoro::Task<> addEmployee();
    QCoro::Task<> editAccount(Json row);
    QCoro::Task<> deleteAccount(Json row);
    void changePassword(const Json& row);

    QPushButton* addButton() const { return m_add; }
    Velnor_table_display* table() const { return m_table; }

private:
    // The add button and the row actions follow whether a dealer is chosen.
    void applyDealer();

    Velnor_API* m_api;
    int m_page = 1;
    int m_total = 0;
    int m_totalPage = 0;
    QPushButton* m_add;
    Velnor_table_display* m_table;
};
