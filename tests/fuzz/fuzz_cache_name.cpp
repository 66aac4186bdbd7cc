// fuzz-sources: client/service/zo_cache_name.cpp
// fuzz-runs: 42000
// The cache file namer: any URL gives one plain file name that stays in the cache folder, and
// the name depends only on the URL before its query.

#include "service/zo_cache_name.h"
#include "fuzz_support.h"

#include <QDir>

FUZZ_TARGET(data, size)
{
    FuzzedDataProvider in(data, size);
    const std::string query = in.ConsumeRandomLengthString(64);
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const QString url = QString::fromUtf8(rest.data(), qsizetype(rest.size()));

    const QString name = velnor::cacheFileName(url);
    FUZZ_CHECK(!name.isEmpty() && name.size() <= 120);
    FUZZ_CHECK(name != QLatin1String(".") && name != QLatin1String(".."));
    FUZZ_CHECK(!name.startsWith(QLatin1Char('.')));
    for (QChar c : name)
        FUZZ_CHECK((c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char('.') || c == QLatin1Char('-') ||
                   c == QLatin1Char('_'));
    // Joined to the folder it names a file directly inside it.
    const QString folder = QStringLiteral("/cache/tmp");
    FUZZ_CHECK(QDir::cleanPath(folder + QLatin1Char('/') + name) == folder + QLatin1Char('/') + name);

    // Signed URLs differ only in their query: one name for all of them.
    const QString base = velnor::urlForPrint(url);
    FUZZ_CHECK(!base.contains(QLatin1Char('?')));
    const QString signed_ = base + QLatin1Char('?') + QString::fromUtf8(query.data(), qsizetype(query.size()));
    FUZZ_CHECK(velnor::cacheFileName(signed_) == velnor::cacheFileName(base));
    FUZZ_CHECK(velnor::cacheFileName(base) == name);
    return 0;
}
