#include "grid_background.h"

#include <QImage>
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
    if (!(s > 0) || !std::isfinite(phase))
        return out;
    const double period = s * m_majorStep;
    double start = std::fmod(phase, period);
    if (start < 0)
        start += period;
    start -= 2 * s;
    for (int i = 0;; ++i) {
        const double v = start + i * s;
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
    const auto xs = columns(size.width());
    const auto ys = rows(size.height());
    if (xs.empty() || ys.empty() || size.width() < 1)
        return;
    // Each dot is a small square as wide as the dots' stroke, centred on its point. Every row has
    // its dots at the same x, so one row is drawn into a strip and the strip is copied to each
    // row: thousands of dots cost a few hundred copies instead of thousands of fills.
    const double half = kDotStrokeWidth / 2;
    constexpr int pad = 2;
    QImage strip(int(std::ceil(size.width())), int(std::ceil(kDotStrokeWidth)) + 2 * pad,
                 QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    {
        QList<QRectF> dots;
        dots.reserve(qsizetype(xs.size()));
        for (double x : xs)
            dots.append(QRectF(x - half, pad, kDotStrokeWidth, kDotStrokeWidth));
        QPainter row(&strip);
        row.setPen(Qt::NoPen);
        row.setBrush(m_dotColor);
        row.drawRects(dots.constData(), int(dots.size()));
    }
    for (double y : ys)
        painter.drawImage(QPoint(0, int(std::lround(y - half)) - pad), strip);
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
