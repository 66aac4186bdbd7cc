/*
 * Edits a JSON array of parameters in place through rows of name and value. The array is shared
 * with the code that passed it in, so a change is written straight into it and onChanged then
 * reports it. An entry's name is itself a key of the entry, which is why partsOf() has to search
 * for it and openEditor() builds a new object to store it. Row buttons know their entry by index
 * alone, so each change made here ends in rebuild(), which numbers the rows anew.
 */
#include "af_plugin_params.h"

#include "common/zo_common_controls.h"
#include "common/zo_common_dialogs.h"
#include "common/zo_common_overlay.h"
#include "common/zo_globalvar.h"
#include "common/zo_icons.h"
#include "gen_l10n/app_localizations.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace af_plugin_params_detail {

// The keys reserved for an entry's metadata; partsOf() skips them in its search for the
// parameter's name.
bool isMetaKey(const std::string& key)
{
    return key == "description" || key == "datatype";
}

QLabel* boxedText(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    QFont f = label->font();
    f.setPixelSize(12);
    label->setFont(f);
    label->setToolTip(text);
    label->setStyleSheet(QStringLiteral("border:1px solid %1;padding:0 2px;").arg(zo_theme::theme().border.name()));
    // An explicit minimum lets the label become narrower than its text, so a long name or value
    // cannot push the row's buttons out; the tooltip has the full text.
    label->setMinimumWidth(20);
    label->setText(text);
    return label;
}

}  // namespace af_plugin_params_detail

using namespace af_plugin_params_detail;

Af_ParamListView::Af_ParamListView(std::shared_ptr<Json> list, std::function<void()> onChanged, bool masked, bool readOnly,
                                   QWidget* parent)
    : QWidget(parent), m_list(std::move(list)), m_onChanged(std::move(onChanged)), m_masked(masked), m_readOnly(readOnly)
{
    // A missing list or one that is not an array is replaced by a new empty array, so the other
    // methods use m_list without testing it. Edits then go to this new array and not to the
    // caller's object.
    if (!m_list || !m_list->is_array())
        m_list = std::make_shared<Json>(Json::array());
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(4, 4, 4, 4);
    m_rows->setSpacing(0);
    rebuild();
}

int Af_ParamListView::contentHeight() const
{
    // Three entries give 3 * 20 + 40 = 100. The fixed 40 is counted for a read-only list too,
    // although that has no add row.
    return int(m_list->size()) * kRowHeight + 40;
}

// Splits an entry without changing it: {"limit": "5", "datatype": "integer"} gives the name limit,
// the value 5 and the type integer. Something that is not an object gives empty parts with the
// type string.
Af_ParamListView::EntryParts Af_ParamListView::partsOf(const Json& raw)
{
    EntryParts out;
    out.datatype = QStringLiteral("string");
    // An entry that is itself a list is read through its first element.
    const Json& entry = (raw.is_array() && !raw.empty()) ? raw.front() : raw;
    if (!entry.is_object())
        return out;
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        if (isMetaKey(it.key()))
            continue;
        out.name = toQString(it.key());
        // Tells openEditor() that the value is a structure, which one text field could not edit.
        out.nested = it->is_array() || it->is_object();
        // A string is shown without quotes and null as empty text; other values are shown as JSON
        // text.
        out.value = it->is_string() ? toQString(it->get<std::string>()) : (it->is_null() ? QString() : jsonText(*it));
        // The first key that is not metadata is the name; later ones are not looked at.
        break;
    }
    out.description = jsonString(entry, "description");
    out.datatype = jsonString(entry, "datatype", QStringLiteral("string"));
    return out;
}

// Recreates the rows and the add button from m_list. Old widgets are hidden at once, since they
// remain children of this view until their deferred deletion runs.
void Af_ParamListView::rebuild()
{
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (int i = 0; i < int(m_list->size()); ++i) {
        const EntryParts p = partsOf((*m_list)[size_t(i)]);
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("paramRow"));
        row->setFixedHeight(kRowHeight);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(2);
        QLabel* name = boxedText(p.name, QStringLiteral("paramName"), row);
        // Eight bullets whatever the length, so the length is not shown either; an empty value
        // stays empty, so a missing one can still be noticed.
        const QString shown = m_masked && !p.value.isEmpty() ? QString(8, QChar(0x2022)) : p.value;
        QLabel* value = boxedText(shown, QStringLiteral("paramValue"), row);
        // boxedText() has put the bullets into the tooltip, where they would tell nothing.
        if (m_masked)
            value->setToolTip(QString());
        h->addWidget(name, 4);
        h->addWidget(value, 4);
        if (!m_readOnly) {
            QPointer<Af_ParamListView> self(this);
            // The captured index holds until the next rebuild(). As the array is shared and may
            // also change elsewhere, the handlers compare the index with the current size before
            // using it.
            auto* edit = new Zo_IconButton(18, 18, zoIcon(ZoIcon::Edit), 14, [self, i] {
                if (self)
                    self->editEntry(i);
            }, row);
            edit->setObjectName(QStringLiteral("paramEdit"));
            auto* del = new Zo_IconButton(18, 18, zoIcon(ZoIcon::Delete, zo_theme::theme().deleteIcon), 14, [self, i] {
                if (self)
                    self->deleteEntry(i);
            }, row);
            del->setObjectName(QStringLiteral("paramDelete"));
            h->addWidget(edit);
            h->addWidget(del);
        }
        m_rows->addWidget(row);
    }
    if (!m_readOnly) {
        auto* add = new QPushButton(zhen(QStringLiteral("添加键值对"), QStringLiteral("Add Key-Value Pair")), this);
        add->setObjectName(QStringLiteral("paramAdd"));
        add->setFlat(true);
        add->setCursor(Qt::PointingHandCursor);
        connect(add, &QPushButton::clicked, this, &Af_ParamListView::addEntry);
        m_rows->addWidget(add, 0, Qt::AlignHCenter);
    }
    // Takes up the spare height so that the rows stay together at the top.
    m_rows->addStretch();
}

void Af_ParamListView::addEntry()
{
    // A negative index makes openEditor() start from an empty entry and append the result.
    openEditor(-1);
}

void Af_ParamListView::editEntry(int index)
{
    if (index >= 0 && index < int(m_list->size()))
        openEditor(index);
}

void Af_ParamListView::deleteEntry(int index)
{
    QPointer<Af_ParamListView> self(this);
    ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                zhen(QStringLiteral("确认删除键值对？"), QStringLiteral("Are you sure you want to delete the key-value pair?")), true,
                [self, index](int result) {
                    // The list may have become shorter while the question was open, so the index
                    // is tested again here.
                    if (!self || result != MessageResult::Confirm || index >= int(self->m_list->size()))
                        return;
                    self->m_list->erase(self->m_list->begin() + index);
                    // The rows are rebuilt before the callback, so the owner finds the view
                    // already matching the list.
                    self->rebuild();
                    if (self->m_onChanged)
                        self->m_onChanged();
                },
                this);
}

// Shows one entry in a dialog and writes it back only on confirm; cancelling leaves the list
// untouched.
void Af_ParamListView::openEditor(int index)
{
    const bool isNew = index < 0;
    // A copy, so the confirm handler can still take the nested value from it if the list changes
    // while the dialog is open.
    const Json old = isNew ? Json::object() : (*m_list)[size_t(index)];
    const EntryParts p = partsOf(old);
    auto* dialog = new ZoDialog(this, false);
    dialog->setObjectName(QStringLiteral("paramDialog"));
    dialog->setTitle(zhen(QStringLiteral("添加键值对"), QStringLiteral("Add Key-Value Pair")));
    auto* form = new QWidget(dialog);
    auto* layout = new QFormLayout(form);
    auto* key = new QLineEdit(p.name, form);
    key->setObjectName(QStringLiteral("paramKey"));
    auto* description = new QLineEdit(p.description, form);
    description->setObjectName(QStringLiteral("paramDescription"));
    auto* type = new QComboBox(form);
    type->setObjectName(QStringLiteral("paramType"));
    type->addItems({QStringLiteral("string"), QStringLiteral("integer"), QStringLiteral("float"), QStringLiteral("bool")});
    // A type outside the four offered is added as a further choice; otherwise confirming a plain
    // entry without touching this field would change its type.
    if (type->findText(p.datatype) < 0)
        type->addItem(p.datatype);
    type->setCurrentText(p.datatype);
    auto* value = new QLineEdit(p.value, form);
    value->setObjectName(QStringLiteral("paramValueField"));
    if (m_masked)
        value->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    layout->addRow(QStringLiteral("Key"), key);
    layout->addRow(zhen(QStringLiteral("描述"), QStringLiteral("Description")), description);
    if (!p.nested) {
        layout->addRow(zhen(QStringLiteral("数据类型"), QStringLiteral("Data Type")), type);
        layout->addRow(QStringLiteral("Value"), value);
    }
    dialog->setContent(form);
    dialog->addButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), QStringLiteral("cancel"), [dialog] { dialog->finish(); });
    QPointer<Af_ParamListView> self(this);
    dialog->addButton(zhen(QStringLiteral("添加"), QStringLiteral("Add")), QStringLiteral("confirm"),
                      [self, dialog, key, description, type, value, old, p, index, isNew] {
                          Json entry = Json::object();
                          if (p.nested) {
                              // Unwraps a list entry just as partsOf() does, so that p.name is
                              // looked up in the object it came from. Renaming a to b turns {"a":
                              // [...]} into {"b": [...]} with the type dict.
                              const Json& base = (old.is_array() && !old.empty()) ? old.front() : old;
                              entry[toStd(key->text())] = base.value(toStd(p.name), Json::array());
                              entry["description"] = toStd(description->text());
                              entry["datatype"] = "dict";
                          } else {
                              // The value is stored as text whatever the type: 5 entered as
                              // integer becomes "5" with the datatype "integer".
                              entry[toStd(key->text())] = toStd(value->text());
                              entry["description"] = toStd(description->text());
                              entry["datatype"] = toStd(type->currentText());
                          }
                          // The entry is complete before the dialog finishes and is captured by
                          // value, because the fields it was read from belong to the dialog.
                          dialog->finish([self, entry, index, isNew] {
                              if (!self)
                                  return;
                              // A new entry goes to the end. An edited one replaces its old place,
                              // and if that index no longer exists the edit is dropped, with no
                              // rebuild and no callback.
                              if (isNew)
                                  self->m_list->push_back(entry);
                              else if (index < int(self->m_list->size()))
                                  (*self->m_list)[size_t(index)] = entry;
                              else
                                  return;
                              self->rebuild();
                              if (self->m_onChanged)
                                  self->m_onChanged();
                          });
                      });
    dialog->open();
}
