/*
 * Builds the transcript as a column of rows, each a piece of timeline beside a speaker header, a
 * paragraph's text or a gap, and moves a highlight through it. Position reports, slider moves and
 * taps end in highlight(), which renders again only the paragraph left and the one entered.
 * Whether a report or slider move also scrolls depends on m_followPlayback: a scroll other than
 * jumpTo()'s clears it, and a slider move, a tap or a new transcript sets it. Offsets are read
 * from the laid-out text, so a paragraph must be rendered and placed before a sentence in it can
 * be located.
 */
#include "zo_transcript_view.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kTranscriptTextSize = 18;
constexpr int kTranscriptHeaderSize = 12;
const QString kFirstSentenceIndent = QStringLiteral("     ");

// One row of the timeline: a gap, the strip, a gap and the row's own widget.
QWidget* transcriptRow(QWidget* parent, LineWithMarker::MarkerShape shape, LineWithMarker::LinePosition pos,
                       QWidget* body, int fixedHeight = -1)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    // No margin above or below, so the strips of neighbouring rows meet in one unbroken line.
    h->setContentsMargins(10, 0, 0, 0);
    h->setSpacing(0);
    h->addWidget(new LineWithMarker(shape, pos, row));
    h->addSpacing(8);
    // The row takes over a body created without a parent. A null body gives a gap row that only
    // carries the line on.
    if (body) {
        body->setParent(row);
        h->addWidget(body, 1);
        h->addSpacing(16);
    } else {
        h->addStretch(1);
    }
    if (fixedHeight >= 0)
        row->setFixedHeight(fixedHeight);
    return row;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

LineWithMarker::LineWithMarker(MarkerShape shape, LinePosition position, QWidget* parent)
    : QWidget(parent), m_shape(shape), m_position(position)
{
    setFixedWidth(10);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void LineWithMarker::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor grey(0x9E, 0x9E, 0x9E);
    const qreal cx = width() / 2.0;
    const qreal cy = height() / 2.0;
    p.setPen(QPen(grey, 2));
    // With bottomHalf the line starts at the marker: in a strip 22 pixels high it runs from 11 to
    // 22, so nothing shows above the first header.
    p.drawLine(QPointF(cx, m_position == LinePosition::full ? 0 : cy), QPointF(cx, height()));
    p.setPen(Qt::NoPen);
    p.setBrush(grey);
    if (m_shape == MarkerShape::circle) {
        p.drawEllipse(QPointF(cx, cy), 4, 4);
    } else if (m_shape == MarkerShape::triangle) {
        QPainterPath path;
        path.moveTo(cx - 6, cy - 6);
        path.lineTo(cx + 6, cy);
        path.lineTo(cx - 6, cy + 6);
        path.closeSubpath();
        p.drawPath(path);
    }
}

// ---------------------------------------------------------------------------------------------

TranscriptSentenceText::TranscriptSentenceText(QWidget* parent) : QWidget(parent), m_doc(new QTextDocument())
{
    // Without a margin, document and widget coordinates are the same, which sentenceTop() and
    // sentenceAt() rely on.
    m_doc->setDocumentMargin(0);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

TranscriptSentenceText::~TranscriptSentenceText() { delete m_doc; }

void TranscriptSentenceText::setSentences(const QStringList& texts, int highlighted)
{
    m_texts = texts;
    m_highlighted = highlighted;
    render();
}

// Rebuilds the whole document, even for a change of highlight alone, so m_starts matches the text
// on show.
void TranscriptSentenceText::render()
{
    m_doc->clear();
    QFont f = font();
    f.setPixelSize(kTranscriptTextSize);
    m_doc->setDefaultFont(f);
    QTextCursor cursor(m_doc);
    QTextBlockFormat block;
    block.setLineHeight(180, QTextBlockFormat::ProportionalHeight);
    cursor.setBlockFormat(block);
    m_starts.clear();
    for (int i = 0; i < m_texts.size(); ++i) {
        QTextCharFormat fmt;
        fmt.setFont(f);
        if (i == m_highlighted) {
            fmt.setForeground(QColor(Qt::red));
            QColor bg(0x9E, 0x9E, 0x9E);
            bg.setAlphaF(0.2);
            fmt.setBackground(bg);
        } else {
            fmt.setForeground(QColor(Qt::black));
        }
        // Starts are positions in the document, and the indent belongs to the first sentence: "ab"
        // and "cd" start at 0 and 7 (five spaces and two letters).
        m_starts.push_back(cursor.position());
        // Line breaks of the text stay within the sentence's one block.
        QString text = (i == 0 ? kFirstSentenceIndent : QString()) + m_texts[i];
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        cursor.insertText(text, fmt);
    }
    // 400 stands in until the widget has a width; resizeEvent() then sets the real one.
    m_doc->setTextWidth(width() > 0 ? width() : 400);
    updateGeometry();
    update();
}

QString TranscriptSentenceText::plainText() const { return m_doc->toPlainText(); }

// Measures on a copy, since a layout may ask about widths it never uses and setting those on m_doc
// would wrap the visible text anew. Rounding up keeps the last line from being cut.
int TranscriptSentenceText::heightForWidth(int w) const
{
    QTextDocument* doc = m_doc->clone();
    doc->setTextWidth(w);
    const int h = int(std::ceil(doc->size().height()));
    delete doc;
    return h;
}

QSize TranscriptSentenceText::sizeHint() const
{
    const int w = width() > 0 ? width() : 400;
    return QSize(w, heightForWidth(w));
}

void TranscriptSentenceText::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    m_doc->setTextWidth(width());
}

void TranscriptSentenceText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    m_doc->drawContents(&p, rect());
}

std::optional<double> TranscriptSentenceText::sentenceTop(int index) const
{
    if (index < 0 || index >= int(m_starts.size()))
        return std::nullopt;
    const int pos = m_starts[size_t(index)];
    m_doc->size();  // lays the document out when it has not been yet
    const QTextBlock block = m_doc->findBlock(pos);
    QTextLayout* layout = block.isValid() ? block.layout() : nullptr;
    if (!layout || layout->lineCount() == 0)
        return std::nullopt;
    // The block's lines count from the block's start, m_starts from the document's.
    const QTextLine line = layout->lineForTextPosition(pos - block.position());
    if (!line.isValid())
        return std::nullopt;
    // A sentence that begins in the middle of a line gets the top of that line, so neighbouring
    // sentences can share an offset.
    return layout->position().y() + line.y();
}

int TranscriptSentenceText::sentenceAt(const QPoint& pos) const
{
    // An exact hit gives -1 beside or below the text, so a press on empty space selects no
    // sentence.
    const int at = m_doc->documentLayout()->hitTest(QPointF(pos), Qt::ExactHit);
    if (at < 0)
        return -1;
    int found = -1;
    // The starts ascend, so the last one not beyond the hit wins: with starts 0 and 7, position 6
    // belongs to sentence 0 and position 7 to sentence 1.
    for (size_t i = 0; i < m_starts.size(); ++i)
        if (at >= m_starts[i])
            found = int(i);
    return found;
}

void TranscriptSentenceText::mousePressEvent(QMouseEvent* e)
{
    const int i = sentenceAt(e->position().toPoint());
    if (i < 0) {
        QWidget::mousePressEvent(e);
        return;
    }
    e->accept();
    if (onTap)
        onTap(i);
}

// ---------------------------------------------------------------------------------------------

Velnor_TranscriptView::Velnor_TranscriptView(QWidget* parent) : QScrollArea(parent), m_content(new QWidget)
{
    setObjectName(QStringLiteral("transcriptView"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // setTranscript() inserts its rows before this stretch and deletes only widgets, so the
    // stretch stays last and keeps a short transcript at the top.
    m_column->addStretch(1);
    setWidget(m_content);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // Any move but the view's own jump leaves the view where the user put it.
        if (!m_isJumping)
            m_followPlayback = false;
    });
}

QStringList Velnor_TranscriptView::sentenceTexts(const Json& paragraph)
{
    QStringList out;
    for (const Json& s : paragraph["sentences"])
        out << jsonString(s, "text");
    return out;
}

void Velnor_TranscriptView::setTranscript(const Json& paragraphs, const QString& startTime)
{
    m_paragraphs = paragraphs;
    m_currentParagraph = m_currentSentence = -1;
    m_followPlayback = true;
    m_lastJumpOffset = 0;
    // Direct children only: deleting a row deletes its strip and body too, so a list that held
    // those as well would lead to deleting them twice.
    for (QWidget* w : m_content->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        delete w;
    // These point into the rows just deleted, so they must be emptied before anything looks up a
    // paragraph.
    m_texts.clear();
    m_headers.clear();
    m_textRows.clear();
    using Shape = LineWithMarker::MarkerShape;
    using Pos = LineWithMarker::LinePosition;
    int at = 0;
    for (size_t i = 0; i < m_paragraphs.size(); ++i) {
        const Json& para = m_paragraphs[i];
        auto* header = new QLabel(kavo::paragraphHeader(para, startTime));
        header->setObjectName(QStringLiteral("transcriptHeader"));
        QFont hf = header->font();
        hf.setPixelSize(kTranscriptHeaderSize);
        header->setFont(hf);
        QPalette pal = header->palette();
        auto spk = para.find("spk");
        // A speaker that is missing or no integer gets the colour of speaker 0.
        pal.setColor(QPalette::WindowText,
                     kavo::speakerColor(spk != para.end() && spk->is_number_integer() ? spk->get<qint64>() : 0));
        header->setPalette(pal);
        header->setMinimumHeight(int(kTranscriptHeaderSize * 1.8));
        m_headers.push_back(header);
        // Each paragraph adds four rows (header, gap, text, gap), so the second paragraph's header
        // goes in at index 4.
        m_column->insertWidget(at++, transcriptRow(m_content, Shape::circle, i == 0 ? Pos::bottomHalf : Pos::full, header));
        m_column->insertWidget(at++, transcriptRow(m_content, Shape::none, Pos::full, nullptr, 10));

        auto* text = new TranscriptSentenceText();
        text->setObjectName(QStringLiteral("transcriptText"));
        text->setSentences(sentenceTexts(para), -1);
        const int index = int(i);
        // The captured index stays right because the next setTranscript() deletes this text
        // together with its handler.
        text->onTap = [this, index](int s) { tapSentence(index, s); };
        m_texts.push_back(text);
        QWidget* row = transcriptRow(m_content, Shape::none, Pos::full, text);
        m_textRows.push_back(row);
        m_column->insertWidget(at++, row);
        m_column->insertWidget(at++, transcriptRow(m_content, Shape::none, Pos::full, nullptr, 10));
    }
}

QWidget* Velnor_TranscriptView::progressAnchor() const { return m_textRows.empty() ? nullptr : m_textRows.front(); }

// Adds the text's place in the content to the line's top within the text: a text at 40 with the
// sentence's line at 32.5 gives 72.5. Nothing comes back for an unknown paragraph or a sentence
// without a line.
std::optional<double> Velnor_TranscriptView::sentenceOffset(int paragraph, int sentence) const
{
    if (paragraph < 0 || paragraph >= int(m_texts.size()))
        return std::nullopt;
    TranscriptSentenceText* text = m_texts[size_t(paragraph)];
    const std::optional<double> top = text->sentenceTop(sentence);
    if (!top)
        return std::nullopt;
    return text->mapTo(m_content, QPoint(0, 0)).y() + *top;
}

void Velnor_TranscriptView::highlight(int paragraph, int sentence)
{
    const int old = m_currentParagraph;
    m_currentParagraph = paragraph;
    m_currentSentence = sentence;
    // Within one paragraph the render below moves the highlight by itself; only another paragraph
    // has to be cleared first.
    if (old >= 0 && old < int(m_texts.size()) && old != paragraph)
        m_texts[size_t(old)]->setSentences(sentenceTexts(m_paragraphs[size_t(old)]), -1);
    if (paragraph >= 0 && paragraph < int(m_texts.size()))
        m_texts[size_t(paragraph)]->setSentences(sentenceTexts(m_paragraphs[size_t(paragraph)]), sentence);
}

void Velnor_TranscriptView::jumpTo(double offset)
{
    QScrollBar* bar = verticalScrollBar();
    const std::optional<double> target =
        kavo::followJump(offset, bar->value(), viewport()->height(), m_lastJumpOffset, bar->maximum());
    if (!target)
        return;
    // setValue() reports the change before it returns, so the flag must be up around it or the
    // jump would end the following.
    m_isJumping = true;
    bar->setValue(int(*target));
    // Keeps the sentence's offset, not the scroll position; the next followJump() gets it for its
    // decision.
    m_lastJumpOffset = offset;
    m_isJumping = false;
}

void Velnor_TranscriptView::checksentence(qint64 ms)
{
    const std::optional<kavo::SentenceRef> found = kavo::findSentence(m_paragraphs, ms);
    if (!found)
        return;
    // A hidden view returns before the sentence is recorded, so the first check after it is shown
    // still highlights and scrolls.
    if ((found->paragraph == m_currentParagraph && found->sentence == m_currentSentence) || !isVisible())
        return;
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
    // Of three reports made before the event loop runs, with tickets 1, 2 and 3, only the third
    // passes the test. The timer is bound to the view and dies with it.
    QTimer::singleShot(0, this, [this, ticket, ms] {
        if (ticket == m_positionTicket)
            checksentence(ms);
    });
}

void Velnor_TranscriptView::onSliderClick(qint64 ms)
{
    // Set before the check so that this very move can scroll. If the sentence is already the
    // highlighted one, scrolling waits for the next sentence.
    m_followPlayback = true;
    checksentence(ms);
}

void Velnor_TranscriptView::tapSentence(int paragraph, int sentence)
{
    if (paragraph < 0 || paragraph >= int(m_paragraphs.size()))
        return;
    const Json& sentences = m_paragraphs[size_t(paragraph)]["sentences"];
    if (sentence < 0 || sentence >= int(sentences.size()))
        return;
    // Ten milliseconds past the start puts playback inside the sentence, not on its edge: 1200
    // becomes 1210.
    if (onSeek)
        onSeek(sentences[size_t(sentence)]["begin_time"].get<qint64>() + 10);
    highlight(paragraph, sentence);
    // A tapped sentence is in sight already, so the view does not move; its offset is only noted
    // as the last one for later jumps.
    if (const std::optional<double> offset = sentenceOffset(paragraph, sentence))
        m_lastJumpOffset = *offset;
    m_followPlayback = true;
}

// This counts as a move by the user: unless the bar is at 0 already, following stops.
void Velnor_TranscriptView::scrollToTop() { verticalScrollBar()->setValue(0); }
