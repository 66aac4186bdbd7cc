/*
 * Shows the supplier price list in a table and lets an operator add or edit an entry. The table
 * pulls its rows through getPriceBaseData, which has the API load its priceBaseList and then turns
 * that list into keyed rows. The same keys tie the parts together: the columns, the blank row for
 * a new entry and openEditor all use them. The editor's result goes to save, which completes the
 * pending request and starts it. The id travels beside the form and is not part of the editor's
 * fields.
 */
#include "zo_be_setup_pricebase.h"

#include "backoffice/zo_be_edit_kit.h"
#include "backoffice/zo_be_form.h"
#include "service/zo_api.h"
#include "kit/zo_common_overlay.h"
#include "service/zo_globalvar.h"
#include "backoffice/zo_pricebase_edit.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_be_table.h"

#include <QPushButton>
#include <QVBoxLayout>

Json Velnor_Backend_Setup_PriceBase::columns()
{
    return Json::array({zo_be_form::tableColumn(QStringLiteral("商品(模型)名称"), QStringLiteral("Product (Model) Name"), "model"),
                        zo_be_form::tableColumn(QStringLiteral("价格"), QStringLiteral("Price"), "manufacturer_price"),
                        zo_be_form::tableColumn(QStringLiteral("提供厂商"), QStringLiteral("Provider"), "manufacturer"),
                        zo_be_form::tableColumn(QStringLiteral("计价单位"), QStringLiteral("Pricing Unit"), "sales_unit"),
                        zo_be_form::tableColumn(QStringLiteral("计价数量"), QStringLiteral("Pricing Quantity"), "price_quantity"),
                        zo_be_form::tableColumn(QStringLiteral("操作"), QStringLiteral("Operation"), "operator")});
}

QStringList Velnor_Backend_Setup_PriceBase::actionLabels()
{
    return zo_be_edit_kit::editDeleteLabels();
}

Json Velnor_Backend_Setup_PriceBase::tableRows(const Json& entries)
{
    Json rows = Json::array();
    // A list that is no array gives an empty table, not an error.
    if (!entries.is_array())
        return rows;
    const char* keys[] = {"id", "model", "manufacturer_price", "manufacturer", "sales_unit", "price_quantity"};
    for (const Json& e : entries) {
        Json row = Json::object();
        for (size_t i = 0; i < 6; ++i) {
            // A short entry gives null for the cells it lacks, and an entry that is no array gives
            // null for all six, so each row still has every key. The id at position 0 keeps its
            // JSON type for recordId, while later numbers become text: a price of 12.5 turns into
            // "12.5".
            const Json v = e.is_array() && i < e.size() ? e[i] : Json(nullptr);
            // Numbers show in the text form of the number the service sent.
            row[keys[i]] = i == 0 || v.is_string() || v.is_null() ? v : Json(v.dump());
        }
        row["operator"] = "";
        rows.push_back(std::move(row));
    }
    return rows;
}

Velnor_Backend_Setup_PriceBase::Velnor_Backend_Setup_PriceBase(Velnor_API* api, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Velnor_Backend_Setup_PriceBase"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_add = zo_be_edit_kit::addHeader(column, zhen(QStringLiteral("供应商商品价格"), QStringLiteral("Supplier Product Price")),
                                      zhen(QStringLiteral("添加商品价格"), QStringLiteral("Add Product Price")), QStringLiteral("addPrice"),
                                      this);
    connect(m_add, &QPushButton::clicked, this, [this] {
        // A new entry uses the same editor as an existing one, so it needs a row with the five
        // keys openEditor reads. The amounts start as text because tableRows also delivers them as
        // text.
        openEditor(-1, Json{{"model", ""}, {"manufacturer_price", "0.0"}, {"manufacturer", ""}, {"sales_unit", ""}, {"price_quantity", "0.0"}},
                   true);
    });

    m_table = zo_be_edit_kit::rowTable(
        actionLabels(), [this](const QString& label, const Json& row) { onAction(label, row); }, columns(),
        [this](int page, Velnor_table_display*) { return getPriceBaseData(page); }, 1, 0, 0, 1280, this);
    m_table->setObjectName(QStringLiteral("priceTable"));
    // Index 1 relies on the order in actionLabels, just as onAction relies on index 0 being the
    // edit action.
    m_table->setDisabledActions({actionLabels()[1]},
                                zhen(QStringLiteral("暂不可用：服务尚未提供删除价格的接口"),
                                     QStringLiteral("Not available: the service offers no way to delete a price yet")));
    column->addWidget(m_table, 1);
}

QCoro::Task<Json> Velnor_Backend_Setup_PriceBase::getPriceBaseData(int page)
{
    // The section can be destroyed while the request is under way. After the wait only the local
    // API pointer is used, never a member, so the API object must outlive the request.
    QPointer<Velnor_Backend_Setup_PriceBase> self(this);
    Velnor_API* api = m_api;
    const bool ok = co_await api->getpricebaselist();
    if (!self || !ok)
        co_return zo_be_page_kit::failedPage();
    // The request takes no page and brings the whole list, so the page number has no bearing on
    // the rows.
    Q_UNUSED(page);
    co_return zo_be_edit_kit::wholeListPage(tableRows(api->priceBaseList));
}

void Velnor_Backend_Setup_PriceBase::onAction(const QString& label, const Json& row)
{
    if (label != actionLabels()[0])
        return;  // "Delete": shown disabled
    // Without a readable id the edit stops here. Falling back to -1 would save the change as a new
    // entry.
    const std::optional<int> id = zo_be_form::recordId(row, "id");
    if (!id) {
        zo_be_form::refuseUnreadableId(this);
        return;
    }
    openEditor(*id, row, false);
}

ZoDialog* Velnor_Backend_Setup_PriceBase::openEditor(int id, const Json& row, bool addMode)
{
    auto* editor = new Zo_PriceBase_Edit(jsonValueText(row, "model"), jsonValueText(row, "manufacturer_price"),
                                         jsonValueText(row, "manufacturer"), jsonValueText(row, "sales_unit"),
                                         jsonValueText(row, "price_quantity"), addMode);
    // The callback may run after this section is gone; the guarded pointer then drops the save.
    QPointer<Velnor_Backend_Setup_PriceBase> self(this);
    return zo_be_edit_kit::openEditorDialog(this, QStringLiteral("priceDialog"),
                                            zhen(QStringLiteral("供应商商品价格"), QStringLiteral("Supplier Product Price")), editor,
                                            [self, id](const Json& result, ZoDialogSave sending) {
                                                if (self)
                                                    self->save(id, result, std::move(sending));
                                            });
}

void Velnor_Backend_Setup_PriceBase::save(int id, const Json& result, ZoDialogSave sending)
{
    Velnor_API* api = m_api;
    const double price = jsonString(result, "manufacturer_price").toDouble();
    const double quantity = jsonString(result, "price_quantity").toDouble();
    const QString model = jsonString(result, "model");
    const QString manufacturer = jsonString(result, "manufacturer");
    const QString unit = jsonString(result, "sales_unit");
    // Captures copies of the values and the API pointer instead of this, so the request does not
    // depend on the section still existing.
    sending.send = [api, id, model, manufacturer, unit, price, quantity] {
        return api->updatepricebase(id, model, manufacturer, unit, price, quantity);
    };
    zo_be_edit_kit::tableSave(sending, m_table, zhen(QStringLiteral("保存价格成功"), QStringLiteral("Price saved successfully")),
                              zhen(QStringLiteral("保存价格失败"), QStringLiteral("Failed to save the price")));
    // The save is moved away here, so its request, table and messages must be set before this
    // call.
    zoStartSave(std::move(sending));
}
