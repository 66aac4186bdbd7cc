/*
 * Turns a project into a running engine with its view, through the engine's plain functions. The
 * constructor creates the engine and then, from it, the view controller, the one handle kept. When
 * either step fails that handle stays null, and the other methods then give null or no result
 * without calling the engine.
 */
#include "engine_view_controller.h"

#include <vector>

namespace velnor {

EngineProject EngineProjectFromFolder(const std::wstring& dataFolder)
{
    EngineProject project;
    project.assetFolder = dataFolder + L"\\" + VELNOR_ENGINE_ASSET_FOLDER;
    project.icuDataFile = dataFolder + L"\\icudtl.dat";
    project.appCode = dataFolder + L"\\app.so";
    return project;
}

EngineViewController::EngineViewController(int width, int height, const EngineProject& project)
{
    // These pointers lead into the project's own strings, so both the vector and the project must
    // outlive the create call below.
    std::vector<const char*> arguments;
    arguments.reserve(project.entryPointArguments.size());
    for (const std::string& argument : project.entryPointArguments)
        arguments.push_back(argument.c_str());

    // The braces zero the fields that are not set below.
    VelnorEngineProject description{};
    description.asset_folder = project.assetFolder.c_str();
    description.icu_data_file = project.icuDataFile.c_str();
    description.app_code = project.appCode.c_str();
    description.entry_point = project.entryPoint.empty() ? nullptr : project.entryPoint.c_str();
    description.argument_count = static_cast<int>(arguments.size());
    description.arguments = arguments.empty() ? nullptr : arguments.data();

    VelnorEngine* engine = VelnorEngineCreate(&description);
    if (!engine)
        return;
    controller = VelnorViewControllerCreate(width, height, engine);
}

EngineViewController::~EngineViewController()
{
    if (controller)
        VelnorViewControllerDestroy(controller);
}

VelnorEngine* EngineViewController::engine() const
{
    return controller ? VelnorViewControllerGetEngine(controller) : nullptr;
}

VelnorView* EngineViewController::view() const
{
    return controller ? VelnorViewControllerGetView(controller) : nullptr;
}

std::optional<LRESULT> EngineViewController::HandleTopLevelMessage(HWND window, UINT message, WPARAM wparam,
                                                                   LPARAM lparam)
{
    LRESULT result = 0;
    // A handled message may well have the result 0, so the optional, not the value, tells whether
    // it was handled.
    if (controller && VelnorViewControllerHandleTopLevelMessage(controller, window, message, wparam, lparam, &result))
        return result;
    return std::nullopt;
}

}  // namespace velnor
