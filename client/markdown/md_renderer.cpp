#include "md_renderer.h"

#include "latex.h"
#include "md_builder.h"
#include "md_code_block.h"
#include "md_text_view.h"
#include "zo_custom_node.h"

#include <md4c.h>

#include <QFontDatabase>
#include <cctype>
#include <QTextBlockFormat>
#include <QTextBoundaryFinder>
#include <limits>

namespace md {

namespace {

QString decodeEntity(const QString& e)
{
    static const QHash<QString, QString> named = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&nbsp;", QString(QChar(0xA0))},
        {"&copy;", QString(QChar(0xA9))}, {"&reg;", QString(QChar(0xAE))}, {"&times;", QString(QChar(0xD7))},
        {"&hellip;", QString(QChar(0x2026))}, {"&mdash;", QString(QChar(0x2014))}, {"&ndash;", QString(QChar(0x2013))}};
    if (auto it = named.find(e); it != named.end())
        return *it;
    if (e.startsWith(QLatin1String("&#"))) {
        bool ok = false;
        const QString num = e.mid(2, e.size() - 3);
        const uint cp = num.startsWith(QLatin1Char('x'), Qt::CaseInsensitive) ? num.mid(1).toUInt(&ok, 16) : num.toUInt(&ok, 10);
        if (ok && cp > 0 && cp < 0x110000) {
            const char32_t c = cp;
            return QString::fromUcs4(&c, 1);
        }
    }
    return e;
}

QString attr(const MD_ATTRIBUTE& a)
{
    QString raw = QString::fromUtf8(a.text, int(a.size));
    if (raw.contains(QLatin1Char('&')))
        raw.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return raw;
}

class Md4cBuilder {
public:
    Md4cBuilder(MdBuilder& b, const MarkdownConfig& c) : m_b(b), m_c(c), m_visitor(c)
    {
        m_formats.push_back(c.baseFormat());
    }

    static int enterBlock(MD_BLOCKTYPE t, void* d, void* u) { return static_cast<Md4cBuilder*>(u)->onEnterBlock(t, d); }
    static int leaveBlock(MD_BLOCKTYPE t, void* d, void* u) { return static_cast<Md4cBuilder*>(u)->onLeaveBlock(t, d); }
    static int enterSpan(MD_SPANTYPE t, void* d, void* u) { return static_cast<Md4cBuilder*>(u)->onEnterSpan(t, d); }
    static int leaveSpan(MD_SPANTYPE t, void* d, void* u) { return static_cast<Md4cBuilder*>(u)->onLeaveSpan(t, d); }
    static int text(MD_TEXTTYPE t, const MD_CHAR* s, MD_SIZE n, void* u)
    {
        return static_cast<Md4cBuilder*>(u)->onText(t, QString::fromUtf8(s, int(n)));
    }

private:
    struct List {
        bool ordered;
        unsigned next;
    };

    MdBuilder& m_b;
    const MarkdownConfig& m_c;
    MdNodeVisitor m_visitor;
    std::vector<QTextCharFormat> m_formats;
    std::vector<List> m_lists;
    int m_quote = 0;
    bool m_inCode = false;
    QString m_code, m_lang;
    bool m_firstParaInItem = false;
    int m_row = -1, m_col = -1;
    bool m_header = false;
    int m_imageDepth = 0;
    QString m_imageUrl, m_imageAlt;
    QString m_pending;  // text of the current text node (bot panel)

    const QTextCharFormat& fmt() const { return m_formats.back(); }
    void push(const QTextCharFormat& f) { m_formats.push_back(f); }
    void pop()
    {
        if (m_formats.size() > 1)
            m_formats.pop_back();
    }

    QTextBlockFormat blockFormat() const
    {
        QTextBlockFormat bf;
        bf.setLeftMargin(16 * m_quote + 24 * qreal(m_lists.size()));
        bf.setBottomMargin(4);
        return bf;
    }

    void flush()
    {
        if (m_pending.isEmpty())
            return;
        CustomTextNode node(m_pending, m_c, m_visitor);
        m_pending.clear();
        node.build(m_b, fmt());
    }

    void emitText(const QString& s)
    {
        if (m_c.html)
            m_pending += s;
        else
            m_b.insertText(s, fmt());
    }

    int onEnterBlock(MD_BLOCKTYPE type, void* detail)
    {
        flush();
        switch (type) {
        case MD_BLOCK_QUOTE: {
            ++m_quote;
            QTextCharFormat f = fmt();
            f.setForeground(m_c.mutedColor);
            push(f);
            break;
        }
        case MD_BLOCK_UL:
            m_lists.push_back({false, 1});
            break;
        case MD_BLOCK_OL:
            m_lists.push_back({true, static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start});
            break;
        case MD_BLOCK_LI: {
            QTextBlockFormat bf = blockFormat();
            bf.setTextIndent(-20);
            m_b.newBlock(bf);
            List& l = m_lists.back();
            static const QString bullets[] = {QStringLiteral("•"), QStringLiteral("◦"), QStringLiteral("▪")};
            const QString mark = l.ordered ? QString::number(l.next++) + QLatin1Char('.')
                                           : bullets[(m_lists.size() - 1) % 3];
            m_b.insertPlain(mark + QLatin1Char(' '), fmt());
            m_firstParaInItem = true;
            break;
        }
        case MD_BLOCK_HR:
            m_b.insertRule();
            break;
        case MD_BLOCK_H: {
            const unsigned level = static_cast<MD_BLOCK_H_DETAIL*>(detail)->level;
            static const qreal scale[] = {1.6, 1.4, 1.2, 1.1, 1.0, 0.9};
            QTextBlockFormat bf = blockFormat();
            bf.setTopMargin(6);
            bf.setBottomMargin(6);
            m_b.newBlock(bf);
            QTextCharFormat f = fmt();
            f.setFontWeight(QFont::Bold);
            f.setProperty(QTextFormat::FontPixelSize, qRound(m_c.textSize * scale[qBound(1u, level, 6u) - 1]));
            push(f);
            break;
        }
        case MD_BLOCK_CODE: {
            m_inCode = true;
            m_code.clear();
            m_lang = attr(static_cast<MD_BLOCK_CODE_DETAIL*>(detail)->lang);
            break;
        }
        case MD_BLOCK_HTML:
        case MD_BLOCK_P:
            if (m_firstParaInItem) {
                m_firstParaInItem = false;
            } else if (m_row < 0) {
                m_b.newBlock(blockFormat());
            }
            break;
        case MD_BLOCK_TABLE: {
            auto* d = static_cast<MD_BLOCK_TABLE_DETAIL*>(detail);
            m_b.beginTable(int(d->head_row_count + d->body_row_count), int(d->col_count));
            m_row = -1;
            break;
        }
        case MD_BLOCK_THEAD:
            m_header = true;
            break;
        case MD_BLOCK_TBODY:
            m_header = false;
            break;
        case MD_BLOCK_TR:
            ++m_row;
            m_col = -1;
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD: {
            ++m_col;
            m_b.enterCell(m_row, m_col, type == MD_BLOCK_TH);
            QTextCharFormat f = fmt();
            if (type == MD_BLOCK_TH)
                f.setFontWeight(QFont::Bold);
            push(f);
            break;
        }
        default:
            break;
        }
        return 0;
    }

    int onLeaveBlock(MD_BLOCKTYPE type, void*)
    {
        flush();
        switch (type) {
        case MD_BLOCK_QUOTE:
            --m_quote;
            pop();
            break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
            m_lists.pop_back();
            break;
        case MD_BLOCK_LI:
            m_firstParaInItem = false;
            break;
        case MD_BLOCK_H:
            pop();
            break;
        case MD_BLOCK_CODE:
            m_inCode = false;
            m_b.addCodeBlock(m_code, m_lang);
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            pop();
            break;
        case MD_BLOCK_TABLE:
            m_b.endTable();
            m_row = -1;
            break;
        default:
            break;
        }
        return 0;
    }

    int onEnterSpan(MD_SPANTYPE type, void* detail)
    {
        if (m_imageDepth > 0) {
            if (type == MD_SPAN_IMG)
                ++m_imageDepth;
            return 0;
        }
        flush();
        QTextCharFormat f = fmt();
        switch (type) {
        case MD_SPAN_EM:
            f.setFontItalic(true);
            break;
        case MD_SPAN_STRONG:
            f.setFontWeight(QFont::Bold);
            break;
        case MD_SPAN_DEL:
            f.setFontStrikeOut(true);
            break;
        case MD_SPAN_U:
            f.setFontUnderline(true);
            break;
        case MD_SPAN_CODE:
            f.setFontFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
            f.setFontFixedPitch(true);
            f.setBackground(m_c.inlineCodeBackground);
            break;
        case MD_SPAN_A: {
            const QString href = attr(static_cast<MD_SPAN_A_DETAIL*>(detail)->href);
            // Links open only over http(s); anything else stays plain text.
            if (isWebUrl(QUrl(href))) {
                f.setAnchor(true);
                f.setAnchorHref(href);
                f.setForeground(m_c.linkColor);
                f.setFontUnderline(true);
            }
            break;
        }
        case MD_SPAN_IMG:
            m_imageDepth = 1;
            m_imageUrl = attr(static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src);
            m_imageAlt.clear();
            return 0;
        default:
            break;
        }
        push(f);
        return 0;
    }

    int onLeaveSpan(MD_SPANTYPE type, void*)
    {
        if (m_imageDepth > 0) {
            if (type == MD_SPAN_IMG && --m_imageDepth == 0)
                m_b.insertImage(m_imageUrl, m_imageAlt, fmt());
            return 0;
        }
        flush();
        pop();
        return 0;
    }

    int onText(MD_TEXTTYPE type, const QString& s)
    {
        if (m_inCode) {
            m_code += s;
            return 0;
        }
        if (m_imageDepth > 0) {
            m_imageAlt += type == MD_TEXT_ENTITY ? decodeEntity(s) : s;
            return 0;
        }
        switch (type) {
        case MD_TEXT_NORMAL:
            emitText(s);
            break;
        case MD_TEXT_CODE:
            flush();
            m_b.insertPlain(s, fmt());
            break;
        case MD_TEXT_ENTITY:
            emitText(decodeEntity(s));
            break;
        case MD_TEXT_BR:
            flush();
            m_b.insertLineBreak(fmt());
            break;
        case MD_TEXT_SOFTBR:
            if (m_c.html)
                m_pending += QLatin1Char('\n');
            else
                m_b.insertPlain(QStringLiteral(" "), fmt());
            break;
        case MD_TEXT_HTML:
            if (m_c.html)
                m_pending += s;
            else
                m_b.insertText(s, fmt());
            break;
        case MD_TEXT_NULLCHAR:
            emitText(QString(QChar(0xFFFD)));
            break;
        default:
            emitText(s);
            break;
        }
        return 0;
    }
};

}  // namespace

LatexCut cutLatex(const QString& text)
{
    static const LatexSyntax syntax;
    LatexCut out;
    out.text.reserve(text.size());
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool lineStart = true;
    QString fence;  // the open fence, when inside fenced code
    while (i < n) {
        if (lineStart) {
            // Fenced code is left alone.
            qsizetype j = i;
            while (j < n && (text.at(j) == QLatin1Char(' ') || text.at(j) == QLatin1Char('\t')))
                ++j;
            qsizetype k = j;
            while (k < n && (text.at(k) == QLatin1Char('`') || text.at(k) == QLatin1Char('~')) && text.at(k) == text.at(j))
                ++k;
            const bool isFence = k - j >= 3;
            qsizetype end = text.indexOf(QLatin1Char('\n'), i);
            end = end < 0 ? n : end + 1;
            if (isFence && fence.isEmpty()) {
                fence = text.mid(j, k - j);
                out.text += text.mid(i, end - i);
                i = end;
                continue;
            }
            if (!fence.isEmpty()) {
                if (isFence && text.at(j) == fence.at(0) && k - j >= fence.size()
                    && text.mid(k, end - k).trimmed().isEmpty())
                    fence.clear();
                out.text += text.mid(i, end - i);
                i = end;
                continue;
            }
            lineStart = false;
        }
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            out.text += c;
            ++i;
            lineStart = true;
            continue;
        }
        if (c == QLatin1Char('\\') && i + 1 < n && text.at(i + 1).unicode() < 128
            && std::ispunct(static_cast<unsigned char>(text.at(i + 1).unicode()))) {
            out.text += text.mid(i, 2);
            i += 2;
            continue;
        }
        if (c == QLatin1Char('`')) {
            qsizetype k = i;
            while (k < n && text.at(k) == QLatin1Char('`'))
                ++k;
            const QString run = text.mid(i, k - i);
            qsizetype close = k;
            for (;;) {
                close = text.indexOf(run, close);
                if (close < 0)
                    break;
                if ((close + run.size() >= n || text.at(close + run.size()) != QLatin1Char('`')))
                    break;
                while (close < n && text.at(close) == QLatin1Char('`'))
                    ++close;
            }
            const qsizetype end = close < 0 ? k : close + run.size();
            if (!out.spansLines && QStringView(text).mid(i, end - i).contains(QLatin1Char('\n')))
                out.spansLines = true;
            out.text += text.mid(i, end - i);
            i = end;
            continue;
        }
        if (c == QLatin1Char('$')) {
            qsizetype len = 0;
            if (auto el = syntax.matchAt(text, i, &len)) {
                out.text += latexPlaceholder(int(out.formulas.size()));
                out.formulas.push_back(std::move(*el));
                for (qsizetype m = i; m < i + len; ++m)
                    if (text.at(m) == QLatin1Char('\n')) {
                        lineStart = false;
                        out.spansLines = true;
                    }
                i += len;
                continue;
            }
        }
        out.text += c;
        ++i;
    }
    return out;
}

QWidget* segmentWidget(const MdSegment& segment, const MarkdownConfig& config, int width)
{
    if (segment.isCode) {
        auto* block = new MdCodeBlock(segment.code, segment.language, config);
        return config.codeWrapper ? config.codeWrapper(block, segment.code) : block;
    }
    return new MdTextView(segment.doc, segment.handler, config.textColor, config.linkColor, nullptr, width);
}

std::vector<QWidget*> render(const QString& markdown, const MarkdownConfig& config)
{
    std::vector<QWidget*> out;
    for (const MdSegment& s : renderSegments(markdown, config))
        out.push_back(segmentWidget(s, config));
    return out;
}

namespace {
LatexCut latexCutOf(const QString& markdown, const MarkdownConfig& config)
{
    if (config.latex)
        return cutLatex(markdown);
    LatexCut cut;
    cut.text = markdown;
    return cut;
}

void parseInto(MdBuilder& builder, const QString& text, const MarkdownConfig& config)
{
    Md4cBuilder state(builder, config);
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEURLAUTOLINKS
                   | (config.html ? 0 : MD_FLAG_NOHTML);
    parser.enter_block = &Md4cBuilder::enterBlock;
    parser.leave_block = &Md4cBuilder::leaveBlock;
    parser.enter_span = &Md4cBuilder::enterSpan;
    parser.leave_span = &Md4cBuilder::leaveSpan;
    parser.text = &Md4cBuilder::text;
    const QByteArray utf8 = text.toUtf8();
    md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &state);
}
}  // namespace

std::vector<MdSegment> renderSegments(const QString& markdown, const MarkdownConfig& config)
{
    LatexCut cut = latexCutOf(markdown, config);
    MdBuilder builder(config, std::move(cut.formulas));
    parseInto(builder, cut.text, config);
    return builder.finish();
}

bool renderInto(QTextDocument* doc, MdObjectHandler* handler, const QString& markdown, const MarkdownConfig& config,
                bool replace, bool* nothing)
{
    LatexCut cut = latexCutOf(markdown, config);
    MdBuilder builder(config, std::move(cut.formulas), doc, handler, replace);
    parseInto(builder, cut.text, config);
    if (nothing)
        *nothing = !builder.builtAny();
    const std::vector<MdSegment> besides = builder.finish();
    for (const MdSegment& s : besides)
        delete s.doc;
    return besides.empty();
}

bool renderPlainLinesInto(QTextDocument* doc, MdObjectHandler* handler, const QString& table, const MarkdownConfig& config,
                          bool afterTable)
{
    LatexCut cut = latexCutOf(table, config);
    MdBuilder builder(config, std::move(cut.formulas), doc, handler);
    builder.continuePlainLines(afterTable);
    parseInto(builder, cut.text, config);
    const std::vector<MdSegment> besides = builder.finish();
    for (const MdSegment& s : besides)
        delete s.doc;
    return besides.empty();
}

std::vector<int> chunkStarts(const QString& text, int from)
{
    std::vector<int> starts{from};
    const int n = int(text.size());
    int i = from;
    QChar fenceChar;
    int fenceLen = 0;
    bool prevBlank = false;
    bool first = true;
    while (i < n) {
        int end = int(text.indexOf(QLatin1Char('\n'), i));
        const bool complete = end >= 0;
        if (!complete)
            end = n;
        const QStringView line = QStringView(text).mid(i, end - i);
        int j = 0;
        while (j < line.size() && (line[j] == QLatin1Char(' ') || line[j] == QLatin1Char('\t')))
            ++j;
        const bool blank = j == line.size();
        if (!first && fenceLen == 0 && prevBlank && !blank && j == 0)
            starts.push_back(i);
        first = false;
        // Fences: a run of three or more backticks or tildes.
        int k = j;
        while (k < line.size() && (line[k] == QLatin1Char('`') || line[k] == QLatin1Char('~')) && line[k] == line[j])
            ++k;
        if (k - j >= 3 && complete) {
            if (fenceLen == 0) {
                fenceChar = line[j];
                fenceLen = k - j;
            } else if (line[j] == fenceChar && k - j >= fenceLen && line.mid(k).trimmed().isEmpty()) {
                fenceLen = 0;
            }
        }
        prevBlank = blank && complete;
        i = complete ? end + 1 : n;
    }
    return starts;
}

namespace {
// Text past the character a cut is made before that deciding the cut may read: whether digits
// there begin a list item.
constexpr int kLookahead = 16;

// The code point at `at` (a lone surrogate as itself).
char32_t codePointAt(QStringView text, int at)
{
    const QChar c = text[at];
    if (c.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[at + 1]);
    return c.unicode();
}

// Whether a part may begin at `at`, reading no further than `limit`: whether the text from there
// on, read by itself, begins a paragraph with the inline content it has in the text around. A
// letter of any script, a tag, and any other character outside ASCII that is seen (punctuation,
// symbols, digits of other scripts) do; so do digits unless they could number a list item, and
// inline markup that opens no block (emphasis, a code span, a link or picture, a formula, an
// entity). Blanks, the marks of list items, headings, quotes, rules, fences, tables and link
// definitions, and characters that join the one before them (combining marks, joiners, the second
// half of a surrogate pair) never do. What cannot be told before `limit` does not.
bool beginsPart(QStringView text, int at, int limit)
{
    if (at >= limit)
        return false;
    const QChar c = text[at];
    if (c == QLatin1Char('<') || c.isLetter())
        return true;
    // The marks of the same kind from `at` on, and whether one of another kind follows them on
    // the line (before `limit`).
    int run = at;
    while (run < limit && text[run] == c)
        ++run;
    auto more = [&] {
        for (int k = run; k < limit && text[k] != QLatin1Char('\n'); ++k)
            if (text[k] != QLatin1Char(' ') && text[k] != QLatin1Char('\t') && text[k] != c)
                return true;
        return false;
    };
    switch (c.unicode()) {
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
        // An ordered list's number is one to nine digits followed by "." or ")".
        int k = at;
        while (k < limit && k - at < 10 && text[k].unicode() >= '0' && text[k].unicode() <= '9')
            ++k;
        if (k - at >= 10)
            return true;
        return k < limit && text[k] != QLatin1Char('.') && text[k] != QLatin1Char(')');
    }
    case '*':
    case '-':
    case '+':
    case '_':
        // Not a list item ("* ", "- ", "+ ") or a rule (marks and blanks alone).
        return at + 1 < limit && !text[at + 1].isSpace() && more();
    case '#':
        // A heading's marks are followed by a blank.
        return run < limit && (run - at > 6 || !text[run].isSpace());
    case '`':
    case '~':
        return run < limit && run - at < 3;  // three or more open a fence
    case '[':
        // "[label]: address" defines a link.
        for (int k = at + 1; k < limit && text[k] != QLatin1Char('\n'); ++k)
            if (text[k] == QLatin1Char(']'))
                return k + 1 < limit && text[k + 1] != QLatin1Char(':');
        return false;
    case '!': case '$': case '&': case '\\': case '"': case '\'': case '(': case ')': case ',': case '.':
    case ':': case ';': case '?': case '@': case '/': case '%': case '^': case '{': case '}': case ']':
    case '=':
        return true;
    default:
        break;
    }
    if (c.unicode() < 0x80 || c.isLowSurrogate())
        return false;
    switch (QChar::category(codePointAt(text, at))) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Other:
        return true;
    default:
        return false;
    }
}

bool isVoidElement(QStringView name)
{
    static const char* const kNames[] = {"area", "base", "br", "col", "embed", "hr", "img", "input",
                                         "link", "meta", "param", "source", "track", "wbr"};
    for (const char* n : kNames)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Reads a paragraph's text a character at a time and follows what inline markup is open: a tag
// being written, a link's text or destination, a formula, a code span, an entity; and whether
// the emphasis marks and the HTML elements opened since the part began are closed again.
class InlineState {
public:
    // Reads the character at `i`; returns the index of the last character read (an escaped
    // character is read with its backslash).
    int read(QStringView text, int i, int start)
    {
        const QChar c = text[i];
        m_escaped = false;
        if (m_entity >= 0) {
            const bool name = c.isLetterOrNumber() || (c == QLatin1Char('#') && i == m_entity + 1);
            if (c == QLatin1Char(';') || !name || i - m_entity > 32) {
                m_entity = -1;
                if (c == QLatin1Char(';'))
                    return i;
            }
        }
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            // An escaped character is text, and no place to cut is next to it.
            m_escaped = true;
            return i + 1;
        }
        if (m_dest > 0) {
            if (c == QLatin1Char('('))
                ++m_dest;
            else if (c == QLatin1Char(')') || c == QLatin1Char('\n'))
                m_dest = c == QLatin1Char('\n') ? 0 : m_dest - 1;
            return i;
        }
        if (m_tagStart >= 0) {
            if (c == QLatin1Char('>'))
                closeTag(text, i);
            return i;
        }
        switch (c.unicode()) {
        case '$':
            // Two dollar signs open or close a formula of its own line.
            if (!(m_dollars & 1) && !(m_ticks & 1) && i + 1 < text.size() && text[i + 1] == QLatin1Char('$')) {
                m_display = !m_display;
                return i + 1;
            }
            if (!m_display)
                ++m_dollars;
            return i;
        case '`': ++m_ticks; return i;
        default: break;
        }
        if (m_display || (m_dollars & 1) || (m_ticks & 1))
            return i;
        switch (c.unicode()) {
        case '[': ++m_brackets; break;
        case ']': m_brackets = qMax(0, m_brackets - 1); break;
        case '(':
            if (i > start && text[i - 1] == QLatin1Char(']') && m_brackets == 0)
                m_dest = 1;
            break;
        case '<':
            // A tag begins with a name, an end tag's slash, or a comment's or declaration's mark.
            if (i + 1 < text.size()
                && (text[i + 1].isLetter() || text[i + 1] == QLatin1Char('/') || text[i + 1] == QLatin1Char('!')
                    || text[i + 1] == QLatin1Char('?')))
                m_tagStart = i;
            break;
        case '&': m_entity = i; break;
        case '*':
        case '_':
        case '~': readDelimiter(text, i, start); break;
        default: break;
        }
        return i;
    }
    // Whether the text read so far is outside all inline markup: a cut after it breaks none.
    bool outside() const
    {
        return !m_escaped && !m_inDelimiter && m_tagStart < 0 && m_dest == 0 && m_brackets == 0 && m_entity < 0
               && !m_display && !(m_dollars & 1) && !(m_ticks & 1);
    }
    // Whether emphasis and elements opened since the part began are all closed again.
    bool balanced() const { return m_emphasis == 0 && m_openTags == 0; }

private:
    // A run of "*", "_" or "~" opens or closes emphasis once it ends: one mark italics, two bold
    // (or strikethrough), three both. Within a word, low lines are letters of it.
    void readDelimiter(QStringView text, int i, int start)
    {
        const QChar c = text[i];
        if (i + 1 < text.size() && text[i + 1] == c) {
            m_inDelimiter = true;
            return;
        }
        m_inDelimiter = false;
        int first = i;
        while (first > start && text[first - 1] == c)
            --first;
        if (c == QLatin1Char('_') && first > start && text[first - 1].isLetterOrNumber() && i + 1 < text.size()
            && text[i + 1].isLetterOrNumber())
            return;
        const int length = i - first + 1;
        const int kind = c == QLatin1Char('*') ? 0 : c == QLatin1Char('_') ? 2 : 4;
        if (c == QLatin1Char('~'))
            m_emphasis ^= 1 << kind;
        else if (length == 1)
            m_emphasis ^= 1 << kind;
        else if (length == 2)
            m_emphasis ^= 2 << kind;
        else
            m_emphasis ^= 3 << kind;
    }

    void closeTag(QStringView text, int i)
    {
        const QStringView tag = text.mid(m_tagStart + 1, i - m_tagStart - 1);
        m_tagStart = -1;
        const bool end = tag.startsWith(QLatin1Char('/'));
        qsizetype e = end ? 1 : 0;
        while (e < tag.size() && (tag[e].isLetterOrNumber() || tag[e] == QLatin1Char('-')))
            ++e;
        const QStringView name = tag.mid(end ? 1 : 0, e - (end ? 1 : 0));
        if (name.isEmpty() || !name.front().isLetter())
            return;
        if (end)
            m_openTags = qMax(0, m_openTags - 1);
        else if (!tag.endsWith(QLatin1Char('/')) && !isVoidElement(name))
            ++m_openTags;
    }

    int m_dollars = 0, m_ticks = 0, m_brackets = 0, m_dest = 0;
    int m_tagStart = -1, m_entity = -1;
    int m_emphasis = 0;  // bits of italics and bold by "*", by "_", and strikethrough
    int m_openTags = 0;
    bool m_escaped = false;
    bool m_inDelimiter = false;
    bool m_display = false;
};

// A place to cut, found while reading a part: how good it is (lower is better) and where.
struct CutCandidate {
    int at = -1;
    bool soft = false;      // at a blank, a line break or between two tags
    bool balanced = false;  // no emphasis or element open across it
};

// The positions from `from` to `to` of `text` (which ends at `limit`) at which `type` finds a
// boundary, as flags indexed from `from`.
std::vector<bool> boundariesIn(QStringView text, int from, int to, int limit, QTextBoundaryFinder::BoundaryType type)
{
    std::vector<bool> at(size_t(to - from + 1), false);
    // The finder reads the text from a place the part may begin at (rules such as pairs of
    // regional indicators count from there), to what the cut may read.
    QTextBoundaryFinder finder(type, text.data() + from, limit - from);
    for (qsizetype b = finder.toNextBoundary(); b >= 0 && b <= to - from; b = finder.toNextBoundary())
        at[size_t(b)] = true;
    return at;
}

// Positions from `from` to `to` that lie inside a run of ASCII that reads as an address (with
// "://", "www." or "@"): a cut there would break a link the parser makes of it.
std::vector<bool> insideAddresses(QStringView text, int from, int to, int limit)
{
    std::vector<bool> inside(size_t(to - from + 1), false);
    auto inRun = [](QChar c) {
        return c.unicode() > ' ' && c.unicode() < 0x7f && c != QLatin1Char('<') && c != QLatin1Char('>');
    };
    int i = from;
    while (i < limit) {
        if (!inRun(text[i])) {
            ++i;
            continue;
        }
        int e = i;
        while (e < limit && inRun(text[e]))
            ++e;
        const QStringView run = text.mid(i, e - i);
        if (run.contains(QLatin1String("://")) || run.contains(QLatin1String("www."), Qt::CaseInsensitive)
            || run.contains(QLatin1Char('@')))
            for (int p = qMax(i + 1, from); p < e && p <= to; ++p)
                inside[size_t(p - from)] = true;
        i = e;
    }
    return inside;
}

// Where the room of a part that begins at `start` ends: kPartChars on, or sooner where the text
// holds kMaxPartPieces marks of inline markup (each may begin a run of its own format, and a
// paragraph that streams in builds its last part again with every piece); -1 when the text ends
// before.
int roomEnd(QStringView text, int start)
{
    const int n = int(text.size());
    const int most = start + kPartChars;
    int pieces = 0;
    for (int i = start; i < most; ++i) {
        if (i >= n)
            return -1;
        switch (text[i].unicode()) {
        case '*': case '_': case '~': case '`': case '$': case '<': case '[': case '&':
            // A run of one mark counts once.
            if ((i == start || text[i - 1] != text[i]) && ++pieces > kMaxPartPieces)
                return i;
            break;
        default:
            break;
        }
    }
    return most;
}

// The next cut of a paragraph's text after `start` (a cut or where the part may begin), and
// whether a line of another kind follows it (`ends`: no cut is made after that); -1 when the text
// is not yet long enough to decide, or no place to cut exists. What decides it lies before
// `start` + kMaxPartChars + kLookahead, so a cut, once made, stays as the text grows.
int nextCut(QStringView text, int start, bool& ends)
{
    const int n = int(text.size());
    ends = false;
    // The room of a part: a cut is looked for in its second half, once all of it is there.
    const int hi = roomEnd(text, start);
    if (hi < 0)
        return -1;
    int limit = hi + kLookahead;
    if (limit > n)
        return -1;
    const int lo = start + (hi - start) / 2;
    InlineState state;
    std::vector<CutCandidate> candidates;
    int softBalanced = -1;
    int i = start;
    for (; i < hi; ++i) {
        const QChar c = text[i];
        i = state.read(text, i, start);
        if (i >= hi)
            break;
        if (c == QLatin1Char('\n') && !beginsPart(text, i + 1, limit)) {
            // A line of another kind: what follows is cut no more.
            ends = true;
            break;
        }
        const int at = i + 1;
        if (at < lo || !state.outside() || !beginsPart(text, at, limit))
            continue;
        const bool soft = c == QLatin1Char(' ') || c == QLatin1Char('\n')
                          || (c == QLatin1Char('>') && text[at] == QLatin1Char('<'));
        const bool balanced = state.balanced();
        if (soft && balanced)
            softBalanced = at;
        else if (softBalanced < 0)
            candidates.push_back({at, soft, balanced});
    }
    if (softBalanced >= 0)
        return softBalanced;
    if (!candidates.empty()) {
        // None at a blank outside emphasis: the best of the rest, at the boundary of a character
        // (never inside a surrogate pair or a cluster of combining marks), where a line may break
        // (between Chinese characters, after a hyphen), outside an address, the last of the best.
        const std::vector<bool> graphemes = boundariesIn(text, start, hi, limit, QTextBoundaryFinder::Grapheme);
        const std::vector<bool> lines = boundariesIn(text, start, hi, limit, QTextBoundaryFinder::Line);
        const std::vector<bool> addresses = insideAddresses(text, start, hi, limit);
        int best = -1;
        int bestRank = std::numeric_limits<int>::max();
        for (const CutCandidate& k : candidates) {
            const size_t at = size_t(k.at - start);
            if (!k.soft && !graphemes[at])
                continue;
            const int kind = k.soft ? 0 : lines[at] ? 1 : 2;
            const int rank = 4 * (int(addresses[at]) + int(!k.balanced)) + kind;
            if (rank <= bestRank) {
                bestRank = rank;
                best = k.at;
            }
        }
        if (best >= 0)
            return best;
    }
    if (ends)
        return -1;
    // Inline markup open across the whole room (a long formula, code span or link): the first
    // place outside it, up to a bound; past that, it is taken for text.
    const int most = start + kMaxPartChars;
    limit = most + kLookahead;
    if (limit > n)
        return -1;
    const std::vector<bool> graphemes = boundariesIn(text, start, most, limit, QTextBoundaryFinder::Grapheme);
    for (i = hi; i < most; ++i) {
        const QChar c = text[i];
        i = state.read(text, i, start);
        if (i >= most)
            break;
        if (c == QLatin1Char('\n') && !beginsPart(text, i + 1, limit)) {
            ends = true;
            return -1;
        }
        const int at = i + 1;
        if (state.outside() && graphemes[size_t(at - start)] && beginsPart(text, at, limit))
            return at;
    }
    for (int at = most; at >= most - kPartChars / 2; --at)
        if (graphemes[size_t(at - start)] && beginsPart(text, at, limit))
            return at;
    return -1;
}
}  // namespace

std::vector<int> paragraphCuts(QStringView text, int from, int most)
{
    std::vector<int> cuts;
    const int n = int(text.size());
    if (from < 0 || from >= n || !beginsPart(text, from, qMin(n, from + kLookahead)))
        return cuts;
    int start = from;
    while (int(cuts.size()) < most) {
        bool ends = false;
        const int cut = nextCut(text, start, ends);
        if (cut < 0)
            break;
        cuts.push_back(cut);
        if (ends)
            break;
        start = cut;
    }
    return cuts;
}

}  // namespace md
