/*
 * Runs the preset table and its add, edit and delete actions against the shared Velnor_API. The
 * table calls getDevicePreset(), which has the API refill devicePresetList and turns that list
 * into keyed rows. The same list serves checkPresetExists() when an editor hands back a choice, so
 * the duplicate check is only as fresh as the last load. A successful save or deletion ends in
 * onODMChange(), which sets the actions up again and returns to page 1. Callbacks and coroutines
 * can outlast the widget, so they test a QPointer or keep to copied values.
 */
#include "zo_be_device_type_preset.h"

#include "backoffice/zo_be_device_type_preset_edit.h"
#include "backoffice/zo_be_edit_kit.h"
#include "backoffice/zo_be_form.h"
#include "service/zo_api.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_toast.h"
#include "service/zo_globalvar.h"
#include "service/zo_log.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_be_table.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using velnor::print;

Json Velnor_Backend_Device_Type_Preset::columns()
{
    return Json::array({
        zo_be_form::tableColumn(QStringLiteral("设备名称"), QStringLiteral("Device Name"), "device_type"),
        zo_be_form::tableColumn(QStringLiteral("预置商品名称"), QStringLiteral("Preset Product Name"), "product_name", 700),
        zo_be_form::tableColumn(QStringLiteral("操作"), QStringLiteral("Operation"), "operator"),
    });
}

QStringList Velnor_Backend_Device_Type_Preset::actionLabels()
{
    return zo_be_edit_kit::editDeleteLabels();
}

// The numbers are cell positions in the service's row. The last three keys have no column in
// columns(); they are there for editPreset() and deletePreset(), which get only the keyed row.
// Positions 3 and 4 must agree with checkPresetExists().
Json Velnor_Backend_Device_Type_Preset::tableRows(const Json& presets)
{
    return zo_be_edit_kit::keyedRows(presets, {{"device_type", 1},
                                               {"product_name", 2},
                                               {"operator", -1},
                                               {"id", 0},
                                               {"device_type_id", 3},
                                               {"benefits_package_id", 4}});
}

Velnor_Backend_Device_Type_Preset::Velnor_Backend_Device_Type_Preset(Velnor_API* api, QWidget* parent)
    : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Velnor_Backend_Device_Type_Preset"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(8);
    m_add = zo_be_form::textButton(zhen(QStringLiteral("添加设备预设服务"), QStringLiteral("Add Device Preset Service")),
                       QStringLiteral("addPreset"), this);
    connect(m_add, &QPushButton::clicked, this, [this] { addPreset(); });
    column->addWidget(zo_be_form::heading(zhen(QStringLiteral("设备预设服务管理"), QStringLiteral("Device Preset Service Management")), 22, m_add, this));

    // The table starts without action labels; rebuild() below supplies them, so it has to run
    // after both m_add and m_table exist.
    m_table = zo_be_edit_kit::rowTable(
        QStringList(), [this](const QString& label, const Json& row) { onAction(label, row); }, columns(),
        [this](int page, Velnor_table_display*) { return getDevicePreset(page); }, m_count.page, m_count.total,
        m_count.totalPage, 1280, this);
    m_table->setObjectName(QStringLiteral("presetTable"));
    column->addWidget(m_table, 1);
    rebuild();
    init();
}

QCoro::Task<> Velnor_Backend_Device_Type_Preset::init()
{
    // The pointer is copied before the wait because the constructor starts this without awaiting
    // it: the widget may be gone on resuming, and nothing after co_await touches it.
    Velnor_API* api = m_api;
    const bool ok = co_await api->getDeviceType();
    if (ok)
        print(QStringLiteral("device types: %1\nget device type success").arg(jsonText(api->deviceTypeList)));
    else
        print(QStringLiteral("get device type fail!"));
}

void Velnor_Backend_Device_Type_Preset::rebuild()
{
    zo_be_edit_kit::offerWhileDealer(m_api, m_add, m_table, actionLabels());
}

QCoro::Task<Json> Velnor_Backend_Device_Type_Preset::getDevicePreset(int page)
{
    QPointer<Velnor_Backend_Device_Type_Preset> self(this);
    Velnor_API* api = m_api;
    const bool ok = co_await api->getDevicePreset();
    // `self` is tested before m_count is used below, as the count belongs to the widget and dies
    // with it.
    if (!self || !ok)
        co_return zo_be_page_kit::failedPage();
    print(QStringLiteral("setpage callback --- %1").arg(page));
    // The request carries no page number: the whole list is loaded each time, and `page` matters
    // only to take().
    co_return m_count.take(page, tableRows(api->devicePresetList));
}

void Velnor_Backend_Device_Type_Preset::onODMChange()
{
    rebuild();
    m_table->setPage(1);
}

bool Velnor_Backend_Device_Type_Preset::checkPresetExists(int deviceTypeId, int productId) const
{
    // Reads the service's raw rows by position, not the keyed table rows. A row with 5 in cell 3
    // and 12 in cell 4 matches (5, 12) but not (12, 5).
    for (const Json& row : m_api->devicePresetList)
        if (zo_be_form::cellInt(row, 3) == deviceTypeId && zo_be_form::cellInt(row, 4) == productId)
            return true;
    return false;
}

void Velnor_Backend_Device_Type_Preset::onAction(const QString& label, const Json& row)
{
    // Both callbacks hold their own copy of the row, so they stay usable after the caller's
    // reference has ended.
    zo_be_edit_kit::dealerRowAction(
        m_api, label, [this, row] { editPreset(row); }, [this, row] { deletePreset(row); });
}

void Velnor_Backend_Device_Type_Preset::refuseDuplicate()
{
    ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                zhen(QStringLiteral("预置服务包已经存在"), QStringLiteral("Preset service package already exists")), false, {}, this);
}

ZoDialog* Velnor_Backend_Device_Type_Preset::addPreset()
{
    // Without a dealer no editor opens, so callers must expect a null result.
    if (m_api->odmId == -1)
        return nullptr;
    QPointer<Velnor_Backend_Device_Type_Preset> self(this);
    return openDevicePresetEdit(m_api, QString(), QString(), -1, -1, this, [self](Json chosen) {
        print(QStringLiteral("preset editor: %1").arg(jsonText(chosen)));
        // Anything but a filled object counts as no choice, and nothing is saved.
        if (!self || !chosen.is_object() || chosen.empty())
            return;
        if (self->checkPresetExists(chosen.value("device_type_id", -1), chosen.value("product_id", -1))) {
            self->refuseDuplicate();
            return;
        }
        // The id -1 stands for a preset that does not exist yet; save() also words its failure
        // message by it.
        self->save(-1, std::move(chosen));
    });
}

ZoDialog* Velnor_Backend_Device_Type_Preset::editPreset(const Json& row)
{
    const std::optional<int> read = zo_be_form::recordId(row, "id");
    if (!read) {
        zo_be_form::refuseUnreadableId(this);
        return nullptr;
    }
    // The ids are copied out because the callback runs after `row`, a reference, may have gone.
    const int id = *read;
    const int typeId = zo_be_form::memberInt(row, "device_type_id");
    const int productId = zo_be_form::memberInt(row, "benefits_package_id");
    QPointer<Velnor_Backend_Device_Type_Preset> self(this);
    // The editor takes the product before the device type, while checkPresetExists() and
    // updateDevicePreset() take the type first. All are plain ints, so the compiler won't notice a
    // swap.
    return openDevicePresetEdit(m_api, jsonValueText(row, "product_name"), jsonValueText(row, "device_type"), productId, typeId,
                                this, [self, id, typeId, productId](Json chosen) {
                                    print(QStringLiteral("preset editor: %1").arg(jsonText(chosen)));
                                    if (!self || !chosen.is_object() || chosen.empty())
                                        return;
                                    const int newType = chosen.value("device_type_id", -1);
                                    const int newProduct = chosen.value("product_id", -1);
                                    // This must precede the duplicate check: the preset's own pair
                                    // is in the loaded list, so confirming (3, 7) unchanged would
                                    // otherwise be refused as already existing.
                                    if (newType == typeId && newProduct == productId)
                                        return;  // nothing changed
                                    if (self->checkPresetExists(newType, newProduct)) {
                                        self->refuseDuplicate();
                                        return;
                                    }
                                    self->save(id, std::move(chosen));
                                });
}

// `chosen` is taken by value so that the coroutine owns it. If the widget goes during the request,
// the update has still been sent, but neither the reload nor a message follows.
QCoro::Task<> Velnor_Backend_Device_Type_Preset::save(int id, Json chosen)
{
    QPointer<Velnor_Backend_Device_Type_Preset> self(this);
    Velnor_API* api = m_api;
    const int typeId = chosen.value("device_type_id", -1);
    const int productId = chosen.value("product_id", -1);
    const bool ok = co_await api->updateDevicePreset(id, typeId, productId);
    if (!self)
        co_return;
    if (ok)
        onODMChange();
    else if (id == -1)
        ShowToast(zhen(QStringLiteral("添加设备预设服务失败"), QStringLiteral("Failed to add device preset service")), this);
    else
        ShowToast(zhen(QStringLiteral("更新设备预设服务失败"), QStringLiteral("Failed to update device preset service")), this);
}

QCoro::Task<> Velnor_Backend_Device_Type_Preset::deletePreset(Json row)
{
    Velnor_API* api = m_api;
    const std::optional<int> read = zo_be_form::recordId(row, "id");
    if (!read) {
        zo_be_form::refuseUnreadableId(this);
        // This function is no coroutine itself, so it returns an empty one that has already
        // finished; callers can await the result on either path.
        return []() -> QCoro::Task<> { co_return; }();
    }
    const int id = *read;
    // The deletion works on copies of `api` and `id`, while the follow-up needs the widget to
    // reload. pressedAction() is read at this call, before any answer to the question.
    return zo_be_edit_kit::deleteAfterQuestion(
        this,
        zhen(QStringLiteral("是否确认删除设备预设服务？"), QStringLiteral("Are you sure you want to delete the device preset service?")),
        [api, id] { return api->deleteDevicePreset(id); }, [this] { onODMChange(); },
        zhen(QStringLiteral("删除设备预设服务失败"), QStringLiteral("Failed to delete device preset service")),
        m_table->pressedAction());
}
