#pragma once

#include <QFunctionPointer>
#include <QString>
#include <functional>

class QObject;

namespace velnor {
// A function of the QtWebEngine library beside this one, loaded on the first call; null when the
// library or the function is missing.
QFunctionPointer resolveWebEngine(const char* symbol);
// A function of the QtMultimedia library beside this one (audio playback and the microphone),
// loaded on the first call; null when the library or the function is missing.
QFunctionPointer resolveMultimedia(const char* symbol);
// Loads the QtWebEngine library on a worker thread, so the UI thread does not wait for the
// libraries to be mapped and initialised; `done` runs on the UI thread (unless `context` has gone)
// once the library is loaded or could not be, at once when that is already known.
void loadWebEngineInBackground(QObject* context, std::function<void()> done);
// The web host's program (velnor-webhost), beside this library.
QString webHostProgramPath();
// Why the engine cannot start in this process (it would take the process with it), or "".
QString webEngineBlocker();
}  // namespace velnor
