/*
 * Resolves the Documents folder at each call: a non-empty override from setDocumentsDir wins, and
 * an empty one brings back the system's location.
 */
#include "zo_paths.h"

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

}  // namespace velnor
