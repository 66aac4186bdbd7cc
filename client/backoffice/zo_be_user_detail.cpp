/*
 * Shows one user: a header with picture, nickname and coin figures over a table of devices and a
 * table of orders. The caller supplies the header's figures, while each table fetches its own list
 * for m_user through getDevices or getOrders. Device rows are mapped from positions to keys here;
 * order columns and rows come from the page kit's helpers. resizeEvent then shares the height
 * between the two tables.
 */
#include "zo_be_user_detail.h"

#include "backoffice/zo_be_page_kit.h"
#include "service/zo_api.h"
#include "kit/zo_avatar.h"
#include "service/zo_globalvar.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_be_table.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

// The user "a/b" gives a path ending in /tmp/a%2Fb.png. Percent-encoding leaves only ASCII, so the
// Latin-1 conversion loses nothing.
QString Velnor_BackendUserDetail::pictureUrl(const QString& host, const QString& user)
{
    // A name holding "/", "?", "#" or ".." stays inside its one segment.
    return QStringLiteral("https://") + host + QStringLiteral("/tmp/") + QString::fromLatin1(QUrl::toPercentEncoding(user)) +
           QStringLiteral(".png");
}

Json Velnor_BackendUserDetail::deviceColumns()
{
    return Json::array({
        zo_be_page_kit::column(QStringLiteral("设备名称"), QStringLiteral("Device Name"), "description"),
        zo_be_page_kit::column(QStringLiteral("设备ID"), QStringLiteral("Device ID"), "device_id"),
        zo_be_page_kit::column(QStringLiteral("设备类型"), QStringLiteral("Device Type"), "device_type"),
        zo_be_page_kit::column(QStringLiteral("绑定时间"), QStringLiteral("Binding Time"), "created_time"),
    });
}

Json Velnor_BackendUserDetail::orderColumns()
{
    return zo_be_page_kit::orderColumns();
}

Json Velnor_BackendUserDetail::deviceRows(const Json& devices)
{
    // Each number is the cell's position in the service's row, which differs from the order on
    // screen: the time at 5 comes before the type at 6. A key and its position must be changed
    // together.
    static const std::pair<const char*, size_t> cells[] = {
        {"description", 2}, {"device_id", 3}, {"device_type", 6}, {"created_time", 5}};
    Json rows = Json::array();
    for (const Json& device : devices) {
        Json row = Json::object();
        // Cells past the end become null, so each row has all four keys. A device with five cells
        // fills the name (2) and id (3) but leaves type and time null.
        for (const auto& [key, index] : cells)
            row[key] = device.is_array() && index < device.size() ? device[index] : Json(nullptr);
        rows.push_back(std::move(row));
    }
    return rows;
}

Json Velnor_BackendUserDetail::orderRows(const Json& orders)
{
    return zo_be_page_kit::orderRows(orders);
}

Velnor_BackendUserDetail::Velnor_BackendUserDetail(Velnor_API* api, QString user, QString nickname, qint64 alltoken,
                                                   qint64 usagetoken, QWidget* parent)
    : QWidget(parent), m_api(api), m_user(std::move(user))
{
    setObjectName(QStringLiteral("Velnor_BackendUserDetail"));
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
    // Reads m_user because the parameter was already moved from in the initialiser list.
    m_avatar->setUrl(pictureUrl(api->host, m_user));
    top->addWidget(m_avatar);
    QLabel* name = zo_be_page_kit::boldLabel(nickname, 32, header);
    name->setObjectName(QStringLiteral("nickname"));
    // Ignored lets the label be narrower than its text, so a long nickname can't force the window
    // wider. The tooltip still gives the full name.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name->setToolTip(nickname);
    top->addWidget(name, 1);
    headerColumn->addLayout(top);
    // The figures are those passed in at opening; the class does not refresh them later.
    m_coins = new QLabel(zhen(QStringLiteral("总可用AI豆："), QStringLiteral("Total Available AI Coins:")) + QString::number(alltoken) +
                             QStringLiteral("      ") + zhen(QStringLiteral("已用AI豆："), QStringLiteral("Used AI Coins:")) +
                             QString::number(usagetoken),
                         header);
    m_coins->setObjectName(QStringLiteral("coins"));
    headerColumn->addWidget(m_coins);
    column->addWidget(header);
    column->addWidget(zo_be_page_kit::rule(this));

    // Both lists come whole, so neither table ever shows a pager.
    column->addWidget(zo_be_page_kit::boldLabel(QStringLiteral("设备列表"), 16, this));
    m_devices = new Velnor_table_display({}, {}, deviceColumns(), [this](int, Velnor_table_display*) { return getDevices(); }, 1, 0,
                                         0, 1280, this);
    m_devices->setObjectName(QStringLiteral("deviceTable"));
    column->addWidget(m_devices);
    column->addWidget(zo_be_page_kit::boldLabel(QStringLiteral("订单列表"), 16, this));
    m_orders = new Velnor_table_display({}, {}, orderColumns(), [this](int, Velnor_table_display*) { return getOrders(); }, 1, 0,
                                        0, 1280, this);
    m_orders->setObjectName(QStringLiteral("orderTable"));
    column->addWidget(m_orders);
    column->addStretch(1);
}

void Velnor_BackendUserDetail::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The tables together take the height less 210, which leaves room for the header, the two
    // titles, the rule and the spacing. At a height of 800 they get 290 and 300. In a low window
    // each keeps at least 60: a height of 300 would give 40 and 50, so both are raised to 60.
    const int h = height();
    m_devices->setFixedHeight(std::max(60, (h - 220) / 2));
    m_orders->setFixedHeight(std::max(60, (h - 200) / 2));
}

QCoro::Task<Json> Velnor_BackendUserDetail::getDevices()
{
    // The dialog can be closed during the wait, which destroys this widget. The API pointer and
    // the user name are therefore copied first, and no member is read afterwards.
    QPointer<Velnor_BackendUserDetail> self(this);
    Velnor_API* api = m_api;
    const QString user = m_user;
    const Json devices = co_await api->getuserdevices(user);
    // A reply without devices and a widget that is gone both end in an empty page, so no rows are
    // built for either.
    if (!self || devices.empty())
        co_return zo_be_page_kit::emptyPage();
    co_return zo_be_page_kit::wholeList(deviceRows(devices));
}

QCoro::Task<Json> Velnor_BackendUserDetail::getOrders()
{
    QPointer<Velnor_BackendUserDetail> self(this);
    Velnor_API* api = m_api;
    const QString user = m_user;
    const bool ok = co_await api->getuserorderlist(user);
    if (!self)
        co_return zo_be_page_kit::emptyPage();
    // Unlike the devices, the orders are not returned by the request but left in the API object,
    // so they are read straight after the wait. The success flag is passed on to the helper, not
    // tested here.
    co_return zo_be_page_kit::orderList(ok, api->orderList);
}
