/*
 * Shows the chosen dealer's products in a table and lets the operator add, edit and delete them.
 * The table asks getProductData() for its rows, which fetches the list through the API object and
 * turns it into keyed rows. A row's action arrives in onAction() and goes on to editProduct() or
 * deleteProduct(); adding and editing meet in openEditor() and then save(). A successful save or
 * deletion ends in onODMChange(), so the table is filled from the service again, not patched in
 * place. Coroutines that touch the widget after an await check a QPointer first, because it can be
 * deleted while a request runs.
 */
#include "zo_be_product_manager.h"

#include "backoffice/zo_be_benefits_edit.h"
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

// The four keys used here are also the first four that tableRows() writes, so a key has to be
// renamed in both places.
Json Velnor_Backend_Product_Manager::columns()
{
    return Json::array({
        zo_be_form::tableColumn(QStringLiteral("商品名称"), QStringLiteral("Product Name"), "name"),
        zo_be_form::tableColumn(QStringLiteral("商品描述"), QStringLiteral("Product Description"), "description", 500),
        zo_be_form::tableColumn(QStringLiteral("商品价格"), QStringLiteral("Product Price"), "price"),
        zo_be_form::tableColumn(QStringLiteral("操作"), QStringLiteral("Operation"), "operator"),
    });
}

QStringList Velnor_Backend_Product_Manager::actionLabels()
{
    return zo_be_edit_kit::editDeleteLabels();
}

// Each pair gives a row field and its position in the service's row: the id is at 0, the price at
// 3. "operator" has -1 because it is no value of the service. The fields that columns() does not
// show still travel with the row: editProduct() and deleteProduct() read "id" from it, and the
// editor's input is built from the whole row.
Json Velnor_Backend_Product_Manager::tableRows(const Json& products)
{
    return zo_be_edit_kit::keyedRows(products, {{"name", 1},
                                                {"description", 2},
                                                {"price", 3},
                                                {"operator", -1},
                                                {"id", 0},
                                                {"cost_price", 4},
                                                {"status", 5},
                                                {"apple_product", 9},
                                                {"apple_product_id", 10},
                                                {"model", 11},
                                                {"issubscriber", 12},
                                                {"subgroupid", 13}});
}

Velnor_Backend_Product_Manager::Velnor_Backend_Product_Manager(Velnor_API* api, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Velnor_Backend_Product_Manager"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(8);
    // The button is made before the heading because the heading takes it as an argument, and
    // rebuild() needs it as well.
    m_add = zo_be_form::textButton(zhen(QStringLiteral("添加商品"), QStringLiteral("Add Product")), QStringLiteral("addProduct"), this);
    connect(m_add, &QPushButton::clicked, this, [this] { addProduct(); });
    column->addWidget(zo_be_form::heading(zhen(QStringLiteral("商品设置"), QStringLiteral("Product Settings")), 22, m_add, this));

    // The table starts without action labels; rebuild() supplies them according to the dealer.
    // Both callbacks capture this, and the table is a child of this widget.
    m_table = zo_be_edit_kit::rowTable(
        QStringList(), [this](const QString& label, const Json& row) { onAction(label, row); }, columns(),
        [this](int page, Velnor_table_display*) { return getProductData(page); }, m_count.page, m_count.total,
        m_count.totalPage, 1280, this);
    m_table->setObjectName(QStringLiteral("productTable"));
    column->addWidget(m_table, 1);
    // This has to come after m_add and m_table are set, since rebuild() passes both pointers on
    // and neither has a default value.
    rebuild();
    init();
}

// A QCoro task starts running at once, so the constructor can call this and drop the result. After
// the await only the success flag is used and no member, which is why no QPointer is needed here.
QCoro::Task<> Velnor_Backend_Product_Manager::init()
{
    Velnor_API* api = m_api;
    const bool ok = co_await api->getProductType();
    print(ok ? QStringLiteral("get product type list success") : QStringLiteral("get product type list fail!"));
}

void Velnor_Backend_Product_Manager::rebuild()
{
    zo_be_edit_kit::offerWhileDealer(m_api, m_add, m_table, actionLabels());
}

// The benefits list is read from the API object straight after the await, with no further
// suspension in between that could let another reply replace it. A failed request and a deleted
// widget both give the failed page, and m_count is then left as it was.
QCoro::Task<Json> Velnor_Backend_Product_Manager::getProductData(int page)
{
    QPointer<Velnor_Backend_Product_Manager> self(this);
    Velnor_API* api = m_api;
    const bool ok = co_await api->getBenefitsList();
    if (!self || !ok)
        co_return zo_be_page_kit::failedPage();
    print(QStringLiteral("setpage callback --- %1").arg(page));
    co_return m_count.take(page, tableRows(api->benefitsList));
}

// The actions are brought in line with the new dealer before the table goes to page 1. save() and
// deleteProduct() use the same path as their reload after a success.
void Velnor_Backend_Product_Manager::onODMChange()
{
    print(QStringLiteral("product manager: dealer %1").arg(m_api->odmId));
    rebuild();
    m_table->setPage(1);
}

void Velnor_Backend_Product_Manager::onAction(const QString& label, const Json& row)
{
    zo_be_edit_kit::dealerRowAction(
        m_api, label, [this, row] { editProduct(row); }, [this, row] { deleteProduct(row); });
}

ZoDialog* Velnor_Backend_Product_Manager::addProduct()
{
    // A dealer id of -1 means that no dealer is chosen, and then no editor opens. Callers must
    // expect a null dialog.
    if (m_api->odmId == -1)
        return nullptr;
    return openEditor(Zo_BenefitsEditInput());
}

ZoDialog* Velnor_Backend_Product_Manager::editProduct(const Json& row)
{
    // The id is checked before the editor opens, so that an edit is not begun for a record that
    // cannot be identified. The caller gets null in that case.
    if (!zo_be_form::recordId(row, "id")) {
        zo_be_form::refuseUnreadableId(this);
        return nullptr;
    }
    return openEditor(Zo_BenefitsEditInput::fromRow(row));
}

ZoDialog* Velnor_Backend_Product_Manager::openEditor(Zo_BenefitsEditInput input)
{
    QPointer<Velnor_Backend_Product_Manager> self(this);
    // This must be read before the input is moved into the call below. The flag later only selects
    // the failure text in save().
    const bool edit = !input.isNew;
    return openBenefitsEdit(m_api, std::move(input), this, [self, edit](Json product) {
        print(QStringLiteral("product editor: %1").arg(jsonText(product)));
        // An empty map or a value that is not an object means there is nothing to save. The
        // QPointer covers an answer that arrives after this widget is gone.
        if (self && product.is_object() && !product.empty())
            self->save(std::move(product), edit);
    });
}

// Adding and editing send the same request. The product is taken by value, so it lives in the
// coroutine's frame for the whole await.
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

QCoro::Task<> Velnor_Backend_Product_Manager::deleteProduct(Json row)
{
    Velnor_API* api = m_api;
    const std::optional<int> read = zo_be_form::recordId(row, "id");
    if (!read) {
        zo_be_form::refuseUnreadableId(this);
        // This function is not a coroutine itself and has to return a task, so an unreadable id
        // gives one that finishes at once.
        return []() -> QCoro::Task<> { co_return; }();
    }
    // The plain number is copied into the delete callback, which therefore depends neither on the
    // row nor on this widget.
    const int id = *read;
    return zo_be_edit_kit::deleteAfterQuestion(
        this, zhen(QStringLiteral("确定删除此商品吗？"), QStringLiteral("Are you sure you want to delete this product?")),
        [api, id] { return api->deleteBenefits(id); }, [this] { onODMChange(); },
        zhen(QStringLiteral("删除商品失败"), QStringLiteral("Failed to delete product")),
        m_table->pressedAction());
}
