#pragma once
// The Transcribe tab's view: speaker paragraphs on a vertical timeline, the sentence under the
// playback position highlighted and kept in sight while the view follows playback, and a tap on
// a sentence that moves playback there.

#include "zo_transcript.h"

#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QTextDocument;
class QVBoxLayout;

// A grey timeline strip 10 pixels wide with an optional marker at its centre.
class LineWithMarker : public QWidget {
public:
    enum class MarkerShape { none, circle, triangle };
    enum class LinePosition { full, bottomHalf };
    LineWithMarker(MarkerShape shape, LinePosition position, QWidget* parent = nullptr);
    MarkerShape markerShape() const { return m_shape; }
    LinePosition linePosition() const { return m_position; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    MarkerShape m_shape;
    LinePosition m_position;
};

// One paragraph's sentences as one wrapped rich text; a press on a sentence reports its index.
class TranscriptSentenceText : public QWidget {
public:
    explicit TranscriptSentenceText(QWidget* parent = nullptr);
    ~TranscriptSentenceText() override;
    // The sentences' texts and the index of the highlighted one (-1: none).
    void setSentences(const QStringList& texts, int highlighted);
    int highlighted() const { return m_highlighted; }
    // The top of a sentence's first line within this widget; nothing when it has no box.
    std::optional<double> sentenceTop(int index) const;
    // The sentence at a point of this widget, or -1.
    int sentenceAt(const QPoint& pos) const;
    QString plainText() const;
    std::function<void(int sentence)> onTap;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void render();
    QTextDocument* m_doc;
    QStringList m_texts;
    std::vector<int> m_starts;  // the first character of each sentence
    int m_highlighted = -1;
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
    std::optional<double> sentenceOffset(int paragraph, int sentence) const;
    int currentParagraph() const { return m_currentParagraph; }
    int currentSentence() const { return m_currentSentence; }
    bool followPlayback() const { return m_followPlayback; }
    double lastJumpOffset() const { return m_lastJumpOffset; }
    int paragraphCount() const { return int(m_texts.size()); }
    TranscriptSentenceText* paragraphText(int i) const { return m_texts.at(size_t(i)); }
    QLabel* paragraphHeader(int i) const { return m_headers.at(size_t(i)); }
    // The first paragraph's text row (the tour's playback-progress anchor).
    QWidget* progressAnchor() const;

private:
    void highlight(int paragraph, int sentence);
    void jumpTo(double offset);
    static QStringList sentenceTexts(const Json& paragraph);

    QWidget* m_content;
    QVBoxLayout* m_column;
    Json m_paragraphs = Json::array();
    std::vector<TranscriptSentenceText*> m_texts;
    std::vector<QLabel*> m_headers;
    std::vector<QWidget*> m_textRows;
    int m_currentParagraph = -1;
    int m_currentSentence = -1;
    bool m_followPlayback = true;
    bool m_isJumping = false;
    double m_lastJumpOffset = 0;
    quint64 m_positionTicket = 0;
};
