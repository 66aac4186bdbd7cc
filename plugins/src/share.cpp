/*
 * Opens the folder that holds the first path; further paths are ignored, and an empty list or
 * missing file gives false.
 */
#include "velnor/share.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace velnor {

bool QtShare::shareFiles(const QStringList& paths)
{
    if (paths.isEmpty())
        return false;
    const QFileInfo file(paths.constFirst());
    if (!file.exists())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absolutePath()));
}

}  // namespace velnor
