#pragma once
// Velnor_ODMManager: the dealers of the selected dealer scope as cards; adds a dealer through
// the dealer form, deletes one after a question, and opens a dealer's detail page.

#include "backoffice/zo_be_page_kit.h"
#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QWidget>

class ZoListFailure;
class QPushButton;
class QScrollArea;
class Velnor_API;
class ZoFlowLayout;

class Velnor_ODMManager : public QWidget {
    Q_OBJECT
public:
    explicit Velnor_ODMManager(Velnor_API* api, QWidget* parent = nullptr);

    static constexpr int kCardWidth = zo_be_page_kit::kCardWidth;
    static constexpr int kCardHeight = zo_be_page_kit::kCardHeight;
    static constexpr int kCardLines = zo_be_page_kit::kCardLines;

    // A new dealer's form content: empty texts and the two proposed device types, named in the
    // interface language.
    static Json defaultEntry();
    // What a dealer's detail page gets from its row.
    static Json detailArguments(const Json& row);
    // `text` wrapped to `width` and cut to `maxLines` lines, the last one ending in an ellipsis
    // when something was cut.
    static QString clampLines(const QString& text, const QFont& font, int width, int maxLines);

    QCoro::Task<> init();
    void onODMChange();
    void BuildInfo();
    QCoro::Task<> addDealer();
    // Asks, then deletes the dealer; `control` (the card's button) turns meanwhile.
    QCoro::Task<> deleteDealer(Json row, QPointer<QWidget> control = {});
    void openDetail(const Json& row);

    QPushButton* addButton() const { return m_add; }
    QList<QWidget*> cards() const;
    // The last load of the dealers failed: the page says so, with Try again, in place of the cards.
    bool loadFailed() const { return m_loadFailed; }

private:
    QWidget* card(const Json& row);

    Velnor_API* m_api;
    QPushButton* m_add;
    QScrollArea* m_scroll;
    QWidget* m_cardsBox;
    ZoFlowLayout* m_flow;
    QWidget* m_loading;  // turns above the cards while the list loads
    quint64 m_loadSerial = 0;
    bool m_loadFailed = false;
    ZoListFailure* m_failure;
};
