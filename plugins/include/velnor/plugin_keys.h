#pragma once
// The keys of the fifteen native plugins and the one order in which every host registers them.
// Free of Qt and of any platform header: the Linux and the Windows host both include it.

#include <array>
#include <string_view>

namespace velnor {

namespace plugin_keys {
inline constexpr const char* AudioPlayback = "audio_playback";
inline constexpr const char* FileDrop = "file_drop";
inline constexpr const char* WebAuth = "web_auth";
inline constexpr const char* FileSelector = "file_selector";
inline constexpr const char* PushCore = "push_core";
inline constexpr const char* Utility = "utility";
inline constexpr const char* EngineBridge = "engine_bridge";
inline constexpr const char* Permissions = "permissions";
inline constexpr const char* Microphone = "microphone";
inline constexpr const char* ScreenInfo = "screen_info";
inline constexpr const char* Share = "share";
inline constexpr const char* Clipboard = "clipboard";
inline constexpr const char* UrlLauncher = "url_launcher";
inline constexpr const char* WebView = "web_view";
inline constexpr const char* WindowManager = "window_manager";
}  // namespace plugin_keys

// Registration order: the app may rely on a plugin registered earlier being up.
inline constexpr std::array<const char*, 15> kPluginOrder = {
    plugin_keys::AudioPlayback, plugin_keys::FileDrop,     plugin_keys::WebAuth,
    plugin_keys::FileSelector,  plugin_keys::PushCore,     plugin_keys::Utility,
    plugin_keys::EngineBridge,  plugin_keys::Permissions,  plugin_keys::Microphone,
    plugin_keys::ScreenInfo,    plugin_keys::Share,        plugin_keys::Clipboard,
    plugin_keys::UrlLauncher,   plugin_keys::WebView,      plugin_keys::WindowManager,
};

// True when `keys` names the plugins in exactly the registration order (usable at compile time).
template <std::size_t N>
constexpr bool FollowsPluginOrder(const std::array<std::string_view, N>& keys)
{
    if (N != kPluginOrder.size())
        return false;
    for (std::size_t i = 0; i < N; ++i)
        if (keys[i] != std::string_view(kPluginOrder[i]))
            return false;
    return true;
}

}  // namespace velnor
