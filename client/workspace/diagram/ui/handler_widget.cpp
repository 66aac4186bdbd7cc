/*
 * Draws the small handles of an element and turns pointer input on them into links and size
 * changes. A link-source handle passes its mouse events to a pointer tracker, whose callbacks
 * report taps and long presses to the owner or run a link drag. The arrow shown during a drag is
 * one shared DrawingArrow: the source handle moves its tip, the drop target under the pointer
 * changes its look, and the source resets it at the end. Drop targets take no mouse events; the
 * source finds them through the chart. The resize handle needs no tracker and applies each
 * movement at once.
 */
#include "handler_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "flow_chart.h"
#include "kit/zo_icons.h"

HandlerWidget::HandlerWidget(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

void HandlerWidget::setFillColor(const QColor& color)
{
    if (m_fill == color)
        return;
    m_fill = color;
    update();
}

void HandlerWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    // The border lies inside the box, as wide as the box allows.
    const double border = std::min({2.0, box.width() / 2, box.height() / 2});
    const QRectF line = box.adjusted(border / 2, border / 2, -border / 2, -border / 2);
    // Half the shorter side gives a full circle on a square box: 20 by 20 has a 2 wide border, an
    // 18 by 18 line rectangle and a radius of 9.
    const double radius = std::min(box.width(), std::min(line.width(), line.height()) / 2);
    painter.setPen(QPen(borderColor(), border));
    painter.setBrush(m_fill);
    painter.drawRoundedRect(line, radius, radius);
    if (m_icon) {
        // The icon keeps 4 pixels free on each side, so a box 8 pixels wide or less shows none.
        const QRectF inset = box.adjusted(4, 4, -4, -4);
        if (inset.width() > 0 && inset.height() > 0)
            m_icon(painter, inset);
    }
}

// ---- link handles ----

ElementHandler::ElementHandler(FlowChart& chart, FlowElementPtr element, Handler handler, QWidget* parent)
    : HandlerWidget(parent), m_chart(chart), m_element(std::move(element)), m_handler(handler)
{
    if (!isSource()) {
        // Presses on a drop target belong to the element beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        return;
    }
    m_tracker.onPress = [this](const QPointF& windowPos) {
        // The canvas may have moved in the window since the last build, and every conversion of
        // this drag subtracts Dashboard.position, so it is brought up to date first.
        m_chart.refreshPlacement();
        m_downCanvasPos = windowPos - m_chart.dashboard().position;
    };
    m_tracker.onTap = [this] {
        if (const auto& tap = m_chart.callbacks().onHandleTap)
            tap(this, m_downCanvasPos, m_handler, *m_element);
    };
    m_tracker.onLongPress = [this] {
        if (const auto& longPress = m_chart.callbacks().onHandleLongPress)
            longPress(this, m_downCanvasPos, m_handler, *m_element);
    };
    m_tracker.onDragStart = [this](const QPointF&, const QPointF& now) { startLink(now); };
    m_tracker.onDragUpdate = [this](const QPointF& now, const QPointF&) { followPointer(now); };
    m_tracker.onDragEnd = [this](const QPointF& now) {
        // The release position is followed once more, so that the link goes to the handle under
        // the release and not to the one under the last move.
        followPointer(now);
        finishLink();
    };
}

ElementHandler::~ElementHandler()
{
    // The arrow outlives this handle, so a handle destroyed in the middle of a drag must clear it
    // or it would stay on the canvas.
    if (m_isDrawing)
        DrawingArrow::instance().reset();
}

Alignment ElementHandler::alignmentOf(Handler handler)
{
    switch (handler) {
    case Handler::topCenter:
        return Alignment::topCenter();
    case Handler::bottomCenter:
        return Alignment::bottomCenter();
    case Handler::rightCenter:
        return {1.0, 0.75};
    case Handler::leftCenter:
        return {-1.0, -0.55};
    }
    return Alignment::center();
}

// Maps an alignment of -1 to 1 onto the room left beside the handle. With an outer box of 120 by
// 100 and a handle of 20, rightCenter (1.0, 0.75) gives x = 100 * 2 / 2 = 100 and y = 80 * 1.75 /
// 2 = 70.
void ElementHandler::place(const QSizeF& outerBox, double handleSize)
{
    const Alignment a = alignment();
    const QPointF topLeft((outerBox.width() - handleSize) * (a.x + 1) / 2,
                          (outerBox.height() - handleSize) * (a.y + 1) / 2);
    const int side = int(std::lround(handleSize));
    const QRect box(int(std::lround(topLeft.x())), int(std::lround(topLeft.y())), side, side);
    if (box != geometry())
        setGeometry(box);
}

void ElementHandler::setDrawing(bool drawing)
{
    m_isDrawing = drawing;
    // While a link is dragged out of it, a blue handle stands in its place.
    setFillColor(drawing ? flowcolors::blue() : flowcolors::white());
}

void ElementHandler::startLink(const QPointF& windowPos)
{
    DrawingArrow& arrow = DrawingArrow::instance();
    ArrowParamsOptions look;
    look.startArrowPosition = alignmentOf(Handler::rightCenter);
    look.endArrowPosition = Alignment::center();
    arrow.params = ArrowParams::create(look);
    arrow.from = windowPos - m_chart.dashboard().position;
    arrow.setParams(arrow.params->copyWith(Alignment::center(), ArrowStyle::curve));
    setDrawing(true);
}

void ElementHandler::followPointer(const QPointF& windowPos)
{
    const Dashboard& dashboard = m_chart.dashboard();
    // The feedback offset shifts only the tip of the arrow; the drop target is looked up at the
    // pointer itself.
    DrawingArrow::instance().setTo(windowPos - dashboard.position + dashboard.handlerFeedbackOffset);
    ElementHandler* target = m_chart.dropTargetAt(windowPos);
    if (target == m_dropTarget)
        return;
    // The old target is left before the new one is entered, because both set the arrow's end
    // alignment: the other way round, the centre set on leaving would replace the new handle's
    // alignment.
    if (m_dropTarget)
        m_dropTarget->linkDragLeft();
    m_dropTarget = target;
    m_dropAccepted = target && target->linkDragEntered(*m_element);
}

// Bends the arrow's end to this handle's side and answers whether a drop may be offered to the
// owner. A handle of the source element itself refuses, so an element is not linked to itself by a
// drag.
bool ElementHandler::linkDragEntered(const FlowElement& source)
{
    DrawingArrow& arrow = DrawingArrow::instance();
    arrow.setParams(arrow.params->copyWith(alignment(), ArrowStyle::curve));
    return !(source == *m_element);
}

void ElementHandler::linkDragLeft()
{
    DrawingArrow& arrow = DrawingArrow::instance();
    arrow.setParams(arrow.params->copyWith(Alignment::center(), ArrowStyle::curve));
}

// Ends the drag whether or not a link comes of it. The drop state is copied and cleared before the
// owner is called, and self tells afterwards whether this handle still exists, since the owner's
// answer or the new link may cause views to be rebuilt.
void ElementHandler::finishLink()
{
    QPointer<ElementHandler> self(this);
    QPointer<ElementHandler> target = m_dropTarget;
    const bool accepted = m_dropAccepted;
    m_dropTarget = nullptr;
    m_dropAccepted = false;
    if (target && accepted) {
        const FlowElementPtr source = m_element;
        const FlowElementPtr destination = target->srcElement();
        const auto& request = m_chart.callbacks().onLinkRequest;
        if (request && request(*source, *destination)) {
            // The look of the new link, taken before the arrow being drawn is cleared.
            const ArrowParamsPtr look = DrawingArrow::instance().params->copyWith(target->alignment());
            m_chart.dashboard().addNextById(*source, destination->id, look);
        }
    }
    DrawingArrow::instance().reset();
    if (self)
        setDrawing(false);
}

void ElementHandler::mousePressEvent(QMouseEvent* event)
{
    // An event the tracker does not take is ignored, so Qt offers it to the parent widget.
    if (!m_tracker.press(event))
        event->ignore();
}

void ElementHandler::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_tracker.move(event))
        event->ignore();
}

void ElementHandler::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_tracker.release(event))
        event->ignore();
}

bool ElementHandler::event(QEvent* event)
{
    if (m_chart.forwardCanvasGesture(this, event))
        return true;
    // A handle hidden during a press, as when its view gives way to a picture, drops the press and
    // any link drag without asking the owner for a link. The event still goes on to the base
    // class.
    if (event->type() == QEvent::Hide && m_tracker.isDown()) {
        m_tracker.cancel();
        if (m_isDrawing) {
            m_dropTarget = nullptr;
            m_dropAccepted = false;
            DrawingArrow::instance().reset();
            setDrawing(false);
        }
    }
    return HandlerWidget::event(event);
}

// ---- resize handle ----

namespace {

// Two arrows pointing away from each other along the diagonal.
void paintResizeIcon(QPainter& painter, const QRectF& box)
{
    zoIcon(ZoIcon::OpenInFull, flowcolors::black()).paint(&painter, box.toAlignedRect());
}

}  // namespace

ResizeWidget::ResizeWidget(FlowChart& chart, FlowElementPtr element, QWidget* parent)
    : HandlerWidget(parent), m_chart(chart), m_element(std::move(element))
{
    setFixedSize(kSize, kSize);
    setIcon(paintResizeIcon);
    setCursor(Qt::SizeFDiagCursor);
}

void ResizeWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // Other buttons are accepted and dropped, so they do not reach the element's view as
        // presses.
        event->accept();
        return;
    }
    m_down = true;
    // Window coordinates are used because the handle can move as the element grows, which would
    // distort movements measured in its own coordinates.
    m_lastPos = event->scenePosition();
    m_elementStartSize = m_element->size;
}

void ResizeWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_down || !m_elementStartSize)
        return;
    const QPointF now = event->scenePosition();
    const QPointF movement = now - m_lastPos;
    m_lastPos = now;
    // The running size is not held at the minimum: after shrinking past it, the element grows
    // again only once the pointer has come back.
    *m_elementStartSize += QSizeF(movement.x(), movement.y());
    m_element->changeSize(*m_elementStartSize);
}

void ResizeWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_down)
        return;
    // Only the release of a left press taken here ends the resize, and it takes the element out of
    // resize mode as well.
    m_down = false;
    m_chart.dashboard().setElementResizable(*m_element, false);
}
