/*
 * Finds the Documents folder and makes folders that only their owner can read. An override kept
 * for the whole process, empty at first, replaces the system's location in documentsDir(), and
 * makeDocumentsFolder passes that location as the base to makeUserOnlyPath.
 */
#include "zo_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace velnor {

namespace {
QString& overrideDir()
{
    static QString dir;
    return dir;
}
}  // namespace

QString documentsDir()
{
    if (!overrideDir().isEmpty())
        return overrideDir();
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void setDocumentsDir(const QString& dir)
{
    overrideDir() = dir;
}

bool makeUserOnlyPath(const QString& path, const QString& base)
{
    const QString target = QDir::cleanPath(QDir(path).absolutePath());
    // A folder that exists already is accepted with the permissions it has.
    if (QFileInfo(target).isDir())
        return true;
    const QString root = QDir::cleanPath(QDir(base).absolutePath());
    // With base /u/Docs, /u/Docs/logs/a gives "logs/a", made piece by piece; /u/other gives
    // "../other", made with ordinary permissions.
    const QString below = QDir(root).relativeFilePath(target);
    if (below.isEmpty() || below == QLatin1String(".") || below.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(below))
        return QDir().mkpath(target);  // not below the program's own base
    // The base must exist first: mkdir below makes one level at a time.
    if (!QDir().mkpath(root))
        return false;
    QString at = root;
    for (const QString& piece : below.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        at = QDir(at).filePath(piece);
        if (QFileInfo(at).isDir())
            continue;
        // Made with the owner's bits only, so nobody else reads it even for a moment.
        if (!QDir().mkdir(at, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) &&
            !QFileInfo(at).isDir())
            return false;
    }
    return true;
}

bool makeDocumentsFolder(const QString& path)
{
    return makeUserOnlyPath(path, documentsDir());
}

}  // namespace velnor
