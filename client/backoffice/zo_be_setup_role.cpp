/*
 * Lists the roles in a table and saves added or edited ones through the permission editor. The
 * table calls getRoleData, which has the API load its roleList and turns it into keyed rows. A row
 * carries the permissions twice: permission_list is the column on screen, while permission_string
 * has no column and is there only for onAction to pass to the editor. After the editor confirms,
 * permissionText builds the text to store and save sends it with the name and the summary.
 */
#include "zo_be_setup_role.h"

#include "backoffice/zo_be_edit_kit.h"
#include "backoffice/zo_be_form.h"
#include "service/zo_api.h"
#include "kit/zo_common_overlay.h"
#include "service/zo_globalvar.h"
#include "backoffice/zo_permission_edit.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_be_table.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

Json Velnor_Backend_Setup_role::columns()
{
    return Json::array({zo_be_form::tableColumn(QStringLiteral("角色名称"), QStringLiteral("Role Name"), "role_name"),
                        zo_be_form::tableColumn(QStringLiteral("权限列表"), QStringLiteral("Permission List"), "permission_list", 700),
                        zo_be_form::tableColumn(QStringLiteral("操作"), QStringLiteral("Operation"), "operator")});
}

QStringList Velnor_Backend_Setup_role::actionLabels()
{
    return {zhen(QStringLiteral("编辑角色"), QStringLiteral("Edit Role")), zhen(QStringLiteral("删除角色"), QStringLiteral("Delete Role"))};
}

Json Velnor_Backend_Setup_role::tableRows(const Json& roles)
{
    Json rows = Json::array();
    if (!roles.is_array())
        return rows;
    // The id keeps its JSON value for recordId, or becomes null when the role is empty or no
    // array; the other three cells are turned into text.
    for (const Json& r : roles)
        rows.push_back(Json{{"id", r.is_array() && !r.empty() ? r[0] : Json(nullptr)},
                            {"role_name", toStd(zo_be_form::cellText(r, 1))},
                            {"permission_string", toStd(zo_be_form::cellText(r, 2))},
                            {"permission_list", toStd(zo_be_form::cellText(r, 3))},
                            {"operator", ""}});
    return rows;
}

QString Velnor_Backend_Setup_role::permissionText(const Json& result)
{
    QStringList ids;
    // Entries that are not integers are dropped, and a missing list leaves the brackets empty.
    // With permission_list "1,2" and detail [3, "x", 4] the result is
    // {"permission":"1,2","detail":[3, 4]}.
    if (result.contains("detail") && result["detail"].is_array())
        for (const Json& id : result["detail"])
            if (id.is_number_integer())
                ids << QString::number(id.get<int>());
    // Written exactly so: no blanks but one after each comma of the list.
    return QStringLiteral("{\"permission\":\"") + jsonString(result, "permission_list") + QStringLiteral("\",\"detail\":[") +
           ids.join(QStringLiteral(", ")) + QStringLiteral("]}");
}

Velnor_Backend_Setup_role::Velnor_Backend_Setup_role(Velnor_API* api, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Velnor_Backend_Setup_role"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_add = zo_be_edit_kit::addHeader(column, zhen(QStringLiteral("角色管理"), QStringLiteral("Role Management")),
                                      zhen(QStringLiteral("添加角色"), QStringLiteral("Add Role")), QStringLiteral("addRole"), this);
    // Adding starts from the API's default permission text, so the editor has a text to work on in
    // both modes; -1 marks the role as new.
    connect(m_add, &QPushButton::clicked, this,
            [this] { openEditor(-1, Velnor_API::defaultPermissionText(), QString(), true); });

    m_table = zo_be_edit_kit::rowTable(
        actionLabels(), [this](const QString& label, const Json& row) { onAction(label, row); }, columns(),
        [this](int page, Velnor_table_display*) { return getRoleData(page); }, 1, 0, 0, 1280, this);
    m_table->setObjectName(QStringLiteral("roleTable"));
    // The label is taken by position, so this must follow the order in actionLabels.
    m_table->setDisabledActions({actionLabels()[1]},
                                zhen(QStringLiteral("暂不可用：服务尚未提供删除角色的接口"),
                                     QStringLiteral("Not available: the service offers no way to delete a role yet")));
    column->addWidget(m_table, 1);
    // The editor reads the templates when it opens; they are asked for now, without waiting.
    m_api->getpermissiontemplate();
}

QCoro::Task<Json> Velnor_Backend_Setup_role::getRoleData(int page)
{
    // Guards against the section going away during the wait. What follows reads the list through
    // the local pointer, because members may no longer exist.
    QPointer<Velnor_Backend_Setup_role> self(this);
    Velnor_API* api = m_api;
    const bool ok = co_await api->getuserrole();
    if (!self || !ok)
        co_return zo_be_page_kit::failedPage();
    // Roles also arrive as one whole list, so the requested page changes nothing.
    Q_UNUSED(page);
    co_return zo_be_edit_kit::wholeListPage(tableRows(api->roleList));
}

void Velnor_Backend_Setup_role::onAction(const QString& label, const Json& row)
{
    if (label != actionLabels()[0])
        return;  // "Delete Role": shown disabled
    // An unreadable id ends the edit, since the save needs it to know which role to change.
    const std::optional<int> id = zo_be_form::recordId(row, "id");
    if (!id) {
        zo_be_form::refuseUnreadableId(this);
        return;
    }
    openEditor(*id, jsonString(row, "permission_string"), jsonString(row, "role_name"), false);
}

ZoDialog* Velnor_Backend_Setup_role::openEditor(int roleId, const QString& permissionJson, const QString& roleName, bool addMode)
{
    auto* editor = new Zo_Permission_Edit(m_api, permissionJson, roleName, addMode);
    QWidget* host = ZoDialog::hostFor(this);
    // The editor asks for 900 by 600, cut down to the host less 80 across and 160 down, but never
    // below 300 by 240. A host of 800 by 600 gives 720 by 440; one of 350 by 350 would leave 270
    // by 190 and so gets 300 by 240. Without a host the full size stands.
    const int w = host ? std::min(900, host->width() - 80) : 900;
    const int h = host ? std::min(600, host->height() - 160) : 600;
    editor->setMinimumSize(std::max(300, w), std::max(240, h));
    // The dialog's callback holds the section weakly and saves nothing once it is gone. The id is
    // fixed at opening, so a reload of the table can't change which role is saved.
    QPointer<Velnor_Backend_Setup_role> self(this);
    return zo_be_edit_kit::openEditorDialog(this, QStringLiteral("roleDialog"), zhen(QStringLiteral("角色管理"), QStringLiteral("Role Management")),
                                            editor, [self, roleId](const Json& result, ZoDialogSave sending) {
                                                if (self)
                                                    self->save(roleId, result, std::move(sending));
                                            });
}

void Velnor_Backend_Setup_role::save(int roleId, const Json& result, ZoDialogSave sending)
{
    Velnor_API* api = m_api;
    // The editor's result uses other keys than the table rows: "title" is the role name and
    // "textlist" the summary.
    const QString name = jsonString(result, "title");
    const QString text = permissionText(result);
    const QString summary = jsonString(result, "textlist");
    // Everything the request needs is copied in, so sending it does not touch this section.
    sending.send = [api, roleId, name, text, summary] { return api->updateUserRole(roleId, name, text, summary); };
    zo_be_edit_kit::tableSave(sending, m_table, zhen(QStringLiteral("保存角色成功"), QStringLiteral("Role saved successfully")),
                              zhen(QStringLiteral("保存角色失败"), QStringLiteral("Failed to save the role")));
    // Must come last: the completed save is given away here and may not be used afterwards.
    zoStartSave(std::move(sending));
}
