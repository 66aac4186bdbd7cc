#include "restartwidget.h"

#include <QApplication>
#include <QVBoxLayout>

RestartWidget::RestartWidget(Builder builder, QWidget* parent) : QWidget(parent), m_builder(std::move(builder))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    restart();
}

void RestartWidget::restart()
{
    // Dialogs and pages opened on top of the old tree go with it.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != window() && w->isVisible() && w->parentWidget() && w->parentWidget()->window() == window())
            w->close();
    }
    // Overlays (dialogs, pages opened on top, toasts) are children of the window beside the tree,
    // outside the window's own layout: they are discarded too.
    QWidget* top = window();
    if (top != this) {
        for (QObject* o : top->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w->isWindow() || w == this || w->isAncestorOf(this))
                continue;
            if (top->layout() && top->layout()->indexOf(w) >= 0)
                continue;
            w->hide();
            w->deleteLater();
        }
    }
    if (m_child) {
        layout()->removeWidget(m_child);
        m_child->hide();
        m_child->deleteLater();
    }
    ++m_generation;
    m_child = m_builder(this);
    layout()->addWidget(m_child);
    m_child->show();
    emit restarted();
}

void RestartWidget::restartApp(QWidget* context)
{
    for (QWidget* w = context; w; w = w->parentWidget()) {
        if (auto* r = qobject_cast<RestartWidget*>(w)) {
            r->restart();
            return;
        }
    }
    // Pages and dialogs pushed over the window sit beside the app's tree, not inside it.
    if (context && context->window()) {
        if (auto* r = context->window()->findChild<RestartWidget*>())
            r->restart();
    }
}
