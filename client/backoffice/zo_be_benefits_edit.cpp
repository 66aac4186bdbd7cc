/*
 * Builds a form for one sale product and returns the edited product as a single JSON map. The
 * product's own fields live in widgets and a few members, while its benefit lines live in one JSON
 * array of positional rows that loading, adding and deleting all change and the line table pages
 * through. Construction builds the widgets first and then starts loading the lines, and Confirm
 * does nothing until that load has ended. Confirm then checks the fields, asks for at least one
 * line and passes the map to the caller's callback, so edits here stay local until the caller uses
 * them.
 */
#include "zo_be_benefits_edit.h"
#include "kit/zo_field_message.h"

#include "backoffice/zo_be_form.h"
#include "backoffice/zo_be_products_edit.h"
#include "service/zo_api.h"
#include "kit/zo_common_dialogs.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "service/zo_log.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_be_table.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRandomGenerator>
#include <QPushButton>
#include <QVBoxLayout>
#include <limits>

using velnor::print;

namespace {

// The id of no line: a line whose id is not a number is never deleted by mistake.
constexpr int kNoLine = std::numeric_limits<int>::min();

}  // namespace

// Keys here are the product list's own cell names, such as "cost_price" and "issubscriber". The
// two flags arrive as numbers: only 1 ticks the box, and a missing cell falls back to 0, unticked.
// Clearing isNew is what later locks the name field.
Zo_BenefitsEditInput Zo_BenefitsEditInput::fromRow(const Json& row)
{
    Zo_BenefitsEditInput in;
    in.id = zo_be_form::memberInt(row, "id");
    in.name = jsonValueText(row, "name");
    in.description = jsonValueText(row, "description");
    in.price = jsonValueText(row, "price");
    in.costPrice = jsonValueText(row, "cost_price");
    in.status = jsonValueText(row, "status");
    in.appleProduct = zo_be_form::memberInt(row, "apple_product", 0) == 1;
    in.appleProductId = jsonValueText(row, "apple_product_id");
    in.subscriber = zo_be_form::memberInt(row, "issubscriber", 0) == 1;
    in.subGroupId = jsonValueText(row, "subgroupid");
    in.model = jsonValueText(row, "model");
    in.isNew = false;
    return in;
}

// The order matters: the constructor takes the first entry as the status of a product that has
// none. The texts depend on the interface language, and the chosen text itself is what goes into
// the product map.
QStringList Zo_Backend_Benefits_Edit::statuses()
{
    return {zhen(QStringLiteral("未上架"), QStringLiteral("Not Listed")), zhen(QStringLiteral("已上架"), QStringLiteral("Listed"))};
}

// Not translated, unlike the statuses, so a saved model matches its entry in either language. The
// first one equals the default model of Zo_BenefitsEditInput.
QStringList Zo_Backend_Benefits_Edit::models()
{
    return {QStringLiteral("ZO-01"), QStringLiteral("ZO-02"), QStringLiteral("ALL")};
}

// Each id is stated beside its name and does not come from the position in the list. A line row
// stores both: the id in cell 2 and the name in cell 11.
QList<QPair<QString, int>> Zo_Backend_Benefits_Edit::lineTypes()
{
    return {{zhen(QStringLiteral("AI豆"), QStringLiteral("AI Coins")), 0},
            {zhen(QStringLiteral("云存储"), QStringLiteral("Cloud Storage")), 1},
            {zhen(QStringLiteral("4G流量"), QStringLiteral("4G Data")), 2}};
}

// Looks the id up by value: in English, 1 gives "Cloud Storage", while 3 or the -1 of a line
// without a type gives an empty string.
QString Zo_Backend_Benefits_Edit::getProduct_type(int typeId)
{
    for (const auto& [name, id] : lineTypes())
        if (id == typeId)
            return name;
    return QString();
}

int Zo_Backend_Benefits_Edit::newLineId()
{
    // The bound itself is excluded, so the largest id is 999,999,999, which fits an int. No id
    // made here is negative, so none can equal kNoLine.
    return int(QRandomGenerator::global()->bounded(kLineIdBound));
}

Json Zo_Backend_Benefits_Edit::lineColumns()
{
    using zo_be_form::tableColumn;
    // The third argument is the key by which a column finds its value, so it has to match a key
    // that getBenefitsDetail gives its rows. The last column has no heading, and its "operator"
    // key has no cell of the line behind it.
    return Json::array({
        tableColumn(QStringLiteral("商品名称"), QStringLiteral("Product Name"), "name", 120),
        tableColumn(QStringLiteral("商品描述"), QStringLiteral("Product Description"), "description"),
        tableColumn(QStringLiteral("计价单位"), QStringLiteral("Pricing Unit"), "sales_unit", 120),
        tableColumn(QStringLiteral("计价数量"), QStringLiteral("Pricing Quantity"), "quantity", 120),
        tableColumn(QStringLiteral("按月结算"), QStringLiteral("Monthly Billing"), "monthed", 120),
        tableColumn(QStringLiteral("每月数量"), QStringLiteral("Monthly quantity"), "monthquantity", 120),
        tableColumn(QStringLiteral("有效期"), QStringLiteral("Valitity"), "valitity", 120),
        tableColumn(QString(), QString(), "operator", 120),
    });
}

// The later initializers read m_input, not input, which has been moved from by then. This works
// because members are initialized in the order the class declares them, and m_input stands before
// m_model, m_apple and m_subscriber; moving its declaration below them would make them read an
// unset value.
Zo_Backend_Benefits_Edit::Zo_Backend_Benefits_Edit(Velnor_API* api, Zo_BenefitsEditInput input, QWidget* parent)
    : Zo_BeEditForm(parent),
      m_api(api),
      m_input(std::move(input)),
      m_model(m_input.model),
      m_apple(m_input.appleProduct),
      m_subscriber(m_input.subscriber)
{
    setObjectName(QStringLiteral("Zo_Backend_Benefits_Edit"));
    m_status = m_input.status.isEmpty() ? statuses().first() : m_input.status;

    QWidget* content = nullptr;
    QVBoxLayout* column = scrollingColumn(QStringLiteral("productFormContent"), &content);
    content->setMaximumWidth(kFormWidth);

    m_fields[Name] = zo_be_form::captionedField(zhen(QStringLiteral("商品名称"), QStringLiteral("Product Name")), m_input.name,
                                    QStringLiteral("name"), column, content, &m_errors[Name]);
    if (!m_input.isNew) {
        // A product keeps its name: the service knows it by it.
        m_fields[Name]->setReadOnly(true);
        zo_theme::follow(m_fields[Name], [w = m_fields[Name]] { w->setStyleSheet(QStringLiteral("QLineEdit{color:%1;}").arg(zo_theme::mutedText().name())); });
    }
    m_fields[Description] = zo_be_form::captionedField(zhen(QStringLiteral("商品说明"), QStringLiteral("Product Description")),
                                           m_input.description, QStringLiteral("description"), column, content,
                                           &m_errors[Description]);
    m_fields[Price] = zo_be_form::captionedField(zhen(QStringLiteral("商品价格"), QStringLiteral("Product Price")), m_input.price,
                                     QStringLiteral("price"), column, content, &m_errors[Price]);
    // For other users the field is not created and m_fields[CostPrice] stays null. validate and
    // productMap both test that pointer before using it, and any new code that touches this field
    // must do the same.
    if (m_api->isBackendUser)
        m_fields[CostPrice] = zo_be_form::captionedField(zhen(QStringLiteral("成本价格"), QStringLiteral("Cost Price")), m_input.costPrice,
                                             QStringLiteral("cost_price"), column, content, &m_errors[CostPrice]);

    m_statusChoice = new QComboBox(content);
    m_statusChoice->setObjectName(QStringLiteral("status"));
    m_statusChoice->setMinimumHeight(32);
    m_statusChoice->addItems(statuses());
    selectText(m_statusChoice, m_status);
    // activated fires only when the user picks an entry, not when setCurrentIndex is called from
    // code. That keeps the selectText call above from overwriting m_status, even when it leaves
    // the box without a choice.
    connect(m_statusChoice, &QComboBox::activated, this, [this](int index) { m_status = m_statusChoice->itemText(index); });
    column->addSpacing(4);
    column->addWidget(m_statusChoice);
    column->addSpacing(8);

    // In-app purchase and subscription: a box each, with its id beside it.
    auto* idRow = new QWidget(content);
    auto* ids = new QHBoxLayout(idRow);
    ids->setContentsMargins(0, 0, 0, 0);
    ids->setSpacing(8);
    // A box whose ticking changes `flag` at once, and its id field (200 wide) beside it.
    auto idPair = [&](const QString& caption, const QString& boxName, bool& flag, Field f, const QString& text,
                      const QString& fieldName, const QString& placeholder) {
        auto* box = new QCheckBox(caption, idRow);
        box->setObjectName(boxName);
        // Set before the signal is connected, so the starting state causes no write back to the
        // flag.
        box->setChecked(flag);
        // The lambda outlives this call, yet its reference stays good: flag is bound to a member
        // of the form, and the connection ends with the form. Passing a local variable as flag
        // would leave a dangling reference.
        connect(box, &QCheckBox::toggled, this, [&flag](bool on) { flag = on; });
        ids->addWidget(box);
        m_fields[f] = new QLineEdit(text, idRow);
        m_fields[f]->setObjectName(fieldName);
        m_fields[f]->setPlaceholderText(placeholder);
        m_fields[f]->setToolTip(placeholder);
        m_fields[f]->setFixedWidth(200);
        m_fields[f]->setMinimumHeight(32);
        ids->addWidget(m_fields[f]);
        return box;
    };
    m_appleBox = idPair(zhen(QStringLiteral("应用内购买"), QStringLiteral("In-app purchase")), QStringLiteral("apple_product"), m_apple,
                        AppleProductId, m_input.appleProductId, QStringLiteral("apple_product_id"),
                        zhen(QStringLiteral("应用内购买产品ID"), QStringLiteral("In-app Product ID")));
    ids->addSpacing(16);
    m_subscriberBox = idPair(zhen(QStringLiteral("订阅套餐"), QStringLiteral("Subscription")), QStringLiteral("issubscriber"),
                             m_subscriber, SubGroupId, m_input.subGroupId, QStringLiteral("subgroupid"),
                             zhen(QStringLiteral("订阅群组ID"), QStringLiteral("Subscription Group ID")));
    ids->addStretch();
    column->addWidget(idRow);
    // The two fields share one row, so their messages go below the whole row, in the same order as
    // the fields. Each message is named after its field, for example "subgroupidError".
    for (Field f : {AppleProductId, SubGroupId}) {
        auto* message = new Zo_FieldMessage(content);
        message->setObjectName(m_fields[f]->objectName() + QStringLiteral("Error"));
        message->goesWhenFilled(m_fields[f]);
        m_errors[f] = message;
        column->addWidget(message);
    }
    column->addSpacing(8);

    column->addWidget(new QLabel(zhen(QStringLiteral("适合产品型号"), QStringLiteral("Suitable product models")), content));
    m_modelChoice = new QComboBox(content);
    m_modelChoice->setObjectName(QStringLiteral("model"));
    m_modelChoice->setMinimumHeight(32);
    m_modelChoice->addItems(models());
    selectText(m_modelChoice, m_model);
    connect(m_modelChoice, &QComboBox::activated, this, [this](int index) { m_model = m_modelChoice->itemText(index); });
    column->addWidget(m_modelChoice);

    auto* addRow = new QHBoxLayout();
    addRow->addStretch();
    m_addLine = zo_be_form::textButton(zhen(QStringLiteral("添加商品"), QStringLiteral("Add Product")), QStringLiteral("addLine"), content);
    connect(m_addLine, &QPushButton::clicked, this, [this] { openAddLine(); });
    addRow->addWidget(m_addLine);
    column->addLayout(addRow);

    // The table keeps no lines of its own: its fetch callback reads m_lines through
    // getBenefitsDetail. The delete action therefore changes m_lines first and then calls
    // refreshData to show the result.
    m_table = zo_be_edit_kit::rowTable(
        {zhen(QStringLiteral("删除"), QStringLiteral("Delete"))},
        [this](const QString& label, const Json& row) {
            if (label != zhen(QStringLiteral("删除"), QStringLiteral("Delete")))
                return;
            // The row here is one built by getBenefitsDetail, so the id is read by key, whereas
            // deletedetailitem compares it with cell 0 of the stored line.
            deletedetailitem(zo_be_form::memberInt(row, "id", kNoLine));
            refreshData();
        },
        lineColumns(),
        [this](int page, Velnor_table_display*) -> QCoro::Task<Json> {
            Json result = getBenefitsDetail(page);
            co_return result;
        },
        m_count.page, m_count.total, m_count.totalPage, 0, content);
    m_table->setObjectName(QStringLiteral("lineTable"));
    m_table->setFixedHeight(220);
    column->addWidget(m_table);

    addButtons(column, content, zhen(QStringLiteral("确定"), QStringLiteral("Confirm")), QStringLiteral("productConfirm"),
               QStringLiteral("productCancel"), [this] { confirm(); });
    column->addStretch();

    // Has to stay last: init runs at once up to its first wait and uses the confirm button, and it
    // later refreshes m_table, so both must exist by now.
    init();
}

void Zo_Backend_Benefits_Edit::selectText(QComboBox* box, const QString& text)
{
    // A text that is none of the items (a status saved under the other interface language, a
    // model of its own) shows no choice and is kept until the operator picks one.
    box->setCurrentIndex(box->findText(text, Qt::MatchExactly));
}

// The constructor starts this and does not wait for it, so the form is already usable while the
// request runs. Only Confirm is held back, through both m_loading and the disabled button.
QCoro::Task<> Zo_Backend_Benefits_Edit::init()
{
    // A new product asks with its id -1 as well and starts from whatever lines come back.
    QPointer<Zo_Backend_Benefits_Edit> self(this);
    Velnor_API* api = m_api;
    m_loading = true;
    confirmButton()->setEnabled(false);
    const Json loaded = co_await api->getBenefitsDetail(m_input.id);
    // The form may have been closed and destroyed during the wait. The guarded pointer is then
    // null, and touching any member past this point would be a use of freed memory.
    if (!self)
        co_return;
    m_loading = false;
    confirmButton()->setEnabled(true);
    // Lines added while the list was on its way follow the loaded ones.
    Json lines = loaded.is_array() ? loaded : Json::array();
    for (const Json& added : m_lines)
        lines.push_back(added);
    m_lines = std::move(lines);
    print(QStringLiteral("product %1: %2 benefit lines").arg(m_input.id).arg(m_lines.size()));
    refreshData();
}

// Serves one page from memory without asking the service, and gives an empty page while no line is
// there, as before the load has ended.
Json Zo_Backend_Benefits_Edit::getBenefitsDetail(int page)
{
    if (m_lines.empty())
        return zo_be_page_kit::emptyPage();
    // Turns positional line rows into keyed table rows; each number is a cell index in the array
    // that addLine also builds, so the two must change together. "operator" has -1 because no cell
    // feeds it. "id" is not a column of lineColumns but has to be present, since the delete action
    // reads it.
    return m_count.take(page, zo_be_edit_kit::keyedRows(m_lines, {{"name", 11},
                                                                   {"description", 3},
                                                                   {"sales_unit", 4},
                                                                   {"quantity", 5},
                                                                   {"monthed", 8},
                                                                   {"monthquantity", 9},
                                                                   {"valitity", 10},
                                                                   {"operator", -1},
                                                                   {"id", 0}}));
}

void Zo_Backend_Benefits_Edit::refreshData()
{
    print(QStringLiteral("benefit lines: %1").arg(m_lines.size()));
    // Going back to the first page also covers a deletion that leaves fewer pages than before,
    // when the page on screen might no longer exist.
    m_table->setPage(1);
}

void Zo_Backend_Benefits_Edit::deletedetailitem(int lineId)
{
    for (auto it = m_lines.begin(); it != m_lines.end(); ++it) {
        if (zo_be_form::cellInt(*it, 0, kNoLine) == lineId) {
            m_lines.erase(it);
            // Leaves right after the erase, because erasing from the array invalidates the
            // iterator the loop would go on to use. An id that is not found changes nothing.
            return;
        }
    }
}

// Copies the line form's named values into the twelve cells of a line row, where position alone
// gives the meaning. For type 1 on product 7 in English, cell 1 is 7, cell 2 is 1 and cell 11 is
// "Cloud Storage". Missing keys get the defaults given here, and cells 6 and 7 both take the
// current time.
void Zo_Backend_Benefits_Edit::addLine(const Json& lineMap)
{
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const int type = lineMap.value("product_type", -1);
    // A new line's id is a random number below 1,000,000,000, as the service's own lines have.
    m_lines.push_back(Json::array({newLineId(), m_input.id, type, lineMap.value("product_description", std::string()),
                                   lineMap.value("sales_unit", std::string()), lineMap.value("price_quantity", std::string()),
                                   toStd(now), toStd(now), lineMap.value("monthed", false),
                                   lineMap.value("month_quantity", std::string()), lineMap.value("valitity", std::string()),
                                   toStd(getProduct_type(type))}));
    refreshData();
}

ZoDialog* Zo_Backend_Benefits_Edit::openAddLine()
{
    QPointer<Zo_Backend_Benefits_Edit> self(this);
    // The callback holds a guarded pointer because it runs later, when this form may be gone. An
    // empty map or a value that is not an object adds no line.
    return openProductLineEdit(m_api, this, [self](Json line) {
        print(QStringLiteral("benefit line: %1").arg(jsonText(line)));
        if (self && line.is_object() && !line.empty())
            self->addLine(line);
    });
}

// An empty message means the field passes. Each result stands to the left of "&& ok" so that the
// check runs even after an earlier failure; with "ok && check(...)" the first error would stop the
// later messages from being updated.
bool Zo_Backend_Benefits_Edit::validate()
{
    auto empty = [this](Field f) { return m_fields[f]->text().isEmpty(); };
    auto check = [&](Field f, const QString& message) {
        // A field that was not created counts as passed, which lets a user without the cost price
        // field confirm.
        return m_fields[f] ? zo_be_form::showError(m_errors[f], message) : true;
    };
    bool ok = true;
    ok = check(Name, empty(Name) ? zhen(QStringLiteral("请输入商品名称"), QStringLiteral("Please enter product name")) : QString()) && ok;
    ok = check(Description, empty(Description) ? zhen(QStringLiteral("请输入商品说明"), QStringLiteral("Please enter product description"))
                                               : QString()) &&
         ok;
    // Prices travel as the texts typed; only an empty one is refused.
    ok = check(Price, empty(Price) ? zhen(QStringLiteral("请输入商品价格"), QStringLiteral("Please enter product price")) : QString()) && ok;
    // The pointer test is needed here as well as in check, because the message argument is worked
    // out before check is called, and empty would dereference the null field.
    ok = check(CostPrice, m_fields[CostPrice] && empty(CostPrice)
                              ? zhen(QStringLiteral("请输入成本价格"), QStringLiteral("Please enter cost price"))
                              : QString()) &&
         ok;
    // The id is required only while its box is ticked, and the subscription group id below follows
    // the same rule. Unticking does not clear the text, so productMap still sends whatever the
    // field holds.
    ok = check(AppleProductId, m_apple && empty(AppleProductId)
                                   ? zhen(QStringLiteral("必须输入苹果产品ID"), QStringLiteral("Must input apple Product ID"))
                                   : QString()) &&
         ok;
    ok = check(SubGroupId, m_subscriber && empty(SubGroupId)
                               ? zhen(QStringLiteral("必须输入订阅群组ID"), QStringLiteral("Must input Subscription group ID"))
                               : QString()) &&
         ok;
    return ok;
}

Json Zo_Backend_Benefits_Edit::productMap() const
{
    // A user who cannot see the cost price sends back the one the form was opened with, so saving
    // does not blank it.
    const QString cost = m_fields[CostPrice] ? m_fields[CostPrice]->text() : m_input.costPrice;
    // A new product goes out with id -1. Status and model come from the members, not the
    // drop-downs, so a value that matches no entry is sent back unchanged. Prices are sent as text
    // and the two box states as booleans.
    return Json{{"id", m_input.id},
                {"name", toStd(m_fields[Name]->text())},
                {"price", toStd(m_fields[Price]->text())},
                {"description", toStd(m_fields[Description]->text())},
                {"cost_price", toStd(cost)},
                {"status", toStd(m_status)},
                {"apple_product", m_apple},
                {"apple_product_id", toStd(m_fields[AppleProductId]->text())},
                {"model", toStd(m_model)},
                {"issubscriber", m_subscriber},
                {"subgroupid", toStd(m_fields[SubGroupId]->text())},
                {"details", m_lines}};
}

// Also checks m_loading itself, since a direct call does not pass through the disabled button. The
// isDone test stops a second confirmation from handing the map over again.
void Zo_Backend_Benefits_Edit::confirm()
{
    // Until the product's lines are in, a map would carry none of them.
    if (isDone() || m_loading || !validate())
        return;
    Json map = productMap();
    print(QStringLiteral("product: %1").arg(jsonText(map)));
    // Comes after the field checks, so the operator sees this message only once the fields pass.
    // The form stays open with its input kept, and a line can be added before confirming again.
    if (m_lines.empty()) {
        ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                    zhen(QStringLiteral("必须添加一个商品"), QStringLiteral("Must add at least one product")), false, {}, this);
        return;
    }
    finish(std::move(map));
}

// The title is the same for a new product and an existing one; only input.isNew tells them apart,
// by leaving the name editable. The width asked for is the same kFormWidth that caps the content
// inside the form.
ZoDialog* openBenefitsEdit(Velnor_API* api, Zo_BenefitsEditInput input, QWidget* context, std::function<void(Json)> done)
{
    auto* form = new Zo_Backend_Benefits_Edit(api, std::move(input));
    form->setFixedSize(zo_be_form::fittedSize(context, Zo_Backend_Benefits_Edit::kFormWidth, 660));
    return zo_be_edit_kit::showEditForm(context, QStringLiteral("productDialog"),
                                        zhen(QStringLiteral("编辑商品"), QStringLiteral("Edit Product")), form, std::move(done));
}
