#pragma once
// Velnor_Backend_Users: the back office's end users of the selected dealer, fifty a page, with
// a search by nickname or device id and three actions per user: an AI-coin top-up through the
// shop's give mode, the user's details, and switching on the developer features.

#include "common/zo_json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class Velnor_API;
class Velnor_table_display;
class ZoDialog;

class Velnor_Backend_Users : public QWidget {
    Q_OBJECT
public:
    explicit Velnor_Backend_Users(Velnor_API* api, QWidget* parent = nullptr);

    static constexpr int kPageSize = 50;
    // Column definitions in the interface language; the field "operator" holds the actions.
    static Json columns();
    // "AI Bean Recharge", "User Details", "Enable Developer" in the interface language.
    static QStringList actionLabels();
    // Table rows from the service's positional user rows: the i-th column's cell holds the
    // row's value at index i; the action cell is empty text.
    static Json tableRows(const Json& users, const Json& columns);
    static int pageCount(int total) { return (total + kPageSize - 1) / kPageSize; }

    // The table's fetch: one page with the search text the field holds now.
    QCoro::Task<Json> getUserData(int page);
    // Reloads page 1 (the search button, a dealer change).
    void onODMChange();
    void search();
    // What a pressed action does with its row.
    void onAction(const QString& label, const Json& row);
    QCoro::Task<> enableDeveloper(QString user);
    ZoDialog* openTopUp(const Json& row);
    ZoDialog* openDetails(const Json& row);

    QLineEdit* searchField() const { return m_search; }
    Velnor_table_display* table() const { return m_table; }

private:
    QCoro::Task<> giveTokens(QString user, int productid, QString devid, QPointer<ZoDialog> dialog);

    Velnor_API* m_api;
    Json m_columns;
    int m_page = 1;
    int m_total = 0;
    int m_totalPage = 0;
    bool m_giving = false;
    QLineEdit* m_search;
    Velnor_table_display* m_table;
};
