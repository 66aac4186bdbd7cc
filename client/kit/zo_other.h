#pragma once

#include <QSize>

namespace velnor {
class WindowManager;
class ScreenInfo;
}

// Prepares the main window: 1920 by 1080, centred; once ready it is shown, focused and, when the
// view was smaller than 1920 by 1080 at start, maximised. Returns without waiting for the show.
void windows_initialized();

// The decision of the last step, for a view of the given physical size.
inline bool shouldMaximize(QSize physicalView) { return physicalView.width() < 1920 || physicalView.height() < 1080; }

// The pen's location page calls this; there is nothing behind it yet.
void InitMapReturn();
