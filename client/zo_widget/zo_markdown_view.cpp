/*
 * Shows Markdown text as a column of widgets, at most one per chunk, and renders as little as it
 * can when the text grows. setMarkdown compares the new text with the stored one and tells
 * rebuildFrom where to start; rebuildFrom cuts the text with md::chunkStarts, keeps the widgets
 * whose chunk text is unchanged and gets the others from renderChunk. The layout must hold the
 * non-null widgets of m_chunks in the same order, since insert positions are counted from that
 * list.
 */
#include "zo_markdown_view.h"

#include "common/zo_common_codewrapper.h"
#include "markdown_custom/md_code_block.h"
#include "markdown_custom/md_renderer.h"
#include "markdown_custom/md_text_view.h"

#include <QTextDocument>
#include <QVBoxLayout>

Zo_MarkdownView::Zo_MarkdownView(QWidget* parent) : Zo_MarkdownView(MarkdownConfig::standard(), parent) {}

Zo_MarkdownView::Zo_MarkdownView(const MarkdownConfig& config, QWidget* parent)
    : QWidget(parent), m_config(config)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

Zo_MarkdownView::~Zo_MarkdownView() = default;

void Zo_MarkdownView::setConfig(const MarkdownConfig& config)
{
    m_config = config;
    const QString text = m_text;
    m_text.clear();
    // With no chunks left, setMarkdown can neither return early nor reuse a widget, so the whole
    // text is rendered with the new config.
    for (auto& c : m_chunks)
        delete c.widget;
    m_chunks.clear();
    setMarkdown(text);
}

// Returns null when the text renders to nothing. Several widgets are put into one box, so that a
// chunk takes at most one place in the layout.
QWidget* Zo_MarkdownView::renderChunk(const QString& text)
{
    ++m_renders;
    std::vector<QWidget*> widgets = md::render(text, m_config);
    if (widgets.empty())
        return nullptr;
    if (widgets.size() == 1)
        return widgets.front();
    auto* box = new QWidget;
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    for (QWidget* w : widgets)
        l->addWidget(w);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    box->setSizePolicy(sp);
    return box;
}

void Zo_MarkdownView::setMarkdown(const QString& text)
{
    if (text == m_text && !m_chunks.empty())
        return;
    if (!m_chunks.empty() && text.startsWith(m_text)) {
        // Appended: every chunk but the last is final.
        m_text = text;
        // The appended text may extend the last chunk or split it, so cutting starts again there.
        // With chunks at 0, 10 and 25, this passes index 2 and position 25, and the first two stay
        // untouched.
        rebuildFrom(m_chunks.size() - 1, m_chunks.back().start, true);
    } else {
        m_text = text;
        rebuildFrom(0, 0, true);
    }
    emit contentChanged();
}

void Zo_MarkdownView::rebuildFrom(size_t firstChunk, int scanFrom, bool reuseEqual)
{
    const std::vector<int> starts = md::chunkStarts(m_text, scanFrom);
    std::vector<Chunk> fresh;
    fresh.reserve(starts.size());
    for (size_t i = 0; i < starts.size(); ++i) {
        const int s = starts[i];
        // A chunk ends where the next one starts, and the last runs to the end: starts 0 and 12 in
        // a text of 30 give lengths 12 and 18.
        const int e = i + 1 < starts.size() ? starts[i + 1] : int(m_text.size());
        fresh.push_back({s, m_text.mid(s, e - s), nullptr});
    }
    // Layout position of the first chunk being replaced.
    int layoutIndex = 0;
    // Chunks without a widget take no place: if chunks 0 and 2 have one and chunk 1 has none,
    // chunk 3 goes to position 2.
    for (size_t i = 0; i < firstChunk && i < m_chunks.size(); ++i)
        layoutIndex += m_chunks[i].widget ? 1 : 0;
    for (size_t j = 0; j < fresh.size(); ++j) {
        const size_t idx = firstChunk + j;
        Chunk& nc = fresh[j];
        if (idx < m_chunks.size()) {
            Chunk& old = m_chunks[idx];
            // Old and new chunks are matched by index only, so a chunk put in at the front usually
            // makes the later ones render again.
            if (reuseEqual && old.text == nc.text) {
                nc.widget = old.widget;
                old.widget = nullptr;
                layoutIndex += nc.widget ? 1 : 0;
                continue;
            }
            if (old.widget) {
                m_layout->removeWidget(old.widget);
                // deleteLater waits for the event loop, so the widget is hidden now to keep it
                // from showing beside its replacement.
                old.widget->hide();
                old.widget->deleteLater();
                old.widget = nullptr;
            }
        }
        nc.widget = renderChunk(nc.text);
        if (nc.widget)
            m_layout->insertWidget(layoutIndex++, nc.widget);
    }
    // When the new text has fewer chunks, the widgets of the surplus old ones are released here.
    for (size_t idx = firstChunk + fresh.size(); idx < m_chunks.size(); ++idx) {
        if (QWidget* w = m_chunks[idx].widget) {
            m_layout->removeWidget(w);
            w->hide();
            w->deleteLater();
        }
    }
    // Both callers pass an index within the list, so this only drops entries, whose widgets have
    // by now been moved to fresh or scheduled for deletion.
    m_chunks.resize(firstChunk);
    for (auto& c : fresh)
        m_chunks.push_back(std::move(c));
}

QList<QWidget*> Zo_MarkdownView::chunkWidgets() const
{
    QList<QWidget*> out;
    for (const auto& c : m_chunks)
        if (c.widget)
            out << c.widget;
    return out;
}

namespace {
// Walks the widget tree depth first. A recognised type returns before the loop over the children,
// so its inner widgets are not listed; an unrecognised one adds nothing itself, only what its
// children give.
void describeWidget(QWidget* w, QString& out)
{
    if (auto* t = qobject_cast<MdTextView*>(w)) {
        out += QStringLiteral("[text]") + t->document()->toHtml();
        for (const auto& f : t->handler()->formulas())
            out += QStringLiteral("[formula %1 %2]").arg(f.formula->width()).arg(f.inlineMode);
        for (const auto& e : t->handler()->embeds())
            out += QStringLiteral("[embed %1x%2 @%3]").arg(e.size.width()).arg(e.size.height()).arg(e.position);
        return;
    }
    if (auto* c = dynamic_cast<MdCodeBlock*>(w)) {
        out += QStringLiteral("[code ") + c->language() + QStringLiteral("]") + c->code();
        return;
    }
    if (auto* cw = qobject_cast<CodeWrapperWidget*>(w)) {
        out += QStringLiteral("[wrapper]");
        describeWidget(cw->block(), out);
        return;
    }
    for (QObject* o : w->children())
        if (auto* child = qobject_cast<QWidget*>(o))
            describeWidget(child, out);
}
}  // namespace

QString Zo_MarkdownView::describe() const
{
    QString out;
    for (QWidget* w : chunkWidgets()) {
        out += QStringLiteral("\n--chunk--\n");
        describeWidget(w, out);
    }
    return out;
}
