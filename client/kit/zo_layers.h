#pragma once
// The layers of a window: its pages, and over them the sheets, popups and dialogs (and the panes
// a screen opens over itself, such as a test window or a conversation page). The system back
// (Escape, or the mouse's back button) goes to the front-most layer of the window it was pressed
// in, and to nothing beneath it, wherever the keyboard is in that window: a widget of that layer
// that has the keyboard may take the key first (a field cancelling its edit); the key typed
// anywhere else (on a page below, or on the window itself after a file dialog) goes straight to
// the front-most layer.

#include <QPointF>
#include <QPointer>
#include <functional>

class QMouseEvent;
class QWidget;

// Makes `layer` a layer of its window for as long as it exists and shows: the system back runs
// `back` for it, which may close it, ask first, or do nothing (a dialog that cannot be dismissed).
// When the layer shows (or is raised) over the widget that has the keyboard, the keyboard moves
// into it: to the widget of the layer that was given the keyboard before it showed, else to the
// layer itself, so that no key typed afterwards acts on what lies beneath. A widget the layer
// does not cover (a field beside a side pane) keeps the keyboard. When the layer hides with the
// keyboard, the keyboard goes back to the widget it came from, if that is still on show.
// `open`, when given, says whether it still counts (one already closing or fading out does not).
void zoAddLayer(QWidget* layer, std::function<void()> back, std::function<bool()> open = {});

// A page put in place of another in the same window (the signed-in tabs, the login page): no
// layer (the system back and the keyboard are left to it), but like a layer it takes nothing from
// the rest of the click that brought it, so the second press of a double click on the button that
// swapped the pages presses nothing unseen on the new one.
void zoAddPage(QWidget* page);

// The widget that had the keyboard when `layer` took it on showing, or null.
QWidget* zoKeyboardBefore(QWidget* layer);

// The front-most layer over the window of `context`, or null.
QWidget* zoFrontLayer(QWidget* context);

// The system back over the window of `context`: what the front-most layer does with it. False
// when the window has no layer.
bool zoSystemBack(QWidget* context);

// Closes every layer over the window of `context` at once, whatever each would do with the
// system back (a dialog is dismissed, as when its window closes under it): what was opened over
// the pages for an account that has just signed in or out.
void zoCloseLayers(QWidget* context);

// The rest of a click. What a click (or a key) opens or starts is not acted on by what is left of
// that same click: a layer that shows over the pointer takes nothing from the second press of a
// double click begun before it showed (a message would be dismissed before it is read, a page's
// button pressed unseen), nor from a key that was held down before it showed and keeps repeating.
// A popup window (a menu, a drop-down's list) counts as such a layer from the moment it shows,
// wherever the press lands while it is open: the second press neither closes it nor chooses an
// entry in it. The application's pointer presses and key presses are noted from its start for this.

// A press of a pointer button, as the window system gave it.
struct ZoPress {
    quint64 serial = 0;  // 0: none
    ulong timestamp = 0;
    QPointF global;
    Qt::MouseButton button = Qt::NoButton;
    QPointer<QWidget> receiver;
    bool released = false;  // its button came up again (a double click's first press always does)
};

// The last press of a pointer button the application was given.
ZoPress zoLastPress();
// Whether `event` (a press or a double click) makes a double click with the press `first`: the
// same button, released in between (as a double click event always is), pressed again soon after
// and close by.
bool zoSecondPress(const ZoPress& first, const QMouseEvent* event);
// The count of presses (pointer buttons and keys, repeats left out) so far, and the count when
// `key` was last pressed down.
quint64 zoPressSerial();
quint64 zoKeyDownSerial(int key);
