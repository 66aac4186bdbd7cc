#include "zo_recording_names.h"

#include <QDate>
#include <QTimeZone>

#include <cstring>

namespace velnor::recording {

const QStringList& audioExtensions()
{
    static const QStringList list{QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("ogg"),
                                  QStringLiteral("m4a"), QStringLiteral("wma"), QStringLiteral("flac")};
    return list;
}

bool checkfileext(const QString& path, const QStringList& extensions)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    return extensions.contains(path.mid(dot + 1));
}

QDateTime timeOfNumber(qint64 n, const QTimeZone& zone)
{
    // Seconds from the epoch to 0001-01-01 and to 10000-01-01 (UTC), a day inside on either side
    // so that no time zone takes the date out of range.
    constexpr qint64 kFirst = -62135596800 + 86400;
    constexpr qint64 kPast = 253402300800 - 86400;
    const qint64 base = n > kNumberSplit ? kBase2050 : kBase2025;
    qint64 secs = 0;
    if (__builtin_sub_overflow(base, n, &secs) || secs < kFirst || secs >= kPast)
        return QDateTime();
    if (zone.isValid())
        return QDateTime::fromSecsSinceEpoch(secs, zone);
    return QDateTime::fromSecsSinceEpoch(secs, Qt::LocalTime);
}

QTimeZone localZone()
{
    // The zone's own rules convert quickly; the C library's local time looks at the zone file
    // again on every call.
    return QTimeZone::systemTimeZone();
}

namespace {
// Writes v with at least `width` digits at p; returns the end.
char* digits(char* p, qint64 v, int width)
{
    char tmp[24];
    int n = 0;
    do {
        tmp[n++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0);
    while (n < width)
        tmp[n++] = '0';
    while (n > 0)
        *p++ = tmp[--n];
    return p;
}

char* clock(char* p, qint64 h, qint64 m, qint64 s)
{
    p = digits(p, h, 2);
    *p++ = ':';
    p = digits(p, m, 2);
    *p++ = ':';
    return digits(p, s, 2);
}
}  // namespace

QString dayKey(const QDateTime& time)
{
    const QDate d = time.date();
    if (!d.isValid() || d.year() < 0)
        return d.toString(QStringLiteral("yyyy-MM-dd"));
    char buf[32];
    char* p = digits(buf, d.year(), 4);
    *p++ = '-';
    p = digits(p, d.month(), 2);
    *p++ = '-';
    p = digits(p, d.day(), 2);
    return QString::fromLatin1(buf, p - buf);
}

namespace {
// Writes the text of durationText at p; returns the end (at most 32 characters).
char* writeDurationText(char* p, std::optional<qint64> size)
{
    if (!size || *size < 0) {
        std::memcpy(p, "--:--:--", 8);
        return p + 8;
    }
    // Whole 4 KiB blocks, then at 0.9765 blocks a second; both divisions truncate toward zero.
    // The largest size gives about 2.3e15 s, well inside the range of the conversion.
    const qint64 blocks = *size / 4096;
    const qint64 d = qint64(double(blocks) / 0.9765);
    return clock(p, d / 3600, (d % 3600) / 60, d % 60);
}
}  // namespace

QString durationText(std::optional<qint64> size)
{
    char buf[48];
    char* p = writeDurationText(buf, size);
    return QString::fromLatin1(buf, p - buf);
}

QString rowLabel(const QDateTime& time, std::optional<qint64> size)
{
    // One text for every row of a list of thousands: written whole, then converted once.
    char buf[64];
    char* p = buf;
    if (time.isValid()) {
        const QTime t = time.time();
        p = clock(p, t.hour(), t.minute(), t.second());
    } else {
        std::memcpy(p, "--:--:--", 8);
        p += 8;
    }
    std::memcpy(p, " | ", 3);
    p = writeDurationText(p + 3, size);
    return QString::fromLatin1(buf, p - buf);
}

std::optional<ListEntry> readListEntry(const Json& entry, const QTimeZone& zone)
{
    if (!entry.is_object())
        return std::nullopt;
    // The list holds thousands of entries: its pieces are read as views into the path, and only
    // what the row keeps becomes a text of its own.
    ListEntry out;
    const auto file = entry.find("file");
    if (file == entry.end() || !file->is_string())
        return std::nullopt;
    out.file = toQString(file->get_ref<const std::string&>());
    const QStringView path(out.file);
    const qsizetype first = path.indexOf(QLatin1Char('/'));
    const qsizetype second = first < 0 ? -1 : path.indexOf(QLatin1Char('/'), first + 1);
    if (second < 0)
        return std::nullopt;
    const QStringView owner = path.first(first);
    if (owner == QLatin1String("audiofiles") || owner == QLatin1String("summary"))
        return std::nullopt;
    const qsizetype third = path.indexOf(QLatin1Char('/'), second + 1);
    const QStringView name = path.mid(second + 1, third < 0 ? -1 : third - second - 1);
    if (name.isEmpty())
        return std::nullopt;
    // "N-x.ext": the number N and the part "x.ext"; "N.ext": N and "0.ext". The extension runs
    // from the part's first "." to its next one. A name of more than two "."-pieces and no "-"
    // has no extension.
    QStringView number = name;
    const qsizetype dash = name.indexOf(QLatin1Char('-'));
    if (dash >= 0) {
        number = name.first(dash);
        const qsizetype nextDash = name.indexOf(QLatin1Char('-'), dash + 1);
        const QStringView part = name.mid(dash + 1, nextDash < 0 ? -1 : nextDash - dash - 1);
        const qsizetype dot = part.indexOf(QLatin1Char('.'));
        if (dot >= 0) {
            out.hasExtension = true;
            const QStringView rest = part.mid(dot + 1);
            const qsizetype end = rest.indexOf(QLatin1Char('.'));
            out.extension = (end < 0 ? rest : rest.first(end)).toString();
        }
    } else if (const qsizetype dot = name.indexOf(QLatin1Char('.')); dot >= 0) {
        number = name.first(dot);
        if (name.indexOf(QLatin1Char('.'), dot + 1) < 0) {
            out.hasExtension = true;
            out.extension = name.mid(dot + 1).toString();
        }
    }
    bool numberOk = false;
    out.number = number.toLongLong(&numberOk);
    out.time = numberOk ? timeOfNumber(out.number, zone) : QDateTime();
    if (!out.time.isValid()) {
        // No number, or one whose instant no calendar shows: read as 0.
        out.numberMissing = true;
        out.number = 0;
        out.time = timeOfNumber(0, zone);
    }
    if (const auto url = entry.find("url"); url != entry.end() && url->is_string())
        out.url = toQString(url->get_ref<const std::string&>());
    out.size = jsonInteger<qint64>(entry, "size");
    if (out.size && *out.size < 0)
        out.size.reset();
    out.day = dayKey(out.time);
    out.label = rowLabel(out.time, out.size);
    const qsizetype lastDot = path.lastIndexOf(QLatin1Char('.'));
    out.isAudio = lastDot >= 0 && audioExtensions().contains(path.mid(lastDot + 1));
    return out;
}

namespace {
// The date of a text "yyyy-MM-dd" of ASCII digits (invalid when it is not one or no real date).
QDate parseDayKey(const QString& text)
{
    if (text.size() != 10 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-'))
        return QDate();
    int parts[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8};
    const int lengths[3] = {4, 2, 2};
    for (int k = 0; k < 3; ++k)
        for (int i = starts[k]; i < starts[k] + lengths[k]; ++i) {
            const char16_t c = text.at(i).unicode();
            if (c < u'0' || c > u'9')
                return QDate();
            parts[k] = parts[k] * 10 + (c - u'0');
        }
    return QDate(parts[0], parts[1], parts[2]);  // invalid for 2025-02-30
}
}  // namespace

bool isValidDayKey(const QString& text)
{
    return parseDayKey(text).isValid();
}

qint64 reversedDay(const QString& dayKey)
{
    const QDate date = parseDayKey(dayKey);
    if (!date.isValid())
        return -1;
    // startOfDay gives the first moment of the day even where a clock change skips midnight.
    return kBase2050 - date.startOfDay(Qt::LocalTime).toSecsSinceEpoch();
}

QString stemOf(const QString& path)
{
    const QString last = path.section(QLatin1Char('/'), -1);
    return last.section(QLatin1Char('.'), 0, 0);
}

QString ownerOf(const QString& path)
{
    qsizetype from = 0;
    while (from < path.size() && path.at(from) == QLatin1Char('/'))
        ++from;
    const qsizetype slash = path.indexOf(QLatin1Char('/'), from);
    return path.mid(from, slash < 0 ? -1 : slash - from);
}

bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

bool isDeviceFolderName(const QString& id)
{
    if (!isPlainName(id) || id.size() > kMaxDeviceIdLength || id.contains(QLatin1Char(':')))
        return false;
    for (const QChar c : id)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            return false;
    return true;
}

}  // namespace velnor::recording
