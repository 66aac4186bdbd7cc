#include "zo_markdown_view.h"

#include "markdown/zo_common_codewrapper.h"
#include "markdown/md_code_block.h"
#include "markdown/md_renderer.h"
#include "markdown/md_table_bands.h"
#include "markdown/md_table_scan.h"
#include "markdown/md_text_view.h"
#include "state/root_state.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QResizeEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextBlock>
#include <QTextTable>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

namespace {
// A column that remembers its height for every width asked since it last changed. Scroll areas
// ask for many widths in a row (their width less each pixel of a scroll bar), and a growing
// reply changes only its last group: the other groups answer from memory.
class HeightColumn : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;
    int heightForWidth(int width) const override
    {
        auto it = m_heights.constFind(width);
        if (it != m_heights.constEnd())
            return *it;
        const int h = QVBoxLayout::heightForWidth(width);
        if (m_heights.size() >= 32)
            m_heights.clear();
        m_heights.insert(width, h);
        return h;
    }
    void invalidate() override
    {
        m_heights.clear();
        QVBoxLayout::invalidate();
    }
    // A column is never laid out shorter than its text. When the tail of a reply grows, each
    // column is laid out first at the height it had and then at the new one; squeezing it in
    // between would resize, and repaint, every row of every column above the tail twice.
    void setGeometry(const QRect& rect) override
    {
        QRect r = rect;
        r.setHeight(qMax(rect.height(), heightForWidth(rect.width())));
        QVBoxLayout::setGeometry(r);
    }

private:
    mutable QHash<int, int> m_heights;
};

// The preferred size of a column of chunks: as wide as its widest chunk wants, and as tall as
// its text is at the width it was given. Layouts ask for preferred sizes often; a height at
// the widest chunk's own width would lay every changed text out again at a width that it is
// never shown at.
QSize columnHint(const QWidget* column)
{
    QLayout* l = column->layout();
    QSize hint = l->sizeHint();
    if (!l->hasHeightForWidth())
        return hint;
    const int width = column->testAttribute(Qt::WA_Resized) && column->width() > 0 ? column->width() : hint.width();
    hint.setHeight(l->heightForWidth(width));
    return hint;
}

class Group : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return columnHint(this); }
};
}  // namespace

namespace {
QStringView trimmedEnd(const QString& s);

// The table a chunk's widget shows, in its bands; none when it shows anything else.
MdTableBands tableOf(QWidget* widget)
{
    auto* view = qobject_cast<MdTextView*>(widget);
    return view ? MdTableBands::of(view->document()) : MdTableBands();
}

// Where the line `lines` lines on from `from` ends (after its line break); -1 when the text ends
// before.
qsizetype endOfLinesOn(const QString& text, qsizetype from, int lines)
{
    qsizetype at = from;
    for (int i = 0; i < lines; ++i) {
        const qsizetype nl = text.indexOf(QLatin1Char('\n'), at);
        if (nl < 0)
            return -1;
        at = nl + 1;
    }
    return at;
}

// The columns of a text that begins with a table's header and delimiter row; 0 when it does not.
int leadingTableColumns(const QString& text)
{
    if (!text.startsWith(QLatin1Char('|')))
        return 0;
    const qsizetype headEnd = text.indexOf(QLatin1Char('\n'));
    const qsizetype delimiterEnd = headEnd < 0 ? -1 : text.indexOf(QLatin1Char('\n'), headEnd + 1);
    if (delimiterEnd < 0)
        return 0;
    QStringView delimiter = QStringView(text).mid(headEnd + 1, delimiterEnd - headEnd - 1).trimmed();
    for (QChar ch : delimiter)
        if (ch != QLatin1Char('|') && ch != QLatin1Char('-') && ch != QLatin1Char(':') && ch != QLatin1Char(' ')
            && ch != QLatin1Char('\t'))
            return 0;
    if (delimiter.startsWith(QLatin1Char('|')))
        delimiter = delimiter.mid(1);
    if (delimiter.endsWith(QLatin1Char('|')))
        delimiter.chop(1);
    return delimiter.isEmpty() ? 0 : int(delimiter.count(QLatin1Char('|'))) + 1;
}

// Takes the text of a document from `position` on away.
void cutDocumentAt(QTextDocument* doc, int position)
{
    QTextCursor cursor(doc);
    cursor.setPosition(qMin(position, doc->characterCount() - 1));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    if (cursor.hasSelection())
        cursor.removeSelectedText();
}

void setBottomMargin(QTextBlock block, qreal margin)
{
    if (!block.isValid() || block.blockFormat().bottomMargin() == margin)
        return;
    QTextCursor cursor(block);
    QTextBlockFormat f = block.blockFormat();
    f.setBottomMargin(margin);
    cursor.setBlockFormat(f);
}

// The block after the one that holds `position` continues the paragraph where a long one was cut
// before `atCut`: no space between the two, and copying joins them as the text was (a blank or
// line break there reads as a blank, or as a line break where the bot panel keeps line breaks).
void joinAtCut(QTextDocument* doc, int position, QChar atCut, bool lineBreaksKept)
{
    const QTextBlock before = doc->findBlock(position);
    const QTextBlock after = before.next();
    if (!after.isValid() || before.textList() || after.textList() || QTextCursor(before).currentTable()
        || QTextCursor(after).currentTable())
        return;
    setBottomMargin(before, 0);
    QTextBlockFormat f = after.blockFormat();
    f.setTopMargin(0);
    QString join;
    if (atCut == QLatin1Char(' '))
        join = QStringLiteral(" ");
    else if (atCut == QLatin1Char('\n'))
        join = lineBreaksKept ? QStringLiteral("\n") : QStringLiteral(" ");
    f.setProperty(md::JoinsPrevious, join);
    QTextCursor(after).setBlockFormat(f);
}

// Whether a document holds nothing to see from `position` on.
bool blankFrom(QTextDocument* doc, int position)
{
    QTextCursor cursor(doc);
    cursor.setPosition(qMin(position, doc->characterCount() - 1));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    return cursor.selectedText().trimmed().isEmpty();
}

// Forgets the formulas that the text of `doc` from `position` on shows: they come after those of
// the text before it.
void dropFormulasAt(QTextDocument* doc, MdObjectHandler* handler, int position)
{
    int first = -1;
    for (QTextBlock b = doc->findBlock(position); b.isValid() && first < 0; b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().position() >= position && it.fragment().charFormat().objectType() == md::FormulaObject) {
                first = it.fragment().charFormat().intProperty(md::ObjectIndex);
                break;
            }
    handler->dropFormulasFrom(first);
}

// Removes the rows of a shown table from `keep` on, and the formulas they showed.
void removeTableRowsFrom(MdTableBands& table, MdObjectHandler* handler, int keep)
{
    if (table.rows() <= keep)
        return;
    dropFormulasAt(table.first()->document(), handler, table.cellAt(keep, 0).firstCursorPosition().position());
    table.removeRowsFrom(keep);
}
}  // namespace

Zo_MarkdownView::Zo_MarkdownView(QWidget* parent) : Zo_MarkdownView(MarkdownConfig::standard(), parent) {}

Zo_MarkdownView::Zo_MarkdownView(const MarkdownConfig& config, QWidget* parent)
    : QWidget(parent), m_config(config)
{
    // The view places its groups itself (see layoutGroups): a layout of its own would tell the
    // layout around it of every new height at once, and a growing reply changes its height
    // with almost every piece; each change moves the scroll bar of the list it sits in.
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    // Content stays put when the view grows at the bottom: repaint only what is new.
    setAttribute(Qt::WA_StaticContents);
    m_frameTimer = new QTimer(this);
    m_frameTimer->setSingleShot(true);
    connect(m_frameTimer, &QTimer::timeout, this, [this] { flush(); });
    m_geometryTimer = new QTimer(this);
    m_geometryTimer->setSingleShot(true);
    m_geometryTimer->setTimerType(Qt::PreciseTimer);  // never sooner than a frame
    connect(m_geometryTimer, &QTimer::timeout, this, &Zo_MarkdownView::publishGeometry);
    m_buildTimer = new QTimer(this);
    m_buildTimer->setSingleShot(true);
    connect(m_buildTimer, &QTimer::timeout, this, [this] {
        m_turn.start();
        if (!takeIncoming(false))
            buildWaiting(false);
        builtLater();
    });
    // A table whose last row came without its line break left that row out of its columns'
    // widths while the row could still grow: once no piece has come for a while, the row is
    // taken as whole.
    m_settleTimer = new QTimer(this);
    m_settleTimer->setSingleShot(true);
    m_settleTimer->setInterval(250);
    connect(m_settleTimer, &QTimer::timeout, this, [this] {
        if (isBuilding() || m_chunks.empty())
            return;
        if (const MdTableBands bands = tableOf(m_chunks.back().widget))
            MdTableBands::alignColumns(bands.first()->document());
    });
    // A change of theme renders the text again in the colours of the new brightness (text, code
    // blocks, TeX), so an answer shown before the switch reads like one shown after it.
    connect(&rootStore(), &RootStore::themeChanged, this, [this] {
        const bool dark = rootStore().state().theme.brightness == Brightness::Dark;
        if (m_config.dark == dark)
            return;
        MarkdownConfig next = m_config;
        next.setDark(dark);
        setConfig(next);
    });
}

Zo_MarkdownView::~Zo_MarkdownView() = default;

namespace {
int groupHeight(const QWidget* group, int width)
{
    const int h = group->hasHeightForWidth() ? group->heightForWidth(width) : -1;
    return h >= 0 ? h : group->sizeHint().height();
}
}  // namespace

QSize Zo_MarkdownView::sizeHint() const
{
    // As a column: as wide as its widest group wants, as tall as its text at the width it has.
    int w = 0;
    for (const QWidget* g : m_groups)
        if (!g->isHidden())
            w = qMax(w, g->sizeHint().width());
    const int width = testAttribute(Qt::WA_Resized) && this->width() > 0 ? this->width() : w;
    return {w, heightForWidth(width)};
}

QSize Zo_MarkdownView::minimumSizeHint() const
{
    QSize s(0, 0);
    bool any = false;
    for (const QWidget* g : m_groups) {
        if (g->isHidden())
            continue;
        const QSize m = g->minimumSizeHint();
        s.setWidth(qMax(s.width(), m.width()));
        s.rheight() += qMax(0, m.height()) + (any ? kSpacing : 0);
        any = true;
    }
    return s;
}

int Zo_MarkdownView::heightForWidth(int width) const
{
    // A long table is laid out at a new width only once the view has it, a band a step (see
    // rebandTables): asked about another width, the view answers with its height now. A scroll
    // area asks about the new width before the view hears of it.
    if (isVisible() && testAttribute(Qt::WA_Resized) && width != m_bandedWidth && holdsLongTable()) {
        if (width != this->width())
            return heightForWidth(this->width());
        const_cast<Zo_MarkdownView*>(this)->rebandTables();
    }
    // A long paragraph built in parts, too, is laid out at the view's width alone: a scroll area
    // asks for the height at its width less each pixel of a scroll bar with every piece of a
    // reply, and laying all of the paragraph out again for it costs more than the piece.
    if (isVisible() && testAttribute(Qt::WA_Resized) && width != this->width()
        && std::any_of(m_chunks.begin(), m_chunks.end(), [](const Chunk& c) { return !c.parts.empty(); }))
        return heightForWidth(this->width());
    int h = 0;
    bool any = false;
    for (const QWidget* g : m_groups) {
        if (g->isHidden())
            continue;
        h += groupHeight(g, width) + (any ? kSpacing : 0);
        any = true;
    }
    return qMax(h, m_heightKept);
}

void Zo_MarkdownView::layoutGroups()
{
    // Groups are as tall as their text, also where the view has not grown to it yet: what lies
    // below the view's bottom shows when the view is given its new height.
    const int w = width();
    int y = 0;
    for (QWidget* g : m_groups) {
        if (g->isHidden())
            continue;
        const QRect r(0, y, w, groupHeight(g, w));
        if (g->geometry() != r)
            g->setGeometry(r);
        y = r.bottom() + 1 + kSpacing;
    }
}

bool Zo_MarkdownView::event(QEvent* event)
{
    // Posted when a group's text changed, or by apply() when groups came or went.
    if (event->type() == QEvent::LayoutRequest) {
        m_layoutPending = false;
        layoutGroups();
        scheduleGeometry();
    }
    if (event->type() == QEvent::Show)
        layoutGroups();
    return QWidget::event(event);
}

void Zo_MarkdownView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (width() != m_bandedWidth)
        rebandTables();
    layoutGroups();
}

namespace {
// The bands of a long table that a chunk's widget shows, and the columns the chunk's text begins
// with; nothing when it shows no table of more than two bands.
MdTableBands longTableOf(QWidget* widget)
{
    MdTableBands bands = tableOf(widget);
    return bands && bands.rows() > 2 * MdTableBands::bandRows(bands.columns()) ? bands : MdTableBands();
}
}  // namespace

bool Zo_MarkdownView::holdsLongTable() const
{
    // A table of more than one band is laid out at the view's width alone: a scroll area asks
    // for the height at its width less a scroll bar at every change of the text, and laying a
    // table of some hundred cells out twice for it costs more than the rest of the turn.
    for (const Chunk& c : m_chunks) {
        if (c.bandsShown >= 0)
            return true;
        const MdTableBands bands = tableOf(c.widget);
        if (bands && bands.rows() > MdTableBands::bandRows(bands.columns()))
            return true;
    }
    return false;
}

void Zo_MarkdownView::rebandTables()
{
    // A long table laid out again at a new width costs as much as laid out whole at once: its
    // rows below what shows are taken away and built again a band a step, at the new width.
    if (!isVisible())
        return;
    m_bandedWidth = width();
    bool any = false;
    for (size_t idx = 0; idx < m_chunks.size(); ++idx) {
        Chunk& c = m_chunks[idx];
        MdTableBands bands = longTableOf(c.widget);
        const int cols = bands ? leadingTableColumns(c.text) : 0;
        if (!bands || cols != bands.columns())
            continue;
        auto* view = static_cast<MdTextView*>(c.widget);
        QTextDocument* doc = view->document();
        // The rows that begin above the bottom of what shows of the text stay, and one more, so
        // that the text still reaches below it; but no more than lay out in a step, also where
        // the view shows the table's end.
        const QRect shown = view->visibleRegion().boundingRect();
        const int bottom = shown.isEmpty() ? 0 : shown.bottom();
        QAbstractTextDocumentLayout* layout = doc->documentLayout();
        const int most = qMax(2, kRebandKeptCells / cols);
        int keep = 1;
        while (keep < bands.rows() && keep < most
               && layout->blockBoundingRect(bands.cellAt(keep - 1, 0).firstCursorPosition().block()).top() <= bottom)
            ++keep;
        // The rows past the table's bound, plain lines after it, go as well.
        const int tableEnd = bands.last()->lastPosition() + 1;
        const bool linesAfter = doc->characterCount() - 1 > tableEnd;
        // The header counts as a row of the table; the text's lines hold a delimiter row too.
        const qsizetype end = endOfLinesOn(c.text, 0, keep + 1);
        if ((keep >= bands.rows() && !linesAfter) || end < 0)
            continue;
        m_heightKept = qMax(m_heightKept, height());
        QTextCursor edit(doc);
        edit.beginEditBlock();
        if (linesAfter) {
            dropFormulasAt(doc, view->handler(), tableEnd);
            cutDocumentAt(doc, tableEnd);
        }
        removeTableRowsFrom(bands, view->handler(), keep);
        edit.endEditBlock();
        MdTableScan().keep(bands.first());
        c.bandsShown = end;
        c.built = false;
        m_firstUnbuilt = qMin(m_firstUnbuilt, idx);
        any = true;
    }
    if (any)
        m_buildTimer->start(0);
}

void Zo_MarkdownView::scheduleGeometry()
{
    // A reply that streams in changes the view's height with almost every piece; the layouts
    // around it, and the scroll bar of the list, follow once a frame. A first text, or one
    // that comes after a pause, is told at once.
    if (m_geometryTimer->isActive())
        return;
    const qint64 since = m_lastGeometry.isValid() ? m_lastGeometry.elapsed() : kFrameMs;
    if (since >= kFrameMs || m_geometryNow)
        publishGeometry();
    else
        m_geometryTimer->start(int(kFrameMs - since));
}

void Zo_MarkdownView::publishGeometry()
{
    m_geometryTimer->stop();
    m_geometryNow = false;
    m_lastGeometry.start();
    if (m_deferred) {
        // What came below the view's bottom since the last frame is built now, before the view
        // grows to show it: once, however many pieces it came in.
        m_deferred = false;
        m_turn.start();
        buildWaiting(false);
        layoutGroups();
        emit contentChanged();
    }
    updateGeometry();
}

void Zo_MarkdownView::setConfig(const MarkdownConfig& config)
{
    m_config = config;
    const QString text = markdown();
    m_text.clear();
    m_grown = false;
    for (auto& c : m_chunks)
        delete c.widget;
    m_chunks.clear();
    for (QWidget* g : m_groups)
        delete g;
    m_groups.clear();
    setMarkdown(text);
}

QWidget* Zo_MarkdownView::renderChunk(const QString& text, QWidget* reuse)
{
    ++m_renders;
    // A rich-text view shown again is built into the document it shows, which keeps its layout
    // and lays out once what it holds now, at its width; a text that holds a code block as well
    // is rendered below as any other.
    if (auto* view = qobject_cast<MdTextView*>(reuse)) {
        view->handler()->dropFormulasFrom(0);
        view->handler()->dropEmbedsFrom(0);
        bool nothing = false;
        if (md::renderInto(view->document(), view->handler(), text, m_config, true, &nothing)) {
            view->showNewEmbeds();
            return nothing ? nullptr : view;
        }
    }
    std::vector<MdSegment> segments = md::renderSegments(text, m_config);
    if (segments.empty())
        return nullptr;
    if (segments.size() == 1 && segments.front().doc) {
        if (auto* view = qobject_cast<MdTextView*>(reuse)) {
            view->adopt(segments.front().doc, segments.front().handler);
            return view;
        }
    }
    if (segments.size() == 1 && segments.front().isCode && reuse) {
        // A code block that grows keeps its widget and is given its new text.
        const MdSegment& seg = segments.front();
        auto* wrapper = qobject_cast<CodeWrapperWidget*>(reuse);
        auto* block = dynamic_cast<MdCodeBlock*>(wrapper ? wrapper->block() : reuse);
        if (block && block->language() == seg.language && bool(wrapper) == bool(m_config.codeWrapper)) {
            block->setCode(seg.code);
            if (wrapper)
                wrapper->setCode(seg.code);
            return reuse;
        }
    }
    std::vector<QWidget*> widgets;
    for (const MdSegment& seg : segments)
        widgets.push_back(md::segmentWidget(seg, m_config, width()));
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
    m_pending = true;
    // A text that arrives within a frame of the last rendering waits for the next frame, so
    // that pieces arriving together render once; the first piece shows at once.
    if (m_framePacing && m_lastRender.isValid() && m_lastRender.elapsed() < kFrameMs) {
        if (!m_frameTimer->isActive())
            m_frameTimer->start(int(kFrameMs - m_lastRender.elapsed()));
        // A piece that extends the text waits in the view's own text, and the caller's is not
        // held: a reply that grows in place would otherwise be copied whole at its next piece,
        // as it is still shared with the view.
        if (!m_hasTarget && !m_chunks.empty() && m_incoming.isEmpty() && text.size() >= m_text.size()
            && text.size() - m_text.size() <= kTakenPerTurn && text.startsWith(m_text)) {
            m_text.append(QStringView(text).mid(m_text.size()));
            m_grown = true;
            return;
        }
        m_target = text;
        m_hasTarget = true;
        return;
    }
    m_target = text;
    m_hasTarget = true;
    apply();
}

void Zo_MarkdownView::flush() const
{
    auto* self = const_cast<Zo_MarkdownView*>(this);
    if (m_pending)
        self->apply();
    if (!m_incoming.isEmpty() || m_firstUnbuilt < m_chunks.size()) {
        if (!self->takeIncoming(true))
            self->buildWaiting(true);
        self->builtLater();
    }
    // The text shown now reaches the layout around the view without waiting for a frame.
    if (m_layoutPending)
        self->m_geometryNow = true;
    else if (m_geometryTimer->isActive())
        self->publishGeometry();
}

void Zo_MarkdownView::apply()
{
    m_frameTimer->stop();
    m_pending = false;
    m_lastRender.start();
    // The slice of this turn that building takes begins with the text's own handling.
    m_turn.start();
    const bool grown = std::exchange(m_grown, false);
    if (!std::exchange(m_hasTarget, false)) {
        // Pieces that extended the text waited in it: the chunks from the last on are read again.
        if (grown) {
            m_deferOutOfSight = true;
            rebuildFrom(m_chunks.size() - 1, m_chunks.back().start, true);
            m_deferOutOfSight = false;
            m_layoutPending = true;
            QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
            emit contentChanged();
        }
        return;
    }
    // The caller's text is let go once rendered: a reply that grows by appending then keeps
    // its own buffer and grows it in place, instead of copying the whole reply for every piece
    // because the view still shares it.
    const QString text = std::exchange(m_target, QString());
    m_incoming = QString();
    if (!grown && text == m_text && !m_chunks.empty())
        return;
    const bool appended = !m_chunks.empty() && text.startsWith(m_text);
    // On screen, a long text is taken a piece a turn, as if it streamed in: cutting all of it
    // into chunks at once would cost a turn as much as copying it.
    qsizetype take = text.size();
    if (isVisible() && text.size() - (appended ? m_text.size() : 0) > kTakenPerTurn) {
        m_incoming = text;
        take = incomingPieceEnd(appended ? m_text.size() : 0);
    }
    // Text taken a piece a turn has its room at once: growing a long text copies it.
    if (!m_incoming.isEmpty() && appended)
        m_text.reserve(text.size());
    if (appended) {
        // Appended: every chunk but the last is final.
        m_text.append(QStringView(text).mid(m_text.size(), take - m_text.size()));
        // A reply streaming in: text that lands below the view's bottom is seen only when the
        // view grows, once a frame, and is laid out then instead of at every piece.
        m_deferOutOfSight = m_incoming.isEmpty();
        rebuildFrom(m_chunks.size() - 1, m_chunks.back().start, true);
        m_deferOutOfSight = false;
    } else {
        // A copy of its own, see above.
        m_text = QString();
        m_text.reserve(m_incoming.isEmpty() ? take : text.size());
        m_text.append(QStringView(text).left(take));
        rebuildFrom(0, 0, false);
    }
    // Groups that came, went or changed are placed on the next turn of the event loop, after
    // the groups' own layouts (posted before) have placed their chunks.
    m_layoutPending = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    emit contentChanged();
}

QVBoxLayout* Zo_MarkdownView::groupLayout(size_t chunkIndex)
{
    const size_t g = chunkIndex / kGroupSize;
    while (m_groups.size() <= g) {
        auto* group = new Group(this);
        auto* l = new HeightColumn(group);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(8);
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
        sp.setHeightForWidth(true);
        group->setSizePolicy(sp);
        group->setAttribute(Qt::WA_StaticContents);
        group->hide();
        m_groups.push_back(group);
    }
    return static_cast<QVBoxLayout*>(m_groups[g]->layout());
}

void Zo_MarkdownView::rebuildFrom(size_t firstChunk, int scanFrom, bool appended)
{
    const std::vector<int> starts = md::chunkStarts(m_text, scanFrom);
    // The chunks before `firstChunk` stay where they are: a long reply has thousands, and
    // copying them all with every piece that comes would cost a turn as much as the reply is long.
    const size_t unchanged = qMin(firstChunk, m_chunks.size());
    std::vector<Chunk> tail;
    tail.reserve(starts.size());
    for (size_t i = 0; i < starts.size(); ++i) {
        const int s = starts[i];
        const int e = i + 1 < starts.size() ? starts[i + 1] : int(m_text.size());
        const size_t idx = unchanged + tail.size();
        QString text;
        if (appended && idx < m_chunks.size() && m_chunks[idx].start == s && m_chunks[idx].text.size() <= e - s) {
            // A chunk that grew at its end takes what was added into the text it had, in place:
            // a long reply is not copied whole with every piece. What it had stays readable, for
            // comparing below, as the beginning of its text now.
            Chunk& was = m_chunks[idx];
            const qsizetype kept = was.text.size();
            text = std::exchange(was.text, QString());
            text.append(QStringView(m_text).mid(s + kept, e - s - kept));
            was.text = QString::fromRawData(text.constData(), kept);
        } else {
            // A copy of its own: the view's text then grows in place too. The last chunk of a
            // text taken a piece a turn has the room for all of it.
            const qsizetype room = e == m_text.size() && !m_incoming.isEmpty() ? m_incoming.size() - s : e - s;
            text.reserve(room);
            text.append(QStringView(m_text).mid(s, e - s));
        }
        tail.push_back({s, std::move(text), nullptr});
    }
    const size_t count = unchanged + tail.size();
    auto detach = [this](size_t idx, QWidget* w) {
        groupLayout(idx)->removeWidget(w);
        w->hide();
        w->deleteLater();
    };
    // A chunk whose text changed keeps its widget until it is built again (see buildStep), and
    // so do the parts it was built in while its text only grew.
    for (size_t idx = unchanged; idx < count; ++idx) {
        Chunk& nc = tail[idx - unchanged];
        if (idx >= m_chunks.size())
            continue;
        Chunk& was = m_chunks[idx];
        QWidget* old = std::exchange(was.widget, nullptr);
        nc.widget = old;
        if (was.start == nc.start && nc.text.startsWith(was.text)) {
            nc.parts = std::move(was.parts);
            nc.bandsShown = was.bandsShown;
        }
        if (!was.built)
            continue;
        if (was.text == nc.text || (idx + 1 < count && endsFinal(was, nc))) {
            nc.built = true;
            continue;
        }
        // Words added to a chunk in parts go to its last part, which is read again.
        const bool inParts =
            !nc.parts.empty() || nc.text.size() > md::kPartChars || !md::paragraphCuts(nc.text, 0, 1).empty();
        if ((!inParts && extendInPlace(was, nc, old)) || extendTable(was, nc, old)) {
            nc.built = true;
            continue;
        }
    }
    for (size_t idx = count; idx < m_chunks.size(); ++idx)
        if (QWidget* w = m_chunks[idx].widget)
            detach(idx, w);
    m_chunks.erase(m_chunks.begin() + qsizetype(unchanged), m_chunks.end());
    std::move(tail.begin(), tail.end(), std::back_inserter(m_chunks));
    m_firstUnbuilt = qMin(m_firstUnbuilt, firstChunk);
    buildWaiting(!isVisible());
}

void Zo_MarkdownView::buildWaiting(bool all)
{
    // A short text is built whole, however long that takes: it shows in the turn it came.
    qsizetype built = 0;
    m_buildingAll = all;
    if (isVisible())
        m_bandedWidth = width();
    while (m_firstUnbuilt < m_chunks.size()) {
        if (m_chunks[m_firstUnbuilt].built) {
            ++m_firstUnbuilt;
            continue;
        }
        if (!all && m_deferOutOfSight && outOfSight(m_firstUnbuilt)) {
            // Built when the geometry is next told (publishGeometry), at the latest a frame on.
            m_deferred = true;
            break;
        }
        if (!all && built >= kBuiltAtOnce && m_turn.elapsed() >= kSliceMs) {
            m_buildTimer->start(0);
            break;
        }
        const qsizetype step = buildStep(m_firstUnbuilt);
        if (step < 0) {
            // The text still being taken goes on past the last part: it is built once taken.
            m_buildTimer->start(0);
            break;
        }
        built += step;
    }
    if (m_firstUnbuilt >= m_chunks.size()) {
        m_deferred = false;
        m_heightKept = 0;
        if (!m_chunks.empty() && !m_chunks.back().text.endsWith(QLatin1Char('\n')) && tableOf(m_chunks.back().widget))
            m_settleTimer->start();
    }
    if (m_firstUnbuilt >= m_chunks.size() && !m_incoming.isEmpty())
        m_buildTimer->start(0);
    else if (m_firstUnbuilt >= m_chunks.size())
        m_buildTimer->stop();
    showUsedGroups();
}

bool Zo_MarkdownView::outOfSight(size_t idx) const
{
    // The chunk's own widget, else the nearest one above it that has a place: the chunk begins
    // at the top of its own, or below the bottom of the one above. A widget just made, or in a
    // group not shown yet, has no place yet.
    for (size_t k = idx + 1; k-- > 0;) {
        const QWidget* w = m_chunks[k].widget;
        const QWidget* group = w ? w->parentWidget() : nullptr;
        if (!group || group == this || group->isHidden() || w->isHidden())
            continue;
        const int top = group->y() + w->y();
        return (k == idx ? top : top + w->height()) >= height();
    }
    return false;
}

qsizetype Zo_MarkdownView::incomingPieceEnd(qsizetype from) const
{
    // Up to a line's end where there is one: the chunk it ends is not read twice.
    const qsizetype end = qMin(m_incoming.size(), from + kTakenPerTurn);
    if (end == m_incoming.size())
        return end;
    const qsizetype nl = QStringView(m_incoming).mid(from, end - from).lastIndexOf(QLatin1Char('\n'));
    return nl >= 0 ? from + nl + 1 : end;
}

bool Zo_MarkdownView::takeIncoming(bool all)
{
    if (m_incoming.isEmpty())
        return false;
    const qsizetype end = all ? m_incoming.size() : incomingPieceEnd(m_text.size());
    m_text.append(QStringView(m_incoming).mid(m_text.size(), end - m_text.size()));
    if (m_text.size() >= m_incoming.size())
        m_incoming = QString();
    if (m_chunks.empty())
        rebuildFrom(0, 0, false);
    else
        rebuildFrom(m_chunks.size() - 1, m_chunks.back().start, true);
    if (all)
        buildWaiting(true);
    return true;
}

void Zo_MarkdownView::builtLater()
{
    m_layoutPending = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    emit contentChanged();
}

qsizetype Zo_MarkdownView::buildTableBand(size_t idx)
{
    Chunk& c = m_chunks[idx];
    auto whole = [this, idx, &c] {
        c.bandsShown = -1;
        setChunkWidget(idx, renderChunk(c.text, c.widget));
        c.built = true;
        return c.text.size();
    };
    if (c.bandsShown < 0) {
        // Built at once (off screen, or flushed), a table is built whole: it is laid out once.
        const int cols = m_buildingAll || !c.parts.empty() ? 0 : leadingTableColumns(c.text);
        if (cols <= 0 || cols > MdBuilder::kMaxTableColumns)
            return -1;
        // The header, the delimiter row and the rows of the first band (the header is one).
        const qsizetype end = endOfLinesOn(c.text, 0, 1 + MdTableBands::bandRows(cols));
        if (end < 0 || end >= trimmedEnd(c.text).size())
            return -1;
        QWidget* w = renderChunk(c.text.left(end), c.widget);
        setChunkWidget(idx, w);
        auto* view = qobject_cast<MdTextView*>(w);
        if (!view || !MdTableBands::of(view->document()))
            return whole();
        c.bandsShown = end;
        c.built = false;
        m_bandedWidth = width();
        return kBuiltAtOnce;
    }
    if (m_buildingAll)
        return whole();
    // A band counts as a slice's worth of text: what it costs is its layout, done in the step.
    auto* view = qobject_cast<MdTextView*>(c.widget);
    const MdTableBands bands = view ? MdTableBands::of(view->document()) : MdTableBands();
    if (!bands)
        return whole();
    // Past the table's bound, a step adds plain lines, which lay out faster than rows.
    const bool atBound = bands.rows() >= MdBuilder::tableRowsShown(std::numeric_limits<int>::max(), bands.columns());
    qsizetype next = endOfLinesOn(c.text, c.bandsShown, atBound ? kPlainLinesAStep : MdTableBands::bandRows(bands.columns()));
    if (next < 0 || next >= trimmedEnd(c.text).size())
        next = c.text.size();
    Chunk shown{c.start, c.text.left(c.bandsShown)};
    Chunk now{c.start, next == c.text.size() ? c.text : c.text.left(next)};
    if (!extendTable(shown, now, view))
        return whole();
    // Laid out now, in the step that added the band, at the width it shows at: the rows added
    // lay out only their band.
    view->document()->size();
    m_bandedWidth = width();
    c.built = next == c.text.size();
    c.bandsShown = c.built ? -1 : next;
    return kBuiltAtOnce;
}

qsizetype Zo_MarkdownView::buildStep(size_t idx)
{
    const qsizetype band = buildTableBand(idx);
    if (band >= 0)
        return band;
    Chunk& c = m_chunks[idx];
    const qsizetype read = qMin<qsizetype>(c.text.size(), md::kPartChars);
    auto* view = qobject_cast<MdTextView*>(c.widget);
    // Parts that ended where the text ended then are read again now that it goes on; a cut
    // stays where it is.
    while (!c.parts.empty() && !c.parts.back().cut)
        c.parts.pop_back();
    if (!view)
        c.parts.clear();
    const int from = c.parts.empty() ? 0 : c.parts.back().end;
    const std::vector<int> cuts = md::paragraphCuts(c.text, from, 1);
    // A long text taken a piece a turn builds the last part of its last paragraph once all of it
    // is taken: built now, it would be taken away and built again with every piece, and a
    // document that text is taken from keeps what it took until it copies all it holds anew.
    if (!c.parts.empty() && cuts.empty() && idx + 1 == m_chunks.size() && !m_incoming.isEmpty())
        return -1;
    if (c.parts.empty() && cuts.empty()) {
        setChunkWidget(idx, renderChunk(c.text, c.widget));
        c.built = true;
        return read;
    }
    const int end = cuts.empty() ? int(c.text.size()) : cuts.front();
    const QString part = c.text.mid(from, end - from);
    bool whole = true;
    if (c.parts.empty()) {
        QWidget* w = renderChunk(part, c.widget);
        setChunkWidget(idx, w);
        view = qobject_cast<MdTextView*>(w);
    } else {
        const Part& last = c.parts.back();
        QTextDocument* doc = view->document();
        QTextCursor edit(doc);
        edit.beginEditBlock();
        cutDocumentAt(doc, last.docEnd);
        setBottomMargin(doc->findBlock(last.docEnd), last.endMargin);
        view->handler()->dropFormulasFrom(last.formulas);
        view->handler()->dropEmbedsFrom(last.embeds);
        ++m_renders;
        whole = md::renderInto(doc, view->handler(), part, m_config);
        // A part that shows nothing (tags alone) leaves no empty lines behind.
        if (whole && blankFrom(doc, last.docEnd) && view->handler()->embeds().size() == size_t(last.embeds))
            cutDocumentAt(doc, last.docEnd);
        else if (whole)
            joinAtCut(doc, last.docEnd, c.text.at(from - 1), m_config.html);
        edit.endEditBlock();
        view->showNewEmbeds();
    }
    if (!view || !whole) {
        // Not text alone after all: the chunk is rendered whole.
        c.parts.clear();
        setChunkWidget(idx, renderChunk(c.text, c.widget));
        c.built = true;
        return read;
    }
    QTextDocument* doc = view->document();
    c.parts.push_back({end, !cuts.empty(), doc->characterCount() - 1, int(view->handler()->formulas().size()),
                       int(view->handler()->embeds().size()), doc->lastBlock().blockFormat().bottomMargin()});
    c.built = cuts.empty();
    return read;
}

void Zo_MarkdownView::setChunkWidget(size_t idx, QWidget* w)
{
    Chunk& c = m_chunks[idx];
    QWidget* old = c.widget;
    c.widget = w;
    if (old == w)
        return;
    if (old) {
        groupLayout(idx)->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    if (!w)
        return;
    // Chunks sit in groups of a fixed size, so that a change at the tail lays out only
    // the last group and the list of groups.
    int pos = 0;
    for (size_t k = (idx / kGroupSize) * kGroupSize; k < idx; ++k)
        pos += m_chunks[k].widget ? 1 : 0;
    groupLayout(idx)->insertWidget(pos, w);
}

void Zo_MarkdownView::showUsedGroups()
{
    for (QWidget* g : m_groups) {
        const bool used = g->layout()->count() > 0;
        if (g->isHidden() == used) {
            // A group shown lays its chunks out at once, at its width: the view's, not the
            // width a new widget starts with, at which their text would be laid out in vain.
            if (used && g->width() != width())
                g->resize(width(), g->height());
            g->setVisible(used);
        }
    }
}

bool Zo_MarkdownView::endsFinal(const Chunk& shown, const Chunk& now)
{
    // A chunk that a cut now follows ends in blank lines, which change nothing in how it
    // renders: what was shown of it stands when only blanks were added since.
    if (shown.start != now.start || !now.text.startsWith(shown.text))
        return false;
    for (qsizetype i = shown.text.size(); i < now.text.size(); ++i) {
        const QChar c = now.text.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\r'))
            return false;
    }
    return true;
}

namespace {
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\n') || c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

QStringView trimmedEnd(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && isBlank(s.at(n - 1)))
        --n;
    return QStringView(s).left(n);
}

// Characters that take no part in any inline or block syntax once a line has begun with a
// letter: they only ever continue the text run they follow.
bool isPlainWordChar(QChar c)
{
    if (c.isLetterOrNumber())
        return true;
    switch (c.unicode()) {
    case ' ':
    case '.':
    case ',':
    case '!':
    case '?':
    case '\'':
    case '"':
    case '-':
    case '%':
        return true;
    default:
        return false;
    }
}

// Runs this long are left to a full rendering, which offers the line breaker breaks in them.
constexpr qsizetype kPlainRun = 32;
}  // namespace

bool Zo_MarkdownView::extendInPlace(const Chunk& shown, const Chunk& now, QWidget* widget)
{
    auto* view = qobject_cast<MdTextView*>(widget);
    if (!view || shown.start != now.start || !now.text.startsWith(shown.text))
        return false;
    // Blanks at the end render as nothing; what matters is the text up to the last visible one.
    const QStringView before = trimmedEnd(shown.text);
    const QStringView after = trimmedEnd(now.text);
    if (before.isEmpty() || after.size() <= before.size())
        return false;
    const QStringView added = after.mid(before.size());
    for (QChar c : added)
        if (!isPlainWordChar(c))
            return false;
    // The line grown must have begun as text: its block kind is settled by its first letter,
    // and nothing on it can open an HTML block, a code span, a fence, a table cell or a link
    // (whose definition or title the words may complete).
    const QStringView line = before.mid(before.lastIndexOf(QLatin1Char('\n')) + 1);
    bool letter = false;
    for (QChar c : line) {
        if (c == QLatin1Char('<') || c == QLatin1Char('`') || c == QLatin1Char('~') || c == QLatin1Char('|')
            || c == QLatin1Char('['))
            return false;
        letter = letter || c.isLetter();
    }
    if (!letter)
        return false;
    // The word grown must not be an address (an autolink grows with it), and the text shown
    // must end in the plain characters it was given, so that the new ones continue them.
    qsizetype wordStart = before.size();
    while (wordStart > 0 && before.at(wordStart - 1) != QLatin1Char(' ') && before.at(wordStart - 1) != QLatin1Char('\n'))
        --wordStart;
    const QStringView word = before.mid(wordStart);
    if (word.contains(QLatin1Char(':')) || word.contains(QLatin1Char('/')) || word.contains(QLatin1Char('@')))
        return false;
    qsizetype plainStart = before.size();
    while (plainStart > 0 && before.size() - plainStart < 16 && isPlainWordChar(before.at(plainStart - 1))
           && before.at(plainStart - 1) != QLatin1Char(' '))
        --plainStart;
    const QStringView tail = before.mid(plainStart);
    if (tail.isEmpty())
        return false;
    // No run long enough to be given breaks, counting from the word grown.
    qsizetype run = 0;
    for (QChar c : after.mid(wordStart)) {
        run = c == QLatin1Char(' ') ? 0 : run + 1;
        if (run > kPlainRun)
            return false;
    }
    if (after.mid(wordStart).count(QLatin1Char(' ')) > kPlainRun)
        return false;
    QTextCursor cursor(view->document());
    cursor.movePosition(QTextCursor::End);
    if (cursor.currentTable() || cursor.charFormat().isAnchor() || cursor.charFormat().isImageFormat()
        || cursor.charFormat().objectType() != QTextFormat::NoObject)
        return false;
    QTextCursor check = cursor;
    check.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, int(tail.size()));
    if (check.selectedText() != tail)
        return false;
    cursor.insertText(added.toString());
    return true;
}

namespace {
// The content of a cell of `doc` into an empty cell of another document, formulas renumbered by
// `formulaOffset`.
void copyCell(QTextDocument* doc, const QTextTableCell& from, const QTextTableCell& to, int formulaOffset)
{
    QTextCursor out = to.firstCursorPosition();
    const QTextBlock last = doc->findBlock(from.lastPosition());
    for (QTextBlock b = doc->findBlock(from.firstPosition()); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            QTextCharFormat format = f.charFormat();
            if (format.objectType() == md::FormulaObject)
                format.setProperty(md::ObjectIndex, format.intProperty(md::ObjectIndex) + formulaOffset);
            out.insertText(f.text(), format);
        }
        if (b == last)
            break;
        out.insertBlock(b.next().blockFormat(), b.next().charFormat());
    }
}
}  // namespace


bool Zo_MarkdownView::extendTable(const Chunk& shown, const Chunk& now, QWidget* widget) const
{
    // The rows of a table are read line by line, so a table that grows by rows keeps every row
    // it showed whole; only the row that was cut short is rendered again, with the new ones.
    // Past the table's bound the rows show as plain lines after it, which grow the same way.
    auto* view = qobject_cast<MdTextView*>(widget);
    if (!view || shown.start != now.start || !now.text.startsWith(shown.text))
        return false;
    MdTableBands table = MdTableBands::of(view->document());
    if (!table)
        return false;
    // The lines read with an earlier piece are not read again.
    MdTableScan scan = MdTableScan::of(table.first(), shown.text);
    qsizetype end = 0;
    const std::vector<qsizetype> tail = scan.linesFrom(now.text, end);
    qsizetype shownEnd = 0;
    const std::vector<qsizetype> shownTail = scan.linesFrom(shown.text, shownEnd);
    const int before = scan.linesBefore();
    const int lineCount = before + int(tail.size());
    const int shownCount = before + int(shownTail.size());
    if (tail.empty() || shownTail.empty() || lineCount < 3 || shownCount < 2)
        return false;
    auto line = [&](int i) { return i >= before ? tail[size_t(i - before)] : MdTableScan::lineStart(now.text, i); };
    // Rows shown whole: the header and the lines of the body that had their line break.
    const int complete = shownCount - 1 + (shown.text.indexOf(QLatin1Char('\n'), shownEnd) >= 0 ? 1 : 0);
    const int keep = complete - 1;
    // The rows (the header among them) that show as a table; those after them are plain lines.
    const int cols = table.columns();
    const int rows = lineCount - 1;
    const int shownRows = shownCount - 1;
    const int tableRows = MdBuilder::tableRowsShown(rows, cols);
    if (complete < 2 || complete > lineCount || table.rows() != MdBuilder::tableRowsShown(shownRows, cols))
        return false;
    QTextDocument* doc = view->document();
    const bool plainShown = shownRows > table.rows();
    const int lastPlain = plainShown ? MdBuilder::lastPlainLineStart(doc) : -1;
    const int tableEnd = table.last()->lastPosition() + 1;  // the line after the table
    if (plainShown && (keep < table.rows() || lastPlain < tableEnd))
        return false;
    // A formula or a code span running from one line into the next would join rows.
    if (m_config.latex && scan.spansLines(now.text, end))
        return false;
    // The rows of the table not shown whole, up to its bound: the header and the delimiter row
    // make their lines a table of their own.
    const int count = qMax(0, tableRows - keep);
    std::vector<MdSegment> segments;
    MdTableBands added;
    if (count > 0) {
        const qsizetype rowsEnd = keep + count + 1 < lineCount ? line(keep + count + 1) : end;
        QString rowsText = now.text.left(line(2));
        if (complete < lineCount)
            rowsText += QStringView(now.text).mid(line(complete), rowsEnd - line(complete));
        segments = md::renderSegments(rowsText, m_config);
        added = segments.size() == 1 && segments.front().doc ? MdTableBands::of(segments.front().doc) : MdTableBands();
        const bool fits = added && added.columns() == cols && added.rows() == 1 + count
                          && segments.front().handler->embeds().empty();
        if (!fits) {
            for (const MdSegment& s : segments)
                delete s.doc;
            return false;
        }
    }
    MdObjectHandler* handler = view->handler();
    QTextCursor edit(doc);
    edit.beginEditBlock();
    if (plainShown && keep < shownRows) {
        // The plain line cut short goes; the first after the table leaves the line it took.
        dropFormulasAt(doc, handler, lastPlain);
        cutDocumentAt(doc, lastPlain == tableEnd ? lastPlain : lastPlain - 1);
    }
    removeTableRowsFrom(table, handler, keep);
    if (count > 0) {
        // The formulas of the new rows are known before the rows are laid out (at the end of
        // the edit): a formula the handler does not know yet measures nothing, and its row
        // would keep the height of a line of text, the formula drawn over the row below.
        const int offset = int(handler->formulas().size());
        for (const auto& f : segments.front().handler->formulas())
            handler->addFormula(f);
        table.appendRows(count);
        for (int r = 0; r < count; ++r)
            for (int c = 0; c < cols; ++c)
                copyCell(segments.front().doc, added.cellAt(1 + r, c), table.cellAt(keep + r, c), offset);
    }
    // The rows past the bound not shown whole, as plain lines after the table: under a header of
    // empty cells that builds nothing.
    const int firstPlain = qMax(keep, tableRows);
    bool plainBuilt = true;
    if (rows > firstPlain) {
        QString lines = QStringLiteral("|") + QStringLiteral(" |").repeated(cols) + QLatin1Char('\n');
        lines += QStringView(now.text).mid(line(1), line(2) - line(1));
        lines += QStringView(now.text).mid(line(firstPlain + 1), end - line(firstPlain + 1));
        plainBuilt = md::renderPlainLinesInto(doc, handler, lines, m_config, firstPlain == tableRows);
    }
    edit.endEditBlock();
    if (count > 0) {
        // A band begun takes the table's columns, which widen when a row needs it. A last row
        // still arriving widens none, unless it ends on a cell's closing pipe: the cells it has
        // are whole then, and later pieces only add cells to it.
        const QStringView lastLine = trimmedEnd(now.text).mid(tail.back());
        const bool lastRowOpen = rows == tableRows && now.text.indexOf(QLatin1Char('\n'), tail.back()) < 0
                                 && !(lastLine.endsWith(QLatin1Char('|')) && !lastLine.endsWith(QLatin1String("\\|")));
        MdTableBands::alignColumns(doc, lastRowOpen);
        delete segments.front().doc;
    }
    if (!plainBuilt)
        return false;
    scan.readTo(now.text, tail.back(), lineCount - 1);
    scan.keep(table.first());
    return true;
}

QList<QWidget*> Zo_MarkdownView::chunkWidgets() const
{
    flush();
    QList<QWidget*> out;
    for (const auto& c : m_chunks)
        if (c.widget)
            out << c.widget;
    return out;
}

namespace {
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
        out += QStringLiteral("[wrapper copies]") + cw->code();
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
    flush();
    QString out;
    for (QWidget* w : chunkWidgets()) {
        out += QStringLiteral("\n--chunk--\n");
        describeWidget(w, out);
    }
    return out;
}
