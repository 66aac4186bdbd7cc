/*
 * Loads a user's orders and lays them out as bordered cards in a scrolling, wrapping list. The
 * constructor builds the page and starts init, which asks the API for the list, copies it into
 * m_orders and calls rebuild; rebuild turns each entry into a card through orderCard. A failed
 * load empties the list and shows a cover whose retry runs init again. m_builtWide remembers which
 * layout the cards were made for, and resizeEvent compares it with the window to decide whether
 * they must be made anew.
 */
#include "zo_orders_history.h"

#include "service/zo_api.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "service/zo_log.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_page.h"
#include "kit/zo_list_load.h"
#include "kit/zo_progress.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

using velnor::print;

namespace {

constexpr int cardWidth = 350;
constexpr int cardHeight = 220;

}  // namespace

// Only the JSON integers 0, 1 and 2 have a wording of their own. A string "0", a fraction or null
// becomes -1 and so takes the default branch.
std::pair<QString, QColor> Velnor_OrdersHistory::statusText(const Json& status)
{
    const int s = status.is_number_integer() ? status.get<int>() : -1;
    switch (s) {
    case 0:
        return {zhen(QStringLiteral("生效中"), QStringLiteral("effective")), QColor(0x2E, 0x7D, 0x32)};
    case 1:
        return {zhen(QStringLiteral("已变更"), QStringLiteral("Changed")), QColor(0x15, 0x65, 0xC0)};
    case 2:
        return {zhen(QStringLiteral("已失效"), QStringLiteral("Expired")), QColor(0xC6, 0x28, 0x28)};
    default:
        // A status this program does not know: its value, on grey.
        return {jsonText(status), QColor(0x61, 0x61, 0x61)};
    }
}

// Builds one card with a grid row per field, reading nothing from the page. `width` counts only
// when `wide` is false. Six rows are in each card; device ID, ICCID and subscription status add up
// to three more.
QWidget* Velnor_OrdersHistory::orderCard(const Json& order, bool wide, int width, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("orderCard"));
    const zo_theme_color& c = zo_theme::theme();
    card->setStyleSheet(QStringLiteral("#orderCard { border: 1px solid %1; border-radius: 6px; background: %2; }"
                                       "#orderCard QLabel { color: %3; border: none; background: transparent; }")
                            .arg(c.border.name(), c.background.name(), c.text.name()));
    auto* grid = new QGridLayout(card);
    grid->setContentsMargins(12, 10, 12, 10);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    int line = 0;
    auto add = [&](const QString& label, const QString& value, const QString& style = {}) {
        auto* l = new QLabel(label, card);
        l->setFixedWidth(90);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto* v = new QLabel(value, card);
        v->setObjectName(QStringLiteral("orderValue%1").arg(line));
        // Plain text keeps a value with angle brackets from being read as markup.
        v->setTextFormat(Qt::PlainText);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        v->setWordWrap(true);
        v->setCursor(Qt::IBeamCursor);
        if (!style.isEmpty())
            v->setStyleSheet(style);
        // Wrapped labels in a grid get the height of one line unless they ask for more.
        l->setMinimumHeight(l->heightForWidth(l->width()));
        grid->addWidget(l, line, 0, Qt::AlignTop);
        grid->addWidget(v, line, 1, Qt::AlignTop);
        ++line;
        return v;
    };
    const QString colon = QStringLiteral(":");
    add(zhen(QStringLiteral("订单号:"), QStringLiteral("Order No.:")), jsonValueText(order, "order_number"));
    add(zhen(QStringLiteral("商品名称"), QStringLiteral("Product Name")) + colon, jsonValueText(order, "product_name"),
        QStringLiteral("font-weight: bold;"));
    add(zhen(QStringLiteral("商品说明"), QStringLiteral("Product Description")), jsonValueText(order, "product_description"),
        QStringLiteral("color:%1;").arg(zo_theme::errorText().name()));
    const QString symbol = jsonValueText(order, "currencySymbol");
    add(zhen(QStringLiteral("价格"), QStringLiteral("Price")) + colon, symbol + jsonValueText(order, "order_amount"));
    add(zhen(QStringLiteral("实际支付"), QStringLiteral("Actual Payment")) + colon, symbol + jsonValueText(order, "act_amount"));
    if (!jsonValueText(order, "device_id").isEmpty())
        add(zhen(QStringLiteral("设备ID:"), QStringLiteral("Device ID:")), jsonValueText(order, "device_id"));
    if (!jsonValueText(order, "iccid").isEmpty())
        add(QStringLiteral("ICCID:"), jsonValueText(order, "iccid"));
    // The number 1 passes, also as 1.0, while true or the string "1" adds no status row.
    auto sub = order.find("issubscriber");
    if (sub != order.end() && sub->is_number() && sub->get<double>() == 1) {
        // A missing subscribe_status arrives as null and gets the grey colour.
        const auto [text, colour] = statusText(order.value("subscribe_status", Json()));
        add(zhen(QStringLiteral("订阅状态"), QStringLiteral("Subscription status")) + colon, text,
            QStringLiteral("background: %1; color: white; padding: 1px 6px;").arg(colour.name()));
        // The status keeps its own width at the column's left: a label that may not grow would
        // hold the whole column back, and the card's lines would stand in from its left edge.
        grid->itemAtPosition(line - 1, 1)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    add(zhen(QStringLiteral("订单时间"), QStringLiteral("Order Time")) + colon, jsonValueText(order, "order_time"));
    grid->setColumnStretch(1, 1);
    // The empty row below the last line takes the spare height, so the lines stay together at the
    // top.
    grid->setRowStretch(line, 1);
    if (wide) {
        // 350 by 220, taller only when the lines need it (English labels wrap in their 90
        // pixels): squeezed into 220 the lines would be drawn over each other.
        card->ensurePolished();
        card->setFixedWidth(cardWidth);
        // If the lines need 180 pixels the card is 220 high; if they need 260 it is 260.
        card->setFixedHeight(std::max({cardHeight, grid->totalHeightForWidth(cardWidth), grid->totalMinimumSize().height()}));
    } else {
        card->setFixedWidth(width);
    }
    card->setProperty("lines", line);
    return card;
}

Velnor_OrdersHistory::Velnor_OrdersHistory(Velnor_API* api, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("ordersHistory"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new Zo_PageBar(zhen(QStringLiteral("订单历史"), QStringLiteral("Order History")), this, this));
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("ordersScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(m_scroll);
    m_flow = new ZoFlowLayout(content, 10);
    m_flow->setContentsMargins(10, 10, 10, 10);
    m_scroll->setWidget(content);
    // Until the orders are there, a turning ring in the middle of the list says they are coming.
    auto* area = new QGridLayout();
    // List and ring share one grid cell, so the ring lies over the list instead of taking room
    // beside it.
    area->addWidget(m_scroll, 0, 0);
    m_loading = new ZoCircularProgress(this);
    m_loading->setObjectName(QStringLiteral("ordersLoading"));
    area->addWidget(m_loading, 0, 0, Qt::AlignCenter);
    layout->addLayout(area, 1);
    m_failure = zoCoverWithFailure(m_scroll);
    m_failure->onTryAgain([this] { return init(); });
    // init runs up to its first wait inside this call, so m_loading and m_failure must exist by
    // now.
    velnor::startTask(init(), this, [this] { m_loading->hide(); });
}

bool Velnor_OrdersHistory::loadFailed() const
{
    // Asks whether the cover is shown relative to the list, so the answer holds even while the
    // page itself is not on screen.
    return m_failure->isVisibleTo(m_scroll);
}

bool Velnor_OrdersHistory::wide() const
{
    // The top-level window counts, not this page: 601 pixels is wide, 600 is not.
    const QWidget* w = window();
    return (w ? w->width() : width()) > 600;
}

QCoro::Task<> Velnor_OrdersHistory::init()
{
    // The page may be deleted during the request; `self` then turns null and no member may be
    // touched.
    QPointer<Velnor_OrdersHistory> self(this);
    m_failure->hide();
    m_loading->show();
    m_loading->raise();
    const bool ok = co_await m_api->getorderlist();
    if (!self)
        co_return;
    m_loading->hide();
    if (!ok) {
        // The cards of an earlier load go with it: they are no longer known to be right.
        m_orders = Json::array();
        rebuild();
        m_failure->show();
        m_failure->raise();
        co_return;
    }
    m_orders = Json::array();
    for (const Json& order : m_api->orderList) {
        print(jsonText(order));
        m_orders.push_back(order);
    }
    rebuild();
}

void Velnor_OrdersHistory::rebuild()
{
    m_flow->clear();
    m_builtWide = wide();
    // The 20 pixels are the flow's left and right margins: a viewport of 500 gives cards of 480,
    // and one of 150 gives the minimum of 200.
    const int narrowWidth = std::max(200, m_scroll->viewport()->width() - 20);
    for (const Json& order : m_orders)
        m_flow->addWidget(orderCard(order, m_builtWide, narrowWidth, m_flow->parentWidget()));
}

QList<QWidget*> Velnor_OrdersHistory::cards() const
{
    return m_flow->parentWidget()->findChildren<QWidget*>(QStringLiteral("orderCard"), Qt::FindDirectChildrenOnly);
}

void Velnor_OrdersHistory::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_orders.empty())
        return;
    // Wide cards have a fixed width, so the flow can rearrange them as they are until the window
    // crosses the limit. Narrow cards take their width from the viewport and are made again at
    // each resize.
    if (wide() != m_builtWide || !m_builtWide)
        rebuild();
}
