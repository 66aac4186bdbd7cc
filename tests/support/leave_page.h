#pragma once
// Leaving a pushed page as a user does, and opening the flow designer as the flow list does (a
// pushed page whose answer, once it closes, the test can read).

#include "kit/zo_common_page.h"
#include "service/zo_json.h"
#include "service/zo_task.h"
#include "workspace/af_flow_design.h"
#include "workspace/af_flow_designer_entry.h"

#include <QAbstractButton>
#include <QTest>
#include <QWindow>
#include <memory>
#include <optional>

namespace testsupport {

// Leaves the page `how` a user does: "arrow" (its back arrow), "escape" (typed to whatever has
// the keyboard in the window) or "mouse" (the mouse's back button over the page's middle).
inline void leavePage(ZoFullPage* page, const QString& how)
{
    QVERIFY2(page, "the page is not there");
    if (how == QLatin1String("arrow")) {
        QAbstractButton* back = page->backButton();
        QVERIFY2(back && back->isVisible(), "no back arrow");
        QTest::mouseClick(back, Qt::LeftButton);
    } else if (how == QLatin1String("escape")) {
        QTest::keyClick(page->window()->windowHandle(), Qt::Key_Escape);
    } else {
        QWidget* under = page->childAt(page->width() / 2, page->height() / 2);
        QTest::mouseClick(under ? under : page, Qt::BackButton);
    }
}

// What the designer closed with, once it has closed.
using DesignerClosed = std::shared_ptr<std::optional<bool>>;

inline QCoro::Task<> keepDesignerAnswer(QCoro::Task<bool> designer, DesignerClosed closed)
{
    const bool result = co_await std::move(designer);
    *closed = result;
}

// Opens the designer over `window` as the flow list does; answers its content, or null.
inline AIFlowDesignHomepage* pushDesigner(QWidget* window, Velnor_API* api, Json route, bool editable,
                                          const DesignerClosed& closed)
{
    velnor::startTask(keepDesignerAnswer(openAIFlowDesignHomepage(window, api, editable, std::move(route)), closed));
    return window->findChild<AIFlowDesignHomepage*>();
}

}  // namespace testsupport
