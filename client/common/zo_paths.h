#pragma once
// The user's Documents folder, which tests may point elsewhere.

#include <QString>

namespace velnor {
QString documentsDir();
void setDocumentsDir(const QString& dir);
}  // namespace velnor
