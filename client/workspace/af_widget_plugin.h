#pragma once
// The API plugin editor: the dialog "Edit Information" over a plugin map. It edits a working
// copy and hands it back on Confirm; the caller sends it to the service.

#include "af_publication.h"
#include "service/zo_json.h"

#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTextEdit;
class QVBoxLayout;
class keyValueList;
class keyValueListController;

class Velnor_PluginEdit : public QWidget {
    Q_OBJECT
public:
    explicit Velnor_PluginEdit(const Json& plugin, QWidget* parent = nullptr);

    // The working copy (the given map is never changed).
    const Json& plugin() const { return m_plugin; }

    // Checks the required fields (showing their messages) and writes the texts into the copy;
    // false when a field is empty.
    bool confirm();

    // The publication switches.
    void setPublished(bool on);
    void setPublic(bool on);
    void setMethod(const QString& method);

    // A parameter list's entries from its stored value: a list as it is, any other non-empty
    // value as the only entry, nothing for an empty or unreadable value.
    static Json decodeList(const Json& stored);

    // The list editor of "headers", "input" or "output".
    keyValueList* listView(const QString& key) const;

signals:
    void changed();

private:
    void refreshSwitches();
    QWidget* listBox(const char* key, bool masked);
    QLabel* addField(const QString& label, QWidget* field, const QString& error);

    Json m_plugin;
    QLineEdit* m_name;
    QLineEdit* m_modelName;
    QTextEdit* m_description;
    QLineEdit* m_url;
    QComboBox* m_method;
    AfPublicationSwitches m_switches;
    struct Required {
        QWidget* field;
        QLabel* error;
    };
    std::vector<Required> m_required;
    QVBoxLayout* m_column;
    std::map<std::string, keyValueList*> m_lists;
};

// Shows the dialog over `plugin`; Confirm calls onConfirm with the edited map, Cancel nothing.
void editAPIPlugin(const Json& plugin, std::function<void(const Json&)> onConfirm, QWidget* context);
