#pragma once
// Owns one engine view controller: creates the engine from a project, then its view of a given
// size, which takes the engine over. Either can be missing when its creation failed.

#include "engine_project.h"
#include "velnor_engine.h"

#include <optional>

namespace velnor {

class EngineViewController {
public:
    EngineViewController(int width, int height, const EngineProject& project);
    ~EngineViewController();
    EngineViewController(const EngineViewController&) = delete;
    EngineViewController& operator=(const EngineViewController&) = delete;

    VelnorEngine* engine() const;
    VelnorView* view() const;
    // The engine's result when it handled the message itself.
    std::optional<LRESULT> HandleTopLevelMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

private:
    VelnorViewController* controller = nullptr;
};

}  // namespace velnor
