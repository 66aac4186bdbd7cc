/*
 * Ties the engine's view to the life of the native window: OnCreate builds it, and OnDestroyed or
 * else the destructor releases it. Outside that span viewController is null, and messages go
 * straight to the base class.
 */
#include "engine_window.h"

#include "register_plugins.h"

namespace velnor {

EngineWindow::EngineWindow(const EngineProject& project) : project(project) {}

EngineWindow::~EngineWindow()
{
    viewController.reset();
}

bool EngineWindow::OnCreate()
{
    if (!Win32Window::OnCreate())
        return false;

    const RECT area = ClientArea();
    viewController = std::make_unique<EngineViewController>(area.right - area.left, area.bottom - area.top, project);
    VelnorEngine* engine = viewController->engine();
    VelnorView* view = viewController->view();
    if (!engine || !view)
        return false;

    RegisterAllPlugins(engine);
    AttachContent(VelnorViewGetWindow(view));
    // Shown on the first rendered frame, so an empty window is never seen.
    VelnorEngineSetNextFrameCallback(
        engine, [](void* context) { static_cast<EngineWindow*>(context)->ShowNormal(); }, this);
    return true;
}

void EngineWindow::OnDestroyed()
{
    // Released before the base class does its part; the reset in the destructor then finds nothing
    // left to do.
    viewController.reset();
    Win32Window::OnDestroyed();
}

LRESULT EngineWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    if (viewController) {
        if (std::optional<LRESULT> result = viewController->HandleTopLevelMessage(window, message, wparam, lparam))
            return *result;
    }
    // Reached only when the engine did not answer the message itself. The pointer is tested again
    // because messages also arrive while there is no view controller.
    if (message == WM_FONTCHANGE && viewController)
        VelnorEngineReloadSystemFonts(viewController->engine());
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

}  // namespace velnor
