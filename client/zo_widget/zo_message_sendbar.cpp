/*
 * Lays out the caller's action widgets, a text field that grows with its text, and a send button
 * in one row. The Return key, caught by the event filter, and the button both lead to send, which
 * empties the field and hands the trimmed text to the callback. Edits and layout changes of the
 * document both lead to fitHeight, which sets the field's height. Theme colours are read once, in
 * the constructor.
 */
#include "zo_message_sendbar.h"
#include "common/zo_globalvar.h"

#include "zo_icons.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>

namespace {
constexpr int kMaxLines = 3;
constexpr int kFieldPadding = 8;
}  // namespace

Zo_MessageBar::Zo_MessageBar(QList<QWidget*> actions, const QString& hintText, std::function<void(const QString&)> onSend,
                             QWidget* parent)
    : QWidget(parent), m_onSend(std::move(onSend))
{
    setObjectName(QStringLiteral("messageBar"));
    setAttribute(Qt::WA_StyledBackground);
    const zo_theme_color& c = zo_theme::theme();
    setStyleSheet(QStringLiteral("#messageBar { background: %1; }").arg(c.bubble.name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(0);
    for (QWidget* a : actions) {
        // The bar becomes the parent of the actions and so deletes them with itself.
        a->setParent(this);
        row->addWidget(a, 0, Qt::AlignVCenter);
    }
    m_field = new QPlainTextEdit(this);
    m_field->setObjectName(QStringLiteral("messageField"));
    m_field->setPlaceholderText(hintText);
    QFont f = m_field->font();
    f.setPixelSize(16);
    m_field->setFont(f);
    m_field->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The first arg call puts 18 (8 + 10) into %1; the call with three texts then fills the lowest
    // markers left, %2 to %4, in that order.
    m_field->setStyleSheet(QStringLiteral("QPlainTextEdit#messageField { background: %2; color: %3; border: 1px solid %4;"
                                          " border-radius: %1px; padding: 0 12px; }")
                               .arg(kFieldPadding + 10)
                               .arg(c.background.name(), c.text.name(), c.border.name()));
    m_field->installEventFilter(this);
    connect(m_field->document(), &QTextDocument::contentsChanged, this, &Zo_MessageBar::fitHeight);
    // Needed besides contentsChanged: a change of width can wrap the text into more or fewer lines
    // without any edit.
    connect(m_field->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &Zo_MessageBar::fitHeight);
    row->addWidget(m_field, 1);
    row->addSpacing(16);
    m_send = new QToolButton(this);
    m_send->setObjectName(QStringLiteral("sendButton"));
    m_send->setAutoRaise(true);
    m_send->setIcon(zoIcon(ZoIcon::Send, zo_theme::accentText()));
    m_send->setIconSize(QSize(24, 24));
    m_send->setCursor(Qt::PointingHandCursor);
    m_send->setToolTip(tr("Send"));
    connect(m_send, &QToolButton::clicked, this, &Zo_MessageBar::send);
    row->addWidget(m_send, 0, Qt::AlignVCenter);
    fitHeight();
}

void Zo_MessageBar::send()
{
    // A text of only spaces or line breaks is not sent and stays in the field.
    const QString text = m_field->toPlainText().trimmed();
    if (text.isEmpty())
        return;
    // Cleared before the callback runs, so anything the callback puts into the field is kept.
    m_field->clear();
    if (m_onSend)
        m_onSend(text);
}

bool Zo_MessageBar::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_field && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // The main Enter key only; the keypad's Enter types a line break as usual.
        if (k->key() == Qt::Key_Return) {
            if (k->modifiers() & Qt::ShiftModifier) {
                m_field->insertPlainText(QStringLiteral("\n"));
                // True ends the event here; otherwise the field would handle the key as well and
                // add a second break.
                return true;
            }
            send();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void Zo_MessageBar::fitHeight()
{
    // Lines as laid out, wrapped lines included.
    int lines = 0;
    // A block that has not been laid out yet counts as one line.
    for (QTextBlock b = m_field->document()->begin(); b.isValid(); b = b.next())
        lines += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
    // Five lines give 3, and the field scrolls from there on.
    m_lines = qBound(1, lines, kMaxLines);
    const int lineHeight = QFontMetrics(m_field->font()).lineSpacing();
    // The last term is 8 pixels in all, as it is worked out from left to right. With a frame width
    // of 1, a document margin of 4 and a line spacing of 20, the frame is 2 + 8 + 8 = 18 and two
    // lines make a field 58 high.
    const int frame = 2 * m_field->frameWidth() + 2 * int(m_field->document()->documentMargin()) + 2 * kFieldPadding / 2;
    m_field->setFixedHeight(m_lines * lineHeight + frame);
}
