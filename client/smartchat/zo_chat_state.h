#pragma once
// The state of the Smart Chat tab and its operations on the conversation tree: loading the
// groups and chats, opening a chat, the group and chat menus with their dialogs, and moving
// groups and chats by drag and drop. The widgets of the tab draw from it and listen to its
// redraw signals.

#include "smartchat/zo_chat_tree.h"
#include "service/zo_json.h"
#include "service/zo_network_cache.h"
#include "kit/zo_download_ui.h"
#include "kit/zo_treeview.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class Velnor_API;
class QWidget;

class Velnor_ChatState : public QObject {
    Q_OBJECT
public:
    // `page` is the tab: dialogs and toasts open over its window.
    Velnor_ChatState(Velnor_API* api, QWidget* page);

    Velnor_API* api;
    chat_tree::ChatTree tree;  // its roots are the tree's top-level nodes
    ZoTreeViewController* treeController;
    bool treeReady = false;  // false while the tree loads: the left bar shows its placeholder
    // The last load of the groups or the chats failed: the left bar says so, with Try again.
    bool treeFailed = false;
    int currentNodeId = -1;
    QString selectedModel = QStringLiteral("ali");
    bool isLoading = false;
    bool isSending = false;
    bool isOrganizing = false;
    bool isDragging = false;
    int dropTargetId = -1;
    double leftWidth = 260;
    double rightWidth = 0;
    double layoutWidth = 0;
    double layoutHeight = 0;
    QString lastRespId;
    // The whole answer text so far of the reply that streams (what the pending record shows).
    QString replyText;
    int pieceCount = 0;
    // The screens of the exports' downloads (tests put fakes here).
    DownloadUi downloadUi = defaultDownloadUi();
    bool narrow = false;  // the page is below the split width: the left bar is a drawer

    static constexpr int ScrollDelayMs = 1000;
    static constexpr int PendingRecordId = -1;

    std::vector<TreeNodePtr>& treeRoots() { return tree.roots; }
    TreeNodePtr getnode(int id) const { return tree.getnode(id); }
    TreeNodePtr currentNode() const { return currentNodeId == -1 ? nullptr : getnode(currentNodeId); }

    // Loads the groups and chats from the service and opens the last chat or a new unsaved one.
    QCoro::Task<> init();
    // Opens a chat (groups and the chat already open change nothing).
    void OnNodeClick(const TreeNodePtr& node);
    // The tree view's tap on a row, after the view flipped the row open or closed.
    void onTap(const TreeNodePtr& node);
    // Fetches the open chat's records.
    QCoro::Task<> loadchat();

    // Rows of the tree.
    QWidget* buildtree(QWidget* parent, const TreeNodePtr& node);
    QWidget* builddragdropitem(QWidget* parent, const TreeNodePtr& node);
    QColor ItemColor(const TreeNodeData& node) const;
    ZoTreeView::DragHooks dragHooks();
    // The menu buttons at the end of group rows and of chat rows from the chat list.
    QWidget* getmenu(QWidget* parent, const std::weak_ptr<TreeNodeData>& node);
    QWidget* getchatmenu(QWidget* parent, const std::weak_ptr<TreeNodeData>& node);

    // Group dialog: a new group in `parent` (none: at the top) when groupId is -1, else renames
    // the group groupId. `control`, when given, is what asked (a button, a row's menu button): it
    // turns while the request runs and asks nothing meanwhile (zo_busy.h), as for the others.
    void newormodifysubgroup(const TreeNodePtr& parent, int groupId, QWidget* control = nullptr);
    // A new unsaved chat in `group`; the one unsaved chat moves there when it exists.
    void newchat(const TreeNodePtr& group);
    void delgroup(const TreeNodePtr& group, QWidget* control = nullptr);
    void editchat(const TreeNodePtr& chat, QWidget* control = nullptr);
    void delchat(const TreeNodePtr& chat, QWidget* control = nullptr);
    static void updategrouplevel(TreeNodeData& node) { chat_tree::ChatTree::updategrouplevel(node); }

    // Messages of the open chat.
    // Whether a message may be sent now: a chat is open and no answer streams.
    bool canSend() const { return currentNodeId != -1 && !isSending; }
    // Sends the text to the chosen model; the answer streams into a pending record. False when
    // nothing was sent (empty text, no chat open, an answer still streaming).
    bool sendmessage(const QString& text);
    // Asks the service to stop the streaming answer; the answer ends through its stream.
    void stop();
    // Deletes a record after confirmation; `control` (its delete button) turns while the service
    // is asked.
    void delmsg(const Json& record, QWidget* control = nullptr);
    void copy(const QString& text);
    // The open chat downloaded as a markdown or PDF file.
    QCoro::Task<bool> ExportMD();
    QCoro::Task<bool> ExportPDF();
    // The export's URL: ".../getmd?chatid=N&access_token=..." or "/getpdf".
    QString exportUrl(bool pdf) const;

    // The model menu's rows in menu order: key, name in the interface language, icon file.
    struct ModelRow {
        QString key;
        QString name;
        QString icon;
    };
    static std::vector<ModelRow> modelTable();
    static QString modelName(const QString& key);
    void selectModel(const QString& key);

    // Organising: the marked chats moved into a group chosen in a dialog.
    void setOrganizing(bool on);
    void selectgroup();
    // Copies of the top-level groups (and the ungrouped root) with their groups, no chats.
    std::vector<TreeNodePtr> copyGroupTree() const;
    static void copyfromtreee(const TreeNodeData& from, const TreeNodePtr& to);
    // The marked chats' tree ids in tree order.
    std::vector<int> getcheckedchat() const;
    QCoro::Task<> movemultichattogroup(int groupTreeId);

    void setSending(bool sending);
    void redrawLeft();
    void redrawRight();
    void redrawBoth();
    // Starts a task of the tab; an error in it ends the loading state.
    void start(QCoro::Task<> task);

signals:
    void leftChanged();
    void rightChanged();
    // The whole answer text so far, after each piece of a streaming answer.
    void replyStream(const QString& text);
    // The message list should jump to its newest end.
    void scrollToEnd();
    // A chat was chosen in the narrow layout.
    void closeDrawer();

private:
    QCoro::Task<> applyGroup(TreeNodePtr parent, int groupId, QString name);
    QCoro::Task<> removeGroup(TreeNodePtr group);
    // Asks "question “name”" with Cancel; a confirmation runs `remove` on the node.
    void confirmDelete(const QString& question, const TreeNodePtr& node, QCoro::Task<> (Velnor_ChatState::*remove)(TreeNodePtr),
                       QWidget* control);
    // Runs `task` as start() does, as the work of `control` (zo_busy.h) when given.
    void startFor(QWidget* control, std::function<QCoro::Task<>()> task);
    QCoro::Task<> renameChat(TreeNodePtr chat, QString name);
    QCoro::Task<> removeChat(TreeNodePtr chat);
    QCoro::Task<> moveNode(TreeNodePtr dragged, TreeNodePtr target);
    static QCoro::Task<> onReplyLine(QPointer<Velnor_ChatState> self, int run, QString line);
    void onReplyEnded(int run);
    void failReply(const QString& msg);
    QCoro::Task<> removeRecord(Json record);
    QCoro::Task<bool> exportChat(bool pdf);
    static void getsubcheckedchat(const TreeNodeData& node, std::vector<int>& out);
    // The unsaved chat, made or moved, as the last child of `group`.
    TreeNodePtr placeUnsavedChat(TreeNodeData& group);
    void giveMenus(const std::vector<TreeNodePtr>& list);
    // The ⋮ menu of a saved chat's row (rename, delete).
    void giveChatMenu(const TreeNodePtr& chat);
    int lastChatId() const;
    QWidget* context() const { return m_page; }

    QPointer<QWidget> m_page;
    int m_initRun = 0;  // a later load supersedes an earlier one still running
    int m_loadRun = 0;  // the chat whose records are awaited now; an earlier reply is dropped
    int m_sendRun = 0;  // the reply that streams now; lines of an earlier one change nothing
};
