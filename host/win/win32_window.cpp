/*
 * Ties a native window to a C++ object: creation passes the object's address along, the window
 * procedure stores it in the window at WM_NCCREATE, and later messages go through it to the
 * virtual HandleMessage. The window class is registered by the first creation and released with
 * the last Win32Window object, tracked by a counter and a flag that the objects share.
 * Destruction, whether begun by the user or by the object, passes through WM_DESTROY, which clears
 * the stored handle.
 */
#include "win32_window.h"

#include "host_logic.h"
#include "velnor_engine.h"

#include <dwmapi.h>

namespace velnor {

namespace {

// Live Win32Window objects and whether the class is registered; touched only on the UI thread.
int activeWindowCount = 0;
bool windowClassRegistered = false;

constexpr int kProgramIconId = 101;
constexpr DWORD kDwmUseImmersiveDarkMode = 20;
#ifndef WM_DWMCOLORIZATIONCOLORCHANGED
constexpr UINT WM_DWMCOLORIZATIONCOLORCHANGED = 0x0320;
#endif

// Per-monitor DPI scaling of the non-client area where the system offers it.
void EnableNonClientScaling(HWND window)
{
    HMODULE user32 = ::LoadLibraryA("User32.dll");
    if (!user32)
        return;
    using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);
    // Looked up at run time, so the program still starts on a system whose User32 lacks this
    // function; scaling is then left as it is.
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(
        reinterpret_cast<void*>(::GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    ::FreeLibrary(user32);
}

void FitToClientArea(HWND child, HWND parent)
{
    RECT area{};
    ::GetClientRect(parent, &area);
    ::MoveWindow(child, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
}

}  // namespace

Win32Window::Win32Window()
{
    ++activeWindowCount;
}

Win32Window::~Win32Window()
{
    // Lowered before the window is destroyed, so that the last object's DestroyNativeWindow sees
    // zero and unregisters the class. Virtual calls made from here reach this class's own
    // OnDestroyed and HandleMessage, since the derived part is already gone.
    --activeWindowCount;
    DestroyNativeWindow();
}

bool Win32Window::CreateNativeWindow(const std::wstring& title, const Point& origin, const Size& size)
{
    DestroyNativeWindow();

    if (!windowClassRegistered) {
        WNDCLASSW windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = StaticWindowProc;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.hIcon = ::LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kProgramIconId));
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kWindowClassName;
        ::RegisterClassW(&windowClass);
        windowClassRegistered = true;
    }

    const POINT target{origin.x, origin.y};
    // The unscaled origin picks the monitor, because the scale is known only afterwards. On a 144
    // DPI monitor the scale is 1.5, and a logical width of 1920 becomes 2880 pixels.
    HMONITOR monitor = ::MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    const double scale = host::ScaleFactorForDpi(VelnorGetMonitorDpi(monitor));

    HWND window = ::CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW,
                                    host::ScaleLogical(origin.x, scale), host::ScaleLogical(origin.y, scale),
                                    host::ScaleLogical(size.width, scale), host::ScaleLogical(size.height, scale),
                                    nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (!window)
        return false;

    ApplySystemTheme(window);
    return OnCreate();
}

void Win32Window::DestroyNativeWindow()
{
    // Runs even when no window exists, and can run again for the same destruction because
    // WM_DESTROY calls back into this method, so an override must bear repeated calls.
    OnDestroyed();
    if (windowHandle) {
        ::DestroyWindow(windowHandle);
        windowHandle = nullptr;
    }
    if (activeWindowCount == 0) {
        ::UnregisterClassW(kWindowClassName, nullptr);
        windowClassRegistered = false;
    }
}

bool Win32Window::ShowNormal()
{
    return ::ShowWindow(windowHandle, SW_SHOWNORMAL) != 0;
}

void Win32Window::SetQuitWhenClosed(bool quit)
{
    quitWhenClosed = quit;
}

void Win32Window::AttachContent(HWND content)
{
    contentHandle = content;
    ::SetParent(content, windowHandle);
    FitToClientArea(content, windowHandle);
    ::SetFocus(content);
}

RECT Win32Window::ClientArea() const
{
    RECT area{};
    ::GetClientRect(windowHandle, &area);
    return area;
}

LRESULT CALLBACK Win32Window::StaticWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        EnableNonClientScaling(window);
        // Set before CreateWindowExW returns, so handlers of the remaining creation messages
        // already see the handle.
        self->windowHandle = window;
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    // Null for messages sent before WM_NCCREATE, such as WM_GETMINMAXINFO, which then get the
    // default handling.
    if (auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->HandleMessage(window, message, wparam, lparam);
    return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    switch (message) {
    case WM_DESTROY:
        // Cleared first so that DestroyNativeWindow does not call DestroyWindow on a window
        // already going away. When the user closes the window, its object still counts as active,
        // so the class stays registered until the destructor.
        windowHandle = nullptr;
        DestroyNativeWindow();
        if (quitWhenClosed)
            ::PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        // The system suggests a rectangle already fitted to the new DPI, given as edges: left 100
        // and right 1540 make a width of 1440.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (contentHandle)
            FitToClientArea(contentHandle, window);
        return 0;
    case WM_ACTIVATE:
        if (contentHandle)
            ::SetFocus(contentHandle);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplySystemTheme(window);
        return 0;
    default:
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
}

bool Win32Window::OnCreate()
{
    return true;
}

void Win32Window::OnDestroyed() {}

std::optional<DWORD> ReadAppsUseLightTheme()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER,
                                          L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                          L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

void ApplySystemTheme(HWND window)
{
    const std::optional<bool> dark = host::DarkTitleBarFor(ReadAppsUseLightTheme());
    if (!dark)
        return;
    // The attribute is a four-byte BOOL, so the C++ bool is widened before its address and size
    // are passed.
    const BOOL useDarkMode = *dark ? TRUE : FALSE;
    ::DwmSetWindowAttribute(window, kDwmUseImmersiveDarkMode, &useDarkMode, sizeof(useDarkMode));
}

}  // namespace velnor
