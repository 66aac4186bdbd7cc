/*
 * Shows the user roles with their permissions in a table and edits or adds one in a dialog.
 * getRoleData waits for the client's request and then reads roleList, which tableRows turns into
 * keyed rows that also carry the raw permission text the editor needs. openEditor passes the
 * confirmed choice to save, where permissionText packs it into the text sent to the service. After
 * a successful save the dialog closes and the table goes to page 1; after a failure the dialog
 * stays for another try.
 */
#include "zo_be_setup_role.h"

#include "common/zo_api.h"
#include "common/zo_common_dialogs.h"
#include "common/zo_common_overlay.h"
#include "common/zo_globalvar.h"
#include "common/zo_log.h"
#include "common/zo_permission_edit.h"
#include "gen_l10n/app_localizations.h"
#include "zo_widget/zo_be_table.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// A width of 0 leaves the "width" key out altogether, so just a column that asks for a width
// carries one.
Json roleColumn(const QString& zh, const QString& en, const char* field, int width = 0)
{
    Json c{{"title", toStd(zhen(zh, en))}, {"field", field}};
    if (width > 0)
        c["width"] = width;
    return c;
}

// Gives empty text for a row that is no array, an index past its end or a null, so callers can ask
// for a cell without checking the row first.
QString roleCell(const Json& row, size_t index)
{
    if (!row.is_array() || index >= row.size() || row[index].is_null())
        return QString();
    return row[index].is_string() ? toQString(row[index].get<std::string>()) : jsonText(row[index]);
}

}  // namespace

// permission_string is deliberately absent here: tableRows puts it in the row for onAction, and
// the table shows the readable permission_list instead.
Json Velnor_Backend_Setup_role::columns()
{
    return Json::array({roleColumn(QStringLiteral("角色名称"), QStringLiteral("Role Name"), "role_name"),
                        roleColumn(QStringLiteral("权限列表"), QStringLiteral("Permission List"), "permission_list", 700),
                        roleColumn(QStringLiteral("操作"), QStringLiteral("Operation"), "operator")});
}

QStringList Velnor_Backend_Setup_role::actionLabels()
{
    return {zhen(QStringLiteral("编辑角色"), QStringLiteral("Edit Role")), zhen(QStringLiteral("删除角色"), QStringLiteral("Delete Role"))};
}

// A role [3, "Sales", "{...}", "Users, Orders"] becomes id 3, role_name "Sales", permission_string
// "{...}" and permission_list "Users, Orders". The id keeps its JSON type for the integer test in
// onAction, while the other cells become text, empty where the role is too short.
Json Velnor_Backend_Setup_role::tableRows(const Json& roles)
{
    Json rows = Json::array();
    if (!roles.is_array())
        return rows;
    for (const Json& r : roles)
        rows.push_back(Json{{"id", r.is_array() && !r.empty() ? r[0] : Json(nullptr)},
                            {"role_name", toStd(roleCell(r, 1))},
                            {"permission_string", toStd(roleCell(r, 2))},
                            {"permission_list", toStd(roleCell(r, 3))},
                            {"operator", ""}});
    return rows;
}

// With permission_list "p" and detail [1, 2, 5] the text is {"permission":"p","detail":[1, 2, 5]};
// a compact dump() would write [1,2,5] without the blanks. Entries of detail that are no integers
// are left out, and a missing detail gives [].
QString Velnor_Backend_Setup_role::permissionText(const Json& result)
{
    QStringList ids;
    if (result.contains("detail") && result["detail"].is_array())
        for (const Json& id : result["detail"])
            if (id.is_number_integer())
                ids << QString::number(id.get<int>());
    // Written exactly so: no blanks but one after each comma of the list.
    return QStringLiteral("{\"permission\":\"") + jsonString(result, "permission_list") + QStringLiteral("\",\"detail\":[") +
           ids.join(QStringLiteral(", ")) + QStringLiteral("]}");
}

// The client must not be null, as the last step already calls it to request the permission
// templates.
Velnor_Backend_Setup_role::Velnor_Backend_Setup_role(Velnor_API* api, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Velnor_Backend_Setup_role"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* header = new QHBoxLayout();
    auto* title = new QLabel(zhen(QStringLiteral("角色管理"), QStringLiteral("Role Management")), this);
    QFont tf = title->font();
    tf.setPixelSize(22);
    tf.setBold(true);
    title->setFont(tf);
    header->addWidget(title, 1);
    m_add = new QPushButton(zhen(QStringLiteral("添加角色"), QStringLiteral("Add Role")), this);
    m_add->setObjectName(QStringLiteral("addRole"));
    m_add->setCursor(Qt::PointingHandCursor);
    // A new role starts from the client's default permissions, with an empty name and -1 in place
    // of an id.
    connect(m_add, &QPushButton::clicked, this,
            [this] { openEditor(-1, Velnor_API::defaultPermissionText(), QString(), true); });
    header->addWidget(m_add);
    column->addLayout(header);

    m_table = new Velnor_table_display(
        actionLabels(),
        [this](const QString& label, int row) {
            // The model's rows are looked up at the moment of the click, and an index outside them
            // is ignored, so a handler never reads a row that has since gone.
            const Json& rows = m_table->model()->rows();
            if (row >= 0 && size_t(row) < rows.size())
                onAction(label, rows[size_t(row)]);
        },
        columns(), [this](int page, Velnor_table_display*) { return getRoleData(page); }, 1, 0, 0, 1280, this);
    m_table->setObjectName(QStringLiteral("roleTable"));
    // Delete stays visible with this reason attached; onAction also ignores every label but the
    // first, so deletion has no path through this page.
    m_table->setDisabledActions({actionLabels()[1]},
                                zhen(QStringLiteral("暂不可用：服务尚未提供删除角色的接口"),
                                     QStringLiteral("Not available: the service offers no way to delete a role yet")));
    column->addWidget(m_table, 1);
    // The editor reads the templates when it opens; they are asked for now, without waiting.
    m_api->getpermissiontemplate();
}

QCoro::Task<Json> Velnor_Backend_Setup_role::getRoleData(int page)
{
    QPointer<Velnor_Backend_Setup_role> self(this);
    Velnor_API* api = m_api;
    // The call reports success only; the roles themselves are read from roleList on the shared
    // client afterwards. If the page has gone meanwhile or the call failed, the table gets an
    // empty reply with the same three keys.
    const bool ok = co_await api->getuserrole();
    if (!self || !ok)
        co_return Json{{"totalpage", 0}, {"data", Json::array()}, {"total", 0}};
    Q_UNUSED(page);
    const int total = int(api->roleList.size());
    // Rounding up by adding 49 makes 120 roles 3 pages, and an empty list 0 pages. The page
    // argument has no influence on the rows returned.
    co_return Json{{"totalpage", (total + 49) / 50}, {"data", tableRows(api->roleList)}, {"total", total}};
}

void Velnor_Backend_Setup_role::onAction(const QString& label, const Json& row)
{
    if (label != actionLabels()[0])
        return;  // "Delete Role": shown disabled
    const int id = row.contains("id") && row["id"].is_number_integer() ? row["id"].get<int>() : -1;
    openEditor(id, jsonString(row, "permission_string"), jsonString(row, "role_name"), false);
}

ZoDialog* Velnor_Backend_Setup_role::openEditor(int roleId, const QString& permissionJson, const QString& roleName, bool addMode)
{
    auto* dialog = new ZoDialog(this);
    dialog->setObjectName(QStringLiteral("roleDialog"));
    dialog->setTitle(zhen(QStringLiteral("角色管理"), QStringLiteral("Role Management")));
    auto* editor = new Zo_Permission_Edit(m_api, permissionJson, roleName, addMode);
    QWidget* host = ZoDialog::hostFor(this);
    // The editor wants 900 by 600 but leaves 80 and 160 pixels of the host free. A host of 700 by
    // 700 gives 620 by 540; one 350 wide would give 270, which the next step raises to 300, so the
    // lower bound wins over the margin.
    const int w = host ? std::min(900, host->width() - 80) : 900;
    const int h = host ? std::min(600, host->height() - 160) : 600;
    editor->setMinimumSize(std::max(300, w), std::max(240, h));
    dialog->setContent(editor);
    QPointer<ZoDialog> guard(dialog);
    QPointer<Velnor_Backend_Setup_role> self(this);
    connect(editor, &Zo_Permission_Edit::cancelled, dialog, [guard] {
        if (guard)
            guard->finish();
    });
    // roleId is captured by value and result is copied into save's parameter, so neither depends
    // on the signal's arguments once save suspends.
    connect(editor, &Zo_Permission_Edit::confirmed, dialog, [self, guard, roleId](const Json& result) {
        if (self)
            self->save(roleId, result, guard);
    });
    dialog->open();
    return dialog;
}

QCoro::Task<> Velnor_Backend_Setup_role::save(int roleId, Json result, QPointer<ZoDialog> dialog)
{
    if (m_saving)
        co_return;
    QPointer<Velnor_Backend_Setup_role> self(this);
    Velnor_API* api = m_api;
    // Set before the wait and cleared on both outcomes, so one save runs at a time and a failed
    // one can be repeated.
    m_saving = true;
    const QString name = jsonString(result, "title");
    const QString text = permissionText(result);
    const QString summary = jsonString(result, "textlist");
    // Emptied first so that a failure without a message of its own does not show the reason of an
    // earlier request.
    api->lastMessage.clear();
    const bool ok = co_await api->updateUserRole(roleId, name, text, summary);
    // From here on members may be touched only if the page still exists, so this test precedes
    // even the reset of m_saving.
    if (!self)
        co_return;
    m_saving = false;
    if (!ok) {
        // The dialog stays open with what was chosen; the reason shows over it.
        const QString reason = api->lastMessage;
        std::function<void(int)> noCallback;
        ShowMessage(zhen(QStringLiteral("错误"), QStringLiteral("Error")),
                    zhen(QStringLiteral("保存角色失败"), QStringLiteral("Failed to save the role")) +
                        (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason),
                    false, noCallback, this);
        co_return;
    }
    if (dialog)
        dialog->finish();
    // Runs even if the user closed the dialog during the request, because the role was stored
    // either way.
    m_table->setPage(1);
}
