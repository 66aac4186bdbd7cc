#pragma once
// Velnor_Backend_Setup_role: the back office's roles with a summary of their permissions; adds
// and edits them in the permission editor. Roles belong to no dealer.

#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

struct ZoDialogSave;
class QPushButton;
class Velnor_API;
class Velnor_table_display;
class ZoDialog;

class Velnor_Backend_Setup_role : public QWidget {
    Q_OBJECT
public:
    explicit Velnor_Backend_Setup_role(Velnor_API* api, QWidget* parent = nullptr);

    static Json columns();
    // "Edit Role", "Delete Role" in the interface language.
    static QStringList actionLabels();
    // Table rows from the role rows (0 id, 1 name, 2 permission text, 3 summary).
    static Json tableRows(const Json& roles);
    // The permission text of an editor result: {"permission":"1,2","detail":[3, 4]}.
    static QString permissionText(const Json& result);

    QCoro::Task<Json> getRoleData(int page);
    // The role dialog: the permission editor on `permissionJson`; saves under `roleId` (-1: new).
    ZoDialog* openEditor(int roleId, const QString& permissionJson, const QString& roleName, bool addMode);
    void onAction(const QString& label, const Json& row);

    QPushButton* addButton() const { return m_add; }
    Velnor_table_display* table() const { return m_table; }

private:
    void save(int roleId, const Json& result, ZoDialogSave sending);

    Velnor_API* m_api;
    QPushButton* m_add;
    Velnor_table_display* m_table;
};
