// fuzz-sources: client/records/zo_transcript.cpp client/service/zo_log.cpp client/service/zo_paths.cpp
// fuzz-runs: 23000
// A recording's transcript JSON and its SubRip text: whatever the service stored, every time stays
// within 0..kMaxTranscriptMs, no sentence ends before it begins, paragraphs follow each other in
// time, the SubRip cues are exactly the model's sentences in order, and a sentence found at a time
// holds it.

#include "records/zo_transcript.h"
#include "fuzz_support.h"

namespace {

bool bounded(qint64 ms) { return ms >= 0 && ms <= kavo::kMaxTranscriptMs; }

}  // namespace

FUZZ_TARGET(data, size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<kavo::Transcript> t = kavo::buildTranscript(text);
    const QString srt = kavo::convertJsonToSrtWithAccumulatedTimes(text);
    if (!t) {
        FUZZ_CHECK(srt.isEmpty());
        return 0;
    }
    QString expected;
    int cue = 1;
    qint64 previousBegin = 0;
    for (size_t p = 0; p < t->paragraphs.size(); ++p) {
        const Json& para = t->paragraphs[p];
        const qint64 begin = para["begin_time"].get<qint64>();
        const qint64 end = para["end_time"].get<qint64>();
        FUZZ_CHECK(bounded(begin) && bounded(end) && begin >= previousBegin);
        previousBegin = begin;
        const Json& sentences = para["sentences"];
        FUZZ_CHECK(!sentences.empty());
        for (size_t i = 0; i < sentences.size(); ++i) {
            const Json& s = sentences[i];
            const qint64 b = s["begin_time"].get<qint64>();
            const qint64 e = s["end_time"].get<qint64>();
            FUZZ_CHECK(bounded(b) && bounded(e) && b <= e && b >= begin);
            expected += QString::number(cue++) + QLatin1Char('\n') + kavo::formatTime(b) + QStringLiteral(" --> ") +
                        kavo::formatTime(e) + QLatin1Char('\n') + jsonString(s, "text").trimmed() + QStringLiteral("\n\n");
            // A sentence found at a time holds that time (with sentences out of order it may be
            // one of a later paragraph).
            if (const std::optional<kavo::SentenceRef> found = kavo::findSentence(t->paragraphs, b)) {
                FUZZ_CHECK(found->paragraph >= 0 && size_t(found->paragraph) < t->paragraphs.size() && found->sentence >= 0);
                const Json& at = t->paragraphs[size_t(found->paragraph)]["sentences"][size_t(found->sentence)];
                FUZZ_CHECK(at["begin_time"].get<qint64>() <= b && b <= at["end_time"].get<qint64>());
            }
        }
        FUZZ_CHECK(end == sentences.back()["end_time"].get<qint64>());
        (void)kavo::paragraphHeader(para, QStringLiteral("23:59:59"));
    }
    FUZZ_CHECK(srt == expected);
    (void)kavo::transcriptParagraphText(t->paragraphs, QStringLiteral("10:00:00"));
    (void)kavo::transcriptPlainText(text);
    return 0;
}
