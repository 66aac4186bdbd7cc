/*
 * Changes the zoom and the dot pattern's phase, then tells the listeners.
 */
#include "grid_background_params.h"

void GridBackgroundParams::setScale(const QPointF& focalPoint, double zoom)
{
    // Focal point (100, 50) at zoom 2 gives (-100, -50), so 100 * 2 - 100 stays at 100.
    offset = QPointF(focalPoint.x() * (1 - zoom), focalPoint.y() * (1 - zoom));
    scale = zoom;
    scaleListeners.notify(zoom);
    notifyListeners();
}

void GridBackgroundParams::moveOffset(const QPointF& delta)
{
    offset += delta;
    notifyListeners();
}
