#pragma once
// The canvas's zoom and the phase of its dot pattern, shared by the dashboard and the grid view.

#include "observable.h"
#include "flow_types.h"

class GridBackgroundParams : public Observable {
public:
    double cellSize = 20;       // distance between neighbouring dots at zoom 1
    double dotThickness = 0.7;
    int majorStep = 5;          // the pattern's phase repeats every majorStep cells
    QColor fillColor = flowcolors::white();
    QColor dotColor = QColor::fromRgba(0x1F000000u);  // black, alpha 31
    QPointF offset;             // phase of the dot pattern
    double scale = 1;           // the zoom factor of the whole drawing

    // Called with the new zoom by setScale, in order of registration.
    ListenerList<double> scaleListeners;

    // Zooms about a focal point: the offset becomes focal * (1 - zoom) (replacing the old one).
    void setScale(const QPointF& focalPoint, double zoom);

    // Adds delta to the offset (it does not replace it) and notifies.
    void moveOffset(const QPointF& delta);
};
