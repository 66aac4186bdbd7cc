#pragma once

#include "velnor_engine.h"

namespace velnor {
// Registers the fifteen native plugins with the engine, in their fixed order.
void RegisterAllPlugins(VelnorEngine* engine);
}
