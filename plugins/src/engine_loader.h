#pragma once

#include <QFunctionPointer>

namespace velnor {
// A function of the QtWebEngine library beside this one, loaded on the first call; null when the
// library or the function is missing.
QFunctionPointer resolveWebEngine(const char* symbol);
}  // namespace velnor
