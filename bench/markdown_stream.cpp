// Streamed rendering against one-shot rendering of the same reply: a 100 KB markdown reply
// fed to the view in 1,000 pieces against the whole reply set at once, in processor time of the
// process (layout and paint included). Two ways of feeding: every piece followed by the event
// loop's turn (each piece rendered: what lands in sight in that turn, what lands below the
// reply's bottom when the reply grows to it, once a frame), and pieces arriving one per
// millisecond, as a fast stream does (the view renders once per frame). As in a chat, the list
// follows the newest text, so every piece is painted where it lands. Prints the medians of several runs (BENCH_RUNS, 5 by
// default) with the spread of the ratio over the runs, the goal (every piece rendered: at most
// twice the one-shot render) and whether the run meets it. The view is shown in the program's own
// style, whose scroll bars are drawn flat. Runs on the real platform when a display exists
// (scripts/bench starts Xvfb).

#include "bench_goal.h"
#include "sample_markdown.h"
#include "kit/zo_bottom_follow.h"
#include "kit/zo_theme.h"
#include "markdown/zo_markdown_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

QString reply()
{
    return QString::fromStdString(bench::mathReply());
}

double renderOnce(const QString& text)
{
    // As a chat shows a reply: in a scroll area that fits the view to its width.
    QScrollArea frame;
    frame.setWidgetResizable(true);
    auto* view = new Zo_MarkdownView(MarkdownConfig::standard(false));
    frame.setWidget(view);
    frame.resize(760, 900);
    frame.show();
    QApplication::processEvents();
    const double start = cpuMs();
    view->setMarkdown(text);
    // All of it: a view on screen builds a long text over several turns.
    view->flush();
    QApplication::processEvents();
    frame.grab();
    return cpuMs() - start;
}

// Counts the paint events of the widgets it watches.
class PaintCount : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

// `longestMs`, when given: the longest turn of one piece (its setting and the event loop's turn).
double renderStreamed(const QString& text, int pieces, bool paced, double* longestMs = nullptr)
{
    // As a chat shows a reply: in a scroll area that fits the view to its width.
    QScrollArea frame;
    frame.setWidgetResizable(true);
    auto* view = new Zo_MarkdownView(MarkdownConfig::standard(false));
    view->setFramePacing(paced);
    frame.setWidget(view);
    frame.resize(760, 900);
    // The newest text stays in sight, as the chat keeps it.
    ZoBottomFollow follow(&frame);
    PaintCount barPaints, viewPaints;
    frame.verticalScrollBar()->installEventFilter(&barPaints);
    frame.viewport()->installEventFilter(&viewPaints);
    frame.show();
    QApplication::processEvents();
    const double start = cpuMs();
    const qsizetype step = (text.size() + pieces - 1) / pieces;
    qint64 inSet = 0;
    QElapsedTimer part;
    // As a chat keeps a reply: one text that each piece is appended to.
    QString shown;
    for (qsizetype from = 0; from < text.size(); from += step) {
        shown += QStringView(text).mid(from, step);
        part.start();
        view->setMarkdown(shown);
        inSet += part.nsecsElapsed();
        if (paced) {
            QEventLoop wait;
            QTimer::singleShot(1, &wait, &QEventLoop::quit);
            wait.exec();
        } else {
            // A turn of the event loop: posted events, then the deletions it carries out.
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        if (longestMs)
            *longestMs = std::max(*longestMs, (part.nsecsElapsed() + 0.0) / 1e6);
    }
    if (qEnvironmentVariableIsSet("BENCH_DETAIL"))
        std::printf("  of which setMarkdown: %.1f ms, renders %d, paints of the scroll bar %d, of the viewport %d\n",
                    inSet / 1e6, view->renderCount(), barPaints.paints, viewPaints.paints);
    view->flush();
    QApplication::processEvents();
    frame.grab();
    return cpuMs() - start;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // The real platform when there is a display (scripts/bench provides Xvfb), else offscreen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY")
        && !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The program's own style and palette, as the chat shows a reply: scroll bars drawn flat.
    zo_theme::followInApplication();
    const int runs = qMax(1, qEnvironmentVariableIntValue("BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("BENCH_RUNS") : 5);
    const QString text = reply();
    renderOnce(text.left(4000));  // warm the fonts and caches
    std::vector<double> once, paced, everyPiece, ratioEvery, ratioPaced;
    for (int i = 0; i < runs; ++i) {
        const double o = renderOnce(text);
        const double p = renderStreamed(text, 1000, true);
        const double e = renderStreamed(text, 1000, false);
        once.push_back(o);
        paced.push_back(p);
        everyPiece.push_back(e);
        ratioEvery.push_back(e / o);
        ratioPaced.push_back(p / o);
    }
    // A long table streamed as a reply lists records: it grows by its rows.
    const QString table = QString::fromStdString(bench::tableReply(500));
    std::vector<double> tableOnce, tableStreamed, tableLongest;
    for (int i = 0; i < runs; ++i) {
        double longest = 0;
        tableOnce.push_back(renderOnce(table));
        tableStreamed.push_back(renderStreamed(table, 200, false, &longest));
        tableLongest.push_back(longest);
    }
    constexpr double kGoal = 2.0;
    const double ratio = median(ratioEvery);
    std::printf("markdown streaming, platform %s, median of %d runs\n",
                qPrintable(QGuiApplication::platformName()), runs);
    std::printf("  reply of %lld characters\n", static_cast<long long>(text.size()));
    std::printf("  processor time, one-shot render: %.1f ms\n", median(once));
    std::printf("  streamed in 1000 pieces, every piece rendered: %.1f ms\n", median(everyPiece));
    std::printf("  streamed in 1000 pieces, one per millisecond (frame paced): %.1f ms\n", median(paced));
    std::printf("  ratio, one piece per millisecond: %.2f\n", median(ratioPaced));
    std::printf("  ratio, every piece rendered: %.2f (runs:", ratio);
    for (double r : ratioEvery)
        std::printf(" %.2f", r);
    const auto [low, high] = std::minmax_element(ratioEvery.begin(), ratioEvery.end());
    std::printf("; spread %.2f to %.2f)\n", *low, *high);
    std::printf("  a table of 500 rows (%lld characters): one-shot %.1f ms; streamed in 200 pieces, every piece "
                "rendered, %.1f ms (ratio %.2f); longest piece %.1f ms\n",
                static_cast<long long>(table.size()), median(tableOnce), median(tableStreamed),
                median(tableStreamed) / median(tableOnce), median(tableLongest));
    reportGoal("markdown stream", "every piece rendered and followed costs at most 2x rendering once",
               ratio <= kGoal);
    return 0;
}
