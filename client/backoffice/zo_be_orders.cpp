/*
 * Fills the shared table page with orders: it defines the columns, the row actions, the fetch and
 * a details dialog. The constructor prepares m_columns and gives build() two callbacks. The
 * table's fetch leads to getOrderData(), which turns the service's positional rows into objects
 * keyed by column field, and a pressed action hands such an object to onAction(), which opens the
 * dialog. orderTitle(), the arrays in columns() and the value order of a service row share the
 * positions 0 to 7, so a change to one has to be made in all of them.
 */
#include "zo_be_orders.h"

#include "backoffice/zo_be_form.h"
#include "service/zo_api.h"
#include "kit/zo_plain_text.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_overlay.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "service/zo_log.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_be_table.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <algorithm>

using velnor::print;

namespace {

// detailLines() uses the same positions, so the dialog and the table head name a value alike. Any
// other position gives a null string.
QString orderTitle(int position)
{
    switch (position) {
    case 0:
        return zhen(QStringLiteral("商品名称"), QStringLiteral("Product Name"));
    case 1:
        return zhen(QStringLiteral("订单号"), QStringLiteral("Order Number"));
    case 2:
        return zhen(QStringLiteral("订单时间"), QStringLiteral("Order Time"));
    case 3:
        return zhen(QStringLiteral("价格"), QStringLiteral("Price"));
    case 4:
        return zhen(QStringLiteral("实收"), QStringLiteral("Actual Receipt"));
    case 5:
        return zhen(QStringLiteral("设备ID"), QStringLiteral("Device ID"));
    case 6:
        return QStringLiteral("ICCID");
    case 7:
        // The English title names what the service's user names are: e-mail addresses.
        return zhen(QStringLiteral("用户名称"), QStringLiteral("Email address"));
    default:
        return QString();
    }
}

}  // namespace

Json Velnor_Backend_Orders::columns()
{
    // The order here decides which value a column shows: positionalRows() reads index i of an
    // order for column i, so "amount" is index 3. Swapping two names would put values under the
    // wrong titles without any error.
    static const char* const fields[] = {"product_name", "order_number", "order_time", "amount",
                                         "act_amount",   "device_id",    "iccid",      "wechat_nickname"};
    // Lower bounds only; the constructor raises those too small for their title.
    static const int widths[] = {130, 230, 150, 80, 80, 140, 180, 120};
    Json list = Json::array();
    for (int i = 0; i < 8; ++i)
        list.push_back(Json{{"title", toStd(orderTitle(i))}, {"field", fields[i]}, {"width", widths[i]}});
    // Stays last and carries no width, which is why the constructor tests for "width" before it
    // adjusts a column.
    list.push_back(Json{{"title", ""}, {"field", "operator"}});
    return list;
}

// The order matters: the constructor disables entry 0 and onAction() compares with entry 1.
QStringList Velnor_Backend_Orders::actionLabels()
{
    return {zhen(QStringLiteral("退单"), QStringLiteral("Refund")), zhen(QStringLiteral("订单详情"), QStringLiteral("Order Details"))};
}

Json Velnor_Backend_Orders::tableRows(const Json& orders, const Json& columns)
{
    // A missing or null value shows as nothing.
    return zo_be_page_kit::positionalRows(orders, columns, "");
}

// Looks values up by field name in a row made by tableRows(). Five lines are always present;
// device and ICCID appear only when they have text, so an order without either gives five lines
// and one with both gives seven.
QList<QPair<QString, QString>> Velnor_Backend_Orders::detailLines(const Json& row)
{
    auto value = [&row](const char* key) { return jsonValueText(row, key); };
    const QString colon = QStringLiteral(":");
    QList<QPair<QString, QString>> lines;
    lines << qMakePair(orderTitle(1) + colon, value("order_number"));
    lines << qMakePair(orderTitle(0) + colon, value("product_name"));
    lines << qMakePair(orderTitle(3) + colon, value("amount"));
    // Worded differently from the column title at position 4, so orderTitle() is not used here.
    lines << qMakePair(zhen(QStringLiteral("实际支付:"), QStringLiteral("Actual Payment:")), value("act_amount"));
    if (!value("device_id").isEmpty())
        lines << qMakePair(orderTitle(5) + colon, value("device_id"));
    if (!value("iccid").isEmpty())
        lines << qMakePair(QStringLiteral("ICCID:"), value("iccid"));
    lines << qMakePair(orderTitle(7) + colon, value("wechat_nickname"));
    return lines;
}

// The widths must be settled before build(), because the table receives a copy of m_columns there
// and would not see a later change.
Velnor_Backend_Orders::Velnor_Backend_Orders(Velnor_API* api, QWidget* parent) : Velnor_BackendTablePage(api, columns(), parent)
{
    setObjectName(QStringLiteral("Velnor_Backend_Orders"));
    // A narrow column still shows its whole title ("Actual Receipt" needs more than 80).
    const QFontMetrics titleMetrics(font());
    // Takes the larger of the set width and the title's width plus 24 pixels: a title measuring 90
    // turns 80 into 114, while one measuring 40 leaves 80 as it is.
    for (Json& col : m_columns)
        if (col.contains("width"))
            col["width"] = std::max(col["width"].get<int>(), titleMetrics.horizontalAdvance(toQString(col.value("title", std::string()))) + 24);
    build(zhen(QStringLiteral("订单管理"), QStringLiteral("Order Management")),
          zhen(QStringLiteral("输入订单号码/设备ID"), QStringLiteral("Enter Order Number/Device ID")), 35, actionLabels(),
          [this](const QString& label, const Json& row) { onAction(label, row); },
          [this](int page, Velnor_table_display*) { return getOrderData(page); });
    m_table->setObjectName(QStringLiteral("orderTable"));
    // The service offers no refund: the action is shown but cannot be pressed.
    m_table->setDisabledActions({actionLabels()[0]},
                                zhen(QStringLiteral("暂不可用：服务尚未提供退款接口"),
                                     QStringLiteral("Not available: the service offers no refund yet")));
}

// Runs for each page the table asks for and reads the search field anew, so paging follows the
// text as it stands at that moment.
QCoro::Task<Json> Velnor_Backend_Orders::getOrderData(int page)
{
    // The page can be destroyed while the request is pending. The pointer then becomes null, and
    // it is tested before any member is touched again.
    QPointer<Velnor_Backend_Orders> self(this);
    Velnor_API* api = m_api;
    const QString idlike = m_search->text();
    const bool ok = co_await api->getodmorders(idlike, page);
    if (!self || !ok)
        co_return zo_be_page_kit::failedPage();
    // The API object holds the result in its own members, so both are read here with no further
    // wait in between. The count covers all matching orders, not just this page: 101 orders make
    // three pages.
    co_return loaded(page, tableRows(api->odmOrderList, m_columns), api->odmOrderCount);
}

void Velnor_Backend_Orders::onAction(const QString& label, const Json& row)
{
    if (label == actionLabels()[1])
        openDetails(row);
}

// The content box starts without a parent and is passed to the dialog by setContent(). The dialog
// is returned already opened.
ZoDialog* Velnor_Backend_Orders::openDetails(const Json& row)
{
    auto* dialog = new ZoDialog(this);
    dialog->setObjectName(QStringLiteral("orderDetailDialog"));
    dialog->setTitle(zhen(QStringLiteral("订单详情"), QStringLiteral("Order Details")));
    auto* box = new QWidget();
    box->setObjectName(QStringLiteral("orderDetails"));
    // The colour is looked up inside the callback, so each run uses the theme current at that
    // time.
    zo_theme::follow(box, [w = box] { w->setStyleSheet(QStringLiteral("QLabel{color:%1;}").arg(zo_theme::theme().text.name())); });
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    int line = 0;
    // The row number advances only for lines that exist, so a left-out device or ICCID leaves no
    // gap in the grid.
    for (const auto& [label, value] : detailLines(row)) {
        auto* caption = new QLabel(label, box);
        caption->setObjectName(QStringLiteral("detailLabel"));
        caption->setMinimumWidth(90);
        caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(caption, line, 0);
        auto* text = zoPlain(new QLabel(value, box));
        text->setObjectName(QStringLiteral("detailValue"));
        // Lets the user select and copy a value such as the order number.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setWordWrap(true);
        grid->addWidget(text, line, 1);
        ++line;
    }
    grid->setColumnStretch(1, 1);
    // Only the width is taken from the fitted size; the height is left to the wrapped text.
    box->setMinimumWidth(zo_be_form::fittedSize(this, 420, 200).width());
    dialog->setContent(box);
    dialog->open();
    print(QStringLiteral("order details: %1").arg(jsonValueText(row, "order_number")));
    return dialog;
}
