#include "velnor/window_manager.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace velnor {

QtWindowManager::QtWindowManager(QWidget* window, QObject* parent) : WindowManager(parent), m_window(window) {}

void QtWindowManager::ensureInitialized() {}

void QtWindowManager::waitUntilReadyToShow(const WindowOptions& options, std::function<void()> ready)
{
    QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    // Never larger than the screen: without a window manager nobody else would shrink it.
    const QSize size = screen ? options.size.boundedTo(screen->availableGeometry().size()) : options.size;
    m_window->resize(size);
    if (options.transparentBackground)
        m_window->setAttribute(Qt::WA_TranslucentBackground, false);  // a normal title bar keeps an opaque frame
    if (options.center && screen) {
        const QRect avail = screen->availableGeometry();
        QRect frame(QPoint(0, 0), size);
        frame.moveCenter(avail.center());
        m_window->move(frame.topLeft());
    }
    // Ready once the event loop has taken the resize and move.
    QTimer::singleShot(0, m_window, [ready = std::move(ready)] {
        if (ready)
            ready();
    });
}

void QtWindowManager::show()
{
    m_window->show();
}

void QtWindowManager::focus()
{
    m_window->raise();
    m_window->activateWindow();
}

void QtWindowManager::maximize()
{
    m_window->showMaximized();
}

bool QtWindowManager::isMaximized() const
{
    return m_window->isMaximized();
}

bool QtWindowManager::isVisible() const
{
    return m_window->isVisible();
}

QSize QtWindowManager::size() const
{
    return m_window->size();
}

}  // namespace velnor
