#pragma once
// Tells taps, long presses and drags apart for the views of the flow-chart canvas. A view feeds
// it its mouse events; it calls back with window positions (the event's position in the
// top-level window). A press that moves less than the start-drag distance and is released before
// the press-and-hold interval is a tap; held longer it is a long press; moved further it is a
// drag; a long press does not turn into a drag. Only the primary button drags; secondary presses
// are only recorded.

#include <QObject>
#include <QPointF>
#include <QTimer>
#include <functional>

class QMouseEvent;

class PointerTracker : public QObject {
public:
    explicit PointerTracker(QObject* parent = nullptr);

    std::function<void(const QPointF& windowPos)> onPress;  // primary press
    std::function<void(const QPointF& windowPos)> onSecondaryPress;
    std::function<void()> onTap;
    std::function<void()> onLongPress;
    // The drag has begun; start is where the button went down, now where the pointer is.
    std::function<void(const QPointF& start, const QPointF& now)> onDragStart;
    std::function<void(const QPointF& now, const QPointF& delta)> onDragUpdate;
    std::function<void(const QPointF& now)> onDragEnd;

    // When false, a drag begins at the first movement, without a dead zone.
    bool dragNeedsDistance = true;

    // Each returns whether the event was taken.
    bool press(QMouseEvent* event);
    bool move(QMouseEvent* event);
    bool release(QMouseEvent* event);
    // The press ends without a tap or the end of a drag (the view was hidden).
    void cancel();

    bool isDragging() const { return m_state == State::Dragging; }
    bool isDown() const { return m_state != State::Idle; }

private:
    enum class State { Idle, Down, LongPressed, Dragging };

    State m_state = State::Idle;
    QPointF m_downPos;
    QPointF m_lastPos;
    QTimer m_holdTimer;
};
