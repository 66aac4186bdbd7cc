/*
 * Lays out one device's view: a heading with its id, a table of its orders and a read-only status
 * text. Two independent requests feed it: the table fetches through getOrders(), and the
 * constructor starts init() for the status. Both are coroutines that may outlive the widget, so
 * each copies what it needs before waiting and checks a QPointer afterwards. Heights are shared
 * out by hand in resizeEvent().
 */
#include "zo_be_devicedetail.h"

#include "backoffice/zo_be_page_kit.h"
#include "service/zo_api.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "service/zo_log.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_be_table.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

using velnor::print;

Json Velnor_BackendDeviceDetail::orderColumns()
{
    return zo_be_page_kit::orderColumns();
}

Json Velnor_BackendDeviceDetail::orderRows(const Json& orders)
{
    return zo_be_page_kit::orderRows(orders);
}

Velnor_BackendDeviceDetail::Velnor_BackendDeviceDetail(Velnor_API* api, QString devid, QWidget* parent)
    : QWidget(parent), m_api(api), m_devid(std::move(devid))
{
    setObjectName(QStringLiteral("Velnor_BackendDeviceDetail"));
    const zo_theme_color& c = zo_theme::theme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    m_heading = zo_be_page_kit::boldLabel(zhen(QStringLiteral("设备:"), QStringLiteral("Device:")) + m_devid, 32, this);
    m_heading->setObjectName(QStringLiteral("deviceHeading"));
    m_heading->setFixedHeight(110);
    // With an ignored width hint a long id cannot force the view wider; the tooltip still gives it
    // whole when the heading is cut.
    m_heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_heading->setToolTip(m_devid);
    column->addWidget(m_heading);
    column->addWidget(zo_be_page_kit::rule(this));

    column->addWidget(zo_be_page_kit::boldLabel(zhen(QStringLiteral("订单列表"), QStringLiteral("Order List")), 16, this));
    // The orders come whole, so the table never shows a pager.
    m_orders = new Velnor_table_display({}, {}, orderColumns(), [this](int, Velnor_table_display*) { return getOrders(); }, 1,
                                        0, 0, 1280, this);
    m_orders->setObjectName(QStringLiteral("orderTable"));
    column->addWidget(m_orders);

    m_status = new QPlainTextEdit(this);
    m_status->setObjectName(QStringLiteral("deviceStatus"));
    m_status->setReadOnly(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_status->setStyleSheet(QStringLiteral("QPlainTextEdit{border:1px solid %1;border-radius:4px;}").arg(c.border.name()));
    column->addWidget(m_status);
    column->addStretch(1);
    // Comes last because the coroutine writes to m_status. The returned task is dropped, and a
    // QCoro task goes on running without its handle.
    init();
}

void Velnor_BackendDeviceDetail::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // 180 pixels are held back for the rest of the column and the remainder is halved: a height of
    // 1000 gives 410, while anything up to 300 gives the floor of 60.
    const int half = std::max(60, (height() - 180) / 2);
    m_orders->setFixedHeight(half);
    // At most fifteen lines show; a longer text scrolls inside the field.
    const int lines = m_status->fontMetrics().lineSpacing() * kStatusLines + 12;
    m_status->setFixedHeight(std::min(half, lines));
}

QCoro::Task<> Velnor_BackendDeviceDetail::init()
{
    QPointer<Velnor_BackendDeviceDetail> self(this);
    Velnor_API* api = m_api;
    const QString devid = m_devid;
    const QString status = co_await api->getDeviceStatus(devid);
    if (!self)
        co_return;
    m_status->setPlainText(status);
    print(QStringLiteral("devicestatus:---") + status);
}

QCoro::Task<Json> Velnor_BackendDeviceDetail::getOrders()
{
    QPointer<Velnor_BackendDeviceDetail> self(this);
    Velnor_API* api = m_api;
    const QString devid = m_devid;
    const bool ok = co_await api->getdeviceorderlist(devid);
    if (!self)
        co_return zo_be_page_kit::emptyPage();
    // The call itself reports only success; the orders are read from the client's orderList after
    // the wait.
    co_return zo_be_page_kit::orderList(ok, api->orderList);
}
