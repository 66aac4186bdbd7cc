/*
 * Turns a link's ends and look into one path when constructed; painting, bounds and moving then
 * work on that path without reading the look again. Colour, thickness and head radius are copied,
 * so a later change of the look shows only in a newly built painter. Callers get the two ends from
 * startPoint and endPoint before they construct one.
 */
#include "arrow_painter.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

#include "workspace/diagram/elements/flow_element.h"

namespace {

// Only the side counts: an alignment of 0.3 pushes a control point as far as 1 does, and 0 not at
// all.
double sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

}  // namespace

ArrowPainter::ArrowPainter(const QPointF& from, const ArrowParams& params, const QPointF& to, PivotList pivots)
    : m_from(from),
      m_to(to),
      m_thickness(params.thickness),
      m_headRadius(params.headRadius),
      m_color(params.color),
      m_pivots(std::move(pivots))
{
    // The path stays empty, which leaves just the end dot to measure and paint.
    if (!params.style)
        return;
    switch (*params.style) {
    case ArrowStyle::curve: {
        // Two quadratic curves meet at the midpoint of their control points, so they share a
        // tangent there and join smoothly. From (0, 0) at centerRight to (240, 180) at centerLeft,
        // d is 100, c1 (100, 0), c2 (140, 180) and m (120, 90).
        const double d = std::hypot(m_to.x() - m_from.x(), m_to.y() - m_from.y()) / 3;
        const Alignment& start = params.startArrowPosition;
        const Alignment& end = params.endArrowPosition;
        const QPointF c1 = m_from + QPointF(sign(start.x) * d, sign(start.y) * d);
        const QPointF c2 = end == Alignment::center() ? m_to : m_to + QPointF(sign(end.x) * d, sign(end.y) * d);
        const QPointF m = (c1 + c2) / 2;
        m_path.moveTo(m_from);
        m_path.quadTo(c1, m);
        m_path.quadTo(c2, m_to);
        break;
    }
    case ArrowStyle::segmented: {
        // A Catmull-Rom spline through the start, the pivots and the end.
        std::vector<QPointF> points;
        points.reserve(m_pivots.size() + 2);
        points.push_back(m_from);
        for (const auto& pivot : m_pivots)
            points.push_back(pivot->pivot());
        points.push_back(m_to);
        const double t = params.tension;
        const std::size_t n = points.size();
        m_path.moveTo(points.front());
        for (std::size_t j = 0; j + 1 < n; ++j) {
            // The first and last segments lack an outer neighbour, so their own end point stands
            // in for it. With no pivots and tension 1, a link from x = 0 to x = 60 gets controls
            // at 10 and 50, a straight line.
            const QPointF& p0 = points[j == 0 ? 0 : j - 1];
            const QPointF& p1 = points[j];
            const QPointF& p2 = points[j + 1];
            const QPointF& p3 = points[std::min(j + 2, n - 1)];
            m_path.cubicTo(p1 + (p2 - p0) * t / 6, p2 - (p3 - p1) * t / 6, p2);
        }
        break;
    }
    case ArrowStyle::rectangular: {
        const double startY = params.startArrowPosition.y;
        double y = m_from.y();
        // Just an exact bottom or top start gets a tail; any other start keeps y, so the link runs
        // level first and then turns to the target.
        if (startY == 1)
            y += params.tailLength;
        else if (startY == -1)
            y -= params.tailLength;
        m_path.moveTo(m_from);
        m_path.lineTo(m_from.x(), y);
        m_path.lineTo(m_to.x(), y);
        m_path.lineTo(m_to);
        break;
    }
    }
}

void ArrowPainter::translate(const QPointF& delta)
{
    m_from += delta;
    m_to += delta;
    // The path already holds the bend points, so m_pivots is left as it is.
    m_path.translate(delta);
}

QRectF ArrowPainter::bounds() const
{
    // The control point rectangle encloses the curves but can be larger than they are. A thickness
    // of 2 adds 1 + 2 = 3 on every side.
    const QRectF dot(m_to - QPointF(m_headRadius, m_headRadius), QSizeF(2 * m_headRadius, 2 * m_headRadius));
    QRectF box = m_path.isEmpty() ? dot : m_path.controlPointRect().united(dot);
    const double spare = std::max(m_thickness, 0.0) / 2 + 2;
    return box.adjusted(-spare, -spare, spare, spare);
}

void ArrowPainter::paint(QPainter& painter, const QColor& ink) const
{
    // LinkLayer paints many links with one painter, so the pen, brush and hint set here must not
    // carry over.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawEllipse(m_to, m_headRadius, m_headRadius);
    if (!m_path.isEmpty()) {
        QPen pen(flowcolors::onCanvas(m_color, ink), m_thickness, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        painter.setPen(pen);
        // Without this the path would also be filled with the dot's brush.
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(m_path);
    }
    painter.restore();
}

QPointF ArrowPainter::startPoint(const FlowElement& source, const ArrowParams& params)
{
    // Measured on the body, without the handle margin: a body at (60, 80) of 80 x 40 with
    // centerRight gives (140, 100).
    return params.startArrowPosition.pointIn(source.contentRect().topLeft(), source.size);
}

QPointF ArrowPainter::endPoint(const FlowElement& target, const ArrowParams& params)
{
    return params.endArrowPosition.pointIn(target.contentRect().topLeft(), target.size);
}
