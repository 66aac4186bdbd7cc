#pragma once
// Text from outside the program (a name or title the service sent, a file or pen drive's name, what
// the user typed) is shown as plain text. A QLabel left in its default format guesses: text that
// looks like markup is shown as HTML, "<b>" turns bold and "<img src=…>" reads a picture from the
// local disk. Labels that show such text go through zoPlain. Every tooltip shows as typed, whoever
// asks for it (a widget's, an item's, a picture's or anchor's in a text, QToolTip::showText): the
// kit makes Qt's tooltip label plain, so a tooltip is handed over as the text itself, never escaped
// or built as markup; the web host builds the same source, for the tooltips of web pages. Rich text
// the program builds itself escapes what it inserts (QString::toHtmlEscaped).

class QLabel;

// Makes a label show its text as typed; returns it (`zoPlain(new QLabel(name, parent))`).
QLabel* zoPlain(QLabel* label);
// Makes every tooltip of the application show as typed (again: nothing happens); done when the
// application object is made. Called from another thread, it does so from the application's.
void installPlainToolTips();
