#pragma once
// Text from outside the program (a name or title the service sent, a file or pen drive's name, what
// the user typed) is shown as plain text. A QLabel left in its default format guesses: text that
// looks like markup is shown as HTML, "<b>" turns bold and "<img src=…>" loads a picture from the
// local disk. Labels, tooltips and rows that show such text go through these helpers.
//
// Rich text the program builds itself escapes what it inserts (QString::toHtmlEscaped), and every
// rich-text document of the program asks the guard below for its resources: it serves the
// program's own compiled-in pictures and small inline ones, and refuses local files and anything
// larger.

#include <QString>

class QLabel;

// Makes a label show its text as typed; returns it (`zoPlain(new QLabel(name, parent))`).
QLabel* zoPlain(QLabel* label);
// A tooltip that shows `text` as typed: a text that Qt would take for markup is escaped into a
// paragraph; any other text is returned as it is. Widgets' own tooltips pass through it when they
// show (the guard's filter); an item model gives its tooltips through it.
QString zoPlainTip(const QString& text);

namespace zo_rich_text {
// The pixels a picture inside rich text may hold (an inline "data:" picture); larger ones show
// as the empty placeholder.
inline constexpr qint64 kMaxInlinePixels = 4'000'000;
inline constexpr qint64 kMaxInlineBytes = 4 * 1024 * 1024;
// How many resources the guard has refused since the program started: a local file, a "data:"
// picture over the bound, anything that is not a web address or a compiled-in picture.
int refusedResources();
// Installs the guard as the default resource provider of every rich-text document, and a filter
// that shows every widget's tooltip as typed (done when the application object is made; calling it
// again is harmless).
void installGuard();
}  // namespace zo_rich_text
