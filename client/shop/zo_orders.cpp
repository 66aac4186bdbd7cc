/*
 * Runs the shop page, where a package is chosen and then bought or, in give mode, handed back to
 * the caller. Loading fetches the quota status, then the packages, then the devices that fit the
 * selected package; choosing another package repeats only the device step. The package list,
 * selected index and device id are the shared state from which the widgets are refreshed. In the
 * zh region, buying shows a payment code in a dialog that polls the order. Coroutines that touch
 * the page after a wait first check a guarded pointer, since the page may have gone.
 */
#include "zo_orders.h"

#include "shop/zo_orders_history.h"
#include "kit/zo_busy.h"
#include "kit/zo_plain_text.h"
#include "kit/zo_web.h"
#include "service/zo_api.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_overlay.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "service/zo_log.h"
#include "kit/zo_pictures.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "state/root_state.h"
#include "kit/zo_capacity.h"
#include "kit/zo_icons.h"
#include "kit/zo_page.h"
#include "kit/zo_progress.h"
#include "shop/zo_qrcode.h"
#include "shop/zo_device_choice.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

using velnor::print;

namespace {

// A key that is missing or holds no number gives the fallback, and the text "1" counts as no
// number. Fractions are cut, so 1.9 gives 1.
int intOf(const Json& j, const char* key, int fallback = 0)
{
    auto it = j.find(key);
    return (it != j.end() && it->is_number()) ? int(it->get<double>()) : fallback;
}

QLabel* label(const QString& text, int px, bool bold, QWidget* parent)
{
    auto* l = zoPlain(new QLabel(text, parent));
    QFont f = l->font();
    f.setPixelSize(px);
    f.setBold(bold);
    l->setFont(f);
    return l;
}

// At most `lines` lines of `text` in `width` pixels, the last one cut with an ellipsis.
QString clampLines(const QString& text, const QFont& font, int width, int lines)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList out;
    int consumed = 0;
    while (out.size() < lines) {
        QTextLine line = layout.createLine();
        // Text that needs fewer lines than allowed ends the loop here.
        if (!line.isValid())
            break;
        // Where the line ends depends on its width, so the width is set before the start and
        // length are read.
        line.setLineWidth(width);
        out << text.mid(line.textStart(), line.textLength());
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    // Text is left over, so it is joined to the last line and the whole is cut to the width. With
    // a limit of 2 and text for three lines, the second line is measured together with the third
    // and ends in the ellipsis.
    if (consumed < text.size() && !out.isEmpty()) {
        const QFontMetrics fm(font);
        out.last() = fm.elidedText(out.last() + text.mid(consumed), Qt::ElideRight, width);
    }
    for (QString& l : out)
        l = l.trimmed();
    return out.join('\n');
}

// The page shown above the packages in the overseas area, in the colours of the theme.
QString embeddedPage()
{
    QString page = zoPageText(QStringLiteral("assets/html/app-embedded-page-") + g_uiLanguage + QStringLiteral(".html"));
    // The theme is passed as a class on the root tag. This matches the tag only when it carries
    // attributes, because the search text ends in a space.
    if (rootStore().state().theme.brightness == Brightness::Dark)
        page.replace(QStringLiteral("<html "), QStringLiteral("<html class=\"dark\" "));
    return page;
}

// Clickable card frame.
class CardFrame : public QFrame {
public:
    CardFrame(std::function<void()> onTap, QWidget* parent) : QFrame(parent), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Releasing the button outside the card does nothing, so a press can be taken back by dragging
    // away.
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

}  // namespace

// ------------------------------------------------------------------------------------------------
// Payment dialog

Zo_PayDialog::Zo_PayDialog(Velnor_API* api, QString codeUrl, QString orderNumber, int periodMs, QWidget* context)
    : QObject(context), m_api(api), m_orderNumber(std::move(orderNumber))
{
    m_dialog = new ZoDialog(context);
    m_dialog->setObjectName(QStringLiteral("payQrDialog"));
    m_dialog->setTitle(zhen(QStringLiteral("扫码支付"), QStringLiteral("Scan Code Payment")));
    auto* qr = new QLabel();
    qr->setObjectName(QStringLiteral("payQr"));
    qr->setFixedSize(320, 320);
    qr->setPixmap(QPixmap::fromImage(zoQrImage(codeUrl, 320, 16)));
    m_dialog->setContent(qr);
    // The timer is only prepared here; run() starts it. Each timeout starts the check as a task of
    // its own, so a slow answer does not hold up the next check.
    m_timer = new QTimer(this);
    m_timer->setInterval(periodMs);
    connect(m_timer, &QTimer::timeout, this, [this] { velnor::startTask(tick()); });
}

// Opens the dialog and waits for its one result: 0 when cancelled or dismissed, 1 when paid, 2
// when the checks ran out. Call it once per object, since the done flag and the pending result
// serve a single outcome.
QCoro::Task<int> Zo_PayDialog::run()
{
    QPointer<Zo_PayDialog> self(this);
    // This copy shares its state with m_result, which close() sets. Being a local of the
    // coroutine, it does not depend on the object's lifetime while run() waits.
    ZoPending<int> result = m_result;
    m_dialog->addButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), QStringLiteral("payCancel"), [self] {
        if (self)
            self->close(0);
    });
    m_dialog->onDismiss = [self] {
        if (self)
            self->close(0);
    };
    m_timer->start();
    m_dialog->open();
    const int value = co_await result;
    co_return value;
}

// The first call decides the result and later ones do nothing. The flag is set before the dialog
// is finished because finishing it may run onDismiss, which leads back here with 0 and must not
// replace a result of 1 or 2.
void Zo_PayDialog::close(int result)
{
    if (m_done)
        return;
    m_done = true;
    m_timer->stop();
    if (m_dialog && !m_dialog->isFinished())
        m_dialog->finish();
    // Comes last, because setting the result lets run() go on, and its caller then disposes of
    // this object.
    m_result.set(result);
}

QCoro::Task<> Zo_PayDialog::tick()
{
    // Every tick starts a check, whether or not the one before has answered; all answers count
    // against the one counter.
    if (m_done)
        co_return;
    QPointer<Zo_PayDialog> self(this);
    // This counts the checks begun, while m_unpaid counts the answers that came back unpaid. Only
    // the second one decides the timeout.
    ++m_checks;
    auto check = m_api->checkorders(m_orderNumber);
    const bool paid = co_await std::move(check);
    if (!self || m_done)
        co_return;  // the dialog went while the check ran
    if (paid)
        co_return close(1);
    // The wait ends by the number of unpaid answers, not by the clock. If the limit were 3, the
    // first two answers would return here and the third would close the dialog with 2.
    if (++m_unpaid < Zo_ChatOrders::maxUnpaidChecks)
        co_return;
    print(QStringLiteral("timeout------------------"));
    close(2);
}

// ------------------------------------------------------------------------------------------------
// Shop page

Zo_ChatOrders::Zo_ChatOrders(Velnor_API* api, bool giveMode, QString user, QWidget* parent)
    : QWidget(parent), m_api(api), m_giveMode(giveMode), m_user(user.isEmpty() && !giveMode ? QStringLiteral("null") : user)
{
    setObjectName(QStringLiteral("zoChatOrders"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    if (!m_giveMode) {
        auto* bar = new Zo_PageBar(zhen(QStringLiteral("权益和充值"), QStringLiteral("Subscribe")), this, this);
        auto* history = new QPushButton(zhen(QStringLiteral("订单历史"), QStringLiteral("Order History")));
        history->setObjectName(QStringLiteral("orderHistory"));
        history->setFlat(true);
        history->setCursor(Qt::PointingHandCursor);
        connect(history, &QPushButton::clicked, this, &Zo_ChatOrders::orderHistory);
        bar->addAction(history);
        outer->addWidget(bar);
    }

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("shopScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(m_scroll);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(10, 10, 10, 10);
    m_column->setSpacing(10);
    m_cardsBox = new QWidget(content);
    m_cardsFlow = new ZoFlowLayout(m_cardsBox, 10);
    m_column->addWidget(m_cardsBox);
    m_column->addStretch(1);
    m_scroll->setWidget(content);
    outer->addWidget(m_scroll, 1);

    m_deviceChoice = new Zo_DeviceChoice(this);
    m_deviceChoice->setObjectName(QStringLiteral("deviceChoice"));
    m_deviceChoice->setFixedSize(480, 64);
    m_deviceChoice->hide();
    // The activated signal comes only from the user's choice, not from setCurrentIndex().
    // Refilling the list in updateDeviceChoice() therefore does not overwrite m_deviceId.
    connect(m_deviceChoice, &QComboBox::activated, this, [this](int i) {
        if (i >= 0 && i < int(m_devices.size()))
            m_deviceId = jsonValueText(m_devices[size_t(i)], "id");
    });
    auto* choiceRow = new QHBoxLayout();
    choiceRow->setContentsMargins(10, 4, 10, 4);
    choiceRow->addWidget(m_deviceChoice);
    choiceRow->addStretch(1);
    outer->addLayout(choiceRow);

    m_bottom = new QWidget(this);
    m_bottom->setObjectName(QStringLiteral("shopBottom"));
    m_bottom->setFixedHeight(84);
    auto* bottom = new QHBoxLayout(m_bottom);
    bottom->setContentsMargins(16, 0, 16, 0);
    m_progress = new ZoCircularProgress(m_bottom);
    m_noPackages = label(zhen(QStringLiteral("请在手机APP上进行购买权益"), QStringLiteral("Please purchase rights on the mobile APP")),
                         24, true, m_bottom);
    m_noPackages->setObjectName(QStringLiteral("noPackages"));
    zo_theme::follow(m_noPackages, [w = m_noPackages] { w->setStyleSheet(QStringLiteral("color:%1;").arg(zo_theme::errorText().name())); });
    m_noPackages->setWordWrap(true);
    m_packageName = label(QString(), 18, true, m_bottom);
    m_packageName->setObjectName(QStringLiteral("selectedName"));
    // The label's text has no say in its width, so a long name cannot widen the window or squeeze
    // the button. updateBottomBar() cuts the name to the width the layout gives.
    m_packageName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_buy = new QPushButton(m_giveMode ? zhen(QStringLiteral("立刻赠送"), QStringLiteral("Give Now"))
                                       : zhen(QStringLiteral("立刻购买"), QStringLiteral("Buy Now")),
                            m_bottom);
    m_buy->setObjectName(QStringLiteral("buyNow"));
    m_buy->setFixedSize(110, 40);
    m_buy->setCursor(Qt::PointingHandCursor);
    m_buy->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 4px; }"
                                        "QPushButton:disabled { background: %3; }")
                             .arg(zo_theme::theme().background.name(), zo_theme::theme().text.name(),
                                  zo_theme::theme().border.name()));
    connect(m_buy, &QPushButton::clicked, this, [this] { velnor::startTask(buyOrGive()); });
    bottom->addWidget(m_progress);
    bottom->addWidget(m_noPackages, 1);
    bottom->addWidget(m_packageName, 1);
    bottom->addWidget(m_buy);
    outer->addWidget(m_bottom);

    // The veil belongs to no layout because it must cover the others; setBusy() and resizeEvent()
    // fit it to the page.
    m_veil = new QWidget(this);
    m_veil->setObjectName(QStringLiteral("shopVeil"));
    m_veil->setStyleSheet(QStringLiteral("#shopVeil { background: rgba(0, 0, 0, 26); }"));
    m_veil->setAttribute(Qt::WA_StyledBackground);
    auto* veilLayout = new QVBoxLayout(m_veil);
    veilLayout->addWidget(new ZoCircularProgress(m_veil), 0, Qt::AlignCenter);
    m_veil->hide();

    zo_theme::follow(this, [this] {
        const zo_theme_color& c = zo_theme::theme();
        setStyleSheet(QStringLiteral("#zoChatOrders { background: %1; } #zoChatOrders QLabel { color: %2; }")
                          .arg(c.background.name(), c.text.name()));
    });
    setAttribute(Qt::WA_StyledBackground);
    rebuild();
    zo_theme::follow(this, [this] {  // the cards take the theme's colours when made
        rebuildCards();
        rebuild();
    }, false);
    // If loading throws, init() does not reach its own reset of m_loading. The callback does it
    // instead, so the bottom bar leaves its progress state: it shows the notice if no package
    // arrived, or frees the button if one did and its needs are met.
    velnor::startTask(init(), this, [this] {
        m_loading = false;
        rebuild();
    });
}

Zo_ChatOrders::~Zo_ChatOrders() = default;

Zo_ChatOrders* Zo_ChatOrders::open(Velnor_API* api, QWidget* context)
{
    // The constructor puts in the same text for an empty user outside give mode.
    auto* page = new Zo_ChatOrders(api, false, QStringLiteral("null"));
    zoPushPage(page, context);
    return page;
}

// Shows the page in give mode inside a dialog and waits for one of three answers: the page's gift,
// the cancel button or a dismissal. The last two give an empty optional.
QCoro::Task<std::optional<GiveResult>> Zo_ChatOrders::give(Velnor_API* api, QString user, QWidget* context)
{
    QPointer<ZoDialog> dialog = new ZoDialog(context);
    dialog->setObjectName(QStringLiteral("giveDialog"));
    auto* page = new Zo_ChatOrders(api, true, user);
    page->setMinimumSize(700, 560);
    ZoPending<std::optional<GiveResult>> result;
    // The gift is set before finish(), so it is in place before closing the dialog can lead to
    // onDismiss and its empty answer. The guarded pointer covers a dialog that has already gone.
    page->onGive = [dialog, result](const GiveResult& r) {
        result.set(r);
        if (dialog)
            dialog->finish();
    };
    dialog->onDismiss = [result] { result.set(std::nullopt); };
    dialog->setContent(page);
    dialog->addButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), QStringLiteral("giveCancel"), [dialog, result] {
        result.set(std::nullopt);
        if (dialog)
            dialog->finish();
    });
    dialog->open();
    const std::optional<GiveResult> value = co_await result;
    co_return value;
}

// Null when the list is empty or the index lies outside it. The pointer leads into m_packages and
// goes stale when init() replaces the list, so take what you need from it before a wait.
const Json* Zo_ChatOrders::selected() const
{
    if (m_selected < 0 || m_selected >= int(m_packages.size()))
        return nullptr;
    return &m_packages[size_t(m_selected)];
}

QCoro::Task<> Zo_ChatOrders::init()
{
    QPointer<Zo_ChatOrders> self(this);
    m_loading = true;
    rebuild();
    m_embeddedPage = embeddedPage();
    Json status = co_await m_api->getAllTranscribeSTatus();
    if (!self)
        co_return;
    // Any other kind of reply becomes an empty object, for which rebuild() leaves out the member
    // box.
    m_status = status.is_object() ? status : Json::object();
    auto fetchPackages = m_api->getallbenefits(m_user);
    Json offered = co_await std::move(fetchPackages);
    if (!self)
        co_return;
    // Only packages whose apple_product is the number 0 are offered. One without the field gets -1
    // and is left out, rather than passing as 0.
    m_packages = Json::array();
    for (const Json& p : offered)
        if (intOf(p, "apple_product", -1) == 0)
            m_packages.push_back(p);
    // The selection must be in place before updatedevicelist(), which reads the selected package
    // to learn the model. With no packages the index is still 0, and selected() answers null.
    m_selected = 0;
    rebuildCards();
    co_await updatedevicelist();
    if (!self)
        co_return;
    m_loading = false;
    rebuild();
}

QCoro::Task<> Zo_ChatOrders::updatedevicelist()
{
    QPointer<Zo_ChatOrders> self(this);
    // Tells this call from later ones. If package A is chosen and then B, their calls may hold 1
    // and 2; when A's answer arrives it finds 1 against 2 and drops out, so it cannot put A's
    // devices under B.
    const quint64 serial = ++m_deviceSerial;
    // Emptied before the wait, so the devices of the former package cannot be picked while the new
    // ones load.
    m_devices = Json::array();
    // No device is credited unless one fits the package now selected.
    m_deviceId.clear();
    const Json* package = selected();
    if (package) {
        // A copy, so the comparison after the wait does not rest on the pointer into m_packages. A
        // package without a model gets empty text, which also equals the model of a device that
        // has none.
        const Json model = package->value("model", Json(""));
        Json found = Json::array();
        if (m_giveMode) {
            auto fetchRows = m_api->getuserdevices(m_user);
            Json rows = co_await std::move(fetchRows);
            if (!self)
                co_return;
            // Here a device comes as an array: element 9 is compared with the model, 3 becomes the
            // id and 2 the name. Shorter rows are skipped before any element is read.
            for (const Json& row : rows)
                if (row.is_array() && row.size() > 9 && row[9] == model)
                    found.push_back(Json{{"id", row[3]}, {"name", row[2]}});
        } else {
            co_await m_api->getdevices();
            if (!self)
                co_return;
            for (const Json& d : m_api->userDevices)
                if (d.value("model", Json("")) == model)
                    found.push_back(Json{{"id", d.value("id", Json(""))}, {"name", d.value("name", Json(""))}});
        }
        if (serial != m_deviceSerial)
            co_return;  // another package was chosen meanwhile
        m_devices = std::move(found);
    }
    // The first match is preselected. With none, the id stays empty, and updateBottomBar() then
    // blocks a package that needs a device.
    if (!m_devices.empty())
        m_deviceId = jsonValueText(m_devices[0], "id");
    rebuild();
}

// The index is set first because the task reads it. A QCoro task runs at once up to its first
// wait, so the old devices and id are already cleared when rebuild() shows the new selection.
void Zo_ChatOrders::selectPackage(int index)
{
    if (index < 0 || index >= int(m_packages.size()))
        return;
    m_selected = index;
    velnor::startTask(updatedevicelist());
    rebuild();
}

// The width of the whole window decides, not that of the page; exactly 600 still counts as narrow.
bool Zo_ChatOrders::wide() const
{
    const QWidget* w = window();
    return (w ? w->width() : width()) > 600;
}

void Zo_ChatOrders::showInfo(const QString& zh, const QString& en, bool error)
{
    ShowMessage(error ? zhen(QStringLiteral("错误"), QStringLiteral("Error")) : zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                zhen(zh, en), false, {}, this);
}

// Builds one card from the package at `index`, which must be valid. The selection is not drawn
// here: border and badge colours come from updateCardStyles() afterwards.
QWidget* Zo_ChatOrders::packageCard(int index)
{
    const Json& p = m_packages[size_t(index)];
    const bool isWide = wide();
    // A narrow card fills the viewport less the column's two margins of 10, but is at least 240
    // wide: a viewport of 500 gives 480, one of 200 gives 240.
    const int width = isWide ? 300 : std::max(240, m_scroll->viewport()->width() - 20);
    auto* card = new CardFrame([this, index] { selectPackage(index); }, m_cardsBox);
    // cards() finds the cards by this name, and updateCardStyles() compares the property with the
    // selected index. Without either, a card would lose its frame and its highlight.
    card->setObjectName(QStringLiteral("packageCard"));
    card->setProperty("index", index);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(0, 0, 0, 12);
    v->setSpacing(8);

    auto* head = new QWidget(card);
    head->setObjectName(QStringLiteral("cardHead"));
    head->setAttribute(Qt::WA_StyledBackground);
    head->setStyleSheet(QStringLiteral("#cardHead { background: %1; border-top-left-radius: 6px; border-top-right-radius: 6px; }")
                            .arg(zo_theme::theme().bubble.name()));
    auto* hv = new QVBoxLayout(head);
    hv->setContentsMargins(16, 16, 16, 16);
    auto* badge = new QLabel(head);
    badge->setObjectName(QStringLiteral("cardBadge"));
    badge->setFixedSize(48, 48);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(zoIcon(ZoIcon::CardMembership, Qt::white).pixmap(28, 28));
    hv->addWidget(badge);
    auto* name = label(jsonValueText(p, "benefit_name"), 22, true, head);
    name->setWordWrap(true);
    hv->addWidget(name);
    const QString price = isZh() ? QStringLiteral("价格: ") + jsonValueText(p, "benefit_price") : QStringLiteral(" ") + jsonValueText(p, "benefit_price");
    hv->addWidget(label(price, 16, false, head));
    v->addWidget(head);

    auto* description = label(jsonValueText(p, "benefit_description"), 14, false, card);
    description->setWordWrap(true);
    description->setFixedWidth(width - 100);
    auto* dRow = new QHBoxLayout();
    dRow->setContentsMargins(16, 0, 16, 0);
    dRow->addWidget(description);
    dRow->addStretch(1);
    v->addLayout(dRow);

    const int itemWidth = isWide ? 150 : 210;
    const Json details = p.value("details_obj", Json::array());
    if (details.is_array()) {
        for (const Json& item : details) {
            auto* row = new QHBoxLayout();
            row->setContentsMargins(16, 0, 16, 0);
            auto* check = new QLabel(card);
            check->setPixmap(zoIcon(ZoIcon::Check, QColor(0x4C, 0xAF, 0x50)).pixmap(18, 18));
            check->setAlignment(Qt::AlignTop);
            auto* text = label(QString(), 14, false, card);
            text->setObjectName(QStringLiteral("detailItem"));
            const QString full = item.is_object() ? jsonValueText(item, "description") : QString();
            // Cards have limited room, so a detail gets two lines at most and the tooltip carries
            // the full text. The label's own font is passed so that the measured breaks match the
            // drawn ones.
            text->setText(clampLines(full, text->font(), itemWidth, 2));
            text->setToolTip(full);
            text->setFixedWidth(itemWidth);
            row->addWidget(check, 0, Qt::AlignTop);
            row->addWidget(text);
            row->addStretch(1);
            v->addLayout(row);
        }
    }
    v->addStretch(1);
    if (isWide)
        card->setFixedSize(300, 480);
    else
        card->setFixedWidth(width);
    return card;
}

// Looks the cards up among the direct children, so there is no second list to keep in step when
// they are rebuilt.
QList<QWidget*> Zo_ChatOrders::cards() const
{
    return m_cardsBox->findChildren<QWidget*>(QStringLiteral("packageCard"), Qt::FindDirectChildrenOnly);
}

// Needed when the packages, the wide or narrow form, or the theme changes; a new selection needs
// only updateCardStyles(). The form is noted so that resizeEvent() can tell when it no longer
// fits.
void Zo_ChatOrders::rebuildCards()
{
    m_builtWide = wide();
    m_cardsFlow->clear();
    for (int i = 0; i < int(m_packages.size()); ++i)
        m_cardsFlow->addWidget(packageCard(i));
    updateCardStyles();
}

void Zo_ChatOrders::updateCardStyles()
{
    for (QWidget* card : cards()) {
        const bool on = card->property("index").toInt() == m_selected;
        // The badge's rule sits in the card's own style sheet, so one call restyles both the frame
        // and the badge inside it.
        card->setStyleSheet(QStringLiteral("#packageCard { border: %1; border-radius: 6px; background: %2; }"
                                           "#cardBadge { background: %3; border-radius: 24px; }")
                                .arg(on ? QStringLiteral("2px solid #2196F3") : QStringLiteral("1px solid #dcdfe3"),
                                     zo_theme::theme().background.name(),
                                     on ? QStringLiteral("#2196F3") : QStringLiteral("#9e9e9e")));
        card->setProperty("selected", on);
    }
}

// Brings the page in line with the current state and may be called repeatedly. The member box and
// the embedded page are made once, when their data has arrived, and then kept; card styles, device
// choice and bottom bar are refreshed on each call. The cards themselves are not made here.
void Zo_ChatOrders::rebuild()
{
    // The member heading and the quota display, overseas only.
    const bool overseas = g_region != QLatin1String("zh");
    if (overseas && !m_status.empty() && !m_memberBox) {
        m_memberBox = new QWidget(m_cardsBox->parentWidget());
        m_memberBox->setObjectName(QStringLiteral("memberBox"));
        auto* mv = new QVBoxLayout(m_memberBox);
        mv->setContentsMargins(0, 0, 0, 0);
        mv->addWidget(label(m_freeMember ? zhen(QStringLiteral("免费用户"), QStringLiteral("Free Member"))
                                         : zhen(QStringLiteral("订阅会员"), QStringLiteral("Subscribe Member")),
                            22, true, m_memberBox));
        auto* line = new QFrame(m_memberBox);
        line->setFrameShape(QFrame::HLine);
        mv->addWidget(line);
        // The figures are multiplied by 60 to go with the minutes label: 1.5 is passed on as 90. A
        // figure that is missing or not a number counts as 0.
        auto minutes = [&](const char* key) {
            auto it = m_status.find(key);
            return (it != m_status.end() && it->is_number()) ? it->get<double>() * 60 : 0.0;
        };
        mv->addWidget(new Velnor_CapacityWidget(minutes("alltime"), minutes("usages"), minutes("thismonth"),
                                                minutes("thismonthusage"), zhen(QStringLiteral("分钟"), QStringLiteral("min")),
                                                m_memberBox));
        m_column->insertWidget(0, m_memberBox);
    }
    if (overseas && !m_web && !m_embeddedPage.isEmpty()) {
        auto* web = new Zo_Web(m_embeddedPage, {}, m_cardsBox->parentWidget());
        web->setObjectName(QStringLiteral("embeddedPage"));
        web->setFixedHeight(m_embeddedHeight);
        m_web = web;
        // Goes below the member box if there is one. A member box made later is inserted at 0 and
        // so still lands above the page.
        m_column->insertWidget(m_memberBox ? 1 : 0, m_web);
    }
    updateCardStyles();
    updateDeviceChoice();
    updateBottomBar();
}

void Zo_ChatOrders::updateDeviceChoice()
{
    const Json* p = selected();
    // The choice needs both a package that asks for a device and at least one that fits; otherwise
    // the drop-down stays hidden.
    const bool show = p && intOf(*p, "havedevice") == 1 && !m_devices.empty();
    QVector<Zo_DeviceChoice::Entry> entries;
    for (const Json& d : m_devices)
        entries.append({jsonValueText(d, "name"), jsonValueText(d, "id")});
    m_deviceChoice->setEntries(entries);
    // Refilling put the first entry back, so the device chosen before is looked up again by its
    // id.
    for (int i = 0; i < int(m_devices.size()); ++i)
        if (jsonValueText(m_devices[size_t(i)], "id") == m_deviceId)
            m_deviceChoice->setCurrentIndex(i);
    m_deviceChoice->setVisible(show);
}

// The bar has three states: progress while loading without a package, the notice when loading
// ended without one, and otherwise the name with the button.
void Zo_ChatOrders::updateBottomBar()
{
    const Json* p = selected();
    m_progress->setVisible(!p && m_loading);
    m_noPackages->setVisible(!p && !m_loading);
    m_packageName->setVisible(p != nullptr);
    m_buy->setVisible(p != nullptr);
    if (!p)
        return;
    const QString name = jsonValueText(*p, "benefit_name");
    // The name is cut to the label's present width, with 40 as a floor for when the label has
    // hardly any width yet. resizeEvent() calls this again, so the cut follows the window.
    m_packageName->setText(m_packageName->fontMetrics().elidedText(name, Qt::ElideRight, std::max(40, m_packageName->width())));
    m_packageName->setToolTip(name);
    // A package for a pen needs a pen of its model.
    const bool needsPen = intOf(*p, "havedevice") == 1;
    // Only a package whose havedevice is 1 can be held back by an empty device id. Loading also
    // disables the button, but then the tooltip gives no reason.
    const bool canBuy = !(needsPen && m_deviceId.isEmpty());
    m_buy->setEnabled(canBuy && !m_loading);
    m_buy->setToolTip(canBuy ? QString()
                             : zhen(QStringLiteral("此权益需要一台适用的设备"), QStringLiteral("This package needs a device of its model")));
}

// The veil is fitted on each call and raised above its siblings, so it takes the clicks meant for
// the widgets beneath it.
void Zo_ChatOrders::setBusy(bool busy)
{
    m_busy = busy;
    m_veil->setGeometry(rect());
    m_veil->setVisible(busy);
    if (busy)
        m_veil->raise();
}

void Zo_ChatOrders::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_veil->setGeometry(rect());
    // Wide cards have a fixed size and are rebuilt only when the window crosses the 600 limit.
    // Narrow ones take their width from the viewport, so they are rebuilt on each resize.
    if (!m_packages.empty() && (wide() != m_builtWide || !m_builtWide))
        rebuildCards();
    updateBottomBar();
}

GiveResult Zo_ChatOrders::giveResult() const
{
    GiveResult r;
    const Json* p = selected();
    if (!p)
        return r;
    r.confirm = true;
    r.productid = intOf(*p, "benefit_id");
    // A havedevice of 0, or one that is missing, sends no device id; any other value sends the
    // chosen one.
    r.devid = intOf(*p, "havedevice") == 0 ? QString() : m_deviceId;
    return r;
}

// In give mode the choice goes to onGive and nothing is paid. Otherwise the user is asked first,
// and the region then decides between storePurchase() and Pay().
QCoro::Task<> Zo_ChatOrders::buyOrGive()
{
    const Json* p = selected();
    if (!p || !m_buy->isEnabled())
        co_return;
    if (m_giveMode) {
        const GiveResult r = giveResult();
        if (onGive)
            onGive(r);
        co_return;
    }
    if (zoIsBusy(m_buy))
        co_return;  // a purchase is under way
    // Copied before the question is shown, so Pay() gets the product that the question named.
    const int productId = intOf(*p, "benefit_id");
    QPointer<Zo_ChatOrders> self(this);
    QCoro::Task<int> asking =
        ShowMessage(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")),
                    zhen(QStringLiteral("确认购买"), QStringLiteral("Confirm Purchase")) + ' ' + jsonValueText(*p, "benefit_name"), true, {}, this);
    const int result = co_await std::move(asking);
    // The button is not marked busy while the question is open, so a second question could be
    // waiting too. Testing again lets only the first confirmed purchase go on.
    if (!self || result != MessageResult::Confirm || zoIsBusy(m_buy))
        co_return;
    // Confirmed: the button turns, and takes no press, until the purchase has ended.
    const ZoBusyMark busy(m_buy);
    if (g_region != QLatin1String("zh")) {
        storePurchase();
        co_return;
    }
    // Awaited rather than started as a task of its own, so the busy mark above lasts until Pay()
    // has ended.
    QCoro::Task<> paying = Pay(productId);
    co_await std::move(paying);
}

// Each step needs the one before: the payment information for product and device, then the order
// with its code and number, then the dialog that checks that number. A step that yields nothing
// lifts the veil, tells the user and ends the purchase.
QCoro::Task<> Zo_ChatOrders::Pay(int productId)
{
    QPointer<Zo_ChatOrders> self(this);
    const Json* p = selected();
    const QString devid = (p && intOf(*p, "havedevice") == 0) ? QString() : m_deviceId;
    // Until the payment's code shows, the page is veiled and turns.
    setBusy(true);
    auto fetchInfo = m_api->get_pay_info(productId, devid);
    Json info = co_await std::move(fetchInfo);
    if (!self)
        co_return;
    if (info.empty()) {
        setBusy(false);
        showInfo(QStringLiteral("获取支付信息失败"), QStringLiteral("Failed to get payment information"));
        co_return;
    }
    auto payment = m_api->wechat_pay(info);
    Json order = co_await std::move(payment);
    if (!self)
        co_return;
    // Lifted before the dialog opens, since from here on the dialog shows the progress and the
    // page need not be veiled.
    setBusy(false);
    const QString codeUrl = jsonValueText(order, "code_url");
    if (codeUrl.isEmpty()) {
        showInfo(QStringLiteral("支付失败"), QStringLiteral("Payment failed"));
        co_return;
    }
    auto* pay = new Zo_PayDialog(m_api, codeUrl, jsonValueText(order, "order_number"), checkPeriodMs, this);
    // 1 and 2 each get a message below; 0 means the user closed the dialog, which needs none.
    const int result = co_await pay->run();
    if (!self)
        co_return;
    // Deletion is put off because the result may arrive from inside pay's own close(), where
    // deleting at once would remove an object still in use.
    pay->deleteLater();
    if (result == 1)
        showInfo(QStringLiteral("购买成功"), QStringLiteral("Purchase successful"));
    else if (result == 2)
        showInfo(QStringLiteral("扫码超时"), QStringLiteral("Scan code timed out"));
}

// Compares ids as text and returns a copy of the first match, so the caller does not depend on the
// list staying unchanged.
std::optional<Json> Zo_ChatOrders::_getProductDetails(const QString& productIdentifier) const
{
    for (const Json& product : m_storeProducts)
        if (jsonValueText(product, "id") == productIdentifier)
            return product;
    return std::nullopt;
}

void Zo_ChatOrders::storePurchase()
{
    const Json* p = selected();
    if (!p)
        return;
    // Both ways out from here lower the veil again; a new one must do so too, or the page stays
    // covered.
    setBusy(true);
    // The desktop has no store: no product is ever found here.
    const std::optional<Json> product = _getProductDetails(jsonValueText(*p, "apple_product_id"));
    if (!product) {
        setBusy(false);
        showInfo(QStringLiteral("调用错误"), QStringLiteral("Call Error"), true);
        return;
    }
    print(QStringLiteral("---------error on purchase: no store on this platform"));
    setBusy(false);
}

void Zo_ChatOrders::orderHistory()
{
    zoPushPage(new Velnor_OrdersHistory(m_api), this);
}
