// A fake UI engine for the wine tests of velnor.exe. It records what the host hands it and asks
// of it in the trace file (VELNOR_TRACE), renders a "first frame" shortly after the host sets the
// frame callback, then plays the actions in VELNOR_FAKE_SCRIPT (comma separated; default close).
// VELNOR_FAKE_DPI sets the monitor DPI, VELNOR_FAKE_FAIL ("engine", "view") makes creation fail,
// VELNOR_FAKE_CLAIM names a message the engine handles itself. The script action "pushcore" makes
// the calls of the app's start on the cloud-messaging core's channel and records each answer.

#define VELNOR_ENGINE_IMPLEMENTATION
#include "velnor_engine.h"

#include "trace.h"
#include "velnor/plugin_keys.h"
#include "velnor/push_core_channel.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>

using velnor_fake::Env;
using velnor_fake::Trace;

// One plugin's channel. The engine owns it through a unique_ptr, so the raw pointer handed to the
// host stays good until that engine is deleted. A null handler means nobody answers on this key.
struct VelnorPluginRegistrar {
    std::string key;
    VelnorMethodHandler handler = nullptr;
    void* context = nullptr;
};

// Collects what a handler answers during one call. CallPlugin keeps it on its stack, so a handler
// has to answer before it returns and must not keep the pointer.
struct VelnorMethodReply {
    std::string kind;  // "success", "error" or "not-implemented"; empty while unanswered
    std::string text;
    // Counted rather than flagged, so a handler that answers twice shows up as 2 in the trace;
    // kind and text then hold the last answer.
    int answers = 0;
};

struct VelnorEngine {
    VelnorFrameCallback frameCallback = nullptr;
    void* frameContext = nullptr;
    // Filled on first request for a key and not emptied until the engine goes away. Clearing a
    // handler leaves its entry here.
    std::map<std::string, std::unique_ptr<VelnorPluginRegistrar>> registrars;
};

struct VelnorView {
    HWND window = nullptr;
};

// Owns the engine from creation on. The view is a plain member, so pointers to it die with the
// controller.
struct VelnorViewController {
    std::unique_ptr<VelnorEngine> engine;
    VelnorView view;
};

namespace {

constexpr UINT_PTR kFrameTimer = 1;
// Engine whose frame callback is waiting for the timer. It is null when no frame is pending, and
// it does not own the engine.
VelnorEngine* framedEngine = nullptr;
// Engine that CallPlugin looks up registrars in, set while a controller holds it. It does not own
// the engine.
VelnorEngine* liveEngine = nullptr;
// The window that receives the frame timer; set when a controller creates its view.
HWND lastView = nullptr;

std::string Utf8(const wchar_t* text)
{
    if (!text)
        return "(null)";
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

// Writes an argument as hex so that spaces and non-ASCII bytes cannot break up a trace line: "A b"
// becomes 412062, and an empty argument becomes "-" so its field is still there.
std::string Hex(const char* text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes must be read as unsigned: with a signed char, 0xe9 would shift to a negative index
    // into digits.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        out += digits[*p >> 4];
        out += digits[*p & 15];
    }
    return out.empty() ? "-" : out;
}

// Names the messages worth tracing. Null for the rest also keeps them out of the trace and makes
// them impossible to claim.
const char* MessageName(UINT message)
{
    switch (message) {
    case WM_SIZE: return "WM_SIZE";
    case WM_ACTIVATE: return "WM_ACTIVATE";
    case WM_FONTCHANGE: return "WM_FONTCHANGE";
    case WM_DPICHANGED: return "WM_DPICHANGED";
    case WM_CLOSE: return "WM_CLOSE";
    case WM_DESTROY: return "WM_DESTROY";
    default: return nullptr;
    }
}

// Prints left, top, width and height, not the right and bottom edges. A client rectangle starts at
// 0 0; a window rectangle is in screen coordinates.
void TraceRect(const char* what, HWND window, bool client)
{
    RECT r{};
    if (client)
        ::GetClientRect(window, &r);
    else
        ::GetWindowRect(window, &r);
    Trace("%s %ld %ld %ld %ld", what, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// Tells whether the view covers its parent's client area exactly. The view's rectangle comes in
// screen coordinates, so both corners are mapped into the parent's client space before the
// comparison.
void TraceContent(HWND view)
{
    HWND root = ::GetParent(view);
    RECT client{};
    ::GetClientRect(root, &client);
    RECT content{};
    ::GetWindowRect(view, &content);
    ::MapWindowPoints(nullptr, root, reinterpret_cast<POINT*>(&content), 2);
    const bool fills = content.left == client.left && content.top == client.top && content.right == client.right &&
                       content.bottom == client.bottom;
    Trace("content-fills %d", fills ? 1 : 0);
}

// One call on a plugin's channel, as the app makes it, and the answer in the trace:
// "call <key> <method> <kind> <number of answers> <text>".
void CallPlugin(const char* key, const char* method, const char* arguments)
{
    VelnorPluginRegistrar* registrar = nullptr;
    if (liveEngine) {
        auto it = liveEngine->registrars.find(key);
        if (it != liveEngine->registrars.end())
            registrar = it->second.get();
    }
    // An unknown key, a cleared handler and a missing engine all give the same "no-handler" line.
    if (!registrar || !registrar->handler) {
        Trace("call %s %s no-handler", key, method);
        return;
    }
    VelnorMethodReply reply;
    registrar->handler(method, arguments, &reply, registrar->context);
    Trace("call %s %s %s %d %s", key, method, reply.kind.empty() ? "unanswered" : reply.kind.c_str(), reply.answers,
          reply.text.c_str());
}

// The app's start on the cloud-messaging core: create the default instance, then the questions
// a start may ask, and a method the core does not have.
void CallPushCore()
{
    namespace m = velnor::push_core_channel;
    const char* key = velnor::plugin_keys::PushCore;
    CallPlugin(key, m::InitializeApp,
               R"({"name":"[DEFAULT]","options":{"apiKey":"k","appId":"a","messagingSenderId":"s","projectId":"p"}})");
    CallPlugin(key, m::Apps, "null");
    CallPlugin(key, m::DefaultOptions, "null");
    CallPlugin(key, m::SetAutomaticDataCollectionEnabled, R"({"name":"[DEFAULT]","enabled":false})");
    CallPlugin(key, m::SetAutomaticResourceManagementEnabled, R"({"name":"[DEFAULT]","enabled":false})");
    CallPlugin(key, m::DeleteApp, R"({"name":"[DEFAULT]"})");
    CallPlugin(key, "getToken", "null");
}

// Runs the actions in order inside the timer message. Sent messages finish before the next action
// starts, while "close" is only posted, so actions listed after it still run before the host sees
// WM_CLOSE. An unknown action is traced and does nothing; a script without "close" leaves the
// window open.
void PlayScript(HWND view)
{
    HWND root = ::GetAncestor(view, GA_ROOT);
    std::string script = Env("VELNOR_FAKE_SCRIPT");
    if (script.empty())
        script = "close";
    std::stringstream actions(script);
    std::string action;
    while (std::getline(actions, action, ',')) {
        Trace("action %s", action.c_str());
        if (action == "fontchange") {
            ::SendMessageW(root, WM_FONTCHANGE, 0, 0);
        } else if (action == "resize") {
            ::SetWindowPos(root, nullptr, 0, 0, 1000, 700, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
            // SWP_NOMOVE makes the 0, 0 position ignored; only the outer size becomes 1000 by 700.
            // The check shows whether the view followed the new client size.
            TraceContent(view);
        } else if (action == "dpichanged") {
            RECT suggested{10, 20, 1210, 820};
            ::SendMessageW(root, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
            // A host that adopts the suggested rectangle yields "window 10 20 1200 800", since
            // 1210 - 10 = 1200 and 820 - 20 = 800.
            TraceRect("window", root, false);
        } else if (action == "activate") {
            ::SetFocus(nullptr);
            ::SendMessageW(root, WM_ACTIVATE, WA_INACTIVE, 0);
            // Focus was dropped just before, so a 1 here has to come from the handling of
            // WM_ACTIVATE.
            Trace("focus-on-view %d", ::GetFocus() == view ? 1 : 0);
        } else if (action == "pushcore") {
            CallPushCore();
        } else if (action == "close") {
            ::PostMessageW(root, WM_CLOSE, 0, 0);
        }
    }
}

// Traces visibility before and after the callback, so the log shows whether the window appeared
// because of it. The geometry and focus are read before the script can change them.
void RenderFirstFrame(HWND view)
{
    HWND root = ::GetAncestor(view, GA_ROOT);
    Trace("frame visible-before %d", ::IsWindowVisible(root) ? 1 : 0);
    VelnorEngine* engine = framedEngine;
    // Both the engine and its callback are cleared before the call, which makes the callback
    // one-shot. If it sets a new one, that registration is not wiped afterwards.
    framedEngine = nullptr;
    if (engine && engine->frameCallback) {
        VelnorFrameCallback callback = engine->frameCallback;
        engine->frameCallback = nullptr;
        callback(engine->frameContext);
    }
    wchar_t title[128] = {};
    ::GetWindowTextW(root, title, 128);
    Trace("shown visible %d zoomed %d title %s icon %d", ::IsWindowVisible(root) ? 1 : 0, ::IsZoomed(root) ? 1 : 0,
          Utf8(title).c_str(), ::GetClassLongPtrW(root, GCLP_HICON) != 0 ? 1 : 0);
    TraceRect("window", root, false);
    TraceRect("client", root, true);
    TraceContent(view);
    Trace("focus-on-view %d", ::GetFocus() == view ? 1 : 0);
    PlayScript(view);
}

// A window timer keeps firing, so it is killed before the frame is rendered. Otherwise the script
// could start again, and killing it later would also cancel a timer the callback had armed.
LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_TIMER && wparam == kFrameTimer) {
        ::KillTimer(window, kFrameTimer);
        RenderFirstFrame(window);
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

// Registers the class once per process, then creates the view under HWND_MESSAGE. It stays off
// screen until it is given a real parent, despite WS_VISIBLE.
HWND CreateViewWindow(int width, int height)
{
    static bool registered = false;
    if (!registered) {
        WNDCLASSW viewClass{};
        viewClass.lpfnWndProc = ViewProc;
        viewClass.hInstance = ::GetModuleHandleW(nullptr);
        viewClass.lpszClassName = L"VelnorFakeEngineView";
        ::RegisterClassW(&viewClass);
        registered = true;
    }
    return ::CreateWindowExW(0, L"VelnorFakeEngineView", L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                             HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

extern "C" {

// Traces the whole project before any forced failure, so a failing run still records what the host
// passed. The returned engine belongs to the caller until VelnorViewControllerCreate takes it.
VelnorEngine* VelnorEngineCreate(const VelnorEngineProject* project)
{
    Trace("engine-create");
    Trace("asset %s", Utf8(project->asset_folder).c_str());
    Trace("icu %s", Utf8(project->icu_data_file).c_str());
    Trace("app %s", Utf8(project->app_code).c_str());
    Trace("entry %s", project->entry_point ? project->entry_point : "(default)");
    Trace("argc %d argv %s", project->argument_count, project->arguments ? "set" : "null");
    for (int i = 0; i < project->argument_count; ++i)
        Trace("arg %d %s", i, Hex(project->arguments[i]).c_str());
    Trace("data-found %d", ::GetFileAttributesW(project->app_code) != INVALID_FILE_ATTRIBUTES ? 1 : 0);
    // A library planted in the working folder must not be found by name; by its full path it is.
    HMODULE byName = ::LoadLibraryW(L"velnor_probe.dll");
    Trace("probe-by-name %d", byName ? 1 : 0);
    wchar_t folder[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, folder);
    // The full path has to be tried second: once the library is loaded, a bare name would match
    // the loaded module regardless of the search path. Success here also proves the file was
    // present and loadable when the lookup by name failed.
    const std::wstring fullPath = std::wstring(folder) + L"\\velnor_probe.dll";
    HMODULE byPath = ::LoadLibraryW(fullPath.c_str());
    Trace("probe-by-path %d", byPath ? 1 : 0);
    if (byName)
        ::FreeLibrary(byName);
    if (byPath)
        ::FreeLibrary(byPath);
    if (Env("VELNOR_FAKE_FAIL") == "engine") {
        Trace("engine-failed");
        return nullptr;
    }
    return new VelnorEngine;
}

VelnorViewController* VelnorViewControllerCreate(int width, int height, VelnorEngine* engine)
{
    Trace("controller %d %d", width, height);
    // Ownership passes at once, even when creation fails: the forced "view" failure deletes the
    // engine, so the caller must not use or free it afterwards.
    std::unique_ptr<VelnorEngine> owned(engine);
    if (Env("VELNOR_FAKE_FAIL") == "view") {
        Trace("view-failed");
        return nullptr;
    }
    auto* controller = new VelnorViewController;
    controller->engine = std::move(owned);
    liveEngine = controller->engine.get();
    controller->view.window = CreateViewWindow(width, height);
    lastView = controller->view.window;
    return controller;
}

void VelnorViewControllerDestroy(VelnorViewController* controller)
{
    Trace("controller-destroyed");
    // The view may already be gone, because destroying a parent window destroys its children too.
    if (::IsWindow(controller->view.window))
        ::DestroyWindow(controller->view.window);
    // The globals are compared and reset before the delete, so a late call finds null instead of a
    // freed engine. Another engine's registration is left alone.
    if (framedEngine == controller->engine.get())
        framedEngine = nullptr;
    if (liveEngine == controller->engine.get())
        liveEngine = nullptr;
    delete controller;
}

VelnorEngine* VelnorViewControllerGetEngine(VelnorViewController* controller)
{
    return controller->engine.get();
}

VelnorView* VelnorViewControllerGetView(VelnorViewController* controller)
{
    // Null tells the host that the view window could not be created.
    return controller->view.window ? &controller->view : nullptr;
}

bool VelnorViewControllerHandleTopLevelMessage(VelnorViewController*, HWND, UINT message, WPARAM, LPARAM,
                                               LRESULT* result)
{
    // With VELNOR_FAKE_CLAIM=WM_CLOSE, a WM_CLOSE is traced as offered and then claimed, and the
    // result is set to 0. In the other cases the function returns false and leaves the result
    // untouched.
    const char* name = MessageName(message);
    if (!name)
        return false;
    Trace("offered %s", name);
    if (Env("VELNOR_FAKE_CLAIM") == name) {
        Trace("claimed %s", name);
        *result = 0;
        return true;
    }
    return false;
}

HWND VelnorViewGetWindow(VelnorView* view)
{
    return view->window;
}

void VelnorEngineReloadSystemFonts(VelnorEngine*)
{
    Trace("fonts-reloaded");
}

void VelnorEngineSetNextFrameCallback(VelnorEngine* engine, VelnorFrameCallback callback, void* context)
{
    Trace("frame-callback-set");
    engine->frameCallback = callback;
    engine->frameContext = context;
    // Only one callback is held per engine, so a second call before the frame replaces the first.
    // Setting the same timer id again restarts the 100 ms wait instead of adding a second frame.
    framedEngine = engine;
    // The engine's view renders its first frame a moment later, from the message loop.
    if (lastView)
        ::SetTimer(lastView, kFrameTimer, 100, nullptr);
}

VelnorPluginRegistrar* VelnorEngineGetPluginRegistrar(VelnorEngine* engine, const char* key)
{
    // Looking up an unknown key inserts an empty slot, which is then filled. Later requests for
    // that key return the same pointer, and the traced address lets a test see that.
    auto& registrar = engine->registrars[key];
    if (!registrar)
        registrar = std::make_unique<VelnorPluginRegistrar>(VelnorPluginRegistrar{key});
    Trace("registrar %s %p", key, static_cast<void*>(registrar.get()));
    return registrar.get();
}

void VelnorRegistrarSetMethodHandler(VelnorPluginRegistrar* registrar, VelnorMethodHandler handler, void* context)
{
    Trace("handler %s %s", registrar->key.c_str(), handler ? "set" : "cleared");
    // The context is stored as given and handed back on each call; it must stay valid until the
    // handler is cleared or replaced.
    registrar->handler = handler;
    registrar->context = context;
}

void VelnorMethodReplySuccess(VelnorMethodReply* reply, const char* result)
{
    ++reply->answers;
    reply->kind = "success";
    // A null pointer is written as "(null)", which keeps it apart from a handler that answers with
    // the text "null".
    reply->text = result ? result : "(null)";
}

void VelnorMethodReplyError(VelnorMethodReply* reply, const char* code, const char* message)
{
    ++reply->answers;
    reply->kind = "error";
    reply->text = std::string(code ? code : "(null)") + ": " + (message ? message : "(null)");
}

void VelnorMethodReplyNotImplemented(VelnorMethodReply* reply)
{
    ++reply->answers;
    reply->kind = "not-implemented";
    // Drops the text of an earlier answer, so it is not printed beside the new kind.
    reply->text.clear();
}

UINT VelnorGetMonitorDpi(HMONITOR)
{
    Trace("dpi-asked");
    const std::string dpi = Env("VELNOR_FAKE_DPI");
    // The monitor is ignored. Unset gives 96, "144" gives 144, and text that is not a number gives
    // 0.
    return dpi.empty() ? 96 : static_cast<UINT>(std::atoi(dpi.c_str()));
}

void VelnorResyncOutputStreams(void)
{
    Trace("resync");
    std::printf("engine: output reaches the console\n");
    // Output to a pipe or file is buffered, so the flush makes the line arrive now rather than at
    // exit.
    std::fflush(stdout);
}

}  // extern "C"
