// Checks of the window base class and of velnor.exe's resources, run under wine by
// tests/host/test_windows_host.cpp. Prints one line per failed check; the exit code is the
// number of failures.  window_checks.exe <path of velnor.exe>

#include "win32_window.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Shared by the whole run: CHECK adds to it and wmain prints and returns it. A failed check does
// not leave its function, so one cause can be counted several times.
int failures = 0;

// The do/while makes the macro one statement, which the unbraced if and else uses below need. The
// condition is evaluated once, so calls with effects such as CreateNativeWindow may stand in it,
// and the message arguments are evaluated only on failure. The condition's text goes through %s,
// so a percent sign in it is not taken as a format.
#define CHECK(condition, ...)                                                    \
    do {                                                                         \
        if (!(condition)) {                                                      \
            ++failures;                                                          \
            std::printf("FAIL %s:%d: %s: ", __func__, __LINE__, #condition);    \
            std::printf(__VA_ARGS__);                                            \
            std::printf("\n");                                                   \
        }                                                                        \
    } while (0)

RECT WindowRect(HWND window)
{
    RECT r{};
    ::GetWindowRect(window, &r);
    return r;
}

// The lookup is by this executable's module and the class name, so it answers for the process as a
// whole, whichever object registered the class.
bool ClassRegistered()
{
    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    return ::GetClassInfoExW(::GetModuleHandleW(nullptr), velnor::Win32Window::kWindowClassName, &info) != 0;
}

// A WS_CHILD window cannot be created without a parent, so the message-only parent serves until
// AttachContent moves it. At 10 by 10 it is far smaller than the client area it must fill later.
HWND NewContent()
{
    return ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
}

void dpiScaling()
{
    struct Case {
        const char* dpi;
        int x, y, width, height;
    };
    // 110 DPI: 1920 * 110/96 = 2200 exactly, 1080 * 110/96 = 1237.5 and 10 * 110/96 = 11.46.
    const Case cases[] = {
        {"96", 0, 0, 1920, 1080}, {"144", 0, 0, 2880, 1620}, {"120", 0, 0, 2400, 1350}, {"110", 11, 11, 2200, 1237}};
    for (const Case& c : cases) {
        ::SetEnvironmentVariableA("VELNOR_FAKE_DPI", c.dpi);
        velnor::Win32Window window;
        // Only the 110 DPI case starts away from zero: 10 becomes 11.46 and is expected as 11.
        const int origin = c.x ? 10 : 0;
        CHECK(window.CreateNativeWindow(L"t", {origin, origin}, {1920, 1080}), "dpi %s", c.dpi);
        const RECT r = WindowRect(window.WindowHandle());
        // Fractions are cut off, not rounded: at 110 DPI the height of 1237.5 must come out as
        // 1237.
        CHECK(r.left == c.x && r.top == c.y && r.right - r.left == c.width && r.bottom - r.top == c.height,
              "dpi %s: got %ld,%ld %ldx%ld", c.dpi, r.left, r.top, r.right - r.left, r.bottom - r.top);
        CHECK(!::IsWindowVisible(window.WindowHandle()), "dpi %s: created visible", c.dpi);
    }
    ::SetEnvironmentVariableA("VELNOR_FAKE_DPI", nullptr);
}

// The class must live as long as any Win32Window object, not as long as a window. The check after
// the last reset holds only if no other such object is alive in the process, so the earlier checks
// must have let theirs go.
void classRegisteredOnceForTwoWindows()
{
    // Held by pointer so that each object can be destroyed at a chosen point between the checks.
    auto first = std::make_unique<velnor::Win32Window>();
    auto second = std::make_unique<velnor::Win32Window>();
    CHECK(first->CreateNativeWindow(L"a", {0, 0}, {300, 200}), "first");
    CHECK(second->CreateNativeWindow(L"b", {0, 0}, {300, 200}), "second");
    CHECK(ClassRegistered(), "class after creation");
    // Kept apart because the object's own handle must read null once the window is destroyed.
    HWND firstWindow = first->WindowHandle();
    // Closing one window leaves the class for the other.
    ::DestroyWindow(firstWindow);
    CHECK(first->WindowHandle() == nullptr, "handle cleared on WM_DESTROY");
    CHECK(ClassRegistered(), "class while objects live");
    first.reset();
    CHECK(ClassRegistered(), "class while one object lives");
    CHECK(::IsWindow(second->WindowHandle()), "second window");
    second.reset();
    CHECK(!ClassRegistered(), "class after the last object");
    // And it registers again for the next window.
    velnor::Win32Window third;
    CHECK(third.CreateNativeWindow(L"c", {0, 0}, {300, 200}), "after unregistration");
}

void createTwiceDestroysFirst()
{
    velnor::Win32Window window;
    CHECK(window.CreateNativeWindow(L"a", {0, 0}, {300, 200}), "first");
    // Must be read before the second creation, after which WindowHandle gives the new window.
    HWND first = window.WindowHandle();
    CHECK(window.CreateNativeWindow(L"b", {0, 0}, {300, 200}), "second");
    CHECK(!::IsWindow(first), "first window still exists");
    CHECK(::IsWindow(window.WindowHandle()) && window.WindowHandle() != first, "second window");
}

void contentFillsAndTakesFocus()
{
    velnor::Win32Window window;
    CHECK(window.CreateNativeWindow(L"a", {0, 0}, {640, 480}), "create");
    window.ShowNormal();
    HWND content = NewContent();
    window.AttachContent(content);
    CHECK(::GetParent(content) == window.WindowHandle(), "content parent");
    // Brings the content's screen rectangle into the window's client coordinates, as two points,
    // and compares it with the client area read afresh at each call. A RECT is four LONGs without
    // padding, so memcmp is exact.
    auto fills = [&] {
        RECT client = window.ClientArea();
        RECT r{};
        ::GetWindowRect(content, &r);
        ::MapWindowPoints(nullptr, window.WindowHandle(), reinterpret_cast<POINT*>(&r), 2);
        return std::memcmp(&r, &client, sizeof(r)) == 0;
    };
    CHECK(fills(), "after attach");
    CHECK(::GetFocus() == content, "focus after attach");
    ::SetWindowPos(window.WindowHandle(), nullptr, 0, 0, 900, 700, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    CHECK(fills(), "after resize");
    // Activation focuses the content whatever the state the message carries.
    ::SetFocus(nullptr);
    ::SendMessageW(window.WindowHandle(), WM_ACTIVATE, WA_INACTIVE, 0);
    CHECK(::GetFocus() == content, "focus after WM_ACTIVATE");

    // A rectangle of 1200 by 800 at 30,40, which the window must take over unchanged. SendMessageW
    // returns only after the message is handled, so a local may be passed by address.
    RECT suggested{30, 40, 1230, 840};
    ::SendMessageW(window.WindowHandle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    const RECT r = WindowRect(window.WindowHandle());
    CHECK(std::memcmp(&r, &suggested, sizeof(r)) == 0, "WM_DPICHANGED: got %ld,%ld,%ld,%ld", r.left, r.top, r.right,
          r.bottom);
    CHECK(fills(), "after WM_DPICHANGED");
}

// Empties the thread's queue without dispatching and tells whether WM_QUIT was in it. It reads on
// to the end, so nothing is left for the next call.
bool QuitPosted()
{
    MSG message;
    bool quit = false;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        quit = quit || message.message == WM_QUIT;
    return quit;
}

void quitWhenClosed()
{
    for (bool quit : {false, true}) {
        // Drops a quit message left from before, which would otherwise be counted for this window.
        QuitPosted();
        velnor::Win32Window window;
        window.SetQuitWhenClosed(quit);
        CHECK(window.CreateNativeWindow(L"a", {0, 0}, {300, 200}), "create");
        ::DestroyWindow(window.WindowHandle());
        // The message prints what really happened, which on failure is the opposite of what was
        // expected.
        CHECK(QuitPosted() == quit, "quit message posted: %d", quit ? 0 : 1);
    }
}

void themeSetting()
{
    const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    const wchar_t* name = L"AppsUseLightTheme";
    for (DWORD value : {DWORD(0), DWORD(1)}) {
        ::RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_DWORD, &value, sizeof(value));
        const std::optional<DWORD> read = velnor::ReadAppsUseLightTheme();
        CHECK(read && *read == value, "value %lu", value);
    }
    // With its terminator this text takes four bytes, the size of a DWORD, so only a look at the
    // value's type can reject it.
    const wchar_t text[] = L"0";
    ::RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_SZ, text, sizeof(text));
    CHECK(!velnor::ReadAppsUseLightTheme(), "a text value is not read");
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name);
    CHECK(!velnor::ReadAppsUseLightTheme(), "a missing value is not read");
    // Creating a window with each setting goes through without a title-bar change failing it.
    velnor::Win32Window window;
    // The value was deleted above, so this window is created with no setting present.
    CHECK(window.CreateNativeWindow(L"a", {0, 0}, {300, 200}), "create without the setting");
}

// Takes type before name, the reverse of FindResourceW. The result points into the module and is
// valid only until FreeLibrary; when nothing is found, size is left as it was.
template <class T>
const T* Resource(HMODULE module, const wchar_t* type, const wchar_t* name, DWORD* size)
{
    HRSRC found = ::FindResourceW(module, name, type);
    if (!found)
        return nullptr;
    *size = ::SizeofResource(module, found);
    return static_cast<const T*>(::LockResource(::LoadResource(module, found)));
}

#pragma pack(push, 2)
// Packed to 2 an entry takes 14 bytes, as in the resource; default alignment would pad it to 16
// and every entry after the first would be read from the wrong place.
struct IconGroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
struct IconGroup {
    WORD reserved, type, count;
    // Declared with one entry, but count of them follow one another in the resource.
    IconGroupEntry entries[1];
};
#pragma pack(pop)

void programResources(const wchar_t* program)
{
    // Mapped as data, so none of the program's code runs.
    HMODULE module = ::LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    CHECK(module != nullptr, "cannot open the program");
    if (!module)
        return;
    DWORD size = 0;
    const auto* group = Resource<IconGroup>(module, RT_GROUP_ICON, MAKEINTRESOURCEW(101), &size);
    CHECK(group && group->count == 10, "icon group 101 with ten images");
    if (group) {
        // Three colour depths in three sizes make nine images, and the 256 pixel one makes ten.
        int found = 0;
        for (int bits : {4, 8, 32})
            for (int pixels : {16, 32, 48})
                for (int i = 0; i < group->count; ++i)
                    found += group->entries[i].bitCount == bits && group->entries[i].width == pixels;
        // The width is a single byte, which cannot hold 256, so the format stores 0.
        for (int i = 0; i < group->count; ++i)
            found += group->entries[i].bitCount == 32 && group->entries[i].width == 0;  // 256 pixels
        CHECK(found == 10, "icon sizes and colour depths: %d of 10", found);
    }
    const char* manifest = Resource<char>(module, RT_MANIFEST, MAKEINTRESOURCEW(1), &size);
    CHECK(manifest != nullptr, "manifest");
    if (manifest) {
        // The resource has no terminating null, so its size must bound the text.
        const std::string text(manifest, size);
        // Searched literally: other quotes, spacing or letter case in the manifest would fail
        // here.
        for (const char* part : {"level=\"asInvoker\"", "uiAccess=\"false\"", ">PerMonitorV2<",
                                 "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                                 "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
            CHECK(text.find(part) != std::string::npos, "manifest lacks %s", part);
    }
    ::FreeLibrary(module);

    DWORD handle = 0;
    const DWORD infoSize = ::GetFileVersionInfoSizeW(program, &handle);
    CHECK(infoSize > 0, "version block");
    if (infoSize == 0)
        return;
    // Serves as a byte buffer. VerQueryValueW hands out pointers into it, so it must outlive fixed
    // and value.
    std::string info(infoSize, '\0');
    ::GetFileVersionInfoW(program, 0, infoSize, info.data());
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    CHECK(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed, "fixed info");
    if (fixed)
        CHECK(fixed->dwFileVersionMS == MAKELONG(3, 1) && fixed->dwFileVersionLS == MAKELONG(9, 0), "file version");
    struct Field {
        const wchar_t* name;
        const wchar_t* value;
    };
    for (const Field& field : {Field{L"FileVersion", L"1.3.0+9"}, Field{L"ProductVersion", L"1.3.0+9"},
                               Field{L"FileDescription", L"velnor"}, Field{L"InternalName", L"velnor"},
                               Field{L"ProductName", L"velnor"}, Field{L"OriginalFilename", L"velnor.exe"}}) {
        // The table's name is its language and code page in hex, so strings stored under another
        // language would fail all these fields.
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904e4\\") + field.name;
        // Null again for each field, so a failed query cannot pass on the previous field's text.
        wchar_t* value = nullptr;
        CHECK(::VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) && value &&
                  std::wstring(value) == field.value,
              "version field %ls", field.name);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    dpiScaling();
    classRegisteredOnceForTwoWindows();
    createTwiceDestroysFirst();
    contentFillsAndTakesFocus();
    quitWhenClosed();
    themeSetting();
    // A missing path counts as a failure, so a run that skipped the resource checks cannot end
    // with 0.
    if (argc > 1)
        programResources(argv[1]);
    else
        CHECK(false, "no program given");
    std::printf("%d failures\n", failures);
    return failures;
}
