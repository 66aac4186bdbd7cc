/*
 * Shows bots as cards on one of two kinds of page: the user's own bots, with delete and edit
 * buttons, or the shared ones, with a run button. Both lists live in the API object; init()
 * fetches them behind a progress ring, and redraw() then builds the cards from the list that
 * bots() selects. The card buttons start tasks that open a page or call the service, after which
 * the own list is fetched again and redrawn. The widget can be destroyed while such a task is
 * suspended, so the member coroutines hold a QPointer and test it before touching members again.
 */
#include "af_bots.h"
#include "af_page_header.h"
#include "af_bot_design.h"
#include "af_gpts_chat.h"

#include "common/zo_api.h"
#include "common/zo_avatar.h"
#include "common/zo_common_controls.h"
#include "common/zo_common_dialogs.h"
#include "common/zo_common_page.h"
#include "common/zo_common_toast.h"
#include "common/zo_globalvar.h"
#include "common/zo_icons.h"
#include "common/zo_log.h"
#include "common/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "state/root_state.h"
#include "zo_widget/zo_llm_chat_panel.h"
#include "zo_widget/zo_page.h"
#include "common/zo_progress.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using velnor::print;

namespace af_bots_detail {

// Gives -1 for a bot that is not an object, has no id, or has an id of another type: {"id": 7}
// gives 7, {"id": "7"} gives -1.
int botId(const Json& bot)
{
    auto it = bot.is_object() ? bot.find("id") : bot.end();
    return (it != bot.end() && it->is_number_integer()) ? it->get<int>() : -1;
}

// Runs a shared bot until its page closes; the GPTs chat page of the workspace takes its place
// where it is part of the program.
QCoro::Task<> runInGPTsChat(QWidget* context, Velnor_API* api, std::shared_ptr<Json> bot)
{
    // The callback captures a copy of `closed`, and setting that copy must wake the await below,
    // so this relies on copies of a ZoPending sharing one state.
    ZoPending<bool> closed;
    // If the chat page does not open, there is no closing to wait for; returning here lets
    // openAndReload() go on instead of staying suspended.
    if (!openGPTsChat(context, api, *bot, [closed] { closed.set(true); }))
        co_return;
    co_await closed;
}

}  // namespace af_bots_detail

using af_bots_detail::botId;

AIFlow_Botsmanager::AIFlow_Botsmanager(Velnor_API* api, const QString& botType, QWidget* parent)
    : QWidget(parent), m_api(api), m_botType(botType)
{
    setObjectName(isShared() ? QStringLiteral("AIFlow_Botsmanager_SHARED") : QStringLiteral("AIFlow_Botsmanager"));
    const AfPageHeader head = afPageHeader(this, QStringLiteral("botsTitle"), QStringLiteral("addBot"));
    QWidget* content = head.content;
    QVBoxLayout* column = head.column;
    m_title = head.title;
    m_add = head.add;
    connect(m_add, &QPushButton::clicked, this, &AIFlow_Botsmanager::addBot);

    // redraw() picks the pages of this stack by index, so the order of the addWidget calls
    // matters: the ring is page 0 and the scrolling cards are page 1.
    m_stack = new QStackedWidget(content);
    auto* busyHost = new QWidget(m_stack);
    auto* busyLayout = new QHBoxLayout(busyHost);
    auto* ring = new ZoCircularProgress(busyHost);
    ring->setObjectName(QStringLiteral("botsLoading"));
    ring->setFixedSize(60, 60);
    busyLayout->addWidget(ring, 0, Qt::AlignCenter);
    m_stack->addWidget(busyHost);
    auto* scroll = new QScrollArea(m_stack);
    scroll->setObjectName(QStringLiteral("botCards"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_cardsHost = new QWidget(scroll);
    m_cards = new ZoFlowLayout(m_cardsHost, 16);
    scroll->setWidget(m_cardsHost);
    m_stack->addWidget(scroll);
    column->addWidget(m_stack, 1);

    // openAndReload() reaches both pages through these two members, so they must be set before a
    // button can be clicked. Both lambdas capture a bare `this` and are meant to be called only
    // while the widget lives.
    openDesigner = [this](std::shared_ptr<Json> bot) { return openBotDesigner(this, m_api, std::move(bot)); };
    openChat = [this](std::shared_ptr<Json> bot) { return af_bots_detail::runInGPTsChat(this, m_api, std::move(bot)); };

    connect(&rootStore(), &RootStore::themeChanged, this, &AIFlow_Botsmanager::redraw);
    redraw();
    // A QCoro task starts running as soon as it is called, so init() gets as far as its first
    // suspension within this constructor. It comes last because its redraw() needs the widgets
    // created above.
    velnor::startTask(init());
}

// Returns a reference into the API object, so each call sees the latest fetch. Do not keep it
// across a co_await, since a fetch may change the list meanwhile.
const Json& AIFlow_Botsmanager::bots() const
{
    return isShared() ? m_api->sharedBotList : m_api->botList;
}

// Joins protocol, host, logo path and token. The slash is added here, so the path is given without
// a leading one, as in the fallback img/bot.png used when the bot has no logo key.
QString AIFlow_Botsmanager::logoUrl(const Velnor_API* api, const Json& bot)
{
    const QString logo = bot.is_object() && bot.contains("logo") ? jsonString(bot, "logo") : QStringLiteral("img/bot.png");
    return api->protocol + QStringLiteral("://") + api->host + QLatin1Char('/') + logo + QStringLiteral("?access_token=") +
           api->accessToken;
}

// Fetches both lists one after the other, whichever kind of page this is, and keeps the ring up
// until the second is back. The results of the calls are not looked at: after a failed fetch the
// page shows whatever the API object then holds.
QCoro::Task<> AIFlow_Botsmanager::init()
{
    QPointer<AIFlow_Botsmanager> self(this);
    Velnor_API* api = m_api;
    m_loading = true;
    redraw();
    const QString own;
    co_await api->getbotlist(own);
    // Each co_await is a point where the page may have been closed, so the test is repeated after
    // every one before m_loading or redraw() is used.
    if (!self)
        co_return;
    const QString shared = QStringLiteral("SHARED");
    co_await api->getbotlist(shared);
    if (!self)
        co_return;
    m_loading = false;
    redraw();
}

// Fetches the own list alone and leaves m_loading as it is, so the old cards stay in view until
// the new ones replace them.
QCoro::Task<> AIFlow_Botsmanager::reloadOwn()
{
    QPointer<AIFlow_Botsmanager> self(this);
    const QString own;
    co_await m_api->getbotlist(own);
    if (self)
        redraw();
}

// Sets all texts and colours and rebuilds every card without comparing old and new. It also serves
// as the theme handler, because the colours are written into style sheets when a widget is built
// and do not follow the theme by themselves.
void AIFlow_Botsmanager::redraw()
{
    const zo_theme_color& c = zo_theme::theme();
    m_title->setText(isShared() ? zhen(QStringLiteral("GPTs应用"), QStringLiteral("GPTs App"))
                                : zhen(QStringLiteral("GPTs应用管理"), QStringLiteral("GPTs App Management")));
    m_add->setText(zhen(QStringLiteral("添加Bot"), QStringLiteral("Add Bot")));
    m_add->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;padding:4px 8px;}").arg(c.selected.name()));
    m_add->setVisible(!isShared());
    m_stack->setCurrentIndex(m_loading ? 0 : 1);
    // The old cards go later: redraw may run from inside one of their buttons' handlers.
    while (QLayoutItem* item = m_cards->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Until the deferred deletion runs, the old card is still a child of m_cardsHost and
            // would be painted among the new ones, so it is hidden at once.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands over the layout item, which must be deleted here; deleting it does not
        // delete the widget it refers to.
        delete item;
    }
    for (const Json& bot : bots()) {
        QWidget* card = buildCard(bot);
        m_cards->addWidget(card);
        // Qt does not show a child by itself when it is created under a parent that is already
        // visible.
        card->show();
    }
}

QWidget* AIFlow_Botsmanager::buildCard(const Json& bot)
{
    const zo_theme_color& c = zo_theme::theme();
    auto* card = new QFrame(m_cardsHost);
    card->setObjectName(QStringLiteral("botCard"));
    card->setFixedSize(300, 160);
    card->setStyleSheet(QStringLiteral("QFrame#botCard{border:1px solid %1;border-radius:12px;}QLabel{color:%2;}")
                            .arg(c.border.name(), c.text.name()));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 8, 10, 6);
    column->setSpacing(4);
    auto* top = new QHBoxLayout();
    auto* logo = new ZoAvatar(32, card);
    logo->setObjectName(QStringLiteral("botLogo"));
    logo->setUrl(logoUrl(m_api, bot));
    top->addWidget(logo);
    const QString name = jsonValueText(bot, "name");
    auto* title = new QLabel(card);
    title->setObjectName(QStringLiteral("botName"));
    QFont f = title->font();
    f.setPixelSize(18);
    f.setBold(true);
    title->setFont(f);
    // The label may show a shortened name, so the tooltip keeps the full one.
    title->setToolTip(name);
    const QString type = jsonValueText(bot, "type");
    QString badgeText;
    // Only the user's own bots carry a badge. Another type leaves badgeText empty, and then no
    // label is made and no room is set aside for it.
    if (!isShared() && type == QLatin1String("SHARED"))
        badgeText = QStringLiteral("已公开");
    else if (!isShared() && type == QLatin1String("PUBLISHED"))
        badgeText = QStringLiteral("已发布");
    QLabel* badge = nullptr;
    if (!badgeText.isEmpty()) {
        badge = new QLabel(badgeText, card);
        badge->setObjectName(QStringLiteral("botBadge"));
        badge->setStyleSheet(QStringLiteral("color:%1;").arg(c.selected.name()));
    }
    // Width left for the name: 300 for the card less 20 of side margins, 32 for the logo and 12
    // for gaps is 236. A badge 40 wide takes 46 more with its gap, leaving 190. Keep this in step
    // with the card size and margins above.
    const int room = 300 - 20 - 32 - 12 - (badge ? badge->sizeHint().width() + 6 : 0);
    title->setText(QFontMetrics(f).elidedText(name, Qt::ElideRight, room));
    top->addWidget(title, 1);
    if (badge)
        top->addWidget(badge);
    column->addLayout(top);
    auto* line = new QFrame(card);
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);
    // At most three lines of the description: the label is as high as three lines and no more.
    auto* description = new QLabel(jsonValueText(bot, "description"), card);
    description->setObjectName(QStringLiteral("botDescription"));
    description->setWordWrap(true);
    description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    description->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    description->setFixedHeight(description->fontMetrics().lineSpacing() * 3);
    column->addWidget(description);
    column->addStretch();
    auto* actions = new QHBoxLayout();
    actions->addStretch();
    // The buttons capture this copy, because `bot` refers into the API object's list, which a
    // later fetch may change while the card is still there.
    const Json entry = bot;
    if (!isShared()) {
        auto* del = new Zo_IconButton(24, 24, zoIcon(ZoIcon::Delete, c.deleteIcon), 20, [this, entry] { deleteBot(entry); }, card);
        del->setObjectName(QStringLiteral("deleteBot"));
        del->setToolTip(zhen(QStringLiteral("删除"), QStringLiteral("Delete")));
        actions->addWidget(del);
        auto* edit = new Zo_IconButton(24, 24, zoIcon(ZoIcon::Edit), 20, [this, entry] { editBot(entry); }, card);
        edit->setObjectName(QStringLiteral("editBot"));
        edit->setToolTip(zhen(QStringLiteral("编辑"), QStringLiteral("Edit")));
        actions->addWidget(edit);
    } else {
        auto* run = new Zo_IconButton(24, 24, zoIcon(ZoIcon::Play), 20, [this, entry] { runBot(entry); }, card);
        run->setObjectName(QStringLiteral("runBot"));
        run->setToolTip(zhen(QStringLiteral("运行"), QStringLiteral("Run")));
        actions->addWidget(run);
    }
    column->addLayout(actions);
    return card;
}

// The common path of add, edit and run: open the page, wait until it closes, then fetch the own
// list. The page's task returns no result, so the fetch happens whether or not anything was
// changed there.
QCoro::Task<> AIFlow_Botsmanager::openAndReload(bool chat, std::shared_ptr<Json> bot)
{
    QPointer<AIFlow_Botsmanager> self(this);
    QCoro::Task<> page = chat ? openChat(bot) : openDesigner(bot);
    co_await std::move(page);
    if (!self)
        co_return;
    co_await reloadOwn();
}

void AIFlow_Botsmanager::addBot()
{
    // A new bot starts as an empty object without an id, for which botId() would give -1.
    velnor::startTask(openAndReload(false, std::make_shared<Json>(Json::object())));
}

void AIFlow_Botsmanager::editBot(const Json& bot)
{
    // The designer gets its own copy, so what it changes cannot alter the entry held by the card's
    // button; the cards change with the reload.
    velnor::startTask(openAndReload(false, std::make_shared<Json>(bot)));
}

void AIFlow_Botsmanager::runBot(const Json& bot)
{
    velnor::startTask(openAndReload(true, std::make_shared<Json>(bot)));
}

// Only asks the question; the deletion starts from the answer. The id is taken out beforehand
// because `bot` belongs to the button's handler, and a redraw may have removed that card by the
// time the user answers.
void AIFlow_Botsmanager::deleteBot(const Json& bot)
{
    QPointer<AIFlow_Botsmanager> self(this);
    const int id = botId(bot);
    ShowMessage(QStringLiteral("信息"), QStringLiteral("是否删除BOT-") + jsonValueText(bot, "name"), true,
                [self, id](int result) {
                    if (self && result == MessageResult::Confirm)
                        velnor::startTask(self->deleteTask(id));
                },
                this);
}

// On failure a toast is shown and the cards stay as they are; the list is fetched again only after
// the service has confirmed the deletion.
QCoro::Task<> AIFlow_Botsmanager::deleteTask(int id)
{
    QPointer<AIFlow_Botsmanager> self(this);
    const bool deleted = co_await m_api->deletebot(id);
    if (!self)
        co_return;
    if (!deleted) {
        ShowToast(QStringLiteral("删除BOT失败"), this);
        co_return;
    }
    co_await reloadOwn();
}
