/*
 * Plain functions of their arguments with no shared state: a strict text conversion, the
 * arithmetic of DPI scaling and the choice of title-bar theme. Input without a usable answer gives
 * an empty text or an empty optional.
 */
#include "host_logic.h"

namespace velnor::host {

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    // Three bytes per unit is the most needed: a surrogate pair takes four bytes for its two
    // units.
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size())
                return {};
            const char32_t low = text[i + 1];
            if (low < 0xDC00 || low > 0xDFFF)
                return {};
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return {};
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

double ScaleFactorForDpi(unsigned dpi)
{
    return static_cast<double>(dpi) / 96.0;
}

int ScaleLogical(int value, double scaleFactor)
{
    // At 120 DPI the factor is 1.25, so 15 becomes 18 (from 18.75) and -15 becomes -18.
    return static_cast<int>(value * scaleFactor);
}

std::optional<bool> DarkTitleBarFor(std::optional<std::uint32_t> appsUseLightTheme)
{
    if (!appsUseLightTheme)
        return std::nullopt;
    return *appsUseLightTheme == 0;
}

}  // namespace velnor::host
