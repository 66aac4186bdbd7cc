#include "window_cover.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <QScreen>
#include <QWindow>

namespace velnor {

WindowCover* WindowCover::cover(QWidget* window)
{
    if (!window)
        return nullptr;
    window = window->window();
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && platform != QLatin1String("windows"))
        return nullptr;
    if (!window->isVisible() || window->isMinimized() || !window->windowHandle())
        return nullptr;
    const QPixmap picture = window->grab();
    if (picture.isNull())
        return nullptr;
    return new WindowCover(window, picture);
}

WindowCover::WindowCover(QWidget* window, const QPixmap& picture)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      m_window(window), m_picture(picture), m_geometry(window->geometry())
{
    setObjectName(QStringLiteral("windowCover"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_QuitOnClose, false);  // no window of its own to keep the program running
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(m_geometry);
    // A window wholly under another one is told it is not on screen and draws nothing, which
    // would hold its first frame back until the cover went: one corner pixel stays uncovered.
    setMask(QRegion(rect()) - QRegion(width() - 1, height() - 1, 1, 1));
    window->installEventFilter(this);
    connect(window, &QObject::destroyed, this, &WindowCover::finish);
    // The cover stays above every window: once the user turns to another program or the window
    // leaves its screen, it goes, whether or not the window has drawn again.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && !m_remaking)
            finish();
    });
    if (QWindow* handle = window->windowHandle()) {
        connect(handle, &QWindow::screenChanged, this, [this] {
            if (!m_remaking)
                finish();
        });
    }
    QTimer::singleShot(kSafetyTimeoutMs, this, &WindowCover::finish);
    show();
    raise();
}

void WindowCover::finish()
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_picture = QPixmap();
    hide();
    deleteLater();
}

void WindowCover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_picture.isNull())
        painter.fillRect(rect(), palette().window());
    else
        painter.drawPixmap(0, 0, m_picture);
}

bool WindowCover::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::WinIdChange:
        // The window's new native window is made above everything shown so far.
        raise();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (m_window->geometry() != m_geometry)
            finish();
        break;
    case QEvent::WindowDeactivate:
        if (!m_remaking)
            finish();
        break;
    case QEvent::Hide:
    case QEvent::Close:
    case QEvent::WindowStateChange:
        if (!m_window->isVisible() || m_window->isMinimized() || event->type() == QEvent::Close)
            finish();
        break;
    default:
        break;
    }
    return false;
}

}  // namespace velnor
