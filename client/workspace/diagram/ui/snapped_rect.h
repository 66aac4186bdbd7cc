#pragma once
// Whole pixels for a box given in reals: each edge is rounded on its own (halves away from zero),
// so boxes that touch in reals touch on screen and a box keeps its size wherever it lies.

#include <QRect>
#include <QRectF>
#include <algorithm>
#include <cmath>

inline QRect snappedRect(const QRectF& r)
{
    const int left = int(std::lround(r.left()));
    const int top = int(std::lround(r.top()));
    const int right = int(std::lround(r.right()));
    const int bottom = int(std::lround(r.bottom()));
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}
