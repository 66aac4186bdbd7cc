#include "zo_html_support.h"

#include <gumbo.h>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace {
// Elements nested deeper than this show what they hold as plain text: the span tree and the
// walks over it stay shallow whatever a reply nests.
constexpr int kMaxHtmlDepth = 64;

// What of one text goes to the HTML parser. The parser's time and memory grow faster than the
// text on elements left open or nested deep, so the tags are counted before it runs: the part it
// reads ends before the tag that would leave more than kMaxOpenTags elements open, the tag past
// kMaxHtmlTags, or the tag that ends past kMaxHtmlChars characters. What follows shows as its
// text, as elements nested past kMaxHtmlDepth do.
//
// That count follows ordinary markup closely, but the elements the parser opens again depend on
// where each tag stands (a <caption> or <td> outside a table, an end tag out of scope, a tag in
// <select> or <svg>), and a count that misses one of them misses it for every element opened
// again after it. So the count only chooses where the part read ends; the bound is on what the
// parser builds (HtmlParseBudget): past it, the whole text shows as its text.
constexpr int kMaxOpenTags = kMaxHtmlDepth;
constexpr int kMaxHtmlTags = 2048;
constexpr qsizetype kMaxHtmlChars = 32 * 1024;

// The memory the parser takes for one text, in all (what it frees counts too).
constexpr size_t kMaxHtmlParseBytes = 4 * 1024 * 1024;

// The parser's memory for one text: it builds every node (element, text) and every string and
// list of the tree in blocks taken from here, and the budget counts them. A parse that would
// build more than kMaxHtmlNodes nodes or take more than kMaxHtmlParseBytes is stopped where it
// is: the allocation jumps back to parse(), past the parser's own frames (C code, which holds
// nothing else: all it has is in these blocks), and the blocks go with the budget. Its time
// follows the nodes and bytes it builds, so it stays within a few milliseconds however the
// markup is written.
class HtmlParseBudget {
public:
    HtmlParseBudget() = default;
    HtmlParseBudget(const HtmlParseBudget&) = delete;
    HtmlParseBudget& operator=(const HtmlParseBudget&) = delete;
    ~HtmlParseBudget()
    {
        for (void* b : m_blocks)
            std::free(b);
    }

    // The tree of `utf8`, valid while the budget lives; nullptr when it passes the bounds.
    GumboOutput* parse(const QByteArray& utf8)
    {
        GumboOptions options = kGumboDefaultOptions;
        options.allocator = &HtmlParseBudget::allocate;
        options.deallocator = &HtmlParseBudget::deallocate;
        options.userdata = this;
        // The errors are never read; each would copy the stack of open elements.
        options.max_errors = 0;
        if (setjmp(m_over) != 0)
            return nullptr;
        return gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size()));
    }

private:
    static constexpr size_t kAlign = alignof(std::max_align_t);
    static constexpr size_t kBlockBytes = 64 * 1024;

    static void* allocate(void* userdata, size_t bytes)
    {
        auto* self = static_cast<HtmlParseBudget*>(userdata);
        // Every node is a block of its own of this size: counting them counts at least the nodes.
        if (bytes == sizeof(GumboNode) && ++self->m_nodes > kMaxHtmlNodes)
            std::longjmp(self->m_over, 1);
        const size_t size = (qMax<size_t>(bytes, 1) + kAlign - 1) / kAlign * kAlign;
        self->m_bytes += size;
        if (self->m_bytes > kMaxHtmlParseBytes)
            std::longjmp(self->m_over, 1);
        if (size > self->m_left) {
            // A large block is one of its own; a small one starts a new block of blocks.
            const bool own = size > kBlockBytes / 4;
            void* block = std::malloc(own ? size : kBlockBytes);
            if (!block)
                std::longjmp(self->m_over, 1);
            self->m_blocks.push_back(block);
            if (own)
                return block;
            self->m_next = static_cast<char*>(block);
            self->m_left = kBlockBytes;
        }
        void* out = self->m_next;
        self->m_next += size;
        self->m_left -= size;
        return out;
    }
    // Blocks are freed together, with the budget.
    static void deallocate(void*, void*) {}

    std::jmp_buf m_over;
    std::vector<void*> m_blocks;
    char* m_next = nullptr;
    size_t m_left = 0;
    size_t m_bytes = 0;
    int m_nodes = 0;
};

// Elements that hold nothing, and elements that close when one of their kind (or their parent's
// end) follows: neither stays open.
bool leavesNothingOpen(QStringView name)
{
    static const char* const kNames[] = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link",
                                         "meta", "param", "source", "track", "wbr", "p", "li", "dt", "dd",
                                         "option", "optgroup", "tr", "td", "th", "rb", "rt", "rp", "tbody",
                                         "thead", "tfoot", "colgroup"};
    for (const char* n : kNames)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The name a tag's text (what lies between "<" and ">") starts with, after a "/" when `end`.
QStringView tagName(QStringView tag, bool end)
{
    const qsizetype from = end ? 1 : 0;
    qsizetype e = from;
    while (e < tag.size() && (tag.at(e).isLetterOrNumber() || tag.at(e) == QLatin1Char('-')))
        ++e;
    return tag.mid(from, e - from);
}

// Elements the parser keeps in its list of active formatting elements: closed by the end tag of
// an element around them, they are opened again (cloned) before the next text or inline tag.
bool isFormattingElement(QStringView name)
{
    static const char* const kNames[] = {"a", "b", "big", "code", "em", "font", "i", "nobr",
                                         "s", "small", "strike", "strong", "tt", "u"};
    for (const char* n : kNames)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Elements that put a marker in that list (what they hold is not opened again past them).
bool isFormattingScope(QStringView name)
{
    static const char* const kNames[] = {"applet", "object", "marquee", "td", "th", "caption", "template"};
    for (const char* n : kNames)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Start tags before which the parser does not open the formatting elements again (elements of
// blocks, lists, tables and the document's frame); before any other, and before text, it does.
bool keepsFormattingClosed(QStringView name)
{
    static const char* const kNames[] = {
        "address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div", "dl",
        "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "main", "menu", "nav", "ol",
        "p", "section", "summary", "ul", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "listing", "form",
        "li", "dd", "dt", "plaintext", "table", "caption", "colgroup", "col", "tbody", "thead", "tfoot",
        "tr", "td", "th", "hr", "html", "body", "head", "frameset", "frame", "base", "basefont", "bgsound",
        "link", "meta", "noframes", "script", "style", "template", "title", "textarea", "iframe",
        "noembed", "noscript"};
    for (const char* n : kNames)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The elements the parser holds while it reads, followed as it builds them: the stack of open
// elements and the list of active formatting elements. An element closed by the end tag of one
// around it leaves the stack but stays in the list, and the parser opens a copy of it before the
// next text or inline tag; that copy is an element built like any other.
class HtmlOpenCount {
public:
    // The elements opened again before text or the start tag `name` (empty: text).
    int reopened(QStringView name) const
    {
        if (!name.isEmpty() && keepsFormattingClosed(name))
            return 0;
        int n = 0;
        for (auto it = m_active.rbegin(); it != m_active.rend() && !it->marker && !it->open; ++it)
            ++n;
        return n;
    }
    int open() const { return int(m_open.size()); }

    // Opens what reopened() counts, before text or the start tag `name`.
    void reopen(QStringView name)
    {
        const int n = reopened(name);
        for (size_t k = m_active.size() - size_t(n); k < m_active.size(); ++k) {
            m_active[k].open = true;
            m_open.push_back({m_active[k].name, true});
        }
    }
    void start(QStringView name, QStringView tag, bool opens)
    {
        reopen(name);
        if (!opens)
            return;
        const bool formatting = isFormattingElement(name);
        m_open.push_back({name, formatting});
        if (isFormattingScope(name))
            m_active.push_back({name, {}, true, true});
        if (formatting) {
            // Of three like ones (same name and attributes) since the last marker, the earliest
            // goes from the list.
            int like = 0;
            for (auto it = m_active.rbegin(); it != m_active.rend() && !it->marker; ++it) {
                if (it->name.compare(name, Qt::CaseInsensitive) == 0 && it->tag == tag && ++like == 3) {
                    m_active.erase(std::next(it).base());
                    break;
                }
            }
            m_active.push_back({name, tag, true, false});
        }
    }
    void end(QStringView name)
    {
        if (isFormattingElement(name)) {
            // The last of its name in the list goes from it, and from the stack with what is
            // open inside it.
            for (auto it = m_active.rbegin(); it != m_active.rend() && !it->marker; ++it) {
                if (it->name.compare(name, Qt::CaseInsensitive) != 0)
                    continue;
                m_active.erase(std::next(it).base());
                closeInnermost(name);
                return;
            }
        }
        if (!closeInnermost(name))
            return;
        if (isFormattingScope(name)) {
            while (!m_active.empty()) {
                const bool marker = m_active.back().marker;
                m_active.pop_back();
                if (marker)
                    break;
            }
        }
    }

private:
    struct Open {
        QStringView name;
        bool formatting = false;
    };
    struct Active {
        QStringView name;
        QStringView tag;  // the whole start tag: its attributes tell like ones apart
        bool open = true;
        bool marker = false;
    };
    // Closes the innermost open element of `name` and those inside it; whether there was one.
    // Formatting elements closed so stay in the list, closed.
    bool closeInnermost(QStringView name)
    {
        for (size_t k = m_open.size(); k > 0; --k) {
            if (m_open[k - 1].name.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            for (size_t j = k - 1; j < m_open.size(); ++j)
                if (m_open[j].formatting)
                    markClosed(m_open[j].name);
            m_open.resize(k - 1);
            return true;
        }
        return false;
    }
    void markClosed(QStringView name)
    {
        for (auto it = m_active.rbegin(); it != m_active.rend() && !it->marker; ++it)
            if (it->open && it->name.compare(name, Qt::CaseInsensitive) == 0) {
                it->open = false;
                return;
            }
    }
    std::vector<Open> m_open;
    std::vector<Active> m_active;
};

// The length of the beginning of `text` the parser reads (all of it when it keeps to the bounds).
// The elements it holds are followed as it builds them (HtmlOpenCount): a start tag opens one (a
// "/" before its ">" changes nothing), an end tag closes the innermost open one of its name and
// those inside it, and the copies of formatting elements opened again count as elements built and
// opened. What would build more than kMaxHtmlTags elements or leave more than kMaxOpenTags open is
// not read.
qsizetype htmlParsedLength(QStringView text)
{
    HtmlOpenCount count;
    int built = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype lt = text.indexOf(QLatin1Char('<'), i);
        if (lt < 0)
            lt = text.size();
        const qsizetype gt = lt < text.size() ? text.indexOf(QLatin1Char('>'), lt + 1) : -1;
        // Of "<<b>" the tag is "<b>": the first "<" is text.
        if (gt >= 0)
            lt = text.lastIndexOf(QLatin1Char('<'), gt);
        // Text before the tag opens again what was closed around it.
        if (lt > i && !QStringView(text).mid(i, lt - i).trimmed().isEmpty()) {
            const int again = count.reopened({});
            if (built + again > kMaxHtmlTags || count.open() + again > kMaxOpenTags)
                return i;
            built += again;
            count.reopen({});
        }
        if (gt < 0)
            break;  // no tag follows
        const QStringView tag = text.mid(lt + 1, gt - lt - 1);
        const bool end = tag.startsWith(QLatin1Char('/'));
        const QStringView name = tagName(tag, end);
        const bool element = !name.isEmpty() && name.front().isLetter();
        const bool opens = !end && element && !leavesNothingOpen(name);
        const int again = !end && element ? count.reopened(name) : 0;
        if (gt + 1 > kMaxHtmlChars || built + again + 1 > kMaxHtmlTags
            || count.open() + again + (opens ? 1 : 0) > kMaxOpenTags)
            return lt;
        built += again + 1;
        if (!end && element)
            count.start(name, tag, opens);
        else if (end && !name.isEmpty())
            count.end(name);
        i = gt + 1;
    }
    // Text after the last tag read costs the parser no more than its length.
    return text.size();
}

// The text with every match of htmlRep taken out, in one pass.
QString withoutTags(QStringView text)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype lt = text.indexOf(QLatin1Char('<'), i);
        const qsizetype gt = lt < 0 ? -1 : text.indexOf(QLatin1Char('>'), lt + 1);
        if (gt < 0) {
            out += text.mid(i);
            break;
        }
        out += text.mid(i, lt - i);
        i = gt + 1;
    }
    return out;
}

// The text below `node`, in document order, gathered without recursion.
QString gumboTextOf(GumboNode* node)
{
    QByteArray out;
    std::vector<GumboNode*> pending{node};
    while (!pending.empty()) {
        GumboNode* n = pending.back();
        pending.pop_back();
        if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA) {
            out += n->v.text.text;
        } else if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) {
            const GumboVector& children = n->v.element.children;
            for (unsigned i = children.length; i > 0; --i)
                pending.push_back(static_cast<GumboNode*>(children.data[i - 1]));
        }
    }
    return QString::fromUtf8(out);
}
}  // namespace

const QRegularExpression& htmlRep()
{
    static const QRegularExpression re(QStringLiteral("<[^>]*>"), QRegularExpression::MultilineOption);
    return re;
}

SpanNodePtr HtmlToSpanVisitor::emptyElement() const
{
    return std::make_shared<ElementSpan>(QString(), QMap<QString, QString>(), m_parentStyle);
}

std::vector<SpanNodePtr> HtmlToSpanVisitor::toVisit(const std::vector<GumboInternalNode*>& nodes)
{
    m_result.clear();
    for (GumboInternalNode* n : nodes) {
        SpanNodePtr holder = emptyElement();
        m_result.push_back(holder);
        m_stack.push_back(holder);
        visit(n);
        m_stack.pop_back();
    }
    std::vector<SpanNodePtr> out = m_result;
    m_result.clear();
    m_stack.clear();
    return out;
}

void HtmlToSpanVisitor::visit(GumboInternalNode* node)
{
    GumboNode* n = reinterpret_cast<GumboNode*>(node);
    switch (n->type) {
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
        visitElement(node);
        break;
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
        visitText(QString::fromUtf8(n->v.text.text));
        break;
    default:
        break;
    }
}

void HtmlToSpanVisitor::visitElement(GumboInternalNode* node)
{
    GumboNode* n = reinterpret_cast<GumboNode*>(node);
    if (m_depth >= kMaxHtmlDepth) {
        visitText(gumboTextOf(n));
        return;
    }
    const GumboElement& e = n->v.element;
    MdElement el;
    if (e.tag != GUMBO_TAG_UNKNOWN) {
        el.tag = QString::fromUtf8(gumbo_normalized_tagname(e.tag));
    } else {
        GumboStringPiece piece = e.original_tag;
        gumbo_tag_from_original_text(&piece);
        el.tag = QString::fromUtf8(piece.data, int(piece.length)).toLower();
    }
    for (unsigned i = 0; i < e.attributes.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
        el.attributes.insert(QString::fromUtf8(a->name), QString::fromUtf8(a->value));
    }
    SpanNodePtr span = m_visitor.spanFor(el, m_parentStyle);
    if (!span->canHoldChildren()) {
        SpanNodePtr wrap = emptyElement();
        wrap->addChild(span);
        span = wrap;
    }
    if (!m_stack.empty() && m_stack.back()->canHoldChildren())
        m_stack.back()->addChild(span);
    m_stack.push_back(span);
    ++m_depth;
    for (unsigned i = 0; i < e.children.length; ++i)
        visit(static_cast<GumboInternalNode*>(e.children.data[i]));
    --m_depth;
    m_stack.pop_back();
}

void HtmlToSpanVisitor::visitText(const QString& text)
{
    if (!m_stack.empty() && m_stack.back()->canHoldChildren())
        m_stack.back()->addChild(std::make_shared<TextSpan>(text, QTextCharFormat()));
}

std::vector<SpanNodePtr> parseHtml(const QString& text, const QTextCharFormat& parentStyle, const MdNodeVisitor& visitor)
{
    static const QRegularExpression breaks(QStringLiteral("(\\r?\\n)|(\\r?\\t)|(\\r)"));
    QString cleaned = text;
    cleaned.remove(breaks);
    if (!cleaned.contains(htmlRep()))
        return {std::make_shared<TextSpan>(text, QTextCharFormat())};
    qsizetype parsed = htmlParsedLength(cleaned);
    if (parsed < cleaned.size() && parsed > 0 && cleaned.at(parsed - 1).isHighSurrogate())
        --parsed;
    const QString rest = withoutTags(QStringView(cleaned).mid(parsed));
    const QByteArray utf8 = QStringView(cleaned).left(parsed).toUtf8();
    HtmlParseBudget budget;
    GumboOutput* out = budget.parse(utf8);
    if (!out)
        return {std::make_shared<TextSpan>(withoutTags(cleaned), QTextCharFormat())};
    // The fragment's top-level nodes: the children of <body>.
    std::vector<GumboInternalNode*> nodes;
    GumboNode* root = out->root;
    for (unsigned i = 0; i < root->v.element.children.length; ++i) {
        auto* child = static_cast<GumboNode*>(root->v.element.children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY) {
            for (unsigned j = 0; j < child->v.element.children.length; ++j)
                nodes.push_back(static_cast<GumboInternalNode*>(child->v.element.children.data[j]));
        }
    }
    HtmlToSpanVisitor v(parentStyle, visitor);
    std::vector<SpanNodePtr> spans = v.toVisit(nodes);
    if (!rest.isEmpty())
        spans.push_back(std::make_shared<TextSpan>(rest, QTextCharFormat()));
    return spans;
}
