#pragma once
// The links of the canvas. Each link has its own view (DrawArrow) that follows its two elements
// and its pivots and repaints only the part of the link layer it covers, so moving one element
// repaints only the links attached to it. The link layer lies above the elements and lets every
// press through to what lies beneath. DrawingArrowWidget shows the arrow that follows the pointer
// while a link is being dragged out of a handle.

#include <QHash>
#include <QImage>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "workspace/diagram/elements/flow_element.h"
#include "arrow_painter.h"

class LinkLayer;

class DrawArrow {
public:
    DrawArrow(LinkLayer& layer, ConnectionPtr entry, FlowElementPtr source, FlowElementPtr target);
    DrawArrow(const DrawArrow&) = delete;
    DrawArrow& operator=(const DrawArrow&) = delete;

    const ConnectionPtr& entry() const { return m_entry; }
    const ArrowParamsPtr& arrowParams() const { return m_entry->arrowParams; }
    const FlowElementPtr& source() const { return m_source; }
    const FlowElementPtr& target() const { return m_target; }
    PivotsNotifier& pivots() { return m_pivots; }

    // The painter of the link as it is now (made anew when its ends, pivots or look changed,
    // moved when all of them moved alike).
    const ArrowPainter& painter() const { return *m_painter; }
    QRectF bounds() const { return m_bounds; }

    // Whether the view still follows the entry's pivots (none added, removed or replaced since
    // it was made).
    bool followsPivotsOf(const ConnectionParams& entry) const { return entry.pivots == m_followedPivots; }

    // Takes the elements' and pivots' current places and repaints the old and the new area.
    void refresh();
    // The same without asking for a repaint (the caller repaints); answers whether the link
    // moved or changed.
    bool refreshQuietly();

    // Paints the link as it is now.
    void paint(QPainter& painter) const;
    // Paints the picture of the link taken at its first paint after the picture was dropped,
    // moved and scaled to the link's present place: while a pan or pinch moves everything alike
    // the link keeps its shape, and a picture is much cheaper than stroking the line again. Very
    // large links are painted as they are.
    void paintPicture(QPainter& painter);
    void dropPicture() { m_picture = QImage(); }

private:
    // What the painter was made from: a refresh that finds the same makes nothing.
    struct Shape {
        QPointF from;
        QPointF to;
        std::vector<QPointF> pivots;
        double thickness = 0;
        double headRadius = 0;
        QColor color;
        Alignment start;
        Alignment end;
        double tailLength = 0;
        std::optional<ArrowStyle> style;
        double tension = 0;
        // Equal but for where the points lie.
        bool sameLook(const Shape& other) const;
    };
    Shape shapeNow() const;

    LinkLayer& m_layer;
    ConnectionPtr m_entry;
    FlowElementPtr m_source;
    FlowElementPtr m_target;
    PivotsNotifier m_pivots;
    PivotList m_followedPivots;
    std::optional<ArrowPainter> m_painter;
    Shape m_shape;
    QRectF m_bounds;
    QImage m_picture;
    QPoint m_pictureOrigin;   // where the picture's top-left pixel lay
    QRectF m_pictureBounds;   // the link's bounds when the picture was taken
    std::vector<Observable::Subscription> m_subscriptions;
};

class LinkLayer : public QWidget {
public:
    explicit LinkLayer(QWidget* parent = nullptr);
    ~LinkLayer() override;

    // One view per outgoing entry, element by element and entry by entry. Views of entries that
    // are still there with the same ends are kept. A link whose other end is not among the
    // elements is left out: there is nothing to draw it to.
    void sync(const std::vector<FlowElementPtr>& elements);
    // Every link takes its elements' current places (after a pan or zoom moved them all); the
    // layer is repainted where links changed.
    void refreshAll();

    const std::vector<std::unique_ptr<DrawArrow>>& arrows() const { return m_arrows; }

    // While on, links are painted from their pictures (during a pan or pinch); turning it off
    // drops the pictures.
    void setUsePictures(bool use);
    bool usesPictures() const { return m_usePictures; }
    DrawArrow* arrowFor(const ConnectionParams& entry) const;
    // Some link's ends moved while pictures are in use: the next refreshAll or paint takes every
    // link's place again.
    void markStale();

    void invalidate(const QRectF& area);

    // What stands out from the canvas under the layer (the theme's text colour): links in the
    // default black are painted in it.
    QColor ink() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Whether sync would keep every view as it is: the same elements as at the last sync, and
    // each link where its view is.
    bool linksUnchanged(const std::vector<FlowElementPtr>& elements) const;

    std::vector<std::unique_ptr<DrawArrow>> m_arrows;
    std::vector<const FlowElement*> m_syncedElements;  // of the last sync, in order
    QHash<const ConnectionParams*, DrawArrow*> m_byEntry;
    bool m_usePictures = false;
    bool m_stale = false;
};

// The arrow being drawn out of a handle: DrawingArrow's instance, above everything else; nothing
// while the instance is empty.
class DrawingArrowWidget : public QWidget {
public:
    explicit DrawingArrowWidget(QWidget* parent = nullptr);

    // The arrow as it is drawn now, none when nothing is being drawn.
    const std::optional<ArrowPainter>& painter() const { return m_painter; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    std::optional<ArrowPainter> m_painter;
    Observable::Subscription m_subscription;
};
