/*
 * Shows a transcript as one scrolled canvas and ties it to playback. The view turns JSON
 * paragraphs into display text, sentence starts and time spans, and the canvas cuts the text into
 * pieces that hold estimated heights until they are laid out. A text change drops the width, so
 * setWidth must run before anything can be laid out; after that, scrolling, sentence lookups and a
 * timer lay out more pieces, and placeParagraphs restacks everything. Playback times become a
 * paragraph and sentence pair, which drives the highlight and, while following, the scroll bar.
 * Scroll moves made by the view itself are marked by m_isJumping.
 */
#include "zo_transcript_view.h"

#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "markdown/md_builder.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

// This is also the width in pixels that the height estimate gives a wide character, since such
// glyphs are about as wide as the font is tall.
constexpr int kTranscriptTextSize = 18;
constexpr int kTranscriptHeaderSize = 12;
constexpr double kLineHeight = 1.8;
constexpr int kSpacerHeight = 10;
// Each row: a 10-pixel gap, the 10-pixel strip, an 8-pixel gap, the body and 16 pixels on the right.
constexpr int kStripLeft = 10;
constexpr int kStripWidth = 10;
// This comes to 28, so a canvas 400 pixels wide leaves 400 - 28 - 16 = 356 for the text. Layout,
// painting and hit testing share these margins and must agree on them.
constexpr int kBodyLeft = kStripLeft + kStripWidth + 8;
constexpr int kBodyRight = 16;
const QString kFirstSentenceIndent = QStringLiteral("     ");
const QColor kLineGrey(0x9E, 0x9E, 0x9E);

QFont pixelFont(QFont f, int px)
{
    f.setPixelSize(px);
    return f;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void LineWithMarker::paint(QPainter& p, const QRectF& strip, MarkerShape shape, LinePosition position)
{
    const qreal cx = strip.center().x();
    const qreal cy = strip.center().y();
    p.setPen(QPen(kLineGrey, 2));
    // With bottomHalf the line starts at the marker's centre, so nothing sticks out above the
    // first header of the timeline.
    p.drawLine(QPointF(cx, position == LinePosition::full ? strip.top() : cy), QPointF(cx, strip.bottom()));
    // The pen is dropped before the marker is filled, otherwise its 2-pixel outline would make the
    // shape larger.
    p.setPen(Qt::NoPen);
    p.setBrush(kLineGrey);
    if (shape == MarkerShape::circle) {
        p.drawEllipse(QPointF(cx, cy), 4, 4);
    } else if (shape == MarkerShape::triangle) {
        QPainterPath path;
        path.moveTo(cx - 6, cy - 6);
        path.lineTo(cx + 6, cy);
        path.lineTo(cx - 6, cy + 6);
        path.closeSubpath();
        p.drawPath(path);
    }
    p.setBrush(Qt::NoBrush);
}

// ---------------------------------------------------------------------------------------------

TranscriptCanvas::TranscriptCanvas(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

TranscriptCanvas::~TranscriptCanvas() = default;

namespace {

// A piece holds at most this many characters (a few milliseconds of layout), and at least half
// as many unless it ends its paragraph.
constexpr int kPieceChars = 2048;

// The character counted as a break stays at the end of the earlier piece; the next piece starts
// right after it.
bool breaksAfter(QChar c) { return c == QLatin1Char(' ') || c == kBreakOpportunity || c == QChar::LineSeparator; }

// Where the pieces of a paragraph's text start: at a sentence where one starts late enough in the
// piece, else after a break opportunity, else at a character boundary.
std::vector<int> pieceStarts(const QString& text, const std::vector<int>& sentences)
{
    // The list starts with 0 whatever the text is, so even an empty paragraph gets one piece.
    std::vector<int> out{0};
    int pos = 0;
    const int size = int(text.size());
    while (size - pos > kPieceChars) {
        const int lo = pos + kPieceChars / 2;
        const int hi = pos + kPieceChars;
        int cut = -1;
        // Takes the last sentence start in (lo, hi]. With pos 0 the range is 1025 to 2048, so
        // starts at 900, 1500 and 2100 give a cut at 1500. A start at 900 alone would leave too
        // short a piece and is passed over.
        auto it = std::upper_bound(sentences.begin(), sentences.end(), hi);
        if (it != sentences.begin() && *std::prev(it) > lo)
            cut = *std::prev(it);
        // Searches backwards from the limit, so the piece is as long as a break allows. It does
        // not run when a sentence start was already found.
        for (int i = hi; cut < 0 && i > lo; --i)
            if (breaksAfter(text.at(i - 1)))
                cut = i;
        if (cut < 0) {
            cut = hi;
            // Not inside a surrogate pair, nor before a combining mark while a run of them is
            // short enough to be one character's (the text shows at most 32 in a row).
            for (int marks = 0; cut < size && (text.at(cut).isLowSurrogate() || (text.at(cut).isMark() && marks < 64)); ++cut)
                marks += text.at(cut).isMark() ? 1 : 0;
            // The rest of the text was swallowed by the step forward, so it stays in the current
            // piece. Pushing the cut here would add an empty piece at the end.
            if (cut >= size)
                break;
        }
        out.push_back(cut);
        pos = cut;
    }
    return out;
}

// Pieces store just their start; the end is the next piece's start, or the end of the text for the
// last one. The pieces must therefore stay in text order without gaps.
int pieceEnd(const TranscriptCanvas::Paragraph& p, size_t piece)
{
    return piece + 1 < p.pieces.size() ? p.pieces[piece + 1].start : int(p.text.size());
}

}  // namespace

void TranscriptCanvas::setParagraphs(std::vector<Paragraph> paragraphs)
{
    m_paragraphs = std::move(paragraphs);
    m_highlightParagraph = m_highlightSentence = -1;
    // A width of -1 means that no layout is valid. The layout functions return at once while it
    // holds, and the next setWidth cannot take its early exit for an unchanged width.
    m_width = -1;
    m_textFont = pixelFont(font(), kTranscriptTextSize);
    const QFontMetricsF metrics(m_textFont);
    m_lineBox = metrics.height() * kLineHeight;
    const double narrow = metrics.averageCharWidth();
    for (Paragraph& p : m_paragraphs) {
        p.pieces.clear();
        p.laidOut = false;
        // Needs the sentence starts in ascending order, because pieceStarts does a binary search
        // in them.
        for (int start : pieceStarts(p.text, p.starts)) {
            Piece piece;
            piece.start = start;
            p.pieces.push_back(std::move(piece));
        }
        for (size_t k = 0; k < p.pieces.size(); ++k) {
            // What the text would take on one line, roughly: wide letters a square, others the average.
            Piece& piece = p.pieces[k];
            double advance = 0;
            int breaks = 0;
            for (QChar c : QStringView(p.text).mid(piece.start, pieceEnd(p, k) - piece.start)) {
                // Break opportunities take no room, and skipping low surrogates counts a surrogate
                // pair once, through its high half.
                if (c == kBreakOpportunity || c.isLowSurrogate())
                    continue;
                if (c == QChar::LineSeparator)
                    ++breaks;
                advance += c.unicode() >= 0x1100 ? kTranscriptTextSize : narrow;
            }
            // Independent of the width, so a resize can estimate all heights again without reading
            // the text.
            piece.oneLineAdvance = advance;
            piece.hardBreaks = breaks;
        }
    }
    m_headerHeight = std::ceil(QFontMetricsF(pixelFont(font(), kTranscriptHeaderSize)).height() * kLineHeight);
    m_height = 0;
    resize(width(), 0);  // laid out once the view knows its width
    update();
}

double TranscriptCanvas::estimatedHeight(const Piece& piece) const
{
    // An advance of 900 at a text width of 356 gives ceil(2.53) = 3 lines, and one hard break
    // makes it 4. The minimum of one line keeps an empty piece from having no height.
    const double lines =
        std::max(1.0, std::ceil(piece.oneLineAdvance / std::max(1, m_textWidth))) + piece.hardBreaks;
    return std::ceil(lines * m_lineBox);
}

// Lays out one piece at m_textWidth and replaces its estimated height with the real one. It moves
// nothing: the tops of later pieces and paragraphs are stale until the caller runs
// placeParagraphs, which callers do once after a batch.
void TranscriptCanvas::layoutPiece(Paragraph& p, size_t k)
{
    Piece& piece = p.pieces[k];
    // The layout object is kept when the width changes. The text and font are set once, and later
    // calls just break the lines again.
    if (!piece.layout) {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        piece.layout = std::make_unique<QTextLayout>(p.text.mid(piece.start, pieceEnd(p, k) - piece.start), m_textFont);
        piece.layout->setTextOption(option);
        // Keeps the shaped glyphs between paints, so a highlight change can redraw the piece
        // without shaping its text again.
        piece.layout->setCacheEnabled(true);
    }
    QTextLayout& layout = *piece.layout;
    layout.beginLayout();
    double y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(m_textWidth);
        // The line box is 1.8 times the font's line, the extra shared above and below the text.
        const double box = line.height() * kLineHeight;
        line.setPosition(QPointF(0, y + (box - line.height()) / 2));
        y += box;
    }
    layout.endLayout();
    // Rounded up to whole pixels, as the estimate is, so that pieces stack at whole offsets within
    // the text row.
    piece.height = std::ceil(y);
    piece.laidOut = true;
    p.laidOut = std::all_of(p.pieces.begin(), p.pieces.end(), [](const Piece& q) { return q.laidOut; });
}

bool TranscriptCanvas::layoutPieces(Paragraph& p, double top, double bottom)
{
    bool changed = false;
    // The span is relative to the text row, so top can be negative when the row starts below it;
    // pieceAtY then gives piece 0. The tops read here come from the last placeParagraphs and do
    // not move during the loop.
    for (size_t k = pieceAtY(p, top); k < p.pieces.size(); ++k) {
        const Piece& piece = p.pieces[k];
        if (piece.top > bottom)
            break;
        if (!piece.laidOut) {
            layoutPiece(p, k);
            changed = true;
        }
    }
    return changed;
}

int TranscriptCanvas::pieceAt(const Paragraph& p, int pos)
{
    // Finds the last piece that starts at or before the position. With starts 0, 1500 and 3000,
    // position 1500 belongs to piece 1 and 1499 to piece 0.
    auto it = std::upper_bound(p.pieces.begin(), p.pieces.end(), pos,
                               [](int v, const Piece& piece) { return v < piece.start; });
    return std::max(0, int(it - p.pieces.begin()) - 1);
}

size_t TranscriptCanvas::pieceAtY(const Paragraph& p, double y)
{
    // A binary search over the tops, which relies on placeParagraphs having stacked them in
    // ascending order. A height past the end gives the last piece.
    auto it = std::upper_bound(p.pieces.begin(), p.pieces.end(), y,
                               [](double v, const Piece& piece) { return v < piece.top; });
    return it == p.pieces.begin() ? 0 : size_t(it - p.pieces.begin()) - 1;
}

// The one place that turns heights into positions. It must run after any change of a piece's
// height or of the width, because painting, hit testing and scrolling read the tops set here.
void TranscriptCanvas::placeParagraphs()
{
    double y = 0;
    for (Paragraph& p : m_paragraphs) {
        p.top = y;
        // With a header of 30 the first text starts at 40; a text height of 108 then puts the next
        // paragraph at 40 + 108 + 10 = 158.
        p.textTop = y + m_headerHeight + kSpacerHeight;
        double h = 0;
        for (Piece& piece : p.pieces) {
            piece.top = h;
            // Estimates are taken again on each pass, since the text width may have changed since
            // the last one.
            if (!piece.laidOut)
                piece.height = estimatedHeight(piece);
            h += piece.height;
        }
        p.textHeight = p.pieces.empty() ? std::ceil(m_lineBox) : h;
        y = p.textTop + p.textHeight + kSpacerHeight;
    }
    m_height = y;
    // The canvas sizes itself to its content, and the scroll range follows from that size. All
    // tops are final by now, so code that reacts to the resize reads consistent positions.
    if (width() != m_width || height() != int(std::ceil(m_height)))
        resize(m_width, int(std::ceil(m_height)));
    update();
    if (onLaidOut)
        onLaidOut();
}

void TranscriptCanvas::setWidth(int width, int widthWhenTaller, double visibleHeight)
{
    if (width <= 0)
        return;
    // Equal widths mean there is nothing to choose between, so the estimate is skipped.
    if (widthWhenTaller > 0 && widthWhenTaller != width) {
        // Taller than the view: its scroll bar will take some width, so lay out at what is left.
        const int keep = m_textWidth;
        // estimatedHeight reads m_textWidth, so the wider candidate is put there for the sum and
        // the old value is restored afterwards.
        m_textWidth = std::max(1, width - kBodyLeft - kBodyRight);
        double estimate = 0;
        for (const Paragraph& p : m_paragraphs) {
            estimate += m_headerHeight + 2 * kSpacerHeight;
            for (const Piece& piece : p.pieces) {
                // A real height counts only if it was measured at this very width; otherwise the
                // estimate for the candidate width is used.
                estimate += piece.laidOut && m_width == width ? piece.height : estimatedHeight(piece);
                // Stops as soon as the answer is known, so a long transcript costs no more here
                // than about one screen of pieces.
                if (estimate > visibleHeight)
                    break;
            }
            if (estimate > visibleHeight)
                break;
        }
        m_textWidth = keep;
        if (estimate > visibleHeight)
            width = widthWhenTaller;
    }
    // Checked after the choice of width, so a view that keeps its scroll bar does not lose its
    // layouts when it asks again with the same size.
    if (width == m_width)
        return;
    m_width = width;
    m_textWidth = std::max(1, width - kBodyLeft - kBodyRight);
    for (Paragraph& p : m_paragraphs) {
        p.laidOut = false;
        // Clearing the flags turns the heights back into estimates in placeParagraphs below.
        // Pieces are laid out again when they are needed.
        for (Piece& piece : p.pieces)
            piece.laidOut = false;
    }
    // The background pass starts over from the first paragraph, as the ones it had finished are no
    // longer laid out.
    m_pending = 0;
    placeParagraphs();
}

void TranscriptCanvas::ensureLaidOut(int first, int last)
{
    if (m_width < 0)
        return;
    // The range is clamped rather than refused, so one reaching past either end lays out the part
    // that exists.
    first = std::max(first, 0);
    last = std::min(last, paragraphCount() - 1);
    bool changed = false;
    for (int i = first; i <= last; ++i) {
        Paragraph& p = m_paragraphs[size_t(i)];
        for (size_t k = 0; k < p.pieces.size(); ++k) {
            if (!p.pieces[k].laidOut) {
                layoutPiece(p, k);
                changed = true;
            }
        }
    }
    if (changed)
        placeParagraphs();
}

void TranscriptCanvas::ensureSentenceLaidOut(int paragraph, int sentence, double around)
{
    if (m_width < 0 || paragraph < 0 || paragraph >= paragraphCount())
        return;
    Paragraph& p = m_paragraphs[size_t(paragraph)];
    if (sentence < 0 || sentence >= int(p.starts.size()) || p.pieces.empty())
        return;
    const size_t k = size_t(pieceAt(p, p.starts[size_t(sentence)]));
    bool changed = false;
    // Returns the real height of a piece, laying it out if needed. The sums below use heights and
    // not tops, because the tops stay stale until the end.
    auto lay = [&](size_t j) {
        if (!p.pieces[j].laidOut) {
            layoutPiece(p, j);
            changed = true;
        }
        return p.pieces[j].height;
    };
    lay(k);
    // And the pieces that can be in sight with it, so that what is shown around it stays put.
    double above = 0;
    for (size_t j = k; j > 0 && above < around; --j)
        above += lay(j - 1);
    double below = 0;
    for (size_t j = k + 1; j < p.pieces.size() && below < around; ++j)
        below += lay(j);
    // Above the paragraph, as far as can be in sight with it: from the paragraph just above,
    // its last pieces first. Those further up keep their estimated heights.
    for (int i = paragraph - 1; i >= 0 && above < around; --i) {
        Paragraph& q = m_paragraphs[size_t(i)];
        // Counts the header and both spacers along with the text, since they take up part of the
        // visible height too.
        above += m_headerHeight + 2 * kSpacerHeight;
        for (size_t j = q.pieces.size(); j > 0 && above < around; --j) {
            if (!q.pieces[j - 1].laidOut) {
                layoutPiece(q, j - 1);
                changed = true;
            }
            above += q.pieces[j - 1].height;
        }
    }
    // One restack covers everything laid out above, and none happens when it was all ready.
    if (changed)
        placeParagraphs();
}

void TranscriptCanvas::ensureShown(double top, double bottom)
{
    // Laying a piece out changes the heights below it: go on until all in sight are laid out.
    for (int round = 0; round < 8 && !m_paragraphs.empty() && m_width >= 0; ++round) {
        bool changed = false;
        for (int i = std::max(0, paragraphAtY(top)); i < paragraphCount(); ++i) {
            Paragraph& p = m_paragraphs[size_t(i)];
            if (p.top > bottom)
                break;
            if (!p.laidOut)
                changed |= layoutPieces(p, top - p.textTop, bottom - p.textTop);
        }
        if (!changed)
            return;
        placeParagraphs();
    }
}

// Works through the paragraphs from m_pending for one time slice. Time is checked after each
// piece, so a call can exceed its budget by the piece in hand, but it still makes progress with a
// very small budget.
bool TranscriptCanvas::layoutSome(double budgetMs)
{
    if (m_width < 0)
        return false;
    QElapsedTimer timer;
    timer.start();
    bool changed = false;
    bool spent = false;
    while (m_pending < paragraphCount() && !spent) {
        Paragraph& p = m_paragraphs[size_t(m_pending)];
        for (size_t k = 0; k < p.pieces.size() && !spent; ++k) {
            if (!p.pieces[k].laidOut) {
                layoutPiece(p, k);
                changed = true;
                spent = double(timer.nsecsElapsed()) / 1e6 > budgetMs;
            }
        }
        // Moves on only when the paragraph is complete. If the budget ran out in the middle, the
        // next call returns to it and skips the pieces already done.
        if (p.laidOut || p.pieces.empty())
            ++m_pending;
        // Paragraphs that were laid out on demand cost no layout but still take time to walk over,
        // so the clock is read for them too.
        spent = spent || double(timer.nsecsElapsed()) / 1e6 > budgetMs;
    }
    if (changed)
        placeParagraphs();
    return m_pending < paragraphCount();
}

double TranscriptCanvas::paragraphTop(int i) const
{
    return i >= 0 && i < paragraphCount() ? m_paragraphs[size_t(i)].top : 0;
}

TranscriptCanvas::Place TranscriptCanvas::placeAt(double y) const
{
    const int i = paragraphAtY(y);
    if (i < 0)
        return {};
    const Paragraph& p = m_paragraphs[size_t(i)];
    // A height in the header row counts as piece 0. placeTop gives the header's top for piece 0,
    // so the pair stays consistent for a place in either row.
    return {i, y < p.textTop ? 0 : int(pieceAtY(p, y - p.textTop))};
}

double TranscriptCanvas::placeTop(const Place& place) const
{
    if (place.paragraph < 0 || place.paragraph >= paragraphCount())
        return 0;
    const Paragraph& p = m_paragraphs[size_t(place.paragraph)];
    if (place.piece <= 0 || place.piece >= int(p.pieces.size()))
        return p.top;
    return p.textTop + p.pieces[size_t(place.piece)].top;
}

int TranscriptCanvas::paragraphAtY(double y) const
{
    // The last paragraph whose header row starts at or above y.
    auto it = std::upper_bound(m_paragraphs.begin(), m_paragraphs.end(), y,
                               [](double v, const Paragraph& p) { return v < p.top; });
    // Gives -1 when the height is above the first paragraph or there are no paragraphs. Callers
    // either test for that or raise it to 0.
    return int(it - m_paragraphs.begin()) - 1;
}

void TranscriptCanvas::repaintParagraph(int i)
{
    if (i < 0 || i >= paragraphCount())
        return;
    const Paragraph& p = m_paragraphs[size_t(i)];
    // The top is cut to a whole pixel, so one extra row is added to cover the fraction lost there.
    update(QRect(0, int(p.textTop), width(), int(std::ceil(p.textHeight)) + 1));
}

void TranscriptCanvas::setHighlight(int paragraph, int sentence)
{
    if (paragraph == m_highlightParagraph && sentence == m_highlightSentence)
        return;
    const int old = m_highlightParagraph;
    m_highlightParagraph = paragraph;
    m_highlightSentence = sentence;
    // The new highlight is stored before either repaint is asked for. An index of -1, meaning no
    // highlight, is ignored by repaintParagraph, and a move within one paragraph repaints it once.
    repaintParagraph(old);
    if (paragraph != old)
        repaintParagraph(paragraph);
}

std::optional<double> TranscriptCanvas::sentenceTop(int paragraph, int sentence) const
{
    if (paragraph < 0 || paragraph >= paragraphCount())
        return std::nullopt;
    const Paragraph& p = m_paragraphs[size_t(paragraph)];
    if (sentence < 0 || sentence >= int(p.starts.size()))
        return std::nullopt;
    const int pos = p.starts[size_t(sentence)];
    const int next = sentence + 1 < int(p.starts.size()) ? p.starts[size_t(sentence) + 1] : int(p.text.size());
    if (next <= pos || p.pieces.empty())
        return std::nullopt;  // an empty sentence has no box
    const Piece& piece = p.pieces[size_t(pieceAt(p, pos))];
    // An estimated piece has no lines to measure, so ensureSentenceLaidOut has to come first, as
    // it does in sentenceOffset.
    if (!piece.laidOut || piece.layout->lineCount() == 0)
        return std::nullopt;
    // A layout counts characters from its own start: a sentence at 1600 in a piece starting at
    // 1500 is looked up at 100.
    const QTextLine line = piece.layout->lineForTextPosition(pos - piece.start);
    if (!line.isValid())
        return std::nullopt;
    return p.textTop + piece.top + line.y();
}

std::optional<kavo::SentenceRef> TranscriptCanvas::sentenceAt(const QPointF& pos) const
{
    const int i = paragraphAtY(pos.y());
    if (i < 0)
        return std::nullopt;
    const Paragraph& p = m_paragraphs[size_t(i)];
    const QPointF at = pos - QPointF(kBodyLeft, p.textTop);
    // Leaves out the header, the spacers and the timeline strip, so a press there is not a tap on
    // a sentence.
    if (at.y() < 0 || at.y() >= p.textHeight || at.x() < 0 || p.pieces.empty())
        return std::nullopt;
    const Piece& piece = p.pieces[pieceAtY(p, at.y())];
    if (!piece.laidOut)
        return std::nullopt;
    const QTextLayout& layout = *piece.layout;
    const double y = at.y() - piece.top;
    // The line whose box holds the point: lines are in order down the piece.
    int lo = 0;
    int hi = layout.lineCount() - 1;
    while (lo < hi) {
        // Rounded up so that lo moves whenever it is set to mid. With lo 0 and hi 1, rounding down
        // would give mid 0 again and the loop could run forever.
        const int mid = (lo + hi + 1) / 2;
        if (layout.lineAt(mid).y() <= y)
            lo = mid;
        else
            hi = mid - 1;
    }
    const QTextLine line = layout.lineAt(lo);
    // The empty space to the right of a short line belongs to no sentence.
    if (!line.isValid() || at.x() > line.naturalTextWidth())
        return std::nullopt;
    const int cursor = piece.start + line.xToCursor(at.x(), QTextLine::CursorOnCharacter);
    // The last sentence starting at or before the character wins, which also steps over empty
    // ones. With starts 0, 40, 40 and 90, character 50 gives sentence 2 and not the empty sentence
    // 1.
    auto it = std::upper_bound(p.starts.begin(), p.starts.end(), cursor);
    if (it == p.starts.begin())
        return std::nullopt;
    return kavo::SentenceRef{i, int(it - p.starts.begin()) - 1};
}

QRect TranscriptCanvas::textRowRect(int paragraph) const
{
    if (paragraph < 0 || paragraph >= paragraphCount())
        return {};
    const Paragraph& p = m_paragraphs[size_t(paragraph)];
    // Starts at the timeline strip and not at the text, so a caller that wants the text alone must
    // also test against kBodyLeft.
    return QRect(kStripLeft, int(p.textTop), std::max(0, width() - kStripLeft), int(std::ceil(p.textHeight)));
}

void TranscriptCanvas::paintEvent(QPaintEvent* e)
{
    if (m_paragraphs.empty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF clip = e->rect();
    using Shape = LineWithMarker::MarkerShape;
    using Pos = LineWithMarker::LinePosition;
    const QFont headerFont = pixelFont(font(), kTranscriptHeaderSize);
    const int textWidth = std::max(1, width() - kBodyLeft - kBodyRight);
    // Begins at the paragraph under the top of the clip and leaves once one starts below it, so
    // the cost depends on the area repainted and not on the length of the transcript.
    for (int i = std::max(0, paragraphAtY(clip.top())); i < paragraphCount(); ++i) {
        const Paragraph& p = m_paragraphs[size_t(i)];
        if (p.top > clip.bottom())
            break;
        // Includes the spacer below the text, so the strip meets the next header and the timeline
        // has no gap.
        const double bottom = p.textTop + p.textHeight + kSpacerHeight;
        // The header row with its marker, then the strip down the spacers and the text.
        const QRectF header(kStripLeft, p.top, kStripWidth, m_headerHeight);
        LineWithMarker::paint(painter, header, Shape::circle, i == 0 ? Pos::bottomHalf : Pos::full);
        LineWithMarker::paint(painter, QRectF(kStripLeft, header.bottom(), kStripWidth, bottom - header.bottom()),
                              Shape::none, Pos::full);
        painter.setFont(headerFont);
        painter.setPen(p.headerColour);
        painter.drawText(QRectF(kBodyLeft, p.top, textWidth, m_headerHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         p.header);
        const QRectF textRect(kBodyLeft, p.textTop, textWidth, p.textHeight);
        const QColor highlightInk = &zo_theme::theme() == &zo_theme::dark() ? zo_theme::errorText() : QColor(Qt::red);
        if (!textRect.intersects(clip))
            continue;
        // The sentences in the theme's text colour, read now: the view follows a change of theme at
        // its next paint.
        painter.setPen(zo_theme::theme().text);
        // With both at -1 the overlap computed for each piece is empty, so paragraphs without the
        // highlight need no separate path.
        int from = -1;
        int to = -1;
        if (i == m_highlightParagraph && m_highlightSentence >= 0 && m_highlightSentence < int(p.starts.size())) {
            from = p.starts[size_t(m_highlightSentence)];
            to = m_highlightSentence + 1 < int(p.starts.size()) ? p.starts[size_t(m_highlightSentence) + 1]
                                                               : int(p.text.size());
        }
        for (size_t k = pieceAtY(p, clip.top() - p.textTop); k < p.pieces.size(); ++k) {
            const Piece& piece = p.pieces[k];
            if (p.textTop + piece.top > clip.bottom())
                break;
            // Painting never lays anything out, since that would move content in the middle of a
            // paint. Such a piece stays blank until ensureShown or the background pass reaches it.
            if (!piece.laidOut)
                continue;
            QList<QTextLayout::FormatRange> selections;
            // A sentence can cross pieces. A highlight of 1900 to 2300 over pieces starting at
            // 1500 and 2100 gives 400 to 600 in the first and 0 to 200 in the second.
            const int start = std::max(from, piece.start);
            const int end = std::min(to, pieceEnd(p, k));
            if (start < end) {
                QTextLayout::FormatRange range;
                range.start = start - piece.start;
                range.length = end - start;
                range.format.setForeground(highlightInk);
                QColor bg = kLineGrey;
                bg.setAlphaF(0.2);
                range.format.setBackground(bg);
                selections.push_back(range);
            }
            piece.layout->draw(&painter, QPointF(kBodyLeft, p.textTop + piece.top), selections, clip);
        }
    }
}

void TranscriptCanvas::mousePressEvent(QMouseEvent* e)
{
    const std::optional<kavo::SentenceRef> hit = sentenceAt(e->position());
    if (!hit) {
        // A press that hits no sentence gets the default handling, so widgets further up can still
        // receive it.
        QWidget::mousePressEvent(e);
        return;
    }
    e->accept();
    if (onTap)
        onTap(hit->paragraph, hit->sentence);
}

void TranscriptCanvas::mouseMoveEvent(QMouseEvent* e)
{
    // The pointing hand over the texts, as over any clickable item.
    const int i = paragraphAtY(e->position().y());
    // Tests the whole text row rather than a sentence, so it works on pieces that are not laid out
    // yet. The constructor's mouse tracking makes these events arrive without a button held down.
    const bool overText = i >= 0 && textRowRect(i).contains(e->position().toPoint()) &&
                          e->position().x() >= kBodyLeft;
    setCursor(overText ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(e);
}

// ---------------------------------------------------------------------------------------------

Velnor_TranscriptView::Velnor_TranscriptView(QWidget* parent)
    : QScrollArea(parent), m_canvas(new TranscriptCanvas), m_anchor(new QWidget(m_canvas)), m_layoutTimer(new QTimer(this))
{
    m_layoutTimer->setSingleShot(true);
    // A zero interval fires when the event loop is next free, which lets input and painting in
    // between the slices of background layout.
    m_layoutTimer->setInterval(0);
    connect(m_layoutTimer, &QTimer::timeout, this, [this] { layoutInBackground(); });
    setObjectName(QStringLiteral("transcriptView"));
    // The canvas sets its own size in placeParagraphs; letting the scroll area resize it would
    // work against that.
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The anchor lies over the first paragraph's text, so the mouse has to pass through it for
    // taps there to reach the canvas.
    m_anchor->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_anchor->hide();
    m_canvas->onTap = [this](int paragraph, int sentence) { tapSentence(paragraph, sentence); };
    m_canvas->onLaidOut = [this] { placeAnchor(); };
    // The scroll area takes ownership of the canvas here, which was created without a parent.
    setWidget(m_canvas);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Any move but the view's own jump leaves the view where the user put it.
        if (!m_isJumping)
            m_followPlayback = false;
        m_canvas->ensureShown(value, value + viewport()->height());
    });
}

bool Velnor_TranscriptView::viewportEvent(QEvent* e)
{
    // The content takes the viewport's width (which the scroll bar narrows when it shows).
    if (e->type() == QEvent::Resize || e->type() == QEvent::Show)
        layoutContent();
    return QScrollArea::viewportEvent(e);
}

void Velnor_TranscriptView::layoutContent()
{
    const int width = viewport()->width();
    const QScrollBar* bar = verticalScrollBar();
    // A visible bar has already narrowed the viewport, so both widths are then equal. Otherwise
    // the bar's own width comes off: a viewport of 400 and a bar of 14 offer 386 as the second
    // choice.
    const int whenTaller = bar->isVisible() ? width : width - bar->sizeHint().width();
    keepingPlace([&] {
        m_canvas->setWidth(width, whenTaller, viewport()->height());
        // Read after setWidth, because a change in the content's height can move the bar.
        const int top = verticalScrollBar()->value();
        m_canvas->ensureShown(top, top + viewport()->height());
    });
    // What is out of sight is laid out a little at a time while the program is idle.
    m_layoutTimer->start();
}

void Velnor_TranscriptView::keepingPlace(const std::function<void()>& step)
{
    QScrollBar* bar = verticalScrollBar();
    // Kept and restored rather than cleared, so that a nested call does not end the outer one's
    // protection early.
    const bool wasJumping = m_isJumping;
    m_isJumping = true;  // the view's own moves leave following as it is
    // At the very top no anchor is taken, so the view stays at 0 when heights change.
    const TranscriptCanvas::Place anchor =
        bar->value() > 0 ? m_canvas->placeAt(bar->value()) : TranscriptCanvas::Place{};
    // Remembers how far the view is into the anchor piece. At 500 with the piece at 420 this is
    // 80; if the step moves the piece to 460, the bar goes to 540 and the same text stays at the
    // top.
    const double within = anchor.paragraph >= 0 ? bar->value() - m_canvas->placeTop(anchor) : 0;
    step();
    if (anchor.paragraph >= 0)
        bar->setValue(int(std::lround(m_canvas->placeTop(anchor) + within)));
    m_isJumping = wasJumping;
}

void Velnor_TranscriptView::layoutInBackground()
{
    bool more = false;
    // Slices of about 4 milliseconds keep the interface responsive. The timer is single-shot, so
    // it is started again while work is left.
    keepingPlace([&] { more = m_canvas->layoutSome(4); });
    if (more)
        m_layoutTimer->start();
}

void Velnor_TranscriptView::setTranscript(const Json& paragraphs, const QString& startTime)
{
    m_paragraphs = paragraphs;
    // Reset together with the canvas, whose setParagraphs clears its own highlight; the two must
    // name the same sentence.
    m_currentParagraph = m_currentSentence = -1;
    m_followPlayback = true;
    m_lastJumpOffset = 0;
    m_paragraphSpans.clear();
    m_firstSentence.clear();
    m_sentenceSpans.clear();
    std::vector<TranscriptCanvas::Paragraph> shown;
    shown.reserve(m_paragraphs.size());
    for (const Json& para : m_paragraphs) {
        TranscriptCanvas::Paragraph p;
        p.header = kavo::paragraphHeader(para, startTime);
        auto spk = para.find("spk");
        p.headerColour = kavo::speakerColor(spk != para.end() && spk->is_number_integer() ? spk->get<qint64>() : 0);
        // Missing times give the span 0 to -1, which holds no time at all, so such a paragraph is
        // never matched to playback.
        m_paragraphSpans.push_back({jsonInteger<qint64>(para, "begin_time").value_or(0), jsonInteger<qint64>(para, "end_time").value_or(-1)});
        m_firstSentence.push_back(m_sentenceSpans.size());
        auto sentences = para.find("sentences");
        if (sentences != para.end() && sentences->is_array()) {
            p.starts.reserve(sentences->size());
            bool first = true;
            for (const Json& s : *sentences) {
                // Taken before the text is appended, and in the shown text with its indent and
                // break opportunities, since layout and hit testing count those characters too.
                // The first sentence starts at 0 and so includes the indent.
                p.starts.push_back(int(p.text.size()));
                // Line breaks of the text stay within the paragraph's one block.
                QString text = (first ? kFirstSentenceIndent : QString()) + jsonString(s, "text");
                text.replace(QLatin1Char('\n'), QChar::LineSeparator);
                p.text += breakLongRuns(text);
                m_sentenceSpans.push_back({jsonInteger<qint64>(s, "begin_time").value_or(0), jsonInteger<qint64>(s, "end_time").value_or(-1)});
                first = false;
            }
        }
        shown.push_back(std::move(p));
    }
    // A closing entry, so that the sentences of paragraph p run from entry p up to entry p + 1 for
    // the last one as well. Paragraphs with 2 and 3 sentences give 0, 2, 5.
    m_firstSentence.push_back(m_sentenceSpans.size());
    m_canvas->setParagraphs(std::move(shown));
    // A hidden view lays out when it shows, at the width it then has.
    if (viewport()->isVisible())
        layoutContent();
    // A hidden view has not been through placeParagraphs, so the anchor is shown or hidden here;
    // its geometry follows through onLaidOut once there is a layout.
    placeAnchor();
}

void Velnor_TranscriptView::placeAnchor()
{
    m_anchor->setVisible(m_canvas->paragraphCount() > 0);
    if (m_canvas->paragraphCount() > 0)
        m_anchor->setGeometry(m_canvas->textRowRect(0));
}

QWidget* Velnor_TranscriptView::progressAnchor() const { return m_canvas->paragraphCount() > 0 ? m_anchor : nullptr; }

QString Velnor_TranscriptView::headerText(int paragraph) const
{
    return paragraph >= 0 && paragraph < paragraphCount() ? m_canvas->paragraph(paragraph).header : QString();
}

QString Velnor_TranscriptView::paragraphPlainText(int paragraph) const
{
    if (paragraph < 0 || paragraph >= paragraphCount())
        return {};
    // Works on a copy, so the canvas keeps its text. The indent and the line separators remain in
    // the result.
    return QString(m_canvas->paragraph(paragraph).text).remove(kBreakOpportunity);
}

int Velnor_TranscriptView::highlightedSentence(int paragraph) const
{
    return paragraph == m_currentParagraph ? m_currentSentence : -1;
}

std::optional<double> Velnor_TranscriptView::sentenceOffset(int paragraph, int sentence)
{
    // Only the piece that holds the sentence and what can be in sight with it (above it, into
    // the paragraphs before, and below it) are laid out: the rest keep their estimated heights
    // until they come into sight, and the view keeps its place when they change.
    keepingPlace([&] { m_canvas->ensureSentenceLaidOut(paragraph, sentence, viewport()->height()); });
    return m_canvas->sentenceTop(paragraph, sentence);
}

std::optional<kavo::SentenceRef> Velnor_TranscriptView::sentenceAtTime(qint64 ms) const
{
    // The first paragraph whose span holds the time, and in it the last sentence whose span does.
    for (size_t p = 0; p < m_paragraphSpans.size(); ++p) {
        if (m_paragraphSpans[p].begin > ms || ms > m_paragraphSpans[p].end)
            continue;
        std::optional<kavo::SentenceRef> match;
        // There is no early exit, so on a shared boundary the later sentence wins: with spans 0 to
        // 1000 and 1000 to 2000, the time 1000 gives the second.
        for (size_t i = m_firstSentence[p]; i < m_firstSentence[p + 1]; ++i)
            if (m_sentenceSpans[i].begin <= ms && ms <= m_sentenceSpans[i].end)
                match = kavo::SentenceRef{int(p), int(i - m_firstSentence[p])};
        // May be empty when the time falls between two sentences. Later paragraphs are not tried,
        // even if their spans overlap this one.
        return match;
    }
    return std::nullopt;
}

void Velnor_TranscriptView::highlight(int paragraph, int sentence)
{
    m_currentParagraph = paragraph;
    m_currentSentence = sentence;
    m_canvas->setHighlight(paragraph, sentence);
}

void Velnor_TranscriptView::jumpTo(double offset)
{
    QScrollBar* bar = verticalScrollBar();
    // followJump decides whether to move at all and where to; no value means the view stays as it
    // is.
    const std::optional<double> target =
        kavo::followJump(offset, bar->value(), viewport()->height(), m_lastJumpOffset, bar->maximum());
    if (!target)
        return;
    // The scroll handler runs inside setValue and would otherwise take this move for the user's
    // and stop following.
    m_isJumping = true;
    bar->setValue(int(*target));
    // Keeps the sentence's offset and not the bar's position, as the next followJump call is given
    // this value.
    m_lastJumpOffset = offset;
    m_isJumping = false;
}

void Velnor_TranscriptView::checksentence(qint64 ms)
{
    const std::optional<kavo::SentenceRef> found = sentenceAtTime(ms);
    // In a pause between sentences the last highlight stays on.
    if (!found)
        return;
    // A hidden view returns before the highlight is stored, so the first report after it is shown
    // still counts as a change.
    if ((found->paragraph == m_currentParagraph && found->sentence == m_currentSentence) || !isVisible())
        return;
    // Happens whether or not the view follows playback; only the scrolling below depends on that.
    highlight(found->paragraph, found->sentence);
    if (!m_followPlayback)
        return;
    if (const std::optional<double> offset = sentenceOffset(found->paragraph, found->sentence))
        jumpTo(*offset);
}

void Velnor_TranscriptView::onPositionChanged(qint64 ms)
{
    // Only the newest report is checked, after the layout that is pending has been done.
    const quint64 ticket = ++m_positionTicket;
    QTimer::singleShot(0, this, [this, ticket, ms] {
        if (ticket == m_positionTicket)
            checksentence(ms);
    });
}

void Velnor_TranscriptView::onSliderClick(qint64 ms)
{
    // Set first, because checksentence reads the flag to decide whether to scroll.
    m_followPlayback = true;
    checksentence(ms);
}

void Velnor_TranscriptView::tapSentence(int paragraph, int sentence)
{
    if (paragraph < 0 || paragraph >= int(m_paragraphSpans.size()))
        return;
    const size_t first = m_firstSentence[size_t(paragraph)];
    // The next paragraph's first entry is the limit. With entries 0, 2, 5, sentence 2 of paragraph
    // 0 is refused instead of reaching into paragraph 1.
    if (sentence < 0 || first + size_t(sentence) >= m_firstSentence[size_t(paragraph) + 1])
        return;
    if (onSeek)
        onSeek(m_sentenceSpans[first + size_t(sentence)].begin + 10);
    highlight(paragraph, sentence);
    // The view does not scroll, as the tapped sentence is already in sight. Its offset is still
    // recorded, so the next jump is worked out from here.
    if (const std::optional<double> offset = sentenceOffset(paragraph, sentence))
        m_lastJumpOffset = *offset;
    m_followPlayback = true;
}

// This goes through the scroll handler like a move by the user, so following playback stops if the
// view was not at the top already.
void Velnor_TranscriptView::scrollToTop() { verticalScrollBar()->setValue(0); }
