/*
 * Runs a state machine over one primary press: press() enters Down, and then the hold timer, a
 * long enough movement or the release settles what the press was. The timer, move() and release()
 * change the state before they call back, so a callback that asks isDown() or isDragging() gets
 * the new answer. release() and cancel() both return to Idle and stop the timer.
 */
#include "pointer_tracker.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyleHints>

PointerTracker::PointerTracker(QObject* parent) : QObject(parent)
{
    m_holdTimer.setSingleShot(true);
    connect(&m_holdTimer, &QTimer::timeout, this, [this] {
        if (m_state != State::Down)
            return;
        m_state = State::LongPressed;
        if (onLongPress)
            onLongPress();
    });
}

bool PointerTracker::press(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (m_state == State::Dragging && onDragEnd)
            onDragEnd(m_lastPos);  // the release of the last press never came: end its drag here
        m_state = State::Down;
        // m_lastPos starts at the press, so the first update of a drag also covers the distance
        // moved before it began: pressed at x 100 and past the threshold at 112, its delta is 12.
        m_downPos = m_lastPos = event->scenePosition();
        if (onLongPress)  // without a long press a held press stays a tap or a drag
            m_holdTimer.start(QGuiApplication::styleHints()->mousePressAndHoldInterval());
        if (onPress)
            onPress(m_downPos);
        return true;
    }
    if (event->button() == Qt::RightButton) {
        if (onSecondaryPress)
            onSecondaryPress(event->scenePosition());
        return true;
    }
    return false;
}

bool PointerTracker::move(QMouseEvent* event)
{
    if (m_state == State::Idle || !(event->buttons() & Qt::LeftButton))
        return false;
    const QPointF now = event->scenePosition();
    if (m_state == State::LongPressed)
        return true;  // a held press has become a long press; it no longer drags
    if (m_state == State::Down) {
        // Horizontal and vertical movement are added: with a start distance of 10, (6, 3) still
        // waits and (6, 4) drags.
        const double distance = (now - m_downPos).manhattanLength();
        if (dragNeedsDistance && distance < QApplication::startDragDistance())
            return true;
        m_holdTimer.stop();
        m_state = State::Dragging;
        if (onDragStart)
            onDragStart(m_downPos, now);
    }
    const QPointF delta = now - m_lastPos;
    m_lastPos = now;
    if (onDragUpdate)
        onDragUpdate(now, delta);
    return true;
}

bool PointerTracker::release(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return event->button() == Qt::RightButton;
    if (m_state == State::Idle)
        return false;
    // A long press matches neither branch below: its release is taken without a callback.
    const State state = m_state;
    m_state = State::Idle;
    m_holdTimer.stop();
    if (state == State::Down) {
        if (onTap)
            onTap();
    } else if (state == State::Dragging) {
        if (onDragEnd)
            onDragEnd(event->scenePosition());
    }
    return true;
}

void PointerTracker::cancel()
{
    m_state = State::Idle;
    m_holdTimer.stop();
}
