#pragma once
// A widget's box (fill, outline, a line along its bottom) drawn behind what the widget draws
// itself, in colours asked for each time it paints, so a change of theme shows at the next paint.
// The screens that stay open all session (the main page's tabs) take their boxes from here rather
// than from style sheets: while any widget has a style sheet, Qt keeps its style-sheet machinery
// and caches, and those keep entries of widgets long gone (inner ones such as scroll-area
// viewports) for as long as the session lasts.

#include <QColor>
#include <functional>

class QWidget;

struct ZoBoxLook {
    std::function<QColor()> fill;       // the background; none when empty
    std::function<QColor()> hoverFill;  // the background under the pointer; `fill` when empty
    std::function<QColor()> outline;    // a 1 px outline; none when empty
    std::function<QColor()> bottomLine; // a 1 px line along the bottom edge; none when empty
    qreal radius = 0;                   // of the corners of the fill and the outline
};

// Draws `look` behind `widget` from now on (a later call replaces it). A button then draws no
// panel of its own (the program's style leaves it out), only its icon, text and focus frame; a
// splitter handle draws nothing else.
void zoSetBoxLook(QWidget* widget, ZoBoxLook look);

// Properties the program's style reads. A widget whose panel its box look draws (a splitter: whose
// handles their box looks draw):
inline constexpr char kZoBoxLookProperty[] = "zoBoxLook";
// A tool button whose menu opens without an arrow showing that it has one:
inline constexpr char kZoNoMenuArrowProperty[] = "zoNoMenuArrow";
