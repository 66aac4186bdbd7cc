/*
 * Sizes and paints a chat bubble that is as wide as its content needs on one line, up to a share
 * of the window. Zo_Text_Bubble places a BubbleBody in a row, with a stretch pushing it to the
 * speaker's side. The body takes its width from naturalWidth() and its shape from
 * SpecialChatBubbleThree. fitToWindow() sets the limit when the bubble is shown or resized and,
 * through an event filter, when its window is resized.
 */
#include "zo_bubble_text.h"

#include <QBoxLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextDocument>
#include <cmath>

// The two branches mirror each other. The body leaves a strip r wide on the tail's side:
// right-aligned with w = 200, its straight edge stands at x = 190 and the tail's tip reaches 200
// at the bottom.
QPainterPath SpecialChatBubbleThree::outline(qreal w, qreal h) const
{
    QPainterPath p;
    if (alignment & Qt::AlignRight) {
        p.moveTo(2 * r, 0);
        p.quadTo(0, 0, 0, 1.5 * r);
        p.lineTo(0, h - 1.5 * r);
        p.quadTo(0, h, 2 * r, h);
        p.lineTo(w - 3 * r, h);
        p.quadTo(w - 1.5 * r, h, w - 1.5 * r, h - 0.6 * r);
        p.quadTo(w - r, h, w, h);
        p.quadTo(w - 0.8 * r, h, w - r, h - 1.5 * r);
        p.lineTo(w - r, 1.5 * r);
        p.quadTo(w - r, 0, w - 3 * r, 0);
    } else {
        p.moveTo(3 * r, 0);
        p.quadTo(r, 0, r, 1.5 * r);
        p.lineTo(r, h - 1.5 * r);
        p.quadTo(0.8 * r, h, 0, h);
        p.quadTo(r, h, 1.5 * r, h - 0.6 * r);
        p.quadTo(1.5 * r, h, 3 * r, h);
        p.lineTo(w - 2 * r, h);
        p.quadTo(w, h, w, h - 1.5 * r);
        p.lineTo(w, 1.5 * r);
        p.quadTo(w, 0, w - 2 * r, 0);
    }
    p.closeSubpath();
    return p;
}

void SpecialChatBubbleThree::paint(QPainter& painter, const QSizeF& size) const
{
    // Saving and restoring keeps the clip path from limiting what the caller paints next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(outline(size.width(), size.height()));
    painter.fillRect(QRectF(QPointF(0, 0), size), color);
    painter.restore();
}

namespace {

// The width a widget would take on one line: wrapped labels by their unwrapped text, rows as the
// sum of their visible items, anything else by its size hint.
int naturalWidth(QWidget* w)
{
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (!label->wordWrap())
            return label->sizeHint().width();
        // The size hint of a wrapping label is that of wrapped text, so the text is measured in a
        // document given no width to wrap at.
        QTextDocument doc;
        doc.setDefaultFont(label->font());
        doc.setDocumentMargin(0);
        if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
            doc.setHtml(label->text());
        else
            doc.setPlainText(label->text());
        const QMargins m = label->contentsMargins();
        // Rounding up keeps a fraction of a pixel from being lost: an ideal width of 100.3 gives
        // 101, and 103 with the 2 spare pixels, before margins.
        return int(std::ceil(doc.idealWidth())) + m.left() + m.right() + 2 * label->margin() + 2;
    }
    auto* box = qobject_cast<QBoxLayout*>(w->layout());
    if (!box)
        return w->sizeHint().width();
    const bool row = box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft;
    int total = 0, visible = 0;
    for (int i = 0; i < box->count(); ++i) {
        QWidget* c = box->itemAt(i)->widget();
        // Spacers and nested layouts have no widget and are left out. isHidden() is false for a
        // child that merely waits for its parent to be shown, so measuring works before the first
        // show.
        if (!c || c->isHidden())
            continue;
        const int cw = naturalWidth(c);
        // Two children 50 and 80 wide with a spacing of 6 give 136 in a row, but 80 in a column,
        // where the widest one decides.
        total = row ? total + cw : std::max(total, cw);
        ++visible;
    }
    const QMargins m = box->contentsMargins();
    if (row && visible > 1)
        total += box->spacing() * (visible - 1);
    return total + m.left() + m.right();
}

class BubbleBody : public QWidget {
public:
    BubbleBody(bool isSender, QColor color, bool tail, QWidget* parent)
        : QWidget(parent), m_shape(color, isSender ? (Qt::AlignTop | Qt::AlignRight) : (Qt::AlignTop | Qt::AlignLeft), tail) {}

    // As wide as the content on one line, up to the bubble's maximum.
    QSize sizeHint() const override
    {
        QSize hint = QWidget::sizeHint();
        if (!layout() || layout()->count() == 0 || !layout()->itemAt(0)->widget())
            return hint;
        const QMargins m = layout()->contentsMargins();
        // maximumWidth() is the limit set by fitToWindow(). Wider content is cut to it, and the
        // height is then worked out for that final width, since wrapped text grows taller.
        const int w = std::min(maximumWidth(), naturalWidth(layout()->itemAt(0)->widget()) + m.left() + m.right());
        const int h = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w) : hint.height();
        return {w, h};
    }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int w) const override { return layout() ? layout()->totalHeightForWidth(w) : -1; }
    void setColour(const QColor& colour)
    {
        m_shape.color = colour;
        update();
    }

protected:
    bool event(QEvent* e) override
    {
        // The content changed: the bubble's width may change with it.
        if (e->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QWidget::event(e);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        m_shape.paint(p, size());
    }

private:
    SpecialChatBubbleThree m_shape;
};

}  // namespace

Zo_Text_Bubble::Zo_Text_Bubble(bool isSender, QWidget* child, QColor color, bool tail, QWidget* parent)
    : QWidget(parent), m_isSender(isSender), m_child(child)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(0);
    m_body = new BubbleBody(isSender, color, tail, this);
    m_body->setObjectName(QStringLiteral("bubbleBody"));
    auto* inner = new QHBoxLayout(m_body);
    // The tail's side gets 10 more than the other, the width of the strip the outline leaves
    // there, so the content stays centred on the body.
    if (isSender)
        inner->setContentsMargins(7 + 4, 7, 17 + 4, 7);
    else
        inner->setContentsMargins(17 + 4, 7, 7 + 4, 7);
    child->setParent(m_body);
    inner->addWidget(child);
    if (isSender)
        row->addStretch(1);
    row->addWidget(m_body, 0, Qt::AlignTop);
    if (!isSender)
        row->addStretch(1);
}

void Zo_Text_Bubble::setColor(const QColor& color)
{
    // The cast holds because the constructor creates m_body as a BubbleBody.
    static_cast<BubbleBody*>(m_body)->setColour(color);
}

void Zo_Text_Bubble::fitToWindow()
{
    QWidget* w = window();
    // After a move to another window the filter has to follow, or the limit would keep tracking
    // the old one. A bubble that is its own window needs no filter, as resizeEvent() covers it.
    if (w != m_window) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = w;
        if (m_window && m_window != this)
            m_window->installEventFilter(this);
    }
    const int windowWidth = w ? w->width() : width();
    // The content with its 4 on each side takes at most 70 % of the window.
    const int content = windowWidth * 7 / 10;
    // A window 400 wide gives 280 + 24 = 304; the inner margins take 32 of that, which leaves 272
    // for the child, or 280 with its 4 on each side.
    const int maxWidth = content + 7 + 17;
    // A new maximum can resize the bubble and so lead back here through resizeEvent(); skipping an
    // unchanged value ends that round.
    if (m_body->maximumWidth() != maxWidth) {
        m_body->setMaximumWidth(maxWidth);
        m_body->updateGeometry();
    }
}

void Zo_Text_Bubble::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    fitToWindow();
}

void Zo_Text_Bubble::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    fitToWindow();
}

bool Zo_Text_Bubble::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_window && e->type() == QEvent::Resize)
        fitToWindow();
    return QWidget::eventFilter(watched, e);
}
