#pragma once
// What the program and its web host (velnor-webhost, the process that runs the web engine and
// draws the program's web views into its windows) say to each other: one JSON object a line, on
// the host's standard input (from the program) and standard output (from the host). Every message
// names its kind by "type" and its view by "id", a number the program gives when it opens the view.
//
// The program says:
//   authorities "pem": the certificate authorities the program trusts beyond the system's, first
//               of all and for every view (it names no view)
//   open        a view: "askNavigation" (the program decides which URLs the page goes to),
//               "width", "height" (its size to start with)
//   palette     "window": the colour behind the view ("#rrggbb"), which follows the theme
//   background  "color": the page's background ("#aarrggbb")
//   popups      "allow": whether the page may open windows (it opens them in place)
//   url, html   "url" or "html": what the view loads
//   navigation  "request", "accept": the answer to a navigation the host asked about
//   permission  "request", "decision" ("allow", "deny" or "none"): the answer to a permission
//   close       the view: its window is back with the host, which may keep it for the next view
// The host says:
//   window      "window": the native window that shows the view, to be taken into the program's
//   url         "url": the page went to a URL
//   loading     "loading": a load began (true) or its page has drawn (false)
//   lost        "code", "message": the page can no longer be shown (its process ended, it could
//               not be had, or it drew nothing once loaded); the view shows nothing of it from then on
//   navigation  "request", "url": may the page go there? The host waits for the answer.
//   permission  "request", "origin", "kind": the page asks for a device
//   failed      "code", "message": the view could not be set up
//
// The host ends when its standard input ends (the program closed it or has gone).

#include <QString>

namespace velnor::webhost {
inline constexpr QLatin1String kAuthorities("authorities");
inline constexpr QLatin1String kOpen("open");
inline constexpr QLatin1String kPalette("palette");
inline constexpr QLatin1String kBackground("background");
inline constexpr QLatin1String kPopups("popups");
inline constexpr QLatin1String kUrl("url");
inline constexpr QLatin1String kHtml("html");
inline constexpr QLatin1String kNavigation("navigation");
inline constexpr QLatin1String kPermission("permission");
inline constexpr QLatin1String kClose("close");
inline constexpr QLatin1String kWindow("window");
inline constexpr QLatin1String kLoading("loading");
inline constexpr QLatin1String kFailed("failed");
inline constexpr QLatin1String kLost("lost");
// The program's name for the host, beside the plugins.
inline constexpr const char* kProgram = "velnor-webhost";
}  // namespace velnor::webhost
