/*
 * Shows a dealer's device presets in a table and lets the dealer add, edit and delete them. The
 * table asks getDevicePreset for its data, which turns the service's positional rows into keyed
 * ones; a click on a row action brings such a keyed row back through onAction. Adding and editing
 * go through the editor dialog, then a duplicate check, then save. A successful save or delete
 * ends in onODMChange, which reloads page 1. While odmId is -1 no action is offered or carried
 * out. Coroutines that use the page after a wait hold a QPointer to it, because it can be
 * destroyed meanwhile.
 */
#include "zo_be_device_type_preset.h"

#include "backends/zo_be_device_type_preset_edit.h"
#include "backends/zo_be_form.h"
#include "common/zo_api.h"
#include "common/zo_common_dialogs.h"
#include "common/zo_common_toast.h"
#include "common/zo_globalvar.h"
#include "common/zo_log.h"
#include "gen_l10n/app_localizations.h"
#include "zo_widget/zo_be_table.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using velnor::print;

Json Velnor_Backend_Device_Type_Preset::columns()
{
    return Json::array({
        Json{{"title", toStd(zhen(QStringLiteral("设备名称"), QStringLiteral("Device Name")))}, {"field", "device_type"}},
        Json{{"title", toStd(zhen(QStringLiteral("预置商品名称"), QStringLiteral("Preset Product Name")))}, {"field", "product_name"}, {"width", 700}},
        Json{{"title", toStd(zhen(QStringLiteral("操作"), QStringLiteral("Operation")))}, {"field", "operator"}},
    });
}

QStringList Velnor_Backend_Device_Type_Preset::actionLabels()
{
    return {zhen(QStringLiteral("编辑"), QStringLiteral("Edit")), zhen(QStringLiteral("删除"), QStringLiteral("Delete"))};
}

// Reads each preset by position: [7, "A", "B", 3, 12] becomes id 7, device_type "A", product_name
// "B", device_type_id 3 and benefits_package_id 12. The three ids have no column in columns();
// they ride along so that editPreset and deletePreset can name the record. Input that is not an
// array gives no rows.
Json Velnor_Backend_Device_Type_Preset::tableRows(const Json& presets)
{
    Json rows = Json::array();
    if (!presets.is_array())
        return rows;
    // A cell beyond the end of a short row becomes null, so an incomplete preset still yields a
    // row with the full set of keys.
    auto at = [](const Json& row, size_t i) { return row.is_array() && i < row.size() ? row[i] : Json(nullptr); };
    for (const Json& p : presets)
        rows.push_back(Json{{"device_type", at(p, 1)},
                            {"product_name", at(p, 2)},
                            {"operator", ""},
                            {"id", at(p, 0)},
                            {"device_type_id", at(p, 3)},
                            {"benefits_package_id", at(p, 4)}});
    return rows;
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

    m_table = new Velnor_table_display(
        QStringList(),
        [this](const QString& label, int row) {
            // The index is checked against the model as it is at the moment of the click. onAction
            // gets a reference into that model, so anything needed after a reload has to be copied
            // out first.
            const Json& rows = m_table->model()->rows();
            if (row >= 0 && size_t(row) < rows.size())
                onAction(label, rows[size_t(row)]);
        },
        columns(), [this](int page, Velnor_table_display*) { return getDevicePreset(page); }, m_page, m_total, m_totalPage,
        1280, this);
    m_table->setObjectName(QStringLiteral("presetTable"));
    column->addWidget(m_table, 1);
    rebuild();
    // The task is not awaited, so the constructor returns while the device types are still
    // loading. The editor dialog fills its type box from the list this request leaves in the API
    // object.
    init();
}

QCoro::Task<> Velnor_Backend_Device_Type_Preset::init()
{
    // After the wait only this local copy is used, never a member, which is why no QPointer is
    // needed here.
    Velnor_API* api = m_api;
    const bool ok = co_await api->getDeviceType();
    if (ok)
        print(QStringLiteral("device types: %1\nget device type success").arg(jsonText(api->deviceTypeList)));
    else
        print(QStringLiteral("get device type fail!"));
}

void Velnor_Backend_Device_Type_Preset::rebuild()
{
    const bool dealer = m_api->odmId != -1;
    m_add->setEnabled(dealer);
    const QStringList wanted = dealer ? actionLabels() : QStringList();
    // The table was built with no actions, so without a dealer this comparison finds nothing to
    // change and the call is skipped.
    if (m_table->actions() != wanted)
        m_table->setActions(wanted);
}

QCoro::Task<Json> Velnor_Backend_Device_Type_Preset::getDevicePreset(int page)
{
    QPointer<Velnor_Backend_Device_Type_Preset> self(this);
    Velnor_API* api = m_api;
    const bool ok = co_await api->getDevicePreset();
    // self is tested before any member is touched. A failed request gives the table an empty
    // result and leaves m_page, m_total and m_totalPage as they were.
    if (!self || !ok)
        co_return Json{{"totalpage", 0}, {"data", Json::array()}, {"total", 0}};
    m_page = page;
    print(QStringLiteral("setpage callback --- %1").arg(page));
    Json rows = tableRows(api->devicePresetList);
    // The request takes no page number, so the total is simply the length of the list it loaded.
    m_total = int(rows.size());
    // Rounds up: were kPageSize 10, 21 presets would give (21 + 9) / 10 = 3 pages, 20 would give
    // 2, and none would give 0.
    m_totalPage = (m_total + kPageSize - 1) / kPageSize;
    co_return Json{{"totalpage", m_totalPage}, {"data", std::move(rows)}, {"total", m_total}};
}

// Also serves as the reload after a successful save or delete. The buttons are brought in line
// with odmId before the table fetches again.
void Velnor_Backend_Device_Type_Preset::onODMChange()
{
    rebuild();
    m_table->setPage(1);
}

// Looks through the raw list in the API object, where columns 3 and 4 hold the two ids, and not
// through the table's keyed rows. Both ids must match: with type 3 and product 12 present, type 3
// with product 13 is still free. The answer is only as fresh as the last load.
bool Velnor_Backend_Device_Type_Preset::checkPresetExists(int deviceTypeId, int productId) const
{
    for (const Json& row : m_api->devicePresetList)
        if (zo_be_form::cellInt(row, 3) == deviceTypeId && zo_be_form::cellInt(row, 4) == productId)
            return true;
    return false;
}

void Velnor_Backend_Device_Type_Preset::onAction(const QString& label, const Json& row)
{
    if (m_api->odmId == -1)
        return;
    // Actions are recognised by their displayed text, so the order in actionLabels() must stay in
    // step with the indexes used here.
    const QStringList labels = actionLabels();
    if (label == labels[0])
        editPreset(row);
    else if (label == labels[1])
        deletePreset(row);
}

void Velnor_Backend_Device_Type_Preset::refuseDuplicate()
{
    ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                zhen(QStringLiteral("预置服务包已经存在"), QStringLiteral("Preset service package already exists")), false, {}, this);
}

ZoDialog* Velnor_Backend_Device_Type_Preset::addPreset()
{
    if (m_api->odmId == -1)
        return nullptr;
    QPointer<Velnor_Backend_Device_Type_Preset> self(this);
    // Empty names and ids of -1 match nothing, so both boxes start on their first entry.
    return openDevicePresetEdit(m_api, QString(), QString(), -1, -1, this, [self](Json chosen) {
        print(QStringLiteral("preset editor: %1").arg(jsonText(chosen)));
        // An empty object is how the dialog reports Cancel or a dismissal.
        if (!self || !chosen.is_object() || chosen.empty())
            return;
        if (self->checkPresetExists(chosen.value("device_type_id", -1), chosen.value("product_id", -1))) {
            self->refuseDuplicate();
            return;
        }
        // An id of -1 marks a new preset; save also picks its failure message by it.
        self->save(-1, std::move(chosen));
    });
}

ZoDialog* Velnor_Backend_Device_Type_Preset::editPreset(const Json& row)
{
    // The ids are copied now because the callback runs after the dialog closes, when the row
    // reference may no longer be valid.
    const int id = zo_be_form::memberInt(row, "id");
    const int typeId = zo_be_form::memberInt(row, "device_type_id");
    const int productId = zo_be_form::memberInt(row, "benefits_package_id");
    QPointer<Velnor_Backend_Device_Type_Preset> self(this);
    return openDevicePresetEdit(m_api, jsonValueText(row, "product_name"), jsonValueText(row, "device_type"), productId, typeId,
                                this, [self, id, typeId, productId](Json chosen) {
                                    print(QStringLiteral("preset editor: %1").arg(jsonText(chosen)));
                                    if (!self || !chosen.is_object() || chosen.empty())
                                        return;
                                    const int newType = chosen.value("device_type_id", -1);
                                    const int newProduct = chosen.value("product_id", -1);
                                    // This test must come before the duplicate check: the edited
                                    // preset is itself in the list, so an unchanged choice would
                                    // be refused as a copy of itself.
                                    if (newType == typeId && newProduct == productId)
                                        return;  // nothing changed
                                    if (self->checkPresetExists(newType, newProduct)) {
                                        self->refuseDuplicate();
                                        return;
                                    }
                                    self->save(id, std::move(chosen));
                                });
}

// The choice is taken by value so that it lives in the coroutine, whatever the dialog callback
// does with its own.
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

// The row is taken by value because the caller passes a reference into the table model, which can
// change while the question is open.
QCoro::Task<> Velnor_Backend_Device_Type_Preset::deletePreset(Json row)
{
    QPointer<Velnor_Backend_Device_Type_Preset> self(this);
    Velnor_API* api = m_api;
    const int id = zo_be_form::memberInt(row, "id");
    const QString title = zhen(QStringLiteral("信息"), QStringLiteral("Information"));
    const QString question = zhen(QStringLiteral("是否确认删除设备预设服务？"),
                                  QStringLiteral("Are you sure you want to delete the device preset service?"));
    std::function<void(int)> noCallback;
    QCoro::Task<int> asking = ShowMessage(title, question, true, noCallback, this);
    const int answer = co_await std::move(asking);
    // The page can go away while the question is open and again during the request, so self is
    // tested after each wait. An answer other than Confirm leaves the preset alone.
    if (!self || answer != MessageResult::Confirm)
        co_return;
    const bool ok = co_await api->deleteDevicePreset(id);
    if (!self)
        co_return;
    if (ok)
        onODMChange();
    else
        ShowToast(zhen(QStringLiteral("删除设备预设服务失败"), QStringLiteral("Failed to delete device preset service")), this);
}
