#include "element_widget.h"

#include <QMouseEvent>
#include <algorithm>
#include <cmath>

#include "flow_chart.h"
#include "handler_widget.h"
#include "snapped_rect.h"

namespace {

// How much of the available length a body takes: all of it when it may grow, else what it asks
// for, never more than is there or than it accepts.
double bodyLength(double available, int hint, bool grows, int maximum)
{
    double length = (grows || hint < 0) ? available : std::min(double(hint), available);
    return std::max(0.0, std::min(length, double(maximum)));
}

}  // namespace

// ---- handles ----

ElementHandlers::ElementHandlers(FlowChart& chart, const FlowElementPtr& element, QWidget* parent)
    : m_chart(chart), m_element(element), m_parent(parent)
{
}

ElementHandler* ElementHandlers::handle(Handler which) const
{
    for (ElementHandler* h : m_handles) {
        if (h->handler() == which)
            return h;
    }
    return nullptr;
}

void ElementHandlers::relayout(const QSizeF& outerBox, double handleSize)
{
    const auto& wanted = m_element->handlers;
    bool same = wanted.size() == m_handles.size();
    for (std::size_t i = 0; same && i < wanted.size(); ++i)
        same = m_handles[i]->handler() == wanted[i];
    if (!same) {
        for (ElementHandler* h : m_handles) {
            h->hide();
            h->deleteLater();  // it may be the handle whose event is running
        }
        m_handles.clear();
        for (Handler which : wanted) {
            auto* h = new ElementHandler(m_chart, m_element, which, m_parent);
            h->show();
            m_handles.push_back(h);
        }
    }
    for (ElementHandler* h : m_handles)
        h->place(outerBox, handleSize);
}

void ElementHandlers::setVisible(bool visible)
{
    for (ElementHandler* h : m_handles) {
        if (h->isVisibleTo(m_parent) != visible)
            h->setVisible(visible);
    }
}

void ElementHandlers::raise()
{
    for (ElementHandler* h : m_handles)
        h->raise();
}

// ---- the element ----

ElementWidget::ElementWidget(FlowChart& chart, FlowElementPtr element, QWidget* parent)
    : QWidget(parent), m_chart(chart), m_element(std::move(element)), m_handlers(chart, m_element, this)
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_tracker.onPress = [this](const QPointF& windowPos) {
        m_chart.refreshPlacement();
        m_downWindowPos = windowPos;
        m_grabOffset = windowPos - m_chart.dashboard().position - m_element->position;
    };
    m_tracker.onSecondaryPress = [this](const QPointF& windowPos) { m_secondaryDownWindowPos = windowPos; };
    m_tracker.onTap = [this] {
        if (const auto& tap = m_chart.callbacks().onElementTap)
            tap(this, m_downWindowPos, elementForCallbacks());
    };
    m_tracker.onLongPress = [this] {
        if (const auto& longPress = m_chart.callbacks().onElementLongPress)
            longPress(this, m_downWindowPos, elementForCallbacks());
    };
    m_tracker.onDragStart = [this](const QPointF&, const QPointF&) {
        // The element follows the pointer without its handles, above everything else.
        m_handlers.setVisible(false);
        raise();
    };
    m_tracker.onDragUpdate = [this](const QPointF& now, const QPointF&) { moveTo(now); };
    m_tracker.onDragEnd = [this](const QPointF& now) { endDrag(now); };
    m_subscription = m_element->subscribe([this] { onElementChanged(); });
}

ElementWidget::~ElementWidget() = default;

FlowElement& ElementWidget::elementForCallbacks() const
{
    const auto& elements = m_chart.dashboard().elements;
    if (m_index >= 0 && std::size_t(m_index) < elements.size())
        return *elements[std::size_t(m_index)];
    return *m_element;
}

void ElementWidget::onElementChanged()
{
    if (m_chart.isBatching()) {
        m_dirty = true;  // the pan or zoom under way rebuilds it once at its end
        return;
    }
    rebuild();
}

void ElementWidget::rebuild()
{
    const QWidget* canvas = parentWidget();
    if (!canvas || !snappedRect(box()).intersects(canvas->rect()) || m_chart.isSnapshotting() ||
        !m_chart.takeBodyTurn()) {
        m_dirty = true;  // built when it comes into the canvas, when its picture is needed, or next turn
        relayout();
        return;
    }
    buildBody();
}

void ElementWidget::buildBody()
{
    m_dirty = false;
    m_snapshot = QPixmap();
    QWidget* current = m_body;
    QWidget* next = current;
    if (const auto& build = m_chart.callbacks().buildElementBody)
        next = build(this, *m_element, current);
    if (next != current) {
        if (current) {
            current->hide();
            current->deleteLater();  // its own event may be running
        }
        m_body = next;
        if (next) {
            next->setParent(this);
            next->show();
            m_handlers.raise();
            if (m_resize)
                m_resize->raise();
        }
    }
    relayout();
}

QRectF ElementWidget::box() const
{
    const FlowElement& e = *m_element;
    if (e.isResizing)
        return QRectF(e.position, e.size);
    return QRectF(e.position, e.size + QSizeF(e.handlerSize, e.handlerSize));
}

void ElementWidget::relayout()
{
    const FlowElement& e = *m_element;
    const QRectF outer = box();
    const QRect geometryNow = snappedRect(outer);
    // Views wholly outside the canvas are hidden, so a pan over a large diagram paints only what
    // shows; during a pan or pinch all are, and their pictures stand in. A view under the
    // pointer stays, or its gesture would end.
    const bool inView = parentWidget() && geometryNow.intersects(parentWidget()->rect()) && !m_chart.isSnapshotting();
    // A view out of sight keeps its old place until it shows: moving thousands of hidden views at
    // every zoom costs, and each would owe the window a move event.
    const bool placed = inView || m_chart.isSnapshotting() || m_tracker.isDown();
    if (placed && geometryNow != geometry())
        setGeometry(geometryNow);
    if (inView && m_dirty && m_chart.takeBodyTurn()) {
        buildBody();  // came into the canvas owing its body; lays itself out
        return;
    }
    // A view whose body was never built shows once it is.
    const bool shows = inView && (m_body || !m_dirty);
    const bool keep = !shows && m_tracker.isDown();  // under the pointer: hiding would end its gesture
    const bool visibleNow = isVisibleTo(parentWidget());
    if (!shows && visibleNow && !keep)
        hide();
    if (!shows && !keep && !m_chart.isSnapshotting())
        return;  // out of sight: body and handles are laid out when it shows
    // A view that comes into sight is laid out first and shown last: its handles and body show
    // with it, rather than each on its own (every show of its own asks the window system where
    // the pointer is).
    struct ShowAtEnd {
        ElementWidget* view;
        bool now;
        ~ShowAtEnd()
        {
            if (now)
                view->show();
        }
    } showAtEnd{this, shows && !visibleNow};
    const QPointF shift = outer.topLeft() - QPointF(geometryNow.topLeft());
    if (e.isResizing) {
        layoutBody(QRectF(shift, e.size));
        m_handlers.setVisible(false);
        if (!m_resize) {
            m_resize = new ResizeWidget(m_chart, m_element, this);
            m_resize->raise();
        }
        m_resize->move(geometryNow.width() - ResizeWidget::kSize, geometryNow.height() - ResizeWidget::kSize);
        m_resize->show();
    } else {
        if (m_resize)
            m_resize->hide();
        const double hs = e.handlerSize;
        layoutBody(QRectF(shift + QPointF(hs / 2, hs / 2), e.size));
        m_handlers.relayout(outer.size(), hs);
        m_handlers.setVisible(!m_tracker.isDragging());
    }
}

const QPixmap& ElementWidget::snapshot()
{
    if (m_snapshot.isNull() && m_chart.takeBodyTurn()) {
        if (m_dirty)
            buildBody();
        else if (geometry() != snappedRect(box()))
            relayout();  // out of sight since its last change: placed now
        m_snapshot = grab();
    }
    return m_snapshot;
}

void ElementWidget::layoutBody(const QRectF& area)
{
    if (!m_body)
        return;
    const QSize hint = m_body->sizeHint();
    const QSizePolicy policy = m_body->sizePolicy();
    const double w = bodyLength(area.width(), hint.width(), policy.horizontalPolicy() & QSizePolicy::GrowFlag,
                                m_body->maximumWidth());
    const double h = bodyLength(area.height(), hint.height(), policy.verticalPolicy() & QSizePolicy::GrowFlag,
                                m_body->maximumHeight());
    const QRectF placed(area.center() - QPointF(w / 2, h / 2), QSizeF(w, h));
    const QRect target = snappedRect(placed);
    if (target != m_body->geometry())
        m_body->setGeometry(target);
}

void ElementWidget::moveTo(const QPointF& windowPos)
{
    m_element->changePosition(windowPos - m_chart.dashboard().position - m_grabOffset);
}

void ElementWidget::endDrag(const QPointF& windowPos)
{
    // The drag image's top-left corner is the pointer less the grabbed point.
    moveTo(windowPos);
    m_handlers.setVisible(!m_element->isResizing);
    m_chart.restack();
}

void ElementWidget::mousePressEvent(QMouseEvent* event)
{
    // In resize mode only the body's own controls and the resize handle take presses.
    if (m_element->isResizing || !m_tracker.press(event))
        event->ignore();
}

void ElementWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_tracker.move(event))
        event->ignore();
}

void ElementWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_tracker.release(event))
        event->ignore();
}

bool ElementWidget::event(QEvent* event)
{
    if (m_chart.forwardCanvasGesture(this, event))
        return true;
    if (event->type() == QEvent::Hide && m_tracker.isDown())
        m_tracker.cancel();
    return QWidget::event(event);
}
