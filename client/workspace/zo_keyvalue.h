#pragma once
// The key/value parameter editor: a list of parameter rows with an add row, editing a parameter
// list in place, and the dialog that edits one entry (a plain value with its data type, or a
// nested list of sub-entries).
//
// An entry is a map whose first key is the parameter's name (holding a text, or a list of
// sub-entries), then "description" and "datatype" ("string", "integer", "float", "bool", or
// "dict" for a nested entry).
//
// A masked list (request headers, which carry keys) shows its values as dots; its dialog holds
// the value in a password field that shows it only when asked to.

#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ZoDialog;

// Holds the list being edited; the list editor changes it in place.
class keyValueListController : public QObject {
    Q_OBJECT
public:
    explicit keyValueListController(Json list = Json::array(), QObject* parent = nullptr);
    Json value;
};

class keyValueList : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(keyValueListController*)>;
    keyValueList(keyValueListController* controller, OnChanged onChanged, double scale, QWidget* parent = nullptr,
                 bool masked = false);

    // Draws the rows again from the controller's list.
    void redraw();
    void setScale(double scale);
    double scale() const { return m_scale; }
    bool masked() const { return m_masked; }
    keyValueListController* controller() const { return m_controller; }
    // The height the rows take: (entries + 1) rows of 20 × scale.
    static int heightFor(int entries, double scale);

    // The parts of an entry as the rows read them (an entry that is a list counts as its first
    // element): the first key that is neither "description" nor "datatype", its value, and the
    // description and data type ("" and "string" when absent).
    static QString nameOf(const Json& entry);
    static Json valueOf(const Json& entry);
    static QString descriptionOf(const Json& entry);
    static QString datatypeOf(const Json& entry);
    // A value as a row shows it: a text as it is, a nested list as its sub-pairs in brackets.
    static QString valueText(const Json& value);

    // The row actions (also what the icons do).
    void addEntry();
    void editEntry(int index);
    void deleteEntry(int index);

private:
    QCoro::Task<> addTask();
    QCoro::Task<> editTask(int index);
    void changed();

    QPointer<keyValueListController> m_controller;
    OnChanged m_onChanged;
    double m_scale;
    bool m_masked = false;
    QVBoxLayout* m_column;
};

// The modal dialog "Add Key-Value Pair" over one entry ({} for a new one). Its result is the
// edited entry on "Add", nothing on "Cancel" or a dismissal; the given entry is not changed.
class KeyValueDialog : public QObject {
    Q_OBJECT
public:
    KeyValueDialog(Json pair, QWidget* context, bool masked = false);
    // Opens the dialog; the task ends when it closes.
    QCoro::Task<std::optional<Json>> exec();
    static QCoro::Task<std::optional<Json>> show(Json pair, QWidget* context, bool masked = false);

    // What "Add" yields from the dialog's fields now.
    Json result() const;
    ZoDialog* dialog() const { return m_dialog; }

private:
    void buildForm();
    void switchToNested();
    QCoro::Task<> addSubPair();

    Json m_pair;
    QPointer<QWidget> m_context;
    QPointer<ZoDialog> m_dialog;
    bool m_masked;
    bool m_newPair;
    QString m_keyStart;
    QString m_descriptionStart;
    QString m_valueStart;
    bool m_nested = false;
    QString m_datatype = QStringLiteral("string");
    keyValueListController* m_subs;
    QLineEdit* m_key = nullptr;
    QLineEdit* m_description = nullptr;
    QLineEdit* m_value = nullptr;
    QWidget* m_plainRows = nullptr;
    QComboBox* m_type = nullptr;
    QPushButton* m_addSub = nullptr;
    QScrollArea* m_subBox = nullptr;
    keyValueList* m_subList = nullptr;
};
