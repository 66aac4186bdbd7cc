#pragma once

class QWidget;

namespace velnor {
// Registers the fifteen native plugins, in their fixed order, for the given main window.
void RegisterAllPlugins(QWidget* mainWindow);
}
