/*
 * A label that paints its own single line of text, shortened to the width it has. Code checking a
 * form calls say() for the verdict and the display at once, while a connection to the field hides
 * the line as text comes in.
 */
#include "zo_field_message.h"

#include "service/zo_globalvar.h"
#include "zo_theme.h"

#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

Zo_FieldMessage::Zo_FieldMessage(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // The ignored width lets the layout squeeze the line freely, and the retained size keeps its
    // row when hidden, as it is from the start.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
    hide();
}

bool Zo_FieldMessage::say(const QString& message)
{
    setText(message);
    // The painted line may be cut, so the tooltip carries the full message.
    setToolTip(message);
    setVisible(!message.isEmpty());
    return message.isEmpty();
}

void Zo_FieldMessage::goesWhenFilled(QWidget* field)
{
    // Only hides the line: emptying the field again does not bring the message back until say() is
    // called.
    auto gone = [this](const QString& text) {
        if (!text.isEmpty())
            hide();
    };
    if (auto* line = qobject_cast<QLineEdit*>(field))
        connect(line, &QLineEdit::textChanged, this, gone);
    else if (auto* rich = qobject_cast<QTextEdit*>(field))
        connect(rich, &QTextEdit::textChanged, this, [rich, gone] { gone(rich->toPlainText()); });
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
        connect(plain, &QPlainTextEdit::textChanged, this, [plain, gone] { gone(plain->toPlainText()); });
}

QSize Zo_FieldMessage::sizeHint() const
{
    // One line, as wide as the form makes it: a long message is cut, never widening the form.
    return {0, fontMetrics().height() + 2};
}

QSize Zo_FieldMessage::minimumSizeHint() const
{
    return sizeHint();
}

void Zo_FieldMessage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(zo_theme::errorText());  // the theme's, as it is when the line paints
    p.setFont(font());
    p.drawText(rect().adjusted(0, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fontMetrics().elidedText(text(), Qt::ElideRight, width()));
}
