#ifndef VELNOR_ENGINE_H_
#define VELNOR_ENGINE_H_
/* The UI engine library as the Windows host uses it: a small C interface of our own, so the host
 * depends on no toolkit. The library is "velnor_engine.dll"; the host links its import library
 * built from velnor_engine.def. Every call happens on the host's user-interface thread. */

#include <stdbool.h>
#include <stddef.h>
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef VELNOR_ENGINE_IMPLEMENTATION
#define VELNOR_ENGINE_API __declspec(dllexport)
#else
#define VELNOR_ENGINE_API __declspec(dllimport)
#endif

typedef struct VelnorEngine VelnorEngine;
typedef struct VelnorViewController VelnorViewController;
typedef struct VelnorView VelnorView;
typedef struct VelnorPluginRegistrar VelnorPluginRegistrar;

/* The folder name inside "data" under which the engine expects its assets. */
#define VELNOR_ENGINE_ASSET_FOLDER L"engine_assets"

/* What the engine needs to start the app code. Paths are wide texts; arguments UTF-8. */
typedef struct VelnorEngineProject {
  const wchar_t* asset_folder;
  const wchar_t* icu_data_file;
  const wchar_t* app_code;
  /* Empty or null: the app code's default entry point. */
  const char* entry_point;
  int argument_count;
  /* Null when argument_count is 0. */
  const char** arguments;
} VelnorEngineProject;

/* Null when the engine cannot start. */
VELNOR_ENGINE_API VelnorEngine* VelnorEngineCreate(const VelnorEngineProject* project);

/* Creates a view of width by height physical pixels on the engine and takes the engine over:
 * from then on the engine ends with the controller, also when this returns null. */
VELNOR_ENGINE_API VelnorViewController* VelnorViewControllerCreate(int width, int height,
                                                                   VelnorEngine* engine);
/* Ends the view and the engine. */
VELNOR_ENGINE_API void VelnorViewControllerDestroy(VelnorViewController* controller);
VELNOR_ENGINE_API VelnorEngine* VelnorViewControllerGetEngine(VelnorViewController* controller);
VELNOR_ENGINE_API VelnorView* VelnorViewControllerGetView(VelnorViewController* controller);
/* Lets the engine see a message of the top-level window first. True when the engine handled it;
 * then *result holds the message's result. */
VELNOR_ENGINE_API bool VelnorViewControllerHandleTopLevelMessage(VelnorViewController* controller,
                                                                 HWND window, UINT message,
                                                                 WPARAM wparam, LPARAM lparam,
                                                                 LRESULT* result);

VELNOR_ENGINE_API HWND VelnorViewGetWindow(VelnorView* view);

VELNOR_ENGINE_API void VelnorEngineReloadSystemFonts(VelnorEngine* engine);
typedef void (*VelnorFrameCallback)(void* context);
/* Calls callback(context) once, after the engine's next rendered frame. */
VELNOR_ENGINE_API void VelnorEngineSetNextFrameCallback(VelnorEngine* engine,
                                                        VelnorFrameCallback callback,
                                                        void* context);
VELNOR_ENGINE_API VelnorPluginRegistrar* VelnorEngineGetPluginRegistrar(VelnorEngine* engine,
                                                                        const char* plugin_key);

/* The app calls a plugin through the channel of the plugin's key: a call names a method and
 * carries its arguments as a JSON text (UTF-8). The plugin answers each call exactly once, before
 * its handler returns, with one of the three answers below; the engine copies what it is given. */
typedef struct VelnorMethodReply VelnorMethodReply;
typedef void (*VelnorMethodHandler)(const char* method, const char* arguments, VelnorMethodReply* reply,
                                    void* context);
/* Sets the handler of the calls on the registrar's channel (null: calls find no handler). */
VELNOR_ENGINE_API void VelnorRegistrarSetMethodHandler(VelnorPluginRegistrar* registrar,
                                                       VelnorMethodHandler handler, void* context);
/* The method's result, a JSON text. */
VELNOR_ENGINE_API void VelnorMethodReplySuccess(VelnorMethodReply* reply, const char* result);
/* The method failed: an error code and a message for people. */
VELNOR_ENGINE_API void VelnorMethodReplyError(VelnorMethodReply* reply, const char* code,
                                              const char* message);
/* The plugin has no such method. */
VELNOR_ENGINE_API void VelnorMethodReplyNotImplemented(VelnorMethodReply* reply);

/* The DPI of a monitor (96 when the system cannot tell). */
VELNOR_ENGINE_API UINT VelnorGetMonitorDpi(HMONITOR monitor);
/* Points the engine's own output at the current standard output and error, after a console has
 * been attached or created. */
VELNOR_ENGINE_API void VelnorResyncOutputStreams(void);

#ifdef __cplusplus
}
#endif

#endif  // VELNOR_ENGINE_H_
