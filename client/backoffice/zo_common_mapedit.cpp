/*
 * Edits JSON values in nested dialogs. editMapList turns a schema into widgets and writes to a
 * record shared with its caller; its menu button starts EditWechatMenu, which parses the menu text
 * into a MenuEditorDialog and returns new text on Save. Adding or editing an entry there opens
 * EditMenu, whose MenuItemEditor works on its own copy, so the list changes when an accepted copy
 * comes back. Each list change ends in rebuild, which recreates the rows and the indices their
 * buttons hold. The coroutines test that the list widget still exists after a wait.
 */
#include "zo_common_mapedit.h"

#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_overlay.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Strings come back without their JSON quotes, null as empty text, and other values in their JSON
// form, so the number 5 gives "5".
QString textOf(const Json& v)
{
    if (v.is_string())
        return toQString(v.get<std::string>());
    if (v.is_null())
        return QString();
    return toQString(v.dump());
}

QString recordText(const Json& record, const std::string& key)
{
    auto it = record.find(key);
    return it == record.end() ? QString() : textOf(*it);
}

// Names and titles come from data, so the format is fixed; with Qt's automatic detection, a name
// holding HTML tags would be drawn as rich text.
QLabel* plainLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* rowButton(const QString& text, const QString& objectName, bool enabled)
{
    auto* b = new QPushButton(text);
    b->setObjectName(objectName);
    b->setEnabled(enabled);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

// ------------------------------------------------------------------------------------------------
// Item editor

MenuItemEditor::MenuItemEditor(Json item, QWidget* parent) : QWidget(parent), m_item(std::move(item))
{
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->addWidget(plainLabel(zhen(QStringLiteral("名称"), QStringLiteral("Name"))));
    m_name = new QLineEdit(recordText(m_item, "name"));
    m_name->setObjectName(QStringLiteral("name"));
    form->addWidget(m_name);
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& t) { m_item["name"] = toStd(t); });
    // An item with sub-items offers its name alone. The type and value widgets stay null then, so
    // code using them must come after this check or from their own signals.
    if (hasSubItems())
        return;
    m_type = new QComboBox;
    m_type->setObjectName(QStringLiteral("type"));
    m_type->addItems({QStringLiteral("click"), QStringLiteral("view")});
    form->addWidget(m_type);
    m_valueLabel = new QLabel;
    form->addWidget(m_valueLabel);
    m_value = new QLineEdit;
    m_value->setObjectName(QStringLiteral("value"));
    form->addWidget(m_value);
    const QString type = recordText(m_item, "type");
    m_type->setCurrentText(type == QLatin1String("click") ? type : QStringLiteral("view"));
    // Called by hand because the signal is connected afterwards, and setCurrentText emits no
    // change for an entry that is already current. Without it the value field would start
    // unlabelled and empty.
    chooseType(m_type->currentText());
    connect(m_type, &QComboBox::currentTextChanged, this, &MenuItemEditor::chooseType);
    connect(m_value, &QLineEdit::textEdited, this, [this](const QString& t) {
        m_item[m_type->currentText() == QLatin1String("view") ? "url" : "key"] = toStd(t);
    });
}

// Switches the one value field between "url" and "key". The other type's field stays in m_item, so
// going from "view" with the URL "a" to "click" and back shows "a" again; result() drops the one
// that does not fit.
void MenuItemEditor::chooseType(const QString& type)
{
    const bool view = type == QLatin1String("view");
    const char* field = view ? "url" : "key";
    m_item["type"] = toStd(type);
    if (!m_item.contains(field))
        m_item[field] = "";
    m_valueLabel->setText(view ? QStringLiteral("URL") : QStringLiteral("Key"));
    // setText does not emit textEdited, so showing the stored value does not write it back.
    m_value->setText(recordText(m_item, field));
}

// The first failing check is reported. Blanks alone count as empty, but trimming serves the test
// only: the stored text keeps its spaces.
QString MenuItemEditor::problem() const
{
    if (recordText(m_item, "name").trimmed().isEmpty())
        return zhen(QStringLiteral("名称不能为空"), QStringLiteral("Name cannot be empty"));
    if (hasSubItems())
        return QString();
    const QString type = recordText(m_item, "type");
    if (type == QLatin1String("view") && recordText(m_item, "url").trimmed().isEmpty())
        return zhen(QStringLiteral("URL不能为空"), QStringLiteral("URL cannot be empty"));
    if (type == QLatin1String("click") && recordText(m_item, "key").trimmed().isEmpty())
        return zhen(QStringLiteral("KEY不能为空"), QStringLiteral("KEY cannot be empty"));
    return QString();
}

// Builds a fresh object because m_item may hold both "url" and "key" after type switches. With
// sub-items just the name goes back, so editItem must not expect a type then.
Json MenuItemEditor::result() const
{
    Json out = Json::object();
    out["name"] = m_item.value("name", "");
    if (hasSubItems())
        return out;
    const std::string type = m_item.value("type", "view");
    out["type"] = type;
    const char* field = type == "view" ? "url" : "key";
    out[field] = m_item.value(field, "");
    return out;
}

// Suspends until one of three exits sets the pending result: Cancel and a dismissal give nullopt,
// Save gives the item. An exit that did not set it would leave the caller waiting.
QCoro::Task<std::optional<Json>> EditMenu(Json copy, QWidget* context)
{
    ZoPending<std::optional<Json>> result;
    auto* dialog = new ZoDialog(context);
    dialog->setTitle(zhen(QStringLiteral("编辑菜单"), QStringLiteral("Edit Menu")));
    auto* editor = new MenuItemEditor(std::move(copy));
    dialog->setContent(editor);
    dialog->card()->setFixedWidth(600);
    dialog->addButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), QStringLiteral("cancel"),
                      [dialog, result] { dialog->finish([&] { result.set(std::nullopt); }); });
    dialog->addButton(zhen(QStringLiteral("保存"), QStringLiteral("Save")), QStringLiteral("save"),
                      [dialog, editor, result] {
                          const QString problem = editor->problem();
                          // Returning without finish leaves the dialog open and the result
                          // pending, so the user can correct the entry and save again.
                          if (!problem.isEmpty()) {
                              ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")), problem, false, {},
                                          dialog);
                              return;
                          }
                          const Json item = editor->result();
                          dialog->finish([&] { result.set(item); });
                      });
    dialog->onDismiss = [result] { result.set(std::nullopt); };
    dialog->open();
    co_return co_await result;
}

// ------------------------------------------------------------------------------------------------
// Menu list

MenuEditorDialog::MenuEditorDialog(Json items, QWidget* parent) : QWidget(parent), m_items(std::move(items))
{
    if (!m_items.is_array())
        m_items = Json::array();
    setFixedWidth(600);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(8);
    rebuild();
}

// An empty list still gives {"button":[]}, which is not empty text, so a saved empty menu differs
// from a cancelled edit.
QString MenuEditorDialog::resultText() const
{
    return toQString(Json{{"button", m_items}}.dump());
}

// The button is created after this widget, so the constructor's rebuild ran without it; the repeat
// here sets its enabled state.
void MenuEditorDialog::setAddTopButton(QPushButton* button)
{
    m_addTop = button;
    rebuild();
}

// A negative top selects the top-level list, otherwise that item's sub-items. top must be a valid
// index and the item should already have "sub_button", because the non-const operator[] would
// insert a null one.
Json& MenuEditorDialog::listOf(int top)
{
    return top < 0 ? m_items : m_items[size_t(top)]["sub_button"];
}

// Builds the line of a top item (sub is -1) or a sub-item. The buttons capture indices, which hold
// until the list changes and rebuild replaces the rows. Ids are "1" for top item 1 and "1.0" for
// its first sub-item.
QWidget* MenuEditorDialog::itemRow(const QString& name, int top, int sub, bool first, bool last)
{
    const QString id = sub < 0 ? QString::number(top) : QStringLiteral("%1.%2").arg(top).arg(sub);
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(sub < 0 ? 0 : 16, 0, 0, 0);
    auto* label = plainLabel(name);
    label->setObjectName(QStringLiteral("name:") + id);
    line->addWidget(label);
    line->addStretch(1);
    if (sub < 0) {
        auto it = m_items[size_t(top)].find("sub_button");
        // An item without a sub-item array has room for its first one. With kMaxSubItems at 5,
        // four entries leave the button on and five turn it off.
        const bool room = it == m_items[size_t(top)].end() || !it->is_array() || it->size() < size_t(kMaxSubItems);
        auto* add = rowButton(zhen(QStringLiteral("添加子菜单"), QStringLiteral("Add Submenu")),
                              QStringLiteral("addsub:") + id, room);
        connect(add, &QPushButton::clicked, this, [this, top] { velnor::startTask(addSubItem(top)); });
        line->addWidget(add);
    }
    auto* edit = rowButton(zhen(QStringLiteral("编辑"), QStringLiteral("Edit")), QStringLiteral("edit:") + id, true);
    auto* del = rowButton(zhen(QStringLiteral("删除"), QStringLiteral("Delete")), QStringLiteral("delete:") + id, true);
    auto* up = rowButton(zhen(QStringLiteral("上移"), QStringLiteral("Move Up")), QStringLiteral("up:") + id, !first);
    auto* down = rowButton(zhen(QStringLiteral("下移"), QStringLiteral("Move Down")), QStringLiteral("down:") + id, !last);
    connect(edit, &QPushButton::clicked, this, [this, top, sub] { velnor::startTask(editItem(top, sub)); });
    connect(del, &QPushButton::clicked, this, [this, top, sub] { deleteItem(top, sub); });
    connect(up, &QPushButton::clicked, this, [this, top, sub] { moveItem(top, sub, -1); });
    connect(down, &QPushButton::clicked, this, [this, top, sub] { moveItem(top, sub, +1); });
    for (auto* b : {edit, del, up, down})
        line->addWidget(b);
    return row;
}

// Recreates all rows from m_items instead of updating widgets one by one. Every change to the list
// has to end here, or the buttons would go on using outdated indices.
void MenuEditorDialog::rebuild()
{
    // Old rows leave the dialog at once (a pressed button may still be on the stack, so they are
    // deleted later).
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    const int tops = int(m_items.size());
    for (int t = 0; t < tops; ++t) {
        const Json& item = m_items[size_t(t)];
        auto* block = new QFrame;
        block->setObjectName(QStringLiteral("block:%1").arg(t));
        auto* blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 0, 0, 0);
        blockLayout->setSpacing(2);
        blockLayout->addWidget(itemRow(recordText(item, "name"), t, -1, t == 0, t == tops - 1));
        auto subs = item.find("sub_button");
        if (subs != item.end() && subs->is_array()) {
            const int n = int(subs->size());
            for (int s = 0; s < n; ++s)
                blockLayout->addWidget(itemRow(recordText((*subs)[size_t(s)], "name"), t, s, s == 0, s == n - 1));
        }
        m_column->addWidget(block);
    }
    if (tops == 0) {
        auto* empty = plainLabel(zhen(QStringLiteral("暂无菜单"), QStringLiteral("No menu items")));
        empty->setObjectName(QStringLiteral("empty"));
        m_column->addWidget(empty);
    }
    // The top-level limit takes effect here: two items leave the button on, three turn it off. The
    // pointer is null until setAddTopButton is called and again once the button is destroyed.
    if (m_addTop)
        m_addTop->setEnabled(tops < kMaxTopItems);
}

namespace {
Json newItem()
{
    return Json{{"name", ""}, {"type", "view"}, {"url", ""}};
}
}  // namespace

QCoro::Task<> MenuEditorDialog::addTopItem()
{
    QPointer<MenuEditorDialog> self(this);
    const Json start = newItem();
    std::optional<Json> item = co_await EditMenu(start, this);
    // The guard comes before any use of m_items, since the widget can be destroyed while the item
    // dialog is open.
    if (!self || !item)
        co_return;
    m_items.push_back(*item);
    rebuild();
}

QCoro::Task<> MenuEditorDialog::addSubItem(int top)
{
    QPointer<MenuEditorDialog> self(this);
    const Json start = newItem();
    std::optional<Json> item = co_await EditMenu(start, this);
    // top was fixed when the button was pressed, so it is compared with the present size in case
    // the list shrank during the wait.
    if (!self || !item || top >= int(m_items.size()))
        co_return;
    Json& parent = m_items[size_t(top)];
    // The array is created once there is an item for it, so cancelling does not turn a plain item
    // into one with sub-items. Afterwards the parent's own editor offers just its name.
    if (!parent.contains("sub_button") || !parent["sub_button"].is_array())
        parent["sub_button"] = Json::array();
    parent["sub_button"].push_back(*item);
    rebuild();
}

// Sends a reduced copy to the editor and merges the answer into the stored item, found again by
// index after the wait. Keys the editor does not know survive the edit.
QCoro::Task<> MenuEditorDialog::editItem(int top, int sub)
{
    QPointer<MenuEditorDialog> self(this);
    const Json original = sub < 0 ? m_items[size_t(top)] : m_items[size_t(top)]["sub_button"][size_t(sub)];
    Json copy = Json::object();
    copy["name"] = original.value("name", "");
    const bool withSubs = original.contains("sub_button");
    if (withSubs) {
        copy["sub_button"] = original["sub_button"];
    } else {
        const std::string type = original.value("type", "view");
        copy["type"] = type;
        const char* field = type == "view" ? "url" : "key";
        copy[field] = original.value(field, "");
    }
    std::optional<Json> edited = co_await EditMenu(copy, this);
    if (!self || !edited)
        co_return;
    Json& list = listOf(sub < 0 ? -1 : top);
    const size_t index = size_t(sub < 0 ? top : sub);
    if (index >= list.size())
        co_return;
    Json& item = list[index];
    // A changed key keeps its place; a key the new type needs goes at the end; one that no longer
    // fits goes.
    item["name"] = (*edited)["name"];
    // A stored {"name":"A","type":"click","key":"k","x":1} saved as "view" with URL "u" gets the
    // new type and url, loses key and keeps x. An item with sub-items gets its new name and
    // nothing else.
    if (!withSubs) {
        const std::string type = (*edited)["type"].get<std::string>();
        item["type"] = type;
        if (type == "view") {
            item["url"] = (*edited)["url"];
            item.erase("key");
        } else {
            item["key"] = (*edited)["key"];
            item.erase("url");
        }
    }
    rebuild();
}

// Asks first and erases in the callback, which looks the entry up again by index. A top item takes
// its sub-items with it, as they are part of the same JSON value.
void MenuEditorDialog::deleteItem(int top, int sub)
{
    const Json& item = sub < 0 ? m_items[size_t(top)] : m_items[size_t(top)]["sub_button"][size_t(sub)];
    const QString text = zhen(QStringLiteral("是否确认删除菜单"), QStringLiteral("Are you sure you want to delete the menu")) +
                         recordText(item, "name");
    QPointer<MenuEditorDialog> self(this);
    ShowMessage(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")), text, true,
                [self, top, sub](int result) {
                    if (!self || result != MessageResult::Confirm)
                        return;
                    Json& list = self->listOf(sub < 0 ? -1 : top);
                    const size_t index = size_t(sub < 0 ? top : sub);
                    if (index < list.size())
                        list.erase(list.begin() + std::ptrdiff_t(index));
                    self->rebuild();
                },
                this);
}

// Swaps an entry with its neighbour in the same list. moveItem(2, -1, -1) exchanges top items 2
// and 1 along with their sub-items; moveItem(0, 1, +1) exchanges sub-items 1 and 2 of the first
// top item.
void MenuEditorDialog::moveItem(int top, int sub, int by)
{
    Json& list = listOf(sub < 0 ? -1 : top);
    const int index = sub < 0 ? top : sub;
    const int other = index + by;
    if (other < 0 || other >= int(list.size()))
        return;
    std::swap(list[size_t(index)], list[size_t(other)]);
    rebuild();
}

// Empty text opens the editor on an empty list, whereas text without a "button" array returns at
// once and shows no dialog.
QCoro::Task<QString> EditWechatMenu(QString menu, QWidget* context)
{
    Json items = Json::array();
    if (!menu.isEmpty()) {
        const Json parsed = parseJson(menu.toUtf8());
        if (!parsed.is_object() || !parsed.contains("button") || !parsed["button"].is_array())
            co_return QString();  // not a menu this editor can open
        items = parsed["button"];
    }
    ZoPending<QString> result;
    auto* dialog = new ZoDialog(context);
    dialog->setTitle(zhen(QStringLiteral("编辑菜单列表"), QStringLiteral("Edit Menu List")));
    auto* editor = new MenuEditorDialog(std::move(items));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(editor);
    scroll->setMinimumWidth(620);
    // The list's height plus 180, capped at 420: a hint of 100 gives 280, a hint of 300 gives 420.
    scroll->setMinimumHeight(std::min(420, editor->sizeHint().height() + 180));
    dialog->setContent(scroll);
    dialog->addButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), QStringLiteral("cancel"),
                      [dialog, result] { dialog->finish([&] { result.set(QString()); }); });
    QPushButton* addTop =
        dialog->addButton(zhen(QStringLiteral("添加一级菜单"), QStringLiteral("Add First-Level Menu")),
                          QStringLiteral("addtop"), [editor] { velnor::startTask(editor->addTopItem()); });
    dialog->addButton(zhen(QStringLiteral("保存"), QStringLiteral("Save")), QStringLiteral("save"),
                      [dialog, editor, result] {
                          const QString text = editor->resultText();
                          dialog->finish([&] { result.set(text); });
                      });
    editor->setAddTopButton(addTop);
    dialog->onDismiss = [result] { result.set(QString()); };
    dialog->open();
    co_return co_await result;
}

// ------------------------------------------------------------------------------------------------
// Record editor

namespace {

// Pairs record keys with the widgets Confirm reads. The pointers do not own: the widgets live in
// the dialog's tree and are valid as long as it is.
struct MapEditFields {
    std::vector<std::pair<std::string, QLineEdit*>> texts;
    std::vector<std::pair<std::string, QCheckBox*>> switches;
};

// Parameters are taken by value so that the record and key last across the wait, even if the
// dialog that started it closes.
QCoro::Task<> editMenuField(std::shared_ptr<Json> record, std::string key, QWidget* context)
{
    const QString current = recordText(*record, key);
    const QString edited = co_await EditWechatMenu(current, context);
    // Empty text means cancelled or not a menu, so the old value stays; a menu saved with no items
    // arrives as {"button":[]} and is stored.
    if (!edited.isEmpty())
        (*record)[key] = toStd(edited);
}

}  // namespace

// Returns once the dialog is open; the outcome arrives through record and onSaved. The handlers
// hold shared pointers to record and fields, which keep both alive after this function has ended.
void editMapList(std::shared_ptr<Json> record, Json schema, QWidget* context, std::function<void()> onSaved)
{
    if (!record->is_object())
        *record = Json::object();
    auto* dialog = new ZoDialog(context);
    dialog->setTitle(zhen(QStringLiteral("编辑信息"), QStringLiteral("Edit Information")));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(4);
    auto fields = std::make_shared<MapEditFields>();

    for (auto it = schema.begin(); it != schema.end(); ++it) {
        const std::string key = it.key();
        const Json& field = *it;
        if (!field.is_object())
            continue;
        const std::string type = field.value("type", "");
        const QString title = recordText(field, "title");
        const QString name = toQString(key);
        if (type == "string") {
            auto* label = plainLabel(title);
            auto* edit = new QLineEdit(recordText(*record, key));
            edit->setObjectName(QStringLiteral("string:") + name);
            if (field.value("secret", false))
                edit->setEchoMode(QLineEdit::Password);
            column->addWidget(label);
            column->addWidget(edit);
            fields->texts.emplace_back(key, edit);
        } else if (type == "bool") {
            auto* row = new QWidget;
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(plainLabel(title), 1);
            auto* toggle = new QCheckBox;
            toggle->setObjectName(QStringLiteral("bool:") + name);
            auto v = record->find(key);
            // Only the number 1 shows as on; a missing key, 0 or the text "1" shows as off.
            toggle->setChecked(v != record->end() && *v == 1);
            line->addWidget(toggle);
            column->addWidget(row);
            fields->switches.emplace_back(key, toggle);
        } else if (type == "wechatmenu") {
            auto* row = new QWidget;
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(plainLabel(title), 1);
            auto* button = new QPushButton(zhen(QStringLiteral("编辑微信菜单"), QStringLiteral("Edit WeChat Menu")));
            button->setObjectName(QStringLiteral("menu:") + name);
            QObject::connect(button, &QPushButton::clicked, dialog,
                             [record, key, dialog] { velnor::startTask(editMenuField(record, key, dialog)); });
            line->addWidget(button);
            column->addWidget(row);
        } else if (type == "list") {
            QStringList entries;
            if (field.contains("list") && field["list"].is_array())
                for (const Json& e : field["list"])
                    entries << textOf(e);
            auto* combo = new QComboBox;
            combo->setObjectName(QStringLiteral("list:") + name);
            combo->addItems(entries);
            const QString current = recordText(*record, key);
            // A stored value outside the entries is replaced while the dialog is being built: with
            // entries a and b, "c" becomes "a" even if the user then cancels. Without entries the
            // record is left alone.
            if (!entries.isEmpty() && !entries.contains(current))
                (*record)[key] = toStd(entries.first());
            combo->setCurrentText(recordText(*record, key));
            QObject::connect(combo, &QComboBox::textActivated, dialog,
                             [record, key](const QString& t) { (*record)[key] = toStd(t); });
            column->addWidget(combo);
        } else {
            continue;
        }
    }
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    scroll->setMinimumWidth(480);
    QWidget* host = ZoDialog::hostFor(context);
    // The area may ask for 65% of the host's height, but at least 200. With a host 800 high, room
    // is 520, so content of 300 asks for 304 and content of 900 for 520.
    const int room = host ? int(host->height() * 0.65) : 600;
    scroll->setMinimumHeight(std::min(body->sizeHint().height() + 4, std::max(room, 200)));
    dialog->setContent(scroll);

    // Leaves text and switch values unwritten; list choices and menu edits already made remain in
    // the record.
    dialog->addButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), QStringLiteral("cancel"),
                      [dialog] { dialog->finish(); });
    dialog->addButton(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")), QStringLiteral("confirm"),
                      [dialog, record, fields, onSaved] {
                          // Text fields are stored as strings whatever they held before: a number
                          // 5, shown as "5", comes back as text.
                          for (const auto& [key, edit] : fields->texts)
                              (*record)[key] = toStd(edit->text());
                          for (const auto& [key, toggle] : fields->switches)
                              (*record)[key] = toggle->isChecked() ? 1 : 0;
                          // Runs after the record is filled, so the callback sees the new values;
                          // an empty function is allowed.
                          if (onSaved)
                              onSaved();
                          dialog->finish();
                      });
    dialog->open();
}
