#include "af_flow_designer_entry.h"

#include "af_flow_design.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_common_page.h"

#include <QToolButton>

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
    // The back button asks the page, which may ask the user before it closes.
    if (auto* back = full->findChild<QToolButton*>(QStringLiteral("back"))) {
        QObject::disconnect(back, &QToolButton::clicked, full, &QWidget::close);
        QPointer<AIFlowDesignHomepage> pageGuard(page);
        QObject::connect(back, &QToolButton::clicked, page, [pageGuard] {
            if (pageGuard)
                pageGuard->back();
        });
    }
    // Closed another way (the whole stack popped): nothing to reload.
    full->onClosed = [closed] { closed.set(false); };
    const bool result = co_await closed;
    co_return result;
}
