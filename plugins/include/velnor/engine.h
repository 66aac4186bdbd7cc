#pragma once
// What the program hands the app when it starts it: the view to fill and the arguments.

#include <QStringList>
#include <functional>

class QWidget;

namespace velnor {

class Engine {
public:
    virtual ~Engine() = default;
    // The content area of the main window; the app puts its root widget into it.
    virtual QWidget* view() = 0;
    // The arguments after the program name, in command-line order.
    virtual QStringList arguments() const = 0;
    // Errors that escape an event handler go here instead of ending the program.
    virtual void setErrorHandler(std::function<void(const QString& error, const QString& trace)> handler) = 0;
};

}  // namespace velnor

// The app library exports this; it returns false when it cannot build its root.
extern "C" {
using VelnorAppMain = bool (*)(velnor::Engine*);
}
#define VELNOR_APP_MAIN_SYMBOL "velnor_app_main"
