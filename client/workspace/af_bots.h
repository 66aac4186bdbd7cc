#pragma once
// The bot lists of the workspace: the user's own bots (added, edited in the bot designer and
// deleted) and the shared bots (each run in a chat), as cards.

#include "service/zo_json.h"

#include "kit/zo_list_load.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class AfCardList;
class Velnor_API;

class AIFlow_Botsmanager : public QWidget {
    Q_OBJECT
public:
    // botType: empty for the own bots, "SHARED" for the shared ones.
    AIFlow_Botsmanager(Velnor_API* api, const QString& botType, QWidget* parent = nullptr);

    QString botType() const { return m_botType; }
    bool loading() const { return m_loads.loading(); }
    // The last load of the list shown failed: the page says so, with Try again.
    bool loadFailed() const { return m_loads.failed(m_botType); }
    bool isShared() const { return m_botType == QLatin1String("SHARED"); }
    // The list shown, as the client holds it.
    const Json& bots() const;

    // The pages opened from the cards; each completes when its page has closed.
    std::function<QCoro::Task<>(std::shared_ptr<Json> bot)> openDesigner;
    std::function<QCoro::Task<>(std::shared_ptr<Json> bot)> openChat;

    void addBot();
    void editBot(const Json& bot);
    void runBot(const Json& bot);
    // `control`, when given, is the card button that asked: it turns while the deletion runs.
    void deleteBot(const Json& bot, QWidget* control = nullptr);
    void redraw();

    // The image address of a bot's "logo": protocol://host/ + logo + ?access_token=...
    static QString logoUrl(const Velnor_API* api, const Json& bot);

private:
    QCoro::Task<> init();
    QCoro::Task<> openAndReload(bool chat, std::shared_ptr<Json> bot);
    QCoro::Task<> deleteTask(int id);
    // Loads the list of `type` ("SHARED" or the own one), keeping whether it failed; `shown`: the
    // page shows that it loads.
    QCoro::Task<bool> load(QString type, bool shown = false);
    QCoro::Task<> reloadOwn();
    // Try again on the note of a failed load: the list shown loads again, busy meanwhile.
    QCoro::Task<> loadAgain();
    QWidget* buildCard(const Json& bot);

    Velnor_API* m_api;
    QString m_botType;
    ZoListLoads m_loads;  // by bot type
    QLabel* m_title;
    QPushButton* m_add;
    AfCardList* m_list;
};
