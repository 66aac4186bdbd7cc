// The cloud-messaging core's plugin, carried by the program itself. The app initialises the core
// through the engine's channel for this key.
//
// This program carries no push-messaging SDK, so the core cannot start: creating an app instance
// answers the error "unavailable", and the app's start goes on without the core, as it does
// wherever the core fails to initialise. The other calls answer as a core that holds no instance
// does: no instances, no default options, and false for the switches and the deletion.

#include "plugin_libraries.h"
#include "velnor/push_core_channel.h"

#include <string_view>

namespace velnor {

namespace {

void AnswerPushCoreCall(const char* method, const char* /*arguments*/, VelnorMethodReply* reply, void* /*context*/)
{
    namespace m = push_core_channel;
    const std::string_view name = method ? method : "";
    if (name == m::InitializeApp)
        VelnorMethodReplyError(reply, m::Unavailable, "push messaging is not part of this program");
    else if (name == m::Apps)
        VelnorMethodReplySuccess(reply, "[]");
    else if (name == m::DefaultOptions)
        VelnorMethodReplySuccess(reply, "null");
    else if (name == m::SetAutomaticDataCollectionEnabled || name == m::SetAutomaticResourceManagementEnabled ||
             name == m::DeleteApp)
        VelnorMethodReplySuccess(reply, "false");
    else
        VelnorMethodReplyNotImplemented(reply);
}

}  // namespace

void PushCorePluginRegisterWithRegistrar(VelnorPluginRegistrar* registrar)
{
    VelnorRegistrarSetMethodHandler(registrar, AnswerPushCoreCall, nullptr);
}

}  // namespace velnor
