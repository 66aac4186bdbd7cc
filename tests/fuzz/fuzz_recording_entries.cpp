// fuzz-sources: client/records/zo_recording_names.cpp
// fuzz-runs: 40000
// The entries of the service's recording list and the names and labels built from them: whatever
// an entry holds, it is skipped or read into a real day, a row label of the fixed form, a size
// that is a whole number of bytes or unknown, and an extension without a dot.

#include "records/zo_recording_names.h"
#include "fuzz_support.h"

#include <QRegularExpression>

namespace rec = velnor::recording;

namespace {

void checkEntry(const Json& item, const QTimeZone& zone)
{
    const std::optional<rec::ListEntry> entry = rec::readListEntry(item, zone);
    if (!entry)
        return;
    static const QRegularExpression label(QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d|--:--:--) \\| (\\d\\d+:\\d\\d:\\d\\d|--:--:--)$"));
    FUZZ_CHECK(entry->time.isValid());
    FUZZ_CHECK(rec::isValidDayKey(entry->day));
    FUZZ_CHECK(entry->day == rec::dayKey(entry->time));
    FUZZ_CHECK(label.match(entry->label).hasMatch());
    FUZZ_CHECK(entry->label == rec::rowLabel(entry->time, entry->size));
    FUZZ_CHECK(!entry->size || *entry->size >= 0);
    // A size given as a whole number of bytes is taken as it is.
    const std::optional<qint64> given = jsonInteger<qint64>(item, "size");
    FUZZ_CHECK(entry->size == (given && *given >= 0 ? given : std::nullopt));
    FUZZ_CHECK(entry->size.has_value() == !entry->label.endsWith(QLatin1String("--:--:--")));
    FUZZ_CHECK(!entry->numberMissing || entry->number == 0);
    FUZZ_CHECK(!entry->extension.contains(QLatin1Char('.')));
    FUZZ_CHECK(entry->hasExtension || entry->extension.isEmpty());
    FUZZ_CHECK(entry->isAudio == rec::checkfileext(entry->file, rec::audioExtensions()));
    // The pieces of the path the tree matches and files by.
    const QString stem = rec::stemOf(entry->file);
    FUZZ_CHECK(!stem.contains(QLatin1Char('/')) && !stem.contains(QLatin1Char('.')));
    FUZZ_CHECK(!rec::ownerOf(entry->file).contains(QLatin1Char('/')));
}

}  // namespace

FUZZ_TARGET(data, size)
{
    static const QTimeZone zone = QTimeZone("Asia/Shanghai");
    const Json value = parseJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (value.is_discarded())
        return 0;
    if (value.is_array()) {
        for (const Json& item : value)
            checkEntry(item, zone);
    } else {
        checkEntry(value, zone);
    }
    // A size of any kind gives a duration text.
    if (value.is_object())
        for (const auto& member : value.items())
            if (const std::optional<qint64> n = jsonIntegerValue<qint64>(member.value()))
                FUZZ_CHECK(!rec::durationText(*n).isEmpty());
    return 0;
}
