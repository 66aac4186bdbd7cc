#include "af_flow_designer_entry.h"

#include "af_flow_design.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_common_page.h"

QCoro::Task<bool> openAIFlowDesignHomepage(QWidget* context, Velnor_API* api, bool editable, Json route)
{
    auto* page = new AIFlowDesignHomepage(api, editable, std::move(route));
    ZoFullPage* full = pushPage(context, page, QStringLiteral("AI Flow"));
    ZoPending<bool> closed;
    QPointer<ZoFullPage> fullGuard(full);
    page->onFinished = [closed, fullGuard](bool result) {
        closed.set(result);
        if (fullGuard)
            fullGuard->close();
    };
    // Leaving (the back arrow, Escape, the mouse's back button) asks the designer, which may ask
    // the user about unsaved changes and then closes the page itself.
    QPointer<AIFlowDesignHomepage> pageGuard(page);
    full->mayClose = [pageGuard, closed] {
        if (pageGuard && !pageGuard->mayClose())
            return false;
        closed.set(true);
        return true;
    };
    // Closed another way (the whole stack popped): nothing to reload.
    full->onClosed = [closed] { closed.set(false); };
    const bool result = co_await closed;
    co_return result;
}
