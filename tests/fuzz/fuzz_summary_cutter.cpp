// fuzz-sources: client/service/zo_stream.cpp
// fuzz-runs: 150000
// The object cutter of the summary stream: the objects come out the same whatever the pieces,
// each runs from a "{" to the "}" that closes it, and they appear in the text in that order.

#include "service/zo_stream.h"
#include "fuzz_support.h"

#include <QStringList>

namespace {

// Whether `object` opens with "{", closes with "}", and that brace is the first to bring the
// nesting outside strings back to zero.
bool closesAtItsEnd(const QString& object)
{
    if (!object.startsWith(QLatin1Char('{')) || !object.endsWith(QLatin1Char('}')))
        return false;
    int depth = 0;
    bool inString = false, escape = false;
    for (qsizetype i = 0; i < object.size(); ++i) {
        const QChar c = object[i];
        if (inString) {
            if (escape)
                escape = false;
            else if (c == QLatin1Char('\\'))
                escape = true;
            else if (c == QLatin1Char('"'))
                inString = false;
        } else if (c == QLatin1Char('"')) {
            inString = true;
        } else if (c == QLatin1Char('{')) {
            ++depth;
        } else if (c == QLatin1Char('}') && --depth == 0) {
            return i == object.size() - 1;
        }
    }
    return false;
}

QStringList cut(const QString& text, const std::vector<size_t>& cuts, qsizetype bound, bool* fits)
{
    JsonProcessor processor(bound);
    QStringList out;
    *fits = true;
    qsizetype at = 0;
    for (size_t i = 0; *fits && (at < text.size() || i == 0); ++i) {
        const qsizetype len = i < cuts.size() ? qMin<qsizetype>(qsizetype(cuts[i]), text.size() - at) : text.size() - at;
        *fits = processor.processData(text.mid(at, len), [&out](const QString& o) { out << o; });
        at += len;
    }
    return out;
}

}  // namespace

FUZZ_TARGET(data, size)
{
    FuzzedDataProvider in(data, size);
    std::vector<size_t> cuts;
    const int pieces = in.ConsumeIntegralInRange(0, 16);
    for (int i = 0; i < pieces; ++i)
        cuts.push_back(in.ConsumeIntegralInRange<size_t>(0, 64));
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const QString text = QString::fromUtf8(rest.data(), qsizetype(rest.size()));

    const qsizetype unbounded = text.size() + 1;
    bool wholeFits = true, piecesFit = true;
    const QStringList whole = cut(text, {}, unbounded, &wholeFits);
    const QStringList pieced = cut(text, cuts, unbounded, &piecesFit);
    FUZZ_CHECK(wholeFits && piecesFit);
    FUZZ_CHECK(whole == pieced);
    qsizetype from = 0;
    for (const QString& object : whole) {
        FUZZ_CHECK(closesAtItsEnd(object));
        const qsizetype at = text.indexOf(object, from);
        FUZZ_CHECK(at >= from);
        from = at + object.size();
    }
    // With a small bound an unfinished object is refused, and what came before it still counts.
    bool smallFits = true;
    const QStringList bounded = cut(text, cuts, 8, &smallFits);
    FUZZ_CHECK(bounded.size() <= whole.size());
    for (qsizetype i = 0; i < bounded.size(); ++i)
        FUZZ_CHECK(bounded[i] == whole[i]);
    return 0;
}
