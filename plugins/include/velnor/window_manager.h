#pragma once
// Main-window management: size, centre, show, focus, maximise.

#include <QObject>
#include <QSize>
#include <functional>

class QWidget;

namespace velnor {

struct WindowOptions {
    QSize size{1920, 1080};
    bool center = true;
    bool transparentBackground = true;
    bool skipTaskbar = false;
    bool normalTitleBar = true;
};

class WindowManager : public QObject {
public:
    using QObject::QObject;
    virtual void ensureInitialized() = 0;
    // Applies the options and runs `ready` once the window can be shown; never blocks.
    virtual void waitUntilReadyToShow(const WindowOptions& options, std::function<void()> ready) = 0;
    virtual void show() = 0;
    virtual void focus() = 0;
    virtual void maximize() = 0;
    virtual bool isMaximized() const = 0;
    virtual bool isVisible() const = 0;
    virtual QSize size() const = 0;
};

// The Qt implementation over the program's main window.
class QtWindowManager : public WindowManager {
public:
    explicit QtWindowManager(QWidget* window, QObject* parent = nullptr);
    void ensureInitialized() override;
    void waitUntilReadyToShow(const WindowOptions& options, std::function<void()> ready) override;
    void show() override;
    void focus() override;
    void maximize() override;
    bool isMaximized() const override;
    bool isVisible() const override;
    QSize size() const override;

private:
    QWidget* m_window;
};

}  // namespace velnor
