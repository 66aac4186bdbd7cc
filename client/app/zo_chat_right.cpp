#include "zo_chat_right.h"

#include "app/zo_chat_state.h"
#include "common/zo_globalvar.h"
#include "gen_l10n/app_localizations.h"

#include <QLabel>
#include <QVBoxLayout>

Velnor_ChatRight::Velnor_ChatRight(_Velnor_ChatState* state, QWidget* parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("chatRight"));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("openChat"));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setAlignment(Qt::AlignCenter);
    QFont f = m_name->font();
    f.setPointSize(16);
    f.setBold(true);
    m_name->setFont(f);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("openChatStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    layout->addStretch(1);
    layout->addWidget(m_name);
    layout->addWidget(m_status);
    layout->addStretch(1);
    setMinimumWidth(0);
    connect(state, &_Velnor_ChatState::rightChanged, this, &Velnor_ChatRight::BuildRight);
    BuildRight();
}

QString Velnor_ChatRight::openChatName() const
{
    return m_name->text();
}

void Velnor_ChatRight::BuildRight()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, zo_theme::theme().sheet);
    pal.setColor(QPalette::WindowText, zo_theme::theme().text);
    setPalette(pal);
    TreeNodePtr node = m_state->currentNode();
    m_name->setText(node ? node->label : QString());
    m_status->setText(node && m_state->isLoading ? zhen(QStringLiteral("加载中…"), QStringLiteral("Loading…")) : QString());
}
