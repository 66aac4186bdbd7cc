#pragma once
// Files that come into the program from outside: the checks of names taken from folders.

#include <QString>

// True for a real calendar date written "yyyy-MM-dd" (so 2025-02-30 is false).
bool isValidDateFormat(const QString& text);
