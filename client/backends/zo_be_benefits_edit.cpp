/*
 * A form for one product and its lines, which hands the edited product to its opener as one JSON
 * map. The constructor fills the fields from the input, and init() then fetches the lines of an
 * existing product. From there on m_lines is the working list: adding and deleting change it
 * alone, and the table is filled again from it. Confirming needs the loading to be over, valid
 * fields and at least one line. m_done lets only one of confirm() and cancel() report, and
 * openBenefitsEdit() turns that report, or a dismissed dialog, into a single call of its caller's
 * function.
 */
#include "zo_be_benefits_edit.h"

#include "backends/zo_be_form.h"
#include "backends/zo_be_products_edit.h"
#include "common/zo_api.h"
#include "common/zo_common_dialogs.h"
#include "common/zo_common_overlay.h"
#include "common/zo_globalvar.h"
#include "common/zo_log.h"
#include "gen_l10n/app_localizations.h"
#include "zo_widget/zo_be_table.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>
#include <limits>
#include <memory>

using velnor::print;

namespace {

// The id of no line: a line whose id is not a number is never deleted by mistake.
constexpr int kNoLine = std::numeric_limits<int>::min();

}  // namespace

// Turns a row of the product list into the form's input. Prices stay texts, so they appear in the
// form as they came, without a detour through a floating-point number.
Zo_BenefitsEditInput Zo_BenefitsEditInput::fromRow(const Json& row)
{
    Zo_BenefitsEditInput in;
    in.id = zo_be_form::memberInt(row, "id");
    in.name = jsonValueText(row, "name");
    in.description = jsonValueText(row, "description");
    in.price = jsonValueText(row, "price");
    in.costPrice = jsonValueText(row, "cost_price");
    in.status = jsonValueText(row, "status");
    // Only 1 counts as on; a missing member reads as 0 and any other number is off as well.
    in.appleProduct = zo_be_form::memberInt(row, "apple_product", 0) == 1;
    in.appleProductId = jsonValueText(row, "apple_product_id");
    in.subscriber = zo_be_form::memberInt(row, "issubscriber", 0) == 1;
    in.subGroupId = jsonValueText(row, "subgroupid");
    in.model = jsonValueText(row, "model");
    // Marks the product as existing, which locks its name and lets init() fetch its lines.
    in.isNew = false;
    return in;
}

// The text itself is stored and sent, in the interface language of the moment. The first entry is
// the default for an input without a status, so the order matters.
QStringList Zo_Backend_Benefits_Edit::statuses()
{
    return {zhen(QStringLiteral("未上架"), QStringLiteral("Not Listed")), zhen(QStringLiteral("已上架"), QStringLiteral("Listed"))};
}

// Not translated, because the chosen text goes into the product map as it stands and so reads the
// same under either language.
QStringList Zo_Backend_Benefits_Edit::models()
{
    return {QStringLiteral("ZO-01"), QStringLiteral("ZO-02"), QStringLiteral("ALL")};
}

// The number is what a line stores as its type; the name is looked up from it when a line is
// added.
QList<QPair<QString, int>> Zo_Backend_Benefits_Edit::lineTypes()
{
    return {{zhen(QStringLiteral("AI豆"), QStringLiteral("AI Coins")), 0},
            {zhen(QStringLiteral("云存储"), QStringLiteral("Cloud Storage")), 1},
            {zhen(QStringLiteral("4G流量"), QStringLiteral("4G Data")), 2}};
}

// A type that is not in the list, such as the -1 addLine() falls back to, gives an empty name.
QString Zo_Backend_Benefits_Edit::getProduct_type(int typeId)
{
    for (const auto& [name, id] : lineTypes())
        if (id == typeId)
            return name;
    return QString();
}

// Digits with an optional fraction after a point: "9" and "9.90" pass, while "9.", ".5", "-1",
// "1e3" and "9,9" fail. Empty text fails too, but validate() catches it earlier with a message of
// its own.
bool Zo_Backend_Benefits_Edit::isPrice(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    return number.match(text).hasMatch();
}

// The field names must match the keys of the rows getBenefitsDetail() builds. A width of 0 leaves
// the width out of the column, as for the description.
Json Zo_Backend_Benefits_Edit::lineColumns()
{
    auto col = [](const QString& zh, const QString& en, const char* field, int width) {
        Json c{{"title", toStd(zhen(zh, en))}, {"field", field}};
        if (width > 0)
            c["width"] = width;
        return c;
    };
    return Json::array({
        col(QStringLiteral("商品名称"), QStringLiteral("Product Name"), "name", 120),
        col(QStringLiteral("商品描述"), QStringLiteral("Product Description"), "description", 0),
        col(QStringLiteral("计价单位"), QStringLiteral("Pricing Unit"), "sales_unit", 120),
        col(QStringLiteral("计价数量"), QStringLiteral("Pricing Quantity"), "quantity", 120),
        col(QStringLiteral("按月结算"), QStringLiteral("Monthly Billing"), "monthed", 120),
        col(QStringLiteral("每月数量"), QStringLiteral("Monthly quantity"), "monthquantity", 120),
        col(QStringLiteral("有效期"), QStringLiteral("Valitity"), "valitity", 120),
        Json{{"title", ""}, {"field", "operator"}, {"width", 120}},
    });
}

// Members are initialised in the order of their declaration, so m_input must be declared before
// the three that are read from it. The rest builds the form from top to bottom and ends with
// init().
Zo_Backend_Benefits_Edit::Zo_Backend_Benefits_Edit(Velnor_API* api, Zo_BenefitsEditInput input, QWidget* parent)
    : QWidget(parent),
      m_api(api),
      m_input(std::move(input)),
      m_model(m_input.model),
      m_apple(m_input.appleProduct),
      m_subscriber(m_input.subscriber)
{
    setObjectName(QStringLiteral("Zo_Backend_Benefits_Edit"));
    const zo_theme_color& c = zo_theme::theme();
    // An empty status becomes the first choice here, so a product confirmed without touching the
    // box still carries one.
    m_status = m_input.status.isEmpty() ? statuses().first() : m_input.status;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("productFormContent"));
    content->setMaximumWidth(kFormWidth);
    content->setStyleSheet(QStringLiteral("#productFormContent{background:%1;} QLabel{color:%2;} QCheckBox{color:%2;}")
                               .arg(c.background.name(), c.text.name()));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(4, 4, 12, 4);
    column->setSpacing(2);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    m_fields[Name] = zo_be_form::captionedField(zhen(QStringLiteral("商品名称"), QStringLiteral("Product Name")), m_input.name,
                                    QStringLiteral("name"), column, content, &m_errors[Name]);
    if (!m_input.isNew) {
        // A product keeps its name: the service knows it by it.
        m_fields[Name]->setReadOnly(true);
        m_fields[Name]->setStyleSheet(QStringLiteral("QLineEdit{color:#8A8A8A;}"));
    }
    m_fields[Description] = zo_be_form::captionedField(zhen(QStringLiteral("商品说明"), QStringLiteral("Product Description")),
                                           m_input.description, QStringLiteral("description"), column, content,
                                           &m_errors[Description]);
    m_fields[Price] = zo_be_form::captionedField(zhen(QStringLiteral("商品价格"), QStringLiteral("Product Price")), m_input.price,
                                     QStringLiteral("price"), column, content, &m_errors[Price]);
    // Other users get no such field, which is why validate() and productMap() test the pointer
    // before they use it.
    if (m_api->isBackendUser)
        m_fields[CostPrice] = zo_be_form::captionedField(zhen(QStringLiteral("成本价格"), QStringLiteral("Cost Price")), m_input.costPrice,
                                             QStringLiteral("cost_price"), column, content, &m_errors[CostPrice]);

    m_statusChoice = new QComboBox(content);
    m_statusChoice->setObjectName(QStringLiteral("status"));
    m_statusChoice->setMinimumHeight(32);
    m_statusChoice->addItems(statuses());
    selectText(m_statusChoice, m_status);
    // activated reports only the operator's own choice, not an index set by code, so selecting
    // nothing in selectText() leaves the kept text alone.
    connect(m_statusChoice, &QComboBox::activated, this, [this](int index) { m_status = m_statusChoice->itemText(index); });
    column->addSpacing(4);
    column->addWidget(m_statusChoice);
    column->addSpacing(8);

    // In-app purchase and subscription: a box each, with its id beside it.
    auto* idRow = new QWidget(content);
    auto* ids = new QHBoxLayout(idRow);
    ids->setContentsMargins(0, 0, 0, 0);
    ids->setSpacing(8);
    m_appleBox = new QCheckBox(zhen(QStringLiteral("应用内购买"), QStringLiteral("In-app purchase")), idRow);
    m_appleBox->setObjectName(QStringLiteral("apple_product"));
    m_appleBox->setChecked(m_apple);
    // The box only sets the flag; the id beside it stays editable and keeps its text when the box
    // is cleared.
    connect(m_appleBox, &QCheckBox::toggled, this, [this](bool on) { m_apple = on; });
    ids->addWidget(m_appleBox);
    m_fields[AppleProductId] = new QLineEdit(m_input.appleProductId, idRow);
    m_fields[AppleProductId]->setObjectName(QStringLiteral("apple_product_id"));
    m_fields[AppleProductId]->setPlaceholderText(zhen(QStringLiteral("应用内购买产品ID"), QStringLiteral("In-app Product ID")));
    m_fields[AppleProductId]->setToolTip(m_fields[AppleProductId]->placeholderText());
    m_fields[AppleProductId]->setFixedWidth(200);
    m_fields[AppleProductId]->setMinimumHeight(32);
    ids->addWidget(m_fields[AppleProductId]);
    ids->addSpacing(16);
    m_subscriberBox = new QCheckBox(zhen(QStringLiteral("订阅套餐"), QStringLiteral("Subscription")), idRow);
    m_subscriberBox->setObjectName(QStringLiteral("issubscriber"));
    m_subscriberBox->setChecked(m_subscriber);
    connect(m_subscriberBox, &QCheckBox::toggled, this, [this](bool on) { m_subscriber = on; });
    ids->addWidget(m_subscriberBox);
    m_fields[SubGroupId] = new QLineEdit(m_input.subGroupId, idRow);
    m_fields[SubGroupId]->setObjectName(QStringLiteral("subgroupid"));
    m_fields[SubGroupId]->setPlaceholderText(zhen(QStringLiteral("订阅群组ID"), QStringLiteral("Subscription Group ID")));
    m_fields[SubGroupId]->setToolTip(m_fields[SubGroupId]->placeholderText());
    m_fields[SubGroupId]->setFixedWidth(200);
    m_fields[SubGroupId]->setMinimumHeight(32);
    ids->addWidget(m_fields[SubGroupId]);
    ids->addStretch();
    column->addWidget(idRow);
    // The two ids share a row, so their messages go below that row, one under the other, each
    // named after its field.
    for (Field f : {AppleProductId, SubGroupId}) {
        m_errors[f] = new QLabel(content);
        m_errors[f]->setObjectName(m_fields[f]->objectName() + QStringLiteral("Error"));
        m_errors[f]->setStyleSheet(QStringLiteral("color:#D32F2F;"));
        m_errors[f]->setWordWrap(true);
        m_errors[f]->hide();
        column->addWidget(m_errors[f]);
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

    m_table = new Velnor_table_display(
        {zhen(QStringLiteral("删除"), QStringLiteral("Delete"))},
        [this](const QString& label, int row) {
            // The row on show gives the line's id, and the line is then searched for by that id,
            // so its place in the table need not be its place in m_lines. The action is recognised
            // by its label, which must be the same text as in the list above.
            const Json& rows = m_table->model()->rows();
            if (label != zhen(QStringLiteral("删除"), QStringLiteral("Delete")) || row < 0 || size_t(row) >= rows.size())
                return;
            deletedetailitem(zo_be_form::memberInt(rows[size_t(row)], "id", kNoLine));
            refreshData();
        },
        lineColumns(),
        [this](int page, Velnor_table_display*) -> QCoro::Task<Json> {
            // Nothing is awaited: the page comes straight from m_lines, and the coroutine is only
            // the form the table's loader takes.
            Json result = getBenefitsDetail(page);
            co_return result;
        },
        m_page, m_total, m_totalPage, 0, content);
    m_table->setObjectName(QStringLiteral("lineTable"));
    m_table->setFixedHeight(220);
    column->addWidget(m_table);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    m_confirm = zo_be_form::textButton(zhen(QStringLiteral("确定"), QStringLiteral("Confirm")), QStringLiteral("productConfirm"), content);
    connect(m_confirm, &QPushButton::clicked, this, &Zo_Backend_Benefits_Edit::confirm);
    buttons->addWidget(m_confirm);
    m_cancel = zo_be_form::plainButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), QStringLiteral("productCancel"), content);
    connect(m_cancel, &QPushButton::clicked, this, &Zo_Backend_Benefits_Edit::cancel);
    buttons->addWidget(m_cancel);
    column->addLayout(buttons);
    column->addStretch();

    // Must come last: it fills the table and may disable the confirm button, so both have to
    // exist.
    init();
}

void Zo_Backend_Benefits_Edit::selectText(QComboBox* box, const QString& text)
{
    // A text that is none of the items (a status saved under the other interface language, a
    // model of its own) shows no choice and is kept until the operator picks one.
    box->setCurrentIndex(box->findText(text, Qt::MatchExactly));
}

// Fetches the lines of an existing product once. The constructor does not wait for it, so the form
// is usable while the request runs, except for confirming.
QCoro::Task<> Zo_Backend_Benefits_Edit::init()
{
    // A new product has no lines yet: asking with its id -1 could only bring another's.
    if (m_input.isNew || m_input.id < 0) {
        refreshData();
        co_return;
    }
    // The form can be closed while the request is under way. After the wait no member may be
    // touched until this pointer has shown that the form still exists.
    QPointer<Zo_Backend_Benefits_Edit> self(this);
    Velnor_API* api = m_api;
    // confirm() tests this flag itself, so disabling the button is not the only thing that holds
    // it back.
    m_loading = true;
    m_confirm->setEnabled(false);
    const Json loaded = co_await api->getBenefitsDetail(m_input.id);
    if (!self)
        co_return;
    m_loading = false;
    m_confirm->setEnabled(true);
    // Lines added while the list was on its way follow the loaded ones.
    Json lines = loaded.is_array() ? loaded : Json::array();
    for (const Json& added : m_lines)
        lines.push_back(added);
    m_lines = std::move(lines);
    print(QStringLiteral("product %1: %2 benefit lines").arg(m_input.id).arg(m_lines.size()));
    refreshData();
}

// Answers the table from m_lines, without a request; the API's method of the same name is the one
// that asks the service. Each line is an array of cells, turned here into an object keyed by
// column field.
Json Zo_Backend_Benefits_Edit::getBenefitsDetail(int page)
{
    if (m_lines.empty())
        return Json{{"totalpage", 0}, {"data", Json::array()}, {"total", 0}};
    m_page = page;
    Json rows = Json::array();
    // A cell beyond the end of a line, or a line that is no array, reads as null, so a short line
    // still gives a row instead of an exception.
    auto at = [](const Json& line, size_t i) { return line.is_array() && i < line.size() ? line[i] : Json(nullptr); };
    // The places are those of the service's lines and of addLine(). The id goes along without a
    // column of its own, because the delete action needs it.
    for (const Json& line : m_lines)
        rows.push_back(Json{{"name", at(line, 11)},
                            {"description", at(line, 3)},
                            {"sales_unit", at(line, 4)},
                            {"quantity", at(line, 5)},
                            {"monthed", at(line, 8)},
                            {"monthquantity", at(line, 9)},
                            {"valitity", at(line, 10)},
                            {"operator", ""},
                            {"id", at(line, 0)}});
    m_total = int(m_lines.size());
    // Rounds up, so a last page that is only partly filled counts: with a page size of 10, 11
    // lines give (11 + 9) / 10 = 2 pages and 10 lines give 1.
    m_totalPage = (m_total + kPageSize - 1) / kPageSize;
    return Json{{"totalpage", m_totalPage}, {"data", std::move(rows)}, {"total", m_total}};
}

// Call this after a change to m_lines, since the table holds rows built from the list and not the
// list itself. It returns to the first page because a deletion can leave a later one without
// lines.
void Zo_Backend_Benefits_Edit::refreshData()
{
    print(QStringLiteral("benefit lines: %1").arg(m_lines.size()));
    m_table->setPage(1);
}

// Takes the line out of m_lines only; the service is not told here, and the map from confirm()
// simply no longer lists it. An id that is not found changes nothing.
void Zo_Backend_Benefits_Edit::deletedetailitem(int lineId)
{
    for (auto it = m_lines.begin(); it != m_lines.end(); ++it) {
        if (zo_be_form::cellInt(*it, 0, kNoLine) == lineId) {
            // Erasing invalidates the iterator, so the loop has to end here.
            m_lines.erase(it);
            return;
        }
    }
}

// Turns the line dialog's object into a line shaped like the loaded ones. A missing member gets
// the default given here, but one of the wrong type throws.
void Zo_Backend_Benefits_Edit::addLine(const Json& lineMap)
{
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const int type = lineMap.value("product_type", -1);
    // Lines made here count down from -1, so they never take the id of a line the service holds.
    m_lines.push_back(Json::array({m_nextLineId--, m_input.id, type, lineMap.value("product_description", std::string()),
                                   lineMap.value("sales_unit", std::string()), lineMap.value("price_quantity", std::string()),
                                   toStd(now), toStd(now), lineMap.value("monthed", false),
                                   lineMap.value("month_quantity", std::string()), lineMap.value("valitity", std::string()),
                                   toStd(getProduct_type(type))}));
    refreshData();
}

// The line dialog may report after this form is gone, so its handler holds a guarded pointer and
// then drops the line.
ZoDialog* Zo_Backend_Benefits_Edit::openAddLine()
{
    QPointer<Zo_Backend_Benefits_Edit> self(this);
    return openProductLineEdit(m_api, this, [self](Json line) {
        print(QStringLiteral("benefit line: %1").arg(jsonText(line)));
        // An empty object or anything that is no object adds nothing.
        if (self && line.is_object() && !line.empty())
            self->addLine(line);
    });
}

// Checks all fields in one pass and puts a message under each that fails; an empty message stands
// for a valid field.
bool Zo_Backend_Benefits_Edit::validate()
{
    auto empty = [this](Field f) { return m_fields[f]->text().isEmpty(); };
    auto check = [&](Field f, const QString& message) {
        // A field that was not created counts as valid.
        return m_fields[f] ? zo_be_form::showError(m_errors[f], message) : true;
    };
    bool ok = true;
    // The check stands before "&& ok" on purpose: the other way round, the first failure would
    // skip the later checks, and an empty name would hide the message for an empty price.
    ok = check(Name, empty(Name) ? zhen(QStringLiteral("请输入商品名称"), QStringLiteral("Please enter product name")) : QString()) && ok;
    ok = check(Description, empty(Description) ? zhen(QStringLiteral("请输入商品说明"), QStringLiteral("Please enter product description"))
                                               : QString()) &&
         ok;
    // Prices travel as texts; the service reckons with them, so they must be numbers.
    auto priceMessage = [&](Field f, const QString& whenEmpty) {
        if (empty(f))
            return whenEmpty;
        if (!isPrice(m_fields[f]->text()))
            return zhen(QStringLiteral("请输入数字，例如 9.9"), QStringLiteral("Please enter a number, such as 9.9"));
        return QString();
    };
    ok = check(Price, priceMessage(Price, zhen(QStringLiteral("请输入商品价格"), QStringLiteral("Please enter product price")))) && ok;
    if (m_fields[CostPrice])
        ok = check(CostPrice, priceMessage(CostPrice, zhen(QStringLiteral("请输入成本价格"), QStringLiteral("Please enter cost price")))) &&
             ok;
    // An id is required only while its box is ticked. Text left beside an unticked box is no error
    // and still goes into the map.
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

// The status and model come from the members, not from the boxes, so a text that is none of the
// choices goes out unchanged when the operator picks nothing else.
Json Zo_Backend_Benefits_Edit::productMap() const
{
    // Without the field the cost price that came in goes out again, so a user who cannot see it
    // does not erase it.
    const QString cost = m_fields[CostPrice] ? m_fields[CostPrice]->text() : m_input.costPrice;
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

void Zo_Backend_Benefits_Edit::confirm()
{
    // Until the product's lines are in, a map would carry none of them.
    if (m_done || m_loading || !validate())
        return;
    Json map = productMap();
    print(QStringLiteral("product: %1").arg(jsonText(map)));
    // m_done is still false here, so the operator can add a line and confirm again.
    if (m_lines.empty()) {
        ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                    zhen(QStringLiteral("必须添加一个商品"), QStringLiteral("Must add at least one product")), false, {}, this);
        return;
    }
    // Set before the report, so that a cancel() set off by closing the dialog cannot report a
    // second time.
    m_done = true;
    // The handler is called through a copy: it closes the dialog, and if the form and its onDone
    // went with it, the running function would otherwise be destroyed under itself.
    if (auto done = onDone)
        done(std::move(map));
}

// Reports no value, which sets a cancelled form apart from a confirmed map.
void Zo_Backend_Benefits_Edit::cancel()
{
    if (m_done)
        return;
    m_done = true;
    if (auto done = onDone)
        done(std::nullopt);
}

// Shows the form in a dialog and calls `done` at most once: with the product map after a confirm,
// with an empty object after a cancel or a dismissal. Callers therefore test for an empty object,
// not for null.
ZoDialog* openBenefitsEdit(Velnor_API* api, Zo_BenefitsEditInput input, QWidget* context, std::function<void(Json)> done)
{
    QPointer<ZoDialog> dialog = new ZoDialog(context);
    dialog->setObjectName(QStringLiteral("productDialog"));
    dialog->setTitle(zhen(QStringLiteral("编辑商品"), QStringLiteral("Edit Product")));
    auto* form = new Zo_Backend_Benefits_Edit(api, std::move(input));
    form->setFixedSize(zo_be_form::fittedSize(context, Zo_Backend_Benefits_Edit::kFormWidth, 660));
    // Shared, because the form's handler and the dialog's each hold their own copy of `finish`; a
    // plain bool would be copied along and each could report once.
    auto finished = std::make_shared<bool>(false);
    auto finish = [finished, done](Json result) {
        if (*finished)
            return;
        *finished = true;
        if (done)
            done(std::move(result));
    };
    // The dialog is finished before the caller gets the result. The guarded pointer covers a
    // dialog that has already gone.
    form->onDone = [dialog, finish](std::optional<Json> result) {
        if (dialog)
            dialog->finish();
        finish(result ? *result : Json::object());
    };
    // Covers a dialog closed without either button, so the caller still gets its answer.
    dialog->onDismiss = [finish] { finish(Json::object()); };
    dialog->setContent(form);
    dialog->open();
    return dialog;
}
