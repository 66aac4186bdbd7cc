/*
 * Shows a nested JSON parameter list as a form with one text field per leaf, and writes edits back
 * into the list. walk() is the shared traversal: the controller counts and sets leaves with it,
 * and the form builds its rows with it, so all agree on the dotted paths. Replacing the whole list
 * emits valueReplaced, which rebuilds the form; an edit goes the other way, through onEdited() to
 * setLeaf(). Fields are remembered by path across rebuilds.
 */
#include "zo_common_dictinput.h"

#include "zo_common_params.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <functional>

namespace {

// Calls `leaf` for every leaf of the list, depth first, with its entry, name and dotted path.
// Returning false from `leaf` stops the walk.
using LeafFn = std::function<bool(Json& entry, const std::string& name, const QString& path)>;

// An array value is descended into and anything else is a leaf: [{"a": [{"b": "x"}], "c": "y"}]
// yields a.b and then c, provided none of these is a meta key. The false of a stopped walk is
// passed up through every level.
bool walk(Json& list, const QString& prefix, const LeafFn& leaf)
{
    if (!list.is_array())
        return true;
    for (Json& entry : list) {
        if (!entry.is_object())
            continue;
        for (auto it = entry.begin(); it != entry.end(); ++it) {
            if (isParameterMetaKey(it.key()))
                continue;
            const QString name = toQString(it.key());
            const QString path = prefix.isEmpty() ? name : prefix + QLatin1Char('.') + name;
            if (it->is_array()) {
                if (!walk(*it, path, leaf))
                    return false;
            } else if (!leaf(entry, it.key(), path)) {
                return false;
            }
        }
    }
    return true;
}

// Strings appear without quotes and null as empty text; other values appear as their JSON, such as
// 5 or true.
QString leafText(const Json& v)
{
    if (v.is_string())
        return toQString(v.get<std::string>());
    if (v.is_null())
        return QString();
    return toQString(v.dump());
}

}  // namespace

Velnor_DictInputController::Velnor_DictInputController(Json list, QObject* parent)
    : QObject(parent), value(std::move(list))
{
}

void Velnor_DictInputController::setValue(Json list)
{
    value = std::move(list);
    emit valueReplaced();
}

int Velnor_DictInputController::itemCount() const
{
    int n = 0;
    // walk() takes a list it may change, so this const method counts on a copy.
    Json copy = value;
    walk(copy, {}, [&n](Json&, const std::string&, const QString&) {
        ++n;
        return true;
    });
    return n;
}

bool Velnor_DictInputController::setLeaf(const QString& path, const QString& text)
{
    bool found = false;
    walk(value, {}, [&](Json& entry, const std::string& name, const QString& p) {
        if (p != path)
            return true;
        // The leaf becomes a string whatever type it had. No signal is emitted, so typing does not
        // rebuild the form.
        entry[name] = toStd(text);
        found = true;
        return false;
    });
    return found;
}

Velnor_DictInput::Velnor_DictInput(Velnor_DictInputController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_columnHost = new QWidget;
    m_column = new QVBoxLayout(m_columnHost);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(6);
    scroll->setWidget(m_columnHost);
    outer->addWidget(scroll);
    if (m_controller)
        connect(m_controller, &Velnor_DictInputController::valueReplaced, this, &Velnor_DictInput::rebuild);
    rebuild();
}

void Velnor_DictInput::rebuild()
{
    // Take every row out of the column; rows are kept and put back where their leaf stands.
    while (QLayoutItem* item = m_column->takeAt(0)) {
        // The layout item is ours to delete once taken, but the row remains a child of
        // m_columnHost and is only hidden.
        if (QWidget* w = item->widget())
            w->hide();
        delete item;
    }
    if (!m_controller)
        return;
    // Counts the leaves met per path in this pass, pairing the nth leaf of a path with its nth
    // field. Two leaves at a.b use edits 0 and 1; if the next list has one, edit 1 stays hidden.
    QMap<QString, size_t> seen;
    walk(m_controller->value, {}, [&](Json& entry, const std::string& name, const QString& path) {
        // Must be asked before the next line, whose operator[] inserts the path. The text is read
        // from the list only at this first meeting.
        const bool firstMeeting = !m_paths.contains(path);
        PathFields& fields = m_paths[path];
        if (firstMeeting)
            fields.text = leafText(entry.value(name, Json()));
        const size_t index = seen[path]++;
        if (index >= fields.edits.size()) {
            // The path beside its field, on one line: each field takes one line's height, so a
            // form sized by its number of fields shows them all without scrolling.
            auto* row = new QWidget(m_columnHost);
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->setSpacing(8);
            auto* label = new QLabel(path);
            label->setObjectName(QStringLiteral("label:") + path);
            label->setTextFormat(Qt::PlainText);
            label->setToolTip(path);
            label->setMaximumWidth(200);
            label->setText(label->fontMetrics().elidedText(path, Qt::ElideMiddle, 200));
            auto* edit = new QLineEdit(fields.text);
            edit->setObjectName(QStringLiteral("field:") + path);
            edit->setPlaceholderText(path);
            rowLayout->addWidget(label);
            rowLayout->addWidget(edit, 1);
            // textEdited fires for typing but not for setText(), so the copying in onEdited() does
            // not call back into itself.
            connect(edit, &QLineEdit::textEdited, this,
                    [this, path, edit](const QString& text) { onEdited(path, edit, text); });
            fields.edits.push_back(edit);
        }
        QWidget* row = fields.edits[index]->parentWidget();
        m_column->addWidget(row);
        row->show();
        return true;
    });
    m_column->addStretch(1);
}

QList<QLineEdit*> Velnor_DictInput::fields(const QString& path) const
{
    QList<QLineEdit*> out;
    auto it = m_paths.find(path);
    if (it == m_paths.end())
        return out;
    // Visibility is asked relative to the column, so rows in use count even while the form itself
    // is not on screen.
    for (QLineEdit* e : it->edits)
        if (e->parentWidget()->isVisibleTo(m_columnHost))
            out << e;
    return out;
}

void Velnor_DictInput::onEdited(const QString& path, QLineEdit* from, const QString& text)
{
    PathFields& fields = m_paths[path];
    // Kept so that a field added later for this path starts with the latest text.
    fields.text = text;
    for (QLineEdit* e : fields.edits)
        if (e != from && e->text() != text)
            e->setText(text);
    // The list may have been replaced since the field was made: look the leaf up in the list the
    // controller holds now.
    if (m_controller)
        m_controller->setLeaf(path, text);
}
