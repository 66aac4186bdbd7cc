#pragma once
// A recording's transcript as the player shows it: segments of timed sentences turned into
// speaker paragraphs on absolute times, the wall-clock headers, the sentence under a playback
// position, the follow-playback jump, and the three text forms (plain, paragraphs, SubRip).

#include "service/zo_json.h"

#include <QColor>
#include <QString>
#include <optional>

namespace kavo {

// A paragraph: {"spk", "sentences": [{"begin_time", "end_time", "text", ...}], "begin_time",
// "end_time"}, all times in milliseconds from the start of the recording.
struct Transcript {
    Json paragraphs = Json::array();
    QString plainText;  // the copy text: the sentences, a "\n" before each change of speaker
};

// The latest time a transcript holds, in milliseconds (100,000 hours). Times are held within
// 0..kMaxTranscriptMs: each sentence's own times, and the sums that make them absolute, stop at
// the bounds; a sentence that ends before it begins ends where it begins.
inline constexpr qint64 kMaxTranscriptMs = 100000LL * 3600 * 1000;

// Decodes a transcript JSON text and shifts every segment by the end of the last non-empty one
// before it. Nothing when the text is not a list of segments of timed sentences.
std::optional<Transcript> buildTranscript(const QString& sentencesJson);

// "HH:mm:ss" of a time of day plus some milliseconds (below a second dropped, hours wrapping).
QString addDurationToTimeString(const QString& time, qint64 ms);

// The heading of a paragraph: the wall-clock time of its first sentence; empty without sentences.
QString paragraphHeader(const Json& paragraph, const QString& startTime);

// Every sentence's text of every segment, joined with nothing between them.
QString transcriptPlainText(const QString& sentencesJson);
// For each paragraph with sentences: its header, ": \n", its sentences, " \n\n\n".
QString transcriptParagraphText(const Json& paragraphs, const QString& startTime);

// SubRip cues on times accumulated over the segments; empty when the text is not a transcript.
QString convertJsonToSrtWithAccumulatedTimes(const QString& sentencesJson);
// "hh:mm:ss,mmm", hours not wrapped.
QString formatTime(qint64 ms);

// The sentence at a playback position: the first paragraph whose span holds it and, within it,
// the last sentence whose span holds it.
struct SentenceRef {
    int paragraph = -1;
    int sentence = -1;
    bool operator==(const SentenceRef&) const = default;
};
std::optional<SentenceRef> findSentence(const Json& paragraphs, qint64 ms);

// The colour of a speaker's header.
QColor speakerColor(qint64 spk);

// Where the view jumps to keep a sentence at `offset` in sight (its top 64 pixels below the
// view's top, held within 0..maxScroll), or nothing when it need not move.
std::optional<double> followJump(double offset, double scroll, double visibleHeight, double lastJumpOffset,
                                 double maxScroll);

}  // namespace kavo
