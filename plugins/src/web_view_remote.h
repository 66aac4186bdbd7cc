#pragma once
// Web views drawn by the web host, a process of the program's own that runs the web engine: the
// program's UI thread never waits for the engine's start or a page's load, and the engine's memory
// is given back when the host ends, a while after the last view has closed.

#include "velnor/web_view.h"

#include <memory>

class QWidget;

namespace velnor {

// Whether views can be drawn by the web host here: an X11 session (whose windows can be taken
// into another program's) with the host program beside the plugins.
bool webHostUsable();

// A controller whose view the web host draws; its widget holds the host's window.
std::unique_ptr<WebViewController> createRemoteWebViewController(QWidget* parent);

}  // namespace velnor
