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
    m_started = true;
    start(url, redirectPrefix, std::move(done));
}

void QtWebAuth::cancel()
{
    // Only once a window was opened: the engine is not loaded just to close nothing.
    if (!m_started)
        return;
    using Cancel = void (*)();
    if (auto end = reinterpret_cast<Cancel>(resolveWebEngine("velnor_webengine_cancel_authentication")))
        end();
}

}  // namespace velnor
