#include "host_utils.h"

#include "host_logic.h"
#include "velnor_engine.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <io.h>
#include <iostream>

namespace velnor {

void AttachDebugConsole()
{
    if (!::AllocConsole())
        return;
    RedirectStandardStreamsToConsole();
}

void RedirectStandardStreamsToConsole()
{
    if (!std::freopen("CONOUT$", "w", stdout))
        _dup2(_fileno(stdout), 1);
    if (!std::freopen("CONOUT$", "w", stderr))
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio(true);
    VelnorResyncOutputStreams();
}

std::vector<std::string> CommandLineArgumentsUtf8()
{
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** split = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!split)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(Utf16ToUtf8(split[i]));
    ::LocalFree(split);
    return arguments;
}

std::string Utf16ToUtf8(const wchar_t* text)
{
    if (!text)
        return {};
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide text is UTF-16 on Windows");
    return host::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), std::wcslen(text)));
}

std::wstring ProgramFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return L".";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

void RestrictLibrarySearchPath()
{
    // Looked up when the program runs: Windows 7 as first released lacks the call (it came with
    // an update), and an import of it would keep the program from loading there at all.
    if (HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll")) {
        using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
        auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
            reinterpret_cast<void*>(::GetProcAddress(kernel32, "SetDefaultDllDirectories")));
        if (setDefault)
            setDefault(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    }
    // Takes the working folder out of the search order of the older loading calls too (and is
    // all there is where the call above is missing).
    ::SetDllDirectoryW(L"");
}

}  // namespace velnor
