/*
 * Turns a held left press into an action by watching the target's mouse events. A press starts a
 * one-shot timer, and moving too far, releasing, leaving or hiding stops it before it fires.
 */
#include "zo_long_press.h"

#include <QEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

ZoLongPress* ZoLongPress::attach(QWidget* target, std::function<void()> action)
{
    return new ZoLongPress(target, std::move(action));
}

ZoLongPress::ZoLongPress(QWidget* target, std::function<void()> action)
    : QObject(target), m_action(std::move(action)), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(kHoldMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_action)
            m_action();
    });
    target->installEventFilter(this);
}

bool ZoLongPress::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_pressAt = static_cast<QMouseEvent*>(event)->position().toPoint();
            m_timer->start();
        }
        break;
    case QEvent::MouseMove:
        // A shaky hand is let through: 6 across and 4 down make 10 and the timer runs on, 7 and 4
        // make 11 and stop it.
        if ((static_cast<QMouseEvent*>(event)->position().toPoint() - m_pressAt).manhattanLength() > 10)
            m_timer->stop();
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::Leave:
    case QEvent::Hide:
        m_timer->stop();
        break;
    default:
        break;
    }
    // Nothing is swallowed, so the target still handles its own presses and releases.
    return QObject::eventFilter(watched, event);
}
