#pragma once
// The knowledge base query of the workspace: pick a knowledge base, type a text, and see the
// matching passages as cards with their file name and score; each copies its passage.

#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class Zo_IconButton;
class AfCardList;
class Velnor_API;

class AIFlow_QASearch : public QWidget {
    Q_OBJECT
public:
    explicit AIFlow_QASearch(Velnor_API* api, QWidget* parent = nullptr);

    QString selected() const { return m_selected; }
    bool isBusy() const { return m_busy; }
    QComboBox* selector() const { return m_selector; }
    QLineEdit* queryField() const { return m_query; }
    Zo_IconButton* searchButton() const { return m_search; }

    // The score line of a hit: "Score:" (in Chinese "分数:") and the score as the service sent it.
    static QString scoreLabel(const Json& hit);

    // Builds the choices and the cards again from the client's lists.
    void rebuild();
    void search();

private:
    QCoro::Task<> searchTask(QString query, QString name, quint64 run);
    QWidget* buildCard(const Json& hit);

    Velnor_API* m_api;
    QString m_selected;
    bool m_busy = false;
    quint64 m_run = 0;
    QLabel* m_title;
    QComboBox* m_selector;
    QLineEdit* m_query;
    Zo_IconButton* m_search;
    AfCardList* m_list;
};
