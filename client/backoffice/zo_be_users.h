#pragma once
// Velnor_Backend_Users: the back office's end users of the selected dealer, fifty a page, with
// a search by nickname or device id and three actions per user: an AI-coin top-up through the
// shop's give mode, the user's details, and switching on the developer features.

#include "backoffice/zo_be_page_kit.h"
#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>

class Velnor_API;
class ZoDialog;
struct ZoDialogSave;

class Velnor_Backend_Users : public Velnor_BackendTablePage {
    Q_OBJECT
public:
    explicit Velnor_Backend_Users(Velnor_API* api, QWidget* parent = nullptr);

    // Column definitions in the interface language; the field "operator" holds the actions.
    static Json columns();
    // "AI Bean Recharge", "User Details", "Enable Developer" in the interface language.
    static QStringList actionLabels();
    // Table rows from the service's positional user rows: the i-th column's cell holds the
    // row's value at index i; the action cell is empty text.
    static Json tableRows(const Json& users, const Json& columns);

    // The table's fetch: one page with the search text the field holds now.
    QCoro::Task<Json> getUserData(int page);
    // What a pressed action does with its row.
    void onAction(const QString& label, const Json& row);
    QCoro::Task<> enableDeveloper(QString user);
    ZoDialog* openTopUp(const Json& row);
    ZoDialog* openDetails(const Json& row);

private:
    QCoro::Task<> giveTokens(QString user, int productid, QString devid, ZoDialogSave sending);

};
