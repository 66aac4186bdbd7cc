/*
 * Pairs each plugin key with its registration function in a compile-time table, checks the table's
 * order against the shared list while compiling, and at run time walks it once, handing each
 * function the registrar the engine gives for its key.
 */
#include "register_plugins.h"

#include "plugin_libraries.h"
#include "velnor/plugin_keys.h"

#include <array>
#include <string>
#include <string_view>

namespace velnor {

namespace {

struct PluginEntry {
    std::string_view key;
    void (*registerWith)(VelnorPluginRegistrar*);
};

namespace k = plugin_keys;
constexpr std::array<PluginEntry, 15> kPlugins = {{
    {k::AudioPlayback, AudioPlaybackPluginRegisterWithRegistrar},
    {k::FileDrop, FileDropPluginRegisterWithRegistrar},
    {k::WebAuth, WebAuthPluginRegisterWithRegistrar},
    {k::FileSelector, FileSelectorPluginRegisterWithRegistrar},
    {k::PushCore, PushCorePluginRegisterWithRegistrar},
    {k::Utility, UtilityPluginRegisterWithRegistrar},
    {k::EngineBridge, EngineBridgePluginRegisterWithRegistrar},
    {k::Permissions, PermissionsPluginRegisterWithRegistrar},
    {k::Microphone, MicrophonePluginRegisterWithRegistrar},
    {k::ScreenInfo, ScreenInfoPluginRegisterWithRegistrar},
    {k::Share, SharePluginRegisterWithRegistrar},
    {k::Clipboard, ClipboardPluginRegisterWithRegistrar},
    {k::UrlLauncher, UrlLauncherPluginRegisterWithRegistrar},
    {k::WebView, WebViewPluginRegisterWithRegistrar},
    {k::WindowManager, WindowManagerPluginRegisterWithRegistrar},
}};

// FollowsPluginOrder takes keys alone; constexpr lets this run inside the static_assert below.
constexpr std::array<std::string_view, 15> keysOf(const std::array<PluginEntry, 15>& plugins)
{
    std::array<std::string_view, 15> keys{};
    for (std::size_t i = 0; i < plugins.size(); ++i)
        keys[i] = plugins[i].key;
    return keys;
}
// Swapping the first two rows would make keys[0] "file_drop" where "audio_playback" is expected,
// and the build stops. Only the keys are compared, not the functions beside them.
static_assert(FollowsPluginOrder(keysOf(kPlugins)), "the Windows host registers the plugins in the shared order");

}  // namespace

void RegisterAllPlugins(VelnorEngine* engine)
{
    for (const PluginEntry& plugin : kPlugins) {
        // The engine takes a null-terminated text, which a string_view does not promise, so the
        // key is copied into a string that outlives the call.
        const std::string key(plugin.key);
        plugin.registerWith(VelnorEngineGetPluginRegistrar(engine, key.c_str()));
    }
}

}  // namespace velnor
