/*
 * Adds the Confirm and Cancel row to a form and turns presses into signals, leaving validation and
 * the result to the derived class.
 */
#include "zo_dialog_form.h"

#include "gen_l10n/app_localizations.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QPushButton>

Zo_DialogForm::Zo_DialogForm(QWidget* parent) : QWidget(parent) {}

void Zo_DialogForm::addButtons(QBoxLayout* column)
{
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_confirm = new QPushButton(zhen(QStringLiteral("确定"), QStringLiteral("Confirm")), this);
    m_confirm->setObjectName(QStringLiteral("confirm"));
    m_cancel = new QPushButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    buttons->addWidget(m_confirm);
    buttons->addWidget(m_cancel);
    column->addLayout(buttons);
    // A failed validate emits nothing, so the caller gets no signal to close on; result is not
    // read until the fields have passed.
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        if (validate())
            emit confirmed(result());
    });
    connect(m_cancel, &QPushButton::clicked, this, &Zo_DialogForm::cancelled);
}
