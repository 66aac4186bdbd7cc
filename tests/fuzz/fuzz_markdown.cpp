// fuzz-sources: client/markdown/md_renderer.cpp client/markdown/md_builder.cpp client/markdown/md_table_bands.cpp client/markdown/md_config.cpp client/markdown/md_spans.cpp client/markdown/md_text_view.cpp client/markdown/md_pictures.cpp client/markdown/md_code_block.cpp client/markdown/latex.cpp client/markdown/zo_custom_node.cpp client/markdown/zo_html_support.cpp client/markdown/tex/tex_parser.cpp client/markdown/tex/tex_layout.cpp client/markdown/tex/tex_font.cpp client/markdown/zo_common_codewrapper.cpp client/kit/zo_audio_player.cpp client/service/zo_network_cache.cpp client/service/zo_reply.cpp client/service/zo_cache_name.cpp client/service/zo_globalvar.cpp client/service/zo_log.cpp client/service/zo_paths.cpp client/kit/zo_player_widget.cpp client/kit/zo_pictures.cpp client/kit/zo_icons.cpp client/kit/zo_progress.cpp client/state/root_state.cpp plugins/src/plugin_registry.cpp plugins/include/velnor/audio_playback.h plugins/src/audio_playback.cpp plugins/src/engine_loader.cpp client/kit/zo_common_overlay.cpp client/kit/zo_common_overlay.h client/kit/zo_theme_style.cpp client/service/zo_task.cpp client/kit/zo_theme.cpp client/gen_l10n/app_localizations.cpp client/service/zo_memory.cpp client/kit/zo_layers.cpp client/kit/zo_picture_decode.cpp
// fuzz-runs: 1400
// fuzz-seconds: 80
// The markdown view's builder: any reply text (with TeX and, in the bot panel, inline HTML)
// builds its documents and they lay out at a chat's width, as a view shows them (a text that
// holds the thread too long is a timeout); no table shows more cells or columns than its bound;
// the build is the same each time, and the chunks a growing text is cut into, and the parts of
// a long paragraph (at the boundaries of characters, also without a blank), start in order
// inside the text; the HTML of a text builds a tree within its bound of nodes.

#include "markdown/md_renderer.h"
#include "markdown/md_table_bands.h"
#include "markdown/md_spans.h"
#include "markdown/md_text_view.h"
#include "markdown/zo_html_support.h"
#include "fuzz_support.h"

#include <QApplication>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QWidget>

namespace {

// Lays the document out as a view at `width` does (its objects measured by its handler, pictures
// as links, the bands of a long table given their columns first).
void layOut(QTextDocument* doc, MdObjectHandler* handler, int width)
{
    doc->setDocumentMargin(0);
    handler->registerOn(doc);
    MdTableBands::alignColumns(doc, false, width);
    doc->setTextWidth(width);
    FUZZ_CHECK(doc->size().height() >= 0);
}

QStringList build(const QString& text, const MarkdownConfig& config, bool layout = false)
{
    QStringList out;
    for (const MdSegment& s : md::renderSegments(text, config)) {
        out << (s.doc ? s.doc->toPlainText() : QStringLiteral("<code>") + s.code);
        if (layout && s.doc) {
            int cells = 0;
            for (QTextFrame* f : s.doc->rootFrame()->childFrames())
                if (auto* table = qobject_cast<QTextTable*>(f)) {
                    FUZZ_CHECK(table->columns() <= MdBuilder::kMaxTableColumns);
                    cells += table->rows() * table->columns();
                }
            FUZZ_CHECK(cells <= MdBuilder::kMaxTableCells);
            layOut(s.doc, s.handler, 600);
        }
        delete s.doc;
    }
    return out;
}

// The cuts of a paragraph: in order inside it, at most `room` apart, each at the boundary of a
// character, before a character that continues a paragraph (no blank, no mark of a quote, table,
// heading or list item, nothing that joins the character before it).
void checkCuts(const QString& text, const std::vector<int>& cuts, int room)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int before = 0;
    for (int c : cuts) {
        FUZZ_CHECK(c > before && c < text.size() && c - before <= room);
        graphemes.setPosition(c);
        FUZZ_CHECK(graphemes.isAtBoundary());
        const QChar next = text.at(c);
        FUZZ_CHECK(!next.isSpace() && !next.isMark() && !next.isLowSurrogate());
        FUZZ_CHECK(next != QLatin1Char('>') && next != QLatin1Char('|'));
        FUZZ_CHECK(!QStringView(u"*-+").contains(next) || (c + 1 < text.size() && !text.at(c + 1).isSpace()));
        before = c;
    }
}

// The bytes as letters of several scripts (Latin, Greek, Cyrillic, Chinese, kana, Hangul), some
// followed by up to two combining marks.
QString lettersOf(const std::string& bytes)
{
    static const char16_t kBases[] = {u'a', u'A', 0x3B1, 0x430, 0x4E00, 0x3042, 0xAC00};
    QString out;
    int marks = 0;
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 224 && marks < 2 && !out.isEmpty()) {
            out += QChar(char16_t(0x300 + (b & 15)));
            ++marks;
            continue;
        }
        marks = 0;
        out += QChar(char16_t(kBases[b % 7] + (b / 7) % 20));
    }
    return out;
}

// The nodes of span trees, counted without recursion.
int spanNodes(const std::vector<SpanNodePtr>& roots)
{
    int n = 0;
    std::vector<const SpanNode*> pending;
    for (const auto& r : roots)
        pending.push_back(r.get());
    while (!pending.empty()) {
        const SpanNode* node = pending.back();
        pending.pop_back();
        ++n;
        if (const auto* e = dynamic_cast<const ElementSpan*>(node))
            for (const auto& c : e->children())
                pending.push_back(c.get());
    }
    return n;
}

}  // namespace

FUZZ_TARGET(data, size)
{
    ensureApplication<QApplication>();
    FuzzedDataProvider in(data, size);
    const bool bot = in.ConsumeBool();
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const QString text = QString::fromUtf8(rest.data(), qsizetype(rest.size()));
    const MarkdownConfig config = bot ? MarkdownConfig::botPanel(false) : MarkdownConfig::standard(false);

    const std::vector<int> starts = md::chunkStarts(text);
    FUZZ_CHECK(text.isEmpty() || (!starts.empty() && starts.front() == 0));
    for (size_t i = 0; i < starts.size(); ++i) {
        FUZZ_CHECK(starts[i] >= 0 && starts[i] <= text.size());
        FUZZ_CHECK(i == 0 || starts[i] > starts[i - 1]);
    }

    // A paragraph as long as a few parts, of the text over and over: its cuts lie in order inside
    // it, at most the longest part apart, each at the boundary of a character and before one that
    // continues a paragraph, and stay where they are as the text grows.
    if (!text.isEmpty()) {
        const QString longer = text.repeated(qMax<qsizetype>(1, 3 * md::kPartChars / text.size()));
        const std::vector<int> cuts = md::paragraphCuts(longer);
        checkCuts(longer, cuts, md::kMaxPartChars);
        const std::vector<int> early = md::paragraphCuts(QStringView(longer).left(longer.size() * 2 / 3));
        FUZZ_CHECK(early.size() <= cuts.size() && std::equal(early.begin(), early.end(), cuts.begin()));
    }
    // Letters of any script with combining marks and no blank are cut all the same, a part's room
    // at most apart.
    if (const QString run = lettersOf(rest); !run.isEmpty()) {
        const QString longer = run.repeated(qMax<qsizetype>(1, 3 * md::kPartChars / run.size() + 1));
        const std::vector<int> cuts = md::paragraphCuts(longer);
        FUZZ_CHECK(!cuts.empty());
        checkCuts(longer, cuts, md::kPartChars);
    }

    const md::LatexCut cut = md::cutLatex(text);
    for (int i = 0; i < int(cut.formulas.size()); ++i)
        FUZZ_CHECK(cut.text.contains(latexPlaceholder(i)));

    // Each node the parser builds is at most a span, the span of a tag that holds nothing
    // wrapped, and a holder for each node at the top.
    if (bot)
        FUZZ_CHECK(spanNodes(parseHtml(text, QTextCharFormat(), MdNodeVisitor(config))) <= 3 * kMaxHtmlNodes + 1);

    const QStringList first = build(text, config, true);
    FUZZ_CHECK(build(text, config) == first);
    return 0;
}
