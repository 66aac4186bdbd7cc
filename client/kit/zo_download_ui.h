#pragma once
// The screens of a download the user asked for: where to save (a file dialog in the documents
// folder), a progress dialog over the main window, and the system share once saved.

#include "service/zo_network_cache.h"

DownloadUi defaultDownloadUi();
