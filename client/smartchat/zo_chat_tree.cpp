/*
 * Builds the tree of groups and chats from the service's JSON lists, finds nodes in it and moves
 * them about. updategroupdata has to run before updatechatlist, which looks up each chat's group
 * among the nodes already in roots. Level and parent id are held both on a node and in its item,
 * so updategrouplevel rewrites the two together after groups are attached or moved. canDrop judges
 * a drag without touching the tree; moveTo makes the change and does not repeat that check.
 */
#include "zo_chat_tree.h"

#include <QHash>
#include <algorithm>

namespace chat_tree {

TreeNodePtr newnode(const QString& name, int id, int level, TreeNodeData* parent, bool isChatNode)
{
    auto n = std::make_shared<TreeNodeData>();
    // The offset keeps chats clear of groups with the same service id: chat 7 becomes 100000007
    // while group 7 stays 7. A chat made with id -1 gets 99999999, which is UnsavedChatId.
    n->id = isChatNode ? id + ChatNodeOffset : id;
    n->label = name;
    n->level = level;
    n->parent = parent;
    n->data = Zo_NodeItem{n->id, name, parent ? parent->id : -1, level, !isChatNode};
    return n;
}

bool isGroup(const TreeNodeData& node)
{
    const Zo_NodeItem* item = node.item();
    return item && item->isGroup;
}

bool isChat(const TreeNodeData& node)
{
    return !isGroup(node);
}

TreeNodePtr ChatTree::find(const std::vector<TreeNodePtr>& list, int id) const
{
    for (const auto& n : list)
        if (n->id == id)
            return n;
    for (const auto& n : list)
        if (!n->children.empty())
            if (TreeNodePtr found = find(n->children, id))
                return found;
    return nullptr;
}

TreeNodePtr ChatTree::getnode(int id) const
{
    return find(roots, id);
}

void ChatTree::updategroupdata(const Json& groupList, const QString& ungroupedName)
{
    // Collect every group first, then attach each to its parent in list order.
    struct Pending {
        TreeNodePtr node;
        int parentId;
    };
    std::vector<Pending> groups;
    QHash<int, TreeNodePtr> byId;
    if (groupList.is_array()) {
        for (const Json& g : groupList) {
            if (!g.is_object() || !g.contains("id") || !g["id"].is_number_integer())
                continue;
            const int id = g["id"].get<int>();
            const int parentId = g.value("parent_id", -1);
            auto node = newnode(jsonString(g, "group_name"), id, 0, nullptr, false);
            groups.push_back({node, parentId});
            byId.insert(id, node);
        }
    }
    // Follows parent ids from `id` until -1 marks the top. Meeting an id twice means a loop, and
    // an unlisted id breaks the chain; both return false. With 5 under 6 and 6 under 5, the walk
    // from 6 sees 6, 5, then 6 again, so group 5 goes to the top.
    auto reachesTop = [&](int id) {
        QSet<int> seen;
        int at = id;
        while (at != -1) {
            if (seen.contains(at) || !byId.contains(at))
                return false;
            seen.insert(at);
            // byId has just confirmed `at`, and groups is filled together with it, so find_if
            // cannot return end() here.
            at = std::find_if(groups.begin(), groups.end(), [at](const Pending& p) { return p.node->id == at; })->parentId;
        }
        return true;
    };
    for (const Pending& p : groups) {
        TreeNodePtr parent = p.parentId == -1 ? nullptr : byId.value(p.parentId);
        if (parent && !reachesTop(p.parentId))
            parent = nullptr;  // a loop in the service's data: keep the group reachable
        if (parent) {
            parent->addChild(p.node);
        } else {
            roots.push_back(p.node);
        }
    }
    for (const auto& r : roots)
        updategrouplevel(*r);
    roots.push_back(newnode(ungroupedName, UngroupedRootId, 0, nullptr, false));
}

std::vector<TreeNodePtr> ChatTree::updatechatlist(const Json& chatList)
{
    std::vector<TreeNodePtr> made;
    if (!chatList.is_array())
        return made;
    for (const Json& c : chatList) {
        if (!c.is_object() || !c.contains("id") || !c["id"].is_number_integer())
            continue;
        const int groupId = c.value("group_id", -1);
        TreeNodePtr group = getnode(groupId == -1 ? UngroupedRootId : groupId);
        if (!group || !isGroup(*group))
            continue;
        auto node = newnode(jsonString(c, "chatname"), c["id"].get<int>(), group->level + 1, group.get(), true);
        group->children.push_back(node);
        made.push_back(node);
    }
    return made;
}

bool ChatTree::isInside(const TreeNodeData& node, const TreeNodeData& ancestor)
{
    for (const TreeNodeData* p = &node; p; p = p->parent)
        if (p == &ancestor)
            return true;
    return false;
}

bool ChatTree::canDrag(const TreeNodeData& node)
{
    return node.id != UngroupedRootId && node.id != UnsavedChatId;
}

bool ChatTree::canDrop(const TreeNodeData& dragged, const TreeNodeData& target)
{
    if (!canDrag(dragged) || !isGroup(target) || &dragged == &target || dragged.parent == &target)
        return false;
    return !isInside(target, dragged);  // a group never goes inside itself
}

// Finds the node by address and leaves its `parent` as it was. The list's shared pointer is
// dropped, so the caller must hold another to go on using the node.
void ChatTree::detach(const TreeNodeData& node)
{
    auto& list = node.parent ? node.parent->children : roots;
    list.erase(std::remove_if(list.begin(), list.end(), [&node](const TreeNodePtr& n) { return n.get() == &node; }),
               list.end());
}

void ChatTree::moveTo(const TreeNodePtr& node, TreeNodeData& target)
{
    detach(*node);
    target.addChild(node);
    // Set before updategrouplevel, which writes only to the nodes below this one. A group moved
    // under a target of level 0 becomes 1 and its chats 2.
    node->level = target.level + 1;
    if (Zo_NodeItem* item = node->item()) {
        item->parentid = target.id;
        item->level = node->level;
    }
    updategrouplevel(*node);
}

void ChatTree::updategrouplevel(TreeNodeData& node)
{
    for (const auto& c : node.children) {
        c->level = node.level + 1;
        c->parent = &node;
        if (Zo_NodeItem* item = c->item()) {
            item->level = c->level;
            item->parentid = node.id;
        }
        updategrouplevel(*c);
    }
}

}  // namespace chat_tree
