#pragma once
// A file the user picked (in a file dialog, or dropped on a window) is read only when it is a
// regular file, links followed, and only up to the bound its kind has. A pipe, a device, a socket
// or a folder (or a link to one) is refused before anything opens it: nothing here waits for a
// pipe's writer or reads a device without end. Each kind's bound is stated below; files that go to
// the service in pieces, or are copied in pieces, need none. The calls may block on a slow disk:
// screens make them off the user-interface thread (kit/zo_picked_file_ui.h does it for them).

#include <QByteArray>
#include <QIODevice>
#include <QString>

class QFile;

namespace velnor {

// The bounds of the files the user picks, in bytes (kNoPickedBound: any size).
inline constexpr qint64 kNoPickedBound = -1;
// A ".flow" document: a flow of 20,000 nodes is about 10 MB. Every stored flow comes back in the
// one list reply the service sends, whose bound follows from this one (Velnor_API::kMaxFlowListBytes).
inline constexpr qint64 kPickedFlowBytes = 16 * 1024 * 1024;
// A picture the user picks (a bot's logo): as large as a picture the program downloads.
inline constexpr qint64 kPickedPictureBytes = 40 * 1024 * 1024;
// A list of devices to import (CSV).
inline constexpr qint64 kPickedListBytes = 20 * 1024 * 1024;

enum class PickedFileProblem {
    None,
    Missing,     // no such file (or a link that leads nowhere)
    Folder,      // a folder
    NotRegular,  // a pipe, a device or a socket
    TooLarge,    // more bytes than the bound
    Unreadable,  // no permission, or the system failed to read it
};

struct PickedFileCheck {
    PickedFileProblem problem = PickedFileProblem::None;
    qint64 size = 0;       // the file's size, once known
    qint64 bound = kNoPickedBound;
    QString error;         // the system's own words, for the log
    explicit operator bool() const { return problem == PickedFileProblem::None; }
};

// Opens `path` in `file` for reading when it is a regular file of at most `bound` bytes. The kind
// is checked before the open, and again on what was opened, so a file swapped for a pipe between
// the two is refused too. `file` stays closed unless the answer is a success; `mode` may add
// QIODevice::Unbuffered.
PickedFileCheck openPickedFile(const QString& path, qint64 bound, QFile& file,
                               QIODevice::OpenMode mode = QIODevice::ReadOnly);

// The same check, the file closed again afterwards: for a file that is read later, in pieces.
PickedFileCheck checkPickedFile(const QString& path, qint64 bound);

// `text` (a file's name or path) on one line, as people can read it: line breaks, tabs and the
// other control characters show as their symbols ("a\nb" as "a␊b"), the line and paragraph
// separators and the marks that turn the direction of text as escapes ("\u2028"), the rest as it
// is. For messages and the log.
QString visibleFileText(const QString& text);

struct PickedFileRead {
    PickedFileCheck check;
    QByteArray bytes;
};
// The whole file, when it may be read; a file that grew past the bound since the check is refused,
// never read further than one byte past the bound.
PickedFileRead readPickedFile(const QString& path, qint64 bound);

}  // namespace velnor
