#pragma once
// Two editors of flat records: editMapList edits a string-keyed record in a dialog whose fields
// follow a schema, and EditWechatMenu edits the custom menu of a WeChat official account (its
// JSON text) through the menu list dialog and the item dialog.

#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class ZoDialog;

// Schema: key -> {"type": "string" | "bool" | "wechatmenu" | "list", "title", "list": entries};
// a "string" entry with "secret": true is typed hidden.
// "list" and "wechatmenu" values reach the record as soon as they are chosen or edited; "string"
// and "bool" values on Confirm, which then calls onSaved. Bools are stored as 1 or 0.
void editMapList(std::shared_ptr<Json> record, Json schema, QWidget* context, std::function<void()> onSaved);

// The menu JSON text after Save ({"button": [...]}, compact), or the empty text after Cancel,
// a dismissal, or a text that is not a menu.
QCoro::Task<QString> EditWechatMenu(QString menu, QWidget* context);

// The menu list: one block per top item with its sub-items and their buttons. Changes go to the
// list at once; the dialog hands back the list's JSON on Save.
class MenuEditorDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxTopItems = 3;
    static constexpr int kMaxSubItems = 5;

    explicit MenuEditorDialog(Json items, QWidget* parent = nullptr);
    const Json& items() const { return m_items; }
    // The text Save yields.
    QString resultText() const;
    // Enables "Add First-Level Menu" while there is room; the dialog's own button.
    void setAddTopButton(QPushButton* button);
    void rebuild();
    // Opens the item editor on a new top item and appends what it returns.
    QCoro::Task<> addTopItem();

private:
    QCoro::Task<> addSubItem(int top);
    QCoro::Task<> editItem(int top, int sub);
    void deleteItem(int top, int sub);
    void moveItem(int top, int sub, int by);
    QWidget* itemRow(const QString& name, int top, int sub, bool first, bool last);
    Json& listOf(int top);

    Json m_items;
    QVBoxLayout* m_column;
    QPointer<QPushButton> m_addTop;
};

// The item dialog's content: name, and unless the item has sub-items, its type and its URL or key.
class MenuItemEditor : public QWidget {
    Q_OBJECT
public:
    explicit MenuItemEditor(Json item, QWidget* parent = nullptr);
    const Json& item() const { return m_item; }
    // The message that keeps the editor open, or the empty text when the item can be saved.
    QString problem() const;
    // The item Save hands back: "name", "type", then "url" or "key", as typed.
    Json result() const;

private:
    void chooseType(const QString& type);
    bool hasSubItems() const { return m_item.contains("sub_button"); }

    Json m_item;
    QLineEdit* m_name;
    QComboBox* m_type = nullptr;
    QLabel* m_valueLabel = nullptr;
    QLineEdit* m_value = nullptr;
};

// Opens the item dialog on a working copy; the edited item, or nothing after Cancel or a dismissal.
QCoro::Task<std::optional<Json>> EditMenu(Json copy, QWidget* context);
