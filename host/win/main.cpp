// The program velnor: prepares the process, opens the main window on the UI engine running the
// app code from "data" beside the program, and runs the message loop until the window closes.

#include "engine_project.h"
#include "engine_window.h"
#include "host_utils.h"

#include <windows.h>

#include <objbase.h>

#include <cstdlib>
#include <memory>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int)
{
    // Before anything is loaded at run time: no library comes from the working folder.
    velnor::RestrictLibrarySearchPath();

    // Diagnostics go to the console of the program that started this one; a run under a
    // debugger without one gets a console of its own; a start from the desktop has none.
    if (::AttachConsole(ATTACH_PARENT_PROCESS))
        velnor::RedirectStandardStreamsToConsole();
    else if (::IsDebuggerPresent())
        velnor::AttachDebugConsole();

    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    // The project folder is found beside the program, whatever the working folder is.
    velnor::EngineProject project = velnor::EngineProjectFromFolder(velnor::ProgramFolder() + L"\\data");
    project.entryPointArguments = velnor::CommandLineArgumentsUtf8();

    auto window = std::make_unique<velnor::EngineWindow>(project);
    if (!window->CreateNativeWindow(L"PendrelCloud", {0, 0}, {1920, 1080}))
        return EXIT_FAILURE;
    window->SetQuitWhenClosed(true);

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }

    ::CoUninitialize();
    window.reset();
    return EXIT_SUCCESS;
}
