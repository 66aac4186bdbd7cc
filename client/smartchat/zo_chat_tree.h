#pragma once
// The conversation tree of the Smart Chat tab: groups nested to any depth, their chats, and the
// fixed "Ungrouped Chat" root. Groups and chats share one id space in the tree.

#include "service/zo_json.h"
#include "kit/zo_treeview.h"

#include <vector>

namespace chat_tree {

inline constexpr int ChatNodeOffset = 100000000;
inline constexpr int UnsavedChatId = -1 + ChatNodeOffset;
inline constexpr int UngroupedRootId = -999;

// A node, added nowhere: its caller appends it. A chat's tree id is its service id + offset.
TreeNodePtr newnode(const QString& name, int id, int level, TreeNodeData* parent, bool isChat);

bool isGroup(const TreeNodeData& node);
bool isChat(const TreeNodeData& node);
// The id the service knows a chat by.
inline int serviceChatId(const TreeNodeData& node) { return node.id - ChatNodeOffset; }

class ChatTree {
public:
    std::vector<TreeNodePtr> roots;

    // Builds the group nodes and the ungrouped root from the service's group list. A group listed
    // before its parent still lands under it; a group whose parent is unknown, or whose parents
    // form a loop, is placed at the top so nothing is lost.
    void updategroupdata(const Json& groupList, const QString& ungroupedName);
    // Adds the chats of the chat list under their groups (the ungrouped root for group -1);
    // a chat whose group is not in the tree is left out. Returns the chat nodes made.
    std::vector<TreeNodePtr> updatechatlist(const Json& chatList);

    TreeNodePtr getnode(int id) const;
    TreeNodePtr ungroupedRoot() const { return getnode(UngroupedRootId); }

    // Whether dragging `dragged` onto `target` may be offered to the service: the target is a
    // group, not the dragged node, not its current parent, and not inside the dragged group.
    // The ungrouped root and the unsaved chat are never dragged.
    static bool canDrop(const TreeNodeData& dragged, const TreeNodeData& target);
    static bool canDrag(const TreeNodeData& node);
    static bool isInside(const TreeNodeData& node, const TreeNodeData& ancestor);

    // Detaches a node from its parent (or the roots).
    void detach(const TreeNodeData& node);
    // Moves a node under a new parent group and renumbers the levels below it.
    void moveTo(const TreeNodePtr& node, TreeNodeData& target);
    // Children's levels follow their parent's, top down.
    static void updategrouplevel(TreeNodeData& node);

private:
    TreeNodePtr find(const std::vector<TreeNodePtr>& list, int id) const;
};

}  // namespace chat_tree
