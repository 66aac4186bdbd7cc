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
// What a part may begin with: a letter continues the paragraph's text wherever it stands; a tag
// stays a tag. Marks of lists, quotes, headings, tables, code and rules begin with neither.
bool beginsPart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('<');
}
}  // namespace

std::vector<int> paragraphCuts(QStringView text, int from)
{
    std::vector<int> cuts;
    const int n = int(text.size());
    if (from < 0 || from >= n || !beginsPart(text[from]))
        return cuts;
    int start = from;
    // A cut is looked for in the second half of each part's room, once all of the room is there.
    while (start + kPartChars < n) {
        int cut = -1;
        int dollars = 0, ticks = 0, brackets = 0;
        bool inTag = false, ends = false;
        for (int i = start; i < start + kPartChars; ++i) {
            const QChar c = text[i];
            const QChar next = text[i + 1];
            switch (c.unicode()) {
            case '$': ++dollars; break;
            case '`': ++ticks; break;
            case '[': ++brackets; break;
            case ']': brackets = qMax(0, brackets - 1); break;
            case '<': inTag = true; break;
            case '>': inTag = false; break;
            case '\\': ++i; continue;  // an escaped character is text (and is no place to cut)
            default: break;
            }
            if (c == QLatin1Char('\n') && !beginsPart(next)) {
                // A line of another kind: what follows is cut no more.
                ends = true;
                break;
            }
            if (i + 1 - start < kPartChars / 2 || !beginsPart(next) || inTag || brackets > 0 || (dollars & 1) || (ticks & 1))
                continue;
            if (c == QLatin1Char(' ') || c == QLatin1Char('\n') || (c == QLatin1Char('>') && next == QLatin1Char('<')))
                cut = i + 1;
        }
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
