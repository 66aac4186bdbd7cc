// Hostile text of ordinary size: one markdown paragraph of many inline pieces (emphasis, code,
// formulas) built and drawn, whole and streamed; a reply of nothing but combining marks; and log
// lines of a megabyte redacted. Each prints its figures, its goal and whether the run meets it.

#include "bench_chat_view.h"
#include "bench_goal.h"
#include "service/zo_log.h"
#include "markdown/zo_markdown_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

using bench::repeatedTo;

// The reply set at once in a chat-wide view, to its first frame.
double renderOnce(const QString& text)
{
    bench::ChatView s(MarkdownConfig::standard(false));
    QElapsedTimer timer;
    timer.start();
    s.view->setMarkdown(text);
    QApplication::processEvents();
    s.frame.grab();
    return msSince(timer);
}

// Processor time of the calling thread, in milliseconds.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Frame {
    double cpu = 0;   // the UI thread's processor time
    double wall = 0;  // the clock of the wall, which other work on the machine lengthens
    double resized = 0;  // processor time of the frame in which the view's width changed
};

// The reply streamed in pieces of `step` characters, one frame each (set, the event loop's turn,
// a frame): the slowest frame. The frame in which the view's width changes (its scroll bar comes
// once the text is taller than the view) lays every line of the text out again at the new width,
// as any resize of the view does: its cost is that of all the text shown, not of the piece that
// came, and it is counted apart.
Frame slowestStreamedFrame(const QString& text, qsizetype step)
{
    bench::ChatView s(MarkdownConfig::standard(false));
    Frame slowest;
    QString shown;
    for (qsizetype from = 0; from < text.size(); from += step) {
        shown += QStringView(text).mid(from, step);
        QElapsedTimer timer;
        timer.start();
        const int width = s.view->width();
        const double cpu = threadCpuMs();
        s.view->setMarkdown(shown);
        s.view->flush();
        QApplication::processEvents();
        const double ms = threadCpuMs() - cpu;
        if (s.view->width() != width)
            slowest.resized = std::max(slowest.resized, ms);
        else
            slowest.cpu = std::max(slowest.cpu, ms);
        slowest.wall = std::max(slowest.wall, msSince(timer));
    }
    return slowest;
}

double redactMs(const QString& line)
{
    QElapsedTimer timer;
    timer.start();
    const QString out = velnor::redactSecrets(line);
    const double ms = msSince(timer);
    return out.isEmpty() && !line.isEmpty() ? -1 : ms;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    renderOnce(QStringLiteral("warm *up* $x$"));

    // One paragraph of inline pieces: built and drawn in time proportional to its size.
    struct Pieces {
        const char* name;
        QString piece;
    };
    const Pieces kinds[] = {
        {"emphasis", QStringLiteral("*a* ")},
        {"code spans", QStringLiteral("`a` ")},
        {"nested emphasis", QStringLiteral("*_a_* ")},
        {"formulas", QStringLiteral("$x_1$ ")},
    };
    bool paragraphsMet = true;
    for (const Pieces& k : kinds) {
        const double half = renderOnce(repeatedTo(k.piece, 50 * 1024));
        const double whole = renderOnce(repeatedTo(k.piece, 100 * 1024));
        const bool met = whole < 100 && whole <= 2.5 * half;
        paragraphsMet = paragraphsMet && met;
        std::printf("markdown paragraph of %s: 50 KB %.1f ms, 100 KB %.1f ms (%.2fx)\n", k.name, half, whole,
                    whole / half);
    }
    reportGoal("markdown paragraph", "100 KB of inline pieces in one paragraph under 100 ms, linear in its size",
               paragraphsMet);

    // Streamed: one paragraph of 1,000 formulas, and 12 KB of emphasis, a few characters a frame.
    // A frame's cost is the UI thread's processor time: on a machine shared with other work, the
    // slowest of a thousand frames on the wall's clock is the longest the thread waited for a core.
    const Frame formulasFrame = slowestStreamedFrame(repeatedTo(QStringLiteral("$x_1$ "), 6000), 24);
    const Frame spansFrame = slowestStreamedFrame(repeatedTo(QStringLiteral("*a* "), 12 * 1024), 24);
    std::printf("markdown streamed paragraph: 1,000 formulas slowest frame %.1f ms (%.1f ms on the wall's clock), "
                "12 KB of emphasis %.1f ms (%.1f ms)\n",
                formulasFrame.cpu, formulasFrame.wall, spansFrame.cpu, spansFrame.wall);
    // (0 where the text stayed shorter than the view.)
    std::printf("markdown streamed paragraph: the frame the scroll bar came in: 1,000 formulas %.1f ms, 12 KB of emphasis "
                "%.1f ms\n",
                formulasFrame.resized, spansFrame.resized);
    // A resize lays out all the text shown: it is held to a turn's bound, as the view resized is.
    reportGoal("markdown streamed paragraph",
               "every frame under 16 ms of the UI thread's processor time; the one in which the view's width changes "
               "under 100 ms",
               formulasFrame.cpu < 16 && spansFrame.cpu < 16 && formulasFrame.resized < 100 && spansFrame.resized < 100);

    // A reply of 1 MB of combining marks on one letter.
    const double marks = renderOnce(QStringLiteral("a") + QString(500000, QChar(0x0301)));
    std::printf("markdown combining marks: 1 MB on one letter shown in %.1f ms\n", marks);
    reportGoal("markdown combining marks", "1 MB of marks shown in under 100 ms", marks < 100);

    // Log lines of a megabyte: an ordinary answer and shapes that once made the patterns backtrack.
    const std::vector<std::pair<const char*, std::function<QString()>>> lines = {
        {"an answer of words", [] { return QStringLiteral("audio chat: ") + repeatedTo(QStringLiteral("the answer is quite ordinary "), 1 << 20); }},
        {"JSON members", [] { return repeatedTo(QStringLiteral("\"a\":"), 1 << 20); }},
        {"secret members", [] { return repeatedTo(QStringLiteral("{\"password\":\""), 1 << 20); }},
        {"query names", [] { return repeatedTo(QStringLiteral("tokenx&"), 1 << 20); }},
        {"long names", [] { return repeatedTo(QString(200, QLatin1Char('x')) + QStringLiteral("\":"), 1 << 20); }},
        {"header names", [] { return repeatedTo(QStringLiteral("a-b-c-d-e:"), 1 << 20); }},
        {"escapes", [] { return repeatedTo(QStringLiteral("\\\\\\\"a"), 1 << 20); }},
        {"one run", [] { return QString(1 << 20, QLatin1Char('a')); }},
    };
    double slowest = 0;
    for (const auto& [name, make] : lines) {
        const QString line = make();
        const double ms = redactMs(line);
        slowest = std::max(slowest, ms);
        std::printf("log redaction of 1 MB, %s: %.1f ms\n", name, ms);
    }
    reportGoal("log redaction", "a 1 MB line redacted in under 50 ms", slowest < 50);
    return 0;
}
