#include "velnor/screen_info.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>
#include <QWidget>

namespace velnor {

QtScreenInfo::QtScreenInfo(QWidget* window, QObject* parent) : ScreenInfo(parent), m_window(window) {}

QSize QtScreenInfo::viewPhysicalSize() const
{
    QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    QSize logical = m_window->size();
    qreal ratio = 1.0;
    if (screen) {
        // A window larger than the screen is clamped by the desktop, so the view is at most the screen.
        logical = logical.boundedTo(screen->availableGeometry().size());
        ratio = screen->devicePixelRatio();
    }
    return QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio));
}

QString QtScreenInfo::deviceInfo() const
{
    return QStringLiteral("{productName: %1, kernel: %2 %3, cpu: %4, host: %5}")
        .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
             QSysInfo::currentCpuArchitecture(), QSysInfo::machineHostName());
}

}  // namespace velnor
