#pragma once
// The knowledge base list of the workspace: the user's vector knowledge bases as cards, a new one
// under a name no listed one has, deletion, and each opened in its detail page.

#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class AfCardList;
class Velnor_API;

class AIFlow_QA : public QWidget {
    Q_OBJECT
public:
    explicit AIFlow_QA(Velnor_API* api, QWidget* parent = nullptr);

    // Draws the cards again from the client's list.
    void redraw();
    // How the workspace's load of the list went: running, or failed (the page then says so, with
    // Try again, which loads it here).
    void setLoadState(bool loading, bool failed);
    bool loading() const { return m_loading; }
    bool loadFailed() const { return m_failed; }
    void addKnowledgeBase();
    void openKnowledgeBase(const Json& entry);
    // `control`, when given, is the card button that asked: it turns while the deletion runs.
    void deleteKnowledgeBase(const Json& entry, QWidget* control = nullptr);

    // The detail page ({"title", "isnew", "id"}); completes when it has closed.
    std::function<QCoro::Task<>(Json route)> openDetail;

signals:
    // Try again loaded the list, or failed to.
    void loadedAgain(bool ok);

private:
    QCoro::Task<> openAndRedraw(Json route);
    QCoro::Task<> deleteTask(QString name);
    QCoro::Task<> loadAgain();
    QWidget* buildCard(const Json& entry);

    Velnor_API* m_api;
    QLabel* m_title;
    QPushButton* m_add;
    AfCardList* m_list;
    bool m_loading = false;
    bool m_failed = false;
};
