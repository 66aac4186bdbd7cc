#include "velnor/web_view.h"

#include "engine_loader.h"

namespace velnor {

std::unique_ptr<WebViewController> QtWebEngineView::createController(QWidget* parent)
{
    const QString blocker = webEngineBlocker();
    if (!blocker.isEmpty())
        throw WebViewError(QStringLiteral("unavailable"), blocker);
    using Create = WebViewController* (*)(QWidget*);
    auto create = reinterpret_cast<Create>(resolveWebEngine("velnor_webengine_create_controller"));
    if (!create)
        throw WebViewError(QStringLiteral("unavailable"), QStringLiteral("the web engine cannot be loaded"));
    return std::unique_ptr<WebViewController>(create(parent));
}

}  // namespace velnor
