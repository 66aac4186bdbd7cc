#pragma once
// Process set-up of the Windows host: console for diagnostics, command-line arguments, the
// program's own folder and a safe DLL search path.

#include <string>
#include <vector>

namespace velnor {

// Creates a console and sends standard output and error to it (for a run under a debugger
// without a parent console). Does nothing when no console can be created.
void AttachDebugConsole();
// Reopens standard output and error on the process's console and points the engine's output at
// them; used after attaching to the parent's console and after creating one.
void RedirectStandardStreamsToConsole();
// The arguments after the program name, as UTF-8; one that does not convert stays as an empty
// text at its position.
std::vector<std::string> CommandLineArgumentsUtf8();
// The UTF-8 form of a wide text; empty for null, empty or invalid UTF-16 text.
std::string Utf16ToUtf8(const wchar_t* text);
// The folder that holds the running program, without a trailing backslash.
std::wstring ProgramFolder();
// Libraries loaded from now on are searched for only in the program's folder and the system
// folder, never in the working folder or along PATH. Where the system lacks
// SetDefaultDllDirectories (Windows 7 without its update), the working folder alone is taken out.
void RestrictLibrarySearchPath();

}  // namespace velnor
