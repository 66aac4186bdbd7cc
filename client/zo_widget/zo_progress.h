#pragma once
// Moved to common/; kept so that code written against the old place still builds.
#include "common/zo_progress.h"
