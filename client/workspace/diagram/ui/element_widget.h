#pragma once
// The view of one element on the canvas: the body that the canvas's owner builds, the link
// handles around it, and the element's own gestures (tap, long press, drag to move). In resize
// mode the body sits alone in a box of the element's size with the resize handle in its
// bottom-right corner, and the element takes no gestures of its own.

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "workspace/diagram/elements/flow_element.h"
#include "pointer_tracker.h"

class FlowChart;
class ElementHandler;
class ResizeWidget;

// The link handles of one element, one per entry of its handlers, above its body.
class ElementHandlers {
public:
    ElementHandlers(FlowChart& chart, const FlowElementPtr& element, QWidget* parent);

    const std::vector<ElementHandler*>& handles() const { return m_handles; }
    ElementHandler* handle(Handler which) const;

    // Follows the element's handler list and places every handle on the outer box.
    void relayout(const QSizeF& outerBox, double handleSize);
    void setVisible(bool visible);
    void raise();

private:
    FlowChart& m_chart;
    FlowElementPtr m_element;
    QWidget* m_parent;
    std::vector<ElementHandler*> m_handles;
};

class ElementWidget : public QWidget {
public:
    ElementWidget(FlowChart& chart, FlowElementPtr element, QWidget* parent);
    ~ElementWidget() override;

    const FlowElementPtr& element() const { return m_element; }
    // The element's place in the dashboard's list when the canvas last built.
    void setIndex(int index) { m_index = index; }
    int index() const { return m_index; }

    QWidget* body() const { return m_body; }
    ElementHandlers& handlers() { return m_handlers; }
    ResizeWidget* resizeHandle() const { return m_resize; }
    QPointF grabOffset() const { return m_grabOffset; }
    bool isBeingDragged() const { return m_tracker.isDragging(); }

    // Asks the owner for the body and lays everything out (every build of the canvas and every
    // notification of the element). A view that lies outside the canvas owes its body until it
    // comes into the canvas: a large diagram builds and keeps up to date only what shows.
    void rebuild();
    // Only follows the element's place and size (after a pan moved every element); a view that
    // comes into the canvas owing its body builds it.
    void relayout();
    // Whether the body is owed: never built, or a notification came while the view was out of
    // sight or a pan or zoom was under way.
    bool isDirty() const { return m_dirty; }
    void markDirty() { m_dirty = true; }

    // The outer box in canvas coordinates (the body's box in resize mode).
    QRectF box() const;

    // A picture of the view as it was last shown, taken when first asked for (null while the turn
    // has no room left for it: taken in a later one); the canvas paints it in the view's place
    // while a pan or pinch is under way.
    const QPixmap& snapshot();
    void dropSnapshot() { m_snapshot = QPixmap(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void onElementChanged();
    // rebuild() whether or not the view lies in the canvas.
    void buildBody();
    void layoutBody(const QRectF& area);
    FlowElement& elementForCallbacks() const;
    void moveTo(const QPointF& windowPos);
    void endDrag(const QPointF& windowPos);

    FlowChart& m_chart;
    FlowElementPtr m_element;
    int m_index = -1;
    QPointer<QWidget> m_body;
    ElementHandlers m_handlers;
    ResizeWidget* m_resize = nullptr;
    PointerTracker m_tracker;
    QPointF m_grabOffset;
    QPointF m_downWindowPos;
    QPointF m_secondaryDownWindowPos;
    bool m_dirty = true;
    QPixmap m_snapshot;
    Observable::Subscription m_subscription;
};
