#pragma once
// Links between elements: their look (ArrowParams), their bend points (Pivot) and the link record
// (ConnectionParams); also the arrow that follows the pointer while a link is being drawn.

#include <memory>
#include <vector>

#include "service/zo_json.h"
#include "flow_document.h"
#include "flow_types.h"
#include "observable.h"

class ArrowParams;
class Pivot;
struct ConnectionParams;
using ArrowParamsPtr = std::shared_ptr<ArrowParams>;
using PivotPtr = std::shared_ptr<Pivot>;
using PivotList = std::vector<PivotPtr>;
using ConnectionPtr = std::shared_ptr<ConnectionParams>;

// The values of a new ArrowParams; any of them may be given by name.
struct ArrowParamsOptions {
    double thickness = 1.7;
    double headRadius = 6;
    QColor color = flowcolors::black();
    Alignment startArrowPosition = Alignment::centerRight();
    Alignment endArrowPosition = Alignment::centerLeft();
    double tailLength = 25;
    std::optional<ArrowStyle> style;  // none: only the end dot is drawn
    double tension = 1;
};

// The look of a link. Lengths are in units of the zoom current when they were set.
class ArrowParams : public Observable {
public:
    explicit ArrowParams(const ArrowParamsOptions& options = {});
    static ArrowParamsPtr create(const ArrowParamsOptions& options = {})
    {
        return std::make_shared<ArrowParams>(options);
    }

    double thickness;
    double headRadius;
    QColor color;
    Alignment startArrowPosition;
    Alignment endArrowPosition;
    double tailLength;
    std::optional<ArrowStyle> style;
    double tension;

    // Brings thickness, head radius and tail length from one zoom to another; notifies.
    void setScale(double oldZoom, double newZoom);

    // A new look with this one's thickness, colour, tension and start, the given end and the given
    // style (this one's when none is given). Head radius and tail length take their defaults.
    ArrowParamsPtr copyWith(const Alignment& endArrowPosition, std::optional<ArrowStyle> style = std::nullopt) const;

    // The arrow object of the flow document, and back (fromMap changes the members it re-reads
    // from text and throws FlowDocumentError on a malformed object).
    Json toMap() const;
    QString toJson() const;
    static ArrowParamsPtr fromMap(Json& map);
};

// One bend point of a link, in canvas coordinates.
class Pivot : public Observable {
public:
    explicit Pivot(const QPointF& point = {}) : m_pivot(point) {}
    static PivotPtr create(const QPointF& point) { return std::make_shared<Pivot>(point); }

    const QPointF& pivot() const { return m_pivot; }
    void setPivot(const QPointF& point);

    friend bool operator==(const Pivot& a, const Pivot& b) { return samePoint(a.m_pivot, b.m_pivot); }

    Json toMap() const;
    static PivotPtr fromMap(Json& map);

private:
    QPointF m_pivot;
};

// One end of a link, kept in an element's next (outgoing) or prev (incoming) list.
struct ConnectionParams {
    QString elementId;          // the element at the other end
    ArrowParamsPtr arrowParams; // shared by both entries of a link made on the canvas
    PivotList pivots;           // bend points of the segmented style
    qint64 index = 0;           // position the counterpart entry took when the link was made

    static ConnectionPtr create(QString elementId, ArrowParamsPtr arrowParams, PivotList pivots, qint64 index)
    {
        return std::make_shared<ConnectionParams>(
            ConnectionParams{std::move(elementId), std::move(arrowParams), std::move(pivots), index});
    }

    Json toMap() const;
    QString toJson() const;
    static ConnectionPtr fromMap(Json& map);
};

// Holds one link entry's pivots and notifies its own listeners whenever any of them moves
// or one is removed.
class PivotsNotifier : public Observable {
public:
    explicit PivotsNotifier(ConnectionPtr entry);

    const PivotList& value() const { return m_entry->pivots; }
    void removeAt(std::size_t position);

private:
    ConnectionPtr m_entry;
    std::vector<Subscription> m_subscriptions;  // parallel to the entry's pivots
};

// The arrow that follows the pointer while a link is dragged out of a handle. One per process.
class DrawingArrow : public Observable {
public:
    static DrawingArrow& instance();

    ArrowParamsPtr params = ArrowParams::create();
    QPointF from;  // written directly when a drag starts
    QPointF to;

    void setParams(ArrowParamsPtr newParams);
    void setTo(const QPointF& point);
    void reset();
    bool isZero() const;

private:
    DrawingArrow() = default;
};
