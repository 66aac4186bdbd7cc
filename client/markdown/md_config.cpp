/*
 * Fills in the configurations used by the markdown renderer, each built on the one before:
 * botPanel() starts from standard(dark), which takes its colours from setDark(). The overload
 * without an argument reads the brightness once, so a later theme change needs a call of
 * setDark().
 */
#include "md_config.h"

#include "markdown/zo_common_codewrapper.h"
#include "latex.h"
#include "state/root_state.h"
#include "zo_custom_node.h"

#include <QTextFormat>

MarkdownConfig MarkdownConfig::standard(bool dark)
{
    MarkdownConfig c;
    c.setDark(dark);
    c.latex = true;
    c.generators.insert(QStringLiteral("latex"), latexGenerator());
    c.codeWrapper = [](QWidget* block, const QString& code) -> QWidget* { return new CodeWrapperWidget(block, code); };
    return c;
}

MarkdownConfig MarkdownConfig::standard()
{
    return standard(rootStore().state().theme.brightness == Brightness::Dark);
}

MarkdownConfig MarkdownConfig::botPanel(bool dark)
{
    MarkdownConfig c = standard(dark);
    c.html = true;
    c.codeTextSize = 16;
    c.panelLook = true;
    // Run again because standard() chose the code background before panelLook was set: in dark
    // mode it goes from 0x2B2B2B to 0x555555.
    c.setDark(dark);
    c.lineMargin = 4;
    c.generators.insert(QStringLiteral("audio"), audeoGeneratorWithTag());
    return c;
}

void MarkdownConfig::setDark(bool isDark)
{
    dark = isDark;
    textColor = dark ? QColor(0xEEEEEE) : QColor(0x1F1F1F);
    linkColor = dark ? QColor(0x6CB4FF) : QColor(0x1565C0);
    mutedColor = dark ? QColor(0x9E9E9E) : QColor(0x757575);
    inlineCodeBackground = dark ? QColor(0x3A3A3A) : QColor(0xEFF1F3);
    if (panelLook)
        codeBackground = dark ? QColor(0x555555) : QColor(0xEFF1F3);
    else
        codeBackground = dark ? QColor(0x2B2B2B) : QColor(0xF6F8FA);
}

QTextCharFormat MarkdownConfig::baseFormat() const
{
    QTextCharFormat f;
    f.setProperty(QTextFormat::FontPixelSize, qRound(textSize));
    return f;
}

// The pixel size wins over the point size; points convert at 96 to the inch, so 12 points give 16.
qreal formatPixelSize(const QTextCharFormat& format, qreal fallback)
{
    if (format.hasProperty(QTextFormat::FontPixelSize))
        return format.intProperty(QTextFormat::FontPixelSize);
    if (format.hasProperty(QTextFormat::FontPointSize))
        return format.doubleProperty(QTextFormat::FontPointSize) * 4.0 / 3.0;
    return fallback;
}
