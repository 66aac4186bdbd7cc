/*
 * Shows a pen's study history as a tree of device, days and records, and lets the user page
 * through it, open records and delete them. A load asks the service for up to 100 entries, which
 * m_builder turns into nodes under m_roots; the controller gets those roots, and the view asks
 * buildaudioitem() for the rows. Building a row also starts the fetch of its text, and the answer
 * notifies the controller so that the row can show it. Changes to the loading, failure, select and
 * paging flags reach the buttons only through rebuild(). The requests are coroutines that check
 * after the wait whether the page still exists.
 */
#include "zo_server_files.h"
#include "service/zo_globalvar.h"
#include "kit/zo_busy.h"
#include "kit/zo_plain_text.h"
#include "kit/zo_theme.h"

#include "service/zo_api.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_page.h"
#include "kit/zo_icons.h"
#include "kit/zo_box_look.h"
#include "kit/zo_common_controls.h"
#include "service/zo_log.h"
#include "service/zo_network_cache.h"
#include "kit/zo_common_toast.h"
#include "kit/zo_list_load.h"
#include "kit/zo_progress.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "zo_playaudio.h"
#include "kit/zo_page.h"

#include <QCheckBox>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QCoro/QCoroTimer>

using velnor::print;

namespace {

// Device and day nodes have no audio URL. A JSON record counts as a file too, since StudyTree
// stores its URL in audioUrl as well as in textUrl.
bool isFileNode(const TreeNodeData& node) { return !node.audioUrl.isEmpty(); }

QPushButton* headerButton(ZoIcon icon, const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(zoIcon(icon), text, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

Velnor_ServerFile::Velnor_ServerFile(Velnor_API* api, QString devid, QString devtype, QString devname, QWidget* parent)
    : QWidget(parent), m_api(api), m_devid(std::move(devid)), m_devtype(std::move(devtype)), m_devname(std::move(devname)),
      m_controller(new ZoTreeViewController(this))
{
    setObjectName(QStringLiteral("Velnor_ServerFile"));
    // Set before init() starts the first load, since adddevappfile() calls it for each file node
    // it makes.
    m_builder.onFileNode = [this](const TreeNodePtr& node) {
        // The node owns this function through its trailing list, so capturing a shared pointer
        // would make a cycle and the node would never be freed.
        std::weak_ptr<TreeNodeData> weak = node;
        node->trailing.push_back([this, weak](QWidget* parent) { return getaudiomenu(parent, weak); });
    };
    openFile = [this](const TreeNodePtr& node) {
        auto* page = new Velnor_AudioPlayer(m_api, QStringLiteral("SPOTTING"), node, m_devtype);
        pushPage(this, page, zhen(QStringLiteral("学习记录"), QStringLiteral("Study Record")));
    };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_titleBar = new Zo_PageBar(zhen(QStringLiteral("学习历史"), QStringLiteral("Study History")), nullptr, this);
    m_titleBar->backButton()->setVisible(true);
    connect(m_titleBar->backButton(), &QToolButton::clicked, this, &Velnor_ServerFile::backRequested);
    outer->addWidget(m_titleBar);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);
    // The progress page must be added first: rebuild() picks index 0 while loading and index 1 for
    // the body.
    m_stack->addWidget(makeProgressPage(m_stack));

    auto* body = new QWidget(m_stack);
    auto* col = new QVBoxLayout(body);
    auto* header = new QHBoxLayout();
    header->addStretch(1);
    m_refresh = headerButton(ZoIcon::Refresh, zhen(QStringLiteral("刷新"), QStringLiteral("Refresh")), body);
    m_select = headerButton(ZoIcon::ViewQuilt, zhen(QStringLiteral("选择内容"), QStringLiteral("Select Content")), body);
    m_delete = headerButton(ZoIcon::SelectAll, zhen(QStringLiteral("删除内容"), QStringLiteral("Delete Content")), body);
    m_cancel = headerButton(ZoIcon::Cancel, zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), body);
    for (auto* b : {m_refresh, m_select, m_delete, m_cancel})
        header->addWidget(b);
    col->addLayout(header);
    m_tree = new ZoTreeView([this](QWidget* parent, const TreeNodePtr& node) { return buildaudioitem(parent, node); },
                            m_controller,
                            [this](const TreeNodePtr& node) {
                                // Device and day rows open nothing. openFile is public, so its
                                // owner may also have emptied it.
                                if (node && isFileNode(*node) && openFile)
                                    openFile(node);
                            },
                            body);
    col->addWidget(m_tree, 1);
    m_failure = zoCoverWithFailure(m_tree);
    m_failure->onTryAgain([this] { return loadaudiodata(); });
    m_fetchMore = new QPushButton(zhen(QStringLiteral("拉取更多数据"), QStringLiteral("Fetch more data")), body);
    m_fetchMore->setFlat(true);
    col->addWidget(m_fetchMore);
    m_stack->addWidget(body);

    connect(m_refresh, &QPushButton::clicked, this, [this] { init(); });
    connect(m_select, &QPushButton::clicked, this, [this] {
        m_selectMode = true;
        rebuild();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_selectMode = false;
        rebuild();
    });
    connect(m_delete, &QPushButton::clicked, this, [this] { velnor::startTask(batchdelfile()); });
    connect(m_fetchMore, &QPushButton::clicked, this, [this] { velnor::startTask(getlastdata()); });

    // m_loading starts out true, so this first call shows the progress page.
    rebuild();
    init();
}

void Velnor_ServerFile::init() { velnor::startTask(loadaudiodata()); }

// Brings the widgets in line with the flags. The controller is notified last, because the rows
// depend on a flag too: buildaudioitem() adds tick boxes in select mode.
void Velnor_ServerFile::rebuild()
{
    m_stack->setCurrentIndex(m_loading ? 0 : 1);
    m_refresh->setVisible(!m_selectMode);
    m_select->setVisible(!m_selectMode);
    m_delete->setVisible(m_selectMode);
    m_cancel->setVisible(m_selectMode);
    // A failed load leaves m_morePages as an earlier load set it, so the failure has to hide the
    // button as well.
    m_fetchMore->setVisible(m_morePages && !m_loadFailed);
    m_failure->setVisible(m_loadFailed);
    m_controller->notifyListeners();
}

// Starts the history over from an empty path, dropping the nodes of the pages fetched before.
QCoro::Task<> Velnor_ServerFile::loadaudiodata()
{
    // The page may be closed while the request is out. The QPointer is then null, and no member
    // may be touched after that.
    QPointer<Velnor_ServerFile> self(this);
    m_loading = true;
    m_roots.clear();
    m_controller->setRoots({});
    rebuild();
    // The root is made before the answer comes, so after a failed load the tree still has its
    // device node, with no days below it.
    TreeNodePtr root = m_builder.makeRoot(m_devname);
    m_roots.push_back(root);
    const QString devid = m_devid;
    const bool ok = co_await m_api->getfilelist(devid, QString(), 100);
    if (!self)
        co_return;
    m_loadFailed = !ok;
    if (ok) {
        // A full page means there may be more. With 250 entries the pages hold 100, 100 and 50,
        // and the button goes after the third; with exactly 200 it takes a third, empty page to
        // find the end. The 100 must match the count asked for above.
        m_morePages = m_api->recordFileList.size() >= 100;
        m_builder.adddevappfile(m_devid, *root, m_api->recordFileList);
    }
    m_controller->setRoots(m_roots);
    m_loading = false;
    rebuild();
}

QCoro::Task<> Velnor_ServerFile::getlastdata()
{
    QPointer<Velnor_ServerFile> self(this);
    // The next page starts after the last file listed; a last day without files has no path.
    TreeNodePtr last = study::StudyTree::getlastnode(m_roots);
    // getlastnode() can stop at a day emptied by deletions, or at the device itself.
    // lastFileNode() then goes back through the earlier days to a record that has a path.
    if (!last || last->filePath.isEmpty())
        last = study::StudyTree::lastFileNode(m_roots);
    if (!last || m_roots.empty()) {
        print(QStringLiteral("getlastdata: no file to continue from"));
        co_return;
    }
    if (zoIsBusy(m_fetchMore))
        co_return;  // the next page is on its way
    // The path serves twice: it tells the service where to go on, and it tells adddevappfile()
    // below which day the tree had reached.
    const QString start = last->filePath;
    const QString devid = m_devid;
    bool ok = false;
    {
        const ZoBusyMark busy(m_fetchMore);  // the button turns until the page has come
        QCoro::Task<bool> fetching = m_api->getfilelist(devid, start, 100);
        ok = co_await std::move(fetching);
    }
    if (!self || m_roots.empty())
        co_return;
    if (!ok) {
        // What is shown stays right; Fetch more data tries again.
        ShowToast(zhen(QStringLiteral("更多数据未能加载"), QStringLiteral("More data could not be loaded")), this);
        co_return;
    }
    m_morePages = m_api->recordFileList.size() >= 100;
    // The entries go into the root the controller was already given, so rebuild() follows without
    // another setRoots().
    m_builder.adddevappfile(m_devid, *m_roots.back(), m_api->recordFileList, start);
    rebuild();
    co_await scrollToLast();
}

// Opens the branch down to the last node and scrolls to it, so that a newly fetched page comes
// into view.
QCoro::Task<> Velnor_ServerFile::scrollToLast()
{
    QPointer<Velnor_ServerFile> self(this);
    TreeNodePtr last = study::StudyTree::getlastnode(m_roots);
    if (!last)
        co_return;
    m_controller->expandToNode(*last);
    // Both waits go back to the event loop, which lets the tree take in the expansion before the
    // row's index is used. The page can be closed during either one, hence a check after each.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    if (!self)
        co_return;
    co_await QCoro::sleepFor(std::chrono::milliseconds(16));
    if (!self)
        co_return;
    const int index = m_controller->indexOfItem(*last);
    // The offset counts 60 for each row up to and including this one: index 9 gives 600. With a
    // negative index the list stays where it is.
    if (index >= 0)
        m_controller->ScrollTo((index + 1) * 60);
}

QWidget* Velnor_ServerFile::buildaudioitem(QWidget* parent, const TreeNodePtr& node)
{
    auto* row = new QWidget(parent);
    auto* lay = new QHBoxLayout(row);
    // Each level moves the row in by 20: a day at level 1 starts at 28, a record at level 2 at 48.
    lay->setContentsMargins(8 + 20 * node->level, 2, 8, 2);
    const bool file = isFileNode(*node);
    if (m_selectMode && file) {
        auto* box = new QCheckBox(row);
        box->setObjectName(QStringLiteral("studyCheck"));
        // Must come before the connection below. The handler flips the node's flag whatever value
        // the signal brings, so setting the box afterwards would untick a ticked record.
        box->setChecked(node->checked);
        std::weak_ptr<TreeNodeData> weak = node;
        connect(box, &QCheckBox::toggled, this, [this, weak](bool) {
            if (auto n = weak.lock()) {
                // The tick is kept on the node, because getcheckedfile() reads it there and a
                // rebuilt row takes its state from it.
                n->checked = !n->checked;
                rebuild();
            }
        });
        lay->addWidget(box);
    }
    auto* icon = new QLabel(row);
    zoShowIcon(icon, file ? ZoIcon::AudioTrack : node->expanded ? ZoIcon::FolderOpen : ZoIcon::Folder, 18);
    lay->addWidget(icon);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    auto* label = zoPlain(new QLabel(row));
    label->setObjectName(QStringLiteral("studyLabel"));
    // Cut at 600 pixels whatever the row's real width; the tooltip holds the whole label.
    label->setText(label->fontMetrics().elidedText(node->label, Qt::ElideRight, 600));
    label->setToolTip(node->label);
    texts->addWidget(label);
    if (!node->text.isEmpty()) {
        auto* preview = zoPlain(new QLabel(row));
        preview->setObjectName(QStringLiteral("studyPreview"));
        preview->setText(preview->fontMetrics().elidedText(node->text, Qt::ElideRight, 600));
        zo_theme::follow(preview, [preview] { preview->setStyleSheet(QStringLiteral("color:%1;").arg(zo_theme::mutedText().name())); });
        texts->addWidget(preview);
    }
    lay->addLayout(texts, 1);
    // The node keeps functions rather than widgets, so each new row gets widgets of its own. For a
    // record this includes the menu from getaudiomenu().
    for (const auto& t : node->trailing)
        lay->addWidget(t(row));
    // Asking here ties the fetch to the row: a record whose row is not built causes no request
    // from this page.
    getNodeText(node);
    return row;
}

QWidget* Velnor_ServerFile::getaudiomenu(QWidget* parent, const std::weak_ptr<TreeNodeData>& weak)
{
    auto* more = new QToolButton(parent);
    more->setObjectName(QStringLiteral("studyMenu"));
    more->setAutoRaise(true);
    more->setIcon(zoIcon(ZoIcon::More));
    more->setPopupMode(QToolButton::InstantPopup);
    more->setProperty(kZoNoMenuArrowProperty, true);
    auto* menu = new QMenu(more);
    setMenuRows(menu, 48, 16, 14);
    QAction* del = menu->addAction(zoIcon(ZoIcon::Delete), zhen(QStringLiteral("删除内容"), QStringLiteral("Delete Content")));
    // The row's menu button turns while its deletion is asked and sent.
    connect(del, &QAction::triggered, this, [this, weak, more] {
        // The menu does not keep the node alive: once a refresh has dropped it, lock() gives null
        // and nothing is deleted. The action belongs to the menu and the menu to the button, so
        // the button still exists whenever this runs.
        if (auto n = weak.lock())
            velnor::startTask(deleteFile(n, more));
    });
    more->setMenu(menu);
    openMenuTowardsStart(more);  // over the row, not over the list's scroll bar
    return more;
}

void Velnor_ServerFile::getNodeText(const TreeNodePtr& node)
{
    // One fetch per record at a time; a record that gave nothing usable is not fetched again.
    if (!node->text.isEmpty() || node->textUrl.isEmpty() || m_textInFlight.contains(node->id)
        || m_textFailed.contains(node->textUrl))
        return;
    // Entered before the task starts, because fetchText() takes the id out again and could finish
    // within the call.
    m_textInFlight.insert(node->id);
    velnor::startTask(fetchText(node));
}

// The node is taken by value, so the coroutine keeps it alive even when a refresh drops it from
// the tree.
QCoro::Task<> Velnor_ServerFile::fetchText(TreeNodePtr node)
{
    QPointer<Velnor_ServerFile> self(this);
    // A text entry on a later page can change textUrl during the wait, so the URL is copied to
    // mark the one that was really fetched.
    const QString url = node->textUrl;
    const QString text = co_await GetTextContent(url);
    if (!self)
        co_return;
    m_textInFlight.remove(node->id);
    // Success leaves node->text non-empty, so a row built after this notification does not ask
    // again. A failure is kept by URL, so it also holds for the nodes a refresh makes, as long as
    // the URL is the same.
    if (study::applyRecordText(*node, text, isZh()))
        m_controller->notifyListeners();
    else
        m_textFailed.insert(url);
}

QCoro::Task<> Velnor_ServerFile::deleteFile(TreeNodePtr node, QPointer<QWidget> control)
{
    if (zoIsBusy(control))
        co_return;
    QPointer<Velnor_ServerFile> self(this);
    const QString title = zhen(QStringLiteral("确认"), QStringLiteral("Confirm"));
    const QString message = zhen(QStringLiteral("确认删除内容"), QStringLiteral("ConfirmDelete Content"));
    QCoro::Task<int> question = ShowMessage(title, message, true, {}, this);
    const int answer = co_await std::move(question);
    // The button is checked a second time, since another deletion may have started from it while
    // the question was open.
    if (!self || answer != MessageResult::Confirm || zoIsBusy(control))
        co_return;
    const ZoBusyMark busy(control);  // the row's button turns until the service has answered
    const QStringList paths{node->filePath};
    const bool ok = co_await m_api->delrecordfiles(paths);
    // The tree changes only once the service has accepted the deletion; on failure the row stays.
    if (!self || !ok)
        co_return;
    if (TreeNodeData* day = node->parent) {
        auto& list = day->children;
        list.erase(std::remove(list.begin(), list.end(), node), list.end());
    }
    rebuild();
}

// The question comes first and the ticks are read after it, so what counts is what is ticked once
// the user has confirmed.
QCoro::Task<> Velnor_ServerFile::batchdelfile()
{
    QPointer<Velnor_ServerFile> self(this);
    const QString title = zhen(QStringLiteral("确认"), QStringLiteral("Confirm"));
    const QString message = zhen(QStringLiteral("是否确认删除选中文件"), QStringLiteral("Are you sure you want to delete the selected file"));
    QCoro::Task<int> question = ShowMessage(title, message, true, {}, this);
    const int answer = co_await std::move(question);
    if (!self || answer != MessageResult::Confirm)
        co_return;
    const QStringList paths = study::StudyTree::getcheckedfile(m_roots);
    if (!paths.isEmpty()) {  // nothing ticked: nothing to ask the service
        if (zoIsBusy(m_delete))
            co_return;
        const ZoBusyMark busy(m_delete);  // the button turns until the service has answered
        const bool ok = co_await m_api->delrecordfiles(paths);
        // On failure the page stays in select mode with its ticks, so the same choice can be sent
        // again.
        if (!self || !ok)
            co_return;
        // Matching by path means that no nodes have to be held across the wait.
        study::StudyTree::removeFiles(m_roots, paths);
    }
    // Confirming with nothing ticked also comes here, and simply leaves select mode.
    m_controller->setRoots(m_roots);
    m_selectMode = false;
    rebuild();
}
