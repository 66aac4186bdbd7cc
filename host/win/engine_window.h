#pragma once
// The program's main window: starts the engine on the app code at the size of its client area,
// registers the plugins, hosts the engine's view and shows itself on the engine's first frame.

#include "engine_project.h"
#include "engine_view_controller.h"
#include "win32_window.h"

#include <memory>

namespace velnor {

class EngineWindow : public Win32Window {
public:
    explicit EngineWindow(const EngineProject& project);
    ~EngineWindow() override;

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override;
    bool OnCreate() override;
    void OnDestroyed() override;

private:
    EngineProject project;
    std::unique_ptr<EngineViewController> viewController;
};

}  // namespace velnor
