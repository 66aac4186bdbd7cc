/*
 * Builds a form with two drop-down choices, device type and product, and returns the picked pair
 * of ids to whoever opened it. The constructor fills both boxes from lists the service client
 * already holds and fetches nothing, so those lists must be loaded first. Each item stores its
 * row's id, and Confirm reads the ids back from the boxes, not from the name members. A box
 * without usable rows is disabled; that one state yields id -1, shows the note and turns Confirm
 * off. The result leaves through finish() of the base form.
 */
#include "zo_be_device_type_preset_edit.h"

#include "backoffice/zo_be_form.h"
#include "service/zo_api.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "service/zo_log.h"
#include "gen_l10n/app_localizations.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using velnor::print;

namespace {

// Fills `box` with one item per row (text: column `nameColumn`, data: column 0, the id) and
// chooses the row of `wantedId`, else the first of `wantedName`, else the first row. With no
// rows it holds one disabled item saying so. Returns the chosen text.
QString fillPresetChoice(QComboBox* box, const Json& rows, size_t nameColumn, const QString& wantedName, int wantedId,
                         const QString& noneText)
{
    box->clear();
    int byId = -1, byName = -1;
    for (const Json& row : rows) {
        print(QStringLiteral("preset choice: %1").arg(jsonText(row)));
        const int id = zo_be_form::cellInt(row, 0);
        // A row that is no array, is too short for the name or has a negative id gets no item.
        // Item positions can therefore differ from row positions, which is why the matches below
        // come from count() - 1 and not from a row counter.
        if (!row.is_array() || row.size() <= nameColumn || id < 0)
            continue;
        const QString name = zo_be_form::cellText(row, nameColumn);
        box->addItem(name, id);
        // The first hit wins in both searches. With items (4, A), (7, B), (9, B), wantedId 9 and
        // wantedName B, byId becomes 2 and byName 1, and the id decides.
        if (byId < 0 && wantedId >= 0 && id == wantedId)
            byId = box->count() - 1;
        if (byName < 0 && !wantedName.isEmpty() && name == wantedName)
            byName = box->count() - 1;
    }
    if (box->count() == 0) {
        box->addItem(noneText);
        box->setEnabled(false);
        return QString();
    }
    box->setEnabled(true);
    box->setCurrentIndex(byId >= 0 ? byId : byName >= 0 ? byName : 0);
    return box->currentText();
}

int chosenPresetId(const QComboBox* box)
{
    if (!box->isEnabled() || box->currentIndex() < 0)
        return -1;
    bool ok = false;
    // An item added without an id gives an invalid QVariant, for which toInt sets ok to false and
    // returns 0. Without the test on ok that 0 would pass for an id.
    const int id = box->currentData().toInt(&ok);
    return ok ? id : -1;
}

}  // namespace

Zo_Backend_Device_Type_Preset_Edit::Zo_Backend_Device_Type_Preset_Edit(Velnor_API* api, QString productName, QString deviceType,
                                                                       int productId, int deviceTypeId, QWidget* parent)
    : Zo_BeEditForm(parent), m_api(api)
{
    setObjectName(QStringLiteral("Zo_Backend_Device_Type_Preset_Edit"));
    const zo_theme_color& c = zo_theme::theme();
    setStyleSheet(QStringLiteral("QLabel{color:%1;}").arg(c.text.name()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(10);

    // Each item carries its row's id: two rows of one name stay two choices. A choice replaces
    // the selected name `chosen`.
    auto choice = [this, column](const QString& name, const Json& rows, size_t nameColumn, const QString& wanted, int wantedId,
                                 const QString& noneText, QString* chosen) {
        auto* box = new QComboBox(this);
        box->setObjectName(name);
        box->setMinimumHeight(32);
        *chosen = fillPresetChoice(box, rows, nameColumn, wanted, wantedId, noneText);
        // activated fires for picks by the user only, so the starting name has to come from the
        // fill above. chosen points at a member of this form, and the connection ends with the
        // form, so the pointer stays valid.
        connect(box, &QComboBox::activated, this, [box, chosen](int index) { *chosen = box->itemText(index); });
        column->addWidget(box);
        return box;
    };
    m_typeChoice = choice(QStringLiteral("deviceType"), m_api->deviceTypeList, 2, deviceType, deviceTypeId,
                          zhen(QStringLiteral("没有设备类型"), QStringLiteral("No device types")), &m_deviceType);
    m_productChoice = choice(QStringLiteral("product"), m_api->benefitsList, 1, productName, productId,
                             zhen(QStringLiteral("没有商品"), QStringLiteral("No products")), &m_productName);
    print(QStringLiteral("%1----%2").arg(productName, m_productName));

    m_emptyNote = new QLabel(zhen(QStringLiteral("设备类型和商品都有之后才能设置预设服务"),
                                  QStringLiteral("A preset needs a device type and a product to choose from")),
                             this);
    m_emptyNote->setObjectName(QStringLiteral("emptyNote"));
    m_emptyNote->setWordWrap(true);
    column->addWidget(m_emptyNote);

    // confirmButton() is null until this call has run, so the enabling at the end of the
    // constructor has to follow it.
    addButtons(column, this, zhen(QStringLiteral("确定"), QStringLiteral("Confirm")), QStringLiteral("presetConfirm"),
               QStringLiteral("presetCancel"), [this] { confirm(); });
    column->addStretch();

    const bool choosable = m_typeChoice->isEnabled() && m_productChoice->isEnabled();
    m_emptyNote->setVisible(!choosable);
    confirmButton()->setEnabled(choosable);
}

int Zo_Backend_Device_Type_Preset_Edit::productId() const
{
    return chosenPresetId(m_productChoice);
}

int Zo_Backend_Device_Type_Preset_Edit::deviceTypeId() const
{
    return chosenPresetId(m_typeChoice);
}

Json Zo_Backend_Device_Type_Preset_Edit::result() const
{
    return Json{{"product_id", productId()}, {"device_type_id", deviceTypeId()}};
}

void Zo_Backend_Device_Type_Preset_Edit::confirm()
{
    // confirm() is public, so it tests the ids itself and does not rely on the button being
    // disabled.
    if (isDone() || productId() < 0 || deviceTypeId() < 0)
        return;
    finish(result());
}

ZoDialog* openDevicePresetEdit(Velnor_API* api, QString productName, QString deviceType, int productId, int deviceTypeId,
                               QWidget* context, std::function<void(Json)> done)
{
    auto* form = new Zo_Backend_Device_Type_Preset_Edit(api, std::move(productName), std::move(deviceType), productId, deviceTypeId);
    form->setFixedWidth(zo_be_form::fittedSize(context, 400, 200).width());
    return zo_be_edit_kit::showEditForm(context, QStringLiteral("presetDialog"),
                                        zhen(QStringLiteral("设备预设服务编辑"), QStringLiteral("Device Preset Service Editing")),
                                        form, std::move(done));
}
