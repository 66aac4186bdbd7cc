#pragma once
// Draws one link: its line in the link's style (curve, segmented or rectangular) and a filled dot
// at its end. Used for the links between elements and for the arrow that follows the pointer
// while a link is being drawn.

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include "workspace/diagram/elements/connection_params.h"

class FlowElement;

class ArrowPainter {
public:
    // All points are in canvas coordinates. Only the segmented style uses the pivots.
    ArrowPainter(const QPointF& from, const ArrowParams& params, const QPointF& to, PivotList pivots = {});

    // The line as it is stroked; empty when the look has no style.
    const QPainterPath& path() const { return m_path; }
    // Everything paint() may touch: the stroked line and the end dot, with a pixel to spare.
    QRectF bounds() const;

    // The end dot, then the line in the link's colour over it, both on a canvas whose ink is
    // `ink` (see flowcolors::onCanvas): the dot and a line in the default black take the ink.
    void paint(QPainter& painter, const QColor& ink = flowcolors::black()) const;

    // Moves the whole link by delta (its ends and bend points all moved alike).
    void translate(const QPointF& delta);

    // Every rebuild repaints.
    bool shouldRepaint(const ArrowPainter&) const { return true; }

    // Where a link leaves its source and reaches its target: the points of the look's start and
    // end alignments on the two elements' bodies.
    static QPointF startPoint(const FlowElement& source, const ArrowParams& params);
    static QPointF endPoint(const FlowElement& target, const ArrowParams& params);

private:
    QPointF m_from;
    QPointF m_to;
    double m_thickness;
    double m_headRadius;
    QColor m_color;
    PivotList m_pivots;
    QPainterPath m_path;
};
