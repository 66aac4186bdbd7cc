# The plugin libraries that the Windows host imports by name: "<key>_plugin.dll", each exporting
# <Name>PluginRegisterWithRegistrar (declared in plugin_libraries.h).
set(VELNOR_PLUGIN_LIBRARIES
  audio_playback:AudioPlayback
  file_drop:FileDrop
  web_auth:WebAuth
  file_selector:FileSelector
  utility:Utility
  engine_bridge:EngineBridge
  permissions:Permissions
  microphone:Microphone
  screen_info:ScreenInfo
  share:Share
  clipboard:Clipboard
  url_launcher:UrlLauncher
  web_view:WebView
  window_manager:WindowManager
)
