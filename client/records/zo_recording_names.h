#pragma once
// Recording names: the reversed timestamp at the start of every recording's file name, the day
// and clock time it stands for, the row label of a recording, and the pieces of cloud paths.

#include "service/zo_json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <optional>

namespace velnor::recording {

// Bases of the reversed timestamp: a number above kNumberSplit counts back from 2050-01-01,
// any other from 2025-01-01 (both 00:00:00 at UTC+8).
inline constexpr qint64 kBase2050 = 2524579200;
inline constexpr qint64 kBase2025 = 1735660800;
inline constexpr qint64 kNumberSplit = 100000000;

// The file extensions of audio recordings.
const QStringList& audioExtensions();

// True when the path holds a "." and the text after its last "." is one of `extensions`
// (compared exactly).
bool checkfileext(const QString& path, const QStringList& extensions);

// The instant a reversed timestamp stands for, in the local time zone; callers converting many
// names pass the local zone (localZone()) once found. Invalid when it falls outside the years
// 1 to 9999.
QDateTime timeOfNumber(qint64 n, const QTimeZone& zone = QTimeZone());
// The computer's time zone now (as the environment's TZ names it, else the system's).
QTimeZone localZone();
// The local date as "yyyy-MM-dd".
QString dayKey(const QDateTime& time);
// The duration the service reckons for a recording of `size` bytes, as hh:mm:ss; "--:--:--" when
// the size is unknown (nothing, or below 0).
QString durationText(std::optional<qint64> size);
// The clock time of the recording, " | " and its duration, e.g. "09:05:03 | 00:12:40"; an
// invalid time shows as "--:--:--" as well.
QString rowLabel(const QDateTime& time, std::optional<qint64> size);

// One entry of the service's recording list as the tree reads it.
struct ListEntry {
    QString file;                // "file": owner, reversed day, name
    QString url;                 // "url", empty when it is no text
    std::optional<qint64> size;  // "size" when it is a whole number of bytes, 0 or more
    qint64 number = 0;           // the name's reversed timestamp
    bool numberMissing = false;  // the name holds no usable number; `number` is 0
    QDateTime time;
    QString day;                 // the day key of `time`
    QString label;               // the row label
    QString extension;           // after the first "." of the name's second part
    bool hasExtension = false;
    bool isAudio = false;        // checkfileext of "file" on the audio extensions
};
// Nothing for an entry the tree skips: no object, a folder of the service's own ("audiofiles",
// "summary"), fewer than three pieces, or an empty name.
std::optional<ListEntry> readListEntry(const Json& entry, const QTimeZone& zone);

// True for a real calendar date written "yyyy-MM-dd".
bool isValidDayKey(const QString& text);
// The reversed day of a day key: kBase2050 minus the local start of that day in seconds.
// Returns -1 for a text that is no valid day key.
qint64 reversedDay(const QString& dayKey);

// The text before the first "." of the last "/"-piece.
QString stemOf(const QString& path);
// The first "/"-piece after any leading "/": a pen's device id or "APP".
QString ownerOf(const QString& path);
// One plain name for a file or folder: not empty, no "/" or "\", not "." or "..".
bool isPlainName(const QString& name);
// A device id (or "APP") that can name the one folder of its recordings: a plain name of at most
// kMaxDeviceIdLength characters with no ":" and no control character.
inline constexpr qsizetype kMaxDeviceIdLength = 64;
bool isDeviceFolderName(const QString& id);

}  // namespace velnor::recording
