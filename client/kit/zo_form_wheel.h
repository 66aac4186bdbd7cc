#pragma once
// The mouse wheel over drop-downs, spin boxes and sliders: one changes by the wheel only once the
// user gave it the keyboard (clicked or tabbed into it), wherever it stands; the keyboard a dialog
// hands its first field as it opens does not count. A wheel turned over one that has
// not passes on to what lies around it (a form that scrolls scrolls; elsewhere nothing happens),
// and never hands it the keyboard. Installed once for the whole application when the app library
// is loaded, so every control gets it without asking.

// Installs the rule (again: nothing happens). Needs the application object; called from another
// thread, it installs the rule from the application's thread.
void installFormWheelRule();
