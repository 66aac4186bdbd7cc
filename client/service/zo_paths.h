#pragma once
// The user's Documents folder, which tests may point elsewhere, and the folders the program makes
// for itself.

#include <QString>

namespace velnor {
QString documentsDir();
void setDocumentsDir(const QString& dir);

// Creates the folder `path` with the missing folders above it. Those below `base` are the
// program's own and readable by the user only; `base` and what is above it are made as usual.
// True when the folder exists afterwards.
bool makeUserOnlyPath(const QString& path, const QString& base);
// The same for a folder under the Documents folder (logs, PendrelCloud and everything in them).
bool makeDocumentsFolder(const QString& path);
}  // namespace velnor
