#pragma once
// The registration functions of the native plugins. Fourteen lie in plugin libraries that the
// program imports by name ("<key>_plugin.dll", import libraries built from plugin_libraries.cmake);
// the push core is carried by the program itself.

#include "velnor_engine.h"

extern "C" {
void AudioPlaybackPluginRegisterWithRegistrar(VelnorPluginRegistrar* registrar);
void FileDropPluginRegisterWithRegistrar(VelnorPluginRegistrar* registrar);
void WebAuthPluginRegisterWithRegistrar(VelnorPluginRegistrar* registrar);
void FileSelectorPluginRegisterWithRegistrar(VelnorPluginRegistrar* registrar);
void UtilityPluginRegisterWithRegistrar(VelnorPluginRegistrar* registrar);
void EngineBridgePluginRegisterWithRegistrar(VelnorPluginRegistrar* registrar);
void PermissionsPluginRegisterWithRegistrar(VelnorPluginRegistrar* registrar);
void MicrophonePluginRegisterWithRegistrar(VelnorPluginRegistrar* registrar);
void ScreenInfoPluginRegisterWithRegistrar(VelnorPluginRegistrar* registrar);
void SharePluginRegisterWithRegistrar(VelnorPluginRegistrar* registrar);
void ClipboardPluginRegisterWithRegistrar(VelnorPluginRegistrar* registrar);
void UrlLauncherPluginRegisterWithRegistrar(VelnorPluginRegistrar* registrar);
void WebViewPluginRegisterWithRegistrar(VelnorPluginRegistrar* registrar);
void WindowManagerPluginRegisterWithRegistrar(VelnorPluginRegistrar* registrar);
}

namespace velnor {
// The cloud-messaging core's registration, built into the program.
void PushCorePluginRegisterWithRegistrar(VelnorPluginRegistrar* registrar);
}
