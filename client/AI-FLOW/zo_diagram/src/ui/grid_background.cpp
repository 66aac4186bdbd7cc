/*
 * Paints a dotted grid that follows pan and scale. The widget keeps a GridBackgroundPainter as a
 * snapshot of the parameters; when they report a change, rebuild() takes a new snapshot, compares
 * it with the old one and asks for a repaint only if they differ. Painting then crosses the column
 * and row positions computed from that snapshot.
 */
#include "grid_background.h"

#include <QPainter>
#include <cmath>


GridBackgroundPainter::GridBackgroundPainter(const GridBackgroundParams& params)
    : m_cellSize(params.cellSize),
      m_majorStep(params.majorStep),
      m_fillColor(params.fillColor),
      m_dotColor(params.dotColor),
      m_scale(params.scale),
      m_offsetX(params.offset.x()),
      m_offsetY(params.offset.y())
{
}

double GridBackgroundPainter::step() const { return m_cellSize * m_scale; }

std::vector<double> GridBackgroundPainter::positions(double phase, double limit) const
{
    const double s = step();
    std::vector<double> out;
    // Written as !(s > 0) so that a NaN step is refused along with zero and negative ones; with a
    // zero step the loop below would never reach the limit.
    if (!(s > 0) || !std::isfinite(phase))
        return out;
    const double period = s * m_majorStep;
    double start = std::fmod(phase, period);
    // fmod() keeps the sign of the phase: with a period of 100, a phase of -130 gives -30, which
    // becomes 70 here.
    if (start < 0)
        start += period;
    start -= 2 * s;
    for (int i = 0;; ++i) {
        const double v = start + i * s;
        // A NaN start, as from a majorStep of 0, fails this test at once and leaves the list
        // empty.
        if (!(v < limit))
            break;
        out.push_back(v);
    }
    return out;
}

std::vector<double> GridBackgroundPainter::columns(double width) const { return positions(m_offsetX, width); }
std::vector<double> GridBackgroundPainter::rows(double height) const { return positions(m_offsetY, height); }

void GridBackgroundPainter::paint(QPainter& painter, const QSizeF& size) const
{
    painter.fillRect(QRectF(QPointF(0, 0), size), m_fillColor);
    // Each dot is a small square as wide as the dots' stroke, centred on its point. Filled as
    // rectangles in one call: much cheaper than stroking thousands of points with a wide pen.
    const double half = kDotStrokeWidth / 2;
    const auto ys = rows(size.height());
    const auto xs = columns(size.width());
    QList<QRectF> dots;
    dots.reserve(qsizetype(xs.size() * ys.size()));
    for (double x : xs) {
        for (double y : ys)
            dots.append(QRectF(x - half, y - half, kDotStrokeWidth, kDotStrokeWidth));
    }
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_dotColor);
    painter.drawRects(dots.constData(), int(dots.size()));
    painter.restore();
}

bool GridBackgroundPainter::shouldRepaint(const GridBackgroundPainter& previous) const
{
    // Called at every pan step: it logs nothing.
    return previous.m_offsetX != m_offsetX || previous.m_offsetY != m_offsetY || previous.m_scale != m_scale ||
           previous.m_cellSize != m_cellSize || previous.m_majorStep != m_majorStep ||
           previous.m_fillColor != m_fillColor || previous.m_dotColor != m_dotColor;
}

GridBackground::GridBackground(GridBackgroundParams& params, QWidget* parent)
    : QWidget(parent), m_params(params), m_painter(params)
{
    // Qt no longer clears the widget before painting, so paint() has to fill the whole area first,
    // or old dots would remain.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_subscription = m_params.subscribe([this] { rebuild(); });
}

void GridBackground::rebuild()
{
    GridBackgroundPainter next(m_params);
    const bool repaint = next.shouldRepaint(m_painter);
    m_painter = next;
    if (repaint)
        update();
}

void GridBackground::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_painter.paint(painter, QSizeF(size()));
}
