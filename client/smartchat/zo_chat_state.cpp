/*
 * Keeps the conversation tree and the open chat in step with the service, and signals the two
 * panes when to redraw. An edit runs from a menu or drag, through a dialog where one is needed,
 * into a coroutine that asks the service and changes the tree once the service has accepted. Each
 * coroutine holds a QPointer to the state and checks it after waiting, because the page may close
 * meanwhile. Loads also carry a run number, so an older answer cannot overwrite a newer one. The
 * tree reaches its view after both groups and chats have loaded.
 */
#include "zo_chat_state.h"

#include "service/zo_api.h"
#include "kit/zo_busy.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_toast.h"
#include "service/zo_log.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"

#include <QTimer>
#include <QWidget>

using namespace chat_tree;
using velnor::print;

namespace {
QString newChatName()
{
    return zhen(QStringLiteral("新聊天"), QStringLiteral("New Chat"));
}

// For a group named Work, the lead "Delete group" becomes: Delete group“Work”.
QString quoted(const QString& lead, const QString& name)
{
    return lead + QStringLiteral("“") + name + QStringLiteral("”");
}
}  // namespace

// The page is the QObject parent, so it destroys this state, which in turn destroys the tree
// controller.
Velnor_ChatState::Velnor_ChatState(Velnor_API* api_, QWidget* page)
    : QObject(page), api(api_), treeController(new ZoTreeViewController(this)), m_page(page)
{
}

int Velnor_ChatState::lastChatId() const
{
    // Without the number the tab acts as for 0.
    auto it = api->userInfo.find("last_chatid");
    // A missing or non-integer value gives 0, which init treats as no last chat.
    return it != api->userInfo.end() && it->is_number_integer() ? it->get<int>() : 0;
}

void Velnor_ChatState::giveChatMenu(const TreeNodePtr& chat)
{
    // The closure is stored in the node itself, so a strong pointer here would be a cycle that
    // keeps the node alive for good.
    std::weak_ptr<TreeNodeData> weak = chat;
    chat->trailing = {[this, weak](QWidget* parent) { return getchatmenu(parent, weak); }};
}

void Velnor_ChatState::giveMenus(const std::vector<TreeNodePtr>& list)
{
    for (const auto& n : list) {
        // The root of the ungrouped chats gets no group menu, but the recursion below still visits
        // its children. Chats are left alone; giveChatMenu serves them.
        if (isGroup(*n) && n->id != UngroupedRootId) {
            std::weak_ptr<TreeNodeData> weak = n;
            n->trailing = {[this, weak](QWidget* parent) { return getmenu(parent, weak); }};
        }
        giveMenus(n->children);
    }
}

QCoro::Task<> Velnor_ChatState::init()
{
    QPointer<Velnor_ChatState> self(this);
    // Each call takes a new number. If a second init starts while the first waits, the first finds
    // its number outdated and leaves the tree to the second.
    const int run = ++m_initRun;
    tree.roots.clear();
    treeReady = false;
    treeFailed = false;
    emit leftChanged();

    const bool groupsOk = co_await api->getgrouplist();
    if (!self || run != m_initRun)
        co_return;
    if (!groupsOk) {
        treeFailed = true;
        emit leftChanged();
        co_return;
    }
    print(QStringLiteral("get group success"));
    // The groups enter the tree before the chats are fetched, and the ungrouped root made use of
    // below is expected from here on.
    tree.updategroupdata(api->groupList, zhen(QStringLiteral("未分组聊天"), QStringLiteral("Ungrouped Chat")));
    giveMenus(tree.roots);

    const bool chatsOk = co_await api->getchatlist();
    if (!self || run != m_initRun)
        co_return;
    if (!chatsOk) {
        // A tree of the groups alone would show the chats as gone.
        treeFailed = true;
        emit leftChanged();
        co_return;
    }
    print(QStringLiteral("get chatlist success"));
    for (const auto& chat : tree.updatechatlist(api->chatList))
        giveChatMenu(chat);
    // From here redrawLeft hands the roots to the view; until now it only emitted its signal, so a
    // half-loaded tree stayed out of sight.
    treeReady = true;
    treeController->setRoots(tree.roots);

    const int last = lastChatId();
    // With a last chat, or with no chats at all, something is opened: the last chat if its node
    // exists, otherwise a fresh unsaved chat under the ungrouped root. With chats but no last one,
    // nothing is opened and the panes are just redrawn.
    if (last > 0 || api->chatList.empty()) {
        if (TreeNodePtr node = getnode(last + ChatNodeOffset)) {
            OnNodeClick(node);
        } else {
            TreeNodePtr root = tree.ungroupedRoot();
            TreeNodePtr unsaved = newnode(newChatName(), -1, root->level + 1, root.get(), true);
            root->children.push_back(unsaved);
            OnNodeClick(unsaved);
        }
    } else {
        redrawBoth();
    }

    // Looked up again because the branch above may have opened an unsaved chat instead; then no
    // node is found and nothing scrolls.
    if (TreeNodePtr node = getnode(last + ChatNodeOffset)) {
        if (node->parent)
            treeController->expandToNode(*node->parent);
        std::weak_ptr<TreeNodeData> weak = node;
        // The scroll waits ScrollDelayMs, and the tree may be rebuilt in that time, hence the weak
        // pointer and the index computed on firing. The timer is dropped if the state is destroyed
        // first.
        QTimer::singleShot(ScrollDelayMs, this, [this, weak] {
            TreeNodePtr n = weak.lock();
            if (!n)
                return;
            const int index = treeController->indexOfItem(*n);
            // Rows share one height, so the row at index 10 begins at ten times kRowHeight. A
            // negative index is skipped.
            if (index >= 0)
                treeController->ScrollTo(index * ZoTreeView::kRowHeight);
        });
    }
}

void Velnor_ChatState::OnNodeClick(const TreeNodePtr& node)
{
    // Groups have no records to show, and choosing the chat that is already open does not fetch it
    // again.
    if (!node || isGroup(*node) || node->id == currentNodeId)
        return;
    // The id and the loading flag are set before the redraw, so both panes already show the new
    // chat while its records are on the way. loadchat reads the id as well.
    currentNodeId = node->id;
    isLoading = true;
    redrawBoth();
    start(loadchat());
}

QCoro::Task<> Velnor_ChatState::loadchat()
{
    QPointer<Velnor_ChatState> self(this);
    // Opening chat A takes run 1 and then chat B run 2; when A's records arrive late, 1 no longer
    // matches and they are dropped.
    const int run = ++m_loadRun;
    const int chatId = currentNodeId;
    // Chat ids are shifted by ChatNodeOffset in the tree, apart from group ids, so the service's
    // chat 7 is node 7 + ChatNodeOffset. The shift is taken off for the request.
    std::optional<Json> records = co_await api->fetchchat(chatId - ChatNodeOffset);
    if (!self || run != m_loadRun)
        co_return;  // another chat was opened meanwhile: its own load fills the pane
    if (records) {
        api->chatMessages = std::move(*records);
    } else {
        // The records cannot be fetched (the unsaved chat has none): the chat shows empty
        // instead of another chat's records or a lasting progress indicator.
        print(QStringLiteral("loadchat failed"));
        api->chatMessages = Json::array();
    }
    // The flag is cleared before the redraw so that the pane draws the records, and the scroll
    // comes last because it needs them in place.
    isLoading = false;
    redrawRight();
    emit scrollToEnd();
}

void Velnor_ChatState::onTap(const TreeNodePtr& node)
{
    // OnNodeClick does not check for a streaming reply itself, so this test is what keeps a tap
    // from switching chats in the middle of one.
    if (!node || isSending)
        return;
    // While organising, a tap flips the node's mark and opens nothing.
    if (isOrganizing) {
        node->checked = !node->checked;
        redrawLeft();
        return;
    }
    if (narrow && isChat(*node))
        emit closeDrawer();
    OnNodeClick(node);
}

void Velnor_ChatState::setSending(bool sending)
{
    isSending = sending;
    redrawLeft();
}

void Velnor_ChatState::redrawLeft()
{
    // The roots are handed over before the signal, so its listeners find the controller up to
    // date.
    if (treeReady)
        treeController->setRoots(tree.roots);
    emit leftChanged();
}

void Velnor_ChatState::redrawRight()
{
    emit rightChanged();
}

void Velnor_ChatState::redrawBoth()
{
    redrawLeft();
    redrawRight();
}

void Velnor_ChatState::start(QCoro::Task<> task)
{
    // loadchat clears isLoading on its own normal path. This callback clears a flag that is still
    // set, so the pane does not go on showing progress.
    velnor::startTask(std::move(task), this, [this] {
        if (isLoading) {
            isLoading = false;
            redrawBoth();
        }
    });
}

void Velnor_ChatState::startFor(QWidget* control, std::function<QCoro::Task<>()> task)
{
    // The control can be null because callers hold it in a QPointer while a dialog is open, and a
    // redraw may destroy the row's button meanwhile. The task then runs without a busy control.
    if (!control) {
        start(task());
        return;
    }
    QPointer<Velnor_ChatState> self(this);
    // The task comes as a function, not as a task object, because a QCoro task starts running as
    // soon as its coroutine is called.
    zoRunBusy(control, std::move(task), [self] {
        if (self && self->isLoading) {
            self->isLoading = false;
            self->redrawBoth();
        }
    });
}

// ------------------------------------------------------------------------------------------------
// Groups

void Velnor_ChatState::newormodifysubgroup(const TreeNodePtr& parent, int groupId, QWidget* control)
{
    // A second request from the same control is ignored while its first one runs.
    if (zoIsBusy(control))
        return;
    QPointer<QWidget> asker(control);
    QString first = zhen(QStringLiteral("新分组"), QStringLiteral("New Group"));
    // An id of -1 means a new group and offers the default name. Otherwise the current label is
    // offered, or an empty text if the group has left the tree.
    if (groupId != -1) {
        TreeNodePtr group = getnode(groupId);
        first = group ? group->label : QString();
    }
    QPointer<Velnor_ChatState> self(this);
    InputMessage(zhen(QStringLiteral("输入分组名称"), QStringLiteral("Enter Group Name")), first,
                 [self, parent, groupId, asker](bool ok, const QString& text) {
                     if (ok && self)
                         self->startFor(asker, [self, parent, groupId, text] { return self->applyGroup(parent, groupId, text); });
                 },
                 context());
}

// The parameters are taken by value so that the coroutine's frame owns them; references to the
// dialog callback's captures could dangle after the first wait.
QCoro::Task<> Velnor_ChatState::applyGroup(TreeNodePtr parent, int groupId, QString name)
{
    QPointer<Velnor_ChatState> self(this);
    // A parent id of -1 stands for a group at the top level.
    QCoro::Task<int> apply = api->addormodifygroup(groupId, parent ? parent->id : -1, name);
    const int result = co_await std::move(apply);
    if (!self)
        co_return;
    // The service's result is the group's id, and a negative one means failure; the tree has not
    // been touched yet.
    if (result < 0) {
        ShowMessage(zhen(QStringLiteral("错误"), QStringLiteral("Error")),
                    zhen(QStringLiteral("操作分组失败"), QStringLiteral("Group operation failed")), false, {}, context());
        co_return;
    }
    if (parent)
        treeController->expandToNode(*parent);
    if (groupId == -1) {
        // The new node takes the id from the service and sits one level below its parent: under a
        // parent at level 1 it gets level 2, without a parent 0.
        TreeNodePtr node = newnode(name, result, parent ? parent->level + 1 : 0, parent.get(), false);
        giveMenus({node});
        if (parent)
            parent->children.push_back(node);
        else
            tree.roots.push_back(node);
    } else if (TreeNodePtr group = getnode(groupId)) {
        // The group is found again by id, since a reload during the request may have replaced its
        // node.
        group->label = name;
    }
    redrawLeft();
}

// Shared by group and chat deletion: `remove` is the coroutine to run on this state once the user
// confirms. The callback's strong pointer keeps the node alive while the question is open.
void Velnor_ChatState::confirmDelete(const QString& question, const TreeNodePtr& node,
                                      QCoro::Task<> (Velnor_ChatState::*remove)(TreeNodePtr), QWidget* control)
{
    if (zoIsBusy(control))
        return;
    QPointer<QWidget> asker(control);
    QPointer<Velnor_ChatState> self(this);
    ShowMessage(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")), quoted(question, node->label), true,
                [self, node, remove, asker](int result) {
                    if (result == MessageResult::Confirm && self)
                        self->startFor(asker, [self, node, remove] { return (self.data()->*remove)(node); });
                },
                context());
}

void Velnor_ChatState::delgroup(const TreeNodePtr& group, QWidget* control)
{
    confirmDelete(zhen(QStringLiteral("是否删除分组"), QStringLiteral("Delete group")), group, &Velnor_ChatState::removeGroup,
                  control);
}

QCoro::Task<> Velnor_ChatState::removeGroup(TreeNodePtr group)
{
    QPointer<Velnor_ChatState> self(this);
    const bool ok = co_await api->delgroup(group->id);
    if (!self)
        co_return;
    if (!ok) {
        ShowToast(zhen(QStringLiteral("删除失败"), QStringLiteral("Failed to delete")), context());
        co_return;
    }
    ShowToast(zhen(QStringLiteral("删除成功"), QStringLiteral("Successfully deleted")), context());
    // Read before the group is detached. A group with children causes a full reload, so that they
    // appear where the service now lists them; an empty one needs just a redraw.
    const bool hadChildren = !group->children.empty();
    tree.detach(*group);
    if (hadChildren)
        start(init());
    else
        redrawLeft();
}

// ------------------------------------------------------------------------------------------------
// Chats

TreeNodePtr Velnor_ChatState::placeUnsavedChat(TreeNodeData& group)
{
    // The tree holds at most one unsaved chat from here: an existing one is detached and moved to
    // this group instead of a second being made. The local pointer keeps it alive between the two
    // parents.
    TreeNodePtr node = getnode(UnsavedChatId);
    if (!node) {
        node = newnode(newChatName(), -1, group.level + 1, &group, true);
    } else {
        tree.detach(*node);
    }
    treeController->expandToNode(group);
    group.addChild(node);
    // A moved node may still carry the level of its former group, and the row's indent is computed
    // from the level.
    updategrouplevel(group);
    return node;
}

void Velnor_ChatState::newchat(const TreeNodePtr& group)
{
    TreeNodePtr node = placeUnsavedChat(*group);
    // Needed although OnNodeClick redraws too: if the unsaved chat is already open, OnNodeClick
    // returns at once, and its move to another group would not show.
    redrawLeft();
    OnNodeClick(node);
}

void Velnor_ChatState::editchat(const TreeNodePtr& chat, QWidget* control)
{
    if (zoIsBusy(control))
        return;
    QPointer<QWidget> asker(control);
    QPointer<Velnor_ChatState> self(this);
    InputMessage(zhen(QStringLiteral("修改聊天标题"), QStringLiteral("Modify Chat Title")), chat->label,
                 [self, chat, asker](bool ok, const QString& text) {
                     if (ok && self)
                         self->startFor(asker, [self, chat, text] { return self->renameChat(chat, text); });
                 },
                 context());
}

QCoro::Task<> Velnor_ChatState::renameChat(TreeNodePtr chat, QString name)
{
    QPointer<Velnor_ChatState> self(this);
    QCoro::Task<bool> rename = api->renmaechat(serviceChatId(*chat), name);
    const bool ok = co_await std::move(rename);
    if (!self)
        co_return;
    if (!ok) {
        ShowToast(zhen(QStringLiteral("修改聊天标题失败"), QStringLiteral("Failed to modify chat title")), context());
        co_return;
    }
    // The label changes after the service has accepted the name, so a failed rename leaves the old
    // title in the tree.
    chat->label = name;
    redrawLeft();
}

void Velnor_ChatState::delchat(const TreeNodePtr& chat, QWidget* control)
{
    confirmDelete(zhen(QStringLiteral("是否删除聊天"), QStringLiteral("Delete chat")), chat, &Velnor_ChatState::removeChat,
                  control);
}

QCoro::Task<> Velnor_ChatState::removeChat(TreeNodePtr chat)
{
    QPointer<Velnor_ChatState> self(this);
    const bool ok = co_await api->delchat(serviceChatId(*chat));
    if (!self)
        co_return;
    if (!ok) {
        ShowToast(zhen(QStringLiteral("删除失败"), QStringLiteral("Failed to delete")), context());
        co_return;
    }
    ShowToast(zhen(QStringLiteral("删除成功"), QStringLiteral("Successfully deleted")), context());
    // Taken before detach, which may clear the node's parent link.
    TreeNodeData* group = chat->parent;
    tree.detach(*chat);
    if (group) {
        // With A and B in the group, deleting A goes on to B; deleting the last one puts the
        // unsaved chat in the group and opens that.
        if (!group->children.empty())
            OnNodeClick(group->children.front());
        else
            OnNodeClick(placeUnsavedChat(*group));
    }
    // Covers the case where OnNodeClick returned early because its chat was already open; the
    // deleted row must still disappear.
    redrawLeft();
}

// ------------------------------------------------------------------------------------------------
// Drag and drop

ZoTreeView::DragHooks Velnor_ChatState::dragHooks()
{
    ZoTreeView::DragHooks hooks;
    // The hooks capture this state directly, so the view must not call them after the state is
    // destroyed. No drag begins while a reply streams.
    hooks.canStart = [this](const TreeNodePtr& node) { return !isSending && ChatTree::canDrag(*node); };
    hooks.onStart = [this](const TreeNodePtr&) { isDragging = true; };
    hooks.onOver = [this](const TreeNodePtr&, const TreeNodePtr& target) {
        // ItemColor compares this id with each row's node while isDragging is set, and -1 stands
        // for no target.
        dropTargetId = target ? target->id : -1;
        redrawLeft();
    };
    hooks.onDrop = [this](const TreeNodePtr& dragged, const TreeNodePtr& target) {
        if (ChatTree::canDrop(*dragged, *target))
            start(moveNode(dragged, target));
    };
    hooks.onEnd = [this] {
        // Both fields are reset before the redraw, so no row keeps its drop colour.
        isDragging = false;
        dropTargetId = -1;
        redrawLeft();
    };
    return hooks;
}

QCoro::Task<> Velnor_ChatState::moveNode(TreeNodePtr dragged, TreeNodePtr target)
{
    QPointer<Velnor_ChatState> self(this);
    bool ok = false;
    if (isGroup(*dragged)) {
        // A group moves by being saved again with its own id and label and the target as parent.
        // As in applyGroup, a negative result is a failure.
        QCoro::Task<int> regroup = api->addormodifygroup(dragged->id, target->id, dragged->label);
        ok = co_await std::move(regroup) >= 0;
    } else {
        ok = co_await api->addchattogroup(serviceChatId(*dragged), target->id);
    }
    // The tree may have changed while the request ran: move only what may still move.
    if (!self || !ok || !ChatTree::canDrop(*dragged, *target) || !getnode(dragged->id) || !getnode(target->id))
        co_return;
    // The move comes after the checks above, so a refused request leaves the tree as it was. The
    // target is then expanded to bring the moved node into view.
    tree.moveTo(dragged, *target);
    treeController->expandToNode(*target);
    redrawLeft();
}
