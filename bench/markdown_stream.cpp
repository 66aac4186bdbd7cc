// Streamed rendering against one-shot rendering of the same reply: a 100 KB markdown reply
// fed to the view in 1,000 pieces against the whole reply set at once, in processor time of the
// process (layout and paint included). Two ways of feeding: every piece followed by the event
// loop's turn (each piece rendered), and pieces arriving one per millisecond, as a fast stream
// does (the view renders once per frame). Prints the ratios (budget: under 3).

#include "zo_widget/zo_markdown_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <ctime>

namespace {

double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

QString reply()
{
    const QString section = QStringLiteral(
        "## Step %1: the quadratic case\n\n"
        "For $ax^2 + bx + c = 0$ with $a \\neq 0$ the roots are given by the formula below, and the "
        "discriminant $\\Delta = b^2 - 4ac$ decides how many real roots there are. We also recall that "
        "$\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}$ holds for every natural number.\n\n"
        "$$x = \\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a}$$\n\n"
        "1. Compute **the discriminant** first.\n2. Compare it with *zero*.\n3. Read off the roots.\n\n"
        "```python\ndef roots(a, b, c):\n    d = b * b - 4 * a * c\n    if d < 0:\n        return []\n"
        "    return [(-b + d ** 0.5) / (2 * a), (-b - d ** 0.5) / (2 * a)]\n```\n\n"
        "| case | roots |\n|---|---|\n| $\\Delta > 0$ | two |\n| $\\Delta = 0$ | one |\n| $\\Delta < 0$ | none |\n\n"
        "> A remark in a quote, with a [link](https://example.test/%1) and `inline code`.\n\n");
    QString text;
    for (int i = 1; text.size() < 100 * 1024; ++i)
        text += section.arg(i);
    return text;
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
    QApplication::processEvents();
    frame.grab();
    return cpuMs() - start;
}

double renderStreamed(const QString& text, int pieces, bool paced)
{
    // As a chat shows a reply: in a scroll area that fits the view to its width.
    QScrollArea frame;
    frame.setWidgetResizable(true);
    auto* view = new Zo_MarkdownView(MarkdownConfig::standard(false));
    view->setFramePacing(paced);
    frame.setWidget(view);
    frame.resize(760, 900);
    frame.show();
    QApplication::processEvents();
    const double start = cpuMs();
    const qsizetype step = (text.size() + pieces - 1) / pieces;
    qint64 inSet = 0;
    QElapsedTimer part;
    for (qsizetype end = step; end < text.size() + step; end += step) {
        part.start();
        view->setMarkdown(text.left(qMin(end, text.size())));
        inSet += part.nsecsElapsed();
        if (paced) {
            QEventLoop wait;
            QTimer::singleShot(1, &wait, &QEventLoop::quit);
            wait.exec();
        } else {
            QApplication::processEvents();
        }
    }
    if (qEnvironmentVariableIsSet("BENCH_DETAIL"))
        std::printf("  of which setMarkdown: %.1f ms, renders %d\n", inSet / 1e6, view->renderCount());
    view->flush();
    QApplication::processEvents();
    frame.grab();
    return cpuMs() - start;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString text = reply();
    renderOnce(text.left(4000));  // warm the fonts and caches
    double once = 1e18, paced = 1e18, everyPiece = 1e18;
    for (int i = 0; i < 3; ++i) {
        once = qMin(once, renderOnce(text));
        paced = qMin(paced, renderStreamed(text, 1000, true));
        everyPiece = qMin(everyPiece, renderStreamed(text, 1000, false));
    }
    std::printf("markdown reply of %lld characters\n", static_cast<long long>(text.size()));
    std::printf("processor time, one-shot render: %.1f ms\n", once);
    std::printf("streamed in 1000 pieces, every piece rendered: %.1f ms\n", everyPiece);
    std::printf("streamed in 1000 pieces, one per millisecond: %.1f ms\n", paced);
    std::printf("ratio, every piece rendered: %.2f (budget < 3)\n", everyPiece / once);
    std::printf("ratio, one piece per millisecond: %.2f (budget < 3)\n", paced / once);
    return 0;
}
