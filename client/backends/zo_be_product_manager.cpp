/*
 * Lists the selected dealer's products in a table and lets the user add, edit and delete them.
 * Positional rows from the service pass through tableRows(), whose keyed rows carry the visible
 * columns and also values for the editor. An odmId of -1 stands for no chosen dealer; rebuild()
 * then disables the add button and removes the row actions. A successful save or deletion ends in
 * onODMChange(), which sets the table to page 1, while a failed one shows a toast.
 */
#include "zo_be_product_manager.h"

#include "backends/zo_be_benefits_edit.h"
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

// The field names match keys written by tableRows(), so a rename has to be made in both places.
Json Velnor_Backend_Product_Manager::columns()
{
    return Json::array({
        Json{{"title", toStd(zhen(QStringLiteral("商品名称"), QStringLiteral("Product Name")))}, {"field", "name"}},
        Json{{"title", toStd(zhen(QStringLiteral("商品描述"), QStringLiteral("Product Description")))}, {"field", "description"}, {"width", 500}},
        Json{{"title", toStd(zhen(QStringLiteral("商品价格"), QStringLiteral("Product Price")))}, {"field", "price"}},
        Json{{"title", toStd(zhen(QStringLiteral("操作"), QStringLiteral("Operation")))}, {"field", "operator"}},
    });
}

// The order matters: onAction() takes the first label for editing and the second for deleting.
QStringList Velnor_Backend_Product_Manager::actionLabels()
{
    return {zhen(QStringLiteral("编辑"), QStringLiteral("Edit")), zhen(QStringLiteral("删除"), QStringLiteral("Delete"))};
}

// Turns positional rows into keyed ones. Keys without a column, such as id and cost_price, travel
// along for editProduct() and deleteProduct(). Missing cells become null: [7, "Pro", "Text", 990]
// gives id 7, name "Pro" and price 990, with cost_price and the later keys null. Input that is no
// array gives an empty table.
Json Velnor_Backend_Product_Manager::tableRows(const Json& products)
{
    Json rows = Json::array();
    if (!products.is_array())
        return rows;
    auto at = [](const Json& row, size_t i) { return row.is_array() && i < row.size() ? row[i] : Json(nullptr); };
    for (const Json& p : products)
        rows.push_back(Json{{"name", at(p, 1)},
                            {"description", at(p, 2)},
                            {"price", at(p, 3)},
                            {"operator", ""},
                            {"id", at(p, 0)},
                            {"cost_price", at(p, 4)},
                            {"status", at(p, 5)},
                            {"apple_product", at(p, 9)},
                            {"apple_product_id", at(p, 10)},
                            {"model", at(p, 11)},
                            {"issubscriber", at(p, 12)},
                            {"subgroupid", at(p, 13)}});
    return rows;
}

Velnor_Backend_Product_Manager::Velnor_Backend_Product_Manager(Velnor_API* api, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Velnor_Backend_Product_Manager"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(8);
    m_add = zo_be_form::textButton(zhen(QStringLiteral("添加商品"), QStringLiteral("Add Product")), QStringLiteral("addProduct"), this);
    connect(m_add, &QPushButton::clicked, this, [this] { addProduct(); });
    column->addWidget(zo_be_form::heading(zhen(QStringLiteral("商品设置"), QStringLiteral("Product Settings")), 22, m_add, this));

    // The table starts without actions; rebuild() sets them once both m_add and m_table exist. The
    // row handler reads m_table, which is assigned only when this construction has finished.
    m_table = new Velnor_table_display(
        QStringList(),
        [this](const QString& label, int row) {
            // The row number is checked against the rows the model holds now, so a number outside
            // them is ignored.
            const Json& rows = m_table->model()->rows();
            if (row >= 0 && size_t(row) < rows.size())
                onAction(label, rows[size_t(row)]);
        },
        columns(), [this](int page, Velnor_table_display*) { return getProductData(page); }, m_page, m_total, m_totalPage, 1280,
        this);
    m_table->setObjectName(QStringLiteral("productTable"));
    column->addWidget(m_table, 1);
    rebuild();
    init();
}

// Asks the API for the product types and logs the outcome. Nothing after the wait touches the
// page, so no QPointer is needed here.
QCoro::Task<> Velnor_Backend_Product_Manager::init()
{
    Velnor_API* api = m_api;
    const bool ok = co_await api->getProductType();
    print(ok ? QStringLiteral("get product type list success") : QStringLiteral("get product type list fail!"));
}

void Velnor_Backend_Product_Manager::rebuild()
{
    const bool dealer = m_api->odmId != -1;
    m_add->setEnabled(dealer);
    const QStringList wanted = dealer ? actionLabels() : QStringList();
    // The actions are set again only when they differ, so a change from one dealer to another
    // leaves them in place.
    if (m_table->actions() != wanted)
        m_table->setActions(wanted);
}

// Fetches the products for the table. getBenefitsList() takes no page, so the total counts the
// whole list, and the page number is only remembered and logged.
QCoro::Task<Json> Velnor_Backend_Product_Manager::getProductData(int page)
{
    QPointer<Velnor_Backend_Product_Manager> self(this);
    Velnor_API* api = m_api;
    const bool ok = co_await api->getBenefitsList();
    // A failed request, or a page destroyed meanwhile, gives an empty result and leaves the stored
    // page and totals unchanged.
    if (!self || !ok)
        co_return Json{{"totalpage", 0}, {"data", Json::array()}, {"total", 0}};
    m_page = page;
    print(QStringLiteral("setpage callback --- %1").arg(page));
    Json rows = tableRows(api->benefitsList);
    m_total = int(rows.size());
    // Rounds up: with a page size of 50, 51 products would give (51 + 49) / 50 = 2 pages, and an
    // empty list gives 0.
    m_totalPage = (m_total + kPageSize - 1) / kPageSize;
    co_return Json{{"totalpage", m_totalPage}, {"data", std::move(rows)}, {"total", m_total}};
}

void Velnor_Backend_Product_Manager::onODMChange()
{
    print(QStringLiteral("product manager: dealer %1").arg(m_api->odmId));
    rebuild();
    m_table->setPage(1);
}

void Velnor_Backend_Product_Manager::onAction(const QString& label, const Json& row)
{
    // A row pressed while no dealer is chosen any more does nothing.
    if (m_api->odmId == -1)
        return;
    // The label is compared as text, so the language must be the one in use when rebuild() set the
    // actions; a label that matches neither does nothing.
    const QStringList labels = actionLabels();
    if (label == labels[0])
        editProduct(row);
    else if (label == labels[1])
        deleteProduct(row);
}

// Returns nullptr when no dealer is chosen, so a caller has to check before using the dialog.
ZoDialog* Velnor_Backend_Product_Manager::addProduct()
{
    if (m_api->odmId == -1)
        return nullptr;
    return openEditor(Zo_BenefitsEditInput());
}

ZoDialog* Velnor_Backend_Product_Manager::editProduct(const Json& row)
{
    return openEditor(Zo_BenefitsEditInput::fromRow(row));
}

ZoDialog* Velnor_Backend_Product_Manager::openEditor(Zo_BenefitsEditInput input)
{
    QPointer<Velnor_Backend_Product_Manager> self(this);
    // Read before input is moved into the dialog; save() later uses it to choose between the edit
    // and add failure messages.
    const bool edit = !input.isNew;
    return openBenefitsEdit(m_api, std::move(input), this, [self, edit](Json product) {
        print(QStringLiteral("product editor: %1").arg(jsonText(product)));
        // The dialog's callback may come after the page has gone. An empty product, or one that is
        // no object, ends without a save.
        if (self && product.is_object() && !product.empty())
            self->save(std::move(product), edit);
    });
}

// The product is taken by value, so it stays alive in the coroutine frame while the request runs.
QCoro::Task<> Velnor_Backend_Product_Manager::save(Json product, bool edit)
{
    QPointer<Velnor_Backend_Product_Manager> self(this);
    Velnor_API* api = m_api;
    const bool ok = co_await api->updateBenifits(product);
    print(QStringLiteral("updatebenifits: %1").arg(ok ? "true" : "false"));
    if (!self)
        co_return;
    if (ok) {
        onODMChange();
        co_return;
    }
    ShowToast(edit ? zhen(QStringLiteral("编辑商品失败"), QStringLiteral("Failed to edit product"))
                   : zhen(QStringLiteral("添加商品失败"), QStringLiteral("Failed to add product")),
              this);
}

// Deletes after a confirmation. The row is a copy because the table may load other rows while the
// question is open, and the id is taken from it before the wait.
QCoro::Task<> Velnor_Backend_Product_Manager::deleteProduct(Json row)
{
    QPointer<Velnor_Backend_Product_Manager> self(this);
    Velnor_API* api = m_api;
    const int id = zo_be_form::memberInt(row, "id");
    const QString title = zhen(QStringLiteral("信息"), QStringLiteral("Information"));
    const QString question = zhen(QStringLiteral("确定删除此商品吗？"), QStringLiteral("Are you sure you want to delete this product?"));
    std::function<void(int)> noCallback;
    QCoro::Task<int> asking = ShowMessage(title, question, true, noCallback, this);
    const int answer = co_await std::move(asking);
    if (!self || answer != MessageResult::Confirm)
        co_return;
    const bool ok = co_await api->deleteBenefits(id);
    if (!self)
        co_return;
    if (ok)
        onODMChange();
    else
        ShowToast(zhen(QStringLiteral("删除商品失败"), QStringLiteral("Failed to delete product")), this);
}
