/*
 * Lists supplier prices in a table and lets the operator add or edit one in a dialog. The table
 * gets its rows from getPriceBaseData, which waits for the client's request and has tableRows turn
 * the positional entries into keyed rows. The add button and the edit action both lead to
 * openEditor, whose confirmed signal starts save; a successful save closes the dialog and puts the
 * table on page 1. Columns, rows and editor share the same field names, so a renamed field must
 * change in all three. The fetch and the save outlast a suspension, so both check a guarded
 * pointer before using the widget again.
 */
#include "zo_be_setup_pricebase.h"

#include "common/zo_api.h"
#include "common/zo_common_dialogs.h"
#include "common/zo_common_overlay.h"
#include "common/zo_globalvar.h"
#include "common/zo_pricebase_edit.h"
#include "gen_l10n/app_localizations.h"
#include "zo_widget/zo_be_table.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

Json priceBaseColumn(const QString& zh, const QString& en, const char* field)
{
    return Json{{"title", toStd(zhen(zh, en))}, {"field", field}};
}

}  // namespace

// Each field is the key under which tableRows stores that column's cell. The id has no column, yet
// every row carries it for onAction.
Json Velnor_Backend_Setup_PriceBase::columns()
{
    return Json::array({priceBaseColumn(QStringLiteral("商品(模型)名称"), QStringLiteral("Product (Model) Name"), "model"),
                        priceBaseColumn(QStringLiteral("价格"), QStringLiteral("Price"), "manufacturer_price"),
                        priceBaseColumn(QStringLiteral("提供厂商"), QStringLiteral("Provider"), "manufacturer"),
                        priceBaseColumn(QStringLiteral("计价单位"), QStringLiteral("Pricing Unit"), "sales_unit"),
                        priceBaseColumn(QStringLiteral("计价数量"), QStringLiteral("Pricing Quantity"), "price_quantity"),
                        priceBaseColumn(QStringLiteral("操作"), QStringLiteral("Operation"), "operator")});
}

// The order counts: onAction compares with entry 0 and the constructor disables entry 1. Actions
// are told apart by their translated text, so every label has to come from this list.
QStringList Velnor_Backend_Setup_PriceBase::actionLabels()
{
    return {zhen(QStringLiteral("编辑"), QStringLiteral("Edit")), zhen(QStringLiteral("删除"), QStringLiteral("Delete"))};
}

// For example [7, "m1", 0.5, "x", "token", 1000] gives id 7, manufacturer_price "0.5" and
// price_quantity "1000". A short entry gets null for its missing cells, values past the sixth are
// ignored, and an entry that is no array still yields a row, with six nulls. Input that is no
// array gives no rows.
Json Velnor_Backend_Setup_PriceBase::tableRows(const Json& entries)
{
    Json rows = Json::array();
    if (!entries.is_array())
        return rows;
    // A key's position here is its index in the service's entry, so the order is part of the data
    // format, and the loop bound 6 must change together with this list.
    const char* keys[] = {"id", "model", "manufacturer_price", "manufacturer", "sales_unit", "price_quantity"};
    for (const Json& e : entries) {
        Json row = Json::object();
        for (size_t i = 0; i < 6; ++i) {
            // The id at index 0 keeps its own type, because onAction accepts nothing but an
            // integer there.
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
    auto* header = new QHBoxLayout();
    auto* title = new QLabel(zhen(QStringLiteral("供应商商品价格"), QStringLiteral("Supplier Product Price")), this);
    QFont tf = title->font();
    tf.setPixelSize(22);
    tf.setBold(true);
    title->setFont(tf);
    header->addWidget(title, 1);
    m_add = new QPushButton(zhen(QStringLiteral("添加商品价格"), QStringLiteral("Add Product Price")), this);
    m_add->setObjectName(QStringLiteral("addPrice"));
    m_add->setCursor(Qt::PointingHandCursor);
    connect(m_add, &QPushButton::clicked, this, [this] {
        // A new price has no id yet, so -1 travels through openEditor to save. The two numbers
        // start as text because the editor takes its fields as strings.
        openEditor(-1, Json{{"model", ""}, {"manufacturer_price", "0.0"}, {"manufacturer", ""}, {"sales_unit", ""}, {"price_quantity", "0.0"}},
                   true);
    });
    header->addWidget(m_add);
    column->addLayout(header);

    // The action handler receives just a row index, so it is checked against the rows the model
    // holds at that moment. The fetch lambda is no coroutine itself: it hands on the member's
    // task, so nothing reads the lambda's capture after a suspension.
    m_table = new Velnor_table_display(
        actionLabels(),
        [this](const QString& label, int row) {
            const Json& rows = m_table->model()->rows();
            if (row >= 0 && size_t(row) < rows.size())
                onAction(label, rows[size_t(row)]);
        },
        columns(), [this](int page, Velnor_table_display*) { return getPriceBaseData(page); }, 1, 0, 0, 1280, this);
    m_table->setObjectName(QStringLiteral("priceTable"));
    m_table->setDisabledActions({actionLabels()[1]},
                                zhen(QStringLiteral("暂不可用：服务尚未提供删除价格的接口"),
                                     QStringLiteral("Not available: the service offers no way to delete a price yet")));
    column->addWidget(m_table, 1);
}

QCoro::Task<Json> Velnor_Backend_Setup_PriceBase::getPriceBaseData(int page)
{
    QPointer<Velnor_Backend_Setup_PriceBase> self(this);
    // Copied before the wait, since m_api cannot be read once the widget is gone, while a local
    // lives on in the coroutine's frame.
    Velnor_API* api = m_api;
    const bool ok = co_await api->getpricebaselist();
    if (!self || !ok)
        co_return Json{{"totalpage", 0}, {"data", Json::array()}, {"total", 0}};
    Q_UNUSED(page);
    const int total = int(api->priceBaseList.size());
    // The page count rounds up: 0 prices give 0 pages, 50 give 1 and 51 give 2. The data holds the
    // whole list whatever page was asked for.
    co_return Json{{"totalpage", (total + 49) / 50}, {"data", tableRows(api->priceBaseList)}, {"total", total}};
}

void Velnor_Backend_Setup_PriceBase::onAction(const QString& label, const Json& row)
{
    if (label != actionLabels()[0])
        return;  // "Delete": shown disabled
    const int id = row.contains("id") && row["id"].is_number_integer() ? row["id"].get<int>() : -1;
    openEditor(id, row, false);
}

// The row is read only while the editor is being built, so the reference into the table's model
// need not outlive this call; the id is captured by value for the later save. The dialog is the
// context of both connections, so they end with it.
ZoDialog* Velnor_Backend_Setup_PriceBase::openEditor(int id, const Json& row, bool addMode)
{
    auto* dialog = new ZoDialog(this);
    dialog->setObjectName(QStringLiteral("priceDialog"));
    dialog->setTitle(zhen(QStringLiteral("供应商商品价格"), QStringLiteral("Supplier Product Price")));
    auto text = [&row](const char* key) {
        auto it = row.find(key);
        if (it == row.end() || it->is_null())
            return QString();
        return it->is_string() ? toQString(it->get<std::string>()) : jsonText(*it);
    };
    auto* editor = new Zo_PriceBase_Edit(text("model"), text("manufacturer_price"), text("manufacturer"), text("sales_unit"),
                                         text("price_quantity"), addMode);
    dialog->setContent(editor);
    QPointer<ZoDialog> guard(dialog);
    QPointer<Velnor_Backend_Setup_PriceBase> self(this);
    connect(editor, &Zo_PriceBase_Edit::cancelled, dialog, [guard] {
        if (guard)
            guard->finish();
    });
    connect(editor, &Zo_PriceBase_Edit::confirmed, dialog, [self, guard, id](const Json& result) {
        if (self)
            self->save(id, result, guard);
    });
    dialog->open();
    return dialog;
}

// The result is taken by value because the signal's reference may be dead after the wait. The
// dialog comes as a guarded pointer since the user can close it while the request runs.
QCoro::Task<> Velnor_Backend_Setup_PriceBase::save(int id, Json result, QPointer<ZoDialog> dialog)
{
    // A second confirm during a running save is dropped. The flag is set before the first
    // suspension, so no other click can slip in between.
    if (m_saving)
        co_return;
    QPointer<Velnor_Backend_Setup_PriceBase> self(this);
    Velnor_API* api = m_api;
    m_saving = true;
    const double price = jsonString(result, "manufacturer_price").toDouble();
    const double quantity = jsonString(result, "price_quantity").toDouble();
    const QString model = jsonString(result, "model");
    const QString manufacturer = jsonString(result, "manufacturer");
    const QString unit = jsonString(result, "sales_unit");
    api->lastMessage.clear();
    const bool ok = co_await api->updatepricebase(id, model, manufacturer, unit, price, quantity);
    if (!self)
        co_return;
    // Cleared before the outcome is looked at; left set after a failure, it would block the retry
    // from the open dialog.
    m_saving = false;
    if (!ok) {
        // The dialog stays open with what was typed; the service's reason shows over it.
        const QString reason = api->lastMessage;
        std::function<void(int)> noCallback;
        ShowMessage(zhen(QStringLiteral("错误"), QStringLiteral("Error")),
                    zhen(QStringLiteral("保存价格失败"), QStringLiteral("Failed to save the price")) +
                        (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason),
                    false, noCallback, this);
        co_return;
    }
    if (dialog)
        dialog->finish();
    m_table->setPage(1);
}
