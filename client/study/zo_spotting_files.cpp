/*
 * Lays out one study record for reading and copying. The constructor builds the widgets once, then
 * BuildPlayer() fills them from the shared node and placeCopy() positions the button; each resize
 * runs both again. BuildPlayer() sets m_copyText, which both the text box and the Copy button use.
 * Text that reaches the node later shows only after the next BuildPlayer().
 */
#include "zo_spotting_files.h"
#include "service/zo_globalvar.h"
#include "kit/zo_plain_text.h"
#include "kit/zo_theme.h"

#include "kit/zo_common_toast.h"
#include "kit/zo_icons.h"
#include "kit/zo_page.h"
#include "gen_l10n/app_localizations.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

Velnor_Spotting_study_history::Velnor_Spotting_study_history(TreeNodePtr node, QString devtype, QWidget* parent)
    : QWidget(parent), m_node(std::move(node))
{
    Q_UNUSED(devtype);
    setObjectName(QStringLiteral("Velnor_Spotting_study_history"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // A bar with no title, only the back arrow, which closes the page.
    m_bar = new Zo_PageBar(QString(), this, this);
    outer->addWidget(m_bar);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 0, 12, 12);
    outer->addLayout(body, 1);
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("recordBox"));
    box->setFrameShape(QFrame::StyledPanel);
    auto* col = new QVBoxLayout(box);
    m_label = zoPlain(new QLabel(box));
    m_label->setObjectName(QStringLiteral("recordLabel"));
    // A label without word wrap asks for its whole text as minimum width, which would keep the
    // page from getting narrower. The value is 1 because layouts treat 0 as no minimum set.
    m_label->setMinimumWidth(1);
    zo_theme::follow(m_label, [w = m_label] { w->setStyleSheet(QStringLiteral("color:%1;").arg(zo_theme::mutedText().name())); });
    QFont small = m_label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_label->setFont(small);
    m_heading = zoPlain(new QLabel(box));
    m_heading->setObjectName(QStringLiteral("recordHeading"));
    m_heading->setMinimumWidth(1);
    QFont big = m_heading->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.5);
    m_heading->setFont(big);
    m_text = new QPlainTextEdit(box);
    m_text->setObjectName(QStringLiteral("recordText"));
    m_text->setReadOnly(true);
    // Comes after setReadOnly(), which resets these flags itself.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    col->addWidget(m_label);
    col->addWidget(m_heading);
    col->addWidget(m_text, 1);
    body->addWidget(box, 1);
    // The Copy button floats over the box's bottom right corner, a round button of its own.
    m_copy = new QToolButton(this);
    m_copy->setObjectName(QStringLiteral("recordCopy"));
    m_copy->setIcon(zoIcon(ZoIcon::Copy));
    m_copy->setIconSize(QSize(24, 24));
    m_copy->setFixedSize(48, 48);
    m_copy->setCursor(Qt::PointingHandCursor);
    m_copy->setToolTip(zhen(QStringLiteral("复制"), QStringLiteral("Copy")));
    zo_theme::follow(m_copy, [b = m_copy] {
        const zo_theme_color& theme = zo_theme::theme();
        // The radius is half of the fixed 48 by 48 size, which makes the button a circle; change
        // them together.
        b->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 24px; }"
                                        "QToolButton:hover { border-color: %3; }")
                             .arg(theme.panel.name(), theme.border.name(), zo_theme::accentText().name()));
    });
    // m_copyText is read at the click, so the button copies what BuildPlayer() last showed.
    connect(m_copy, &QToolButton::clicked, this, [this] { copymsg(m_copyText, this); });
    BuildPlayer();
    placeCopy();
}

void Velnor_Spotting_study_history::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCopy();
    BuildPlayer();  // the label and the heading are cut to the new width
}

void Velnor_Spotting_study_history::placeCopy()
{
    // The button is in no layout, so it is placed by hand: on a 400 by 600 page its corner goes to
    // 324, 524. The 28 is the body's margin of 12 plus 16 inside the box.
    m_copy->move(width() - m_copy->width() - 28, height() - m_copy->height() - 28);
    m_copy->raise();
}

void Velnor_Spotting_study_history::BuildPlayer()
{
    m_copyText = m_node ? m_node->text : QString();
    // Works on a copy, as replace() changes the string in place and the node's label must keep its
    // line breaks.
    const QString label = m_node ? QString(m_node->label).replace(QLatin1Char('\n'), QLatin1Char(' ')) : QString();
    // Both lines are cut with an ellipsis to the box's width.
    const int room = std::max(40, width() - 24 - 2 * 12);
    m_label->setText(m_label->fontMetrics().elidedText(label, Qt::ElideRight, room));
    m_label->setToolTip(label);
    const QString heading = zhen(QStringLiteral("学习记录"), QStringLiteral("Study Record"));
    m_heading->setText(m_heading->fontMetrics().elidedText(heading, Qt::ElideRight, room));
    // Setting the text again would drop the selection and the scroll position, and this runs at
    // each resize.
    if (m_text->toPlainText() != m_copyText)
        m_text->setPlainText(m_copyText);
}
