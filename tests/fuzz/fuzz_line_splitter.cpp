// fuzz-sources: client/service/zo_stream.cpp
// fuzz-runs: 100000
// The line splitter of streamed replies: whatever the pieces, the lines handed over are the
// body's non-empty lines, each decoded on its own, and the length bound holds however a line
// arrives.

#include "service/zo_stream.h"
#include "fuzz_support.h"

#include <QStringList>

namespace {

// What the splitter must hand over for `body`: its lines in order up to the first one longer
// than `maxLine` (then `fits` is false).
QStringList expectedLines(const QByteArray& body, qsizetype maxLine, bool* fits)
{
    QStringList out;
    *fits = true;
    qsizetype from = 0;
    while (from <= body.size()) {
        qsizetype nl = body.indexOf('\n', from);
        const bool last = nl < 0;
        if (last)
            nl = body.size();
        const QByteArray line = body.mid(from, nl - from);
        if (line.size() > maxLine) {
            *fits = false;
            return out;
        }
        if (!line.isEmpty())
            out << QString::fromUtf8(line);
        if (last)
            break;
        from = nl + 1;
    }
    return out;
}

}  // namespace

FUZZ_TARGET(data, size)
{
    FuzzedDataProvider in(data, size);
    const qsizetype maxLine = in.ConsumeBool() ? LineSplitter::kDefaultMaxLine : in.ConsumeIntegralInRange(1, 64);
    std::vector<size_t> cuts;
    const int pieces = in.ConsumeIntegralInRange(0, 16);
    for (int i = 0; i < pieces; ++i)
        cuts.push_back(in.ConsumeIntegralInRange<size_t>(0, 64));
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const QByteArray body(rest.data(), qsizetype(rest.size()));

    LineSplitter splitter(maxLine);
    QStringList got;
    bool fits = true;
    qsizetype at = 0;
    for (size_t i = 0; fits && at < body.size(); ++i) {
        const qsizetype len = i < cuts.size() ? qMin<qsizetype>(qsizetype(cuts[i]), body.size() - at) : body.size() - at;
        fits = splitter.feed(QByteArrayView(body).sliced(at, len), got);
        at += len;
    }
    if (fits) {
        const QString last = splitter.finish();
        if (!last.isEmpty())
            got << last;
    }

    bool expectedFits = true;
    const QStringList expected = expectedLines(body, maxLine, &expectedFits);
    FUZZ_CHECK(fits == expectedFits);
    FUZZ_CHECK(got == expected);
    for (const QString& line : got)
        FUZZ_CHECK(!line.contains(QLatin1Char('\n')) && !line.isEmpty());
    return 0;
}
