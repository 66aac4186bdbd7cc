#pragma once
// The palettes of the light and the dark theme, and how widgets follow a switch between them.

#include <QColor>
#include <QPalette>
#include <functional>

class QObject;

struct zo_theme_color {
    QColor background;
    QColor text;
    QColor menuIcon;
    QColor deleteIcon;
    QColor bubble;
    QColor sheet;
    QColor border;
    QColor accent;
    QColor splitter;
    QColor selected;
    QColor sidebar;
    QColor panel;
};

// How one entry of a menu or a row of tabs shows whether it is the chosen one: its name and icon
// in `ink`, on `fill` (transparent: on the page).
struct zo_choice_look {
    QColor ink;
    QColor fill;
};

struct zo_theme {
    static const zo_theme_color& light();
    static const zo_theme_color& dark();
    // The palette of the root store's brightness.
    static const zo_theme_color& theme();
    // Every colour role of the widgets' palette in the root store's brightness: pages, texts,
    // buttons, inputs, selections, tool tips and their disabled looks.
    static QPalette palette();
    // Red for errors and warnings, and grey for secondary text: both readable (4.5:1 at least) on
    // the theme's background, panel and bubble.
    static QColor errorText();
    static QColor mutedText();
    // The accent as a text colour (text buttons, links): a shade of it readable on the page.
    static QColor accentText();
    // The outline of controls (check boxes, radio buttons, field and frame borders, scroll bar
    // handles, table grids): 3:1 at least against the background, panel, bubble and side bar.
    static QColor controlOutline();
    // The chosen entry and the others. Light: the chosen name in the palette's selected colour, on
    // the page. Dark: the selected grey is dimmer than the white of the other names and would
    // read as a disabled entry, so the chosen one stands on it, in the background's colour.
    static zo_choice_look choice(bool chosen);
    // The ink of a text button for a page's own action (a header's "Add …"): the palette's selected
    // colour in light; in dark that grey is the look of a disabled control, so the accent's text
    // shade, which reads as a live action on the page.
    static QColor actionText();
    // `base` with every colour of palette().
    static QPalette pagePalette(QPalette base);
    // Makes the application's palette (menus, pop-ups and tool tips included) follow the root
    // store's brightness from now on.
    // The program's widget style (zo_theme_style) becomes the application's.
    static void followInApplication();
    // Runs `apply` now and again after every change of brightness, for as long as `owner` lives:
    // the one way a widget re-applies what it took from the palette when it was made (a style
    // sheet, a palette, a picture drawn in a colour), so an open screen follows a switch at once.
    // A screen that builds itself from the theme anyway passes `now` false and is built again.
    static void follow(QObject* owner, std::function<void()> apply, bool now = true);
};
