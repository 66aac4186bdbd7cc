/*
 * Shows one user's picture, name and coin totals above two tables, one of bound devices and one of
 * orders. Each table fetches through its own coroutine, which asks the client for the user in
 * m_user and converts the answer to keyed rows. Devices come back as the call's result in
 * positional form, whereas orders are read from the client's backendOrderList as objects, hence
 * the two row converters. The widget sets both table heights itself on every resize.
 */
#include "zo_be_user_detail.h"

#include "common/zo_api.h"
#include "common/zo_avatar.h"
#include "common/zo_globalvar.h"
#include "gen_l10n/app_localizations.h"
#include "zo_widget/zo_be_table.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Inside the constructor a layout variable of the same name hides this helper, so the definitions
// are built in deviceColumns and orderColumns.
Json column(const QString& zh, const QString& en, const char* field)
{
    return Json{{"title", toStd(zhen(zh, en))}, {"field", field}};
}

// Has the same three keys as a filled reply, so the table can read either kind alike.
Json emptyResult()
{
    return Json{{"totalpage", 0}, {"data", Json::array()}, {"total", 0}};
}

QLabel* sectionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(16);
    f.setBold(true);
    label->setFont(f);
    return label;
}

}  // namespace

// The user name is encoded as UTF-8 percent escapes, so "a/b?c" ends as a%2Fb%3Fc.png under /tmp/.
// The escaped text is pure ASCII, which makes the Latin-1 conversion lossless.
QString Velnor_BackendUserDetail::pictureUrl(const QString& host, const QString& user)
{
    // A name holding "/", "?", "#" or ".." stays inside its one segment.
    return QStringLiteral("https://") + host + QStringLiteral("/tmp/") + QString::fromLatin1(QUrl::toPercentEncoding(user)) +
           QStringLiteral(".png");
}

// The fields must match the keys in deviceRows' cell table; their order here sets the order on
// screen, not the position in the service's row.
Json Velnor_BackendUserDetail::deviceColumns()
{
    return Json::array({
        column(QStringLiteral("设备名称"), QStringLiteral("Device Name"), "description"),
        column(QStringLiteral("设备ID"), QStringLiteral("Device ID"), "device_id"),
        column(QStringLiteral("设备类型"), QStringLiteral("Device Type"), "device_type"),
        column(QStringLiteral("绑定时间"), QStringLiteral("Binding Time"), "created_time"),
    });
}

Json Velnor_BackendUserDetail::orderColumns()
{
    return Json::array({
        column(QStringLiteral("订单编号"), QStringLiteral("Order Number"), "order_number"),
        column(QStringLiteral("商品名称"), QStringLiteral("Product Name"), "product_name"),
        column(QStringLiteral("价格"), QStringLiteral("Price"), "order_amount"),
        column(QStringLiteral("购买时间"), QStringLiteral("Purchase Time"), "order_time"),
    });
}

Json Velnor_BackendUserDetail::deviceRows(const Json& devices)
{
    // Pairs each key with its index in the service's row. The indices are not in sequence: a row
    // of six values, 0 to 5, fills created_time from index 5 but leaves device_type null, since
    // that needs index 6.
    static const std::pair<const char*, size_t> cells[] = {
        {"description", 2}, {"device_id", 3}, {"device_type", 6}, {"created_time", 5}};
    Json rows = Json::array();
    for (const Json& device : devices) {
        Json row = Json::object();
        for (const auto& [key, index] : cells)
            row[key] = device.is_array() && index < device.size() ? device[index] : Json(nullptr);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Orders are looked up by name, so extra fields are ignored and a missing one becomes null. An
// order that is no object still yields a row of nulls, which keeps the row count equal to the
// total in getOrders.
Json Velnor_BackendUserDetail::orderRows(const Json& orders)
{
    Json rows = Json::array();
    for (const Json& order : orders) {
        Json row = Json::object();
        for (const char* key : {"order_number", "product_name", "order_amount", "order_time"})
            row[key] = order.is_object() && order.contains(key) ? order[key] : Json(nullptr);
        rows.push_back(std::move(row));
    }
    return rows;
}

// The client must not be null, as its host is read here for the picture. The user name is moved
// into m_user, so the body has to use the member: the parameter no longer holds a dependable
// value.
Velnor_BackendUserDetail::Velnor_BackendUserDetail(Velnor_API* api, QString user, QString nickname, qint64 alltoken,
                                                   qint64 usagetoken, QWidget* parent)
    : QWidget(parent), m_api(api), m_user(std::move(user))
{
    setObjectName(QStringLiteral("Velnor_BackendUserDetail"));
    const zo_theme_color& c = zo_theme::theme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("detailHeader"));
    header->setFixedHeight(130);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(8, 8, 8, 8);
    auto* top = new QHBoxLayout();
    top->setSpacing(12);
    m_avatar = new ZoAvatar(48, header);
    m_avatar->setUrl(pictureUrl(api->host, m_user));
    top->addWidget(m_avatar);
    auto* name = new QLabel(header);
    name->setObjectName(QStringLiteral("nickname"));
    QFont nf = name->font();
    nf.setPixelSize(32);
    nf.setBold(true);
    name->setFont(nf);
    // The Ignored policy keeps a long nickname from widening the window; the label takes just the
    // room the layout leaves, and the tooltip holds the full name.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name->setText(nickname);
    name->setToolTip(nickname);
    top->addWidget(name, 1);
    headerColumn->addLayout(top);
    m_coins = new QLabel(zhen(QStringLiteral("总可用AI豆："), QStringLiteral("Total Available AI Coins:")) + QString::number(alltoken) +
                             QStringLiteral("      ") + zhen(QStringLiteral("已用AI豆："), QStringLiteral("Used AI Coins:")) +
                             QString::number(usagetoken),
                         header);
    m_coins->setObjectName(QStringLiteral("coins"));
    headerColumn->addWidget(m_coins);
    column->addWidget(header);
    auto* rule = new QFrame(this);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background:%1;").arg(c.border.name()));
    column->addWidget(rule);

    // Both lists come whole, so neither table ever shows a pager.
    column->addWidget(sectionLabel(QStringLiteral("设备列表"), this));
    // An empty label list and an empty handler make this a table without row actions. The fetch
    // ignores the page number because getDevices returns all devices at once.
    m_devices = new Velnor_table_display({}, {}, deviceColumns(), [this](int, Velnor_table_display*) { return getDevices(); }, 1, 0,
                                         0, 1280, this);
    m_devices->setObjectName(QStringLiteral("deviceTable"));
    column->addWidget(m_devices);
    column->addWidget(sectionLabel(QStringLiteral("订单列表"), this));
    m_orders = new Velnor_table_display({}, {}, orderColumns(), [this](int, Velnor_table_display*) { return getOrders(); }, 1, 0,
                                        0, 1280, this);
    m_orders->setObjectName(QStringLiteral("orderTable"));
    column->addWidget(m_orders);
    column->addStretch(1);
}

// Each table gets about half of what remains after a fixed allowance for the header, labels and
// spacing, and never less than 60 pixels. At a height of 700 the devices get 240 and the orders
// 250; at 300 the results 40 and 50 are both raised to 60.
void Velnor_BackendUserDetail::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int h = height();
    m_devices->setFixedHeight(std::max(60, (h - 220) / 2));
    m_orders->setFixedHeight(std::max(60, (h - 200) / 2));
}

QCoro::Task<Json> Velnor_BackendUserDetail::getDevices()
{
    QPointer<Velnor_BackendUserDetail> self(this);
    Velnor_API* api = m_api;
    // A copy in the coroutine's frame stays valid through the wait even if the widget, and m_user
    // with it, is destroyed.
    const QString user = m_user;
    const Json devices = co_await api->getuserdevices(user);
    // empty() is true for null as well as for an array or object without elements, so all of these
    // end in the empty reply with 0 pages.
    if (!self || devices.empty())
        co_return emptyResult();
    co_return Json{{"totalpage", 1}, {"data", deviceRows(devices)}, {"total", devices.size()}};
}

QCoro::Task<Json> Velnor_BackendUserDetail::getOrders()
{
    QPointer<Velnor_BackendUserDetail> self(this);
    Velnor_API* api = m_api;
    const QString user = m_user;
    const bool ok = co_await api->getuserorderlist(user);
    // Success alone is not enough, as a user without orders must also give 0 pages instead of 1.
    if (!self || !ok || api->backendOrderList.empty())
        co_return emptyResult();
    // A reference suffices because there is no further suspension before the rows are built, so no
    // other request can replace the shared list in between.
    const Json& orders = api->backendOrderList;
    co_return Json{{"totalpage", 1}, {"data", orderRows(orders)}, {"total", orders.size()}};
}
