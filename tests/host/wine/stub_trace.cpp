// What every stub plugin library records when it is registered (linked into each of them).

#include "trace.h"

extern "C" void velnor_stub_plugin_registered(const char* key, const void* registrar)
{
    velnor_fake::Trace("plugin %s %p", key, registrar);
}
