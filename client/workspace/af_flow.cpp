/*
 * Shows the user's flows or the flow templates as cards and runs the actions on them. m_flowType
 * selects the list that loading, drawing, lookup and the name check work on, and redraw() rebuilds
 * the page from what the client holds for it. An action usually goes from a dialog through the
 * name check to a coroutine that opens the designer or calls the service, then reloads the list
 * and redraws. The page may close during any wait, so the coroutines test a guarded pointer before
 * they touch it again. An import can outlast its page, so its running state and its note live in
 * one object that all pages share.
 */
#include "af_flow.h"
#include "af_card_list.h"
#include "af_page_header.h"
#include "af_flow_designer_entry.h"

#include "service/zo_api.h"
#include "kit/zo_busy.h"
#include "kit/zo_plain_text.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_common_page.h"
#include "kit/zo_page.h"
#include "kit/zo_common_toast.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_icons.h"
#include "kit/zo_picture_decode.h"
#include "kit/zo_picked_file_ui.h"
#include "service/zo_log.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "state/root_state.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStringDecoder>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

using velnor::print;

namespace {

// The widest a flow card is, and the height of the picture on it.
constexpr int kFlowCardMaxWidth = 312;
// Also bounds the decoded thumbnail: it is fitted into 292 by 130, the first being the widest card
// less 20.
constexpr int kFlowThumbHeight = 130;

QString infoTitle()
{
    return zhen(QStringLiteral("信息"), QStringLiteral("Information"));
}

QString flowName()
{
    return zhen(QStringLiteral("输入FLOW名称"), QStringLiteral("Enter FLOW Name"));
}

QString failedToSave()
{
    return zhen(QStringLiteral("保存FLOW失败"), QStringLiteral("Failed to save the FLOW"));
}

// A fresh random id makes the service call store a new flow under its own key; copying and
// importing both rely on this.
QString newCallId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Reads a member as text without failing on odd records: a missing or null member, or an entry
// that is no object, gives an empty string. Other values come back as their JSON text, so 7 reads
// as "7" and an object as its compact JSON.
QString text(const Json& entry, const char* key)
{
    if (!entry.is_object())
        return {};
    auto it = entry.find(key);
    if (it == entry.end() || it->is_null())
        return {};
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

// Packs what the designer needs to know into one object. A new flow goes in with isnew true and an
// empty callid, an existing one with the callid it already has.
Json route(bool isNew, const QString& name, const QString& callid, const QString& content, const QString& type,
           const QString& alias, const QString& description)
{
    return Json{{"isnew", isNew},        {"name", toStd(name)},         {"callid", toStd(callid)},
                {"content", toStd(content)}, {"flowtype", toStd(type)}, {"flowalias", toStd(alias)},
                {"description", toStd(description)}};
}

QToolButton* cardButton(ZoIcon icon, const QString& objectName, const QString& tip, QWidget* parent, QColor color = {})
{
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setIcon(zoIcon(icon, color));
    // The number of the glyph is kept on the button because a QIcon cannot be asked which glyph it
    // was made from.
    b->setProperty("glyph", int(icon));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

AIFlow_Flowmanager::AIFlow_Flowmanager(Velnor_API* api, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("AIFlow_Flowmanager"));
    const AfPageHeader head = afPageHeader(this, QStringLiteral("flowTitle"), QString());
    QWidget* content = head.content;
    QVBoxLayout* column = head.column;
    m_title = head.title;
    QFont big = content->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    m_title->setFont(big);
    m_addButtons = new QWidget(content);
    auto* addRow = new QHBoxLayout(m_addButtons);
    addRow->setContentsMargins(0, 0, 0, 0);
    // Each action receives its own button, which importFlow() needs to mark as busy. The captions
    // are left to redraw(), which finds the buttons by the names given here, so the two sets of
    // names must agree.
    auto addButton = [this, addRow](const char* name, std::function<void(QWidget*)> action) {
        auto* b = new QPushButton(m_addButtons);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, [b, action] { action(b); });
        addRow->addWidget(b);
    };
    addButton("addFromTemplate", [this](QWidget*) { addFromTemplate(); });
    addButton("addFlow", [this](QWidget*) { addFlow(); });
    addButton("importFlow", [this](QWidget* b) { importFlow(b); });
    head.row->addWidget(m_addButtons);

    // Changing lists only draws what the client already holds; nothing is requested here.
    m_lists = afListButtons(content, column, QStringLiteral("myFlows"), QStringLiteral("flowTemplates"), [this](const QString& type) {
        m_flowType = type;
        redraw();
    });

    m_list = new AfCardList(QStringLiteral("flowCards"), 8, content);
    auto* busy = new QProgressBar(m_list);
    busy->setObjectName(QStringLiteral("flowLoading"));
    // Equal limits of 0 make the bar run without a percentage.
    busy->setRange(0, 0);
    busy->setMaximumWidth(200);
    auto* busyHost = new QWidget(m_list);
    auto* busyLayout = new QHBoxLayout(busyHost);
    busyLayout->addWidget(busy);
    m_list->setBusyFace(busyHost);
    m_list->failure()->onTryAgain([this] { return loadAgain(); });
    column->addWidget(m_list, 1);

    // Completes with the chosen path, or with an empty string when the dialog is cancelled, which
    // importFlowTask() takes as the end of the import. The finished signal covers both outcomes,
    // so the wait ends either way.
    pickFile = [this]() -> QCoro::Task<QString> {
        auto* dlg = new QFileDialog(this, zhen(QStringLiteral("选择文件导入"), QStringLiteral("Select File to Import")));
        dlg->setObjectName(QStringLiteral("importFlowDialog"));
        dlg->setFileMode(QFileDialog::ExistingFile);
        dlg->setNameFilter(QStringLiteral("*.flow"));
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        ZoPending<QString> chosen;
        QObject::connect(dlg, &QDialog::finished, dlg, [dlg, chosen](int result) {
            const QStringList files = dlg->selectedFiles();
            chosen.set(result == QDialog::Accepted && !files.isEmpty() ? files.front() : QString());
        });
        dlg->open();
        co_return co_await chosen;
    };
    openDesigner = [this](bool editable, Json r) { return openAIFlowDesignHomepage(this, m_api, editable, std::move(r)); };

    // Cards take their colours while being built, so a new theme needs them rebuilt and not merely
    // repainted.
    connect(&rootStore(), &RootStore::themeChanged, this, &AIFlow_Flowmanager::redraw);
    // An import started on a page left since ends here: its flow shows once stored.
    AfFlowImports& imports = AfFlowImports::instance();
    connect(&imports, &AfFlowImports::startedOrEnded, this, &AIFlow_Flowmanager::showImporting);
    // Every open page hears of the end of an import, whichever page began it. Nothing is reloaded
    // when nothing was stored, as the list is then unchanged.
    connect(&imports, &AfFlowImports::ended, this, [this](bool stored) {
        if (stored)
            velnor::startTask(reload());
    });
    // The page may open while an import begun elsewhere still runs, and no signal would tell it
    // so.
    showImporting();

    fetchThumbnail();
    redraw();
    velnor::startTask(start());
}

// Loads the user's flows and then the templates, one after the other. A QCoro task begins to run
// when it is created, so the redraw between creating and awaiting the first one can already show
// the page as loading.
QCoro::Task<> AIFlow_Flowmanager::start()
{
    QPointer<AIFlow_Flowmanager> self(this);
    QCoro::Task<bool> own = load(QString(), true);
    redraw();
    if (co_await std::move(own))
        print(QStringLiteral("get flowlist successfully"));
    // The next load is a member call, so the page has to be known to exist before it.
    if (!self)
        co_return;
    QCoro::Task<bool> templates = load(QStringLiteral("SHARED"), true);
    if (co_await std::move(templates))
        print(QStringLiteral("get flow template successfully"));
    if (self)
        redraw();
}

// The request captures the client and the type by value and so needs nothing of the page. Results
// are tracked by type, which lets one list fail without marking the other as failed.
QCoro::Task<bool> AIFlow_Flowmanager::load(QString type, bool shown)
{
    Velnor_API* api = m_api;
    return m_loads.load(this, type, [api, type] { return api->getflowlist(type); }, shown);
}

// Refreshes the list of the type selected at the moment of the call, without asking for the
// loading state; loadAgain() does ask for it.
QCoro::Task<> AIFlow_Flowmanager::reload()
{
    return zoShowWhenLoaded(this, load(m_flowType), [this] { redraw(); });
}

QCoro::Task<> AIFlow_Flowmanager::loadAgain()
{
    return zoShowWhenLoaded(this, load(m_flowType, true), [this] { redraw(); }, true);
}

// Fetches the single picture that all the cards share. Without a usable address no request is made
// and the cards keep an empty space in its place.
void AIFlow_Flowmanager::fetchThumbnail()
{
    const QUrl url(m_api->protocol + QStringLiteral("://") + m_api->host + QStringLiteral("/tmp/flowthumb.png"));
    if (m_api->host.isEmpty() || !url.isValid())
        return;
    // The manager belongs to the page and the reply to the manager, so closing the page ends a
    // download in progress.
    auto* net = new BoundedNetworkManager(this);
    QNetworkReply* reply = net->get(QNetworkRequest(url));
    readReplyBodyInPieces(reply, kMaxPictureBytes);
    endStalledReply(reply);
    QPointer<AIFlow_Flowmanager> self(this);
    connect(reply, &QNetworkReply::finished, this, [self, reply] {
        // Scheduled ahead of the tests so that every way out of the handler releases the reply;
        // the body can still be taken below, since deletion waits for the event loop.
        reply->deleteLater();
        if (!self || reply->error() != QNetworkReply::NoError || replyBodyTooLarge(reply))
            return;
        // Decoded on the pictures' worker to the widest a card shows it; no picture until then, and
        // none when it is no picture that may be shown.
        zoDecodePictureFor(self, takeReplyBody(reply), QSize(kFlowCardMaxWidth - 20, kFlowThumbHeight), Qt::KeepAspectRatio, [self](const QImage& image) {
            if (image.isNull()) {
                print(QStringLiteral("flow thumbnail not shown: not a picture that can be shown"));
                return;
            }
            // A card copies the picture when it is built, so those already drawn have to be built
            // again to show it.
            self->m_thumb = QPixmap::fromImage(image);
            self->redraw();
        });
    });
}

// On a page wider than 1280 a card has the full 312. Otherwise it gets a quarter of the room left
// after taking off 32, but at least 120: a page of 1000 with a viewport of 980 gives (980 - 32) /
// 4 = 237, and a page of 400 would give 92 and so gets 120.
int AIFlow_Flowmanager::cardWidth() const
{
    const QWidget* viewport = m_list->cardsHost()->parentWidget();
    const int w = viewport ? viewport->width() : width();
    return width() > 1280 ? kFlowCardMaxWidth : std::max(120, (std::min(w, width()) - 32) / 4);
}

void AIFlow_Flowmanager::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Cards have a fixed size, so a new width means building them again. Comparing with the width
    // last drawn avoids that while the result stays the same, as when a page grows from 1300 to
    // 1500.
    if (cardWidth() != m_lastCardWidth)
        redraw();
}

void AIFlow_Flowmanager::updateListButtons()
{
    // Only the button depends on this flag: the templates are loaded regardless, and
    // addFromTemplate() offers them to everyone.
    m_lists.shared->setVisible(m_api->isBackendUser);
}

// Sets every caption and rebuilds every card, so it serves for a change of list, data, theme or
// width alike. It may be called from a card's own button, because fill() defers deleting the old
// cards.
void AIFlow_Flowmanager::redraw()
{
    const bool shared = m_flowType == QLatin1String("SHARED");
    const zo_theme_color& c = zo_theme::theme();
    m_title->setText(zhen(QStringLiteral("FLOW 管理"), QStringLiteral("Flow Management")));
    m_addButtons->setVisible(!shared);
    m_addButtons->findChild<QPushButton*>(QStringLiteral("addFromTemplate"))
        ->setText(zhen(QStringLiteral("从模板添加FLOW"), QStringLiteral("Add FLOW from Template")));
    m_addButtons->findChild<QPushButton*>(QStringLiteral("addFlow"))->setText(zhen(QStringLiteral("添加FLOW"), QStringLiteral("Add FLOW")));
    m_addButtons->findChild<QPushButton*>(QStringLiteral("importFlow"))
        ->setText(zhen(QStringLiteral("导入FLOW"), QStringLiteral("Import FLOW")));
    m_lists.mine->setText(zhen(QStringLiteral("我的FLOW"), QStringLiteral("My FLOW")));
    m_lists.shared->setText(zhen(QStringLiteral("FLOW模板"), QStringLiteral("FLOW Template")));
    m_lists.show(shared);
    updateListButtons();

    m_list->showState(loading(), loadFailed());
    const int width = cardWidth();
    // Recorded for resizeEvent(), and measured once so that all cards of this drawing have the
    // same width.
    m_lastCardWidth = width;
    m_list->fill(m_api->flowlist(m_flowType), [this, width](const Json& entry) { return buildCard(entry, width); });
}

// A template's card can only be viewed: it has no badge and no delete or copy button, and its open
// button shows an eye instead of a pencil.
QWidget* AIFlow_Flowmanager::buildCard(const Json& entry, int width)
{
    const bool shared = m_flowType == QLatin1String("SHARED");
    const zo_theme_color& c = zo_theme::theme();
    auto* card = new QFrame(m_list->cardsHost());
    card->setObjectName(QStringLiteral("flowCard"));
    card->setFixedSize(width, 220);
    card->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(card);
    auto* top = new QHBoxLayout();
    const QString name = text(entry, "name");
    auto* title = zoPlain(new QLabel(card));
    title->setObjectName(QStringLiteral("flowName"));
    title->setToolTip(name);
    // 100 pixels of the card are kept back from the name, so a card of 312 cuts it at 212 and
    // leaves space for a badge beside it.
    title->setText(title->fontMetrics().elidedText(name, Qt::ElideRight, width - 100));
    top->addWidget(title, 1);
    QLabel* badge = shared ? nullptr
                           : afPublicationBadge(card, QStringLiteral("flowBadge"), text(entry, "type"), true,
                                                QStringLiteral("color:%1;border:1px solid %1;border-radius:4px;padding:0 4px;").arg(zo_theme::accentText().name()));
    if (badge)
        top->addWidget(badge);
    column->addLayout(top);
    afCardDivider(card, column);
    auto* picture = new QLabel(card);
    picture->setObjectName(QStringLiteral("flowThumb"));
    picture->setFixedHeight(kFlowThumbHeight);
    picture->setAlignment(Qt::AlignCenter);
    // Until the picture arrives the label is empty but keeps its fixed height, so the buttons
    // below do not move when it comes.
    if (!m_thumb.isNull())
        picture->setPixmap(m_thumb.scaled(width - 20, kFlowThumbHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    column->addWidget(picture);
    auto* actions = new QHBoxLayout();
    actions->addStretch();
    // The buttons find their flow when pressed: a flow's content may be megabytes, not copied
    // into every button.
    const QString callid = text(entry, "callid");
    if (!shared) {
        auto* del = cardButton(ZoIcon::Delete, QStringLiteral("deleteFlow"), zhen(QStringLiteral("删除"), QStringLiteral("Delete")),
                               card, c.deleteIcon);
        // The flow may have left the list since the card was drawn; the lookup then gives null and
        // the press does nothing.
        connect(del, &QToolButton::clicked, this, [this, callid, del] {
            if (const Json* shown = flowByCallid(callid))
                deleteFlow(*shown, del);
        });
        actions->addWidget(del);
    }
    auto* open = cardButton(shared ? ZoIcon::Visibility : ZoIcon::Edit, QStringLiteral("openFlow"),
                            shared ? zhen(QStringLiteral("查看"), QStringLiteral("View")) : zhen(QStringLiteral("编辑"), QStringLiteral("Edit")),
                            card);
    connect(open, &QToolButton::clicked, this, [this, callid] {
        if (const Json* shown = flowByCallid(callid))
            editFlow(*shown);
    });
    actions->addWidget(open);
    if (!shared) {
        auto* copy = cardButton(ZoIcon::Copy, QStringLiteral("copyFlow"), zhen(QStringLiteral("复制"), QStringLiteral("Copy")), card);
        connect(copy, &QToolButton::clicked, this, [this, callid, copy] {
            if (const Json* shown = flowByCallid(callid))
                copyFlow(*shown, copy);
        });
        actions->addWidget(copy);
    }
    column->addLayout(actions);
    return card;
}

// The pointer leads into the client's own list and holds only until that list is replaced, so
// callers use it at once and do not keep it across a wait.
const Json* AIFlow_Flowmanager::flowByCallid(const QString& callid) const
{
    for (const Json& f : m_api->flowlist(m_flowType))
        if (text(f, "callid") == callid)
            return &f;
    return nullptr;
}

// Tells the user about the clash itself, so callers simply stop when it returns true. The name is
// checked against the list currently selected.
bool AIFlow_Flowmanager::nameTaken(const QString& name)
{
    if (!m_api->checkFlowExists(name, m_flowType))
        return false;
    ShowMessage(infoTitle(), zhen(QStringLiteral("FLOW名称已经存在，请重新输入"), QStringLiteral("FLOW name already exists, please re-enter")),
                false, {}, this);
    return true;
}

// Waits until the designer is done and loads the list again only if it reports a change. The route
// is taken by value because the coroutine outlives the call that passed it.
QCoro::Task<> AIFlow_Flowmanager::designAndReload(bool editable, Json r)
{
    QPointer<AIFlow_Flowmanager> self(this);
    QCoro::Task<bool> designing = openDesigner(editable, std::move(r));
    const bool changed = co_await std::move(designing);
    if (!self)
        co_return;
    if (changed)
        co_await reload();
    if (self)
        redraw();
}

void AIFlow_Flowmanager::addFlow()
{
    QPointer<AIFlow_Flowmanager> self(this);
    InputMessage(flowName(), QStringLiteral("FLOW"), [self](bool ok, const QString& name) {
        // The order matters: the page is tested before nameTaken() is called on it, and a
        // cancelled dialog must not lead to a message about the name.
        if (!self || !ok || self->nameTaken(name))
            return;
        velnor::startTask(self->designAndReload(true, route(true, name, {}, {}, self->m_flowType, {}, {})));
    }, this);
}

void AIFlow_Flowmanager::addFromTemplate()
{
    QStringList names;
    // Names are gathered in list order, so the index the dialog returns is also the position of
    // the template.
    for (const Json& t : m_api->sharedFlowList)
        names << text(t, "name");
    QPointer<AIFlow_Flowmanager> self(this);
    showOptionsDialog(zhen(QStringLiteral("选择Flow模板"), QStringLiteral("Select Flow Template")), names, [self, names](int i) {
        // The list is the client's and may have become shorter while the dialog was open, so the
        // index is tested against its present size.
        if (!self || i < 0 || i >= int(self->m_api->sharedFlowList.size()))
            return;
        // The content is copied before the second dialog opens, so a later reload cannot change
        // what is used. The suggested name is the template's with 1 added: "Report" becomes
        // "Report1".
        const QString content = text(self->m_api->sharedFlowList[size_t(i)], "content");
        InputMessage(flowName(), names[i] + QStringLiteral("1"), [self, content](bool ok, const QString& name) {
            if (!self || !ok || self->nameTaken(name))
                return;
            velnor::startTask(self->designAndReload(true, route(true, name, {}, content, {}, {}, {})));
        }, self);
    }, this);
}

// Runs on a worker thread and works on the bytes alone. An empty error means success, which the
// caller tests instead of the content, since an empty file is valid and gives empty text.
AIFlow_Flowmanager::ImportedFlow AIFlow_Flowmanager::readFlowFile(const QByteArray& bytes)
{
    // What the file is not, and why; the caller adds its name.
    const QString notFlow = zhen(QStringLiteral("文件不是有效的FLOW文件（不是 UTF-8 文本）"),
                                 QStringLiteral("The file is not a valid FLOW file (it is not UTF-8 text)"));
    // Stateless decoding treats the bytes as the whole text, so a character cut off at the end
    // counts as an error: a file ending in a lone E4, the first of three bytes, is refused.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString content = utf8.decode(bytes);
    if (utf8.hasError())
        return {{}, notFlow};
    // The text is stored as it was read, whether or not it is a flow document.
    return {std::move(content), {}};
}

void AIFlow_Flowmanager::importFlow(QWidget* control)
{
    if (zoIsBusy(control))
        return;
    QPointer<AIFlow_Flowmanager> self(this);
    QPointer<QWidget> button(control);
    InputMessage(zhen(QStringLiteral("输入导入FLOW名称"), QStringLiteral("Enter import FLOW name")), QStringLiteral("FLOW"),
                 [self, button](bool ok, const QString& name) {
                     // The button turns busy only after a free name has been accepted, so a
                     // cancelled dialog leaves nothing to undo.
                     if (!self || !ok || self->nameTaken(name))
                         return;
                     zoRunBusy(button, [self, name] { return self->importFlowTask(name); });
                 },
                 this);
}

QCoro::Task<> AIFlow_Flowmanager::importFlowTask(QString name)
{
    QPointer<AIFlow_Flowmanager> self(this);
    AfFlowImports& imports = AfFlowImports::instance();
    if (imports.running())
        co_return;
    QCoro::Task<QString> picking = pickFile();
    const QString path = co_await std::move(picking);
    // Tested a second time because another page may have started an import while the file dialog
    // was open.
    if (!self || path.isEmpty() || imports.running())
        co_return;
    // From here on the import is its own: it reads, stores and reports to its end, whether or not
    // the page is still there (nothing of the page is used once it may be gone), and its note
    // goes with it. A second import waits for this one.
    QPointer<Velnor_API> api(m_api);
    // Taken from the page now, since it may be gone by the time the flow is stored.
    const QString type = m_flowType;
    const int signOuts = m_api->signOuts;
    // Compares counts of sign-outs instead of users: if the count was 3 at the start and is 4 now,
    // the session has ended, even when the same user has signed in again.
    auto accountGone = [&api, signOuts] { return !api || api->signOuts != signOuts; };
    // Marks the import as running until this coroutine ends; its destructor clears the mark on
    // every return below. It must follow the running() test, which would otherwise see this import
    // itself.
    AfFlowImports::Run run(this);
    QCoro::Task<std::optional<QByteArray>> reading = zoReadPickedFile(this, path, velnor::kPickedFlowBytes);
    std::optional<QByteArray> bytes = co_await std::move(reading);
    if (!bytes || accountGone())
        co_return;
    // A flow of thousands of nodes is megabytes of text: it is decoded on a worker as well.
    QFuture<ImportedFlow> decoding = QtConcurrent::run([read = std::move(*bytes)] { return readFlowFile(read); });
    const ImportedFlow read = co_await decoding;
    if (accountGone())
        co_return;
    if (!read.error.isEmpty()) {
        // The pointer is null once the page has closed, so the message then goes without a parent
        // instead of using a dead one.
        ShowMessage(infoTitle(), read.error + zhen(QStringLiteral("：%1"), QStringLiteral(": %1")).arg(zoPickedFileName(path)), false, {}, self.data());
        co_return;
    }
    const QString callid = newCallId();
    const QString none;
    const bool stored = co_await api->updateflow(callid, name, read.content, none, none, type);
    if (accountGone())
        co_return;  // what its account asked for says nothing to the next one
    if (!stored) {
        ShowMessage(infoTitle(), failedToSave(), false, {}, self.data());
        co_return;
    }
    // Reached only on success. The flag is passed on when run is destroyed, and the open pages
    // reload because of it.
    run.stored();
}

// One import at a time is allowed across all pages, so the button follows the shared state and not
// this page's own.
void AIFlow_Flowmanager::showImporting()
{
    if (auto* button = m_addButtons->findChild<QPushButton*>(QStringLiteral("importFlow")))
        button->setEnabled(!AfFlowImports::instance().running());
}

// The application owns the object, so it outlives any page. The guarded pointer turns null when
// the application deletes it, where a plain static pointer would dangle.
AfFlowImports& AfFlowImports::instance()
{
    static QPointer<AfFlowImports> one;
    if (!one)
        one = new AfFlowImports(QCoreApplication::instance());
    return *one;
}

AfFlowImports::Run::Run(QWidget* context)
{
    AfFlowImports& imports = instance();
    // Set before the signal, because the pages read running() in answer to it.
    imports.m_running = true;
    if (!imports.m_note)
        imports.m_note = ShowCustomToast(zhen(QStringLiteral("正在导入FLOW…"), QStringLiteral("Importing the FLOW…")), context);
    emit imports.startedOrEnded();
}

AfFlowImports::Run::~Run()
{
    AfFlowImports& imports = instance();
    // Cleared before the signals so that showImporting() enables the button again. The note is
    // detached before it is closed, which leaves the next run free to put up its own. The ended
    // signal comes last, when the shared state is already settled.
    imports.m_running = false;
    if (imports.m_note)
        std::exchange(imports.m_note, nullptr)->close();
    emit imports.startedOrEnded();
    emit imports.ended(m_stored);
}

void AIFlow_Flowmanager::copyFlow(const Json& entry, QWidget* control)
{
    if (zoIsBusy(control))
        return;
    QPointer<AIFlow_Flowmanager> self(this);
    QPointer<QWidget> button(control);
    // Copied before the dialog opens, because the entry belongs to the client's list and may be
    // replaced while the user types. The suggested name for "Report" is "Report_1".
    const QString content = text(entry, "content");
    InputMessage(zhen(QStringLiteral("输入复制FLOW名称"), QStringLiteral("Enter the copied FLOW name")),
                 text(entry, "name") + QStringLiteral("_1"),
                 [self, content, button](bool ok, const QString& name) {
                     if (!self || !ok || self->nameTaken(name))
                         return;
                     zoRunBusy(button, [self, name, content] { return self->storeNewFlow(name, content); });
                 },
                 this);
}

// Stores the content under a new callid, so the flow it was copied from is not overwritten. The
// list type is read before the wait, so changing lists meanwhile does not redirect the copy. After
// a failure the user gets a message and the list is not loaded again.
QCoro::Task<> AIFlow_Flowmanager::storeNewFlow(QString name, QString content)
{
    QPointer<AIFlow_Flowmanager> self(this);
    const QString callid = newCallId();
    const QString type = m_flowType;
    const QString none;
    const bool stored = co_await m_api->updateflow(callid, name, content, none, none, type);
    if (!self)
        co_return;
    if (!stored) {
        ShowMessage(infoTitle(), failedToSave(), false, {}, this);
        co_return;
    }
    co_await reload();
}

// Templates open read-only. All the fields are copied into the route before the task starts, so
// the entry need not outlive this call.
void AIFlow_Flowmanager::editFlow(const Json& entry)
{
    const bool editable = m_flowType != QLatin1String("SHARED");
    velnor::startTask(designAndReload(editable, route(false, text(entry, "name"), text(entry, "callid"), text(entry, "content"),
                                                      text(entry, "type"), text(entry, "alias"), text(entry, "description"))));
}

void AIFlow_Flowmanager::deleteFlow(const Json& entry, QWidget* control)
{
    if (zoIsBusy(control))
        return;
    QPointer<AIFlow_Flowmanager> self(this);
    QPointer<QWidget> button(control);
    const QString callid = text(entry, "callid");
    ShowMessage(infoTitle(), QStringLiteral("是否确认删除FLOW-") + text(entry, "name"), true, [self, callid, button](int result) {
        // Only a result of 1 deletes; any other way of closing the question leaves the flow alone.
        if (self && result == 1)
            zoRunBusy(button, [self, callid] { return self->deleteFlowTask(callid); });
    }, this);
}

// The list is reloaded before success is announced, so the message does not appear ahead of the
// refreshed cards. That reload is a wait as well, hence the second test of the page.
QCoro::Task<> AIFlow_Flowmanager::deleteFlowTask(QString callid)
{
    QPointer<AIFlow_Flowmanager> self(this);
    const bool deleted = co_await m_api->deleteflow(callid);
    if (!self)
        co_return;
    if (!deleted) {
        ShowToast(QStringLiteral("删除flow失败"), this);
        co_return;
    }
    co_await reload();
    if (self)
        ShowToast(QStringLiteral("删除flow成功"), this);
}
