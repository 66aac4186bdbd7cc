// Lays out parsed formulas into boxes of glyphs, rules and strokes, with TeX's spacing rules.

#include "tex_ast.h"
#include "tex_formula.h"
#include "service/zo_memory.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <cmath>
#include <limits>
#include <optional>

namespace tex {

namespace {

// Font parameters, in em.
constexpr qreal kAxis = 0.25, kXHeight = 0.431, kRule = 0.04;
// In em. Where frac() and delimiters choose between a constant ending in 1 and one ending in 2,
// the first is for display style and the second for the smaller styles. scripts() takes kSub1 for
// a subscript alone and kSub2 for one below a superscript.
constexpr qreal kNum1 = 0.677, kNum2 = 0.394, kDenom1 = 0.686, kDenom2 = 0.345;
constexpr qreal kSup1 = 0.413, kSup2 = 0.363, kSup3 = 0.289, kSub1 = 0.15, kSub2 = 0.247;
constexpr qreal kSupDrop = 0.386, kSubDrop = 0.05, kDelim1 = 2.39, kDelim2 = 1.01;
constexpr qreal kOp1 = 0.111, kOp2 = 0.166, kOp3 = 0.2, kOp4 = 0.6, kOp5 = 0.1;
constexpr qreal kNullDelim = 0.12, kScriptSpace = 0.05;

// What a node inherits from the nodes around it. It goes down the tree by copy, so a change made
// for a child does not reach its siblings.
struct Ctx {
    int style = 1;  // 0 display, 1 text, 2 script, 3 scriptscript
    bool cramped = false;
    qreal base = 16;
    qreal middle = 0;  // size for \middle delimiters, once known
    // With a base of 20 pixels the four styles give 20, 20, 14 and 10.
    qreal em() const { return base * (style <= 1 ? 1.0 : style == 2 ? 0.7 : 0.5); }
    // Clears `middle` too: a \middle delimiter inside a script or a fraction must not grow to the
    // size of the pair around the whole.
    Ctx with(int s, bool c) const { Ctx x = *this; x.style = s; x.cramped = c; x.middle = 0; return x; }
    int scriptStyle() const { return style <= 1 ? 2 : 3; }
    // A fraction's parts go one style down, 0 to 1 to 2 to 3, and stay at 3, so deep nesting stops
    // shrinking.
    int fracStyle() const { return style == 0 ? 1 : style == 1 ? 2 : 3; }
};

// A box with what its parent needs to place it: `atom` decides the spacing in list(), `isChar`
// makes scripts() disregard the box's height and depth, and `italic` moves an upper script or
// limit to the right.
struct Laid {
    Box box;
    Atom atom = Atom::Ord;
    bool isChar = false;
    qreal italic = 0;  // correction for scripts of integrals
};

void setColor(Box& b, const QColor& c)
{
    if (!c.isValid())
        return;
    // Only items without a colour take this one. Inner groups are laid out, and coloured, before
    // the group around them, so the innermost colour wins.
    for (auto& it : b.items)
        if (!it.color.isValid())
            it.color = c;
}

// The box's own size stays zero; the callers place the rule and work out the size themselves. `y`
// is the rule's upper edge, negative above the baseline.
Box ruleBox(qreal x, qreal y, qreal w, qreal h)
{
    Box b;
    Item it;
    it.kind = Item::Rule;
    it.rect = QRectF(x, y, w, h);
    b.items.push_back(it);
    return b;
}

// Adds the drawing only. The caller must grow the box's height, depth and width to hold the
// stroke.
void addStroke(Box& b, const QPainterPath& path, qreal pen)
{
    Item it;
    it.kind = Item::Stroke;
    it.path = std::make_shared<QPainterPath>(path);
    it.pen = pen;
    b.items.push_back(std::move(it));
}

// `sy` stretches the glyph about its own baseline at `y`, as paint() does, so a caller that wants
// the ink to start at a given height must count the stretch in `y`. The box's size is left alone.
void addGlyph(Box& b, FontId f, const GlyphInfo& g, qreal em, qreal x, qreal y, qreal sy = 1)
{
    Item it;
    it.kind = Item::Glyph;
    it.font = f;
    it.glyph = g.index;
    it.px = em;
    it.sy = sy;
    it.pos = QPointF(x, y);
    b.items.push_back(it);
}

// What a fallback run shows of its characters. A character no installed font has is measured as
// whatever the fonts the text engine happened to load so far make of it, so the same formula
// would get another width after other text was drawn. Control characters, and format characters
// no font has, show as nothing; any other character no font has as the replacement character (or
// nothing, if that is missing too).
QString drawableText(const QString& s, const QFontMetricsF& fm)
{
    QString out;
    const bool replacement = fm.inFontUcs4(0xFFFD);
    for (const char32_t ch : s.toUcs4()) {
        const QChar::Category cat = QChar::category(ch);
        if (cat == QChar::Other_Control)
            continue;
        if (fm.inFontUcs4(ch))
            out += QString::fromUcs4(&ch, 1);
        else if (replacement && cat != QChar::Other_Format)
            out += QChar(QChar::ReplacementCharacter);
    }
    return out;
}

// A fallback text run in the program's font, for characters none of the math fonts have.
Box fallbackText(const QString& s, qreal em, FontId like)
{
    Box b;
    const bool bold = like == FontId::MainBold || like == FontId::MathBoldItalic || like == FontId::MainBoldItalic;
    auto font = std::make_shared<QFont>(Fonts::instance().fallbackFont(em, bold, false));
    const QFontMetricsF fm(*font);
    const QString text = drawableText(s, fm);
    if (text.isEmpty())
        return b;
    Item it;
    it.kind = Item::Text;
    it.text = text;
    it.qfont = font;
    b.items.push_back(it);
    b.w = fm.horizontalAdvance(text);
    // Taken from the whole font and not from this run's ink, so runs of one font and size are
    // equally tall whatever they contain.
    b.h = fm.ascent() * 0.85;
    b.d = fm.descent() * 0.8;
    return b;
}

Box symbolBox(char32_t ch, FontId font, qreal em)
{
    Fonts& fonts = Fonts::instance();
    // The font asked for comes first, then the others in this order; the first that has the
    // character wins. If none has it, the program's text font draws it.
    const FontId tries[] = {font, FontId::Main, FontId::MathItalic, FontId::AMS, FontId::Size1};
    for (FontId f : tries) {
        const GlyphInfo g = fonts.glyph(f, ch);
        if (!g.exists)
            continue;
        Box b;
        addGlyph(b, f, g, em, 0, 0);
        b.w = g.advance * em;
        // Ink height and depth, not the font's line height: a glyph wholly above the baseline gets
        // a depth of 0.
        b.h = g.height() * em;
        b.d = g.depth() * em;
        return b;
    }
    return fallbackText(QString::fromUcs4(&ch, 1), em, font);
}

// Combines a box with a slash through it (\not, and relations the fonts lack).
Box slashed(Box b, qreal em)
{
    // The slash is centred on the axis, 0.25 em up, and runs 0.45 em either way, so it reaches 0.7
    // em above and 0.2 em below the baseline. The width stays that of the base.
    const qreal cx = b.w / 2, cy = -kAxis * em;
    QPainterPath p;
    p.moveTo(cx + 0.18 * em, cy - 0.45 * em);
    p.lineTo(cx - 0.18 * em, cy + 0.45 * em);
    addStroke(b, p, kRule * em * 1.3);
    b.h = qMax(b.h, -cy + 0.45 * em);
    b.d = qMax(b.d, cy + 0.45 * em);
    return b;
}

Box charBox(char32_t ch, FontId font, qreal em)
{
    // Negated relations that the fonts may not carry: draw the base with a slash.
    if (!Fonts::instance().glyph(FontId::Main, ch).exists && !Fonts::instance().glyph(FontId::AMS, ch).exists) {
        if (ch == U'≠')
            return slashed(symbolBox(U'=', FontId::Main, em), em);
        if (ch == U'∉')
            return slashed(symbolBox(U'∈', FontId::Main, em), em);
    }
    return symbolBox(ch, font, em);
}

Box textBox(const QString& text, FontId font, qreal em)
{
    Fonts& fonts = Fonts::instance();
    Box out;
    // Characters the font lacks are collected here and drawn as one run, so that the text engine
    // sees neighbours together. The run must be flushed before anything is added after it, or it
    // would land behind what follows it in the text.
    QString pending;
    auto flush = [&] {
        if (pending.isEmpty())
            return;
        Box t = fallbackText(pending, em, font);
        out.place(t, out.w, 0);
        out.w += t.w;
        out.h = qMax(out.h, t.h);
        out.d = qMax(out.d, t.d);
        pending.clear();
    };
    const auto ucs = text.toUcs4();
    for (char32_t ch : ucs) {
        // A space only moves the pen by a quarter em and adds no item. Spaces in a row all count,
        // as do those at either end.
        if (ch == U' ') {
            flush();
            out.w += 0.25 * em;
            continue;
        }
        const GlyphInfo g = fonts.glyph(font, ch);
        if (!g.exists) {
            pending += QString::fromUcs4(&ch, 1);
            continue;
        }
        flush();
        addGlyph(out, font, g, em, out.w, 0);
        out.w += g.advance * em;
        out.h = qMax(out.h, g.height() * em);
        out.d = qMax(out.d, g.depth() * em);
    }
    // Without this last flush, text that ends in characters the font lacks would lose them.
    flush();
    return out;
}

// Spacing between atoms in mu/3 units: 1 thin, 2 medium, 3 thick; negative only outside scripts.
const int kSpacing[8][8] = {
    {0, 1, -2, -3, 0, 0, 0, -1},   {1, 1, 0, -3, 0, 0, 0, -1},    {-2, -2, 0, 0, -2, 0, 0, -2},
    {-3, -3, 0, 0, -3, 0, 0, -3},  {0, 0, 0, 0, 0, 0, 0, 0},      {0, 1, -2, -3, 0, 0, 0, -1},
    {-1, -1, 0, -1, -1, -1, -1, -1}, {-1, 1, -2, -3, -1, 0, -1, -1}};

qreal atomSpace(Atom a, Atom b, const Ctx& ctx)
{
    // The row is the left atom, the column the right one. Ord before Rel is -3, which gives 5/18
    // em in display and text style and nothing in scripts; Ord before Op is 1, which gives 3/18 em
    // in every style.
    int s = kSpacing[int(a)][int(b)];
    if (s < 0) {
        if (ctx.style >= 2)
            return 0;
        s = -s;
    }
    static const qreal mu[] = {0, 3.0 / 18, 4.0 / 18, 5.0 / 18};
    return mu[s] * ctx.em();
}

// Lays out nodes by recursion and keeps no fields: list() hands each node to node(), whose helpers
// call list() again for the parts. Each box has its baseline at y = 0, so placing one in another
// is a plain shift. Any placement may throw ParseError once the budget is spent.
class Layout {
public:
    Box list(const NodeList& nodes, Ctx ctx);

private:
    Laid node(const NodePtr& n, const Ctx& ctx);
    Box delimiter(char32_t ch, qreal minHeight, const Ctx& ctx);
    Box stackedDelimiter(char32_t ch, qreal height, const Ctx& ctx, bool* ok);
    Laid bigOp(const Node& n, const Ctx& ctx);
    Box scripts(const Laid& base, const NodePtr& sup, const NodePtr& sub, const Ctx& ctx);
    Box limits(const Laid& op, const NodePtr& sup, const NodePtr& sub, const Ctx& ctx);
    Box xArrow(const Node& n, const Ctx& ctx);
    Box cancel(const Node& n, const Ctx& ctx);
    Box frac(const Node& n, const Ctx& ctx);
    Box sqrt(const Node& n, const Ctx& ctx);
    Box accent(const Node& n, const Ctx& ctx);
    Box leftRight(const Node& n, const Ctx& ctx);
    Box array(const Node& n, const Ctx& ctx);
};

// Works in three passes: lay out the nodes, settle which binary operators are real ones, then set
// the boxes side by side with the spacing between atoms. `ctx` is a copy because a style switch
// changes it for the nodes that follow.
Box Layout::list(const NodeList& nodes, Ctx ctx)
{
    struct Entry {
        Box box;
        Atom atom;
        bool isSpace;
    };
    std::vector<Entry> entries;
    entries.reserve(nodes.size());
    for (const auto& n : nodes) {
        if (!n)
            continue;
        if (n->kind == Node::StyleSwitch) {
            ctx.style = n->style;
            continue;
        }
        // A space is kept apart from the atoms: the passes below look through it, so a plus sign
        // after a thin space is still binary, and the atoms' own spacing is added to it. The width
        // may be negative, which pulls what follows to the left.
        if (n->kind == Node::Space) {
            Box b;
            b.w = n->space * ctx.em();
            entries.push_back({std::move(b), Atom::Ord, true});
            continue;
        }
        Laid l = node(n, ctx);
        entries.push_back({std::move(l.box), l.atom, false});
    }
    // A binary operator with nothing to bind on one side is an ordinary symbol.
    Atom prev = Atom::Open;
    bool havePrev = false;
    Entry* prevEntry = nullptr;
    for (auto& e : entries) {
        if (e.isSpace)
            continue;
        // In "-x" the minus comes first and becomes Ord, so it sits close to the x; in "a-b" it
        // stays Bin and gets 4/18 em on both sides outside scripts.
        if (e.atom == Atom::Bin && (!havePrev || prev == Atom::Bin || prev == Atom::Op || prev == Atom::Rel
                                    || prev == Atom::Open || prev == Atom::Punct))
            e.atom = Atom::Ord;
        // Whether an operator has a right-hand side shows only at the next atom, hence the look
        // back: in "a+=b" the plus turns Ord when the equals sign is reached. The pointer stays
        // valid because `entries` no longer grows.
        if (prevEntry && prevEntry->atom == Atom::Bin
            && (e.atom == Atom::Rel || e.atom == Atom::Close || e.atom == Atom::Punct))
            prevEntry->atom = Atom::Ord;
        prev = e.atom;
        havePrev = true;
        prevEntry = &e;
    }
    // An operator at the very end has nothing on its right either, as in "a+".
    if (prevEntry && prevEntry->atom == Atom::Bin)
        prevEntry->atom = Atom::Ord;

    Box out;
    // The row's items in one block: growing it atom by atom would move them again and again.
    size_t total = 0;
    for (const auto& e : entries)
        total += e.box.items.size();
    out.items.reserve(total);
    const Entry* last = nullptr;
    for (auto& e : entries) {
        if (!e.isSpace) {
            if (last)
                out.w += atomSpace(last->atom, e.atom, ctx);
            last = &e;
        }
        // The move takes the items only; the width, height and depth of e.box are still there for
        // the next lines.
        out.place(std::move(e.box), out.w, 0);
        out.w += e.box.w;
        out.h = qMax(out.h, e.box.h);
        out.d = qMax(out.d, e.box.d);
    }
    return out;
}

// Lays out one node, which must not be null. The result carries the node's own atom, except that
// scripts pass on the atom of their base and an array counts as Ord.
Laid Layout::node(const NodePtr& np, const Ctx& ctx)
{
    const Node& n = *np;
    const qreal em = ctx.em();
    Laid out;
    out.atom = n.atom;
    switch (n.kind) {
    case Node::Symbol:
        out.box = charBox(n.ch, n.font, em);
        out.isChar = true;
        break;
    case Node::Text:
        out.box = textBox(n.text, n.font, em);
        break;
    case Node::Group:
        out.box = list(n.list, ctx);
        setColor(out.box, n.color);
        break;
    case Node::BigOp:
        return bigOp(n, ctx);
    case Node::Scripts: {
        const Node& b = *n.base;
        // Only a big operator of class Op can take its scripts above and below: when told to, or,
        // with no instruction, in display style. Over- and underbraces (accent kinds 7 and 8) do
        // so in any style, which puts their label at the brace's point.
        const bool isOp = b.kind == Node::BigOp && b.atom == Atom::Op;
        const bool isBrace = b.kind == Node::Accent && (b.accentKind == 7 || b.accentKind == 8);
        Laid base = node(n.base, ctx);
        // A relation with a superscript is still spaced as a relation.
        out.atom = base.atom;
        if ((isOp && (b.limits == 1 || (b.limits == -1 && ctx.style == 0))) || isBrace)
            out.box = limits(base, n.sup, n.sub, ctx);
        else
            out.box = scripts(base, n.sup, n.sub, ctx);
        break;
    }
    case Node::Frac:
        out.box = frac(n, ctx);
        break;
    case Node::Sqrt:
        out.box = sqrt(n, ctx);
        break;
    case Node::Accent:
        out.box = accent(n, ctx);
        break;
    case Node::LeftRight:
        out.box = leftRight(n, ctx);
        break;
    case Node::Delim: {
        // In em, by level; the first entry is a filler, since level 0 takes the size leftRight()
        // worked out. Levels outside 1 to 4 are clamped. Level 1 at 16 pixels asks for 19.2.
        static const qreal sizes[] = {0, 1.2, 1.8, 2.4, 3.0};
        const qreal h = n.level == 0 ? ctx.middle : sizes[qBound(1, n.level, 4)] * em;
        out.box = delimiter(n.ch, h, ctx);
        break;
    }
    case Node::Array:
        out.box = array(n, ctx);
        out.atom = Atom::Ord;
        break;
    case Node::Boxed: {
        Box inner = list(n.list, ctx);
        const qreal pad = 0.3 * em, t = kRule * em;
        Box b;
        b.place(inner, pad + t, 0);
        QPainterPath p;
        // The path runs along the middle of the line, half a line width inside the box's edge, so
        // that the stroke's outer edge meets it. At em 10 a body 20 wide gives a box of 20 + 2 * 3
        // + 2 * 0.4 = 26.8.
        p.addRect(QRectF(t / 2, -inner.h - pad - t / 2, inner.w + 2 * pad + t, inner.h + inner.d + 2 * pad + t));
        addStroke(b, p, t);
        b.w = inner.w + 2 * pad + 2 * t;
        b.h = inner.h + pad + t;
        b.d = inner.d + pad + t;
        out.box = std::move(b);
        break;
    }
    case Node::Phantom:
        // The contents are laid out in full for their size, and only then is the drawing dropped.
        // Their placements count against the budget all the same.
        out.box = list(n.list, ctx);
        out.box.items.clear();
        break;
    case Node::Stack: {
        Box base = list(n.list, ctx);
        Box b;
        qreal w = base.w;
        Box over, under;
        if (!n.list2.empty())
            over = list(n.list2, ctx.with(ctx.scriptStyle(), ctx.cramped));
        if (!n.list3.empty())
            under = list(n.list3, ctx.with(ctx.scriptStyle(), true));
        w = qMax(w, qMax(over.w, under.w));
        b.place(base, (w - base.w) / 2, 0);
        b.h = base.h;
        b.d = base.d;
        if (!n.list2.empty()) {
            // Puts the bottom of the upper part 0.12 em above the top of the base. At em 10, with
            // a base 7 high and an upper part 2 deep, its baseline is at -(7 + 1.2 + 2) = -10.2
            // and its bottom at -8.2.
            const qreal y = -(base.h + 0.12 * em + over.d);
            b.place(over, (w - over.w) / 2, y);
            b.h = -y + over.h;
        }
        if (!n.list3.empty()) {
            const qreal y = base.d + 0.12 * em + under.h;
            b.place(under, (w - under.w) / 2, y);
            b.d = y + under.d;
        }
        b.w = w;
        out.box = std::move(b);
        break;
    }
    case Node::Not: {
        Box inner = list(n.list, ctx);
        out.box = slashed(std::move(inner), em);
        break;
    }
    case Node::XArrow:
        out.box = xArrow(n, ctx);
        break;
    // list() deals with both kinds before it calls node(); one that arrives another way, as a
    // script say, takes no room.
    case Node::Space:
    case Node::StyleSwitch:
        break;
    }
    return out;
}

// A named operator is set as text in the main font. A sign comes from the larger size font in
// display style and from the smaller one otherwise; if that font lacks it, an ordinary symbol is
// used, without centring.
Laid Layout::bigOp(const Node& n, const Ctx& ctx)
{
    const qreal em = ctx.em();
    Laid out;
    out.atom = n.atom;
    if (!n.text.isEmpty()) {
        out.box = textBox(n.text, FontId::Main, em);
        return out;
    }
    const FontId f = ctx.style == 0 ? FontId::Size2 : FontId::Size1;
    const GlyphInfo g = Fonts::instance().glyph(f, n.ch);
    if (!g.exists) {
        out.box = symbolBox(n.ch, FontId::Main, em);
        return out;
    }
    // Centred on the axis.
    const qreal h = g.height() * em, d = g.depth() * em;
    // The ink runs from -h to d, so its middle is at (d - h) / 2, and `dy` moves that to the axis.
    // At em 10 with h = 8 and d = 2 the middle is at -3, dy is 0.5, and the box becomes 7.5 high
    // and 2.5 deep.
    const qreal dy = -kAxis * em - (d - h) / 2;
    addGlyph(out.box, f, g, em, 0, dy);
    out.box.w = g.advance * em;
    out.box.h = h - dy;
    out.box.d = d + dy;
    const bool integral = n.ch == U'∫' || n.ch == U'∬' || n.ch == U'∭' || n.ch == U'∮';
    if (integral)
        out.italic = (ctx.style == 0 ? 0.444 : 0.194) * em;
    // Moved onto the axis it is a box, no longer a character: its scripts are placed from its
    // height and depth (so an integral's bounds sit at its ends, not at its middle).
    out.isChar = false;
    return out;
}

// Places a superscript and a subscript, either of which may be null, to the right of the base. `u`
// is how far the superscript's baseline goes up, `v` how far the subscript's goes down; both start
// from the base and then only give way to clearances.
Box Layout::scripts(const Laid& base, const NodePtr& sup, const NodePtr& sub, const Ctx& ctx)
{
    const qreal em = ctx.em();
    const Box& b = base.box;
    const Ctx supCtx = ctx.with(ctx.scriptStyle(), ctx.cramped);
    const Ctx subCtx = ctx.with(ctx.scriptStyle(), true);
    const qreal sem = supCtx.em();
    Box supB, subB;
    if (sup)
        supB = node(sup, supCtx).box;
    if (sub)
        subB = node(sub, subCtx).box;
    // A single character starts from 0, so the scripts of short and tall letters line up. A box
    // starts from its own edges: 20 high, with a script em of 7, it gives u = 20 - 0.386 * 7 =
    // 17.298.
    qreal u = base.isChar ? 0 : b.h - kSupDrop * sem;
    qreal v = base.isChar ? 0 : b.d + kSubDrop * sem;
    const qreal theta = kRule * em;
    if (sup) {
        const qreal p = ctx.style == 0 ? kSup1 : ctx.cramped ? kSup3 : kSup2;
        // The second bound keeps the bottom of a deep superscript at least a quarter of the
        // x-height above the base's baseline.
        u = qMax(u, qMax(p * em, supB.d + 0.25 * kXHeight * em));
    }
    if (sub && !sup) {
        // A subscript alone is lowered until its top is no higher than 0.8 of the x-height.
        v = qMax(v, qMax(kSub1 * em, subB.h - 0.8 * kXHeight * em));
    } else if (sub) {
        v = qMax(v, kSub2 * em);
        // The gap from the superscript's bottom to the subscript's top must be at least four rule
        // widths; the subscript gives way. At em 10 with u = 3.63, v = 2.47, no superscript depth
        // and a subscript 5 high, the gap is 1.1 where 1.6 is needed, so v becomes 2.97.
        const qreal gap = (u - supB.d) - (subB.h - v);
        if (gap < 4 * theta)
            v += 4 * theta - gap;
        // When the superscript's bottom lies below 0.8 of the x-height, both scripts go up by the
        // same amount, which leaves the gap just set as it is.
        const qreal psi = 0.8 * kXHeight * em - (u - supB.d);
        if (psi > 0) {
            u += psi;
            v -= psi;
        }
    }
    Box out;
    out.place(b, 0, 0);
    out.h = b.h;
    out.d = b.d;
    qreal right = b.w;
    if (sup) {
        // Only the superscript follows the slant of an integral sign; the subscript stays at the
        // base's right edge.
        const qreal x = b.w + base.italic;
        out.place(supB, x, -u);
        out.h = qMax(out.h, u + supB.h);
        right = qMax(right, x + supB.w);
    }
    if (sub) {
        const qreal x = b.w;
        out.place(subB, x, v);
        out.d = qMax(out.d, v + subB.d);
        right = qMax(right, x + subB.w);
    }
    out.w = right + kScriptSpace * em;
    return out;
}

// Centres the operator and its limits on the widest of the three. Either limit may be null. The
// operator keeps its baseline, so the row around it is not moved.
Box Layout::limits(const Laid& laid, const NodePtr& sup, const NodePtr& sub, const Ctx& ctx)
{
    const qreal em = ctx.em();
    const Box& op = laid.box;
    // A slanted sign (an integral with \limits) moves its upper limit right, the lower left.
    const qreal slant = laid.italic / 2;
    Box supB, subB;
    if (sup)
        supB = node(sup, ctx.with(ctx.scriptStyle(), ctx.cramped)).box;
    if (sub)
        subB = node(sub, ctx.with(ctx.scriptStyle(), true)).box;
    const qreal w = qMax(op.w, qMax(supB.w, subB.w));
    Box out;
    out.place(op, (w - op.w) / 2, 0);
    out.h = op.h;
    out.d = op.d;
    if (sup) {
        // The gap is at least 0.111 em, and more when the limit has little depth, so that its
        // baseline is at least 0.2 em above the sign. At em 10 a depth of 0 gives a gap of 2, a
        // depth of 1.5 one of 1.11.
        const qreal gap = qMax(kOp1 * em, kOp3 * em - supB.d);
        const qreal y = -(op.h + gap + supB.d);
        out.place(supB, (w - supB.w) / 2 + slant, y);
        out.h = -y + supB.h + kOp5 * em;
    }
    if (sub) {
        // The same below, measured by the limit's height: its baseline lies at least 0.6 em under
        // the sign, and its top at least 0.166 em.
        const qreal gap = qMax(kOp2 * em, kOp4 * em - subB.h);
        const qreal y = op.d + gap + subB.h;
        out.place(subB, (w - subB.w) / 2 - slant, y);
        out.d = y + subB.d + kOp5 * em;
    }
    out.w = w;
    return out;
}

Box Layout::frac(const Node& n, const Ctx& outer)
{
    Ctx ctx = outer;
    // A forced style holds only in display and text style. Inside a script the fraction keeps the
    // script's size, which a forced display style would otherwise blow up.
    if (n.style >= 0 && outer.style <= 1)
        ctx.style = n.style;
    const qreal em = ctx.em();
    const Box num = list(n.list, ctx.with(ctx.fracStyle(), ctx.cramped));
    const Box den = list(n.list2, ctx.with(ctx.fracStyle(), true));
    const qreal theta = n.bar ? kRule * em : 0;
    const bool display = ctx.style == 0;
    qreal u = (display ? kNum1 : kNum2) * em;
    qreal v = (display ? kDenom1 : kDenom2) * em;
    const qreal a = kAxis * em;
    if (n.bar) {
        // Numerator and denominator must each clear the bar by `phi`, and each is moved on its
        // own. At em 10 in text style, a numerator 2 deep has its bottom at 1.94 and the bar's top
        // is at 2.7; u grows by 0.4 + 0.76 to 5.1.
        const qreal phi = display ? 3 * theta : theta;
        const qreal c1 = (u - num.d) - (a + theta / 2);
        if (c1 < phi)
            u += phi - c1;
        const qreal c2 = (a - theta / 2) - (den.h - v);
        if (c2 < phi)
            v += phi - c2;
    } else {
        // Without a bar only the distance between the two parts matters: 0.28 em in display style,
        // 0.12 em otherwise. What is lacking is shared equally, so the pair opens evenly.
        const qreal phi = (display ? 7 : 3) * kRule * em;
        const qreal c = (u - num.d) - (den.h - v);
        if (c < phi) {
            u += (phi - c) / 2;
            v += (phi - c) / 2;
        }
    }
    const qreal w = qMax(num.w, den.w);
    // A fraction without delimiters keeps a small blank on either side, so that two in a row do
    // not run their bars together. With delimiters, those stand there instead.
    const qreal pad = n.left ? 0 : kNullDelim * em;
    Box body;
    body.place(num, pad + (w - num.w) / 2, -u);
    body.place(den, pad + (w - den.w) / 2, v);
    if (n.bar) {
        Box r = ruleBox(pad, -a - theta / 2, w, theta);
        body.place(r, 0, 0);
    }
    body.w = w + 2 * pad;
    body.h = u + num.h;
    body.d = v + den.d;
    if (!n.left)
        return body;
    // The delimiters depend on the style and not on the contents: at em 10 they are asked to be
    // 23.9 high in display style and 10.1 otherwise.
    const qreal size = (display ? kDelim1 : kDelim2) * em;
    Box l = delimiter(n.left, size, ctx), r = delimiter(n.right, size, ctx);
    Box out;
    out.place(l, 0, 0);
    out.place(body, l.w, 0);
    out.place(r, l.w + body.w, 0);
    out.w = l.w + body.w + r.w;
    out.h = qMax(body.h, qMax(l.h, r.h));
    out.d = qMax(body.d, qMax(l.d, r.d));
    return out;
}

// Draws the root sign with strokes, which fit any height, around a cramped body. The body keeps
// its baseline; all other positions follow from its height and depth.
Box Layout::sqrt(const Node& n, const Ctx& ctx)
{
    const qreal em = ctx.em();
    Box body = list(n.list, ctx.with(ctx.style, true));
    const qreal theta = kRule * em;
    const qreal clearance = ctx.style == 0 ? theta + kXHeight * em / 4 : theta * 1.25;
    // A least height, so that roots of low letters get their roofs at one level.
    const qreal bodyH = qMax(body.h, 0.62 * em);
    const qreal top = -(bodyH + clearance + theta);
    const qreal bottom = body.d + 0.12 * em;
    const qreal total = bottom - top;
    // The sign widens slowly with its height, between 0.62 and 1 em. At em 10 a total of 12 gives
    // 5.5 + 0.96 = 6.46; a total of 60 would give 10.3 and is held at 10.
    const qreal sw = qBound(0.62 * em, 0.55 * em + 0.08 * total, 1.0 * em);
    Box idx;
    qreal shift = 0;
    if (!n.list2.empty()) {
        idx = list(n.list2, ctx.with(3, false));
        // An index too wide for the room over the sign's left half pushes the whole sign to the
        // right. With em 10, sw = 6.46 and an index 8 wide, the shift is 8 + 1.2 - 3.553 = 5.647;
        // a narrow index shifts nothing.
        shift = qMax<qreal>(0, idx.w + 0.12 * em - 0.55 * sw);
    }
    // The hook's height is capped by way of 1.1 em, so in a tall root it stays near the foot.
    const qreal yTick = bottom - 0.45 * qMin(total, 1.1 * em);
    const qreal x0 = shift;
    Box out;
    QPainterPath thin;
    thin.moveTo(x0 + 0.02 * sw, yTick + 0.06 * em);
    thin.lineTo(x0 + 0.22 * sw, yTick - 0.04 * em);
    addStroke(out, thin, theta);
    QPainterPath heavy;
    heavy.moveTo(x0 + 0.22 * sw, yTick - 0.04 * em);
    heavy.lineTo(x0 + 0.5 * sw, bottom - theta);
    addStroke(out, heavy, theta * 2.2);
    QPainterPath rise;
    rise.moveTo(x0 + 0.5 * sw, bottom - theta);
    // The roof's middle is half a line width below `top`, so its upper edge meets the top of the
    // box.
    rise.lineTo(x0 + sw, top + theta / 2);
    rise.lineTo(x0 + sw + body.w + 0.1 * em, top + theta / 2);
    addStroke(out, rise, theta);
    out.place(body, x0 + sw + 0.03 * em, 0);
    out.w = x0 + sw + body.w + 0.14 * em;
    out.h = -top;
    out.d = bottom;
    if (!n.list2.empty()) {
        const qreal y = bottom - 0.6 * total;
        // The index ends just left of the middle of the sign. With the shift above, its left edge
        // stays at least 0.05 em inside the box.
        out.place(idx, x0 + 0.5 * sw - idx.w - 0.02 * em + (shift > 0 ? 0 : 0), y);
        out.h = qMax(out.h, -y + idx.h);
    }
    return out;
}

Box Layout::cancel(const Node& n, const Ctx& ctx)
{
    // The body with a stroke from its lower left to its upper right, a little beyond its ink.
    const qreal em = ctx.em();
    const Box base = list(n.list, ctx);
    const qreal pad = 0.1 * em, theta = kRule * em;
    Box out;
    out.place(base, pad, 0);
    out.w = base.w + 2 * pad;
    out.h = base.h + pad;
    out.d = base.d + pad;
    QPainterPath p;
    // Needs the padded size settled above: the ends of the stroke are the corners of the box.
    p.moveTo(0, out.d);
    p.lineTo(out.w, -out.h);
    addStroke(out, p, theta);
    return out;
}

Box Layout::xArrow(const Node& n, const Ctx& ctx)
{
    // An arrow under (and over) its labels, half an em longer than them at either end; the
    // arrow glyph's head ends a rule on the axis, so the arrow keeps the font's look.
    const qreal em = ctx.em();
    Box over, under;
    if (!n.list2.empty())
        over = list(n.list2, ctx.with(ctx.scriptStyle(), ctx.cramped));
    if (!n.list3.empty())
        under = list(n.list3, ctx.with(ctx.scriptStyle(), true));
    const Box head = symbolBox(n.ch, FontId::Main, em);
    const qreal w = qMax(head.w, qMax(over.w, under.w) + em);
    const qreal theta = kRule * em, axis = kAxis * em;
    const qreal halfArrow = 0.261 * em;  // the arrow's ink above and below the axis
    Box out;
    const bool right = n.ch == U'→';
    const qreal headX = right ? w - head.w : 0;
    // The shaft ends in the middle of the head glyph, so the two overlap and show no seam. Any
    // character but the right arrow is treated as pointing left. At em 10, with a head 10 wide and
    // a label 30 wide, a right arrow is 40 wide, its head starts at 30 and its shaft runs from 0
    // to 35.
    const qreal shaftFrom = right ? 0 : head.w / 2, shaftTo = right ? w - head.w / 2 : w;
    if (shaftTo > shaftFrom)
        out.place(ruleBox(shaftFrom, -axis - theta / 2, shaftTo - shaftFrom, theta), 0, 0);
    out.place(head, headX, 0);
    out.w = w;
    out.h = qMax(head.h, axis + halfArrow);
    out.d = head.d;
    const qreal gap = 0.111 * em;
    if (!n.list2.empty()) {
        // Labels with shallow descenders share one baseline, 0.622 em above the arrow's; only a
        // depth of more than a quarter em lifts the label, by that whole depth.
        const qreal y = -(axis + halfArrow + gap) - (over.d > 0.25 * em ? over.d : 0);
        out.place(over, (w - over.w) / 2, y);
        out.h = qMax(out.h, -y + over.h);
    }
    if (!n.list3.empty()) {
        const qreal y = -axis + halfArrow + gap + under.h;
        out.place(under, (w - under.w) / 2, y);
        out.d = qMax(out.d, y + under.d);
    }
    return out;
}

Box Layout::accent(const Node& n, const Ctx& ctx)
{
    // Goes first because cancel() lays out the contents itself; doing it below as well would spend
    // their placements twice.
    if (n.accentKind == 9)
        return cancel(n, ctx);
    const qreal em = ctx.em();
    // The base is cramped and stays at the left edge with its baseline kept. The cases then draw
    // over or under it and enlarge the box; a kind not listed leaves the base as it is.
    const Box base = list(n.list, ctx.with(ctx.style, true));
    const qreal theta = kRule * em;
    Box out;
    out.place(base, 0, 0);
    out.w = base.w;
    out.h = base.h;
    out.d = base.d;
    switch (n.accentKind) {
    case 0: {
        const GlyphInfo g = Fonts::instance().glyph(FontId::Main, n.ch);
        if (!g.exists)
            break;
        // Looks through a group of one node, so that a letter in braces is treated like the bare
        // letter. The list must hold at least one node here.
        const NodePtr& only = n.list.size() == 1 && n.list[0]->kind == Node::Group && n.list[0]->list.size() == 1
                                  ? n.list[0]->list[0] : n.list[0];
        const qreal skew = only && only->kind == Node::Symbol && only->font == FontId::MathItalic ? 0.08 * em : 0;
        // Accent glyphs are placed as they come on bases up to the x-height, and taller bases lift
        // them by the excess: at em 10 a base 7 high raises the accent by 2.69.
        const qreal raise = qMax<qreal>(0, base.h - kXHeight * em);
        // Centres the accent's ink, not its advance, over the base; a slanted letter moves it a
        // little further right.
        const qreal x = skew + base.w / 2 - (g.left + g.right) / 2 * em;
        addGlyph(out, FontId::Main, g, em, x, -raise);
        out.h = qMax(out.h, raise + g.height() * em);
        break;
    }
    case 1: case 2: case 5: case 6: {
        const qreal yb = -(base.h + 0.1 * em);
        // A wide accent is at least half an em long, so that it can still be made out over a
        // narrow letter; the box is widened to match.
        const qreal w = qMax(base.w, 0.5 * em);
        QPainterPath p;
        if (n.accentKind == 1) {
            p.moveTo(0.02 * em, yb);
            p.lineTo(w / 2, yb - 0.24 * em);
            p.lineTo(w - 0.02 * em, yb);
        } else if (n.accentKind == 2) {
            const qreal y = yb - 0.1 * em;
            p.moveTo(0.02 * em, y + 0.03 * em);
            p.cubicTo(w * 0.25, y - 0.14 * em, w * 0.5, y - 0.02 * em, w * 0.5, y - 0.02 * em);
            p.cubicTo(w * 0.5, y - 0.02 * em, w * 0.75, y + 0.14 * em, w - 0.02 * em, y - 0.09 * em);
        } else {
            const qreal y = yb - 0.12 * em;
            const bool right = n.accentKind == 5;
            p.moveTo(0, y);
            p.lineTo(w, y);
            // `dir` points from the tip back along the shaft, so that the same lines draw the head
            // at either end.
            const qreal tip = right ? w : 0, dir = right ? -1 : 1;
            p.moveTo(tip + dir * 0.16 * em, y - 0.1 * em);
            p.lineTo(tip, y);
            p.lineTo(tip + dir * 0.16 * em, y + 0.1 * em);
        }
        addStroke(out, p, theta * 1.2);
        out.h = -yb + 0.28 * em;
        out.w = w;
        break;
    }
    case 3: {
        // Three rule widths of space, the rule itself and one more width above it make up the five
        // added to the height: at em 10, 1.2 + 0.4 + 0.4 = 2.
        Box r = ruleBox(0, -(base.h + 3 * theta) - theta, base.w, theta);
        out.place(r, 0, 0);
        out.h = base.h + 5 * theta;
        break;
    }
    case 4: {
        Box r = ruleBox(0, base.d + 3 * theta, base.w, theta);
        out.place(r, 0, 0);
        out.d = base.d + 5 * theta;
        break;
    }
    case 7: case 8: {
        const bool over = n.accentKind == 7;
        const qreal w = base.w, h = 0.22 * em;
        // `yb` is where the brace's ends are, next to the base, and `yt` its point, away from it.
        // Swapping their order is all that turns an overbrace into an underbrace.
        const qreal yb = over ? -(base.h + 0.1 * em) : base.d + 0.1 * em;
        const qreal yt = over ? yb - h : yb + h;
        const qreal ym = (yb + yt) / 2;
        // Four curves share the width, so each takes at most a quarter of it; otherwise the
        // straight parts of a narrow brace would run backwards.
        const qreal r = qMin(0.15 * em, w / 4);
        QPainterPath p;
        p.moveTo(0, yb);
        p.quadTo(0, ym, r, ym);
        p.lineTo(w / 2 - r, ym);
        p.quadTo(w / 2, ym, w / 2, yt);
        p.quadTo(w / 2, ym, w / 2 + r, ym);
        p.lineTo(w - r, ym);
        p.quadTo(w, ym, w, yb);
        addStroke(out, p, theta * 1.5);
        if (over)
            out.h = -yt + theta;
        else
            out.d = yt + theta;
        break;
    }
    default: break;
    }
    return out;
}

// Builds a tall delimiter from end pieces and a stretched repeat piece. `*ok` is false, and the
// box empty, when the character has no pieces or the font lacks one; delimiter() then stretches a
// whole glyph.
Box Layout::stackedDelimiter(char32_t ch, qreal height, const Ctx& ctx, bool* ok)
{
    struct Pieces {
        char32_t top, rep, bottom, mid;
        FontId font;
    };
    static const QHash<char32_t, Pieces> table = {
        {U'(', {0x239B, 0x239C, 0x239D, 0, FontId::Size4}}, {U')', {0x239E, 0x239F, 0x23A0, 0, FontId::Size4}},
        {U'[', {0x23A1, 0x23A2, 0x23A3, 0, FontId::Size4}}, {U']', {0x23A4, 0x23A5, 0x23A6, 0, FontId::Size4}},
        {U'{', {0x23A7, 0x23AA, 0x23A9, 0x23A8, FontId::Size4}}, {U'}', {0x23AB, 0x23AA, 0x23AD, 0x23AC, FontId::Size4}},
        {U'⌊', {0, 0x23A2, 0x23A3, 0, FontId::Size4}}, {U'⌋', {0, 0x23A5, 0x23A6, 0, FontId::Size4}},
        {U'⌈', {0x23A1, 0x23A2, 0, 0, FontId::Size4}}, {U'⌉', {0x23A4, 0x23A5, 0, 0, FontId::Size4}},
        {U'|', {0, 0x2223, 0, 0, FontId::Size1}}, {U'∥', {0, 0x2225, 0, 0, FontId::Size1}}};
    *ok = false;
    auto it = table.find(ch);
    if (it == table.end())
        return {};
    Fonts& fonts = Fonts::instance();
    const qreal em = ctx.em();
    const Pieces& p = *it;
    // No piece wanted (0 in the table) differs from a piece the font lacks: the first is skipped,
    // and the repeat piece runs on to that end; the second fails the whole.
    auto piece = [&](char32_t c) { return c ? std::optional<GlyphInfo>(fonts.glyph(p.font, c)) : std::nullopt; };
    const std::optional<GlyphInfo> top = piece(p.top), bot = piece(p.bottom), mid = piece(p.mid);
    const GlyphInfo rep = fonts.glyph(p.font, p.rep);
    if (!rep.exists || (top && !top->exists) || (bot && !bot->exists) || (mid && !mid->exists))
        return {};
    auto inkH = [&](const std::optional<GlyphInfo>& g) { return g ? (g->bottom - g->top) * em : 0.0; };
    const qreal fixed = inkH(top) + inkH(bot) + inkH(mid);
    // The pieces cannot shrink, so the result may be taller than asked; a little is always left
    // for the repeat piece.
    const qreal H = qMax(height, fixed + 0.1 * em);
    const qreal y0 = -kAxis * em - H / 2;
    Box out;
    qreal width = rep.advance;
    auto put = [&](const GlyphInfo& g, qreal inkTop) {
        // Takes the top of the ink and finds the baseline: at em 10, a glyph whose top is -0.9 em,
        // put at -20, has its baseline at -11.
        addGlyph(out, p.font, g, em, 0, inkTop - g.top * em);
        width = qMax(width, g.advance);
    };
    // Fills [a, b] with the repeat piece stretched, overlapping a hair to leave no seam.
    auto fill = [&](qreal a, qreal b) {
        if (b - a <= 0)
            return;
        a -= 0.01 * em;
        b += 0.01 * em;
        const qreal rh = (rep.bottom - rep.top) * em;
        // With a repeat piece of 6 pixels, a span of 20 grows to 20.2 and the stretch is about
        // 3.37. The position below counts the same stretch, since glyphs are scaled about their
        // baseline.
        const qreal sy = (b - a) / rh;
        addGlyph(out, p.font, rep, em, 0, a - rep.top * em * sy, sy);
    };
    qreal y = y0;
    if (top) {
        put(*top, y);
        y += inkH(top);
    }
    const qreal endRep = y0 + H - inkH(bot);
    if (mid) {
        // The middle piece of a brace gets equal filling above and below.
        const qreal half = (endRep - y - inkH(mid)) / 2;
        fill(y, y + half);
        put(*mid, y + half);
        fill(y + half + inkH(mid), endRep);
    } else {
        fill(y, endRep);
    }
    if (bot)
        put(*bot, endRep);
    out.w = width * em;
    out.h = -y0;
    out.d = y0 + H;
    *ok = true;
    return out;
}

// Finds a delimiter at least `minHeight` tall, trying in turn a glyph from the fonts in order of
// size, a stack of pieces, and the largest glyph stretched. Except for glyphs of the main font and
// the last resort, the result is centred on the axis.
Box Layout::delimiter(char32_t ch, qreal minHeight, const Ctx& ctx)
{
    const qreal em = ctx.em();
    if (ch == U'.' || ch == 0) {
        Box b;
        b.w = kNullDelim * em;
        return b;
    }
    Fonts& fonts = Fonts::instance();
    const FontId sizes[] = {FontId::Main, FontId::Size1, FontId::Size2, FontId::Size3, FontId::Size4};
    // The two bars may be in a font under another code point, which is tried second; for other
    // characters the second try repeats the first and changes nothing.
    const char32_t alts[] = {ch, ch == U'|' ? U'∣' : ch == U'∥' ? U'‖' : ch};
    std::optional<GlyphInfo> best;
    FontId bestFont = FontId::Main;
    for (FontId f : sizes) {
        for (char32_t c : alts) {
            const GlyphInfo g = fonts.glyph(f, c);
            if (!g.exists)
                continue;
            best = g;
            bestFont = f;
            break;
        }
        // `best` holds the glyph of the last font that had one. If the first three fonts gave 10,
        // 12 and 18 pixels, a minimum of 15 would stop at the third; if none is tall enough, the
        // loop ends with the largest.
        if (best && (best->height() + best->depth()) * em >= minHeight)
            break;
    }
    if (best && (best->height() + best->depth()) * em < minHeight) {
        bool ok = false;
        Box s = stackedDelimiter(ch, minHeight, ctx, &ok);
        if (ok)
            return s;
    }
    if (!best)
        return symbolBox(ch, FontId::Main, em);
    Box b;
    const qreal h = best->height() * em, d = best->depth() * em;
    const qreal total = h + d;
    if (total < minHeight && total > 0) {
        // No pieces for this one: stretch the largest glyph.
        const qreal sy = minHeight / total;
        // At em 10 a minimum of 30 puts the ink from -17.5 to 12.5, half on each side of the axis.
        const qreal inkTop = -kAxis * em - minHeight / 2;
        addGlyph(b, bestFont, *best, em, 0, inkTop - best->top * em * sy, sy);
        b.h = -inkTop;
        b.d = inkTop + minHeight;
    } else {
        // A glyph of the main font stays on the baseline where the font put it, like the same
        // character in running text; those of the size fonts are moved to the axis.
        const qreal dy = bestFont == FontId::Main ? 0 : -kAxis * em - (d - h) / 2;
        addGlyph(b, bestFont, *best, em, 0, dy);
        b.h = h - dy;
        b.d = d + dy;
    }
    b.w = best->advance * em;
    return b;
}

Box Layout::leftRight(const Node& n, const Ctx& ctx)
{
    const qreal em = ctx.em();
    const qreal a = kAxis * em;
    Box body = list(n.list, ctx);
    // Delimiters are symmetric about the axis, so the side of the body that reaches further from
    // it decides. At em 10 a body 20 high and 5 deep gives 17.5, and a size of max(31.535, 30):
    // they may fall a little short of the body.
    const qreal delta = qMax(body.h - a, body.d + a);
    const qreal size = qMax(2 * delta * 0.901, 2 * delta - 0.5 * em);
    bool hasMiddle = false;
    for (const auto& c : n.list)
        hasMiddle |= c && c->kind == Node::Delim && c->level == 0;
    // The size of \middle delimiters depends on the body they stand in, so the body is laid out
    // once to measure it and again with the size known. Both rounds spend placements.
    if (hasMiddle) {
        Ctx c2 = ctx;
        c2.middle = size;
        body = list(n.list, c2);
    }
    Box l = delimiter(n.left, size, ctx), r = delimiter(n.right, size, ctx);
    Box out;
    out.place(l, 0, 0);
    out.place(body, l.w, 0);
    out.place(r, l.w + body.w, 0);
    out.w = l.w + body.w + r.w;
    out.h = qMax(body.h, qMax(l.h, r.h));
    out.d = qMax(body.d, qMax(l.d, r.d));
    return out;
}

Box Layout::array(const Node& n, const Ctx& ctx)
{
    const qreal em = ctx.em();
    const int kind = n.arrayKind;
    // Kinds 2 and 3 set their cells in display style unless inside a script, kind 5 keeps the
    // style around it, and the others go no larger than text style.
    const int cellStyle = (kind == 2 || kind == 3) ? (ctx.style <= 1 ? 0 : ctx.style)
                        : kind == 5 ? ctx.style : qMax(1, ctx.style);
    const Ctx cc = ctx.with(cellStyle, false);
    size_t cols = 0;
    // Rows may differ in length; the longest sets the number of columns, and what a short row
    // lacks stays blank.
    for (const auto& r : n.rows)
        cols = qMax(cols, r.size());
    std::vector<std::vector<Box>> cells(n.rows.size());
    std::vector<qreal> colW(cols, 0);
    auto empty = std::make_shared<Node>();
    empty->kind = Node::Group;
    for (size_t i = 0; i < n.rows.size(); ++i) {
        for (size_t j = 0; j < n.rows[i].size(); ++j) {
            // Every second column of an aligned block usually starts with a relation. The empty
            // group before it gives that relation an atom on its left, and so its usual space; as
            // the first atom it would get none.
            if (kind == 2 && j % 2 == 1) {
                NodeList l{empty};
                l.insert(l.end(), n.rows[i][j].begin(), n.rows[i][j].end());
                cells[i].push_back(list(l, cc));
            } else {
                cells[i].push_back(list(n.rows[i][j], cc));
            }
            colW[j] = qMax(colW[j], cells[i].back().w);
        }
    }
    const qreal stretch = kind == 1 ? 1.2 : kind == 5 ? 0.85 : 1.0;
    // The least height of a row: at em 10 it is 12, 14.4 for kind 1 and 10.2 for kind 5. It is
    // split 70 to 30 about the baseline below, and taller cells enlarge their row.
    const qreal skip = stretch * 1.2 * em;
    const qreal jot = kind == 2 ? 0.25 * em : 0;
    auto align = [&](size_t j) -> QChar {
        if (kind == 2)
            return j % 2 == 0 ? QLatin1Char('r') : QLatin1Char('l');
        if (kind == 1)
            return QLatin1Char('l');
        // Columns beyond the given letters repeat the last one. A letter other than 'l' or 'r'
        // centres, as does having no letters.
        if (!n.columns.isEmpty())
            return n.columns.at(int(qMin<size_t>(j, n.columns.size() - 1)));
        return QLatin1Char('c');
    };
    auto gapBefore = [&](size_t j) -> qreal {
        if (j == 0)
            return 0;
        // Columns of kind 2 come in pairs that meet without a gap, right-aligned against
        // left-aligned; the pairs stand 1.5 em apart.
        if (kind == 2)
            return j % 2 == 1 ? 0 : 1.5 * em;
        return 1.0 * em;
    };
    std::vector<qreal> colX(cols, 0);
    qreal x = 0;
    for (size_t j = 0; j < cols; ++j) {
        x += gapBefore(j);
        colX[j] = x;
        x += colW[j];
    }
    const qreal width = x;
    Box body;
    qreal y = 0;  // top of the current row
    for (size_t i = 0; i < cells.size(); ++i) {
        qreal h = 0.7 * skip, d = 0.3 * skip;
        for (const auto& c : cells[i]) {
            h = qMax(h, c.h);
            d = qMax(d, c.d);
        }
        if (i > 0)
            y += jot;
        const qreal base = y + h;
        for (size_t j = 0; j < cells[i].size(); ++j) {
            const Box& c = cells[i][j];
            const QChar al = align(j);
            const qreal cx = al == QLatin1Char('l') ? colX[j]
                           : al == QLatin1Char('r') ? colX[j] + colW[j] - c.w
                           : colX[j] + (colW[j] - c.w) / 2;
            body.place(c, cx, base);
        }
        y = base + d;
    }
    // Centre the rows on the axis.
    const qreal total = y;
    // At em 10 rows 24 high in all start at -14.5 and end at 9.5, so their middle is at -2.5, on
    // the axis.
    const qreal shift = -kAxis * em - total / 2;
    Box centred;
    centred.place(body, 0, shift);
    centred.w = width;
    centred.h = -shift;
    centred.d = total + shift;
    if (!n.left && !n.right)
        return centred;
    const qreal delta = qMax(centred.h - kAxis * em, centred.d + kAxis * em);
    const qreal size = qMax(2 * delta * 0.901, 2 * delta - 0.5 * em);
    // With a delimiter on one side only, the other side gets the empty one, which still takes 0.12
    // em.
    Box l = delimiter(n.left ? n.left : U'.', size, ctx), r = delimiter(n.right ? n.right : U'.', size, ctx);
    const qreal pad = kind == 1 ? 0.15 * em : 0.1 * em;
    Box out;
    out.place(l, 0, 0);
    out.place(centred, l.w + pad, 0);
    out.place(r, l.w + 2 * pad + width, 0);
    out.w = l.w + r.w + width + 2 * pad;
    out.h = qMax(centred.h, qMax(l.h, r.h));
    out.d = qMax(centred.d, qMax(l.d, r.d));
    return out;
}

}  // namespace

namespace {

// Items placed so far by the layout under way on this thread, and how many it may place.
thread_local qint64 t_placed = 0;
// Without a budget in force nothing is refused.
thread_local qint64 t_placeBudget = std::numeric_limits<qint64>::max();

// Budgets the placements of one layout; the budget ends with it.
class PlacementBudget {
public:
    // The values before are kept and put back at the end, so a budget opened inside another does
    // not disturb the outer count.
    explicit PlacementBudget(qint64 items)
        : m_placed(t_placed), m_budget(t_placeBudget)
    {
        t_placed = 0;
        t_placeBudget = items;
    }
    // Also runs when ParseError unwinds the layout, so a refused formula leaves no spent budget to
    // the next one on this thread.
    ~PlacementBudget()
    {
        t_placed = m_placed;
        t_placeBudget = m_budget;
    }
    PlacementBudget(const PlacementBudget&) = delete;
    PlacementBudget& operator=(const PlacementBudget&) = delete;

private:
    qint64 m_placed, m_budget;
};

void spendPlacements(size_t items)
{
    // Called before the items are copied, so an oversized formula stops before it takes the
    // memory. Exactly the budget is still allowed: 100 items placed at three levels of nesting
    // cost 300.
    t_placed += qint64(items);
    if (t_placed > t_placeBudget)
        throw ParseError{QStringLiteral("formula too large")};
}

void shiftItem(Item& c, qreal dx, qreal dy)
{
    // Both are moved whatever the kind, since an item uses one or the other.
    c.pos += QPointF(dx, dy);
    c.rect.translate(dx, dy);
    // Copies of an item share the path, so it must not be changed in place; a moved item gets a
    // path of its own, and with no move the shared one is kept.
    if (c.path && (dx != 0 || dy != 0))
        c.path = std::make_shared<QPainterPath>(c.path->translated(dx, dy));
}

}  // namespace

// Both forms append with the vector's own growth: reserving exactly the new size at each
// placement would move the whole row every time, and a row of n atoms would cost n² copies.
void Box::place(const Box& other, qreal dx, qreal dy)
{
    spendPlacements(other.items.size());
    // `other` must not be this box: the loop would append to the vector it walks.
    for (const Item& it : other.items) {
        Item c = it;
        shiftItem(c, dx, dy);
        items.push_back(std::move(c));
    }
}

void Box::place(Box&& other, qreal dx, qreal dy)
{
    spendPlacements(other.items.size());
    // Takes the whole vector when nothing would be lost by it. The capacity test protects the
    // block that list() reserved for a row, which would otherwise be thrown away at the first
    // atom.
    if (items.empty() && items.capacity() <= other.items.capacity() && dx == 0 && dy == 0) {
        items = std::move(other.items);
        return;
    }
    for (Item& it : other.items) {
        shiftItem(it, dx, dy);
        items.push_back(std::move(it));
    }
    other.items.clear();
}

// Nothing here locks the shared list, so calls must not overlap.
std::shared_ptr<const Formula> Formula::typeset(const QString& source, qreal pixelSize, bool display, QString* error)
{
    // A streamed reply lays the same formulas out again and again: keep the recent ones.
    struct Entry {
        QString key;
        std::shared_ptr<const Formula> formula;
        QString error;
    };
    // Only worth keeping while replies come: it goes when caches are released.
    static std::vector<Entry>& recent = *[] {
        // Never deleted, as the release callback keeps the pointer; a release only empties it.
        auto* made = new std::vector<Entry>;
        zoAddCacheRelease([made] {
            made->clear();
            made->shrink_to_fit();
        });
        return made;
    }();
    // Size, mode and source, as in "16Dx^2". The letter keeps digits at the start of the source
    // apart from the size.
    const QString key = QString::number(pixelSize) + (display ? QLatin1Char('D') : QLatin1Char('T')) + source;
    for (auto it = recent.begin(); it != recent.end(); ++it) {
        if (it->key == key) {
            // Copied before the erase, which destroys the original. Moving a hit to the end keeps
            // the list in order of last use, so the entry dropped at 128 is the one unused for
            // longest.
            Entry e = *it;
            recent.erase(it);
            recent.push_back(e);
            if (error)
                *error = e.error;
            return e.formula;
        }
    }
    QString err;
    auto f = typesetUncached(source, pixelSize, display, &err);
    if (recent.size() >= 128)
        recent.erase(recent.begin());
    // Failures are kept as well, with their message, so a formula that cannot be typeset is not
    // parsed again at each layout.
    recent.push_back({key, f, err});
    if (error)
        *error = err;
    return f;
}

std::shared_ptr<const Formula> Formula::typesetUncached(const QString& source, qreal pixelSize, bool display,
                                                        QString* error)
{
    if (!Fonts::instance().available()) {
        if (error)
            *error = QStringLiteral("math fonts are missing");
        return nullptr;
    }
    if (source.size() > kMaxFormulaChars) {
        if (error)
            *error = QStringLiteral("formula too long");
        return nullptr;
    }
    try {
        // Inside the try block, so that it ends before the error is handled. Errors of the parser
        // and a spent budget both arrive as ParseError and end in the same null result.
        const PlacementBudget budget(kMaxPlacedItems);
        const NodeList nodes = parseFormula(source);
        if (nodes.empty()) {
            if (error)
                *error = QStringLiteral("empty formula");
            return nullptr;
        }
        Ctx ctx;
        ctx.style = display ? 0 : 1;
        ctx.base = pixelSize;
        Layout layout;
        auto f = std::make_shared<Formula>();
        f->m_box = layout.list(nodes, ctx);
        // Negative kerns may pull the end of the line left of its start; the box still takes no
        // less than nothing, so that images and lines built around it keep real sizes.
        f->m_box.w = std::max<qreal>(f->m_box.w, 0);
        return f;
    } catch (const ParseError& e) {
        if (error)
            *error = e.message;
        return nullptr;
    }
}

void Formula::paint(QPainter* p, const QPointF& origin, const QColor& color) const
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    // Items hold only font ids and glyph indexes, so a formula outlives a release of the fonts;
    // they are looked up, and loaded again if need be, at each paint.
    Fonts& fonts = Fonts::instance();
    for (const Item& it : m_box.items) {
        const QColor c = it.color.isValid() ? it.color : color;
        switch (it.kind) {
        case Item::Glyph: {
            QGlyphRun run;
            run.setRawFont(fonts.raw(it.font, it.px));
            run.setGlyphIndexes({it.glyph});
            run.setPositions({QPointF(0, 0)});
            p->setPen(c);
            if (it.sy != 1) {
                p->save();
                // Moving first and scaling after stretches the glyph about its own baseline
                // without stretching its position. The inner save and restore keep the scale from
                // the items that follow.
                p->translate(origin + it.pos);
                p->scale(1, it.sy);
                p->drawGlyphRun(QPointF(0, 0), run);
                p->restore();
            } else {
                p->drawGlyphRun(origin + it.pos, run);
            }
            break;
        }
        case Item::Rule:
            p->fillRect(it.rect.translated(origin), c);
            break;
        case Item::Stroke: {
            // Round caps close the joints where separate strokes meet, as in the root sign.
            QPen pen(c, it.pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p->setPen(pen);
            p->setBrush(Qt::NoBrush);
            p->drawPath(it.path->translated(origin));
            break;
        }
        case Item::Text:
            p->setPen(c);
            p->setFont(*it.qfont);
            p->drawText(origin + it.pos, it.text);
            break;
        }
    }
    p->restore();
}

QImage Formula::toImage(const QColor& color, const QColor& background, int margin, qreal scale) const
{
    // In device pixels, rounded up so that no edge is cut: a width of 20.3 with a margin of 4 at
    // scale 2 is 56.6, hence 57. The least size of one pixel gives the painter an image it can
    // open.
    const QSize sz(qCeil((width() + 2 * margin) * scale), qCeil((ascent() + descent() + 2 * margin) * scale));
    QImage img(sz.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    img.fill(background);
    QPainter p(&img);
    p.scale(scale, scale);
    // The origin is the baseline, so the ascent is added to the margin; the painter is scaled
    // already, and these are unscaled units.
    paint(&p, QPointF(margin, margin + ascent()), color);
    return img;
}

}  // namespace tex
