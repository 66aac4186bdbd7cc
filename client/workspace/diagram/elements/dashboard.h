#pragma once
// The in-memory model of one flow chart: its elements and links, the canvas's place and size,
// and the zoom. Views listen to it and rebuild on every notification.

#include "flow_element.h"
#include "grid_background_params.h"

// The outcome of reading or writing a flow document: ok, or the reason it failed.
struct FlowResult {
    bool ok = true;
    QString error;
    bool fileMissing = false;  // loadDashboard found no file: nothing was done

    explicit operator bool() const { return ok; }
    static FlowResult failure(QString reason) { return {false, std::move(reason), false}; }
};

class Dashboard : public Observable {
public:
    Dashboard() = default;

    std::vector<FlowElementPtr> elements;  // in insertion order, later ones above earlier ones
    QPointF position;                      // the canvas's top-left corner in window coordinates
    QSizeF size;                           // the canvas size
    ArrowStyle arrowStyle = ArrowStyle::curve;
    QPointF handlerFeedbackOffset;         // added to the pointer while an arrow is drawn
    GridBackgroundParams gridBackgroundParams;  // its scale is the current zoom
    double minZoom = 0.25;
    // Called by addNextById with (source, target) after each new link.
    ListenerList<FlowElement&, FlowElement&> linkListeners;

    double zoom() const { return gridBackgroundParams.scale; }

    // Gives an element without id a fresh one, brings it from zoom 1 to the current zoom
    // (its position stays), appends it and notifies.
    void addElement(const FlowElementPtr& element);

    // Links source to the element with targetId. The given look is in zoom-1 units and is scaled
    // to the current zoom in place, even when no link is made. A second link between the same
    // pair is not made; an unknown target id is logged.
    void addNextById(FlowElement& source, const QString& targetId, const ArrowParamsPtr& arrowParams);

    // Index in elements of the first element with this id, or -1.
    int findElementIndexById(const QString& id) const;
    FlowElementPtr findElementById(const QString& id) const;

    // Switches the element's resize mode and notifies the dashboard, so the canvas rebuilds.
    void setElementResizable(FlowElement& element, bool resizable);

    // Removes every outgoing link of the element (and the matching incoming entries); notifies.
    void removeElementConnections(FlowElement& element);

    // Removes the element and every link to or from it; notifies also when it was not there.
    bool removeElement(const FlowElement& element);

    // Zooms about the focal point (the canvas centre when none is given). Zooms below minZoom
    // and the current zoom are ignored.
    void setZoomFactor(double zoom, std::optional<QPointF> focalPoint = std::nullopt);

    // Moves the drawing so that the first element's outer box starts at the canvas centre.
    void recenter();
    // Moves the whole drawing (elements, bend points and grid) so that it shows: its bounding box
    // centred in the canvas, or, on a side where it is larger than the canvas, starting
    // kDrawingMargin in from the canvas's edge. Notifies.
    void centreDrawing();
    static constexpr double kDrawingMargin = 20;

    // ---- the flow document ----
    Json toMap() const;
    QString toJson() const;
    // The document as text with two-space indent; throws FlowDocumentError for a value that is
    // not a finite number.
    QString prettyJson() const;

    // Appends the elements of a document text through addElement. The whole text is read
    // first: on failure the dashboard stays as it was and the result names the reason.
    FlowResult loadDashboardFromString(const QString& text);
    // The same in two halves, for a large document: readDocument touches no dashboard and may
    // run on a worker thread; appendRead then checks the links against the elements on the
    // dashboard and appends, on the dashboard's thread.
    struct ReadDocument {
        std::vector<FlowElementPtr> elements;
        FlowResult result;
    };
    static ReadDocument readDocument(const QByteArray& text);
    FlowResult appendRead(ReadDocument read);

    // Writes prettyJson to the file as UTF-8, replacing it, and flushes it to disk.
    FlowResult saveDashboard(const QString& path) const;

    // Replaces the elements by those of the document file (kept as written: no new ids, no
    // scaling), then recentres. No file at the path: nothing happens. On failure the dashboard
    // stays as it was.
    FlowResult loadDashboard(const QString& path);
    // The same in two halves: readFile reads and checks the file and touches no dashboard, so it
    // may run on a worker thread (its result says fileMissing when there is no file, or a
    // folder); replaceWithRead then replaces the elements on the dashboard's thread. Only a
    // regular file of at most velnor::kPickedFlowBytes is read (service/zo_picked_file.h).
    static ReadDocument readFile(const QString& path);
    // readFile's check of a file's bytes, once read.
    static ReadDocument readFileBytes(const QByteArray& bytes);
    FlowResult replaceWithRead(ReadDocument read);

private:
    void forEachOutgoingPivot(const std::function<void(Pivot&)>& action) const;
};
