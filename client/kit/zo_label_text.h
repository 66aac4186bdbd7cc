#pragma once
// Outside text (a name the service sent, a title a user typed) as the label of a button, a check
// box, a menu entry or a tab, where a single "&" would mark a keyboard shortcut and vanish: every
// "&" is doubled, so the label shows the text as it is.

#include <QString>

inline QString zoLiteralLabel(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}
