#pragma once
// The bot designer: the bot configuration form on the left and a test chat with the bot on the
// right, both working on one bot map.

#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <memory>

class QHBoxLayout;
class Velnor_API;
class Velnor_BotDesignerConfig;
class Velnor_Common_Chat;

class Velnor_BotDesigner : public QWidget {
    Q_OBJECT
public:
    // `bot` is shared with the form and the chat: empty for a new bot.
    Velnor_BotDesigner(Velnor_API* api, std::shared_ptr<Json> bot, QWidget* parent = nullptr);

    const std::shared_ptr<Json>& bot() const { return m_bot; }
    Velnor_BotDesignerConfig* form() const { return m_form; }
    Velnor_Common_Chat* chat() const { return m_chat; }
    // The title bar's actions (the light/dark switch), for the page that holds the designer.
    QWidget* titleActions() const { return m_actions; }

    // After the first save of a new bot: every key of the saved map goes into the shared map.
    void onCreated(const Json& saved);
    void SwitchDarkLight();

private:
    void rebuildTitleActions();

    Velnor_API* m_api;
    std::shared_ptr<Json> m_bot;
    Velnor_BotDesignerConfig* m_form;
    Velnor_Common_Chat* m_chat;
    QPointer<QWidget> m_actions;
    QHBoxLayout* m_actionRow;
};

// Pushes the designer titled "Bot Designer" over the window of `context`; completes when it closes.
QCoro::Task<> openBotDesigner(QWidget* context, Velnor_API* api, std::shared_ptr<Json> bot);
