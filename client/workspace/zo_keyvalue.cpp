/*
 * Shows a parameter list as rows of name, value and two icons, and edits its entries through a
 * modal dialog. keyValueList reads the list from its controller; adding, editing and deleting
 * write to that list and then call changed(), which redraws and tells the owner. KeyValueDialog
 * takes starting values from a copy of the entry, fills its fields with them and composes a new
 * entry in result(). For sub-pairs it holds a controller and a keyValueList of its own, whose rows
 * open further dialogs, so nesting recurses. Adding and editing are coroutines that check the
 * widget and controller again after the dialog closes.
 */
#include "zo_keyvalue.h"

#include "kit/zo_plain_text.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_overlay.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_icons.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The entry a row reads: an entry that is itself a list is read through its first element.
const Json& kvEntryOf(const Json& entry)
{
    // Static because the function returns a reference, which must stay valid after the call when
    // there is no entry to point at.
    static const Json none = Json::object();
    if (entry.is_array())
        return entry.empty() ? none : entry.front();
    return entry.is_object() ? entry : none;
}

bool kvIsMetaKey(const std::string& key)
{
    return key == "description" || key == "datatype";
}

// Strings come without JSON quotes, null as an empty text, anything else as its JSON text: 5 gives
// "5", true gives "true".
QString kvText(const Json& value)
{
    if (value.is_string())
        return toQString(value.get<std::string>());
    if (value.is_null())
        return {};
    return toQString(value.dump());
}

// A one-line label in a bordered box, cut with an ellipsis.
class KvCell : public QLabel {
public:
    explicit KvCell(QWidget* parent) : QLabel(parent)
    {
        // Without an explicit minimum a label asks for the width of its text, and a long value
        // would keep the row from shrinking.
        setMinimumWidth(1);
        // Values that look like markup are shown literally.
        setTextFormat(Qt::PlainText);
    }
    // The full text is kept apart from the shown one, because QLabel holds only the shortened text
    // and could not restore the rest when the cell grows.
    void setFull(const QString& text)
    {
        m_full = text;
        setToolTip(text);
        updateShown();
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        updateShown();
    }

private:
    void updateShown()
    {
        const int room = std::max(0, contentsRect().width() - 4);
        QLabel::setText(fontMetrics().elidedText(m_full, Qt::ElideRight, room));
    }
    QString m_full;
};

}  // namespace

// Anything but an array starts as an empty list, since the editor indexes the value and appends to
// it as an array.
keyValueListController::keyValueListController(Json list, QObject* parent) : QObject(parent), value(std::move(list))
{
    if (!value.is_array())
        value = Json::array();
}

keyValueList::keyValueList(keyValueListController* controller, OnChanged onChanged, double scale, QWidget* parent, bool masked)
    : QWidget(parent), m_controller(controller), m_onChanged(std::move(onChanged)), m_scale(scale), m_masked(masked)
{
    setObjectName(QStringLiteral("keyValueList"));
    // The layout has to exist before redraw(), which begins by emptying it.
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    redraw();
    // The rows take the theme's colours when drawn: drawn again after a change of theme.
    zo_theme::follow(this, [this] { redraw(); }, false);
}

// The extra row is the add button: 3 entries at scale 1 take 20 * 4 = 80 pixels, at scale 1.5 they
// take 120.
int keyValueList::heightFor(int entries, double scale)
{
    return int(std::lround(20 * scale * (entries + 1)));
}

QString keyValueList::nameOf(const Json& entry)
{
    const Json& e = kvEntryOf(entry);
    for (auto it = e.begin(); it != e.end(); ++it)
        if (!kvIsMetaKey(it.key()))
            return toQString(it.key());
    return {};
}

// Returns a copy, so the result stays usable after the list changes; an entry without a name key
// yields an empty text.
Json keyValueList::valueOf(const Json& entry)
{
    const Json& e = kvEntryOf(entry);
    for (auto it = e.begin(); it != e.end(); ++it)
        if (!kvIsMetaKey(it.key()))
            return *it;
    return Json("");
}

QString keyValueList::descriptionOf(const Json& entry)
{
    const Json& e = kvEntryOf(entry);
    auto it = e.find("description");
    return it == e.end() ? QString() : kvText(*it);
}

QString keyValueList::datatypeOf(const Json& entry)
{
    const Json& e = kvEntryOf(entry);
    auto it = e.find("datatype");
    return it == e.end() ? QStringLiteral("string") : kvText(*it);
}

// Recurses through valueOf(), so deeper lists appear as brackets within brackets: [{"a": "1"},
// {"b": [{"c": "2"}]}] reads "[a: 1, b: [c: 2]]". An empty list reads "[]".
QString keyValueList::valueText(const Json& value)
{
    if (value.is_string())
        return toQString(value.get<std::string>());
    if (value.is_array() || value.is_object()) {
        // A lone object counts as a list of one sub-entry, so of {"a": "1", "b": "2"} only the
        // first pair is shown, as "[a: 1]".
        const Json list = value.is_array() ? value : Json::array({value});
        QStringList parts;
        for (const Json& sub : list)
            parts << nameOf(sub) + QStringLiteral(": ") + valueText(valueOf(sub));
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    return kvText(value);
}

void keyValueList::setScale(double scale)
{
    if (scale == m_scale)
        return;
    m_scale = scale;
    redraw();
}

// Rebuilds all rows rather than updating them, because the icons of each row hold its index and a
// deletion shifts the indexes after it. Whoever changes the controller's list directly has to call
// this, as switchToNested() does.
void keyValueList::redraw()
{
    // takeAt() hands over the layout item but not its widget, so both need disposing of. The
    // widgets go through deleteLater() because a redraw can start from one of their own signals;
    // hiding them first keeps the old rows from showing until then.
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // Once the controller is gone the list counts as empty and just the add button remains.
    const Json list = m_controller ? m_controller->value : Json::array();
    // The lower bound of 1 keeps sizes valid at very small scales; a font's pixel size in
    // particular must be greater than zero.
    const int rowHeight = std::max(1, int(std::lround(20 * m_scale)));
    const int iconSize = std::max(1, int(std::lround(14 * m_scale)));
    QFont font = this->font();
    font.setPixelSize(std::max(1, int(std::lround(12 * m_scale))));
    // The texts take the theme's colours wherever the list is placed (a dialog, a node card).
    const zo_theme_color& theme = zo_theme::theme();
    const QString cellStyle =
        QStringLiteral("QLabel { border: 1px solid %1; padding: 0 2px; color: %2; }").arg(theme.border.name(), theme.text.name());

    for (int i = 0; i < int(list.size()); ++i) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("kvRow"));
        row->setFixedHeight(rowHeight);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        auto* name = new KvCell(row);
        name->setObjectName(QStringLiteral("kvName"));
        name->setFont(font);
        name->setStyleSheet(cellStyle);
        name->setFull(nameOf(list[size_t(i)]));
        auto* value = new KvCell(row);
        value->setObjectName(QStringLiteral("kvValue"));
        value->setFont(font);
        value->setStyleSheet(cellStyle);
        const QString shown = valueText(valueOf(list[size_t(i)]));
        // A masked value becomes eight dots whatever its length, in the cell and in its tooltip
        // alike. An empty value stays empty, so a missing value can still be told from a hidden
        // one.
        value->setFull(m_masked && !shown.isEmpty() ? QString(8, QChar(0x2022)) : shown);
        // The helper captures the row's locals by reference and is used just within this pass of
        // the loop; the actions outlive it and therefore capture the index by value.
        auto makeIcon = [&](ZoIcon icon, const QColor& color, const QString& objectName, std::function<void()> action) {
            auto* b = new QToolButton(row);
            b->setObjectName(objectName);
            b->setAutoRaise(true);
            b->setIcon(zoIcon(icon, color));
            b->setIconSize(QSize(iconSize, iconSize));
            b->setFixedHeight(rowHeight);
            // The ignored width hint leaves the icon's share of the row to the stretch factors
            // below.
            b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            connect(b, &QToolButton::clicked, this, std::move(action));
            return b;
        };
        // Name and value share the width equally; each icon takes a quarter of a name box.
        h->addWidget(name, 4);
        h->addWidget(value, 4);
        h->addWidget(makeIcon(ZoIcon::Edit, theme.text, QStringLiteral("kvEdit"), [this, i] { editEntry(i); }), 1);
        h->addWidget(makeIcon(ZoIcon::Delete, theme.deleteIcon, QStringLiteral("kvDelete"), [this, i] { deleteEntry(i); }), 1);
        m_column->addWidget(row);
    }
    auto* add = new QPushButton(zhen(QStringLiteral("添加键值对"), QStringLiteral("Add Key-Value Pair")), this);
    add->setObjectName(QStringLiteral("kvAdd"));
    add->setFlat(true);
    add->setFont(font);
    add->setFixedHeight(rowHeight);
    add->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }").arg(theme.text.name()));
    connect(add, &QPushButton::clicked, this, &keyValueList::addEntry);
    m_column->addWidget(add);
    // The height is fixed to the content, so the dialog can read it right after a redraw to size
    // its scroll box.
    setFixedHeight(heightFor(int(list.size()), m_scale));
}

// Redraws before calling the owner, because an owner may read the new height in its callback, as
// the sub-pair box does. With the controller gone there is nothing to report on, and the callback
// is skipped.
void keyValueList::changed()
{
    redraw();
    if (m_onChanged && m_controller)
        m_onChanged(m_controller);
}

void keyValueList::addEntry()
{
    velnor::startTask(addTask());
}

void keyValueList::editEntry(int index)
{
    velnor::startTask(editTask(index));
}

// Appends the entry the dialog yields. The widget or its controller may be destroyed while the
// dialog is open, so the guard on the widget is tested first and members are touched after that.
QCoro::Task<> keyValueList::addTask()
{
    QPointer<keyValueList> self(this);
    Json empty = Json::object();
    const std::optional<Json> entry = co_await KeyValueDialog::show(std::move(empty), this, m_masked);
    if (!self || !entry || !m_controller)
        co_return;
    m_controller->value.push_back(*entry);
    changed();
}

// Replaces an entry with the dialog's result. The dialog gets a normalised copy: the name first,
// then a description ("" if absent) and a type ("string" if absent). An entry that is itself a
// list is edited through its first element and written back as a single map.
QCoro::Task<> keyValueList::editTask(int index)
{
    QPointer<keyValueList> self(this);
    if (!m_controller || index < 0 || index >= int(m_controller->value.size()))
        co_return;
    // This reference points into the list and must not be used past the co_await, during which the
    // list may be changed.
    const Json& current = m_controller->value[size_t(index)];
    Json pair = Json::object();
    // The name goes in before the two describing keys, because the dialog takes the first key as
    // the parameter's name.
    pair[toStd(nameOf(current))] = valueOf(current);
    pair["description"] = toStd(descriptionOf(current));
    pair["datatype"] = toStd(datatypeOf(current));
    const std::optional<Json> entry = co_await KeyValueDialog::show(std::move(pair), this, m_masked);
    // The index is tested against the size again, since the list may have become shorter while the
    // dialog was open.
    if (!self || !entry || !m_controller || index >= int(m_controller->value.size()))
        co_return;
    m_controller->value[size_t(index)] = *entry;
    changed();
}

void keyValueList::deleteEntry(int index)
{
    QPointer<keyValueList> self(this);
    // The callback can run after this function has returned, so it holds a guarded pointer and
    // checks the widget, the controller and the index anew before erasing.
    auto confirmed = [self, index](int result) {
        if (!self || result != MessageResult::Confirm || !self->m_controller)
            return;
        Json& list = self->m_controller->value;
        if (index < 0 || index >= int(list.size()))
            return;
        list.erase(list.begin() + index);
        self->changed();
    };
    ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                                  zhen(QStringLiteral("确认删除键值对？"),
                                       QStringLiteral("Are you sure you want to delete the key-value pair?")),
                                  true, confirmed, this);
}

// ---- the dialog ----

KeyValueDialog::KeyValueDialog(Json pair, QWidget* context, bool masked)
    : m_pair(std::move(pair)), m_context(context), m_masked(masked), m_subs(new keyValueListController(Json::array(), this))
{
    // An empty map or a value that is no map means a new pair: the fields start blank, the type is
    // "string" and the form offers the sub-pair button.
    m_newPair = !m_pair.is_object() || m_pair.empty();
    if (m_newPair)
        return;
    // Starting values, taken once: the first key and its value, then "description" and
    // "datatype" where they follow it.
    auto it = m_pair.begin();
    const Json first = *it;
    for (++it; it != m_pair.end(); ++it) {
        if (it.key() == "description" && it->is_string())
            m_descriptionStart = toQString(it->get<std::string>());
        else if (it.key() == "datatype" && it->is_string())
            m_datatype = toQString(it->get<std::string>());
    }
    m_keyStart = toQString(m_pair.begin().key());
    if (first.is_array()) {
        m_subs->value = first;
        m_nested = true;
    } else if (first.is_object()) {
        // A single map becomes a list of one, {"a": "1"} turning into [{"a": "1"}], because the
        // sub-pair list works on arrays. result() then stores it as a list too.
        m_subs->value = Json::array({first});
        m_nested = true;
    } else {
        // A number or a flag becomes text here and is stored as text by result(); the chosen data
        // type alone tells what it stands for.
        m_valueStart = kvText(first);
    }
}

// Keeps the dialog object alive for as long as exec() is awaited and then leaves its deletion to
// the event loop; the result is held in a local by then.
QCoro::Task<std::optional<Json>> KeyValueDialog::show(Json pair, QWidget* context, bool masked)
{
    auto* d = new KeyValueDialog(std::move(pair), context, masked);
    const std::optional<Json> out = co_await d->exec();
    d->deleteLater();
    co_return out;
}

// Builds the window and suspends until one of its ways out sets the shared pending result: "Add"
// sets an entry; "Cancel", a dismissal and the window's destruction set nothing.
QCoro::Task<std::optional<Json>> KeyValueDialog::exec()
{
    ZoPending<std::optional<Json>> done;
    m_dialog = new ZoDialog(m_context);
    m_dialog->setObjectName(QStringLiteral("keyValueDialog"));
    // A pair opened from inside another pair's dialog names its level and the key it sits
    // under, and stands lower and further right, so the open levels can be told apart.
    int depth = 1;
    QString parentKey;
    // The search stops at the nearest enclosing dialog, which already carries its own depth, so
    // the new depth is that one plus 1. Without such an ancestor the depth stays 1.
    for (QWidget* w = m_context; w; w = w->parentWidget())
        if (const QVariant level = w->property("kvDepth"); level.isValid()) {
            depth = level.toInt() + 1;
            if (auto* key = qobject_cast<QLineEdit*>(w->property("kvKeyField").value<QObject*>()))
                parentKey = key->text();
            break;
        }
    m_dialog->setProperty("kvDepth", depth);
    QString title = zhen(QStringLiteral("添加键值对"), QStringLiteral("Add Key-Value Pair"));
    if (depth > 1)
        title += zhen(QStringLiteral("（第%1层）"), QStringLiteral(" (level %1)")).arg(depth);
    m_dialog->setTitle(title);
    if (depth > 1) {
        // The shift stops growing at the fourth level: level 2 gives 32 and margins of 64, levels
        // 4 and 5 both give 96 and margins of 192.
        const int shift = std::min(3, depth - 1) * 32;
        m_dialog->layout()->setContentsMargins(2 * shift, 2 * shift, 0, 0);
        auto* under = new QLabel(parentKey.isEmpty() ? zhen(QStringLiteral("上一层键值对的子键值对"), QStringLiteral("A sub-pair of the level above"))
                                                     : zhen(QStringLiteral("“%1”的子键值对"), QStringLiteral("A sub-pair of \"%1\"")).arg(parentKey));
        under->setObjectName(QStringLiteral("kvParent"));
        under->setTextFormat(Qt::PlainText);
        m_dialog->bodyLayout()->addWidget(under);
    }
    buildForm();
    // Set after buildForm(), which creates the field. A dialog opened from inside this one reads
    // the key's current text through this property.
    m_dialog->setProperty("kvKeyField", QVariant::fromValue<QObject*>(m_key));
    m_dialog->onDismiss = [done] { done.set(std::nullopt); };
    m_dialog->addButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), QStringLiteral("cancel"), [this, done] {
        m_dialog->finish([done] { done.set(std::nullopt); });
    });
    m_dialog->addButton(zhen(QStringLiteral("添加"), QStringLiteral("Add")), QStringLiteral("add"), [this, done] {
        // The entry is composed before finish() begins, while the fields still exist, and is
        // carried by value into the closing callback.
        const Json out = result();
        m_dialog->finish([done, out] { done.set(out); });
    });
    // If the window is destroyed without a button or a dismissal, this still ends the wait, and
    // the awaiting coroutine does not stay suspended.
    connect(m_dialog, &QObject::destroyed, this, [done] { done.set(std::nullopt); });
    m_dialog->open();
    co_return co_await done;
}

// Creates both the plain and the nested form and shows one of them, so switchToNested() has just
// to swap visibility. The key and description fields stand above both and keep their text through
// the switch.
void KeyValueDialog::buildForm()
{
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    const QString fieldStyle = QStringLiteral("QLineEdit { border: 1px solid #888; border-radius: 5px; padding: 4px; }");
    auto field = [&](const QString& label, const QString& objectName, const QString& text) {
        column->addWidget(zoPlain(new QLabel(label, form)));
        auto* edit = new QLineEdit(text, form);
        edit->setObjectName(objectName);
        edit->setStyleSheet(fieldStyle);
        edit->setMinimumWidth(260);
        column->addWidget(edit);
        return edit;
    };
    m_key = field(QStringLiteral("Key"), QStringLiteral("kvKey"), m_keyStart);
    m_description = field(zhen(QStringLiteral("描述"), QStringLiteral("Description")), QStringLiteral("kvDescription"),
                          m_descriptionStart);

    // The plain form: data type and value, and for a new pair the sub-pair button.
    m_plainRows = new QWidget(form);
    auto* plain = new QVBoxLayout(m_plainRows);
    plain->setContentsMargins(0, 0, 0, 0);
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(new QLabel(zhen(QStringLiteral("数据类型"), QStringLiteral("Data Type")), m_plainRows));
    m_type = new QComboBox(m_plainRows);
    m_type->setObjectName(QStringLiteral("kvType"));
    m_type->addItems({QStringLiteral("string"), QStringLiteral("integer"), QStringLiteral("float"), QStringLiteral("bool")});
    // A type other than the four plain ones (a "dict" left without sub-pairs) is shown as the
    // text it is, until the user chooses one.
    if (m_type->findText(m_datatype) < 0)
        m_type->addItem(m_datatype);
    // The type has to be among the items by now, because a combo box that is not editable ignores
    // a text it does not hold. The signal is connected afterwards, so m_datatype changes only on
    // later selections.
    m_type->setCurrentText(m_datatype);
    connect(m_type, &QComboBox::currentTextChanged, this, [this](const QString& t) { m_datatype = t; });
    typeRow->addWidget(m_type, 1);
    plain->addLayout(typeRow);
    plain->addWidget(new QLabel(QStringLiteral("Value"), m_plainRows));
    m_value = new QLineEdit(m_valueStart, m_plainRows);
    m_value->setObjectName(QStringLiteral("kvValue"));
    m_value->setStyleSheet(fieldStyle);
    if (m_masked) {
        // The value shows in the clear only while "Show" is pressed in.
        m_value->setEchoMode(QLineEdit::Password);
        auto* valueRow = new QHBoxLayout;
        valueRow->addWidget(m_value, 1);
        auto* reveal = new QToolButton(m_plainRows);
        reveal->setObjectName(QStringLiteral("kvReveal"));
        reveal->setCheckable(true);
        reveal->setText(zhen(QStringLiteral("显示"), QStringLiteral("Show")));
        connect(reveal, &QToolButton::toggled, this, [this, reveal](bool shown) {
            m_value->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
            reveal->setText(shown ? zhen(QStringLiteral("隐藏"), QStringLiteral("Hide")) : zhen(QStringLiteral("显示"), QStringLiteral("Show")));
        });
        valueRow->addWidget(reveal);
        plain->addLayout(valueRow);
    } else {
        plain->addWidget(m_value);
    }
    // Only a new pair can turn from plain to nested; an existing plain entry is edited as a plain
    // value.
    if (m_newPair) {
        m_addSub = new QPushButton(zhen(QStringLiteral("添加子键值对"), QStringLiteral("Add Sub Key-Value Pair")), m_plainRows);
        m_addSub->setObjectName(QStringLiteral("kvAddSub"));
        connect(m_addSub, &QPushButton::clicked, this, [this] { velnor::startTask(addSubPair()); });
        plain->addWidget(m_addSub);
    }
    column->addWidget(m_plainRows);

    // The nested form: the sub-pairs in a box 240 wide and at most 200 high, scrolling when
    // there are more than fit.
    m_subBox = new QScrollArea(form);
    m_subBox->setObjectName(QStringLiteral("kvSubBox"));
    m_subBox->setFrameShape(QFrame::NoFrame);
    m_subBox->setWidgetResizable(true);
    m_subBox->setFixedWidth(240);
    m_subBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_subBox->viewport()->setAutoFillBackground(false);  // the dialog's own background shows
    // The callback uses m_subList, which is assigned once the constructor has returned. That works
    // because the constructor calls redraw() and not changed(), so the callback cannot run before
    // the assignment.
    m_subList = new keyValueList(m_subs, [this](keyValueListController*) {
        m_subBox->setFixedHeight(std::min(200, m_subList->height() + 2));
    }, 1.0, nullptr, m_masked);
    m_subBox->setWidget(m_subList);
    // Has to follow setWidget(), which turns the widget's background filling on.
    m_subList->setAutoFillBackground(false);
    // Sets the first height, as the callback runs only on changes. Two sub-pairs take 20 * 3 + 2 =
    // 62 pixels; with nine the sum is 202, so the box stays at 200 and scrolls.
    m_subBox->setFixedHeight(std::min(200, m_subList->height() + 2));
    column->addSpacing(8);
    column->addWidget(m_subBox);

    m_plainRows->setVisible(!m_nested);
    m_subBox->setVisible(m_nested);
    m_dialog->setContent(form);
}

// The sub-pair was put straight into the controller's list, past changed(), so the redraw and the
// new box height are done here.
void KeyValueDialog::switchToNested()
{
    m_nested = true;
    m_subList->redraw();
    m_subBox->setFixedHeight(std::min(200, m_subList->height() + 2));
    m_plainRows->hide();
    m_subBox->show();
}

// Adds the first sub-pair of a new entry; afterwards the plain rows with their button are hidden
// and the list's own add button takes over. Cancelling leaves the plain form as it was.
QCoro::Task<> KeyValueDialog::addSubPair()
{
    QPointer<KeyValueDialog> self(this);
    // The window's card as context lets the inner dialog find this one among its ancestors and
    // take the next depth.
    QWidget* context = m_dialog ? m_dialog->card() : m_context.data();
    Json empty = Json::object();
    const std::optional<Json> entry = co_await KeyValueDialog::show(std::move(empty), context, m_masked);
    if (!self || !entry || !m_dialog)
        co_return;
    m_subs->value.push_back(*entry);
    switchToNested();
}

// Falls back to the starting values while the form has not been built. The key is written first,
// as readers of an entry take its first key as the name.
Json KeyValueDialog::result() const
{
    const std::string key = toStd(m_key ? m_key->text() : m_keyStart);
    const std::string description = toStd(m_description ? m_description->text() : m_descriptionStart);
    Json out = Json::object();
    // With sub-pairs, a dictionary. Once every sub-pair was deleted, a plain entry with the value
    // text (empty) under the type held so far ("dict" for an entry opened as one).
    if (!m_subs->value.empty()) {
        // The sub-pairs take precedence: a value typed before the switch to the nested form is not
        // stored while there are any.
        out[key] = m_subs->value;
        out["description"] = description;
        out["datatype"] = "dict";
    } else {
        out[key] = toStd(m_value ? m_value->text() : m_valueStart);
        out["description"] = description;
        out["datatype"] = toStd(m_datatype);
    }
    return out;
}
