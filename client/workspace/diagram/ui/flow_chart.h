#pragma once
// The flow-chart canvas: shows one Dashboard and lets the user work on it with the pointer. From
// bottom to top it lays out the dotted grid, one view per element (the body comes from the
// owner), the links, the dots of the pivots of segmented links and the arrow being drawn. It
// pans (dragging the empty canvas, two-finger scrolling on a touchpad) and zooms (Ctrl+wheel,
// touchpad pinch), moves elements by dragging them, resizes an element in resize mode, makes
// links dragged from an element's link-source handle to another element's drop-target handle
// when the owner allows it, and reports taps and long presses to the owner.
//
// The canvas's top-left corner is the origin of canvas coordinates; its place in the window and
// its size are written to Dashboard.position and Dashboard.size after every build.

#include <QElapsedTimer>
#include <QHash>
#include <QPointF>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

#include "workspace/diagram/elements/dashboard.h"
#include "grid_background.h"
#include "pointer_tracker.h"

class DrawingArrowWidget;
class ElementHandler;
class ElementWidget;
class LinkLayer;
class QNativeGestureEvent;
class SegmentHandler;

// What the owner hands the canvas; fixed for the life of one canvas. The context of each call
// is the view it concerns (the element's view, the handle, the grid), for menus and dialogs.
struct FlowChartCallbacks {
    // The body of an element, laid out centred in the element's body rectangle and at most its
    // size. Called each time the element's view is built: at every rebuild of the canvas and at
    // every notification of the element. current is the body the view shows (none the first
    // time): returning it keeps it (brought up to date by the owner); returning another widget
    // replaces it, and the canvas deletes the old one.
    std::function<QWidget*(QWidget* context, FlowElement& element, QWidget* current)> buildElementBody;
    // A link dragged from source is dropped on a drop-target handle of another element. Must
    // answer at once; true makes the link.
    std::function<bool(FlowElement& source, FlowElement& target)> onLinkRequest;
    // A tap on the empty canvas, with its position in canvas coordinates.
    std::function<void(QWidget* context, const QPointF& canvasPos)> onCanvasTap;
    // A tap or a long press on an element (a drop-target handle counts as its element), with the
    // pointer-down position in window coordinates.
    std::function<void(QWidget* context, const QPointF& windowPos, FlowElement& element)> onElementTap;
    std::function<void(QWidget* context, const QPointF& windowPos, FlowElement& element)> onElementLongPress;
    // A tap or a long press on an element's link-source handle, in canvas coordinates.
    std::function<void(QWidget* context, const QPointF& canvasPos, Handler handler, FlowElement& element)> onHandleTap;
    std::function<void(QWidget* context, const QPointF& canvasPos, Handler handler, FlowElement& element)>
        onHandleLongPress;
};

class FlowChart;

// The grid layer, which also takes the canvas's own gestures: taps and pans of the empty canvas.
class CanvasGrid : public GridBackground {
public:
    CanvasGrid(FlowChart& chart, GridBackgroundParams& params, QWidget* parent);

    // Pointer-down positions on the empty canvas, in canvas coordinates.
    QPointF tapPosition() const { return m_tapPosition; }
    QPointF secondaryTapPosition() const { return m_secondaryTapPosition; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    FlowChart& m_chart;
    PointerTracker m_tracker;
    QPointF m_tapPosition;
    QPointF m_secondaryTapPosition;
};

// Stands in for the element views while a pan or pinch is under way: paints each view's picture
// in the element's current box, so a gesture over a large diagram does not paint every body.
class SnapshotLayer : public QWidget {
public:
    SnapshotLayer(FlowChart& chart, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FlowChart& m_chart;
};

class FlowChart : public QWidget {
public:
    // The largest zoom a gesture reaches, as the owner's zoom buttons.
    static constexpr double kMaxGestureZoom = 2;
    // Views made at every build before the time of a slice counts, the most made in one slice,
    // and its time: the views of a large diagram are made a slice per turn of the event loop, so
    // frames are drawn between.
    static constexpr int kViewsAtOnce = 64;
    static constexpr int kViewsPerSlice = 500;
    static constexpr int kSliceMs = 8;
    // Bodies (and pictures of views) built in every turn before the slice's time counts. A body
    // of the designer costs several milliseconds on a busy machine, so few are sure of a turn.
    static constexpr int kBodiesAtOnce = 2;

    // Holds repaints back while a pan, a zoom or a rebuild changes many views; at the end of the
    // outermost one the canvas rebuilds or relays out once and repaints once. An owner that
    // changes many elements at once (a load) holds the canvas the same way.
    class Batch {
    public:
        explicit Batch(FlowChart& chart);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        FlowChart& m_chart;
        bool m_heldBack = false;
    };

    // The dashboard must outlive the canvas.
    FlowChart(Dashboard& dashboard, FlowChartCallbacks callbacks, QWidget* parent = nullptr);
    ~FlowChart() override;

    Dashboard& dashboard() const { return m_dashboard; }
    const FlowChartCallbacks& callbacks() const { return m_callbacks; }

    // ---- scale gestures (a pan is a scale gesture whose scale stays 1); focal points are in
    // canvas coordinates ----
    // The zoom during a gesture is the zoom at its start plus its scale minus 1, kept between the
    // dashboard's smallest zoom and kMaxGestureZoom.
    void beginScale(const QPointF& focal);
    // Zooms about the focal point when the scale is not 1, then moves the drawing by the focal
    // point's movement since the last update.
    void updateScale(double scale, const QPointF& focal);
    void endScale();
    // The zoom minus 1, stored at the start and the end of each scale gesture.
    double scaleBase() const { return m_scaleBase; }
    // Moves every element, every pivot and the grid by delta.
    void panBy(const QPointF& delta);
    // One step of zoom about a point (Ctrl+wheel), bounded as the gestures are.
    void zoomAbout(double zoom, const QPointF& focal);

    // ---- the views ----
    CanvasGrid* grid() const { return m_grid; }
    LinkLayer* linkLayer() const { return m_links; }
    DrawingArrowWidget* drawingArrowWidget() const { return m_drawing; }
    const std::vector<ElementWidget*>& elementViews() const { return m_views; }
    ElementWidget* elementView(const FlowElement& element) const;
    const std::vector<SegmentHandler*>& pivotDots() const { return m_dots; }

    // ---- for the views ----
    // The drop-target handle under a window position during a link drag, if any.
    ElementHandler* dropTargetAt(const QPointF& windowPos) const;
    // A window position in canvas coordinates, by the canvas's place on screen now.
    QPointF toCanvas(const QPointF& windowPos) const;
    // Writes the canvas's place in the window and its size into the dashboard.
    void refreshPlacement();
    // Puts the layers back in order: grid, elements in list order, links, pivot dots, the arrow
    // being drawn.
    void restack();
    // True while a pan or zoom moves everything; views then wait for its end to rebuild.
    bool isBatching() const { return m_batchDepth > 0; }
    // True during a pan or pinch: the element views are hidden and their pictures shown.
    bool isSnapshotting() const { return m_snapshotting; }
    // True while the views of a large diagram are still being made, a slice per turn.
    bool isBuilding() const { return m_building; }
    // Touchpad gestures that reach a view of the canvas act on the canvas. Answers whether the
    // event was one of them.
    bool forwardCanvasGesture(QWidget* from, QEvent* event);
    // Whether a view may build its body or take its picture in this turn of the event loop: in a
    // diagram of up to kViewsAtOnce elements always; in a larger one the first kBodiesAtOnce
    // may, more while the turn's slice time lasts. A view refused owes it, and the canvas comes
    // back to what is owed in the next turn.
    bool takeBodyTurn();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    void onDashboardChanged();
    void rebuild();
    void syncViews();
    void syncViewsUntilSettled();  // syncViews again while a builder asks for it
    void flush();
    void schedulePlacement();
    void scheduleSlice();
    void buildSlice();
    void buildOwedBodies();
    bool handleNativeGesture(QNativeGestureEvent* event, const QPointF& canvasPos);
    double gestureZoom(double zoom) const;
    // Zooms the dashboard inside a batch, without rebuilding the views for it.
    void zoomDashboard(double zoom, const QPointF& focal);

    Dashboard& m_dashboard;
    FlowChartCallbacks m_callbacks;
    CanvasGrid* m_grid = nullptr;
    LinkLayer* m_links = nullptr;
    DrawingArrowWidget* m_drawing = nullptr;
    SnapshotLayer* m_snapshots = nullptr;
    bool m_snapshotting = false;
    std::vector<ElementWidget*> m_views;
    std::vector<SegmentHandler*> m_dots;

    double m_scaleBase = 0;
    bool m_scaling = false;
    QPointF m_lastFocal;
    double m_pinchScale = 1;

    int m_batchDepth = 0;
    bool m_needsRebuild = false;
    bool m_inRebuild = false;
    bool m_rebuildAgain = false;
    bool m_placementQueued = false;
    bool m_zoomingOnly = false;
    bool m_building = false;
    QTimer m_sliceTimer;
    bool m_changedWhileBuilding = false;
    bool m_sliceOnly = false;  // the coming sync only makes the views still missing
    bool m_bodyTurnOpen = false;
    int m_bodiesThisTurn = 0;
    bool m_bodiesOwed = false;
    QTimer m_bodyTurnTimer;
    QElapsedTimer m_bodyClock;
    Observable::Subscription m_subscription;
};
