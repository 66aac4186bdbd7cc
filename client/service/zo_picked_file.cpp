/*
 * Opens and reads files once their kind and size have been checked, and turns file names into
 * printable text. The checks sit in openPickedFile: checkPickedFile runs them on a file that
 * closes again on return, and readPickedFile reads on from the file they opened. On Unix they run
 * twice, on the name and then on the open descriptor; elsewhere QFileInfo answers before the open.
 * Each refusal is a PickedFileCheck with a problem other than None, which converts to false.
 */
#include "zo_picked_file.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <limits>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velnor {

namespace {

PickedFileCheck refused(PickedFileProblem problem, qint64 bound, QString error = {}, qint64 size = 0)
{
    PickedFileCheck c;
    c.problem = problem;
    c.bound = bound;
    c.error = std::move(error);
    c.size = size;
    return c;
}

// A size equal to the bound passes: with a bound of 100, 100 bytes are accepted and 101 are not. A
// negative bound sets no limit.
bool overBound(qint64 size, qint64 bound)
{
    return bound >= 0 && size > bound;
}

#ifdef Q_OS_UNIX

PickedFileProblem kindProblem(mode_t mode)
{
    if (S_ISREG(mode))
        return PickedFileProblem::None;
    return S_ISDIR(mode) ? PickedFileProblem::Folder : PickedFileProblem::NotRegular;
}

// A part of the path that is not a folder (ENOTDIR) and links that go round in a circle (ELOOP)
// count as missing, like a name that is not there; other errors count as unreadable.
PickedFileCheck systemFailure(int error, qint64 bound)
{
    const QString words = QString::fromLocal8Bit(std::strerror(error));
    const bool missing = error == ENOENT || error == ENOTDIR || error == ELOOP;
    return refused(missing ? PickedFileProblem::Missing : PickedFileProblem::Unreadable, bound, words);
}

#endif

}  // namespace

PickedFileCheck openPickedFile(const QString& path, qint64 bound, QFile& file, QIODevice::OpenMode mode)
{
    if (path.isEmpty())
        return refused(PickedFileProblem::Missing, bound);
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    // The kind first, by name: a device is never opened, not even to be refused.
    struct stat seen;
    if (::stat(native.constData(), &seen) != 0)
        return systemFailure(errno, bound);
    if (const PickedFileProblem p = kindProblem(seen.st_mode); p != PickedFileProblem::None)
        return refused(p, bound);
    if (overBound(seen.st_size, bound))
        return refused(PickedFileProblem::TooLarge, bound, {}, seen.st_size);
    // Opened without waiting, in case a pipe took the file's place meanwhile; what was opened
    // is checked again.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return systemFailure(errno, bound);
    struct stat opened;
    if (::fstat(fd, &opened) != 0) {
        // Kept before close(), which may set errno itself.
        const int error = errno;
        ::close(fd);
        return systemFailure(error, bound);
    }
    if (const PickedFileProblem p = kindProblem(opened.st_mode); p != PickedFileProblem::None) {
        ::close(fd);
        return refused(p, bound);
    }
    if (overBound(opened.st_size, bound)) {
        ::close(fd);
        return refused(PickedFileProblem::TooLarge, bound, {}, opened.st_size);
    }
    // O_NONBLOCK was wanted for the open alone; it is taken off again and the other flags stay, so
    // that reads through `file` work as on a file opened the usual way.
    if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        return systemFailure(error, bound);
    }
    // (Never closed here after a failed hand-over: the file may have taken it already.)
    if (!file.open(fd, mode | QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return refused(PickedFileProblem::Unreadable, bound, file.errorString());
    PickedFileCheck c;
    // The size comes from the descriptor, so it belongs to the file that was really opened,
    // whatever the name leads to now.
    c.size = opened.st_size;
    c.bound = bound;
    return c;
#else
    const QFileInfo info(path);
    if (!info.exists())
        return refused(PickedFileProblem::Missing, bound);
    if (info.isDir())
        return refused(PickedFileProblem::Folder, bound);
    if (!info.isFile())
        return refused(PickedFileProblem::NotRegular, bound);
    if (overBound(info.size(), bound))
        return refused(PickedFileProblem::TooLarge, bound, {}, info.size());
    file.setFileName(path);
    if (!file.open(mode | QIODevice::ReadOnly))
        return refused(PickedFileProblem::Unreadable, bound, file.errorString());
    PickedFileCheck c;
    c.size = file.size();
    c.bound = bound;
    return c;
#endif
}

QString visibleFileText(const QString& text)
{
    const auto hidden = [](char16_t c) {
        return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 ||
               c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    };
    if (std::none_of(text.cbegin(), text.cend(), [&hidden](QChar c) { return hidden(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!hidden(u))
            out += c;
        else if (u < 0x20)
            out += QChar(char16_t(0x2400 + u));  // the Control Pictures: ␀ … ␟
        else if (u == 0x7F)
            out += QChar(char16_t(0x2421));  // ␡
        else
            out += QStringLiteral("\\u") + QString::number(int(u), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    }
    return out;
}

// The size in the answer is that of this moment; a later reader of the file has to expect that it
// has changed.
PickedFileCheck checkPickedFile(const QString& path, qint64 bound)
{
    QFile file;
    return openPickedFile(path, bound, file);
}

PickedFileRead readPickedFile(const QString& path, qint64 bound)
{
    PickedFileRead out;
    QFile file;
    out.check = openPickedFile(path, bound, file, QIODevice::Unbuffered);
    if (!out.check)
        return out;
    // One byte past the bound at most: enough to tell that the file grew past it.
    const qint64 most = bound < 0 ? std::numeric_limits<qsizetype>::max() - 1 : bound + 1;
    constexpr qint64 kPiece = 1 << 20;
    // One byte more than the size seen, but no more than the loop may read: 10 bytes under a bound
    // of 100 reserve 11.
    out.bytes.reserve(qsizetype(std::min(out.check.size + 1, most)));
    QByteArray piece(kPiece, Qt::Uninitialized);
    // Ends at the end of the file or at `most`. With a bound of 10, `most` is 11: a file that has
    // grown to 50 bytes is read for 11, and the check after the loop refuses it.
    while (out.bytes.size() < most) {
        const qint64 n = file.read(piece.data(), std::min<qint64>(kPiece, most - out.bytes.size()));
        // A failed read drops the pieces that came before it, so the caller never gets part of a
        // file as if it were the whole.
        if (n < 0) {
            out.check = refused(PickedFileProblem::Unreadable, bound, file.errorString(), out.check.size);
            out.bytes.clear();
            return out;
        }
        if (n == 0)
            break;
        out.bytes.append(piece.constData(), qsizetype(n));
    }
    if (overBound(out.bytes.size(), bound)) {
        out.check = refused(PickedFileProblem::TooLarge, bound, {}, out.bytes.size());
        out.bytes.clear();
        return out;
    }
    // The count of bytes read replaces the size seen at the open, as the file may have shrunk or
    // grown within the bound since.
    out.check.size = out.bytes.size();
    return out;
}

}  // namespace velnor
