#include "zo_spotting_files.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"

#include "kit/zo_common_toast.h"
#include "kit/zo_icons.h"
#include "gen_l10n/app_localizations.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

Velnor_Spotting_study_history::Velnor_Spotting_study_history(TreeNodePtr node, QString devtype, QWidget* parent)
    : QWidget(parent), m_node(std::move(node))
{
    Q_UNUSED(devtype);
    setObjectName(QStringLiteral("Velnor_Spotting_study_history"));
    auto* outer = new QVBoxLayout(this);
    auto* box = new QFrame(this);
    box->setFrameShape(QFrame::StyledPanel);
    auto* col = new QVBoxLayout(box);
    m_label = new QLabel(box);
    m_label->setObjectName(QStringLiteral("recordLabel"));
    zo_theme::follow(m_label, [w = m_label] { w->setStyleSheet(QStringLiteral("color:%1;").arg(zo_theme::mutedText().name())); });
    QFont small = m_label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_label->setFont(small);
    auto* heading = new QLabel(zhen(QStringLiteral("学习记录"), QStringLiteral("Study Record")), box);
    QFont big = heading->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.5);
    heading->setFont(big);
    m_text = new QPlainTextEdit(box);
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    col->addWidget(m_label);
    col->addWidget(heading);
    col->addWidget(m_text, 1);
    outer->addWidget(box, 1);
    m_copy = new QToolButton(this);
    m_copy->setObjectName(QStringLiteral("recordCopy"));
    m_copy->setIcon(zoIcon(ZoIcon::Copy));
    m_copy->setToolTip(zhen(QStringLiteral("复制"), QStringLiteral("Copy")));
    outer->addWidget(m_copy, 0, Qt::AlignRight);
    connect(m_copy, &QToolButton::clicked, this, [this] { copymsg(m_copyText, this); });
    BuildPlayer();
}

void Velnor_Spotting_study_history::BuildPlayer()
{
    m_copyText = m_node ? m_node->text : QString();
    const QString label = m_node ? m_node->label : QString();
    m_label->setText(m_label->fontMetrics().elidedText(label, Qt::ElideRight, std::max(200, width() - 40)));
    m_label->setToolTip(label);
    if (m_text->toPlainText() != m_copyText)
        m_text->setPlainText(m_copyText);
}
