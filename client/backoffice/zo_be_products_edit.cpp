/*
 * Collects one product line and hands it to the caller as a JSON map. The constructor fills the
 * type choice from the product types the API object already holds, then builds the text fields in
 * the order of the Field enum, which indexes the fields, their errors and the tables of names and
 * messages. Confirming runs validate() and, if that passes, finishes the form with lineMap().
 */
#include "zo_be_products_edit.h"
#include "kit/zo_field_message.h"

#include "backoffice/zo_be_form.h"
#include "service/zo_api.h"
#include "service/zo_globalvar.h"
#include "service/zo_log.h"
#include "gen_l10n/app_localizations.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using velnor::print;

// Serves as the caption and, for the monthly quantity and the validity, also as the message for an
// empty field. FieldCount is no field and gives an empty text.
QString Zo_Backend_Product_Edit::label(Field field)
{
    switch (field) {
    case Description:
        return zhen(QStringLiteral("商品说明"), QStringLiteral("Product Description"));
    case SalesUnit:
        return zhen(QStringLiteral("计价单位"), QStringLiteral("Pricing Unit"));
    case PriceQuantity:
        return zhen(QStringLiteral("计价数量"), QStringLiteral("Pricing Quantity"));
    case MonthQuantity:
        return zhen(QStringLiteral("每月数量"), QStringLiteral("Monthly quantity"));
    case Validity:
        return zhen(QStringLiteral("有效期"), QStringLiteral("Valitity"));
    case FieldCount:
        break;
    }
    return QString();
}

// The constructor compares this text with the names in the service's list, so the preselection
// depends on the interface language matching the language of those names.
QString Zo_Backend_Product_Edit::defaultType()
{
    return zhen(QStringLiteral("AI豆"), QStringLiteral("AI Coins"));
}

Zo_Backend_Product_Edit::Zo_Backend_Product_Edit(Velnor_API* api, QWidget* parent)
    : Zo_BeEditForm(parent), m_api(api), m_productType(defaultType())
{
    setObjectName(QStringLiteral("Zo_Backend_Product_Edit"));
    QWidget* content = nullptr;
    QVBoxLayout* column = scrollingColumn(QStringLiteral("lineFormContent"), &content);

    // The service's product types; each item carries its type id, so two types of one name
    // stay two choices.
    m_type = new QComboBox(content);
    m_type->setObjectName(QStringLiteral("productType"));
    m_type->setMinimumHeight(32);
    int start = -1;
    for (const Json& row : m_api->productTypeList) {
        print(QStringLiteral("product type: %1").arg(jsonText(row)));
        const int id = zo_be_form::cellInt(row, 0);
        const QString name = zo_be_form::cellText(row, 1);
        // A row that is no array, is too short or has no name is left out. Positions in the choice
        // can thus differ from those in the list.
        if (!row.is_array() || row.size() < 2 || name.isEmpty())
            continue;
        m_type->addItem(name, id);
        // The first match wins. With the rows [3, ""] and [5, "AI Coins"] in English, the first is
        // skipped, the second becomes item 0, and start is 0.
        if (start < 0 && name == m_productType)
            start = m_type->count() - 1;
    }
    // QComboBox selects the first item added while it has no placeholder text, so -1 must be set
    // explicitly when the default type is not found. Otherwise an arbitrary type would look
    // chosen.
    m_type->setCurrentIndex(start);
    m_type->setPlaceholderText(zhen(QStringLiteral("请选择商品类型"), QStringLiteral("Please choose a product type")));
    // The activated signal comes only from the user's choice, not from setCurrentIndex(). The
    // handler clears the type error at once, without waiting for the next confirmation.
    connect(m_type, &QComboBox::activated, this, [this](int index) {
        m_productType = m_type->itemText(index);
        zo_be_form::showError(m_typeError, QString());
    });
    column->addWidget(m_type);
    m_typeError = new Zo_FieldMessage(content);
    m_typeError->setObjectName(QStringLiteral("productTypeError"));
    column->addWidget(m_typeError);
    column->addSpacing(4);

    // The order must follow the Field enum, because the loop uses one index for names, captions,
    // fields and errors.
    static const char* const names[FieldCount] = {"product_description", "sales_unit", "price_quantity", "month_quantity",
                                                  "valitity"};
    for (int i = 0; i < FieldCount; ++i) {
        const Field f = Field(i);
        // The two quantities start as "0.0" and "0", so they pass the check for empty fields even
        // if the operator leaves them alone.
        const QString initial = f == PriceQuantity ? QStringLiteral("0.0") : f == MonthQuantity ? QStringLiteral("0") : QString();
        // Puts the check box directly above the monthly quantity. The box only sets m_monthly; it
        // neither disables nor clears that field.
        if (f == MonthQuantity) {
            m_monthlyBox = new QCheckBox(zhen(QStringLiteral("按月结算"), QStringLiteral("Monthly Billing")), content);
            m_monthlyBox->setObjectName(QStringLiteral("monthed"));
            connect(m_monthlyBox, &QCheckBox::toggled, this, [this](bool on) { m_monthly = on; });
            column->addWidget(m_monthlyBox);
            column->addSpacing(4);
        }
        m_fields[i] = zo_be_form::captionedField(label(f), initial, QString::fromLatin1(names[i]), column, content, &m_errors[i]);
        column->addSpacing(4);
    }

    addButtons(column, content, zhen(QStringLiteral("确定"), QStringLiteral("Confirm")), QStringLiteral("lineConfirm"),
               QStringLiteral("lineCancel"), [this] { confirm(); });
    column->addStretch();
}

// Reads the id stored with the item, not the name, and gives -1 both for no selection and for item
// data that is not a number.
int Zo_Backend_Product_Edit::productTypeId() const
{
    const int index = m_type->currentIndex();
    if (index < 0)
        return -1;
    bool ok = false;
    const int id = m_type->itemData(index).toInt(&ok);
    return ok ? id : -1;
}

bool Zo_Backend_Product_Edit::validate()
{
    // A null entry means that the field's label is shown as its message. Both tables follow the
    // Field enum.
    static const char* const zhMessages[FieldCount] = {"请输入商品说明", "请输入计价单位", "请输入计价数量", nullptr, nullptr};
    static const char* const enMessages[FieldCount] = {"Please enter product description", "Please enter pricing unit",
                                                       "Please enter pricing quantity", nullptr, nullptr};
    bool ok = true;
    for (int i = 0; i < FieldCount; ++i) {
        QString message;
        if (m_fields[i]->text().isEmpty())
            // The monthly quantity and the validity are asked for by their own labels.
            message = zhMessages[i] ? zhen(QString::fromUtf8(zhMessages[i]), QString::fromUtf8(enMessages[i])) : label(Field(i));
        // showError() stands before "&& ok" on purpose: the other way round, the first failure
        // would skip the remaining calls. With description and validity both empty, both messages
        // appear, and a field that has been corrected loses its old one.
        ok = zo_be_form::showError(m_errors[i], message) && ok;
    }
    // A line without a type of the service's list would reach the service as type -1.
    const QString typeMessage = productTypeId() < 0 ? zhen(QStringLiteral("请选择商品类型"), QStringLiteral("Please choose a product type"))
                                                    : QString();
    ok = zo_be_form::showError(m_typeError, typeMessage) && ok;
    return ok;
}

// The quantities go out as the text that was typed, so an untouched pricing quantity is the string
// "0.0", not a number. The monthly quantity is included even when monthly billing is off.
Json Zo_Backend_Product_Edit::lineMap() const
{
    return Json{{"product_description", toStd(m_fields[Description]->text())},
                {"product_type", productTypeId()},
                {"sales_unit", toStd(m_fields[SalesUnit]->text())},
                {"price_quantity", toStd(m_fields[PriceQuantity]->text())},
                {"monthed", m_monthly},
                {"month_quantity", toStd(m_fields[MonthQuantity]->text())},
                {"valitity", toStd(m_fields[Validity]->text())}};
}

// A form that is already done is not finished a second time, so a repeated click delivers no
// second line. If the check fails, the form stays open with its messages.
void Zo_Backend_Product_Edit::confirm()
{
    if (isDone() || !validate())
        return;
    finish(lineMap());
}

// The form is created without a parent and handed to showEditForm() together with the callback.
// Its fixed size is 420 by 480 as adjusted by fittedSize() for the given context.
ZoDialog* openProductLineEdit(Velnor_API* api, QWidget* context, std::function<void(Json)> done)
{
    auto* form = new Zo_Backend_Product_Edit(api);
    form->setFixedSize(zo_be_form::fittedSize(context, 420, 480));
    return zo_be_edit_kit::showEditForm(context, QStringLiteral("productLineDialog"),
                                        zhen(QStringLiteral("编辑商品"), QStringLiteral("Edit Product")), form, std::move(done));
}
