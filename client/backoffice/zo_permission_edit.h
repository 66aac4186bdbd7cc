#pragma once
// Zo_Permission_Edit: a role's name and its permissions as check boxes: one per group of the
// service's permission template, and one per API permission of each group. It reads a role's
// permission text ({"permission": "1,2", "detail": [3, 4]}) and hands back the choice.

#include "zo_dialog_form.h"
#include "service/zo_json.h"

#include <QList>
#include <optional>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class Velnor_API;

class Zo_Permission_Edit : public Zo_DialogForm {
    Q_OBJECT
public:
    Zo_Permission_Edit(Velnor_API* api, const QString& permissionJson, const QString& roleName, bool addMode,
                       QWidget* parent = nullptr);

    // A stored permission text read: the group ids and the API ids, or nothing when it cannot be
    // read as one (not JSON, a group piece that is not an integer, "detail" not a list of integers).
    struct Parsed {
        QList<int> groups;
        QList<int> apis;
    };
    static std::optional<Parsed> parse(const QString& permissionJson);

    // {"title", "permission_list", "detail", "textlist"}: the selected groups in template order
    // (then the stored group ids the template does not know, kept as they were), the selected
    // API ids in the order chosen, the selected groups' titles.
    Json result() const override;
    // Checks the name, showing its message; true when it may be confirmed.
    bool validate() override;

    void toggleGroup(int groupId);
    void toggleApi(int apiId);
    QList<int> selectedApis() const { return m_apis; }
    QList<int> selectedGroups() const;
    bool unreadable() const { return m_unreadable; }

    QLineEdit* nameField() const { return m_name; }
    QLabel* nameError() const { return m_nameError; }
    QLabel* warning() const { return m_warning; }
    QCheckBox* groupBox(int groupId) const;
    QCheckBox* apiBox(int groupId, int apiId) const;

private:
    void rebuild();

    struct Group {
        int id = 0;
        QString title;
        bool value = false;
        QList<std::pair<int, QString>> permissions;
    };
    QList<Group> m_groups;
    QList<int> m_unknownGroups;  // stored group ids the template lacks
    QList<int> m_apis;
    bool m_unreadable = false;
    QLineEdit* m_name;
    QLabel* m_nameError;
    QLabel* m_warning;
    QVBoxLayout* m_lines;
};
