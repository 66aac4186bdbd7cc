#pragma once
// A press held still on a widget for a while runs an action (a release before then is an
// ordinary click).

#include <QObject>
#include <QPoint>
#include <functional>

class QTimer;
class QWidget;

class ZoLongPress : public QObject {
    Q_OBJECT
public:
    static constexpr int kHoldMs = 500;
    // Watches `target` (which owns the watcher) and runs `action` after a held press.
    static ZoLongPress* attach(QWidget* target, std::function<void()> action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ZoLongPress(QWidget* target, std::function<void()> action);
    std::function<void()> m_action;
    QTimer* m_timer;
    QPoint m_pressAt;
};
