/*
 * Asks for a flow's name, alias and description in a dialog and hands them back once they pass the
 * checks. open builds the fields from the given values, and the confirm button starts the
 * coroutine confirm, which may wait for the service before it closes the dialog and calls back.
 * The FlowNameDialog object has no parent: the end of its ZoDialog schedules its deletion. Code
 * that runs later therefore checks a QPointer before it touches the object.
 */
#include "af_flow_design_name.h"
#include "kit/zo_field_message.h"
#include "service/zo_globalvar.h"

#include "service/zo_api.h"
#include "kit/zo_common_overlay.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A missing key or a value that is not a string gives an empty text, so the fields can be filled
// from incomplete values.
QString nameDialogText(const Json& values, const char* key)
{
    if (!values.is_object())
        return {};
    auto it = values.find(key);
    return it != values.end() && it->is_string() ? toQString(it->get<std::string>()) : QString();
}

}  // namespace

// m_values is kept after the fields are filled, because confirm compares the typed alias with the
// opening one.
FlowNameDialog::FlowNameDialog(Velnor_API* api, Json values, std::function<void(const Json&)> onDone, QWidget* context)
    : m_api(api), m_values(std::move(values)), m_onDone(std::move(onDone)), m_context(context)
{
}

void FlowNameDialog::open()
{
    m_dialog = new ZoDialog(m_context);
    m_dialog->setObjectName(QStringLiteral("flowNameDialog"));
    m_dialog->setTitle(zhen(QStringLiteral("编辑信息"), QStringLiteral("Edit Information")));
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    const QString style = QStringLiteral("QLineEdit, QPlainTextEdit { border: 1px solid #888; border-radius: 5px; padding: 4px; }");
    auto error = [&](const QString& name) {
        auto* label = new Zo_FieldMessage(form);
        label->setObjectName(name);
        return label;
    };
    column->addWidget(new QLabel(zhen(QStringLiteral("名称"), QStringLiteral("Name")), form));
    m_name = new QLineEdit(nameDialogText(m_values, "name"), form);
    m_name->setObjectName(QStringLiteral("flowNameField"));
    m_name->setStyleSheet(style);
    m_name->setMinimumWidth(360);
    column->addWidget(m_name);
    m_nameError = error(QStringLiteral("flowNameError"));
    column->addWidget(m_nameError);
    // The name's message goes as soon as a name is typed; the alias's stays until the next check.
    connect(m_name, &QLineEdit::textChanged, m_nameError, [label = m_nameError](const QString& text) {
        if (!text.isEmpty())
            label->hide();
    });
    column->addWidget(new QLabel(zhen(QStringLiteral("别名"), QStringLiteral("Alias")), form));
    m_alias = new QLineEdit(nameDialogText(m_values, "alias"), form);
    m_alias->setObjectName(QStringLiteral("flowAliasField"));
    m_alias->setStyleSheet(style);
    column->addWidget(m_alias);
    m_aliasError = error(QStringLiteral("flowAliasError"));
    column->addWidget(m_aliasError);
    column->addWidget(new QLabel(zhen(QStringLiteral("说明"), QStringLiteral("Description")), form));
    m_description = new QPlainTextEdit(nameDialogText(m_values, "description"), form);
    m_description->setObjectName(QStringLiteral("flowDescriptionField"));
    m_description->setStyleSheet(style);
    // Room for three lines of text plus 16 pixels: a line spacing of 17 gives 17 * 3 + 16 = 67.
    m_description->setFixedHeight(m_description->fontMetrics().lineSpacing() * 3 + 16);
    column->addWidget(m_description);
    m_dialog->setContent(form);
    QPointer<FlowNameDialog> self(this);
    m_dialog->addButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), QStringLiteral("cancel"), [self] {
        if (self && self->m_dialog)
            self->m_dialog->finish();
    });
    // While an alias check is under way m_checking makes further presses do nothing, so two checks
    // never overlap.
    m_dialog->addButton(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")), QStringLiteral("confirm"), [self] {
        if (self && !self->m_checking)
            velnor::startTask(self->confirm());
    });
    // Ties this object's life to the dialog's, however the dialog is closed; without it the object
    // would stay behind, since nothing else here deletes it.
    connect(m_dialog, &QObject::destroyed, this, &QObject::deleteLater);
    // Enter in a one-line field presses it.
    m_dialog->setDefaultButton(m_dialog->findChild<QPushButton*>(QStringLiteral("confirm")));
    m_dialog->open();
}

QCoro::Task<> FlowNameDialog::confirm()
{
    QPointer<FlowNameDialog> self(this);
    const QString alias = m_alias->text();
    // The alias is asked about only when it changed; going back to the opening alias, or to
    // none, clears an earlier "taken".
    if (!alias.isEmpty() && alias != nameDialogText(m_values, "alias")) {
        m_checking = true;
        QString asked = alias;
        const bool taken = co_await m_api->checkFlowAliasExists(std::move(asked));
        // The dialog can be closed during the wait, and this object goes with it, so no member may
        // be used before this check.
        if (!self || !m_dialog)
            co_return;
        m_checking = false;
        m_aliasTaken = taken;
    } else {
        m_aliasTaken = false;
    }
    // Read after the wait, so a name typed while the alias was being checked counts. Both messages
    // are then set together, and an empty name and a taken alias can show at the same time.
    const QString name = m_name->text();
    m_nameError->setText(zhen(QStringLiteral("请输入名称"), QStringLiteral("Please enter a name")));
    m_nameError->setVisible(name.isEmpty());
    m_aliasError->setText(zhen(QStringLiteral("别名已经被使用，请重新输入"), QStringLiteral("Alias is already in use, please re-enter")));
    m_aliasError->setVisible(m_aliasTaken);
    if (name.isEmpty() || m_aliasTaken)
        co_return;
    const Json result{{"name", toStd(name)}, {"alias", toStd(m_alias->text())}, {"description", toStd(m_description->toPlainText())}};
    // The closing callback captures copies instead of this, so it does not depend on this object
    // still existing when it runs.
    auto done = m_onDone;
    m_dialog->finish([done, result] {
        if (done)
            done(result);
    });
}

void editFlowNameandAlias(Velnor_API* api, Json values, std::function<void(const Json&)> onDone, QWidget* context)
{
    auto* dialog = new FlowNameDialog(api, std::move(values), std::move(onDone), context);
    dialog->open();
}
