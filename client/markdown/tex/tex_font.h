#pragma once
// The math fonts (KaTeX's TrueType files) and cheap, cached glyph metrics in em units.

#include <QFont>
#include <QHash>
#include <QRawFont>
#include <QString>

namespace tex {

enum class FontId : quint8 {
    Main, MainBold, MainItalic, MainBoldItalic, MathItalic, MathBoldItalic, AMS, Caligraphic,
    Fraktur, SansSerif, SansSerifBold, SansSerifItalic, Script, Typewriter, Size1, Size2, Size3, Size4,
    Count
};

// Metrics of one glyph at 1 em. `top` is the ink's top (negative above the baseline), `bottom`
// the ink's bottom, `left`/`right` the ink's horizontal extent.
struct GlyphInfo {
    quint32 index = 0;
    bool exists = false;
    qreal advance = 0;
    qreal left = 0, right = 0, top = 0, bottom = 0;
    qreal height() const { return top < 0 ? -top : 0; }
    qreal depth() const { return bottom > 0 ? bottom : 0; }
};

class Fonts {
public:
    // Loaded at the first look-up after a release; let go when caches are released (the
    // formulas shown look their fonts up again as they paint).
    static Fonts& instance();
    static void release();
    static bool loaded();
    // False when the font files are missing; formulas then fall back to their source.
    bool available() const { return m_available; }
    // Metrics of the character in the font; cached after the first look-up. A copy: the cache
    // grows while formulas are laid out, so nothing may point into it.
    GlyphInfo glyph(FontId font, char32_t ch);
    // The font at a pixel size, for painting (cached per quarter pixel).
    QRawFont raw(FontId font, qreal pixelSize);
    // The program's text font for characters the math fonts lack (CJK in \text, say).
    QFont fallbackFont(qreal pixelSize, bool bold = false, bool italic = false) const;
    static QString directory();

private:
    Fonts();
    bool m_available = false;
    QRawFont m_ref[int(FontId::Count)];
    QHash<quint64, GlyphInfo> m_glyphs;
    QHash<quint64, QRawFont> m_sized;
};

}  // namespace tex
