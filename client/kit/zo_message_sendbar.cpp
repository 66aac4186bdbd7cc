/*
 * Lays out the bar, sends the trimmed text and keeps the field as high as its lines need. Key
 * presses pass through eventFilter before the field sees them, and Return goes to send(), which
 * empties the field and then calls m_onSend. Changes of the text, of its layout and of the theme
 * all lead to fitHeight, which sets both the field's height and its style sheet.
 */
#include "zo_message_sendbar.h"
#include "service/zo_globalvar.h"
#include "zo_theme.h"

#include "zo_icons.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <algorithm>

namespace {
constexpr int kMaxLines = 3;
// Added once to the field's whole height, not once for each side.
constexpr int kFieldPadding = 8;
constexpr int kFieldRadius = 30;
constexpr int kFieldBorder = 1;
}  // namespace

Zo_MessageBar::Zo_MessageBar(QList<QWidget*> actions, const QString& hintText, std::function<void(const QString&)> onSend,
                             QWidget* parent)
    : QWidget(parent), m_onSend(std::move(onSend))
{
    setObjectName(QStringLiteral("messageBar"));
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(0);
    for (QWidget* a : actions) {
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
    m_field->installEventFilter(this);
    connect(m_field->document(), &QTextDocument::contentsChanged, this, &Zo_MessageBar::fitHeight);
    // A field that becomes narrower or wider can wrap its text anew without an edit, which
    // contentsChanged does not report.
    connect(m_field->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &Zo_MessageBar::fitHeight);
    row->addWidget(m_field, 1);
    row->addSpacing(16);
    m_send = new QToolButton(this);
    m_send->setObjectName(QStringLiteral("sendButton"));
    m_send->setAutoRaise(true);
    m_send->setIconSize(QSize(24, 24));
    m_send->setCursor(Qt::PointingHandCursor);
    m_send->setToolTip(tr("Send"));
    connect(m_send, &QToolButton::clicked, this, &Zo_MessageBar::send);
    row->addWidget(m_send, 0, Qt::AlignVCenter);
    zo_theme::follow(this, [this] {
        setStyleSheet(QStringLiteral("#messageBar { background: %1; }").arg(zo_theme::theme().bubble.name()));
        m_send->setIcon(zoIcon(ZoIcon::Send, zo_theme::accentText()));
        m_field->setStyleSheet(QString());  // made again in the new colours
        // With the sheet emptied, the height test in fitHeight cannot return early, so the new
        // colours are set even when the height stays the same.
        fitHeight();
    });
}

void Zo_MessageBar::send()
{
    // Blanks and line breaks are cut at both ends only; those within the text are sent.
    const QString text = m_field->toPlainText().trimmed();
    if (text.isEmpty())
        return;
    // Emptied before the callback runs, so that anything the callback puts into the field stays
    // there.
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
                // The key stops here, or the field would add a line break of its own as well.
                return true;
            }
            send();
            // Taken even when send() found only blanks, so Return alone never adds a line.
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void Zo_MessageBar::fitHeight()
{
    // Lines as laid out, wrapped lines included.
    int lines = 0;
    // A block that is not laid out yet has no lines and counts as one. A paragraph wrapped onto
    // two lines and an empty one after it give 3.
    for (QTextBlock b = m_field->document()->begin(); b.isValid(); b = b.next())
        lines += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
    m_lines = qBound(1, lines, kMaxLines);
    const int lineHeight = QFontMetrics(m_field->font()).lineSpacing();
    // The outline above and below, the document's margins and a little room; frameWidth() would
    // also count the field's padding at the sides.
    const int frame = 2 * kFieldBorder + 2 * int(m_field->document()->documentMargin()) + kFieldPadding;
    const int height = m_lines * lineHeight + frame;
    // The calls below can lay the text out again and so come back here; this test ends that second
    // pass. An empty sheet must go on, since the outline and the colours are still to be set.
    if (height == m_field->height() && !m_field->styleSheet().isEmpty())
        return;
    m_field->setFixedHeight(height);
    // The outline's radius is 30, as far as the field's height allows: a lower field is a pill
    // (a radius above half the height would not be drawn at all).
    const zo_theme_color& c = zo_theme::theme();
    m_field->setStyleSheet(QStringLiteral("QPlainTextEdit#messageField { background: %3; color: %4; border: %1px solid %5;"
                                          " border-radius: %2px; padding: 0 12px; }")
                               .arg(kFieldBorder)
                               .arg(std::min(kFieldRadius, (height - 1) / 2))
                               .arg(c.background.name(), c.text.name(), zo_theme::controlOutline().name()));
}
