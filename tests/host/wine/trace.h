#pragma once
// Appends one line to the trace file named by VELNOR_TRACE (a Windows path); nothing when unset.
// Used by the fake engine and the stub plugins that the wine tests load into velnor.exe.

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace velnor_fake {

inline std::string Env(const char* name)
{
    char value[1024];
    const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof(value));
    return length > 0 && length < sizeof(value) ? std::string(value, length) : std::string();
}

inline void Trace(const char* format, ...)
{
    const std::string path = Env("VELNOR_TRACE");
    if (path.empty())
        return;
    char line[2048];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(line, sizeof(line) - 1, format, args);
    va_end(args);
    if (length < 0)
        return;
    if (length > static_cast<int>(sizeof(line)) - 2)
        length = sizeof(line) - 2;
    line[length++] = '\n';
    HANDLE file = ::CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    ::WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
    ::CloseHandle(file);
}

}  // namespace velnor_fake
