#pragma once
// Names of the local copies of remote files.

#include <QString>

namespace velnor {

// The cache file's name for a URL: a single plain name, never empty, never "." or "..", and
// distinct for URLs that differ before their query.
QString cacheFileName(const QString& url);
// A URL without its query, for printing (signed URLs carry credentials there).
QString urlForPrint(const QString& url);

}  // namespace velnor
