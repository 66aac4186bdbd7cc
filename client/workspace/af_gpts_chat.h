#pragma once
// AIFlow_GPTs_chat: a conversation with one shared bot. The bot chat panel with attachments and
// voice clips, beside a side panel that introduces the bot; the title bar shows the bot's logo
// and name.

#include "service/zo_json.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class Velnor_API;
class Velnor_Common_Chat;
class ZoAvatar;
class ZoFullPage;

class AIFlow_GPTs_chat : public QWidget {
    Q_OBJECT
public:
    // `bot` is the shared bot's map; the chat panel reads its "id" and "starters".
    AIFlow_GPTs_chat(Velnor_API* api, Json bot, QWidget* parent = nullptr);
    ~AIFlow_GPTs_chat() override;

    static constexpr int kSideWidth = 280;
    // The logo's address: protocol://host/<logo>?access_token=<token>; empty when the logo
    // would lead anywhere but the service host.
    static QString logoUrl(const Velnor_API* api, const Json& bot);

    // The title bar (logo and name) for the full page's app bar.
    QWidget* titleBar() const { return m_titleBar; }
    Velnor_Common_Chat* chat() const { return m_chat; }
    QLabel* description() const { return m_description; }
    QWidget* sidePanel() const { return m_side; }

private:
    void applyTheme();

    std::shared_ptr<Json> m_bot;
    QPointer<QWidget> m_titleBar;
    Velnor_Common_Chat* m_chat;
    QWidget* m_side;
    QLabel* m_heading;
    QLabel* m_description;
};

// Pushes the page over the window of `context`; `onClosed` runs once the page has gone.
ZoFullPage* openGPTsChat(QWidget* context, Velnor_API* api, const Json& bot, std::function<void()> onClosed = {});
