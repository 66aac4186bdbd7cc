#include "flow_chart.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QMultiHash>
#include <QSet>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "draw_arrow.h"
#include "element_widget.h"
#include "handler_widget.h"
#include "segment_handler.h"
#include "snapped_rect.h"

// During a pan or pinch the views are hidden and moving them costs nothing, so repaints are not
// held back then: that would walk every view twice per frame.
FlowChart::Batch::Batch(FlowChart& chart) : m_chart(chart)
{
    if (m_chart.m_batchDepth++ == 0 && !m_chart.m_snapshotting) {
        m_heldBack = true;
        m_chart.setUpdatesEnabled(false);
    }
}

FlowChart::Batch::~Batch()
{
    if (--m_chart.m_batchDepth > 0)
        return;
    m_chart.flush();
    if (m_heldBack)
        m_chart.setUpdatesEnabled(true);
    else
        m_chart.update();
}

// ---- the grid layer and the canvas's own gestures ----

CanvasGrid::CanvasGrid(FlowChart& chart, GridBackgroundParams& params, QWidget* parent)
    : GridBackground(params, parent), m_chart(chart)
{
    m_tracker.onPress = [this](const QPointF& windowPos) {
        m_chart.refreshPlacement();
        m_tapPosition = windowPos - m_chart.dashboard().position;
    };
    m_tracker.onSecondaryPress = [this](const QPointF& windowPos) {
        m_chart.refreshPlacement();
        m_secondaryTapPosition = windowPos - m_chart.dashboard().position;
    };
    m_tracker.onTap = [this] {
        if (const auto& tap = m_chart.callbacks().onCanvasTap)
            tap(this, m_tapPosition);
    };
    // A one-pointer pan is a scale gesture whose scale stays 1.
    m_tracker.onDragStart = [this](const QPointF& start, const QPointF&) {
        m_chart.beginScale(m_chart.toCanvas(start));
    };
    m_tracker.onDragUpdate = [this](const QPointF& now, const QPointF&) {
        m_chart.updateScale(1, m_chart.toCanvas(now));
    };
    m_tracker.onDragEnd = [this](const QPointF&) { m_chart.endScale(); };
}

void CanvasGrid::mousePressEvent(QMouseEvent* event)
{
    if (!m_tracker.press(event))
        event->ignore();
}

void CanvasGrid::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_tracker.move(event))
        event->ignore();
}

void CanvasGrid::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_tracker.release(event))
        event->ignore();
}

bool CanvasGrid::event(QEvent* event)
{
    if (m_chart.forwardCanvasGesture(this, event))
        return true;
    if (event->type() == QEvent::Hide && m_tracker.isDown()) {
        const bool panning = m_tracker.isDragging();
        m_tracker.cancel();
        if (panning)
            m_chart.endScale();
    }
    return GridBackground::event(event);
}

// ---- pictures of the views during gestures ----

SnapshotLayer::SnapshotLayer(FlowChart& chart, QWidget* parent) : QWidget(parent), m_chart(chart)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void SnapshotLayer::paintEvent(QPaintEvent* event)
{
    // Scaled without smoothing: the pictures show only while the pointer moves.
    QPainter painter(this);
    const QRectF dirty(event->rect());
    for (ElementWidget* view : m_chart.elementViews()) {
        const QRectF box = view->box();
        if (!box.intersects(dirty))
            continue;
        const QPixmap& picture = view->snapshot();
        if (picture.isNull())
            continue;  // taken in a later turn
        const QRect place = snappedRect(box);
        // Unscaled where the view's size is unchanged (a pan): a plain copy, no resampling.
        if (place.size() == picture.deviceIndependentSize().toSize())
            painter.drawPixmap(place.topLeft(), picture);
        else
            painter.drawPixmap(box, picture, QRectF());
    }
}

// ---- the canvas ----

FlowChart::FlowChart(Dashboard& dashboard, FlowChartCallbacks callbacks, QWidget* parent)
    : QWidget(parent), m_dashboard(dashboard), m_callbacks(std::move(callbacks))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_grid = new CanvasGrid(*this, m_dashboard.gridBackgroundParams, this);
    m_links = new LinkLayer(this);
    m_drawing = new DrawingArrowWidget(this);
    m_snapshots = new SnapshotLayer(*this, this);
    m_snapshots->hide();
    // Timers of no delay rather than queued calls: they fire once the events queued meanwhile
    // (the frame among them) are done, so the event loop comes to rest between two pieces of
    // the build and its timers run.
    m_sliceTimer.setSingleShot(true);
    m_sliceTimer.setInterval(0);
    connect(&m_sliceTimer, &QTimer::timeout, this, &FlowChart::buildSlice);
    m_bodyTurnTimer.setSingleShot(true);
    m_bodyTurnTimer.setInterval(0);
    connect(&m_bodyTurnTimer, &QTimer::timeout, this, [this] {
        m_bodyTurnOpen = false;
        if (m_bodiesOwed)
            buildOwedBodies();
    });
    m_subscription = m_dashboard.subscribe([this] { onDashboardChanged(); });
    rebuild();
}

FlowChart::~FlowChart()
{
    m_subscription.reset();
}

ElementWidget* FlowChart::elementView(const FlowElement& element) const
{
    for (ElementWidget* view : m_views) {
        if (view->element().get() == &element)
            return view;
    }
    return nullptr;
}

void FlowChart::onDashboardChanged()
{
    // A zoom moves and scales what is there: the views follow through their elements' own
    // notices, and the batch around the zoom lays everything out again at its end.
    if (m_zoomingOnly)
        return;
    if (m_batchDepth > 0) {
        m_needsRebuild = true;
        return;
    }
    if (m_building) {
        m_changedWhileBuilding = true;  // the next slice takes the dashboard as it is then
        return;
    }
    rebuild();
}

void FlowChart::rebuild()
{
    if (m_inRebuild) {
        m_rebuildAgain = true;  // a builder changed the dashboard: build once more afterwards
        return;
    }
    Batch batch(*this);
    m_needsRebuild = true;
}

void FlowChart::flush()
{
    if (m_snapshotting) {
        // The views wait for the end of the gesture; links, pivots and pictures follow now.
        if (m_needsRebuild) {
            m_needsRebuild = false;
            syncViews();
        } else {
            m_links->refreshAll();
            for (SegmentHandler* dot : m_dots)
                dot->relayout();
        }
        m_snapshots->update();
        schedulePlacement();
        return;
    }
    if (m_needsRebuild) {
        m_needsRebuild = false;
        syncViewsUntilSettled();
    } else {
        for (ElementWidget* view : m_views) {
            if (view->isDirty())
                view->rebuild();
            else
                view->relayout();
        }
        m_links->refreshAll();
        for (SegmentHandler* dot : m_dots)
            dot->relayout();
    }
    schedulePlacement();
}

void FlowChart::syncViewsUntilSettled()
{
    // A builder that changes the dashboard asks for one more build, made here rather than inside.
    m_inRebuild = true;
    do {
        m_rebuildAgain = false;
        syncViews();
    } while (m_rebuildAgain);
    m_inRebuild = false;
}

void FlowChart::syncViews()
{
    // The builders may change the dashboard; walk a copy and build again afterwards.
    const std::vector<FlowElementPtr> elements = m_dashboard.elements;

    const std::vector<ElementWidget*> viewsBefore = m_views;
    const std::vector<SegmentHandler*> dotsBefore = m_dots;
    // Most builds find a view for every element, in order (a zoom, a selection): nothing to
    // look up or make then.
    bool sameElements = elements.size() == m_views.size();
    for (std::size_t i = 0; sameElements && i < elements.size(); ++i)
        sameElements = m_views[i]->element() == elements[i];
    QMultiHash<const FlowElement*, ElementWidget*> previousViews;
    // The elements that have a view: all of them, or those of the slices made so far.
    std::vector<FlowElementPtr> shown;
    bool owed = false;
    if (sameElements) {
        for (std::size_t i = 0; i < elements.size(); ++i)
            m_views[i]->setIndex(int(i));
        shown = elements;
    } else {
        for (ElementWidget* view : m_views)
            previousViews.insert(view->element().get(), view);
        m_views.clear();
        m_views.reserve(elements.size());
        shown.reserve(elements.size());
        // New views are made until the slice's time is up; the elements left wait for the next
        // slice, without a view, and so do their links.
        QElapsedTimer slice;
        slice.start();
        int made = 0;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const FlowElementPtr& element = elements[i];
            ElementWidget* view = nullptr;
            const auto it = previousViews.find(element.get());
            if (it != previousViews.end()) {
                view = it.value();
                previousViews.erase(it);
            } else if (made < kViewsAtOnce || (made < kViewsPerSlice && slice.elapsed() < kSliceMs)) {
                view = new ElementWidget(*this, element, this);
                view->stackUnder(m_links);  // above the views made before, below the links
                ++made;
            } else {
                owed = true;
                continue;
            }
            view->setIndex(int(i));
            m_views.push_back(view);
            shown.push_back(element);
        }
    }
    for (ElementWidget* gone : std::as_const(previousViews)) {
        gone->hide();
        gone->deleteLater();  // its own event may be the one running
    }
    // A slice that follows no change of the dashboard leaves the views made before as they are.
    const bool onlyNew = m_sliceOnly;
    m_sliceOnly = false;
    QSet<const ElementWidget*> before;
    if (onlyNew)
        before = QSet<const ElementWidget*>(viewsBefore.begin(), viewsBefore.end());
    for (ElementWidget* view : m_views) {
        if (onlyNew && before.contains(view))
            continue;
        if (m_snapshotting) {
            view->markDirty();  // rebuilt when the gesture ends, or when its picture is first needed
            view->hide();
        }
        else
            view->rebuild();  // shows the view when it lies in the canvas
    }

    m_links->sync(shown);

    QMultiHash<const Pivot*, SegmentHandler*> previousDots;
    for (SegmentHandler* dot : m_dots)
        previousDots.insert(dot->pivot().get(), dot);
    m_dots.clear();
    for (const auto& element : shown) {
        for (const auto& entry : element->next) {
            if (entry->arrowParams->style != ArrowStyle::segmented || !m_links->arrowFor(*entry))
                continue;
            for (const auto& pivot : entry->pivots) {
                SegmentHandler* dot = nullptr;
                const auto it = previousDots.find(pivot.get());
                if (it != previousDots.end()) {
                    dot = it.value();
                    previousDots.erase(it);
                    dot->relayout();
                } else {
                    dot = new SegmentHandler(*this, pivot, this);
                    dot->show();
                }
                m_dots.push_back(dot);
            }
        }
    }
    for (SegmentHandler* gone : std::as_const(previousDots)) {
        gone->hide();
        gone->deleteLater();
    }
    if (m_views != viewsBefore || m_dots != dotsBefore)
        restack();  // the same views in the same order are stacked already
    m_building = owed;
    if (owed)
        scheduleSlice();
}

void FlowChart::scheduleSlice()
{
    // Once what is queued is done, the frame included: the next slice of views.
    if (!m_sliceTimer.isActive())
        m_sliceTimer.start();
}

void FlowChart::buildSlice()
{
    if (!m_building)
        return;
    if (m_batchDepth > 0) {
        m_needsRebuild = true;  // the batch under way builds at its end
        return;
    }
    m_sliceOnly = !m_changedWhileBuilding;
    m_changedWhileBuilding = false;
    if (!m_sliceOnly || m_snapshotting) {
        rebuild();  // during a pan or pinch the pictures follow as well
        return;
    }
    // Only the views still missing are made and nothing shown changes, so repaints are not held
    // back (which would repaint the whole canvas at the end): the frame paints what came into
    // sight. Notices that come meanwhile wait, as in a batch.
    ++m_batchDepth;
    syncViewsUntilSettled();
    --m_batchDepth;
    schedulePlacement();
    if (m_needsRebuild)
        rebuild();  // the dashboard changed meanwhile
}

bool FlowChart::takeBodyTurn()
{
    if (m_dashboard.elements.size() <= std::size_t(kViewsAtOnce))
        return true;  // a small diagram is built at once
    if (!m_bodyTurnOpen) {
        m_bodyTurnOpen = true;
        m_bodiesThisTurn = 0;
        m_bodyClock.start();
        m_bodyTurnTimer.start();  // ends the turn once the event loop has nothing else to do
    }
    if (m_bodiesThisTurn < kBodiesAtOnce || m_bodyClock.elapsed() < kSliceMs) {
        ++m_bodiesThisTurn;
        return true;
    }
    m_bodiesOwed = true;
    return false;
}

void FlowChart::buildOwedBodies()
{
    m_bodiesOwed = false;
    if (m_snapshotting) {
        m_snapshots->update();  // the pictures still missing
        return;
    }
    // Views in the canvas that owe their bodies build them, as far as this turn allows.
    for (ElementWidget* view : m_views) {
        if (view->isDirty())
            view->relayout();
    }
}

void FlowChart::restack()
{
    // Layers already in their place stay there: moving a layer that shows repaints everything it
    // covers, which for the grid and the links is the whole canvas.
    const QObjectList& children = this->children();
    if (children.value(0) != m_grid || children.value(1) != m_snapshots) {
        m_snapshots->lower();
        m_grid->lower();
    }
    QHash<const QObject*, qsizetype> place;
    place.reserve(children.size());
    for (qsizetype i = 0; i < children.size(); ++i)
        place.insert(children[i], i);
    // The views in list order above them. Views already in order keep their place: raising each
    // of thousands of views would walk the list of children once per view.
    qsizetype last = place.value(m_snapshots, 0);
    bool raising = false;
    for (ElementWidget* view : m_views) {
        const qsizetype at = place.value(view, -1);
        if (raising || at < last) {
            view->raise();
            raising = true;  // every later view goes above it
        } else {
            last = at;
        }
    }
    // Then the links, the pivots' dots and the arrow being drawn, unless they lie above the views
    // in that order already.
    qsizetype above = place.value(m_links, -1);
    bool inOrder = !raising && above > last;
    for (SegmentHandler* dot : m_dots) {
        const qsizetype at = place.value(dot, -1);
        inOrder = inOrder && at > above;
        above = std::max(above, at);
    }
    inOrder = inOrder && place.value(m_drawing, -1) == children.size() - 1;
    if (inOrder)
        return;
    m_links->raise();
    for (SegmentHandler* dot : m_dots)
        dot->raise();
    m_drawing->raise();
}

void FlowChart::schedulePlacement()
{
    if (m_placementQueued)
        return;
    m_placementQueued = true;
    // After the frame: the canvas's place and size as laid out.
    QTimer::singleShot(0, this, [this] {
        m_placementQueued = false;
        if (isVisible())
            refreshPlacement();
    });
}

void FlowChart::refreshPlacement()
{
    m_dashboard.position = toCanvas(QPointF(0, 0)) * -1;
    m_dashboard.size = QSizeF(size());
}

QPointF FlowChart::toCanvas(const QPointF& windowPos) const
{
    const QWidget* top = window();
    const QPointF origin = top == this ? QPointF(0, 0) : QPointF(mapTo(top, QPoint(0, 0)));
    return windowPos - origin;
}

ElementHandler* FlowChart::dropTargetAt(const QPointF& windowPos) const
{
    const QPointF p = toCanvas(windowPos);
    if (!QRectF(rect()).contains(p))
        return nullptr;
    for (auto it = m_dots.rbegin(); it != m_dots.rend(); ++it) {
        if ((*it)->isVisible() && QRectF((*it)->geometry()).contains(p))
            return nullptr;  // a pivot's dot lies on top
    }
    for (auto it = m_views.rbegin(); it != m_views.rend(); ++it) {
        ElementWidget* view = *it;
        if (!view->isVisible() || !QRectF(view->geometry()).contains(p))
            continue;
        // The topmost element under the pointer decides, whether or not a handle is there.
        const QPointF local = p - QPointF(view->pos());
        const auto& handles = view->handlers().handles();
        for (auto h = handles.rbegin(); h != handles.rend(); ++h) {
            if (!(*h)->isSource() && (*h)->isVisible() && QRectF((*h)->geometry()).contains(local))
                return *h;
        }
        return nullptr;
    }
    return nullptr;
}

// ---- gestures ----

double FlowChart::gestureZoom(double zoom) const
{
    const double current = m_dashboard.zoom();
    const double lowest = std::min(m_dashboard.minZoom, current);
    const double highest = std::max(kMaxGestureZoom, current);
    return std::clamp(zoom, lowest, highest);
}

void FlowChart::beginScale(const QPointF& focal)
{
    // The gesture starts from the zoom as it is now, also after the owner's zoom buttons.
    m_scaleBase = m_dashboard.zoom() - 1;
    m_lastFocal = focal;
    m_scaling = true;
    if (!m_snapshotting) {
        Batch batch(*this);
        m_snapshotting = true;
        m_snapshots->setGeometry(rect());
        m_snapshots->show();
        m_links->setUsePictures(true);
        for (ElementWidget* view : m_views)
            view->hide();
    }
}

void FlowChart::updateScale(double scale, const QPointF& focal)
{
    if (!m_scaling)
        beginScale(focal);
    Batch batch(*this);
    if (scale != 1 && std::isfinite(scale))
        zoomDashboard(gestureZoom(scale + m_scaleBase), focal);
    const QPointF delta = focal - m_lastFocal;
    m_lastFocal = focal;
    if (!delta.isNull())
        panBy(delta);
}

void FlowChart::endScale()
{
    m_scaling = false;
    m_scaleBase = m_dashboard.zoom() - 1;
    if (m_snapshotting) {
        Batch batch(*this);
        m_snapshotting = false;
        m_snapshots->hide();
        m_links->setUsePictures(false);
        for (ElementWidget* view : m_views)
            view->dropSnapshot();
        m_needsRebuild = true;  // every view built afresh at the gesture's end
    }
}

void FlowChart::panBy(const QPointF& delta)
{
    Batch batch(*this);
    // The next frame writes the true place again.
    m_dashboard.position += delta;
    for (const auto& element : m_dashboard.elements) {
        element->position += delta;
        for (const auto& entry : element->next) {
            for (const auto& pivot : entry->pivots)
                pivot->setPivot(pivot->pivot() + delta);
        }
    }
    m_dashboard.gridBackgroundParams.moveOffset(delta);
}

void FlowChart::zoomAbout(double zoom, const QPointF& focal)
{
    Batch batch(*this);
    zoomDashboard(gestureZoom(zoom), focal);
    if (!m_scaling)
        m_scaleBase = m_dashboard.zoom() - 1;
}

void FlowChart::zoomDashboard(double zoom, const QPointF& focal)
{
    m_zoomingOnly = true;
    m_dashboard.setZoomFactor(zoom, focal);
    m_zoomingOnly = false;
}

void FlowChart::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        const double steps = event->angleDelta().y() / 120.0;
        if (steps == 0) {
            event->ignore();
            return;
        }
        zoomAbout(m_dashboard.zoom() * std::pow(1.2, steps), event->position());
        event->accept();
        return;
    }
    // Two fingers moving on a touchpad pan the drawing; a mouse wheel does not.
    if (event->phase() != Qt::NoScrollPhase && !event->pixelDelta().isNull()) {
        panBy(QPointF(event->pixelDelta()));
        event->accept();
        return;
    }
    event->ignore();
}

bool FlowChart::handleNativeGesture(QNativeGestureEvent* event, const QPointF& canvasPos)
{
    switch (event->gestureType()) {
    case Qt::BeginNativeGesture:
        beginScale(canvasPos);
        m_pinchScale = 1;
        return true;
    case Qt::ZoomNativeGesture:
        if (!m_scaling) {
            beginScale(canvasPos);
            m_pinchScale = 1;
        }
        // Each event carries the change since the previous one.
        m_pinchScale *= 1 + event->value();
        updateScale(m_pinchScale, canvasPos);
        return true;
    case Qt::EndNativeGesture:
        if (m_scaling)
            endScale();
        return true;
    default:
        return false;
    }
}

bool FlowChart::forwardCanvasGesture(QWidget* from, QEvent* event)
{
    if (event->type() != QEvent::NativeGesture)
        return false;
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    const QPointF pos = from == this ? gesture->position() : QPointF(from->mapTo(this, gesture->position()));
    if (!handleNativeGesture(gesture, pos))
        return false;
    event->accept();
    return true;
}

bool FlowChart::event(QEvent* event)
{
    if (forwardCanvasGesture(this, event))
        return true;
    return QWidget::event(event);
}

void FlowChart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QRect all = rect();
    m_grid->setGeometry(all);
    m_links->setGeometry(all);
    m_drawing->setGeometry(all);
    m_snapshots->setGeometry(all);
    refreshPlacement();
    Batch relayout(*this);  // views that came into the canvas show, those that left it hide
}

void FlowChart::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    refreshPlacement();
}

void FlowChart::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshPlacement();
}
