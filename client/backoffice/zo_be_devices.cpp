/*
 * Shows devices as a searchable paged table and runs the four actions of a row. The table gets its
 * rows through getDeviceData() and hands a pressed label with its row to onAction(), which picks
 * the action. Three of the actions are service requests written as coroutines: they mark the
 * pressed button busy, wait, and report in a toast if the page still exists. Disabling a card and
 * processing a return first pass through the shared question in confirmThenRun(). None of them
 * reloads the table.
 */
#include "zo_be_devices.h"

#include "backoffice/zo_be_devicedetail.h"
#include "backoffice/zo_be_form.h"
#include "service/zo_api.h"
#include "kit/zo_busy.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_common_toast.h"
#include "service/zo_globalvar.h"
#include "service/zo_log.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_be_table.h"

#include <QLineEdit>
#include <QPointer>

using velnor::print;

Json Velnor_Backend_Devices::columns()
{
    Json user = zo_be_form::tableColumn(QStringLiteral("用户标识"), QStringLiteral("User ID"), "username", 0);
    user["display"] = false;  // travels with the row, never shown
    // The order is part of the data format: cells are filled by position, so device_id reads index
    // 0, iccid index 1 and the hidden username index 5. A column inserted or moved here shifts
    // what the later ones read.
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

QStringList Velnor_Backend_Devices::actionLabels()
{
    // onAction() tells the actions apart by their position in this list, so a new order here needs
    // the same change there.
    return {zhen(QStringLiteral("刷新4G卡"), QStringLiteral("Refresh 4G Card")), zhen(QStringLiteral("禁用"), QStringLiteral("Disable")),
            zhen(QStringLiteral("设备详情"), QStringLiteral("Device Details")),
            zhen(QStringLiteral("退货处理"), QStringLiteral("Return Processing"))};
}

Json Velnor_Backend_Devices::tableRows(const Json& devices, const Json& columns)
{
    return zo_be_page_kit::positionalRows(devices, columns, nullptr);
}

Velnor_Backend_Devices::Velnor_Backend_Devices(Velnor_API* api, QWidget* parent) : Velnor_BackendTablePage(api, columns(), parent)
{
    setObjectName(QStringLiteral("Velnor_Backend_Devices"));
    build(zhen(QStringLiteral("设备管理"), QStringLiteral("Device Management")),
          zhen(QStringLiteral("输入设备ICCID/设备ID"), QStringLiteral("Enter Device ICCID/Device ID")), 48, actionLabels(),
          [this](const QString& label, const Json& row) { onAction(label, row); },
          [this](int page, Velnor_table_display*) { return getDeviceData(page); });
    connect(m_search, &QLineEdit::returnPressed, this, &Velnor_Backend_Devices::search);
}

QCoro::Task<Json> Velnor_Backend_Devices::getDeviceData(int page)
{
    QPointer<Velnor_Backend_Devices> self(this);
    Velnor_API* api = m_api;
    // Read before the wait, so the request keeps the text of this moment even if the user types
    // on.
    const QString idlike = m_search->text();
    const bool ok = co_await api->getdevicelist(idlike, page);
    if (!self || !ok)
        co_return zo_be_page_kit::failedPage();
    print(QStringLiteral("setpage callback --- %1").arg(page));
    co_return loaded(page, tableRows(api->deviceList, m_columns), api->deviceCount);
}

void Velnor_Backend_Devices::onAction(const QString& label, const Json& row)
{
    print(jsonString(row, "device_id"));
    const QStringList labels = actionLabels();
    // The tasks returned by these calls are dropped; each coroutine runs on by itself with its own
    // copies of the strings. A label that matches none of the four is ignored.
    if (label == labels[0])
        refreshSim(jsonString(row, "iccid"));
    else if (label == labels[1])
        disableSim(jsonString(row, "iccid"));
    else if (label == labels[2])
        openDetails(row);
    else if (label == labels[3])
        returnDevice(jsonString(row, "device_id"), jsonString(row, "username"));
}

QCoro::Task<> Velnor_Backend_Devices::refreshSim(QString iccid)
{
    // The row's button turns until the service has answered.
    QPointer<QWidget> control = table()->pressedAction();
    // A second press during a running request is dropped. The button was looked up before the
    // first wait, while it is still the one of this press; its QPointer goes null if the table
    // discards the button meanwhile.
    if (zoIsBusy(control))
        co_return;
    // Lives in the coroutine's frame, so it lasts across the wait and goes on whichever exit ends
    // the function.
    const ZoBusyMark busy(control);
    QPointer<Velnor_Backend_Devices> self(this);
    Velnor_API* api = m_api;
    const bool ok = co_await api->refreshSim(iccid);
    if (!self)
        co_return;
    ShowToast(ok ? zhen(QStringLiteral("刷新4G卡成功"), QStringLiteral("4G card refreshed successfully"))
                 : zhen(QStringLiteral("刷新4G卡失败"), QStringLiteral("Failed to refresh 4G card")),
              this);
}

QCoro::Task<> Velnor_Backend_Devices::confirmThenRun(QString question, std::function<QCoro::Task<bool>()> request, QString done,
                                                     QString failed)
{
    // The row's button turns from the Confirm until the service has answered.
    QPointer<QWidget> control = table()->pressedAction();
    if (zoIsBusy(control))
        co_return;
    QPointer<Velnor_Backend_Devices> self(this);
    std::function<void(int)> noCallback;
    QCoro::Task<int> asking = ShowMessage(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")), question, true, noCallback, this);
    const int answer = co_await std::move(asking);
    // The button is tested again because a request from it may have begun while the question was
    // open.
    if (!self || answer != MessageResult::Confirm || zoIsBusy(control))
        co_return;
    const ZoBusyMark busy(control);
    // request is a by-value parameter and so stays in the frame, with the ids its lambda captured,
    // until the answer is in. From here on, leaving the page costs only the toast; the request is
    // not taken back.
    QCoro::Task<bool> running = request();
    const bool ok = co_await std::move(running);
    if (self)
        ShowToast(ok ? done : failed, self);
}

QCoro::Task<> Velnor_Backend_Devices::disableSim(QString iccid)
{
    Velnor_API* api = m_api;
    // This is a plain function that passes on the task of confirmThenRun(). The lambda captures
    // the client and the card number by value instead of this, so the request does not depend on
    // the page.
    return confirmThenRun(zhen(QStringLiteral("是否确认禁用4G卡？禁用后可以用刷新重新启用"),
                               QStringLiteral("Are you sure you want to disable the 4G card? It can be re-enabled with a refresh "
                                              "after being disabled")),
                          [api, iccid] { return api->disableSim(iccid); },
                          zhen(QStringLiteral("禁用4G卡成功"), QStringLiteral("4G card disabled successfully")),
                          zhen(QStringLiteral("禁用4G卡失败"), QStringLiteral("Failed to disable 4G card")));
}

QCoro::Task<> Velnor_Backend_Devices::returnDevice(QString devid, QString user)
{
    // The row stays until the next load (a search, a page change, a dealer change).
    Velnor_API* api = m_api;
    // The row's hidden username goes along with the device id, since the request takes both.
    return confirmThenRun(zhen(QStringLiteral("是否确认退货处理？退货后会自动删除用户的设备，并且设备相关的所有数据都会被清除"),
                               QStringLiteral("Are you sure you want to process the return? After return, the user's device will "
                                              "be automatically deleted and all data related to the device will be cleared")),
                          [api, devid, user] { return api->backend_deletedevice(devid, user); },
                          zhen(QStringLiteral("退货处理成功"), QStringLiteral("Return processed successfully")),
                          zhen(QStringLiteral("退货处理失败"), QStringLiteral("Failed to process return")));
}

ZoDialog* Velnor_Backend_Devices::openDetails(const Json& row)
{
    auto* detail = new Velnor_BackendDeviceDetail(m_api, jsonString(row, "device_id"));
    return zo_be_page_kit::openContentDialog(this, QStringLiteral("deviceDetailDialog"), detail, {900, 800},
                                             QStringLiteral("detailCancel"));
}
