/*
 * Edits the chart and keeps elements, bend points and grid in step when it is zoomed or moved. A
 * link is held as two entries, one in the source's next list and one in the target's prev list,
 * tied together by element ids, so adding or removing a link touches both elements. Bend points
 * are moved through the next lists alone, which keeps a link from being moved twice.
 */
#include "dashboard.h"

#include <QRectF>
#include <algorithm>
#include <cmath>

#include "service/zo_log.h"

void Dashboard::addElement(const FlowElementPtr& element)
{
    if (element->id.isEmpty())
        element->id = newElementId();
    element->setScale(1, zoom());
    elements.push_back(element);
    notifyListeners();
}

void Dashboard::addNextById(FlowElement& source, const QString& targetId, const ArrowParamsPtr& arrowParams)
{
    arrowParams->setScale(1, zoom());
    bool found = false;
    // A listener may not change the list while it is walked; walk a copy all the same.
    const auto snapshot = elements;
    for (const auto& target : snapshot) {
        if (target->id != targetId)
            continue;
        // A link that already exists ends the call here, without a notification or a log line.
        for (const auto& entry : source.next) {
            if (entry->elementId == targetId)
                return;
        }
        found = true;
        // Both counts are taken before either list grows, so each entry stores the position its
        // counterpart is about to take. With two entries in target->prev and none in source.next,
        // the source's entry gets index 2 and the target's gets 0.
        const qint64 targetPrevCount = qint64(target->prev.size());
        const qint64 sourceNextCount = qint64(source.next.size());
        source.next.push_back(ConnectionParams::create(target->id, arrowParams, {}, targetPrevCount));
        target->prev.push_back(ConnectionParams::create(source.id, arrowParams, {}, sourceNextCount));
        linkListeners.notify(source, *target);
    }
    if (found)
        notifyListeners();
    else
        velnor::print(QStringLiteral("Element with ") + targetId + QStringLiteral(" id not found!"));
}

int Dashboard::findElementIndexById(const QString& id) const
{
    for (size_t i = 0; i < elements.size(); ++i) {
        if (elements[i]->id == id)
            return int(i);
    }
    return -1;
}

FlowElementPtr Dashboard::findElementById(const QString& id) const
{
    const int index = findElementIndexById(id);
    return index < 0 ? nullptr : elements[size_t(index)];
}

void Dashboard::setElementResizable(FlowElement& element, bool resizable)
{
    element.isResizing = resizable;
    notifyListeners();
}

void Dashboard::removeElementConnections(FlowElement& element)
{
    for (const auto& entry : element.next) {
        const auto target = findElementById(entry->elementId);
        if (!target)
            continue;  // a link to nothing has no counterpart to remove
        auto& incoming = target->prev;
        auto it = std::find_if(incoming.begin(), incoming.end(),
                               [&](const ConnectionPtr& c) { return c->elementId == element.id; });
        if (it != incoming.end())
            incoming.erase(it);
    }
    element.next.clear();
    notifyListeners();
}

bool Dashboard::removeElement(const FlowElement& element)
{
    const QString id = element.id;  // the element may be dropped below
    const auto before = elements.size();
    std::erase_if(elements, [&](const FlowElementPtr& e) { return e->id == id; });
    const bool removed = elements.size() != before;
    const auto namesIt = [&](const ConnectionPtr& c) { return c->elementId == id; };
    for (const auto& e : elements) {
        std::erase_if(e->next, namesIt);
        std::erase_if(e->prev, namesIt);
    }
    notifyListeners();
    return removed;
}

// const covers the dashboard's own list, not the pivots behind the shared pointers, so the action
// may move them.
void Dashboard::forEachOutgoingPivot(const std::function<void(Pivot&)>& action) const
{
    for (const auto& e : elements) {
        for (const auto& entry : e->next) {
            for (const auto& pivot : entry->pivots)
                action(*pivot);
        }
    }
}

void Dashboard::setZoomFactor(double newZoom, std::optional<QPointF> focalPoint)
{
    const double old = zoom();
    // The finite test is needed because NaN makes both comparisons after it false and would get
    // through.
    if (!std::isfinite(newZoom) || newZoom < minZoom || newZoom == old)
        return;
    const QPointF focal = focalPoint.value_or(QPointF(size.width() / 2, size.height() / 2));
    // Scales the distance from the focal point, which itself stays put. With the focal point at x
    // = 100, a point at 150 goes to 200 when the zoom changes from 1 to 2.
    const auto zoomed = [&](const QPointF& p) { return (p - focal) / old * newZoom + focal; };
    for (const auto& e : elements) {
        e->position = zoomed(e->position);
        e->setScale(old, newZoom);
        for (const auto& entry : e->next) {
            for (const auto& pivot : entry->pivots)
                pivot->setPivot(zoomed(pivot->pivot()));
        }
    }
    // zoom() reads the grid's scale, so it changes only after the elements and pivots have been
    // converted from the old one.
    gridBackgroundParams.setScale(focal, newZoom);
    notifyListeners();
}

void Dashboard::centreDrawing()
{
    QRectF box;
    for (const auto& e : elements)
        box |= QRectF(e->position, e->size + QSizeF(e->handlerSize, e->handlerSize));
    // A rectangle without width and height is null and a union ignores it, so a bend point is
    // grown to 2 by 2 to count.
    forEachOutgoingPivot([&box](Pivot& pivot) { box |= QRectF(pivot.pivot(), QSizeF(0, 0)).adjusted(-1, -1, 1, 1); });
    if (box.isNull()) {
        notifyListeners();
        return;
    }
    // On a canvas 800 long the limit is 760: a box of 600 starts at 100, while one of 790 starts
    // at the margin, 20.
    auto start = [](double boxLength, double canvasLength) {
        return boxLength <= canvasLength - 2 * kDrawingMargin ? (canvasLength - boxLength) / 2 : kDrawingMargin;
    };
    const QPointF delta = QPointF(start(box.width(), size.width()), start(box.height(), size.height())) - box.topLeft();
    gridBackgroundParams.moveOffset(delta);
    for (const auto& e : elements)
        e->position += delta;
    forEachOutgoingPivot([&delta](Pivot& pivot) { pivot.setPivot(pivot.pivot() + delta); });
    notifyListeners();
}

void Dashboard::recenter()
{
    const QPointF centre(size.width() / 2, size.height() / 2);
    gridBackgroundParams.moveOffset(centre);
    if (!elements.empty()) {
        // One shift serves elements and pivots, so their distances stay the same. With the first
        // element at (50, 50) and the centre at (400, 300), delta is (-350, -250), and subtracting
        // it puts that element on the centre.
        const QPointF delta = elements.front()->position - centre;
        for (const auto& e : elements)
            e->position -= delta;
        forEachOutgoingPivot([&](Pivot& pivot) { pivot.setPivot(pivot.pivot() - delta); });
    }
    notifyListeners();
}
