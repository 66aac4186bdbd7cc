/*
 * Lets the user pair a device type with a product and reports the pair's ids. The form fills both
 * boxes once, at construction, from the lists in the API object, so those must be loaded before it
 * opens. Confirm and Cancel share m_done, so only the first of them reaches onDone.
 * openDevicePresetEdit puts the form in a dialog and joins Confirm, Cancel and dismissal into one
 * callback that runs at most once, with an empty object standing for no choice.
 */
#include "zo_be_device_type_preset_edit.h"

#include "backends/zo_be_form.h"
#include "common/zo_api.h"
#include "common/zo_common_overlay.h"
#include "common/zo_globalvar.h"
#include "common/zo_log.h"
#include "gen_l10n/app_localizations.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

using velnor::print;

namespace {

// Fills `box` with one item per row (text: column `nameColumn`, data: column 0, the id) and
// chooses the row of `wantedId`, else the first of `wantedName`, else the first row. With no
// rows it holds one disabled item saying so. Returns the chosen text.
QString fillPresetChoice(QComboBox* box, const Json& rows, size_t nameColumn, const QString& wantedName, int wantedId,
                         const QString& noneText)
{
    box->clear();
    // Positions of the first matches in the box; -1 means none found yet.
    int byId = -1, byName = -1;
    for (const Json& row : rows) {
        print(QStringLiteral("preset choice: %1").arg(jsonText(row)));
        const int id = zo_be_form::cellInt(row, 0);
        // Rows without a name cell or with a negative id are left out, since a negative id means
        // "nothing chosen" to chosenPresetId and confirm.
        if (!row.is_array() || row.size() <= nameColumn || id < 0)
            continue;
        const QString name = zo_be_form::cellText(row, nameColumn);
        box->addItem(name, id);
        // The position comes from the box and not from the row number, because skipped rows shift
        // it: if the second of three rows is skipped, the third sits at index 1.
        if (byId < 0 && wantedId >= 0 && id == wantedId)
            byId = box->count() - 1;
        if (byName < 0 && !wantedName.isEmpty() && name == wantedName)
            byName = box->count() - 1;
    }
    if (box->count() == 0) {
        box->addItem(noneText);
        // Being disabled is the sign that there is no real choice; chosenPresetId and the form's
        // constructor both read it.
        box->setEnabled(false);
        return QString();
    }
    box->setEnabled(true);
    // The id wins over the name because names can repeat. For id 5 named "A" and rows (4, "A"),
    // (5, "A"), byName is 0 and byId is 1, so the second is chosen.
    box->setCurrentIndex(byId >= 0 ? byId : byName >= 0 ? byName : 0);
    return box->currentText();
}

// Gives -1 for the "nothing available" entry, for a box without a selection and for an item whose
// data is not a number.
int chosenPresetId(const QComboBox* box)
{
    if (!box->isEnabled() || box->currentIndex() < 0)
        return -1;
    bool ok = false;
    const int id = box->currentData().toInt(&ok);
    return ok ? id : -1;
}

}  // namespace

Zo_Backend_Device_Type_Preset_Edit::Zo_Backend_Device_Type_Preset_Edit(Velnor_API* api, QString productName, QString deviceType,
                                                                       int productId, int deviceTypeId, QWidget* parent)
    : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Zo_Backend_Device_Type_Preset_Edit"));
    const zo_theme_color& c = zo_theme::theme();
    setStyleSheet(QStringLiteral("QLabel{color:%1;}").arg(c.text.name()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(10);

    // Each item carries its row's id: two rows of one name stay two choices.
    m_typeChoice = new QComboBox(this);
    m_typeChoice->setObjectName(QStringLiteral("deviceType"));
    m_typeChoice->setMinimumHeight(32);
    // Device types have their name in column 2, products in column 1; both have the id in column
    // 0.
    m_deviceType = fillPresetChoice(m_typeChoice, m_api->deviceTypeList, 2, deviceType, deviceTypeId,
                                    zhen(QStringLiteral("没有设备类型"), QStringLiteral("No device types")));
    // activated fires only when the user picks an item, not on setCurrentIndex, so the starting
    // text has to come from fillPresetChoice's return value.
    connect(m_typeChoice, &QComboBox::activated, this, [this](int index) { m_deviceType = m_typeChoice->itemText(index); });
    column->addWidget(m_typeChoice);

    m_productChoice = new QComboBox(this);
    m_productChoice->setObjectName(QStringLiteral("product"));
    m_productChoice->setMinimumHeight(32);
    m_productName = fillPresetChoice(m_productChoice, m_api->benefitsList, 1, productName, productId,
                                     zhen(QStringLiteral("没有商品"), QStringLiteral("No products")));
    connect(m_productChoice, &QComboBox::activated, this, [this](int index) { m_productName = m_productChoice->itemText(index); });
    column->addWidget(m_productChoice);
    print(QStringLiteral("%1----%2").arg(productName, m_productName));

    m_emptyNote = new QLabel(zhen(QStringLiteral("设备类型和商品都有之后才能设置预设服务"),
                                  QStringLiteral("A preset needs a device type and a product to choose from")),
                             this);
    m_emptyNote->setObjectName(QStringLiteral("emptyNote"));
    m_emptyNote->setWordWrap(true);
    column->addWidget(m_emptyNote);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    m_confirm = zo_be_form::textButton(zhen(QStringLiteral("确定"), QStringLiteral("Confirm")), QStringLiteral("presetConfirm"), this);
    connect(m_confirm, &QPushButton::clicked, this, &Zo_Backend_Device_Type_Preset_Edit::confirm);
    buttons->addWidget(m_confirm);
    m_cancel = zo_be_form::plainButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), QStringLiteral("presetCancel"), this);
    connect(m_cancel, &QPushButton::clicked, this, &Zo_Backend_Device_Type_Preset_Edit::cancel);
    buttons->addWidget(m_cancel);
    column->addLayout(buttons);
    column->addStretch();

    // Can only be worked out once both boxes are filled. One empty list is enough to show the note
    // and block Confirm.
    const bool choosable = m_typeChoice->isEnabled() && m_productChoice->isEnabled();
    m_emptyNote->setVisible(!choosable);
    m_confirm->setEnabled(choosable);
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
    // The ids are tested here as well as through the button's state, because confirm() is public
    // and can be called directly.
    if (m_done || productId() < 0 || deviceTypeId() < 0)
        return;
    // Set before the callback runs, so that a confirm or cancel triggered from within it does
    // nothing.
    m_done = true;
    // Calls a copy, so the function stays alive even if the callback destroys the form or replaces
    // onDone.
    if (auto done = onDone)
        done(result());
}

void Zo_Backend_Device_Type_Preset_Edit::cancel()
{
    if (m_done)
        return;
    m_done = true;
    // An empty optional tells the receiver that nothing was chosen, as opposed to a result with
    // ids.
    if (auto done = onDone)
        done(std::nullopt);
}

ZoDialog* openDevicePresetEdit(Velnor_API* api, QString productName, QString deviceType, int productId, int deviceTypeId,
                               QWidget* context, std::function<void(Json)> done)
{
    QPointer<ZoDialog> dialog = new ZoDialog(context);
    dialog->setObjectName(QStringLiteral("presetDialog"));
    dialog->setTitle(zhen(QStringLiteral("设备预设服务编辑"), QStringLiteral("Device Preset Service Editing")));
    auto* form = new Zo_Backend_Device_Type_Preset_Edit(api, std::move(productName), std::move(deviceType), productId, deviceTypeId);
    // Only the width is fixed; the height is left to the layout, since the note may or may not be
    // showing.
    form->setFixedWidth(zo_be_form::fittedSize(context, 400, 200).width());
    // Shared through a pointer because finish is copied into two callbacks; a plain bool would
    // give each copy its own flag and done could run twice.
    auto finished = std::make_shared<bool>(false);
    auto finish = [finished, done](Json result) {
        if (*finished)
            return;
        *finished = true;
        if (done)
            done(std::move(result));
    };
    // The dialog is told to close before done runs, so a message or toast raised by done comes
    // after the editor has finished. The QPointer covers a dialog that is already gone.
    form->onDone = [dialog, finish](std::optional<Json> result) {
        if (dialog)
            dialog->finish();
        // Cancel's empty optional becomes an empty object here, the same value a dismissal gives,
        // so callers need a single test.
        finish(result ? *result : Json::object());
    };
    dialog->onDismiss = [finish] { finish(Json::object()); };
    dialog->setContent(form);
    dialog->open();
    // The QPointer turns into a plain pointer, which is null if the dialog was destroyed during
    // open().
    return dialog;
}
