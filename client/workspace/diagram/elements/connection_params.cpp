/*
 * Changes the state behind links and the drag arrow and tells listeners about it. The setters
 * store their values first and notify last, so a listener reads the finished state. PivotsNotifier
 * listens to the bend points of one link entry and passes their notifications on as its own.
 */
#include "connection_params.h"

ArrowParams::ArrowParams(const ArrowParamsOptions& o)
    : thickness(o.thickness),
      headRadius(o.headRadius),
      color(o.color),
      startArrowPosition(o.startArrowPosition),
      endArrowPosition(o.endArrowPosition),
      tailLength(o.tailLength),
      style(o.style),
      tension(o.tension)
{
}

void ArrowParams::setScale(double oldZoom, double newZoom)
{
    // Dividing by the old zoom gives the length at zoom 1: 3.4 at zoom 2 is 1.7, which becomes 6.8
    // at zoom 4. oldZoom must not be zero.
    thickness = thickness / oldZoom * newZoom;
    headRadius = headRadius / oldZoom * newZoom;
    tailLength = tailLength / oldZoom * newZoom;
    notifyListeners();
}

ArrowParamsPtr ArrowParams::copyWith(const Alignment& end, std::optional<ArrowStyle> newStyle) const
{
    ArrowParamsOptions o;
    o.thickness = thickness;
    o.color = color;
    o.tension = tension;
    o.startArrowPosition = startArrowPosition;
    o.endArrowPosition = end;
    o.style = newStyle ? newStyle : style;
    return create(o);
}

void Pivot::setPivot(const QPointF& point)
{
    m_pivot = point;
    notifyListeners();
}

PivotsNotifier::PivotsNotifier(ConnectionPtr entry) : m_entry(std::move(entry))
{
    // Subscribes to the pivots present now, in list order, so that one index serves both lists.
    for (const auto& pivot : m_entry->pivots)
        m_subscriptions.push_back(pivot->subscribe([this] { notifyListeners(); }));
}

void PivotsNotifier::removeAt(std::size_t position)
{
    if (position >= m_entry->pivots.size())
        return;
    m_entry->pivots.erase(m_entry->pivots.begin() + qsizetype(position));
    // Dropping the same index keeps the remaining subscriptions lined up with their pivots.
    if (position < m_subscriptions.size())
        m_subscriptions.erase(m_subscriptions.begin() + qsizetype(position));
    notifyListeners();
}

DrawingArrow& DrawingArrow::instance()
{
    static DrawingArrow* arrow = new DrawingArrow;  // lives for the process
    return *arrow;
}

void DrawingArrow::setParams(ArrowParamsPtr newParams)
{
    params = std::move(newParams);
    notifyListeners();
}

void DrawingArrow::setTo(const QPointF& point)
{
    to = point;
    notifyListeners();
}

void DrawingArrow::reset()
{
    params = ArrowParams::create();
    from = QPointF();
    to = QPointF();
    notifyListeners();
}

bool DrawingArrow::isZero() const
{
    return samePoint(from, QPointF()) && samePoint(to, QPointF());
}
