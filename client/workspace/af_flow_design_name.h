#pragma once
// The dialog "Edit Information" of the flow designer: the flow's name, alias and description.
// Confirm checks a changed alias with the service and refuses an empty name or a taken alias.

#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class Velnor_API;
class ZoDialog;

class FlowNameDialog : public QObject {
    Q_OBJECT
public:
    // values: {"name", "alias", "description"}; onDone gets the same three keys from the fields.
    FlowNameDialog(Velnor_API* api, Json values, std::function<void(const Json&)> onDone, QWidget* context);
    void open();
    ZoDialog* dialog() const { return m_dialog; }
    bool aliasTaken() const { return m_aliasTaken; }

private:
    QCoro::Task<> confirm();

    Velnor_API* m_api;
    Json m_values;
    std::function<void(const Json&)> m_onDone;
    QPointer<QWidget> m_context;
    QPointer<ZoDialog> m_dialog;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_alias = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QLabel* m_nameError = nullptr;
    QLabel* m_aliasError = nullptr;
    bool m_aliasTaken = false;
    bool m_checking = false;
};

// Opens the dialog over context; it deletes itself when closed.
void editFlowNameandAlias(Velnor_API* api, Json values, std::function<void(const Json&)> onDone, QWidget* context);
