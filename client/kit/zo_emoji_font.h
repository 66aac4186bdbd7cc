#pragma once
// Emoji in names and chat text: the interface font has none, and the fallback the system picks
// draws them in black outline or not at all. The colour emoji font (fonts-noto-color-emoji) goes
// right after the interface font in the program's font, so every widget falls back to it.

// Adds the colour emoji font to the application font; true when it is installed and now used.
bool zoUseEmojiFallback();

// The colour emoji font's family name.
inline constexpr char kZoEmojiFamily[] = "Noto Color Emoji";
