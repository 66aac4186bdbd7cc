/*
 * Filters the whole application's events, because a filter on the widget alone would miss paints
 * of its children, and removes itself after the first match.
 */
#include "zo_first_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

FirstPaintAction::FirstPaintAction(QWidget* widget, std::function<void()> action, bool afterFrame)
    : QObject(widget), m_widget(widget), m_action(std::move(action)), m_afterFrame(afterFrame)
{
    QCoreApplication::instance()->installEventFilter(this);
}

bool FirstPaintAction::eventFilter(QObject* watched, QEvent* e)
{
    if (m_done || e->type() != QEvent::Paint || !watched->isWidgetType() || !m_widget)
        return false;
    auto* painted = static_cast<QWidget*>(watched);
    if (painted != m_widget && !m_widget->isAncestorOf(painted))
        return false;
    // Set before the action runs, so a paint the action causes cannot start it again.
    m_done = true;
    QCoreApplication::instance()->removeEventFilter(this);
    if (m_afterFrame) {
        // Posted: it runs once the frame this paint belongs to is done.
        QTimer::singleShot(0, m_widget, std::move(m_action));
    } else if (m_action) {
        m_action();
    }
    deleteLater();
    return false;
}
