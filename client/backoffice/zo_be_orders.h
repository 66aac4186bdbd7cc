#pragma once
// Velnor_Backend_Orders: the orders of the selected dealer, fifty a page as the service pages
// them, searched by order number or device id, with one order's details in a dialog. The page
// only reads: it changes no order.

#include "backoffice/zo_be_page_kit.h"
#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QStringList>

class Velnor_API;
class ZoDialog;

class Velnor_Backend_Orders : public Velnor_BackendTablePage {
    Q_OBJECT
public:
    explicit Velnor_Backend_Orders(Velnor_API* api, QWidget* parent = nullptr);

    // Column definitions in the interface language; a column's position is also the position of
    // its value in an order row. The field "operator" holds the actions.
    static Json columns();
    // "Refund" and "Order Details" in the interface language.
    static QStringList actionLabels();
    // Table rows from the service's positional order rows.
    static Json tableRows(const Json& orders, const Json& columns);
    // The details dialog's lines, label and value, for a table row.
    static QList<QPair<QString, QString>> detailLines(const Json& row);

    // The table's fetch: one page with the search text the field holds now.
    QCoro::Task<Json> getOrderData(int page);
    void onAction(const QString& label, const Json& row);
    ZoDialog* openDetails(const Json& row);
};
