#pragma once
// Velnor_Backend_Devices: the pens of the selected dealer, fifty a page, with a search by 4G
// card number (ICCID) or device id and four actions per pen: refresh its 4G card, disable it
// (after a confirmation), the pen's details, and return processing, which unbinds the pen from
// its user.

#include "backoffice/zo_be_page_kit.h"
#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>

class Velnor_API;
class ZoDialog;

class Velnor_Backend_Devices : public Velnor_BackendTablePage {
    Q_OBJECT
public:
    explicit Velnor_Backend_Devices(Velnor_API* api, QWidget* parent = nullptr);

    // Column definitions in the interface language; "username" travels hidden, "operator"
    // holds the actions.
    static Json columns();
    // "Refresh 4G Card", "Disable", "Device Details", "Return Processing" in the interface language.
    static QStringList actionLabels();
    // Table rows from the service's positional pen rows: the i-th column's cell holds the row's
    // value at index i; the action cell is empty text.
    static Json tableRows(const Json& devices, const Json& columns);

    // The table's fetch: one page with the search text the field holds now.
    QCoro::Task<Json> getDeviceData(int page);
    void onAction(const QString& label, const Json& row);
    QCoro::Task<> refreshSim(QString iccid);
    QCoro::Task<> disableSim(QString iccid);
    QCoro::Task<> returnDevice(QString devid, QString user);
    ZoDialog* openDetails(const Json& row);

private:
    // Asks `question` in a "Confirm" dialog with Cancel; once confirmed, runs `request` and says
    // `done` or `failed` in a toast. A cancel or a dismissal sends nothing.
    QCoro::Task<> confirmThenRun(QString question, std::function<QCoro::Task<bool>()> request, QString done, QString failed);
};
