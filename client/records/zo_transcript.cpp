/*
 * Turns the JSON text of a transcript into paragraphs, plain text or SubRip cues, and answers the
 * player's questions about the result. The entry points that take JSON text all go through one
 * validating decoder, so the loops behind it read sentence times and texts without checking them
 * again. Segment times are relative, so the paragraph and subtitle builders carry a running offset
 * from segment to segment and share one span calculation, which keeps their times in agreement.
 * The paragraph text, the headers and the sentence lookup work on paragraphs that are already
 * built and expect absolute times in them. Nothing is kept between calls.
 */
#include "zo_transcript.h"

#include "service/zo_log.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace kavo {

namespace {

// An integer test accepts signed and unsigned JSON numbers but rejects fractions such as 1.5.
// "spk" is not checked here, so code that reads it must handle a missing or non-integer value.
bool isTimedSentence(const Json& s)
{
    if (!s.is_object())
        return false;
    auto b = s.find("begin_time");
    auto e = s.find("end_time");
    auto t = s.find("text");
    return b != s.end() && b->is_number_integer() && e != s.end() && e->is_number_integer() && t != s.end() &&
           t->is_string();
}

// The segments of a transcript text, each with a list of timed sentences; nothing otherwise.
std::optional<Json> transcriptSegments(const QString& text)
{
    Json segments = parseJson(text.toUtf8());
    if (!segments.is_array())
        return std::nullopt;
    // One malformed segment or sentence rejects the whole text. An empty list passes and comes
    // back as an empty array, which callers can tell from nothing.
    for (const Json& seg : segments) {
        if (!seg.is_object())
            return std::nullopt;
        auto it = seg.find("sentences");
        if (it == seg.end() || !it->is_array())
            return std::nullopt;
        for (const Json& s : *it)
            if (!isTimedSentence(s))
                return std::nullopt;
    }
    return segments;
}

// Reads a time as it stands, without bounding it; meant for times already made absolute.
qint64 msOf(const Json& s, const char* key) { return s[key].get<qint64>(); }

// A sentence's own time (checked to be an integer), held within 0..kMaxTranscriptMs.
qint64 boundedMs(const Json& s, const char* key)
{
    const Json& v = s[key];
    // Unsigned values are compared before any conversion: one above the signed 64-bit range could
    // turn negative in a qint64 and then be clamped to 0 instead of the maximum.
    if (v.is_number_unsigned())
        return std::min<std::uint64_t>(v.get<std::uint64_t>(), std::uint64_t(kMaxTranscriptMs));
    return std::clamp<qint64>(v.get<qint64>(), 0, kMaxTranscriptMs);
}

// A sentence's absolute span after `offset` (itself within the bounds): both ends within
// 0..kMaxTranscriptMs and the end not before the beginning.
std::pair<qint64, qint64> sentenceSpan(const Json& s, qint64 offset)
{
    // Both operands are at most kMaxTranscriptMs, so the sum cannot overflow before it is cut
    // back.
    const qint64 begin = std::min(offset + boundedMs(s, "begin_time"), kMaxTranscriptMs);
    const qint64 end = std::min(offset + boundedMs(s, "end_time"), kMaxTranscriptMs);
    return {begin, std::max(begin, end)};
}

// Two is a minimum width: 5 gives "05", while 100 stays "100".
QString two(qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

}  // namespace

std::optional<Transcript> buildTranscript(const QString& sentencesJson)
{
    std::optional<Json> decoded = transcriptSegments(sentencesJson);
    if (!decoded)
        return std::nullopt;
    Transcript out;
    qint64 offset = 0;
    // Speaker 0 therefore counts as a change too, so the plain text then starts with a newline.
    // The value outlives a segment: if the same speaker goes on in the next one, a new paragraph
    // begins without a newline.
    qint64 speaker = -1;
    qint64 lastEnd = 0;
    Json pending = Json::array();
    qsizetype segmentsRead = 0;
    auto close = [&] {
        if (pending.empty())
            return;
        // The paragraph begins at the segment's offset, not at its first sentence, so all
        // paragraphs cut from one segment share a begin_time.
        out.paragraphs.push_back(
            Json{{"spk", speaker}, {"sentences", std::move(pending)}, {"begin_time", offset}, {"end_time", lastEnd}});
        // The move above leaves the value without its list, so it is made an empty array again for
        // the next paragraph.
        pending = Json::array();
    };
    for (Json& seg : *decoded) {
        Json& sentences = seg["sentences"];
        if (sentences.empty())
            continue;
        // The first sentence decides for the whole segment. Without "spk" there, the segment
        // becomes a single paragraph of speaker 0, whatever later sentences carry.
        const bool withSpeakers = sentences[0].contains("spk");
        if (withSpeakers) {
            for (Json& s : sentences) {
                auto spkIt = s.find("spk");
                const qint64 spk = spkIt != s.end() && spkIt->is_number_integer() ? spkIt->get<qint64>() : 0;
                if (spk != speaker) {
                    // Must run before the speaker is replaced, because the pending sentences are
                    // filed under the old one.
                    close();
                    out.plainText += QLatin1Char('\n');
                    speaker = spk;
                }
                const auto [begin, end] = sentenceSpan(s, offset);
                s["begin_time"] = begin;
                s["end_time"] = end;
                out.plainText += jsonString(s, "text");
                lastEnd = end;
                // Moving empties the sentence, so its text and times have to be read before this.
                pending.push_back(std::move(s));
            }
            close();
            // Moves on only after the whole segment, as its sentences are all relative to the same
            // start. If it ends at 5000, a sentence at 200 to 900 in the next segment becomes 5200
            // to 5900.
            offset = lastEnd;
        } else {
            qint64 end = 0;
            for (Json& s : sentences) {
                const auto span = sentenceSpan(s, offset);
                s["begin_time"] = span.first;
                s["end_time"] = end = span.second;
                out.plainText += jsonString(s, "text");
            }
            out.paragraphs.push_back(
                Json{{"spk", 0}, {"sentences", std::move(sentences)}, {"begin_time", offset}, {"end_time", end}});
            offset = end;
        }
        ++segmentsRead;
    }
    // One line for the whole transcript: a line per segment floods the log of a long recording.
    velnor::print(QStringLiteral("---------- update begin_time:%1 (%2 segments, %3 paragraphs)")
                      .arg(offset)
                      .arg(segmentsRead)
                      .arg(out.paragraphs.size()));
    return out;
}

QString addDurationToTimeString(const QString& time, qint64 ms)
{
    // Missing or unreadable parts count as 0, so "9:30" is read as 09:30:00.
    const QStringList parts = time.split(QLatin1Char(':'));
    // The clock wraps at a day, so each part counts only modulo its share of a day: any hour,
    // minute, second or offset the text or the transcript holds stays within range.
    const qint64 h = parts.value(0).trimmed().toLongLong() % 24;
    const qint64 m = parts.value(1).trimmed().toLongLong() % 1440;
    const qint64 s = parts.value(2).trimmed().toLongLong() % 86400;
    const qint64 total = (h * 3600 + m * 60 + s) * 1000 + ms % 86400000;
    // Division cuts toward zero, so midnight minus 1 ms gives 0 here; the step back makes it -1,
    // which wraps to 23:59:59. Past midnight, 23:59:30 plus 45000 ms is 86415 seconds, which wraps
    // to 00:00:15.
    qint64 seconds = total / 1000;
    if (total < 0 && total % 1000 != 0)
        --seconds;  // whole seconds, rounded down
    seconds %= 86400;
    if (seconds < 0)
        seconds += 86400;
    return two(seconds / 3600) + QLatin1Char(':') + two(seconds / 60 % 60) + QLatin1Char(':') + two(seconds % 60);
}

QString paragraphHeader(const Json& paragraph, const QString& startTime)
{
    auto it = paragraph.find("sentences");
    if (it == paragraph.end() || !it->is_array() || it->empty())
        return QString();
    // The first sentence must hold a numeric "begin_time"; paragraphs from buildTranscript do.
    return addDurationToTimeString(startTime, (*it)[0]["begin_time"].get<qint64>());
}

QString transcriptPlainText(const QString& sentencesJson)
{
    std::optional<Json> segments = transcriptSegments(sentencesJson);
    QString out;
    if (!segments)
        return out;
    for (const Json& seg : *segments)
        for (const Json& s : seg["sentences"])
            out += jsonString(s, "text");
    return out;
}

QString transcriptParagraphText(const Json& paragraphs, const QString& startTime)
{
    QString out;
    for (const Json& p : paragraphs) {
        if (!p.contains("sentences") || p["sentences"].empty())
            continue;
        out += paragraphHeader(p, startTime) + QStringLiteral(": \n");
        for (const Json& s : p["sentences"])
            out += jsonString(s, "text");
        out += QStringLiteral(" \n\n\n");
    }
    return out;
}

QString formatTime(qint64 ms)
{
    // For example, 3723004 gives "01:02:03,004".
    const qint64 hours = ms / 3600000;
    const qint64 minutes = ms / 60000 % 60;
    const qint64 seconds = ms / 1000 % 60;
    const qint64 millis = ms % 1000;
    return two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(seconds) + QLatin1Char(',') +
           QStringLiteral("%1").arg(millis, 3, 10, QLatin1Char('0'));
}

QString convertJsonToSrtWithAccumulatedTimes(const QString& sentencesJson)
{
    std::optional<Json> segments = transcriptSegments(sentencesJson);
    if (!segments)
        return QString();
    QString out;
    qint64 offset = 0;
    // Numbering runs on across segments instead of restarting in each.
    int cue = 1;
    for (const Json& seg : *segments) {
        const Json& sentences = seg["sentences"];
        // Starting from the offset lets a segment without sentences leave the clock unchanged.
        qint64 lastEnd = offset;
        for (const Json& s : sentences) {
            const auto [start, end] = sentenceSpan(s, offset);
            out += QString::number(cue) + QLatin1Char('\n') + formatTime(start) + QStringLiteral(" --> ") + formatTime(end) +
                   QLatin1Char('\n') + jsonString(s, "text").trimmed() + QStringLiteral("\n\n");
            ++cue;
            lastEnd = end;
        }
        offset = lastEnd;
    }
    return out;
}

std::optional<SentenceRef> findSentence(const Json& paragraphs, qint64 ms)
{
    for (size_t p = 0; p < paragraphs.size(); ++p) {
        const Json& para = paragraphs[p];
        if (para["begin_time"].get<qint64>() > ms || ms > para["end_time"].get<qint64>())
            continue;
        std::optional<SentenceRef> match;
        const Json& sentences = para["sentences"];
        // Both ends are inclusive and the loop does not stop at a match: with sentences at 0 to
        // 1000 and 1000 to 2000, position 1000 gives the second.
        for (size_t i = 0; i < sentences.size(); ++i)
            if (msOf(sentences[i], "begin_time") <= ms && ms <= msOf(sentences[i], "end_time"))
                match = SentenceRef{int(p), int(i)};
        // Returns even without a match, so a pause inside this paragraph yields nothing and later
        // paragraphs are not tried.
        return match;
    }
    return std::nullopt;
}

QColor speakerColor(qint64 spk)
{
    static const QRgb colours[10] = {0xFF4CAF50, 0xFF40C4FF, 0xFFFFC107, 0xFF2196F3, 0xFFFFD740,
                                     0xFF03A9F4, 0xFF448AFF, 0xFFFFD740, 0xFF4CAF50, 0xFF9E9E9E};
    // Speakers outside the table share the first colour. Some entries repeat, such as 0 and 8, so
    // a colour does not identify a speaker.
    if (spk < 0 || spk > 9)
        return QColor::fromRgba(colours[0]);
    return QColor::fromRgba(colours[spk]);
}

std::optional<double> followJump(double offset, double scroll, double visibleHeight, double lastJumpOffset,
                                 double maxScroll)
{
    // Stays put while the sentence is within one view height of the scroll position and within 64
    // of the last jump's offset. With scroll 400, height 600 and last jump 450, offset 500 gives
    // nothing, while 520 gives 456.
    if (!(std::abs(offset - scroll) > visibleHeight) && !(std::abs(offset - lastJumpOffset) > 64))
        return std::nullopt;
    double target = offset - 64;
    if (target > maxScroll)
        target = maxScroll;
    // Checked last, so 0 wins even if maxScroll is negative.
    if (target < 0)
        target = 0;
    return target;
}

}  // namespace kavo
