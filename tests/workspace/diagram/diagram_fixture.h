#pragma once
// Small builders shared by the diagram tests.

#include "workspace/diagram/elements/dashboard.h"

// An element whose outer box starts at topLeft (the constructor takes the body's centre).
inline FlowElementPtr makeElement(const QSizeF& size, const QPointF& topLeft = {}, const QString& text = {},
                                  ElementKind kind = ElementKind::rectangle)
{
    FlowElementOptions o;
    o.size = size;
    o.text = text;
    o.kind = kind;
    o.handlers = {Handler::leftCenter, Handler::rightCenter};
    o.backgroundColor = flowcolors::white();
    auto e = FlowElement::create(std::move(o));
    e->position = topLeft;
    return e;
}

// Counts the notifications of one observable object while it lives.
class NotifyCounter {
public:
    explicit NotifyCounter(Observable& o) : m_sub(o.subscribe([this] { ++count; })) {}
    int count = 0;

private:
    Observable::Subscription m_sub;
};
