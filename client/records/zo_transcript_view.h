#pragma once
// The Transcribe tab's view: speaker paragraphs on a vertical timeline, the sentence under the
// playback position highlighted and kept in sight while the view follows playback, and a tap on
// a sentence that moves playback there.
//
// However long the transcript, the view is one widget that paints what is in sight: each
// paragraph is laid out once per width, a highlight change repaints without laying anything out,
// and runs too long for any word get break opportunities for display.

#include "zo_transcript.h"

#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QTextLayout;
class QTimer;

// A grey timeline strip 10 pixels wide with an optional marker at its centre.
class LineWithMarker {
public:
    enum class MarkerShape { none, circle, triangle };
    enum class LinePosition { full, bottomHalf };
    // Paints the strip over `strip` (10 pixels wide, as tall as its row).
    static void paint(QPainter& p, const QRectF& strip, MarkerShape shape, LinePosition position);
};

// The transcript's paragraphs laid out at one width and painted: the headers, the timeline and
// the sentence texts.
class TranscriptCanvas : public QWidget {
public:
    explicit TranscriptCanvas(QWidget* parent = nullptr);
    ~TranscriptCanvas() override;

    // A run of a paragraph's text laid out on its own: a long paragraph is cut into pieces (at
    // sentences where it can, else at break opportunities) so that only those in sight are laid
    // out. Each piece starts a new line.
    struct Piece {
        int start = 0;  // its first character in the paragraph's text
        std::unique_ptr<QTextLayout> layout;  // made when first laid out
        bool laidOut = false;       // at the present width; otherwise height is an estimate
        double oneLineAdvance = 0;  // roughly what the text takes on one line, for the estimate
        int hardBreaks = 0;
        double top = 0;  // within the paragraph's text row
        double height = 0;
    };
    struct Paragraph {
        QString header;
        QColor headerColour;
        QString text;             // the shown text: the sentences, long runs given break opportunities
        std::vector<int> starts;  // the first character of each sentence in `text`
        std::vector<Piece> pieces;
        bool laidOut = false;  // every piece, at the present width
        double top = 0;        // the header row's top
        double textTop = 0;    // the text row's top
        double textHeight = 0;
    };
    // A place in the content that stays put while what is around it is laid out.
    struct Place {
        int paragraph = -1;
        int piece = 0;
    };
    void setParagraphs(std::vector<Paragraph> paragraphs);
    // Takes a width: paragraphs are laid out at it as they come into sight or are asked for, the
    // others hold an estimated height. When the content would be taller than `visibleHeight`, the
    // width is `widthWhenTaller` instead (what the view's scroll bar leaves).
    void setWidth(int width, int widthWhenTaller = 0, double visibleHeight = 0);
    // Lays out the paragraphs from `first` to `last` that are not yet.
    void ensureLaidOut(int first, int last);
    // Lays out every paragraph between two heights of the canvas.
    void ensureShown(double top, double bottom);
    // Lays out the next paragraphs for about `budgetMs`; true while some are left.
    bool layoutSome(double budgetMs);
    double paragraphTop(int i) const;
    // The piece at a height of the canvas, and where it now is.
    Place placeAt(double y) const;
    double placeTop(const Place& place) const;
    // Lays out the piece that holds a sentence's start and, within its paragraph, the pieces up
    // to `around` above and below it.
    void ensureSentenceLaidOut(int paragraph, int sentence, double around);
    int paragraphAtY(double y) const;

    int paragraphCount() const { return int(m_paragraphs.size()); }
    const Paragraph& paragraph(int i) const { return m_paragraphs.at(size_t(i)); }
    // The highlighted sentence; a change repaints the two paragraphs concerned.
    void setHighlight(int paragraph, int sentence);
    // The top of a sentence's first line within the canvas; nothing when it has no line.
    std::optional<double> sentenceTop(int paragraph, int sentence) const;
    // The paragraph and sentence at a point, or nothing.
    std::optional<kavo::SentenceRef> sentenceAt(const QPointF& pos) const;
    // The text row of a paragraph, within the canvas.
    QRect textRowRect(int paragraph) const;
    double contentHeight() const { return m_height; }

    std::function<void(int paragraph, int sentence)> onTap;
    std::function<void()> onLaidOut;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void layoutPiece(Paragraph& p, size_t piece);
    // Lays out the pieces of a paragraph that cross a span of its text row; true when any was not.
    bool layoutPieces(Paragraph& p, double top, double bottom);
    double estimatedHeight(const Piece& piece) const;
    static int pieceAt(const Paragraph& p, int pos);
    static size_t pieceAtY(const Paragraph& p, double y);
    // Places every paragraph under the one before and takes the height.
    void placeParagraphs();
    void repaintParagraph(int i);

    std::vector<Paragraph> m_paragraphs;
    int m_width = -1;
    int m_textWidth = 1;
    int m_pending = 0;  // where the background layout goes on
    QFont m_textFont;
    double m_lineBox = 0;
    double m_height = 0;
    double m_headerHeight = 0;
    int m_highlightParagraph = -1;
    int m_highlightSentence = -1;
};

class Velnor_TranscriptView : public QScrollArea {
    Q_OBJECT
public:
    explicit Velnor_TranscriptView(QWidget* parent = nullptr);

    // Shows the paragraphs; `startTime` is the recording's local time of day ("HH:mm:ss").
    void setTranscript(const Json& paragraphs, const QString& startTime);
    const Json& paragraphs() const { return m_paragraphs; }

    // Highlights the sentence at a position and, while following playback, keeps it in sight.
    void checksentence(qint64 ms);
    // The player's position report: checks the sentence once the next layout is done.
    void onPositionChanged(qint64 ms);
    // The player bar's slider moved playback: follow it again.
    void onSliderClick(qint64 ms);
    // A tap on a sentence: playback moves there (through onSeek) and it becomes the highlight.
    void tapSentence(int paragraph, int sentence);
    // Moves the view to its top (the tour does so before it starts).
    void scrollToTop();

    std::function<void(qint64 ms)> onSeek;

    // The "offset" of a sentence: the top of its first line within the scrolled content.
    std::optional<double> sentenceOffset(int paragraph, int sentence);
    int currentParagraph() const { return m_currentParagraph; }
    int currentSentence() const { return m_currentSentence; }
    bool followPlayback() const { return m_followPlayback; }
    double lastJumpOffset() const { return m_lastJumpOffset; }
    int paragraphCount() const { return m_canvas->paragraphCount(); }
    QString headerText(int paragraph) const;
    // A paragraph's text as shown, without the break opportunities.
    QString paragraphPlainText(int paragraph) const;
    // The highlighted sentence of a paragraph, or -1.
    int highlightedSentence(int paragraph) const;
    TranscriptCanvas* canvas() const { return m_canvas; }
    // The first paragraph's text row (the tour's playback-progress anchor).
    QWidget* progressAnchor() const;

protected:
    bool viewportEvent(QEvent* e) override;

private:
    struct Span {
        qint64 begin = 0;
        qint64 end = 0;
    };
    std::optional<kavo::SentenceRef> sentenceAtTime(qint64 ms) const;
    void highlight(int paragraph, int sentence);
    void jumpTo(double offset);
    void placeAnchor();
    void layoutContent();
    // Runs a layout step, keeping the paragraph at the top of the view where it was.
    void keepingPlace(const std::function<void()>& step);
    void layoutInBackground();

    TranscriptCanvas* m_canvas;
    QWidget* m_anchor;
    Json m_paragraphs = Json::array();
    // The paragraphs' and their sentences' spans, for the lookup on every playback tick.
    std::vector<Span> m_paragraphSpans;
    std::vector<size_t> m_firstSentence;  // each paragraph's first entry in m_sentenceSpans
    std::vector<Span> m_sentenceSpans;
    int m_currentParagraph = -1;
    int m_currentSentence = -1;
    bool m_followPlayback = true;
    bool m_isJumping = false;
    double m_lastJumpOffset = 0;
    quint64 m_positionTicket = 0;
    QTimer* m_layoutTimer;
};
