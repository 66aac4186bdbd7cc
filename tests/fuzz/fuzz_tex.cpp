// fuzz-sources: client/markdown/tex/tex_parser.cpp client/markdown/tex/tex_layout.cpp client/markdown/tex/tex_font.cpp client/service/zo_memory.cpp
// fuzz-runs: 1800
// The TeX parser and layout: any source is either typeset into a box of finite size that paints,
// or refused with a reason (the view then shows the source).

#include "markdown/tex/tex_formula.h"
#include "fuzz_support.h"

#include <cmath>

namespace {

void typesetBoth(const QString& source, bool display)
{
    // The cached path, as the chat uses it: the font tables grow from one input to the next.
    QString error;
    const auto formula = tex::Formula::typeset(source, 16, display, &error);
    if (!formula) {
        FUZZ_CHECK(!error.isEmpty());
        return;
    }
    FUZZ_CHECK(std::isfinite(formula->width()) && std::isfinite(formula->ascent()) &&
               std::isfinite(formula->descent()));
    FUZZ_CHECK(formula->width() >= 0);
    if (formula->width() < 2000 && formula->size().height() < 2000)
        (void)formula->toImage(Qt::black, Qt::white);

    // Typesetting the same source again gives the same box.
    const auto again = tex::Formula::typesetUncached(source, 16, display);
    FUZZ_CHECK(again && again->size() == formula->size());
}

}  // namespace

FUZZ_TARGET(data, size)
{
    ensureApplication();
    const QString source = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    typesetBoth(source, false);
    typesetBoth(source, true);
    return 0;
}
