#pragma once
// Input through the X server (its test extension), as a user gives it: the server finds the
// window under the pointer and the keyboard's window, whatever the program's widgets think. Events
// made by QTest go to a widget directly and never meet windows of other processes or native
// windows stacked out of order; these do. Only under X11, with the test extension's library.

#include <QGuiApplication>
#include <QPoint>
#include <dlfcn.h>

namespace testsupport {

class RealInput {
public:
    static RealInput& instance()
    {
        static RealInput input;
        return input;
    }

    bool usable() const { return m_display && m_motion && m_button && m_key && m_keycode; }

    void moveTo(QPoint global)
    {
        if (!usable())
            return;
        m_motion(m_display, -1, global.x(), global.y(), 0);
        m_flush(m_display);
    }
    // Presses and releases a pointer button where the pointer is (1 left, 4 and 5 the wheel).
    void button(int number)
    {
        if (!usable())
            return;
        m_button(m_display, unsigned(number), 1, 0);
        m_button(m_display, unsigned(number), 0, 0);
        m_flush(m_display);
    }
    void click(QPoint global)
    {
        moveTo(global);
        button(1);
    }
    void wheel(QPoint global, bool down)
    {
        moveTo(global);
        button(down ? 5 : 4);
    }
    // Presses and releases a key by its X key symbol (0xff0d Return, 0xff1b Escape).
    void key(unsigned long keysym)
    {
        if (!usable())
            return;
        const unsigned char code = m_keycode(m_display, keysym);
        m_key(m_display, code, 1, 0);
        m_key(m_display, code, 0, 0);
        m_flush(m_display);
    }
    static constexpr unsigned long kReturn = 0xff0d;
    static constexpr unsigned long kEscape = 0xff1b;

private:
    RealInput()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        void* xtest = dlopen("libXtst.so.6", RTLD_NOW | RTLD_GLOBAL);
        if (!x11 || !xtest)
            return;
        auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
        m_flush = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XFlush"));
        m_keycode = reinterpret_cast<unsigned char (*)(void*, unsigned long)>(dlsym(x11, "XKeysymToKeycode"));
        m_motion = reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(dlsym(xtest, "XTestFakeMotionEvent"));
        m_button = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(dlsym(xtest, "XTestFakeButtonEvent"));
        m_key = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(dlsym(xtest, "XTestFakeKeyEvent"));
        if (open && m_flush)
            m_display = open(nullptr);
    }

    void* m_display = nullptr;
    int (*m_flush)(void*) = nullptr;
    unsigned char (*m_keycode)(void*, unsigned long) = nullptr;
    int (*m_motion)(void*, int, int, int, unsigned long) = nullptr;
    int (*m_button)(void*, unsigned, int, unsigned long) = nullptr;
    int (*m_key)(void*, unsigned, int, unsigned long) = nullptr;
};

}  // namespace testsupport
