/*
 * Lists produced devices of one type and either imports them all for a dealer or exports them as a
 * CSV file. The table fetches its pages through getDeviceData(), which also keeps the page, total
 * and page count in members. Import and export share m_busy, so only one of them runs at a time,
 * questions and dialogs included. Both take their "nothing to do" decision from the device count
 * held by the API object. After each await they check that the page still exists before touching a
 * member.
 */
#include "zo_be_productions_import.h"

#include "backoffice/zo_be_form.h"
#include "backoffice/zo_be_page_kit.h"
#include "backoffice/zo_be_supplier.h"
#include "service/zo_api.h"
#include "kit/zo_busy.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_common_toast.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "service/zo_log.h"
#include "service/zo_network_cache.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_be_table.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

using velnor::print;

namespace {

// The accent colour is read once, when the button is made, and put into the style sheet as a name
// such as #rrggbb. The disabled state needs its own rule, because the first rule's colour would
// otherwise apply to it too.
QPushButton* productionButton(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;font-size:16px;padding:4px 8px;}"
                                    "QPushButton:disabled{color:#9e9e9e;}")
                         .arg(zo_theme::accentText().name()));
    return b;
}

}  // namespace

// The keys must stay the same as those written by tableRows().
Json Velnor_Backend_ProductionTest_Devices::columns()
{
    return Json::array({
        zo_be_form::tableColumn(QStringLiteral("设备ID"), QStringLiteral("Device ID"), "device_id", 150),
        zo_be_form::tableColumn(QStringLiteral("设备ICCID"), QStringLiteral("Device ICCID"), "iccid", 180),
        zo_be_form::tableColumn(QStringLiteral("设备类型"), QStringLiteral("Device Type"), "device_type", 130),
        zo_be_form::tableColumn(QStringLiteral("生产日期"), QStringLiteral("Production Date"), "create_at", 250),
    });
}

// The English locale is fixed so that day and month names are read the same way under any system
// language. The whole trimmed text has to match: "Tue, 05 Mar 2024 08:09:10" becomes "2024-03-05
// 08:09:10", while the same text with " GMT" at its end does not match and comes back unchanged.
// The time is not converted between zones.
QString Velnor_Backend_ProductionTest_Devices::productionDate(const QString& text)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QDateTime at = english.toDateTime(text.trimmed(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    if (!at.isValid())
        return text;
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The service puts the date at position 3 and the type at position 4, the reverse of the column
// order, so the positions must not be lined up with columns(). Position 0 is not used. Input that
// is not an array gives an empty table.
Json Velnor_Backend_ProductionTest_Devices::tableRows(const Json& devices)
{
    Json rows = Json::array();
    if (!devices.is_array())
        return rows;
    for (const Json& d : devices)
        rows.push_back(Json{{"device_id", toStd(zo_be_form::cellText(d, 1))},
                            {"iccid", toStd(zo_be_form::cellText(d, 2))},
                            {"device_type", toStd(zo_be_form::cellText(d, 4))},
                            {"create_at", toStd(productionDate(zo_be_form::cellText(d, 3)))}});
    return rows;
}

bool Velnor_Backend_ProductionTest_Devices::isDownloadable(const QString& url)
{
    // The service may hand out its storage host, another port or plain http; only another kind of
    // address (a file path, another scheme) is refused.
    const QUrl u(url, QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !u.host().isEmpty();
}

Velnor_Backend_ProductionTest_Devices::Velnor_Backend_ProductionTest_Devices(Velnor_API* api, int odmId, QString devtype,
                                                                             QWidget* parent)
    : QWidget(parent), m_api(api), m_odmId(odmId), m_devtype(std::move(devtype))
{
    setObjectName(QStringLiteral("Velnor_Backend_ProductionTest_Devices"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    const QString titleText = zhen(QStringLiteral("已生产未导入设备管理"), QStringLiteral("Produced But Not Imported Device Management"));
    const zo_be_page_kit::PageHeading heading = zo_be_page_kit::pageHeading(titleText, this);
    heading.title->setToolTip(titleText);
    m_import = productionButton(zhen(QStringLiteral("全部导入"), QStringLiteral("Import All")), QStringLiteral("importAll"), heading.box);
    connect(m_import, &QPushButton::clicked, this, [this] { importAll(); });
    heading.row->addWidget(m_import);
    m_export = productionButton(zhen(QStringLiteral("导出为CSV文件"), QStringLiteral("Export as CSV File")),
                                QStringLiteral("exportCsv"), heading.box);
    connect(m_export, &QPushButton::clicked, this, [this] { exportCsv(); });
    heading.row->addWidget(m_export);
    column->addWidget(heading.box);

    // The table starts from the member defaults, page 1 with a total of 0, until the first fetch
    // brings real numbers.
    m_table = new Velnor_table_display({}, {}, columns(), [this](int page, Velnor_table_display*) { return getDeviceData(page); },
                                       m_page, m_total, m_totalPage, 1280, this);
    column->addWidget(m_table, 1);
    // The connection is made last because its slot uses m_table. Qt drops it when this widget is
    // destroyed.
    connect(m_api, &Velnor_API::odmChanged, this, &Velnor_Backend_ProductionTest_Devices::onODMChange);
}

// The device type is copied into a local, which lives in the coroutine's frame, so the request
// does not depend on the member if the page is deleted meanwhile. On failure the page and the
// totals keep their former values.
QCoro::Task<Json> Velnor_Backend_ProductionTest_Devices::getDeviceData(int page)
{
    QPointer<Velnor_Backend_ProductionTest_Devices> self(this);
    Velnor_API* api = m_api;
    const QString devtype = m_devtype;
    // The list is asked for with the dealer chosen in the title bar; the import goes to the page's
    // own dealer.
    const bool ok = co_await api->getproductiontestlist(devtype, page);
    if (!self || !ok)
        co_return zo_be_page_kit::failedPage();
    m_page = page;
    print(QStringLiteral("production test page %1").arg(page));
    Json rows = tableRows(api->productionTestList);
    // The total is the service's count of all devices, not the number of rows on this page; the
    // page count follows from it. List and count are read together, without an await between them.
    m_total = api->productionTestCount;
    m_totalPage = pageCount(m_total);
    co_return zo_be_page_kit::pageOf(std::move(rows), m_total);
}

// The old page number may not exist in the new dealer's list, so the table goes back to page 1.
void Velnor_Backend_ProductionTest_Devices::onODMChange()
{
    m_table->setPage(1);
}

// Runs in a fixed order: the check for devices, the confirmation, the supplier code, then the
// request. Cancelling either question ends it with nothing sent.
QCoro::Task<> Velnor_Backend_ProductionTest_Devices::importAll()
{
    if (m_busy)
        co_return;
    QPointer<Velnor_Backend_ProductionTest_Devices> self(this);
    Velnor_API* api = m_api;
    std::function<void(int)> noCallback;
    // This exit comes before m_busy is set, so there is nothing to release. The message is not
    // awaited.
    if (api->productionTestCount == 0) {
        ShowMessage(zhen(QStringLiteral("提示"), QStringLiteral("Tip")),
                    zhen(QStringLiteral("没有需要导入的设备"), QStringLiteral("No devices to import")), false, noCallback, this);
        co_return;
    }
    // No await stands between the test of m_busy above and this line, so a second click cannot
    // slip through. From here on, each exit that finds the page alive must clear the flag, or both
    // buttons would stay without effect.
    m_busy = true;
    // The name shown comes from m_odmId, the same id that the request below sends, so the operator
    // confirms exactly the dealer that receives the devices, whatever the title bar has selected.
    const QString question = zhen(QStringLiteral("确认把所有未导入设备导入到经销商:"),
                                  QStringLiteral("Confirm importing all non-imported devices to dealer:")) +
                             api->getodmname(m_odmId);
    QCoro::Task<int> asking =
        ShowMessage(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")), question, true, noCallback, this);
    const int answer = co_await std::move(asking);
    if (!self)
        co_return;
    if (answer != MessageResult::Confirm) {
        m_busy = false;
        co_return;
    }
    QCoro::Task<QString> supplierTask = askSupplierCode(this);
    const QString supplier = co_await std::move(supplierTask);
    if (!self)
        co_return;
    // An empty code counts as a cancelled question, so the import is not sent without a supplier.
    if (supplier.isEmpty()) {
        m_busy = false;
        co_return;
    }
    const QString devtype = m_devtype;
    const ZoBusyMark turning(m_import);  // from the answers until the service has imported
    const bool ok = co_await api->importproductiontestdevice(devtype, m_odmId, supplier);
    if (!self)
        co_return;
    // The flag is released before the result is looked at, so that success and failure both leave
    // the buttons usable.
    m_busy = false;
    if (!ok) {
        ShowToast(zhen(QStringLiteral("导入失败"), QStringLiteral("Import failed")), this);
        co_return;
    }
    ShowToast(zhen(QStringLiteral("导入成功"), QStringLiteral("Import successful")), this);
    // The imported devices no longer belong in this list, and the page on show may have vanished
    // with them.
    m_table->setPage(1);
}

// Works in two steps: the service first prepares the export and returns its address, then the file
// is downloaded from there. m_busy covers both steps and also blocks an import during that time.
QCoro::Task<> Velnor_Backend_ProductionTest_Devices::exportCsv()
{
    if (m_busy)
        co_return;
    QPointer<Velnor_Backend_ProductionTest_Devices> self(this);
    Velnor_API* api = m_api;
    if (api->productionTestCount == 0) {
        std::function<void(int)> noCallback;
        ShowMessage(zhen(QStringLiteral("提示"), QStringLiteral("Tip")),
                    zhen(QStringLiteral("没有需要导出的设备"), QStringLiteral("No devices to export")), false, noCallback, this);
        co_return;
    }
    m_busy = true;
    const QString devtype = m_devtype;
    // The button turns until the export has been saved (or the save dialog cancelled).
    const ZoBusyMark turning(m_export);
    const QString url = co_await api->exportproductiontestdevice(devtype);
    if (!self)
        co_return;
    // An empty address means that the service gave no export. Only an address that came but was
    // refused is printed; the operator sees the same failure message for both.
    if (url.isEmpty() || !isDownloadable(url)) {
        m_busy = false;
        if (!url.isEmpty())
            print(QStringLiteral("export: not a web address: ") + velnor::urlForPrint(url));
        ShowToast(zhen(QStringLiteral("导出失败"), QStringLiteral("Export failed")), this);
        co_return;
    }
    print(QStringLiteral("export: ") + velnor::urlForPrint(url));
    const QString name = QStringLiteral("export.csv");
    // The save dialog and progress come from the public member downloadUi, so a replacement has to
    // be set before the export reaches this line.
    QCoro::Task<bool> download = downloadFile(url, name, downloadUi);
    const bool ok = co_await std::move(download);
    if (!self)
        co_return;
    m_busy = false;
    // A cancelled save dialog downloads nothing: it says so as a failed download does.
    ShowToast(ok ? zhen(QStringLiteral("下载成功"), QStringLiteral("Download successful"))
                 : zhen(QStringLiteral("下载失败"), QStringLiteral("Download failed")),
              this);
}
