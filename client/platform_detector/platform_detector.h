#pragma once

struct PlatformDetector {
    // This desktop program never runs on a phone; screens use their desktop layout.
    static constexpr bool isAllMobile = false;
};
