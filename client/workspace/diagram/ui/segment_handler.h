#pragma once
// The draggable dot of one pivot of a segmented link: a black circle of radius 5 at zoom 1
// centred on the pivot. Dragging it moves the pivot with the pointer, and the link with it.

#include <QWidget>

#include "workspace/diagram/elements/connection_params.h"
#include "pointer_tracker.h"

class FlowChart;

class SegmentHandler : public QWidget {
public:
    static constexpr double kRadius = 5;  // at zoom 1

    SegmentHandler(FlowChart& chart, PivotPtr pivot, QWidget* parent);

    const PivotPtr& pivot() const { return m_pivot; }
    // Takes the pivot's point and the current zoom.
    void relayout();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    double radius() const;
    void moveTo(const QPointF& windowPos);

    FlowChart& m_chart;
    PivotPtr m_pivot;
    PointerTracker m_tracker;
    Observable::Subscription m_subscription;
};
