// The model table of the Smart Chat tab and organising: marking chats and moving them together
// into a group chosen in a dialog.

#include "zo_chat_state.h"
#include "state/root_state.h"

#include "smartchat/zo_chat_rows.h"
#include "service/zo_api.h"
#include "kit/zo_common_dialogs.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "service/zo_log.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_icons.h"

#include <QHBoxLayout>
#include <QPushButton>

using namespace chat_tree;

// Supplies the chat models on offer and moves marked chats into a group. Organising mode is
// switched on first, then selectgroup shows a copy of the group tree in a dialog, and confirming a
// pick starts movemultichattogroup with that group's id. The move gathers the checked chats from
// the live tree, asks the service, and changes the local tree only after it agrees. Picks and
// marks travel as ids rather than nodes, because the tree can change while a request runs.
// Choosing a model, switching the mode and opening the dialog do nothing while an answer streams.
std::vector<Velnor_ChatState::ModelRow> Velnor_ChatState::modelTable()
{
    // Keys and icon names pass through fromLatin1, so they must stay within Latin-1; the Chinese
    // labels come in as QString for that reason.
    auto row = [](const char* key, const QString& zh, const QString& en, const char* icon) {
        return ModelRow{QString::fromLatin1(key), zhen(zh, en), QString::fromLatin1(icon)};
    };
    return {
        row("gpt3.5", QStringLiteral("ChatGPT 3.5"), QStringLiteral("ChatGPT 3.5"), "openai-35-logo.png"),
        row("gpt4", QStringLiteral("ChatGPT 4.0"), QStringLiteral("ChatGPT 4.0"), "openai-4-logo.png"),
        row("baidu", QStringLiteral("百度文心千帆"), QStringLiteral("Baidu Wenxin Qianfan"), "wenxin-qianfan-turbo-logo.png"),
        row("glm-3-turbo", QStringLiteral("GLM-3-Turbo"), QStringLiteral("GLM-3-Turbo"), "chatglm.png"),
        row("glm-4", QStringLiteral("GLM4"), QStringLiteral("GLM4"), "chatglm.png"),
        row("chatglm", QStringLiteral("ChatGLM3-6b"), QStringLiteral("ChatGLM3-6b"), "chatglm6b.png"),
        row("qwen-long", QStringLiteral("通义千问-long"), QStringLiteral("Tongyi Qianwen-long"), "qianwen-logo.png"),
        row("qwen14b", QStringLiteral("通义千问-14B"), QStringLiteral("Tongyi Qianwen-14B"), "qianwen-logo-14b.png"),
        row("qwen72b", QStringLiteral("通义千问-72B"), QStringLiteral("Tongyi Qianwen-72B"), "qianwen-logo-72b.png"),
        row("baichuan", QStringLiteral("百川-7B"), QStringLiteral("Baichuan-7B"), "baichuan.png"),
        row("ali", QStringLiteral("通义千问PLUS"), QStringLiteral("Tongyi Qianwen PLUS"), "qianwen-logo.png"),
        row("qwen-max-longcontext", QStringLiteral("通义千问千亿大模型"),
            QStringLiteral("Tongyi Qianwen 100 Billion Parameter Model"), "qianwen-logo.png"),
        row("minimax", QStringLiteral("MiniMax"), QStringLiteral("MiniMax"), "minimax.png"),
        row("spark", QStringLiteral("讯飞星火"), QStringLiteral("iFLYTEK Spark"), "spark-logo.png"),
        row("hyllm", QStringLiteral("腾讯混元大模型"), QStringLiteral("Tencent Hunyuan Large Model"), "hyllm.png"),
    };
}

// Searches a freshly built table on each call. "gpt4" gives "ChatGPT 4.0"; a key that is not in
// the table comes back unchanged, so the caller still has something to show.
QString Velnor_ChatState::modelName(const QString& key)
{
    for (const auto& r : modelTable())
        if (r.key == key)
            return r.name;
    return key;
}

// The key is stored without a check against modelTable, and sendmessage later passes it to the
// service as it is.
void Velnor_ChatState::selectModel(const QString& key)
{
    if (isSending)
        return;
    selectedModel = key;
    redrawLeft();
}

// Only the mode flag changes here; the checked marks on the chats are left as they are.
void Velnor_ChatState::setOrganizing(bool on)
{
    if (isSending)
        return;
    isOrganizing = on;
    redrawLeft();
}

// ------------------------------------------------------------------------------------------------
// The group choice

namespace {

// Children, parent and the checked mark are not carried over. The id is kept, which is what lets a
// picked copy be matched to its live node later.
TreeNodePtr copyNode(const TreeNodeData& from, int level)
{
    auto n = std::make_shared<TreeNodeData>();
    n->id = from.id;
    n->label = from.label;
    n->data = from.data;
    n->level = level;
    n->expanded = true;
    return n;
}

}  // namespace

// Chats are dropped and only groups are followed, to any depth. Levels are counted from the copy's
// parent: under a top node at 0, a group gets 1 and a group inside it 2.
void Velnor_ChatState::copyfromtreee(const TreeNodeData& from, const TreeNodePtr& to)
{
    for (const auto& child : from.children) {
        if (!isGroup(*child))
            continue;
        TreeNodePtr copy = copyNode(*child, to->level + 1);
        copyfromtreee(*child, copy);
        to->addChild(copy);
    }
}

// Top nodes are copied without the isGroup test, so each root can be picked even when it holds no
// groups.
std::vector<TreeNodePtr> Velnor_ChatState::copyGroupTree() const
{
    std::vector<TreeNodePtr> out;
    for (const auto& top : tree.roots) {
        TreeNodePtr copy = copyNode(*top, 0);
        copyfromtreee(*top, copy);
        out.push_back(copy);
    }
    return out;
}

void Velnor_ChatState::selectgroup()
{
    if (isSending)
        return;
    auto* dialog = new ZoDialog(context(), false);
    dialog->setObjectName(QStringLiteral("selectGroupDialog"));
    dialog->setTitle(zhen(QStringLiteral("选择分组"), QStringLiteral("Select Group")));
    QPalette cardPal = dialog->card()->palette();
    cardPal.setColor(QPalette::Window, zo_theme::theme().panel);
    dialog->card()->setPalette(cardPal);

    auto* controller = new ZoTreeViewController(dialog);
    controller->setRoots(copyGroupTree());
    // Holds null until a row is tapped. The tap, the row builder and the Confirm button share it,
    // and their closures outlive this call.
    auto chosen = std::make_shared<TreeNodePtr>();
    // The tap handler has to exist before the view that takes it, so it reaches the view through
    // this holder, which is filled once the view is built.
    auto viewRef = std::make_shared<QPointer<ZoTreeView>>();
    // A tap chooses the row and draws the dialog again.
    auto tap = [chosen, viewRef](const TreeNodePtr& node) {
        *chosen = node;
        if (*viewRef)
            (*viewRef)->updateView();
    };
    auto* view = new ZoTreeView(
        [chosen](QWidget* parent, const TreeNodePtr& node) -> QWidget* {
            // Compares node pointers, not ids: the view hands back the same copied nodes that the
            // tap stored.
            const QColor bg = *chosen == node ? (rootStore().state().theme.brightness == Brightness::Dark ? zo_theme::theme().bubble : QColor(0xFFEEEEEEu)) : zo_theme::theme().background;
            auto* row = new ChatTreeRow(bg, bg, parent);
            row->setProperty("treeId", node->id);
            auto* layout = new QHBoxLayout(row);
            // Indents by depth: level 0 starts at 10 pixels, level 2 at 30.
            layout->setContentsMargins(10 * (node->level + 1), 0, 0, 0);
            layout->setSpacing(8);
            auto* icon = new QLabel(row);
            zoShowIcon(icon, ZoIcon::Folder, 20);
            icon->setFixedSize(20, 20);
            layout->addWidget(icon);
            auto* name = new ZoElidedLabel(node->label, row);
            name->setObjectName(QStringLiteral("rowName"));
            layout->addWidget(name, 1);
            return row;
        },
        controller, tap, dialog);
    *viewRef = view;
    view->setObjectName(QStringLiteral("groupChoice"));
    view->setFixedSize(320, 600);
    dialog->setContent(view);

    QPointer<Velnor_ChatState> self(this);
    dialog->addButton(zhen(QStringLiteral("确定"), QStringLiteral("Confirm")), QStringLiteral("confirm"),
                      [dialog, chosen, self] {
                          // A reference of its own keeps the picked node alive for the follow-up,
                          // independent of the dialog and its controller.
                          const TreeNodePtr pick = *chosen;
                          dialog->finish([self, pick] {
                              if (!self)
                                  return;
                              if (!pick) {
                                  ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                                              zhen(QStringLiteral("必须选择一个分组"), QStringLiteral("Must select a group")),
                                              false, {}, self->context());
                                  return;
                              }
                              // The picked node is a copy, so only its id goes on; the move looks
                              // up the live group by it.
                              self->start(self->movemultichattogroup(pick->id));
                          });
                      });
    dialog->addButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), QStringLiteral("cancel"),
                      [dialog] { dialog->finish(); });
    dialog->open();
}

// ------------------------------------------------------------------------------------------------
// Moving the marked chats

void Velnor_ChatState::getsubcheckedchat(const TreeNodeData& node, std::vector<int>& out)
{
    // Walks depth first, so ids come out in tree order. A group's own checked flag is not read.
    for (const auto& child : node.children) {
        if (isGroup(*child))
            getsubcheckedchat(*child, out);
        else if (child->checked)
            out.push_back(child->id);
    }
}

// The ids returned are tree ids, still carrying ChatNodeOffset.
std::vector<int> Velnor_ChatState::getcheckedchat() const
{
    std::vector<int> out;
    for (const auto& top : tree.roots)
        getsubcheckedchat(*top, out);
    return out;
}

QCoro::Task<> Velnor_ChatState::movemultichattogroup(int groupTreeId)
{
    QPointer<Velnor_ChatState> self(this);
    TreeNodePtr group = getnode(groupTreeId);
    // The group may have left the tree while the dialog was open; the move then ends without a
    // message.
    if (!group)
        co_return;
    const std::vector<int> chats = getcheckedchat();
    if (chats.empty()) {
        ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                    zhen(QStringLiteral("没有选择任何聊天！"), QStringLiteral("No chat selected!")), false, {}, context());
        co_return;
    }
    // Chats sit in the tree at their service id plus ChatNodeOffset, so service chat 7 is node
    // ChatNodeOffset + 7. Group ids are sent unshifted.
    QList<int> ids;
    for (int id : chats)
        ids.append(id - ChatNodeOffset);
    QCoro::Task<bool> move = api->addchatlisttogroup(ids, group->id);
    const bool ok = co_await std::move(move);
    // This object may be gone after the wait, so the check must come before any member is used,
    // context() included.
    if (!self)
        co_return;
    // On failure the marks and the organising mode stay, so the same selection can be tried again.
    if (!ok) {
        ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                    zhen(QStringLiteral("批量组织聊天失败"), QStringLiteral("Failed to organize chats in batches")), false,
                    {}, context());
        co_return;
    }
    // The tree may have changed while the request ran: take the group again.
    group = getnode(groupTreeId);
    for (int id : chats) {
        TreeNodePtr chat = getnode(id);
        if (!chat || !group)
            continue;
        // The local pointer keeps the chat alive between leaving its old parent and joining the
        // new group.
        tree.detach(*chat);
        chat->checked = false;
        chat->level = group->level + 1;
        // The item repeats the parent and level held by the node, so both are updated together.
        if (Zo_NodeItem* item = chat->item()) {
            item->parentid = group->id;
            item->level = group->level + 1;
        }
        group->addChild(chat);
    }
    isOrganizing = false;
    redrawLeft();
}
