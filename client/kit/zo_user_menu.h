#pragma once
// The row at the right end of the back office's and the workspace's title bars: the dealer
// selector (back office), the user's picture and name with a small menu, and the light/dark
// switch. Built from the service client's state each time its page rebuilds.

#include <QWidget>
#include <functional>

class Velnor_API;

// `showUser`: the picture, name and menu (the back office shows them, the workspace does not).
QWidget* getUserMenu(Velnor_API* api, std::function<void()> onThemeToggle, bool showUser, QWidget* parent = nullptr);
