/*
 * Hands a URL to the desktop only when it is valid and its scheme is http or https.
 */
#include "velnor/url_launcher.h"

#include <QDesktopServices>

namespace velnor {

bool QtUrlLauncher::launchUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    return QDesktopServices::openUrl(url);
}

}  // namespace velnor
