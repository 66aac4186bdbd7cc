#pragma once
// The mouse wheel in forms that scroll: it scrolls the form. A drop-down, spin box or slider
// inside a scroll area changes by the wheel only once it has the keyboard (clicked or tabbed
// into); a wheel turned over one that has not passes on to the form, and never hands it the
// keyboard. Installed once for the whole application when the app library is loaded, so every
// form gets it without asking.

// Installs the rule (again: nothing happens). Needs the application object; called from another
// thread, it installs the rule from the application's thread.
void installFormWheelRule();
