#pragma once

#include <QFunctionPointer>
#include <QString>

namespace velnor {
// A function of the QtWebEngine library beside this one, loaded on the first call; null when the
// library or the function is missing.
QFunctionPointer resolveWebEngine(const char* symbol);
// A function of the QtMultimedia library beside this one (audio playback and the microphone),
// loaded on the first call; null when the library or the function is missing.
QFunctionPointer resolveMultimedia(const char* symbol);
// Why the engine cannot start in this process (it would take the process with it), or "".
QString webEngineBlocker();
}  // namespace velnor
