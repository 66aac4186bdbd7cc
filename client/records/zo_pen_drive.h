#pragma once
// A recording pen's USB drive: its device id, its recordings (".asr") and their conversion into
// MP3 files. A pen file is a run of 160-byte records: a 16-byte IV, 32 bytes enciphered with AES
// in CBC mode (no padding) and 112 bytes in the clear; each record gives 144 bytes of MP3.

#include "service/zo_picked_file.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QIODevice;

namespace velnor::pendrive {

inline constexpr qint64 kRecordBytes = 160;
inline constexpr qint64 kIvBytes = 16;
inline constexpr qint64 kSealedBytes = 32;
inline constexpr qint64 kClearBytes = kRecordBytes - kIvBytes - kSealedBytes;  // 112
inline constexpr qint64 kOutputBytes = kSealedBytes + kClearBytes;             // 144
// The most of "devid.txt" that is read: an id longer than this is no pen's.
inline constexpr qint64 kMaxDeviceIdBytes = 256;

// AES takes keys of 16, 24 or 32 bytes.
bool isUsableKey(const QByteArray& key);

struct Conversion {
    bool ok = false;
    qint64 written = 0;
    QString error;
};

// Converts the pen records read from `in` into MP3 bytes written to `out`. A last record shorter
// than 160 bytes gives only what it holds: its 32 deciphered bytes and the clear bytes it has, or
// nothing when it ends inside its enciphered part. The key must be usable.
Conversion convertRecords(QIODevice& in, QIODevice& out, const QByteArray& key);

// The length of the MP3 bytes that a pen file of `penBytes` converts to.
constexpr qint64 convertedBytes(qint64 penBytes)
{
    const qint64 rest = penBytes % kRecordBytes;
    return penBytes / kRecordBytes * kOutputBytes + (rest >= kIvBytes + kSealedBytes ? rest - kIvBytes : 0);
}

// Converts one pen file into `out`, open for writing; the caller decides what becomes of it.
Conversion convertFile(const QString& source, QIODevice& out, const QByteArray& key);

// Converts one pen file into `output`, through a temporary file beside it that is renamed only
// when the whole file converted; on failure nothing is left at `output`'s place and an existing
// file there stays as it was.
Conversion decryptFile(const QString& source, const QString& output, const QByteArray& key);

// What a folder chosen as a pen's drive holds, or why it is none.
struct PenDriveLook {
    enum class Problem {
        None,
        IdFileLink,      // "devid.txt" is a link
        IdFile,          // "devid.txt" is missing, no regular file, too large or unreadable: `idFile` says which
        NoRecordFolder,  // no folder "record" (or a link in its place)
    };
    Problem problem = Problem::None;
    velnor::PickedFileCheck idFile;  // how "devid.txt" was read
    QString idPath;                  // the folder + "/devid.txt"
    QString id;                      // the device id as readDeviceId gives it, when there is no problem
};
// Looks at the folder `root` (not empty) as a pen's drive: "devid.txt" first, read as
// readDeviceId reads it, then the folder "record".
PenDriveLook lookAtPenDrive(const QString& root);

// True when the folder holds "devid.txt" and the folder "record" (neither a link).
bool isPenDriveRoot(const QString& root);
// The pen's device id, the whole of "devid.txt" (UTF-8): empty unless it can name one plain folder
// (no path separator, "." or "..", no control character, not absurdly long).
QString readDeviceId(const QString& root);

// The MP3 name of a pen file: ".asr" at the end replaced by ".mp3".
QString mp3Name(const QString& name);

// Appends prefix + "/" + name for every file below `directory` with one of the extensions (the
// text after the last "."), entering the sub-folders that `keep` accepts. Links are not followed.
void listFiles(const QString& directory, const QString& prefix, QStringList& result, const QStringList& extensions,
               const std::function<bool(const QString& folderName)>& keep);
// The same files with what the listing learnt of each (kind, size), so that nothing asks again.
struct ListedFile {
    QString relative;  // prefix + "/" + name
    QFileInfo info;
};
void listFiles(const QString& directory, const QString& prefix, std::vector<ListedFile>& result,
               const QStringList& extensions, const std::function<bool(const QString& folderName)>& keep);

}  // namespace velnor::pendrive
