/*
 * Shows the dealers as a flow of cards and lets the user add, delete or open one. The list itself
 * belongs to the API client: init() has it fetched, and BuildInfo() turns whatever m_api->odmList
 * then holds into cards, so the page keeps no list of its own, just the row copied into each
 * card's buttons. A load starts from the constructor, from trying again after a failure, from the
 * client's odmChanged signal and from closing a detail page. Work that waits for an answer runs in
 * coroutines, which check a QPointer to the page before touching it again.
 */
#include "zo_be_odmmanager.h"

#include "backoffice/zo_be_form.h"
#include "backoffice/zo_be_odm_detail.h"
#include "backoffice/zo_be_page_kit.h"
#include "backoffice/zo_odm_edit.h"
#include "service/zo_api.h"
#include "kit/zo_progress.h"
#include "kit/zo_busy.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_page.h"
#include "kit/zo_common_toast.h"
#include "kit/zo_dialog_save.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_icons.h"
#include "kit/zo_list_load.h"
#include "service/zo_log.h"
#include "gen_l10n/app_localizations.h"
#include "state/root_state.h"
#include "kit/zo_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using velnor::print;

Json Velnor_ODMManager::defaultEntry()
{
    const Json types = Json::array({
        Json{{"devname", toStd(zhen(QStringLiteral("品卓云词典笔"), QStringLiteral("Pendrel Cloud Dictionary Pen")))}, {"devtype", "SPOTTING"}},
        Json{{"devname", toStd(zhen(QStringLiteral("品卓云录音笔"), QStringLiteral("Pendrel Cloud Recording Pen")))}, {"devtype", "Kavo"}},
    });
    // devtype is a string holding the dumped JSON array, not a nested array, so a reader of this
    // entry has to parse it once more.
    return Json{{"compname", ""},     {"contactname", ""},   {"contactphone", ""}, {"contactaddress", ""},
                {"homepage", ""},     {"privacypolicy", ""}, {"faqname", ""},      {"devtype", types.dump()}};
}

// Turns a positional dealer row into the keyed object the detail page takes as its route. The
// column numbers are the contract with the rows in odmList; columns 5, 7, 8 and 9 are not passed
// on, and column 0 goes out under both id and odm_id.
Json Velnor_ODMManager::detailArguments(const Json& row)
{
    // A short or malformed row yields null instead of reading past its end: with 5 columns, at(4)
    // is the address while at(6) and beyond are null.
    auto at = [&](size_t i) { return row.is_array() && i < row.size() ? row[i] : Json(nullptr); };
    return Json{{"id", at(0)},           {"odm_id", at(0)},          {"odmname", at(1)},   {"contactname", at(2)},
                {"contactphone", at(3)}, {"contactaddress", at(4)},  {"odmimg", at(6)},    {"devtype", at(10)},
                {"homepage", at(11)},    {"faqname", at(12)},        {"privacypolicy", at(13)}};
}

QString Velnor_ODMManager::clampLines(const QString& text, const QFont& font, int width, int maxLines)
{
    return zo_be_page_kit::clampLines(text, font, width, maxLines);
}

Velnor_ODMManager::Velnor_ODMManager(Velnor_API* api, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Velnor_ODMManager"));
    const zo_theme_color& c = zo_theme::theme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    const zo_be_page_kit::PageHeading heading =
        zo_be_page_kit::pageHeading(zhen(QStringLiteral("经销商管理"), QStringLiteral("Dealer Management")), this);
    m_add = new QPushButton(zhen(QStringLiteral("添加经销商"), QStringLiteral("Add Dealer")), heading.box);
    m_add->setObjectName(QStringLiteral("addDealer"));
    m_add->setFlat(true);
    m_add->setCursor(Qt::PointingHandCursor);
    zo_theme::follow(m_add, [w = m_add] { w->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;font-size:18px;padding:4px 8px;}").arg(zo_theme::accentText().name())); });
    connect(m_add, &QPushButton::clicked, this, [this] { addDealer(); });
    heading.row->addWidget(m_add);
    column->addWidget(heading.box);
    m_loading = new ZoCircularProgress(this);
    m_loading->setObjectName(QStringLiteral("dealersLoading"));
    m_loading->hide();
    column->addWidget(m_loading, 0, Qt::AlignHCenter);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("dealerCards"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setMaximumWidth(1280);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_cardsBox = new QWidget(m_scroll);
    m_flow = new ZoFlowLayout(m_cardsBox, 16);
    m_flow->setContentsMargins(2, 2, 6, 6);
    m_scroll->setWidget(m_cardsBox);
    column->addWidget(m_scroll, 1);
    m_failure = zoCoverWithFailure(m_scroll);
    // Handing back init()'s task lets the failure cover follow the new load to its end.
    m_failure->onTryAgain([this] { return init(); });

    // A light/dark switch redraws the heading and the cards in the new colours.
    connect(&rootStore(), &RootStore::themeChanged, this, [this, box = heading.box] {
        zo_be_page_kit::styleHeading(box);
        BuildInfo();
    });
    // Every dealer change loads the list again while this page lives.
    connect(m_api, &Velnor_API::odmChanged, this, &Velnor_ODMManager::onODMChange);
    // Draws the dealers the client may already hold, so the page need not stay empty until the
    // load started next has answered.
    BuildInfo();
    init();
}

// Loads the list through the client and redraws, unless a newer load has started meanwhile. With
// two loads running as serials 1 and 2, the answer to 1 finds m_loadSerial at 2 and changes
// nothing, so the progress ring stays until 2 answers. The page pointer is tested first because
// m_loadSerial is itself a member of a page that may be gone.
QCoro::Task<> Velnor_ODMManager::init()
{
    QPointer<Velnor_ODMManager> self(this);
    Velnor_API* api = m_api;
    const quint64 serial = ++m_loadSerial;
    m_loading->show();
    const bool ok = co_await api->getodmlist();
    // A later load (a dealer change meanwhile) shows its own list.
    if (self && serial == m_loadSerial) {
        m_loading->hide();
        m_loadFailed = !ok;
        BuildInfo();
    }
}

void Velnor_ODMManager::onODMChange()
{
    init();
}

QList<QWidget*> Velnor_ODMManager::cards() const
{
    return zo_be_page_kit::layoutWidgets(m_flow, false);
}

// Rebuilds the cards from m_api->odmList without fetching anything, so it can run after a theme
// change as well as after a load. The old cards are dropped first; otherwise each call would add a
// second set below them.
void Velnor_ODMManager::BuildInfo()
{
    zo_be_page_kit::dropWidgets(m_flow);
    m_failure->setVisible(m_loadFailed);
    if (m_loadFailed)
        return;  // the dealers shown before are no longer known to be right
    for (const Json& row : m_api->odmList)
        m_flow->addWidget(card(row));
    m_cardsBox->updateGeometry();
}

QWidget* Velnor_ODMManager::card(const Json& row)
{
    const QString contact = zo_be_form::cellText(row, 2) + QLatin1Char('\n') + zo_be_form::cellText(row, 3);
    QHBoxLayout* icons = nullptr;
    QFrame* card = zo_be_page_kit::card({QStringLiteral("dealerCard"), QStringLiteral("dealerName"), QStringLiteral("dealerContact")},
                                        zo_be_form::cellText(row, 1), contact, &icons, m_cardsBox);
    // The buttons need their own copy: `row` refers into the client's list, which can change while
    // the card is still on screen.
    const Json kept = row;
    QPointer<Velnor_ODMManager> self(this);
    // Created without an action, since the action has to name this very button, which exists only
    // once cardButton() has returned.
    Zo_IconButton* remove = zo_be_page_kit::cardButton(icons, zoIcon(ZoIcon::Delete, zo_theme::theme().deleteIcon),
                                                       QStringLiteral("deleteDealer"), zhen(QStringLiteral("删除"), QStringLiteral("Delete")),
                                                       {}, card);
    remove->setAction([self, kept, remove] {
        if (self)
            self->deleteDealer(kept, remove);
    });
    zo_be_page_kit::cardButton(icons, zoIcon(ZoIcon::Edit), QStringLiteral("editDealer"), zhen(QStringLiteral("编辑"), QStringLiteral("Edit")),
                               [self, kept] {
                                   if (self)
                                       self->openDetail(kept);
                               },
                               card);
    return card;
}

// Opens the form with defaultEntry() and supplies the recipe for sending it. The request captures
// the client and the entry by value, so it does not need the page; the redraw does, and checks for
// it.
QCoro::Task<> Velnor_ODMManager::addDealer()
{
    QPointer<Velnor_ODMManager> self(this);
    Velnor_API* api = m_api;
    // The form stays open until the service has taken the new dealer; once sent, the answer is
    // told and the cards show the list the client fetched again, whatever closed the form.
    Velnor_BE_ODMEdit::Save save = [self, api](ZoDialogSave& sending, const Json& entry) {
        Json dealer = entry;
        // The proposed entry carries no id, so a new dealer goes out as -1 through the same
        // updateodm() call.
        dealer["id"] = -1;
        sending.page = self;
        sending.send = [api, dealer] { return api->updateodm(dealer); };
        sending.rebuild = [self] {
            if (self)
                self->BuildInfo();
        };
        sending.saved = zhen(QStringLiteral("操作经销商成功"), QStringLiteral("Dealer operate successfully"));
        sending.failed = zhen(QStringLiteral("操作经销商失败"), QStringLiteral("Failed to operate dealer"));
    };
    const Json proposed = defaultEntry();
    QCoro::Task<Json> editing = editODM(proposed, api, this, save);
    co_await std::move(editing);
}

// Asks, deletes and reports the result. Both parameters are taken by value because the coroutine
// outlives the click: a reload during the question can drop the card, and with it the closure
// holding the row.
QCoro::Task<> Velnor_ODMManager::deleteDealer(Json row, QPointer<QWidget> control)
{
    // The card's button turns while the deletion runs, and asks nothing meanwhile.
    if (zoIsBusy(control))
        co_return;
    QPointer<Velnor_ODMManager> self(this);
    Velnor_API* api = m_api;
    // An empty or non-array row gives null here, so it is refused before the question is asked.
    const std::optional<int> id = zo_be_form::recordId(row.is_array() && !row.empty() ? row[0] : Json(nullptr));
    if (!id) {
        zo_be_form::refuseUnreadableId(this);
        co_return;
    }
    const QString title = zhen(QStringLiteral("确认信息"), QStringLiteral("Confirm Information"));
    const QString text =
        zhen(QStringLiteral("是否确认删除经销商-"), QStringLiteral("Are you sure you want to delete the dealer-")) + zo_be_form::cellText(row, 1);
    std::function<void(int)> noCallback;
    QCoro::Task<int> asking = ShowMessage(title, text, true, noCallback, this);
    const int answer = co_await std::move(asking);
    // Busy is tested again because the button is not marked while the question is open, so another
    // deletion from the same button may have begun by the time this one is answered.
    if (!self || answer != 1 || zoIsBusy(control))
        co_return;
    // Being a local, the mark lasts until the coroutine ends, on the failure path too.
    const ZoBusyMark busy(control);
    // Cleared so that the failure toast cannot show a message left by an earlier call.
    api->lastMessage.clear();
    const bool ok = co_await api->deleteodm(*id);
    if (!self)
        co_return;
    if (!ok) {
        ShowToast(zhen(QStringLiteral("删除经销商失败："), QStringLiteral("Failed to delete dealer:")) + api->lastMessage, this);
        co_return;
    }
    ShowToast(zhen(QStringLiteral("删除经销商成功"), QStringLiteral("Dealer deleted successfully")), this);
    // Redraws from the client's list as it stands; no load is started here.
    BuildInfo();
}

void Velnor_ODMManager::openDetail(const Json& row)
{
    const Json args = detailArguments(row);
    ZoFullPage* page = pushPage(this, new Velnor_ODM_Detail(m_api, args), zhen(QStringLiteral("经销商管理"), QStringLiteral("Dealer Management")));
    // Back from the detail page, the cards show what it may have changed.
    QPointer<Velnor_ODMManager> self(this);
    // Reloads on every closing, whether or not the dealer was edited, and only if this page still
    // exists by then.
    page->onClosed = [self] {
        if (self)
            self->init();
    };
}
