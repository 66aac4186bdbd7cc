#pragma once
// The shared helpers of every screen: dialogs, toasts and the clipboard, and the cipher helpers.

#include "service/zo_common_cipher.h"
#include "zo_common_dialogs.h"
#include "zo_common_overlay.h"
#include "zo_common_toast.h"
