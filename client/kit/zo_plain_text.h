#pragma once
// Text from outside the program (a name or title the service sent, a file or pen drive's name, what
// the user typed) is shown as plain text. A QLabel left in its default format guesses: text that
// looks like markup is shown as HTML, "<b>" turns bold and "<img src=…>" reads a picture from the
// local disk. Labels that show such text go through zoPlain; tooltips show as typed everywhere
// (a filter the kit installs when the application object is made). Rich text the program builds
// itself escapes what it inserts (QString::toHtmlEscaped).

#include <QString>

class QLabel;

// Makes a label show its text as typed; returns it (`zoPlain(new QLabel(name, parent))`).
QLabel* zoPlain(QLabel* label);
// A tooltip that shows `text` as typed: a text that Qt would take for markup is escaped into a
// paragraph; any other text is returned as it is. Widgets' own tooltips pass through it when they
// show; an item model gives its tooltips through it.
QString zoPlainTip(const QString& text);
// Installs the tooltip filter for the whole application (again: nothing happens); done when the
// application object is made. Called from another thread, it installs it from the application's.
void installPlainToolTips();
