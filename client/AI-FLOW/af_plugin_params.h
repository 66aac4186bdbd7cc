#pragma once
// The parameter lists of an API plugin (headers, input, output) as rows of name and value with
// edit and delete, and an add row. An entry is a map whose first key is the parameter's name,
// besides "description" and "datatype"; a nested entry (a list of sub-entries) is shown as its
// JSON and keeps its sub-entries when edited.

#include "common/zo_json.h"

#include <QWidget>
#include <functional>
#include <memory>

class QVBoxLayout;

class Af_ParamListView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 20;

    // `list` is edited in place; onChanged runs after each add, edit and delete. masked: values
    // are shown as dots (request headers carry keys). readOnly: no add, edit or delete.
    Af_ParamListView(std::shared_ptr<Json> list, std::function<void()> onChanged, bool masked, bool readOnly,
                     QWidget* parent = nullptr);

    void setOnChanged(std::function<void()> onChanged) { m_onChanged = std::move(onChanged); }
    // The height the rows and the add row take.
    int contentHeight() const;
    void rebuild();

    // The parts of an entry: its name (the first key that is neither "description" nor
    // "datatype"), its value as text, its description and its data type ("string" when none).
    struct EntryParts {
        QString name;
        QString value;
        QString description;
        QString datatype;
        bool nested = false;
    };
    static EntryParts partsOf(const Json& entry);

    void addEntry();
    void editEntry(int index);
    void deleteEntry(int index);

private:
    void openEditor(int index);

    std::shared_ptr<Json> m_list;
    std::function<void()> m_onChanged;
    bool m_masked;
    bool m_readOnly;
    QVBoxLayout* m_rows;
};
