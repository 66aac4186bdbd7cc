#pragma once

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace velnor {

// Tells its owner each time the watched widget paints on screen.
class PaintWatcher : public QObject {
public:
    PaintWatcher(QWidget* watched, std::function<void()> onPainted) : QObject(watched), m_onPainted(std::move(onPainted))
    {
        watched->installEventFilter(this);
    }

    // Set while the widget is painted into a picture rather than on screen.
    bool paused = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !paused)
            QTimer::singleShot(0, this, [this] { m_onPainted(); });  // after the frame is out
        return false;
    }

private:
    std::function<void()> m_onPainted;
};

}  // namespace velnor
