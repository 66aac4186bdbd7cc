/*
 * Loads what the support chat needs, then shows it. open() awaits the bot and then the history,
 * one after the other, and pushes a page built from both. The page's chat panel gets a callback
 * that starts storeExchange() without waiting for it.
 */
#include "zo_help.h"

#include "service/zo_api.h"
#include "kit/zo_common_page.h"
#include "kit/zo_common_toast.h"
#include "service/zo_log.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "chat/zo_llm_chat_panel.h"

#include <QPointer>
#include <QVBoxLayout>
#include <memory>

using velnor::print;

namespace {
// Both Json values are taken by value: the coroutine can go on after the callback has returned,
// when the references the callback was given may be gone.
QCoro::Task<> storeExchange(Velnor_API* api, Json request, Json reply)
{
    QCoro::Task<bool> adding = api->addsupportmsg(std::move(request), std::move(reply));
    const bool ok = co_await std::move(adding);
    print(QStringLiteral("msgcallback ----- %1").arg(ok ? "true" : "false"));
}
}  // namespace

Zo_Chathelp::Zo_Chathelp(Velnor_API* api, Json faqBot, Json history, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Zo_Chathelp"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Each completed exchange goes to the support history; a failure is only printed.
    auto store = [api](const Json& request, const Json& reply) { velnor::startTask(storeExchange(api, request, reply)); };
    m_chat = new Velnor_Common_Chat(api, std::make_shared<Json>(std::move(faqBot)), false, false, std::move(history), store, this);
    column->addWidget(m_chat);
}

QCoro::Task<> Zo_Chathelp::open(QWidget* context, Velnor_API* api)
{
    QPointer<QWidget> guard(context);
    QCoro::Task<Json> asking = api->getCurrentUserFAQBot();
    Json faqBot = co_await std::move(asking);
    print(QStringLiteral("###### ## %1").arg(jsonText(faqBot)));
    // A null context is allowed and runs on; the task stops only when a context was given and was
    // destroyed during the await. `context` is just compared with null here, as it may dangle.
    if (context && !guard)
        co_return;
    if (!faqBot.is_object() || faqBot.empty()) {
        ShowToast(zhen(QStringLiteral("调用错误"), QStringLiteral("Call Error")), guard);
        co_return;
    }
    QCoro::Task<Json> fetching = api->getsupporthistory();
    Json history = co_await std::move(fetching);
    if (context && !guard)
        co_return;
    pushPage(guard, new Zo_Chathelp(api, std::move(faqBot), std::move(history)),
             zhen(QStringLiteral("帮助和客服"), QStringLiteral("Help and Customer Service")));
}
