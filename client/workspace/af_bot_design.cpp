/*
 * Builds a two-pane designer, form and chat, around one shared JSON map, and shows it as a full
 * page. A save in the form comes back through a callback that merges the result into that map. The
 * title bar actions are built here but handed to the page's bar, and are built again whenever the
 * theme changes.
 */
#include "af_bot_design.h"
#include "af_bot_design_config.h"

#include "service/zo_api.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_common_page.h"
#include "service/zo_log.h"
#include "service/zo_task.h"
#include "kit/zo_user_menu.h"
#include "state/root_state.h"
#include "chat/zo_llm_chat_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using velnor::print;

namespace {
// Nobody waits for it or looks at its answer.
QCoro::Task<> clearTestConversation(Velnor_API* api)
{
    co_await api->clearbotmessages();
}
}  // namespace

// A null `bot` is replaced by an empty object, so the form and the chat hold the same map even for
// a new bot.
Velnor_BotDesigner::Velnor_BotDesigner(Velnor_API* api, std::shared_ptr<Json> bot, QWidget* parent)
    : QWidget(parent), m_api(api), m_bot(bot ? std::move(bot) : std::make_shared<Json>(Json::object()))
{
    setObjectName(QStringLiteral("Velnor_BotDesigner"));
    print(jsonText(*m_bot));
    // The test chat starts without earlier bot messages on the service.
    velnor::startTask(clearTestConversation(m_api));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* left = new QWidget(this);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 10, 0, 0);
    // The form's callback holds a guarded pointer, so a save that finishes after the designer is
    // destroyed does nothing.
    QPointer<Velnor_BotDesigner> self(this);
    m_form = new Velnor_BotDesignerConfig(m_api, m_bot, [self](const Json& saved) {
        if (self)
            self->onCreated(saved);
    }, left);
    leftColumn->addWidget(m_form);
    m_chat = new Velnor_Common_Chat(m_api, m_bot, true, true, Json::array(), {}, this);
    row->addWidget(left, 40);
    row->addWidget(m_chat, 60);

    m_actions = new QWidget(this);
    m_actions->setObjectName(QStringLiteral("botDesignerActions"));
    m_actionRow = new QHBoxLayout(m_actions);
    m_actionRow->setContentsMargins(0, 0, 0, 0);
    rebuildTitleActions();
    connect(&rootStore(), &RootStore::themeChanged, this, [this] { rebuildTitleActions(); });
}

void Velnor_BotDesigner::onCreated(const Json& saved)
{
    if (!saved.is_object() || saved.empty())
        return;
    // Merges in place, because a new map object would leave the form and the chat on the old one.
    // Keys missing from `saved` stay: {name: A} merged with {id: 7} holds both.
    for (auto it = saved.begin(); it != saved.end(); ++it)
        (*m_bot)[it.key()] = it.value();
}

void Velnor_BotDesigner::SwitchDarkLight()
{
    rootStore().dispatch(ChangeThemeEvent());
}

void Velnor_BotDesigner::rebuildTitleActions()
{
    // The actions can be destroyed with the title bar before the designer, and m_actionRow, their
    // layout, goes with them.
    if (!m_actions)
        return;
    while (QLayoutItem* item = m_actionRow->takeAt(0)) {
        // The switch inside this menu can itself lead here, so the widget is deleted later, once
        // its own handler has returned. The layout item belongs to the caller after takeAt.
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    QPointer<Velnor_BotDesigner> self(this);
    m_actionRow->addWidget(getUserMenu(
        m_api,
        [self] {
            if (self)
                self->SwitchDarkLight();
        },
        false, m_actions));
}

QCoro::Task<> openBotDesigner(QWidget* context, Velnor_API* api, std::shared_ptr<Json> bot)
{
    auto* designer = new Velnor_BotDesigner(api, std::move(bot));
    ZoFullPage* page = pushPage(context, designer, QStringLiteral("Bot Designer"));
    // The light/dark switch at the right end of the title bar.
    auto* bar = new QWidget();
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("Bot Designer"), bar);
    title->setObjectName(QStringLiteral("botDesignerTitle"));
    barRow->addWidget(title);
    barRow->addStretch();
    // Adding the actions to this layout makes the bar their parent, so from here they live as long
    // as the bar, not the designer.
    if (QWidget* actions = designer->titleActions())
        barRow->addWidget(actions);
    page->setTitleWidget(bar);
    ZoPending<bool> closed;
    page->onClosed = [closed] { closed.set(true); };
    co_await closed;
}
