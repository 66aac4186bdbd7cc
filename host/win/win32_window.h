#pragma once
// The host's base class for a top-level window: one window class per process, a DPI-scaled
// window that stays hidden until asked to show, one child content window that fills the client
// area, and a title bar that follows the user's light or dark app setting.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace velnor {

class Win32Window {
public:
    struct Point {
        int32_t x = 0;
        int32_t y = 0;
    };
    struct Size {
        int32_t width = 0;
        int32_t height = 0;
    };

    // The one class name used to register, create and unregister the host's windows.
    static constexpr const wchar_t* kWindowClassName = L"VELNOR_HOST_WINDOW";

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the hidden top-level window; origin and size are logical (96 DPI) units, scaled by
    // the DPI of the monitor nearest to the origin. True when the window exists and OnCreate
    // succeeded. A window created earlier by this object is destroyed first.
    bool CreateNativeWindow(const std::wstring& title, const Point& origin, const Size& size);
    void DestroyNativeWindow();
    // Shows the window in its normal state; the system's answer whether it was visible before.
    bool ShowNormal();
    // When set, the destruction of the native window posts the quit message.
    void SetQuitWhenClosed(bool quitWhenClosed);
    // Makes `content` the child window that fills the client area and has the keyboard focus.
    void AttachContent(HWND content);
    RECT ClientArea() const;
    HWND WindowHandle() const { return windowHandle; }

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    virtual bool OnCreate();
    virtual void OnDestroyed();

private:
    static LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

    bool quitWhenClosed = false;
    HWND windowHandle = nullptr;
    HWND contentHandle = nullptr;
};

// The user's "AppsUseLightTheme" setting, or nothing when it is missing or not a DWORD.
std::optional<DWORD> ReadAppsUseLightTheme();
// Dark title bar when the user's apps are dark, light when they are light, unchanged when the
// setting cannot be read.
void ApplySystemTheme(HWND window);

}  // namespace velnor
