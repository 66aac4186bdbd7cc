// TeX formulas of hostile size, as a chat reply or a summary may hold them: 100 KB of formula in
// several shapes (a flat row, nested groups, fractions, a matrix, scripts), and the largest of each
// shape that the engine still typesets. Each must be typeset or refused within 100 ms, and
// placement stays linear: an atom of a row at the cap costs at most twice one of a row a tenth
// that long.

#include "bench_goal.h"
#include "markdown/tex/tex_formula.h"

#include <QApplication>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr qsizetype k100KB = 100 * 1024;

// `unit` repeated to about `chars` characters, inside `open` and `close`.
QString repeated(const QString& open, const QString& unit, const QString& close, qsizetype chars)
{
    QString out = open;
    while (out.size() + unit.size() + close.size() <= chars)
        out += unit;
    return out + close;
}

QString nested(qsizetype chars)
{
    // Groups nested as deep as the parser takes, holding a row.
    const int depth = 500;
    return QString(depth, QLatin1Char('{')) + repeated(QString(), QStringLiteral("a+"), QString(), chars - 2 * depth) +
           QString(depth, QLatin1Char('}'));
}

struct Shape {
    const char* name;
    std::function<QString(qsizetype chars)> make;
};

// The processor time of this thread in milliseconds (its own work, page faults included):
// other programs busy on the machine do not count.
double threadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The median of five runs, in milliseconds; `typeset` tells whether the formula was typeset.
double timeTypeset(const QString& source, bool* typeset)
{
    (void)tex::Formula::typesetUncached(source, 19.36, true);  // warm-up: the heap has grown
    std::vector<double> ms;
    for (int i = 0; i < 5; ++i) {
        const double start = threadMs();
        const auto f = tex::Formula::typesetUncached(source, 19.36, true);
        ms.push_back(threadMs() - start);
        *typeset = f != nullptr;
    }
    std::sort(ms.begin(), ms.end());
    return ms[2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::vector<Shape> shapes = {
        {"row", [](qsizetype n) { return repeated(QString(), QStringLiteral("x+"), QString(), n); }},
        {"nested groups", nested},
        {"fractions", [](qsizetype n) { return repeated(QString(), QStringLiteral("\\frac{a}{b}+"), QString(), n); }},
        {"scripts", [](qsizetype n) { return repeated(QString(), QStringLiteral("x_{i}^{2}+"), QString(), n); }},
        {"matrix", [](qsizetype n) {
             return repeated(QStringLiteral("\\left(\\begin{matrix}"), QStringLiteral("a&b\\\\"),
                             QStringLiteral("\\end{matrix}\\right)"), n);
         }},
        {"roots", [](qsizetype n) { return repeated(QString(), QStringLiteral("\\sqrt{x}+"), QString(), n); }},
    };
    (void)tex::Formula::typesetUncached(QStringLiteral("x"), 19.36, true);  // fonts loaded

    double worst = 0;
    for (const Shape& s : shapes) {
        for (const qsizetype chars : {k100KB, tex::kMaxFormulaChars}) {
            bool typeset = false;
            const double ms = timeTypeset(s.make(chars), &typeset);
            std::printf("tex: %-13s %6lld characters: %s in %.2f ms\n", s.name, static_cast<long long>(chars),
                        typeset ? "typeset" : "refused", ms);
            worst = std::max(worst, ms);
        }
    }

    // Linear placement: the cost of an atom in a row at the cap against one in a row a tenth as long.
    bool typeset = false;
    const qsizetype longRow = tex::kMaxFormulaChars, shortRow = tex::kMaxFormulaChars / 10;
    const double longMs = timeTypeset(shapes[0].make(longRow), &typeset);
    const double shortMs = timeTypeset(shapes[0].make(shortRow), &typeset);
    const double ratio = (longMs / double(longRow)) / (shortMs / double(shortRow));
    std::printf("tex: a row of %lld characters %.2f ms, of %lld characters %.2f ms: per character ratio %.2f\n",
                static_cast<long long>(longRow), longMs, static_cast<long long>(shortRow), shortMs, ratio);

    reportGoal("tex", "100 KB of formula, in any shape, typeset or refused in under 100 ms", worst < 100);
    reportGoal("tex", "placement linear: an atom of a row at the cap costs at most 2x one of a tenth the length",
               ratio <= 2);
    return 0;
}
