#pragma once
// The host program's decisions that need no window system: text conversion of the command line,
// DPI scaling of the main window and the title-bar theme. Free of Qt and of Win32, so the Windows
// host compiles it and native tests check it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velnor::host {

// UTF-8 form of a UTF-16 text, or an empty text when the input is not valid UTF-16 (an unpaired
// surrogate anywhere makes the whole text invalid).
std::string Utf16ToUtf8(std::u16string_view text);

// The scale factor of a monitor: its DPI over the 96 DPI of a logical unit.
double ScaleFactorForDpi(unsigned dpi);
// A logical length or coordinate in physical pixels, truncated towards zero.
int ScaleLogical(int value, double scaleFactor);

// The dark title-bar flag for the user's "AppsUseLightTheme" setting: dark when the setting is 0,
// light for any other value, no decision (leave the title bar alone) when it could not be read.
std::optional<bool> DarkTitleBarFor(std::optional<std::uint32_t> appsUseLightTheme);

}  // namespace velnor::host
