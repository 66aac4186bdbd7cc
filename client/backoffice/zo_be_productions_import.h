#pragma once
// Velnor_Backend_ProductionTest_Devices: the devices of one type that production has tested and
// that are not yet imported for a dealer, fifty a page; imports them all into the page's dealer
// under a supplier code, or exports them as a CSV file the operator saves.

#include "backoffice/zo_be_page_kit.h"
#include "service/zo_json.h"
#include "service/zo_network_cache.h"
#include "kit/zo_download_ui.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

class QPushButton;
class Velnor_API;
class Velnor_table_display;

class Velnor_Backend_ProductionTest_Devices : public QWidget {
    Q_OBJECT
public:
    // `odmId`: the dealer whose detail page opened it; the list and the import name it (the title
    // bar's dealer selector is covered while this page is open), the export names none.
    Velnor_Backend_ProductionTest_Devices(Velnor_API* api, int odmId, QString devtype, QWidget* parent = nullptr);

    static constexpr int kPageSize = zo_be_page_kit::kPageSize;
    static Json columns();
    // The service's "E, dd MMM yyyy HH:mm:ss" (English names) as "yyyy-MM-dd HH:mm:ss"; a text
    // in another form is shown as it came.
    static QString productionDate(const QString& text);
    // Table rows from the service's positional rows (1 device id, 2 ICCID, 3 date, 4 type).
    static Json tableRows(const Json& devices);
    static int pageCount(int total) { return zo_be_page_kit::pageCount(total); }
    // Whether an exported file's address may be fetched: an http or https URL with a host.
    static bool isDownloadable(const QString& url);

    QCoro::Task<Json> getDeviceData(int page);
    void onODMChange();
    QCoro::Task<> importAll();
    QCoro::Task<> exportCsv();

    Velnor_table_display* table() const { return m_table; }
    QPushButton* importButton() const { return m_import; }
    QPushButton* exportButton() const { return m_export; }
    // The save dialog, progress and share of the export (tests put their own in its place).
    DownloadUi downloadUi = defaultDownloadUi();
    // An import or export is under way (its questions included): the buttons do nothing.
    bool busy() const { return m_busy; }

private:
    Velnor_API* m_api;
    int m_odmId;
    QString m_devtype;
    int m_page = 1;
    int m_total = 0;
    int m_totalPage = 0;
    bool m_busy = false;
    QPushButton* m_import;
    QPushButton* m_export;
    Velnor_table_display* m_table;
};
