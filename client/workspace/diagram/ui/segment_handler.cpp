#include "segment_handler.h"

#include <QMouseEvent>
#include <QPainter>

#include "flow_chart.h"

SegmentHandler::SegmentHandler(FlowChart& chart, PivotPtr pivot, QWidget* parent)
    : QWidget(parent), m_chart(chart), m_pivot(std::move(pivot))
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_tracker.onPress = [this](const QPointF&) { m_chart.refreshPlacement(); };
    // The dot's centre follows the pointer, and stays where the pointer lets go of it.
    m_tracker.onDragUpdate = [this](const QPointF& now, const QPointF&) { moveTo(now); };
    m_tracker.onDragEnd = [this](const QPointF& now) { moveTo(now); };
    m_subscription = m_pivot->subscribe([this] { relayout(); });
    relayout();
}

double SegmentHandler::radius() const { return kRadius * m_chart.dashboard().zoom(); }

void SegmentHandler::relayout()
{
    const double r = radius();
    const QRectF box(m_pivot->pivot() - QPointF(r, r), QSizeF(2 * r, 2 * r));
    const QRect aligned = box.toAlignedRect();
    if (aligned != geometry())
        setGeometry(aligned);
    update();
}

void SegmentHandler::moveTo(const QPointF& windowPos)
{
    m_pivot->setPivot(windowPos - m_chart.dashboard().position);
}

void SegmentHandler::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The link's bend point, in the canvas's ink as the link's default colour is.
    painter.setBrush(palette().color(QPalette::WindowText));
    const double r = radius();
    painter.drawEllipse(m_pivot->pivot() - QPointF(geometry().topLeft()), r, r);
}

void SegmentHandler::mousePressEvent(QMouseEvent* event)
{
    // Taps and secondary presses on the dot do nothing, and go no further.
    m_tracker.press(event);
    event->accept();
}

void SegmentHandler::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_tracker.move(event))
        event->ignore();
}

void SegmentHandler::mouseReleaseEvent(QMouseEvent* event)
{
    m_tracker.release(event);
    event->accept();
}

bool SegmentHandler::event(QEvent* event)
{
    if (m_chart.forwardCanvasGesture(this, event))
        return true;
    return QWidget::event(event);
}
