/*
 * Turns a role's stored permission text into check boxes, and the operator's choice back into one
 * JSON map. The constructor parses the text once and matches it against the service's template;
 * from then on the group flags and the list of API ids are the selection, and the boxes only
 * picture it. A click changes that state through a toggle method, which then has rebuild() draw
 * the rows anew. result() reads the state and never the boxes, so a change must reach the state
 * before the redraw.
 */
#include "zo_permission_edit.h"
#include "kit/zo_label_text.h"
#include "kit/zo_field_message.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"

#include "service/zo_api.h"
#include "service/zo_log.h"
#include "gen_l10n/app_localizations.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

// Reading is all or nothing: one bad piece discards the whole text, so a partly read role never
// passes for a complete one. "1, 2" gives groups 1 and 2 because pieces are trimmed, while "1,,2"
// gives nothing, as its empty middle piece is no integer.
std::optional<Zo_Permission_Edit::Parsed> Zo_Permission_Edit::parse(const QString& permissionJson)
{
    const Json j = parseJson(permissionJson.toUtf8());
    if (!j.is_object())
        return std::nullopt;
    auto permission = j.find("permission");
    auto detail = j.find("detail");
    if (permission == j.end() || !permission->is_string() || detail == j.end() || !detail->is_array())
        return std::nullopt;
    Parsed out;
    const QString groups = toQString(permission->get<std::string>());
    // Splitting an empty string would still yield one empty piece, which toInt() refuses; a role
    // without groups must therefore skip the loop to count as readable.
    if (!groups.isEmpty()) {
        for (const QString& piece : groups.split(QLatin1Char(','))) {
            bool ok = false;
            const int id = piece.trimmed().toInt(&ok, 10);
            if (!ok)
                return std::nullopt;
            out.groups << id;
        }
    }
    for (const Json& id : *detail) {
        if (!id.is_number_integer())
            return std::nullopt;
        out.apis << id.get<int>();
    }
    return out;
}

Zo_Permission_Edit::Zo_Permission_Edit(Velnor_API* api, const QString& permissionJson, const QString& roleName, bool addMode,
                                       QWidget* parent)
    : Zo_DialogForm(parent)
{
    setObjectName(QStringLiteral("Zo_Permission_Edit"));
    const std::optional<Parsed> parsed = parse(permissionJson);
    m_unreadable = !parsed;
    if (parsed)
        m_apis = parsed->apis;
    // The template of this moment: one that arrives later shows the next time.
    QList<int> known;
    // A template entry without an integer id gets no row. If the role holds such a group, its id
    // ends up among the unknown ones below.
    for (const Json& g : api->permissionTemplates) {
        if (!g.is_object() || !g.contains("id") || !g["id"].is_number_integer())
            continue;
        Group group;
        group.id = g["id"].get<int>();
        group.title = jsonString(g, "title");
        group.value = parsed && parsed->groups.contains(group.id);
        if (g.contains("permissions") && g["permissions"].is_array())
            for (const Json& p : g["permissions"])
                if (p.is_object() && p.contains("id") && p["id"].is_number_integer())
                    group.permissions.append({p["id"].get<int>(), jsonString(p, "api_name")});
        known << group.id;
        m_groups << group;
    }
    // With template groups 1 and 2, a stored "1,9" ticks group 1 and keeps 9 aside for result(),
    // so saving does not drop a group that has no box here. A repeated 9 is kept once.
    if (parsed)
        for (int id : parsed->groups)
            if (!known.contains(id) && !m_unknownGroups.contains(id))
                m_unknownGroups << id;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new QLabel(zhen(QStringLiteral("角色名称"), QStringLiteral("Role Name")), this));
    m_name = new QLineEdit(roleName, this);
    m_name->setObjectName(QStringLiteral("roleName"));
    m_name->setReadOnly(!addMode);
    column->addWidget(m_name);
    auto* nameError = new Zo_FieldMessage(this);
    nameError->setObjectName(QStringLiteral("roleNameError"));
    nameError->goesWhenFilled(m_name);
    m_nameError = nameError;
    column->addWidget(m_nameError);
    m_warning = new QLabel(this);
    m_warning->setObjectName(QStringLiteral("permissionWarning"));
    m_warning->setWordWrap(true);
    zo_theme::follow(m_warning, [w = m_warning] { w->setStyleSheet(QStringLiteral("color:%1;").arg(zo_theme::errorText().name())); });
    m_warning->setVisible(m_unreadable);
    m_warning->setText(zhen(QStringLiteral("已保存的权限数据无法读取，当前没有选中任何权限"),
                            QStringLiteral("The stored permissions could not be read: nothing is selected")));
    column->addWidget(m_warning);
    column->addSpacing(16);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget(scroll);
    m_lines = new QVBoxLayout(inner);
    m_lines->setContentsMargins(0, 0, 0, 0);
    m_lines->setSpacing(6);
    scroll->setWidget(inner);
    column->addWidget(scroll, 1);
    column->addSpacing(16);
    addButtons(column);
    // Comes last because it fills m_lines from m_groups and m_apis, which must all be set by now.
    rebuild();
}

// Don't hold on to the returned box: the next toggle replaces it.
QCheckBox* Zo_Permission_Edit::groupBox(int groupId) const
{
    return findChild<QCheckBox*>(QStringLiteral("group:%1").arg(groupId));
}

// The name carries the group id too, since an API listed in two groups has a box in each.
QCheckBox* Zo_Permission_Edit::apiBox(int groupId, int apiId) const
{
    return findChild<QCheckBox*>(QStringLiteral("api:%1:%2").arg(groupId).arg(apiId));
}

void Zo_Permission_Edit::rebuild()
{
    // takeAt() hands over the item but not its widget, so each is disposed of separately. The
    // widget is hidden at once and deleted later from the event loop; the closing stretch has no
    // widget.
    while (QLayoutItem* item = m_lines->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (const Group& g : m_groups) {
        // Needs no parent here: adding it to m_lines gives it to the scroll area's inner widget.
        auto* line = new QWidget();
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto* box = new QCheckBox(zoLiteralLabel(g.title), line);
        box->setObjectName(QStringLiteral("group:%1").arg(g.id));
        box->setChecked(g.value);
        const int gid = g.id;
        // Queued: the box that was clicked is replaced by the rebuild.
        connect(box, &QCheckBox::clicked, this, [this, gid] { toggleGroup(gid); }, Qt::QueuedConnection);
        row->addWidget(box);
        row->addStretch(1);
        for (const auto& [id, name] : g.permissions) {
            auto* api = new QCheckBox(zoLiteralLabel(name), line);
            api->setObjectName(QStringLiteral("api:%1:%2").arg(g.id).arg(id));
            api->setChecked(m_apis.contains(id));
            const int aid = id;
            connect(api, &QCheckBox::clicked, this, [this, aid] { toggleApi(aid); }, Qt::QueuedConnection);
            row->addWidget(api);
        }
        m_lines->addWidget(line);
    }
    m_lines->addStretch(1);
}

// With APIs 3 and 4 in the group and 3, 4, 7 selected, unselecting it leaves 7. The redraw cannot
// loop back here, as setChecked() does not emit clicked.
void Zo_Permission_Edit::toggleGroup(int groupId)
{
    for (Group& g : m_groups) {
        if (g.id != groupId)
            continue;
        g.value = !g.value;
        // Unselecting a group takes its API permissions with it; selecting it adds none.
        if (!g.value)
            for (const auto& p : g.permissions)
                m_apis.removeOne(p.first);
    }
    rebuild();
}

// A newly ticked id goes to the end, so unticking and reticking 3 in 3, 4 gives 4, 3. The group's
// own flag stays as it is.
void Zo_Permission_Edit::toggleApi(int apiId)
{
    if (m_apis.contains(apiId))
        m_apis.removeOne(apiId);
    else
        m_apis << apiId;
    rebuild();
}

// Leaves out the stored ids the template lacks; only result() adds those.
QList<int> Zo_Permission_Edit::selectedGroups() const
{
    QList<int> out;
    for (const Group& g : m_groups)
        if (g.value)
            out << g.id;
    return out;
}

bool Zo_Permission_Edit::validate()
{
    const bool ok = !m_name->text().isEmpty();
    m_nameError->setText(zhen(QStringLiteral("请输入角色名称"), QStringLiteral("Please enter role name")));
    m_nameError->setVisible(!ok);
    return ok;
}

Json Zo_Permission_Edit::result() const
{
    QStringList ids, titles;
    for (const Group& g : m_groups)
        if (g.value) {
            ids << QString::number(g.id);
            titles << g.title;
        }
    // Unknown groups have no title, so "permission_list" can hold more entries than "textlist".
    for (int id : m_unknownGroups)
        ids << QString::number(id);
    // Starts as an array so that an empty selection is sent as [] and not as null.
    Json detail = Json::array();
    for (int id : m_apis)
        detail.push_back(id);
    return Json{{"title", toStd(m_name->text())},
                {"permission_list", toStd(ids.join(QLatin1Char(',')))},
                {"detail", detail},
                {"textlist", toStd(titles.join(QLatin1Char(',')))}};
}
