#pragma once
// Velnor_Backend_Devices: the pens of the selected dealer, fifty a page, with a search by 4G
// card number (ICCID) or device id and four actions per pen: refresh its 4G card, disable it
// (shown, but the service offers no request for it), the pen's details, and return processing,
// which unbinds the pen from its user.

#include "common/zo_json.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class Velnor_API;
class Velnor_table_display;
class ZoDialog;

class Velnor_Backend_Devices : public QWidget {
    Q_OBJECT
public:
    explicit Velnor_Backend_Devices(Velnor_API* api, QWidget* parent = nullptr);

    static constexpr int kPageSize = 50;
    // Column definitions in the interface language; "username" travels hidden, "operator"
    // holds the actions.
    static Json columns();
    // "Refresh 4G Card", "Disable", "Device Details", "Return Processing" in the interface language.
    static QStringList actionLabels();
    // Table rows from the service's positional pen rows: the i-th column's cell holds the row's
    // value at index i; the action cell is empty text.
    static Json tableRows(const Json& devices, const Json& columns);
    static int pageCount(int total) { return (total + kPageSize - 1) / kPageSize; }

    // The table's fetch: one page with the search text the field holds now.
    QCoro::Task<Json> getDeviceData(int page);
    // Reloads page 1 (the search button, a dealer change).
    void onODMChange();
    void search();
    void onAction(const QString& label, const Json& row);
    QCoro::Task<> refreshSim(QString iccid);
    QCoro::Task<> returnDevice(QString devid, QString user);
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
