// fuzz-sources: client/markdown/md_renderer.cpp client/markdown/md_builder.cpp client/markdown/md_table_bands.cpp client/markdown/md_config.cpp client/markdown/md_spans.cpp client/markdown/md_text_view.cpp client/markdown/md_pictures.cpp client/markdown/md_code_block.cpp client/markdown/latex.cpp client/markdown/zo_custom_node.cpp client/markdown/zo_html_support.cpp client/markdown/tex/tex_parser.cpp client/markdown/tex/tex_layout.cpp client/markdown/tex/tex_font.cpp client/markdown/zo_common_codewrapper.cpp client/kit/zo_audio_player.cpp client/service/zo_network_cache.cpp client/service/zo_reply.cpp client/service/zo_cache_name.cpp client/service/zo_globalvar.cpp client/service/zo_log.cpp client/service/zo_paths.cpp client/kit/zo_player_widget.cpp client/kit/zo_pictures.cpp client/kit/zo_icons.cpp client/kit/zo_progress.cpp client/state/root_state.cpp plugins/src/plugin_registry.cpp plugins/include/velnor/audio_playback.h plugins/src/audio_playback.cpp plugins/src/engine_loader.cpp client/kit/zo_common_overlay.cpp client/kit/zo_common_overlay.h client/kit/zo_theme_style.cpp client/service/zo_task.cpp client/kit/zo_theme.cpp client/gen_l10n/app_localizations.cpp client/service/zo_memory.cpp client/kit/zo_layers.cpp client/kit/zo_picture_decode.cpp
// fuzz-runs: 1400
// fuzz-seconds: 80
// The markdown view's builder: any reply text (with TeX and, in the bot panel, inline HTML)
// builds its documents and they lay out at a chat's width, as a view shows them (a text that
// holds the thread too long is a timeout); no table shows more cells or columns than its bound;
// the build is the same each time, and the chunks a growing text is cut into, and the parts of
// a long paragraph, start in order inside the text; the HTML of a text builds a tree within its
// bound of nodes.

#include "markdown/md_renderer.h"
#include "markdown/md_table_bands.h"
#include "markdown/md_spans.h"
#include "markdown/md_text_view.h"
#include "markdown/zo_html_support.h"
#include "fuzz_support.h"

#include <QApplication>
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
    // it, a part's room at most apart, each before a letter or a tag, and stay where they are as
    // the text grows.
    if (!text.isEmpty()) {
        const QString longer = text.repeated(qMax<qsizetype>(1, 3 * md::kPartChars / text.size()));
        const std::vector<int> cuts = md::paragraphCuts(longer);
        int before = 0;
        for (int c : cuts) {
            FUZZ_CHECK(c > before && c < longer.size() && c - before <= md::kPartChars);
            FUZZ_CHECK(longer.at(c).isLetter() || longer.at(c) == QLatin1Char('<'));
            before = c;
        }
        const std::vector<int> early = md::paragraphCuts(QStringView(longer).left(longer.size() * 2 / 3));
        FUZZ_CHECK(early.size() <= cuts.size() && std::equal(early.begin(), early.end(), cuts.begin()));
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
