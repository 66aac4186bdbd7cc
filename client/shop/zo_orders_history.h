#pragma once
// Velnor_OrdersHistory: the signed-in user's orders of benefit packages, as cards that flow and
// wrap (fixed 350 by 220 on a window wider than 600, full width below).

#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QScrollArea;
class Velnor_API;
class ZoFlowLayout;
class ZoListFailure;

class Velnor_OrdersHistory : public QWidget {
    Q_OBJECT
public:
    explicit Velnor_OrdersHistory(Velnor_API* api, QWidget* parent = nullptr);

    // Fetches the orders, showing that they come; on success shows them, otherwise says that
    // they could not be loaded, with Try again.
    QCoro::Task<> init();
    bool loadFailed() const;
    const Json& orders() const { return m_orders; }
    // The card of one order (label and value per line).
    static QWidget* orderCard(const Json& order, bool wide, int width, QWidget* parent = nullptr);
    // The status text and its colour for a "subscribe_status".
    static std::pair<QString, QColor> statusText(const Json& status);
    QList<QWidget*> cards() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    bool wide() const;

    Velnor_API* m_api;
    Json m_orders = Json::array();
    QScrollArea* m_scroll;
    ZoFlowLayout* m_flow;
    QWidget* m_loading;
    ZoListFailure* m_failure;
    bool m_builtWide = true;
};
