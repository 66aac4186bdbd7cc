#pragma once
// Help and customer service: the bot chat panel with the user's FAQ bot, the earlier support
// conversation above its opening line, and every completed exchange stored on the service.

#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class Velnor_API;
class Velnor_Common_Chat;

class Zo_Chathelp : public QWidget {
    Q_OBJECT
public:
    // `faqBot` is {"id", "starters"}; `history` the support records, oldest first.
    Zo_Chathelp(Velnor_API* api, Json faqBot, Json history, QWidget* parent = nullptr);
    Velnor_Common_Chat* chat() const { return m_chat; }

    // Fetches the FAQ bot and the history and pushes the page over `context`'s window; without
    // a FAQ bot only the toast "Call Error" shows. Completes when the page is shown (or not).
    static QCoro::Task<> open(QWidget* context, Velnor_API* api);

private:
    Velnor_API* m_api;
    Velnor_Common_Chat* m_chat;
};
