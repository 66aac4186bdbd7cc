/*
 * Logs the screen's size and device information, then sets up the main window and shows it once
 * the window manager calls back.
 */
#include "zo_other.h"

#include "service/zo_log.h"

#include "velnor/plugin_registry.h"
#include "velnor/screen_info.h"
#include "velnor/window_manager.h"

using velnor::print;

void windows_initialized()
{
    auto& registry = velnor::PluginRegistry::instance();
    auto* screen = registry.get<velnor::ScreenInfo>(velnor::plugin_keys::ScreenInfo);
    auto* wm = registry.get<velnor::WindowManager>(velnor::plugin_keys::WindowManager);

    // Without screen information the size is taken as exactly 1920 by 1080, for which
    // shouldMaximize is false, so the window keeps its normal size.
    const QSize view = screen ? screen->viewPhysicalSize() : QSize(1920, 1080);
    print(QStringLiteral("Screen Resolution: %1px x %2px").arg(view.width()).arg(view.height()));
    if (screen)
        print(screen->deviceInfo());
    if (!wm)
        return;
    wm->ensureInitialized();
    velnor::WindowOptions options;
    options.size = QSize(1920, 1080);
    options.center = true;
    wm->waitUntilReadyToShow(options, [wm, view] {
        wm->show();
        wm->focus();
        if (shouldMaximize(view))
            wm->maximize();
    });
}

void InitMapReturn()
{
    print(QStringLiteral("not impl"));
}
