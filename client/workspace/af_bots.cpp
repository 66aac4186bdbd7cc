/*
 * Shows bots as cards on a page that works in one of two ways: shared bots can be run, while the
 * user's own can be added, edited and deleted. The lists live in the Velnor_API object, and the
 * page reads them afresh on each redraw instead of keeping a copy. Actions on a card start a
 * coroutine that waits for the opened page or the deletion and then reloads the own list. Replies
 * can arrive after the page has closed, so the coroutines here check a QPointer before using it.
 */
#include "af_bots.h"
#include "af_card_list.h"
#include "af_page_header.h"
#include "af_bot_design.h"
#include "af_gpts_chat.h"

#include "service/zo_api.h"
#include "kit/zo_busy.h"
#include "kit/zo_avatar.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_page.h"
#include "kit/zo_common_toast.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_icons.h"
#include "service/zo_log.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "state/root_state.h"
#include "chat/zo_llm_chat_panel.h"
#include "kit/zo_page.h"
#include "kit/zo_progress.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using velnor::print;

namespace af_bots_detail {

// Runs a shared bot until its page closes; the GPTs chat page of the workspace takes its place
// where it is part of the program.
QCoro::Task<> runInGPTsChat(QWidget* context, Velnor_API* api, std::shared_ptr<Json> bot)
{
    // The callback gets a copy of this object, so the copies have to share one state for the wait
    // below to end. When the chat page cannot be opened, nothing would ever set it, hence the
    // early return.
    ZoPending<bool> closed;
    if (!openGPTsChat(context, api, *bot, [closed] { closed.set(true); }))
        co_return;
    co_await closed;
}

}  // namespace af_bots_detail

// openDesigner and openChat are set here as replaceable functions. init() is started last because
// a QCoro task begins running at once, and it redraws the title, button and list made above.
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

    m_list = new AfCardList(QStringLiteral("botCards"), 16, content);
    m_list->setBusyRing(QStringLiteral("botsLoading"), 60, Qt::AlignCenter);
    m_list->failure()->onTryAgain([this] { return loadAgain(); });
    column->addWidget(m_list, 1);

    openDesigner = [this](std::shared_ptr<Json> bot) { return openBotDesigner(this, m_api, std::move(bot)); };
    openChat = [this](std::shared_ptr<Json> bot) { return af_bots_detail::runInGPTsChat(this, m_api, std::move(bot)); };

    // Colours are written into style sheets as fixed names, so a theme change needs the texts and
    // cards to be drawn again.
    connect(&rootStore(), &RootStore::themeChanged, this, &AIFlow_Botsmanager::redraw);
    redraw();
    velnor::startTask(init());
}

// Refers to the list inside the API object, whose contents a later load can replace. Code that
// runs after a wait or a click should hold its own copy of an entry.
const Json& AIFlow_Botsmanager::bots() const
{
    return isShared() ? m_api->sharedBotList : m_api->botList;
}

QString AIFlow_Botsmanager::logoUrl(const Velnor_API* api, const Json& bot)
{
    // One address for every bot picture: the token percent-encoded, and only ever for the service.
    return AIFlow_GPTs_chat::logoUrl(api, bot);
}

// Fetches both lists on either kind of page, the own one first and the shared one after it,
// whatever the first returned. The redraw between starting the first load and waiting for it lets
// the page show that loading is under way.
QCoro::Task<> AIFlow_Botsmanager::init()
{
    QPointer<AIFlow_Botsmanager> self(this);
    QCoro::Task<bool> own = load(QString(), true);
    redraw();
    co_await std::move(own);
    if (!self)
        co_return;
    QCoro::Task<bool> shared = load(QStringLiteral("SHARED"), true);
    co_await std::move(shared);
    if (self)
        redraw();
}

QCoro::Task<bool> AIFlow_Botsmanager::load(QString type, bool shown)
{
    // The pointer is copied so that the request callback holds the API and the type, not the page.
    Velnor_API* api = m_api;
    return m_loads.load(this, type, [api, type] { return api->getbotlist(type); }, shown);
}

QCoro::Task<> AIFlow_Botsmanager::reloadOwn()
{
    return zoShowWhenLoaded(this, load(QString()), [this] { redraw(); });
}

// Loads the list that this page shows, by m_botType, whereas reloadOwn fetches the own list on
// either page.
QCoro::Task<> AIFlow_Botsmanager::loadAgain()
{
    return zoShowWhenLoaded(this, load(m_botType, true), [this] { redraw(); }, true);
}

// Sets the texts and colours again and rebuilds the cards from the current list, so it serves for
// new data as well as for a changed theme.
void AIFlow_Botsmanager::redraw()
{
    m_title->setText(isShared() ? zhen(QStringLiteral("GPTs应用"), QStringLiteral("GPTs App"))
                                : zhen(QStringLiteral("GPTs应用管理"), QStringLiteral("GPTs App Management")));
    m_add->setText(zhen(QStringLiteral("添加Bot"), QStringLiteral("Add Bot")));
    m_add->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;padding:4px 8px;}").arg(zo_theme::actionText().name()));
    m_add->setVisible(!isShared());
    m_list->showState(loading(), loadFailed());
    m_list->fill(bots(), [this](const Json& bot) { return buildCard(bot); });
}

QWidget* AIFlow_Botsmanager::buildCard(const Json& bot)
{
    const zo_theme_color& c = zo_theme::theme();
    const auto [card, column] = afCard(m_list->cardsHost(), QStringLiteral("botCard"), QSize(300, 160), false);
    column->setSpacing(4);
    auto* top = new QHBoxLayout();
    auto* logo = new ZoAvatar(32, card);
    logo->setObjectName(QStringLiteral("botLogo"));
    logo->setUrl(logoUrl(m_api, bot));
    top->addWidget(logo);
    // The badges of the bot pages are Chinese in both interface languages.
    QLabel* badge = isShared() ? nullptr
                               : afPublicationBadge(card, QStringLiteral("botBadge"), jsonValueText(bot, "type"), false,
                                                    QStringLiteral("color:%1;").arg(c.selected.name()));
    // The width left for the title: the 300 of the card less fixed parts and the 32 of the logo,
    // which is 236. A badge 40 pixels wide takes 46 more and leaves 190. Shared bots have no badge
    // and keep the full 236.
    const int room = 300 - 20 - 32 - 12 - (badge ? badge->sizeHint().width() + 6 : 0);
    top->addWidget(afCardTitle(card, QStringLiteral("botName"), jsonValueText(bot, "name"), 18, room), 1);
    if (badge)
        top->addWidget(badge);
    column->addLayout(top);
    afCardDivider(card, column);
    // At most three lines of the description: the label is as high as three lines and no more.
    QLabel* description = afCardText(card, QStringLiteral("botDescription"), jsonValueText(bot, "description"));
    description->setFixedHeight(description->fontMetrics().lineSpacing() * 3);
    column->addWidget(description);
    column->addStretch();
    auto* actions = new QHBoxLayout();
    actions->addStretch();
    // The button callbacks run long after this call, when a reload may have replaced the list that
    // bot refers to, so they capture a copy.
    const Json entry = bot;
    if (!isShared()) {
        // Made with an empty action first, because the real one needs the pointer to this very
        // button to mark it busy during the deletion.
        Zo_IconButton* del = afCardAction(card, zoIcon(ZoIcon::Delete, c.deleteIcon), QStringLiteral("deleteBot"),
                                          zhen(QStringLiteral("删除"), QStringLiteral("Delete")), {});
        del->setAction([this, entry, del] { deleteBot(entry, del); });
        actions->addWidget(del);
        actions->addWidget(afCardAction(card, zoIcon(ZoIcon::Edit), QStringLiteral("editBot"),
                                        zhen(QStringLiteral("编辑"), QStringLiteral("Edit")), [this, entry] { editBot(entry); }));
    } else {
        actions->addWidget(afCardAction(card, zoIcon(ZoIcon::Play), QStringLiteral("runBot"),
                                        zhen(QStringLiteral("运行"), QStringLiteral("Run")), [this, entry] { runBot(entry); }));
    }
    column->addLayout(actions);
    return card;
}

// Waits for the task of the opened page, then reloads the own list whether or not anything was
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
    // An empty map is what the configuration form reads as a new bot.
    velnor::startTask(openAndReload(false, std::make_shared<Json>(Json::object())));
}

void AIFlow_Botsmanager::editBot(const Json& bot)
{
    // The designer gets its own copy, so unsaved edits do not reach the list behind the cards.
    velnor::startTask(openAndReload(false, std::make_shared<Json>(bot)));
}

void AIFlow_Botsmanager::runBot(const Json& bot)
{
    velnor::startTask(openAndReload(true, std::make_shared<Json>(bot)));
}

void AIFlow_Botsmanager::deleteBot(const Json& bot, QWidget* control)
{
    // A press while this button's deletion is still running is ignored, so the question is not
    // asked twice.
    if (zoIsBusy(control))
        return;
    // The button is held through a QPointer because a redraw can rebuild the cards while the
    // question is open. The id is read beforehand, so the answer does not depend on the bot
    // reference.
    QPointer<QWidget> button(control);
    QPointer<AIFlow_Botsmanager> self(this);
    const int id = afRecordId(bot);
    ShowMessage(QStringLiteral("信息"), QStringLiteral("是否删除BOT-") + jsonValueText(bot, "name"), true,
                [self, id, button](int result) {
                    if (self && result == MessageResult::Confirm)
                        zoRunBusy(button, [self, id] { return self->deleteTask(id); });
                },
                this);
}

// On failure a toast is shown and the list stays as it is. On success the card disappears through
// the reload, not by removing the entry here.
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
