#include "velnor/web_auth.h"

#include "engine_loader.h"

namespace velnor {

using AuthDone = std::function<void(std::optional<QUrl>)>;

void QtWebAuth::authenticate(const QUrl& url, const QString& redirectPrefix, AuthDone done)
{
    using Start = void (*)(const QUrl&, const QString&, AuthDone);
    auto start = reinterpret_cast<Start>(resolveWebEngine("velnor_webengine_authenticate"));
    if (!start) {
        if (done)
            done(std::nullopt);
        return;
    }
    start(url, redirectPrefix, std::move(done));
}

}  // namespace velnor
