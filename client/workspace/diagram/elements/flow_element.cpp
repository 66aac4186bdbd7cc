/*
 * Builds an element from its options and applies the edits its views follow. Each change method
 * writes the fields first and notifies last, so a listener reads the new state. The stored
 * position is the corner of a box half a handle larger than the body on each side, and contentRect
 * takes that margin off again.
 */
#include "flow_element.h"

#include <QUuid>
#include <algorithm>

QString newElementId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A centre of (100, 100), size 80 x 40 and handlerSize 20 store position (50, 70); contentRect
// then starts at (60, 80) and is centred on (100, 100) again.
FlowElement::FlowElement(FlowElementOptions o)
    : id(newElementId()),
      position(o.position.x() - (o.size.width() / 2 + o.handlerSize / 2),
               o.position.y() - (o.size.height() / 2 + o.handlerSize / 2)),
      size(o.size),
      text(std::move(o.text)),
      textColor(o.textColor),
      fontFamily(std::move(o.fontFamily)),
      textSize(o.textSize),
      textIsBold(o.textIsBold),
      kind(o.kind),
      handlers(std::move(o.handlers)),
      handlerSize(o.handlerSize),
      backgroundColor(o.backgroundColor),
      borderColor(o.borderColor),
      borderThickness(o.borderThickness),
      elevation(o.elevation),
      next(std::move(o.next)),
      prev(std::move(o.prev)),
      data(std::move(o.data))
{
}

QRectF FlowElement::contentRect() const
{
    return QRectF(position + QPointF(handlerSize / 2, handlerSize / 2), size);
}

void FlowElement::changePosition(const QPointF& offset)
{
    position = offset;
    notifyListeners();
}

void FlowElement::changeSize(const QSizeF& newSize)
{
    size = QSizeF(std::max(newSize.width(), kMinSide), std::max(newSize.height(), kMinSide));
    notifyListeners();
}

// The factor is newZoom / oldZoom, so oldZoom must not be zero: from 1 to 0.5 a width of 60
// becomes 30, as kMinSide is not applied here. Border thickness keeps its value.
void FlowElement::setScale(double oldZoom, double newZoom)
{
    size = QSizeF(size.width() / oldZoom * newZoom, size.height() / oldZoom * newZoom);
    handlerSize = handlerSize / oldZoom * newZoom;
    textSize = textSize / oldZoom * newZoom;
    for (const auto& entry : next)
        entry->arrowParams->setScale(oldZoom, newZoom);
    notifyListeners();
}

void FlowElement::setBorderColor(const QColor& color)
{
    borderColor = color;
    notifyListeners();
}

void FlowElement::setBorderThickness(double thickness)
{
    borderThickness = thickness;
    notifyListeners();
}

QString FlowElement::toString() const
{
    return QStringLiteral("kind: ") + enumText(kind) + QStringLiteral("  text: ") + text;
}

bool operator==(const FlowElement& a, const FlowElement& b)
{
    return &a == &b || a.id == b.id;
}
