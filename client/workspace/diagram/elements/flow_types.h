#pragma once
// Value types and enumerations shared by the flow-chart model, its views and its document.

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <array>
#include <optional>

// A point of a rectangle named by (x, y), each normally in [-1, 1]: (-1, -1) is the top-left
// corner, (0, 0) the centre, (1, 1) the bottom-right corner.
struct Alignment {
    double x = 0;
    double y = 0;

    // The point this alignment names in the rectangle with the given top-left corner and size.
    QPointF pointIn(const QPointF& topLeft, const QSizeF& size) const
    {
        return {topLeft.x() + size.width() * (x + 1) / 2, topLeft.y() + size.height() * (y + 1) / 2};
    }

    friend bool operator==(const Alignment&, const Alignment&) = default;

    static constexpr Alignment center() { return {0, 0}; }
    static constexpr Alignment centerLeft() { return {-1, 0}; }
    static constexpr Alignment centerRight() { return {1, 0}; }
    static constexpr Alignment topCenter() { return {0, -1}; }
    static constexpr Alignment bottomCenter() { return {0, 1}; }
    static constexpr Alignment bottomRight() { return {1, 1}; }
};

// The stored number of each member is its index; do not reorder.
enum class ElementKind { rectangle, diamond, storage, oval, parallelogram, hexagon };
enum class Handler { topCenter, bottomCenter, rightCenter, leftCenter };
enum class ArrowStyle { curve, segmented, rectangular };

constexpr int kElementKindCount = 6;
constexpr int kHandlerCount = 4;
constexpr int kArrowStyleCount = 3;

// "ElementKind.rectangle", "Handler.rightCenter", "ArrowStyle.curve", ...
QString enumText(ElementKind kind);
QString enumText(Handler handler);
QString enumText(ArrowStyle style);

namespace flowcolors {
inline QColor black() { return QColor::fromRgba(0xFF000000u); }
inline QColor white() { return QColor::fromRgba(0xFFFFFFFFu); }
inline QColor blue() { return QColor::fromRgba(0xFF2196F3u); }
// What a line of `colour` is painted in on a canvas whose ink (the colour that stands out from it)
// is `ink`: the default opaque black is the light canvas's ink and becomes the canvas's own, so a
// link stays visible on a dark canvas; a colour chosen for the link is painted as it is.
inline QColor onCanvas(const QColor& colour, const QColor& ink) { return colour == black() ? ink : colour; }
}  // namespace flowcolors

// Exact comparison of two points (QPointF's own == tolerates rounding differences).
inline bool samePoint(const QPointF& a, const QPointF& b) { return a.x() == b.x() && a.y() == b.y(); }
