// fuzz-sources: client/backoffice/zo_be_dashboard_data.cpp client/service/zo_log.cpp client/service/zo_paths.cpp
// fuzz-runs: 11000
// The back office's summary reply: any reply is taken without a crash; at most nine named
// regions plus one "Other" slice, none without a name; trend points all have a day; a null
// value keeps what its entry held.

#include "backoffice/zo_be_dashboard_data.h"
#include "fuzz_support.h"

#include <string>

FUZZ_TARGET(data, size)
{
    FuzzedDataProvider in(data, size);
    const std::string trendText = in.ConsumeRandomLengthString(4096);
    const std::string areaText = in.ConsumeRandomLengthString(4096);
    const std::string rest = in.ConsumeRemainingBytesAsString();

    // A reply of any shape from the rest, and one with the two texts where the lists go.
    Velnor_DashboardSummary s;
    const Json anyReply = parseJson(QByteArrayView(rest.data(), qsizetype(rest.size())));
    if (!anyReply.is_discarded())
        s.apply(anyReply, QStringLiteral("Other"));
    Json reply = Json::array();
    for (int i = 0; i < Velnor_DashboardSummary::kEntries; ++i)
        reply.push_back(i);
    reply[8] = trendText;
    reply[16] = areaText;
    FUZZ_CHECK(s.apply(reply, QStringLiteral("Other")));

    const QList<DashboardSlice> slices = s.slices();
    FUZZ_CHECK(slices.size() <= Velnor_DashboardSummary::kNamedSlices + 1);
    for (const DashboardSlice& slice : slices)
        FUZZ_CHECK(!slice.genre.isEmpty());
    for (const TimeSeriesSales& p : s.trend(QStringLiteral("activatedevicedata")))
        FUZZ_CHECK(p.time.isValid());
    FUZZ_CHECK(s.figureText(QStringLiteral("alldevices")) == QLatin1String("0"));

    // A null keeps the trend as it is.
    const QList<TimeSeriesSales> before = s.trend(QStringLiteral("activatedevicedata"));
    Json nulls = Json::array();
    for (int i = 0; i < Velnor_DashboardSummary::kEntries; ++i)
        nulls.push_back(nullptr);
    FUZZ_CHECK(s.apply(nulls, QStringLiteral("Other")));
    FUZZ_CHECK(s.trend(QStringLiteral("activatedevicedata")) == before);
    FUZZ_CHECK(s.figureText(QStringLiteral("alldevices")) == QLatin1String("0"));
    return 0;
}
