/*
 * Builds one plugin object for each key in kPluginOrder and adds it to the process-wide registry
 * under that key. The main window is the parent of these objects, so they are destroyed with it.
 */
#include "velnor/register_plugins.h"

#include "velnor/audio_playback.h"
#include "velnor/audio_recorder.h"
#include "velnor/plugin_keys.h"
#include "velnor/plugin_registry.h"
#include "velnor/push_core.h"
#include "velnor/web_auth.h"
#include "velnor/screen_info.h"
#include "velnor/share.h"
#include "velnor/url_launcher.h"
#include "velnor/web_view.h"
#include "velnor/window_manager.h"

#include <QWidget>
#include <cstring>

namespace velnor {

namespace {

// The plugin object behind a key; keys without a service of their own get an inert holder.
QObject* makePlugin(const char* key, QWidget* mainWindow)
{
    namespace k = plugin_keys;
    // Compares the text, since equal keys need not share one address.
    auto is = [key](const char* other) { return std::strcmp(key, other) == 0; };
    if (is(k::AudioPlayback))
        return new QtAudioPlayback(mainWindow);
    if (is(k::WebAuth))
        return new QtWebAuth(mainWindow);
    if (is(k::PushCore))
        return new PushCore(mainWindow);
    if (is(k::Microphone))
        return new QtAudioRecording(mainWindow);
    // The window is passed twice: first as the window to work on, then as the owning parent. The
    // window manager below does the same.
    if (is(k::ScreenInfo))
        return new QtScreenInfo(mainWindow, mainWindow);
    if (is(k::Share))
        return new QtShare(mainWindow);
    if (is(k::UrlLauncher))
        return new QtUrlLauncher(mainWindow);
    if (is(k::WebView))
        return new QtWebEngineView(mainWindow);
    if (is(k::WindowManager))
        return new QtWindowManager(mainWindow, mainWindow);
    return new InertPlugin(QString::fromLatin1(key), mainWindow);
}

}  // namespace

void RegisterAllPlugins(QWidget* mainWindow)
{
    auto& registry = PluginRegistry::instance();
    // Adding follows the order of kPluginOrder, which keys() then gives back on a fresh registry.
    for (const char* key : kPluginOrder)
        registry.add(QString::fromLatin1(key), makePlugin(key, mainWindow));
}

}  // namespace velnor
