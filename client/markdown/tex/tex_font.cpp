/*
 * Turns the math font files into raw fonts at one large reference size and answers glyph look-ups
 * from them in em units. A single shared object is built at the first instance() call and deleted
 * by release(), so a reference obtained before a release must not be used after it; the next
 * instance() call reads the files again. glyph() and raw() fill a cache each as they are asked,
 * keyed by the font in the upper 32 bits and the character or the size in the lower ones.
 */
#include "tex_font.h"

#include "service/zo_memory.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>

namespace tex {

namespace {
constexpr qreal kRefSize = 1000.0;

const char* fileOf(FontId f)
{
    switch (f) {
    case FontId::Main: return "KaTeX_Main-Regular.ttf";
    case FontId::MainBold: return "KaTeX_Main-Bold.ttf";
    case FontId::MainItalic: return "KaTeX_Main-Italic.ttf";
    case FontId::MainBoldItalic: return "KaTeX_Main-BoldItalic.ttf";
    case FontId::MathItalic: return "KaTeX_Math-Italic.ttf";
    case FontId::MathBoldItalic: return "KaTeX_Math-BoldItalic.ttf";
    case FontId::AMS: return "KaTeX_AMS-Regular.ttf";
    case FontId::Caligraphic: return "KaTeX_Caligraphic-Regular.ttf";
    case FontId::Fraktur: return "KaTeX_Fraktur-Regular.ttf";
    case FontId::SansSerif: return "KaTeX_SansSerif-Regular.ttf";
    case FontId::SansSerifBold: return "KaTeX_SansSerif-Bold.ttf";
    case FontId::SansSerifItalic: return "KaTeX_SansSerif-Italic.ttf";
    case FontId::Script: return "KaTeX_Script-Regular.ttf";
    case FontId::Typewriter: return "KaTeX_Typewriter-Regular.ttf";
    case FontId::Size1: return "KaTeX_Size1-Regular.ttf";
    case FontId::Size2: return "KaTeX_Size2-Regular.ttf";
    case FontId::Size3: return "KaTeX_Size3-Regular.ttf";
    case FontId::Size4: return "KaTeX_Size4-Regular.ttf";
    case FontId::Count: break;
    }
    return "";
}
}  // namespace

QString Fonts::directory()
{
    const QByteArray env = qgetenv("VELNOR_KATEX_DIR");
    return env.isEmpty() ? QStringLiteral("/usr/share/fonts/truetype/katex") : QString::fromLocal8Bit(env);
}

namespace {
Fonts* g_fonts = nullptr;
}  // namespace

Fonts& Fonts::instance()
{
    // The static initializer runs once, so the release callback is registered a single time
    // however often the fonts are freed and loaded again.
    static const bool releasable = [] {
        zoAddCacheRelease([] { Fonts::release(); });
        return true;
    }();
    Q_UNUSED(releasable);
    if (!g_fonts)
        g_fonts = new Fonts;
    return *g_fonts;
}

void Fonts::release()
{
    delete g_fonts;
    // The null pointer is what makes the next instance() call load the fonts again; releasing
    // twice does no harm.
    g_fonts = nullptr;
}

bool Fonts::loaded()
{
    return g_fonts != nullptr;
}

Fonts::Fonts()
{
    const QDir dir(directory());
    // One missing or unreadable file clears this for good, and typesetUncached() then refuses
    // every formula. The loop still goes on, so the other fonts are loaded.
    m_available = true;
    // The families are registered once, however often the fonts are loaded again.
    static bool registered = false;
    const bool registerFamilies = !registered;
    registered = true;
    for (int i = 0; i < int(FontId::Count); ++i) {
        const QString path = dir.filePath(QString::fromLatin1(fileOf(FontId(i))));
        if (!QFile::exists(path)) {
            m_available = false;
            continue;
        }
        // Registered so that widgets may name the families too; glyphs are drawn from raw fonts.
        if (registerFamilies)
            QFontDatabase::addApplicationFont(path);
        m_ref[i] = QRawFont(path, kRefSize, QFont::PreferNoHinting);
        if (!m_ref[i].isValid())
            m_available = false;
    }
}

GlyphInfo Fonts::glyph(FontId font, char32_t ch)
{
    const quint64 key = (quint64(font) << 32) | quint64(ch);
    auto it = m_glyphs.find(key);
    if (it != m_glyphs.end())
        return *it;
    GlyphInfo info;
    const QRawFont& raw = m_ref[int(font)];
    if (raw.isValid() && raw.supportsCharacter(uint(ch))) {
        const QString s = QString::fromUcs4(&ch, 1);
        const QList<quint32> idx = raw.glyphIndexesForString(s);
        // Index 0 is a TrueType font's "missing glyph" box, so it counts as not found. Misses are
        // cached as well, with `exists` false.
        if (!idx.isEmpty() && idx.first() != 0) {
            info.index = idx.first();
            info.exists = true;
            const QList<QPointF> adv = raw.advancesForGlyphIndexes(idx);
            info.advance = adv.isEmpty() ? 0 : adv.first().x() / kRefSize;
            const QRectF r = raw.boundingRect(info.index);
            info.left = r.left() / kRefSize;
            info.right = r.right() / kRefSize;
            info.top = r.top() / kRefSize;
            info.bottom = r.bottom() / kRefSize;
        }
    }
    m_glyphs.insert(key, info);
    return info;
}

QRawFont Fonts::raw(FontId font, qreal pixelSize)
{
    // Sizes are rounded to quarter pixels: 11.3 gives 45, that is 11.25 pixels. The lower bound of
    // 1 keeps a zero or negative size at a quarter pixel.
    const quint64 q = quint64(qMax<qint64>(1, qRound64(pixelSize * 4)));
    const quint64 key = (quint64(font) << 32) | q;
    auto it = m_sized.find(key);
    if (it != m_sized.end())
        return *it;
    QRawFont r = m_ref[int(font)];
    // Resizing acts on the copy; the font in m_ref must stay at the reference size, as glyph()
    // divides by that.
    r.setPixelSize(q / 4.0);
    m_sized.insert(key, r);
    return r;
}

QFont Fonts::fallbackFont(qreal pixelSize, bool bold, bool italic) const
{
    QFont f;
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

}  // namespace tex
