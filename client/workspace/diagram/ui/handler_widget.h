#pragma once
// The handles of an element: the look every handle shares (HandlerWidget), the link handles
// (ElementHandler: the link source, from which links are dragged, and the drop targets, on which
// they are dropped), and the resize handle of an element in resize mode (ResizeWidget).

#include <QPointer>
#include <QWidget>
#include <functional>

#include "workspace/diagram/elements/flow_element.h"
#include "pointer_tracker.h"

class FlowChart;

// A box filled with a colour, with a 2-pixel blue border and corners as round as the box is
// wide (a circle when it is square), showing an optional icon inset by 4 pixels.
class HandlerWidget : public QWidget {
public:
    using IconPainter = std::function<void(QPainter&, const QRectF&)>;

    explicit HandlerWidget(QWidget* parent = nullptr);

    QColor fillColor() const { return m_fill; }
    void setFillColor(const QColor& color);
    void setIcon(IconPainter icon) { m_icon = std::move(icon); }

    static QColor borderColor() { return flowcolors::blue(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill = flowcolors::white();
    IconPainter m_icon;
};

class ElementHandler : public HandlerWidget {
public:
    ElementHandler(FlowChart& chart, FlowElementPtr element, Handler handler, QWidget* parent);
    ~ElementHandler() override;

    // Where a handle sits on its element's outer box, and which one starts links.
    static Alignment alignmentOf(Handler handler);
    static bool isLinkSource(Handler handler) { return handler == Handler::rightCenter; }

    Handler handler() const { return m_handler; }
    const FlowElementPtr& srcElement() const { return m_element; }
    Alignment alignment() const { return alignmentOf(m_handler); }
    bool isSource() const { return isLinkSource(m_handler); }
    bool isDrawing() const { return m_isDrawing; }

    // Places the handle of the given size on an outer box of the given size.
    void place(const QSizeF& outerBox, double handleSize);

    // A drop target under a link drag: the arrow being drawn turns towards it; answers whether
    // it takes the drop (not from its own element).
    bool linkDragEntered(const FlowElement& source);
    void linkDragLeft();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void startLink(const QPointF& windowPos);
    void followPointer(const QPointF& windowPos);
    void finishLink();
    void setDrawing(bool drawing);

    FlowChart& m_chart;
    FlowElementPtr m_element;
    Handler m_handler;
    PointerTracker m_tracker;
    QPointF m_downCanvasPos;
    bool m_isDrawing = false;
    QPointer<ElementHandler> m_dropTarget;  // the drop target under a link drag
    bool m_dropAccepted = false;
};

// The 30 x 30 handle in the bottom-right corner of an element in resize mode. A press takes the
// element's size; each movement adds to it (the element keeps each side at least 40); letting go
// ends resize mode.
class ResizeWidget : public HandlerWidget {
public:
    static constexpr int kSize = 30;

    ResizeWidget(FlowChart& chart, FlowElementPtr element, QWidget* parent);

    std::optional<QSizeF> elementStartSize() const { return m_elementStartSize; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    FlowChart& m_chart;
    FlowElementPtr m_element;
    std::optional<QSizeF> m_elementStartSize;
    QPointF m_lastPos;
    bool m_down = false;
};
