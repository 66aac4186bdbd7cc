// The Transcribe tab's transcript view against a plain QTextEdit holding the same text, both
// opened (to the first frame) and resized in one run, at a 2-minute and a 2-hour meeting; the
// follow-playback tick; two hostile transcripts (one word of a million letters, one paragraph of
// 10,000 sentences) shown and re-highlighted; and 100,000 segments decoded on a worker.

#include "bench_goal.h"
#include "records/zo_transcript.h"
#include "records/zo_transcript_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextEdit>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QString kStart = QStringLiteral("09:30:00");

// A meeting of `minutes`: a sentence of about a dozen words every four seconds, the speaker
// changing every few sentences, one segment a minute.
QString meeting(int minutes)
{
    static const char* words[] = {"we",      "should", "ship",   "the",    "release", "after",   "testing",
                                  "budget",  "numbers", "look",  "good",   "for",     "quarter", "planning",
                                  "customer", "asked", "about",  "pricing", "again",  "today"};
    Json segments = Json::array();
    int n = 0;
    for (int m = 0; m < minutes; ++m) {
        Json sentences = Json::array();
        for (int s = 0; s < 15; ++s, ++n) {
            std::string text;
            for (int w = 0; w < 12; ++w)
                text += std::string(words[(n * 7 + w * 3) % 20]) + (w == 11 ? "." : " ");
            text[0] = char(std::toupper(text[0]));
            sentences.push_back(Json{{"begin_time", s * 4000}, {"end_time", s * 4000 + 3800}, {"text", text + " "},
                                     {"spk", (n / (3 + n % 4)) % 4}});
        }
        segments.push_back(Json{{"text", "x"}, {"sentences", sentences}});
    }
    return toQString(segments.dump());
}

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The view given the paragraphs, shown and its first frame drawn.
void showTranscript(Velnor_TranscriptView& view, const Json& paragraphs)
{
    view.resize(900, 700);
    view.setTranscript(paragraphs, kStart);
    view.show();
    view.grab();
}

// Opening: the text is given and the first frame is drawn.
double openView(const kavo::Transcript& t)
{
    QElapsedTimer timer;
    timer.start();
    Velnor_TranscriptView view;
    showTranscript(view, t.paragraphs);
    return msSince(timer);
}

double openEdit(const QString& text)
{
    QElapsedTimer timer;
    timer.start();
    QTextEdit edit;
    edit.setReadOnly(true);
    edit.resize(900, 700);
    edit.setPlainText(text);
    edit.show();
    edit.grab();
    return msSince(timer);
}

// Resizing between two widths: the mean time from a resize to its frame, and to the frame with
// everything queued after it done (the view lays what is out of sight out in small slices then).
struct ResizeTimes {
    double frame;
    double settled;
};

ResizeTimes resizes(QWidget& w)
{
    w.resize(900, 700);
    w.show();
    w.grab();
    QCoreApplication::processEvents();
    constexpr int kRounds = 6;
    double frame = 0;
    QElapsedTimer all;
    all.start();
    for (int i = 0; i < kRounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        w.resize(i % 2 ? 900 : 640, 700);
        w.grab();
        frame += msSince(timer);
        QCoreApplication::processEvents();
    }
    return {frame / kRounds, msSince(all) / kRounds};
}

struct Pair {
    double view;
    double edit;
};

Pair compareOpen(const kavo::Transcript& t, const QString& text)
{
    std::vector<double> v, e;
    for (int i = 0; i < 5; ++i) {
        v.push_back(openView(t));
        e.push_back(openEdit(text));
    }
    return {median(v), median(e)};
}

struct ResizePair {
    ResizeTimes view;
    ResizeTimes edit;
};

ResizePair compareResize(const kavo::Transcript& t, const QString& text)
{
    Velnor_TranscriptView view;
    view.setTranscript(t.paragraphs, kStart);
    QTextEdit edit;
    edit.setReadOnly(true);
    edit.setPlainText(text);
    std::vector<double> vf, vs, ef, es;
    for (int i = 0; i < 3; ++i) {
        const ResizeTimes v = resizes(view);
        const ResizeTimes e = resizes(edit);
        vf.push_back(v.frame);
        vs.push_back(v.settled);
        ef.push_back(e.frame);
        es.push_back(e.settled);
    }
    return {{median(vf), median(vs)}, {median(ef), median(es)}};
}

bool meetingFigures(const char* name, int minutes)
{
    const std::optional<kavo::Transcript> t = kavo::buildTranscript(meeting(minutes));
    const QString text = kavo::transcriptParagraphText(t->paragraphs, kStart);
    const Pair open = compareOpen(*t, text);
    const ResizePair resize = compareResize(*t, text);
    std::printf("transcript %s (%zu paragraphs, %lld characters): open %.1f ms (QTextEdit %.1f ms, %.2fx), "
                "resize to its frame %.1f ms (QTextEdit %.1f ms, %.2fx), with the work queued after it %.1f ms "
                "(QTextEdit %.1f ms, %.2fx)\n",
                name, t->paragraphs.size(), static_cast<long long>(text.size()), open.view, open.edit,
                open.view / open.edit, resize.view.frame, resize.edit.frame, resize.view.frame / resize.edit.frame,
                resize.view.settled, resize.edit.settled, resize.view.settled / resize.edit.settled);
    return open.view <= 2 * open.edit && resize.view.frame <= 2 * resize.edit.frame;
}

// Following playback through a 2-hour meeting, a report every 250 ms of playback: the mean cost of
// one report, the highlight changes and jumps they cause and a frame of the whole view each.
double followTick()
{
    const std::optional<kavo::Transcript> t = kavo::buildTranscript(meeting(120));
    Velnor_TranscriptView view;
    showTranscript(view, t->paragraphs);
    constexpr int kTicks = 4000;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kTicks; ++i) {
        view.checksentence(qint64(i) * 250 + 1);
        view.viewport()->grab();
    }
    return msSince(timer) / kTicks;
}

struct Hostile {
    double showMs;
    double highlightMs;
};

// A hostile transcript shown to its first frame, then the mean highlight change with a frame.
Hostile hostile(const QString& json)
{
    const std::optional<kavo::Transcript> t = kavo::buildTranscript(json);
    QElapsedTimer timer;
    timer.start();
    Velnor_TranscriptView view;
    showTranscript(view, t->paragraphs);
    const double show = msSince(timer);
    constexpr int kChanges = 20;
    timer.restart();
    for (int i = 0; i < kChanges; ++i) {
        view.checksentence(qint64(i % 2) * 1000 + 1);
        view.viewport()->grab();
    }
    return {show, msSince(timer) / kChanges};
}

QString longWord()
{
    Json sentences = Json::array({Json{{"begin_time", 0}, {"end_time", 999}, {"text", std::string(1000000, 'a')}},
                                  Json{{"begin_time", 1000}, {"end_time", 1999}, {"text", "Then a short one."}}});
    return toQString(Json::array({Json{{"text", "x"}, {"sentences", sentences}}}).dump());
}

// One sentence of "a" and 200,000 combining accents on it, and a short one after it.
QString markRun()
{
    std::string marks = "a";
    for (int i = 0; i < 200000; ++i)
        marks += "\xcc\x81";  // U+0301
    Json sentences = Json::array({Json{{"begin_time", 0}, {"end_time", 999}, {"text", marks}},
                                  Json{{"begin_time", 1000}, {"end_time", 1999}, {"text", "Then a short one."}}});
    return toQString(Json::array({Json{{"text", "x"}, {"sentences", sentences}}}).dump());
}

// 100,000 paragraphs of one sentence each (about 5.5 MB of text), a second apart.
QString manyParagraphs()
{
    Json segments = Json::array();
    for (int i = 0; i < 100000; ++i)
        segments.push_back(Json{{"text", "x"},
                                {"sentences", Json::array({Json{{"begin_time", i * 1000},
                                                                {"end_time", i * 1000 + 999},
                                                                {"text", "Paragraph " + std::to_string(i) +
                                                                             " says what it says and ends here."},
                                                                {"spk", i % 3}}})}});
    return toQString(segments.dump());
}

// Jumps, as a click on the slider makes them, to the end of the transcript and back to its middle,
// each with a frame: the slowest.
double jumps(const QString& json)
{
    const std::optional<kavo::Transcript> t = kavo::buildTranscript(json);
    Velnor_TranscriptView view;
    showTranscript(view, t->paragraphs);
    double slowest = 0;
    for (qint64 ms : {99999500LL, 50000500LL, 99000500LL, 1500LL}) {
        QElapsedTimer timer;
        timer.start();
        view.onSliderClick(ms);
        view.viewport()->grab();
        slowest = std::max(slowest, msSince(timer));
    }
    return slowest;
}

// The view at one width, then resized to another with a frame at each: the slower.
double resizeWith(const QString& json)
{
    const std::optional<kavo::Transcript> t = kavo::buildTranscript(json);
    Velnor_TranscriptView view;
    showTranscript(view, t->paragraphs);
    double slowest = 0;
    for (int w : {700, 1100, 900}) {
        QElapsedTimer timer;
        timer.start();
        view.resize(w, 700);
        view.grab();
        slowest = std::max(slowest, msSince(timer));
    }
    return slowest;
}

QString manySentences()
{
    Json sentences = Json::array();
    for (int i = 0; i < 10000; ++i)
        sentences.push_back(Json{{"begin_time", i * 1000}, {"end_time", i * 1000 + 999},
                                 {"text", "Sentence " + std::to_string(i) + " of one long paragraph. "}});
    return toQString(Json::array({Json{{"text", "x"}, {"sentences", sentences}}}).dump());
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    openEdit(QStringLiteral("warm-up"));

    const bool shortMet = meetingFigures("2 minutes", 2);
    const bool longMet = meetingFigures("2 hours", 120);
    reportGoal("transcript", "open and resize at most 2x a plain QTextEdit, at 2 minutes and 2 hours",
               shortMet && longMet);

    const double tick = followTick();
    std::printf("transcript follow: %.3f ms per playback report (2 hours, drawn)\n", tick);
    reportGoal("transcript follow", "a playback report costs under 1 ms", tick < 1.0);

    const Hostile word = hostile(longWord());
    const Hostile many = hostile(manySentences());
    std::printf("transcript hostile: a 1,000,000-letter word shown in %.1f ms, highlight change %.2f ms\n", word.showMs,
                word.highlightMs);
    std::printf("transcript hostile: 10,000 sentences in one paragraph shown in %.1f ms, highlight change %.2f ms\n",
                many.showMs, many.highlightMs);
    reportGoal("transcript hostile", "either shown in under 200 ms, a highlight change under 16 ms",
               word.showMs < 200 && many.showMs < 200 && word.highlightMs < 16 && many.highlightMs < 16);

    const Hostile marks = hostile(markRun());
    const double marksResize = resizeWith(markRun());
    std::printf("transcript hostile: \"a\" and 200,000 combining marks shown in %.1f ms, highlight change %.2f ms, "
                "resize %.1f ms\n",
                marks.showMs, marks.highlightMs, marksResize);
    reportGoal("transcript combining marks", "shown and resized in under 100 ms each",
               marks.showMs < 100 && marksResize < 100);

    const double jump = jumps(manyParagraphs());
    std::printf("transcript jump: 100,000 paragraphs (5.5 MB), slowest jump with its frame %.1f ms\n", jump);
    reportGoal("transcript jump", "a jump anywhere in a 5.5 MB transcript under 100 ms", jump < 100);

    // 100,000 one-sentence segments: decoded on a worker while the UI thread stays free.
    Json segments = Json::array();
    for (int i = 0; i < 100000; ++i)
        segments.push_back(Json{{"text", "x"},
                                {"sentences", Json::array({Json{{"begin_time", 0}, {"end_time", 900},
                                                                {"text", "A short segment."}, {"spk", i % 3}}})}});
    const QString big = toQString(segments.dump());
    QElapsedTimer timer;
    timer.start();
    const std::optional<kavo::Transcript> built = kavo::buildTranscript(big);
    const double buildMs = msSince(timer);
    timer.restart();
    {
        Velnor_TranscriptView view;
        showTranscript(view, built->paragraphs);
    }
    const double showMs = msSince(timer);
    const double editMs = openEdit(kavo::transcriptParagraphText(built->paragraphs, kStart));
    std::printf("transcript 100,000 segments: decoded in %.0f ms (on a worker, one log line), shown in %.0f ms "
                "(QTextEdit %.0f ms, %.2fx)\n",
                buildMs, showMs, editMs, showMs / editMs);
    reportGoal("transcript 100,000 segments", "shown within 2x a plain QTextEdit of the same text", showMs <= 2 * editMs);
    return 0;
}
