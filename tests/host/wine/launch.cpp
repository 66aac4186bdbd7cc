// Starts a program with an exact UTF-16 command line (which a Unix shell cannot pass through wine,
// e.g. an unpaired surrogate) and ends with the program's exit code.
//   launch.exe [--console] <program> [<arguments as hex UTF-16 code units, 4 digits each>]
// The program starts detached from any console, as Windows starts a GUI program; the launcher
// itself has no console, or with --console one of its own that the program may attach to.

#include "trace.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    // First of all, so that a run without it is one that wine never started.
    velnor_fake::Trace("launcher-start");
    const bool ownConsole = argc > 1 && std::wcscmp(argv[1], L"--console") == 0;
    ::FreeConsole();
    if (ownConsole) {
        --argc;
        ++argv;
        velnor_fake::Trace("launcher-console %d", ::AllocConsole() ? 1 : 0);
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: launch.exe <program> [hex-utf16-arguments]\n");
        return 98;
    }
    std::wstring commandLine = L"\"" + std::wstring(argv[1]) + L"\"";
    if (argc > 2 && std::wcslen(argv[2]) > 0) {
        const std::wstring hex = argv[2];
        commandLine += L' ';
        for (std::size_t i = 0; i + 4 <= hex.size(); i += 4)
            commandLine += static_cast<wchar_t>(std::wcstoul(hex.substr(i, 4).c_str(), nullptr, 16));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(argv[1], commandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                          &process)) {
        std::fprintf(stderr, "launch: cannot start the program (%lu)\n", ::GetLastError());
        return 99;
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
