/*
 * Lists devices page by page, with a search, and offers card refresh, device details and return
 * processing for each row. The table calls getDeviceData for a page; it sends the search text
 * along and uses the column list to turn each positional record into a keyed row. Those rows come
 * back through onAction, which takes from them the ids each request needs. A search or a dealer
 * change goes to page 1, while a successful return reloads the page on screen. The coroutines hold
 * a QPointer to the page and test it after each wait.
 */
#include "zo_be_devices.h"

#include "backends/zo_be_devicedetail.h"
#include "backends/zo_be_form.h"
#include "common/zo_api.h"
#include "common/zo_common_controls.h"
#include "common/zo_common_dialogs.h"
#include "common/zo_common_overlay.h"
#include "common/zo_common_toast.h"
#include "common/zo_globalvar.h"
#include "common/zo_log.h"
#include "gen_l10n/app_localizations.h"
#include "zo_widget/zo_be_table.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

using velnor::print;

namespace {

// The dialog's content size: as asked, but never larger than the window leaves room for.
QSize devicesFitted(QWidget* context, int width, int height)
{
    QWidget* host = ZoDialog::hostFor(context);
    // Without a host window there is nothing to fit into, so the size is returned as asked.
    if (!host)
        return {width, height};
    // For 900 x 800 in a host of 800 x 600 the result is 752 x 460. The floor of 200 wins over the
    // room left: a host 220 wide leaves 172, and the width is still 200.
    return {std::max(200, std::min(width, host->width() - 48)), std::max(200, std::min(height, host->height() - 140))};
}

}  // namespace

// The order matters beyond the display: tableRows gives column i the cell i of a device record.
// Moving, adding or removing a column before the last one would put values under the wrong fields.
Json Velnor_Backend_Devices::columns()
{
    // Hidden, but it must keep its place as sixth entry: returnDevice needs the username, and
    // tableRows finds it by position.
    Json user = zo_be_form::tableColumn(QStringLiteral("用户标识"), QStringLiteral("User ID"), "username", 0);
    user["display"] = false;  // travels with the row, never shown
    return Json::array({
        zo_be_form::tableColumn(QStringLiteral("设备ID"), QStringLiteral("Device ID"), "device_id", 150),
        zo_be_form::tableColumn(QStringLiteral("设备ICCID"), QStringLiteral("Device ICCID"), "iccid", 180),
        zo_be_form::tableColumn(QStringLiteral("设备类型"), QStringLiteral("Device Type"), "device_type", 130),
        zo_be_form::tableColumn(QStringLiteral("所属用户"), QStringLiteral("Belonging User"), "wechat_nickname", 200),
        zo_be_form::tableColumn(QStringLiteral("绑定日期"), QStringLiteral("Binding Date"), "binddate", 200),
        user,
        zo_be_form::tableColumn(QStringLiteral("操作"), QStringLiteral("Operation"), "operator", 450),
    });
}

// The positions are used as indexes in onAction and in the constructor, where entry 1 is shown
// disabled, so a new order has to be followed there too.
QStringList Velnor_Backend_Devices::actionLabels()
{
    return {zhen(QStringLiteral("刷新4G卡"), QStringLiteral("Refresh 4G Card")), zhen(QStringLiteral("禁用"), QStringLiteral("Disable")),
            zhen(QStringLiteral("设备详情"), QStringLiteral("Device Details")),
            zhen(QStringLiteral("退货处理"), QStringLiteral("Return Processing"))};
}

// Pairs cells with columns by index: ["D1", "I1"] gives device_id "D1", iccid "I1", null for the
// four fields after them and "" for operator. Every row therefore has the same keys, however short
// its record. Input that is not an array gives no rows.
Json Velnor_Backend_Devices::tableRows(const Json& devices, const Json& columns)
{
    Json rows = Json::array();
    if (!devices.is_array())
        return rows;
    for (const Json& device : devices) {
        Json row = Json::object();
        for (size_t i = 0; i < columns.size(); ++i) {
            const std::string field = columns[i].value("field", std::string());
            // This field holds the action buttons and not data, so it stays blank even if the
            // record has a cell at that position.
            if (field == "operator")
                row[field] = "";
            else if (device.is_array() && i < device.size())
                row[field] = device[i];
            else
                row[field] = nullptr;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The column list is built once and kept in m_columns, so the table's headings and the rows made
// by tableRows rest on the same list.
Velnor_Backend_Devices::Velnor_Backend_Devices(Velnor_API* api, QWidget* parent)
    : QWidget(parent), m_api(api), m_columns(columns())
{
    setObjectName(QStringLiteral("Velnor_Backend_Devices"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 8);
    column->setSpacing(8);

    zo_be_form::pageTitle(zhen(QStringLiteral("设备管理"), QStringLiteral("Device Management")), column, this);

    m_search = zo_be_form::searchRow(zhen(QStringLiteral("输入设备ICCID/设备ID"), QStringLiteral("Enter Device ICCID/Device ID")), 48, [this] { search(); }, column, this);
    // Pressing Enter in the field leads to the same search() as the callback given to searchRow.
    connect(m_search, &QLineEdit::returnPressed, this, &Velnor_Backend_Devices::search);

    m_table = new Velnor_table_display(
        actionLabels(),
        [this](const QString& label, int row) {
            const Json& rows = m_table->model()->rows();
            // An index that no longer fits the model's current rows is ignored.
            if (row >= 0 && size_t(row) < rows.size())
                onAction(label, rows[size_t(row)]);
        },
        m_columns, [this](int page, Velnor_table_display*) { return getDeviceData(page); }, m_page, m_total, m_totalPage,
        1280, this);
    // The service offers no request that disables a 4G card.
    m_table->setDisabledActions({actionLabels()[1]},
                                zhen(QStringLiteral("暂不可用：服务尚未提供禁用4G卡的接口"),
                                     QStringLiteral("Not available: the service offers no way to disable a 4G card yet")));
    column->addWidget(m_table, 1);

    // Every dealer change reloads page 1 while this page lives.
    connect(m_api, &Velnor_API::odmChanged, this, &Velnor_Backend_Devices::onODMChange);
}

QCoro::Task<Json> Velnor_Backend_Devices::getDeviceData(int page)
{
    QPointer<Velnor_Backend_Devices> self(this);
    Velnor_API* api = m_api;
    // The field is read at each load, so text typed without starting a search also takes effect
    // when the user turns a page. It is copied before the wait, while the page surely exists.
    const QString idlike = m_search->text();
    const bool ok = co_await api->getdevicelist(idlike, page);
    // A destroyed page or a failed request yields an empty result, and the stored page and totals
    // stay unchanged.
    if (!self || !ok)
        co_return Json{{"totalpage", 0}, {"data", Json::array()}, {"total", 0}};
    m_page = page;
    print(QStringLiteral("setpage callback --- %1").arg(page));
    Json rows = tableRows(api->deviceList, m_columns);
    // The request is for a single page, so the total comes from the count the API object holds and
    // not from the number of rows received.
    m_total = api->deviceCount;
    m_totalPage = pageCount(m_total);
    co_return Json{{"totalpage", m_totalPage}, {"data", std::move(rows)}, {"total", m_total}};
}

// Returns to page 1 because a narrower search may have fewer pages than the one now showing. The
// text itself is picked up by getDeviceData.
void Velnor_Backend_Devices::search()
{
    m_table->setPage(1);
}

void Velnor_Backend_Devices::onODMChange()
{
    m_table->setPage(1);
}

void Velnor_Backend_Devices::onAction(const QString& label, const Json& row)
{
    print(jsonString(row, "device_id"));
    // The clicked action arrives as its displayed text and is matched against labels in the
    // current language.
    const QStringList labels = actionLabels();
    if (label == labels[0])
        refreshSim(jsonString(row, "iccid"));
    else if (label == labels[2])
        openDetails(row);
    else if (label == labels[3])
        returnDevice(jsonString(row, "device_id"), jsonString(row, "username"));
    // labels[1], "Disable": shown disabled, see the constructor.
}

// Reports the outcome in a toast only; the table is not reloaded.
QCoro::Task<> Velnor_Backend_Devices::refreshSim(QString iccid)
{
    QPointer<Velnor_Backend_Devices> self(this);
    Velnor_API* api = m_api;
    const bool ok = co_await api->refreshSim(iccid);
    if (!self)
        co_return;
    ShowToast(ok ? zhen(QStringLiteral("刷新4G卡成功"), QStringLiteral("4G card refreshed successfully"))
                 : zhen(QStringLiteral("刷新4G卡失败"), QStringLiteral("Failed to refresh 4G card")),
              this);
}

QCoro::Task<> Velnor_Backend_Devices::returnDevice(QString devid, QString user)
{
    QPointer<Velnor_Backend_Devices> self(this);
    Velnor_API* api = m_api;
    const QString title = zhen(QStringLiteral("确认"), QStringLiteral("Confirm"));
    const QString text = zhen(QStringLiteral("是否确认退货处理？退货后会自动删除用户的设备，并且设备相关的所有数据都会被清除"),
                              QStringLiteral("Are you sure you want to process the return? After return, the user's device will be "
                                             "automatically deleted and all data related to the device will be cleared"));
    std::function<void(int)> noCallback;
    QCoro::Task<int> asking = ShowMessage(title, text, true, noCallback, this);
    const int answer = co_await std::move(asking);
    // Going on takes both a living page and an explicit Confirm. This test must stay ahead of the
    // request, which deletes the user's device and its data.
    if (!self || answer != MessageResult::Confirm)
        co_return;
    const bool ok = co_await api->backend_deletedevice(devid, user);
    // The request is a second wait, so the page has to be tested again before a toast or the table
    // uses it.
    if (!self)
        co_return;
    if (!ok) {
        ShowToast(zhen(QStringLiteral("退货处理失败"), QStringLiteral("Failed to process return")), this);
        co_return;
    }
    ShowToast(zhen(QStringLiteral("退货处理成功"), QStringLiteral("Return processed successfully")), this);
    // The page on screen again, without the returned pen.
    m_table->setPage(m_table->page());
}

ZoDialog* Velnor_Backend_Devices::openDetails(const Json& row)
{
    auto* dialog = new ZoDialog(this);
    dialog->setObjectName(QStringLiteral("deviceDetailDialog"));
    // The detail view gets only the device id from the row, along with the API object, and no
    // other cell.
    auto* detail = new Velnor_BackendDeviceDetail(m_api, jsonString(row, "device_id"));
    // The fixed size is worked out once, when the dialog opens, and does not follow later changes
    // to the window.
    detail->setFixedSize(devicesFitted(this, 900, 800));
    dialog->setContent(detail);
    // The button's callback holds a guarded pointer, which reads as null once the dialog is
    // destroyed, so a late call does nothing.
    QPointer<ZoDialog> guard(dialog);
    dialog->addButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), QStringLiteral("detailCancel"), [guard] {
        if (guard)
            guard->finish();
    });
    dialog->open();
    return dialog;
}
