#pragma once
// The calls of the cloud-messaging core's channel (plugin key "push_core"), named after the
// operations of PushCore, and the error code of a core that cannot start. Free of Qt and of any
// platform header: the Windows host's plugin answers these calls.

namespace velnor::push_core_channel {

// Creates an app instance from the options (arguments: {"name", "options"}).
inline constexpr const char* InitializeApp = "initializeApp";
// The app instances: a list of {"name", "options", ...}.
inline constexpr const char* Apps = "apps";
// The options of the default instance, or null.
inline constexpr const char* DefaultOptions = "defaultOptions";
// Switches of one instance (arguments: {"name", "enabled"}); true when the instance exists.
inline constexpr const char* SetAutomaticDataCollectionEnabled = "setAutomaticDataCollectionEnabled";
inline constexpr const char* SetAutomaticResourceManagementEnabled = "setAutomaticResourceManagementEnabled";
// Deletes one instance (arguments: {"name"}); true when it existed.
inline constexpr const char* DeleteApp = "deleteApp";

// The error code of every call that needs the push-messaging SDK where the program has none.
inline constexpr const char* Unavailable = "unavailable";

}  // namespace velnor::push_core_channel
