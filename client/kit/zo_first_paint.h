#pragma once
// Work that waits for a widget's first frame: the action runs once, at the first paint of the
// widget or of a widget inside it (a widget covered by its children is never painted itself).

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

class FirstPaintAction : public QObject {
public:
    // `afterFrame`: the action runs once that first frame has been drawn, rather than just before.
    FirstPaintAction(QWidget* widget, std::function<void()> action, bool afterFrame = false);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QPointer<QWidget> m_widget;
    std::function<void()> m_action;
    bool m_afterFrame;
    bool m_done = false;
};
