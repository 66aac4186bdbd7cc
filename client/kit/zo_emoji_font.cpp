#include "zo_emoji_font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>

bool zoUseEmojiFallback()
{
    const QString emoji = QString::fromLatin1(kZoEmojiFamily);
    if (!QFontDatabase::families().contains(emoji))
        return false;
    QFont font = QGuiApplication::font();
    if (font.families().contains(emoji))
        return true;
    // The family the interface font resolves to: an alias such as "Sans Serif" first in the list
    // would be passed over for the emoji font, which then also drew digits.
    const QString primary = QFontInfo(font).family();
    font.setFamilies({primary, emoji});
    QGuiApplication::setFont(font);
    return true;
}
