#include "velnor/register_plugins.h"

#include "velnor/audio_playback.h"
#include "velnor/audio_recorder.h"
#include "velnor/plugin_registry.h"
#include "velnor/push_core.h"
#include "velnor/web_auth.h"
#include "velnor/screen_info.h"
#include "velnor/share.h"
#include "velnor/web_view.h"
#include "velnor/window_manager.h"

#include <QWidget>

namespace velnor {

void RegisterAllPlugins(QWidget* mainWindow)
{
    namespace k = plugin_keys;
    auto& r = PluginRegistry::instance();
    auto inert = [&](const char* key) { r.add(key, new InertPlugin(key, mainWindow)); };

    r.add(k::AudioPlayback, new QtAudioPlayback(mainWindow));
    inert(k::FileDrop);
    r.add(k::WebAuth, new QtWebAuth(mainWindow));
    inert(k::FileSelector);
    r.add(k::PushCore, new PushCore(mainWindow));
    inert(k::Utility);
    inert(k::EngineBridge);
    inert(k::Permissions);
    r.add(k::Microphone, new QtAudioRecording(mainWindow));
    r.add(k::ScreenInfo, new QtScreenInfo(mainWindow, mainWindow));
    r.add(k::Share, new QtShare(mainWindow));
    inert(k::Clipboard);
    inert(k::UrlLauncher);
    r.add(k::WebView, new QtWebEngineView(mainWindow));
    r.add(k::WindowManager, new QtWindowManager(mainWindow, mainWindow));
}

}  // namespace velnor
