#pragma once
// Velnor_Backend_Orders: the orders of the selected dealer, fifty a page as the service pages
// them, searched by order number or device id, with one order's details in a dialog. The page
// only reads: it changes no order.

#include "common/zo_json.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class Velnor_API;
class Velnor_table_display;
class ZoDialog;

class Velnor_Backend_Orders : public QWidget {
    Q_OBJECT
public:
    explicit Velnor_Backend_Orders(Velnor_API* api, QWidget* parent = nullptr);

    static constexpr int kPageSize = 50;
    // Column definitions in the interface language; a column's position is also the position of
    // its value in an order row. The field "operator" holds the actions.
    static Json columns();
    // "Refund" and "Order Details" in the interface language.
    static QStringList actionLabels();
    // Table rows from the service's positional order rows.
    static Json tableRows(const Json& orders, const Json& columns);
    static int pageCount(int total) { return (total + kPageSize - 1) / kPageSize; }
    // The details dialog's lines, label and value, for a table row.
    static QList<QPair<QString, QString>> detailLines(const Json& row);

    // The table's fetch: one page with the search text the field holds now.
    QCoro::Task<Json> getOrderData(int page);
    // Reloads page 1 (the search button, a dealer change).
    void onODMChange();
    void search();
    void onAction(const QString& label, const Json& row);
    ZoDialog* openDetails(const Json& row);

    QLineEdit* searchField() const { return m_search; }
    Velnor_table_display* table() const { return m_table; }

private:
    Velnor_API* m_api;
    Json m_columns;
    int m_page = 1;
    int m_total = 0;
    int m_totalPage = 0;
    QLineEdit* m_search;
    Velnor_table_display* m_table;
};
