// The conversation tree's building and its drop rules.

#include "smartchat/zo_chat_tree.h"

#include <QTest>

using namespace chat_tree;

namespace {
// Walks the list depth first, parent before children. The indent comes from the recursion depth,
// while the number after "@" is the level stored in the node, so a node that hangs in the right
// place with a stale level still fails the comparison.
QStringList shape(const std::vector<TreeNodePtr>& list, int depth = 0)
{
    QStringList out;
    for (const auto& n : list) {
        out << QString(depth * 2, ' ') + n->label + "@" + QString::number(n->level);
        out += shape(n->children, depth + 1);
    }
    return out;
}
}  // namespace

class TestChatTree : public QObject {
    Q_OBJECT
private slots:
    void buildsGroupsAndChats();
    void nothingAtAll();
    void dropRules_data();
    void dropRules();
    void moveRenumbers();
};

void TestChatTree::buildsGroupsAndChats()
{
    ChatTree t;
    // "child" is listed before its parent; "loop" names itself; "orphan" names a missing group.
    const Json groups = Json::parse(R"([
        {"id": 3, "group_name": "child", "parent_id": 1},
        {"id": 1, "group_name": "work", "parent_id": -1},
        {"id": 7, "group_name": "loop", "parent_id": 7},
        {"id": 8, "group_name": "orphan", "parent_id": 99}])");
    t.updategroupdata(groups, "Ungrouped Chat");
    const Json chats = Json::parse(R"([
        {"id": 42, "chatname": "plan", "group_id": 3},
        {"id": 43, "chatname": "loose", "group_id": -1},
        {"id": 44, "chatname": "lost", "group_id": 12345}])");
    auto made = t.updatechatlist(chats);
    // Three chats go in and two nodes come back: "lost" names group 12345, which is not in the
    // group list, and it is missing from the shape below too.
    QCOMPARE(made.size(), size_t(2));
    // A group whose parent is itself or unknown is expected as a root at level 0, and the
    // ungrouped root comes after the groups.
    QCOMPARE(shape(t.roots), (QStringList{"work@0", "  child@1", "    plan@2", "loop@0", "orphan@0",
                                          "Ungrouped Chat@0", "  loose@1"}));
    // Groups and chats share one lookup by id, so a chat's node id is its service id plus
    // ChatNodeOffset; serviceChatId() gives the plain 42 back.
    TreeNodePtr plan = t.getnode(42 + ChatNodeOffset);
    QVERIFY(plan);
    QCOMPARE(serviceChatId(*plan), 42);
    QCOMPARE(plan->item()->parentid, 3);
    QVERIFY(isChat(*plan));
    QVERIFY(isGroup(*t.ungroupedRoot()));
}

void TestChatTree::nothingAtAll()
{
    ChatTree t;
    t.updategroupdata(Json::array(), "Ungrouped Chat");
    t.updatechatlist(Json::array());
    QCOMPARE(t.roots.size(), size_t(1));
    // Even with no groups the ungrouped root exists, so a chat without a group has a place to go.
    QCOMPARE(t.roots[0]->id, UngroupedRootId);
}

void TestChatTree::dropRules_data()
{
    // The ids in the rows belong to the tree dropRules() builds: group 1 holds 3, which holds 4;
    // group 2 stands beside 1; chat 42 is in 3 and chat 43 is ungrouped.
    QTest::addColumn<int>("dragged");
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("chat on another group") << 42 + ChatNodeOffset << 2 << true;
    QTest::newRow("chat on the ungrouped root") << 42 + ChatNodeOffset << UngroupedRootId << true;
    QTest::newRow("chat on its own group") << 42 + ChatNodeOffset << 3 << false;
    QTest::newRow("chat on a chat") << 42 + ChatNodeOffset << 43 + ChatNodeOffset << false;
    QTest::newRow("group on itself") << 1 << 1 << false;
    QTest::newRow("group on its child") << 1 << 3 << false;
    QTest::newRow("group on its grandchild") << 1 << 4 << false;
    QTest::newRow("group on a sibling") << 1 << 2 << true;
    QTest::newRow("subgroup on the top group's sibling") << 3 << 2 << true;
    QTest::newRow("ungrouped root dragged") << UngroupedRootId << 2 << false;
    QTest::newRow("unsaved chat dragged") << UnsavedChatId << 2 << false;
}

void TestChatTree::dropRules()
{
    QFETCH(int, dragged);
    QFETCH(int, target);
    ChatTree t;
    t.updategroupdata(Json::parse(R"([{"id":1,"group_name":"a","parent_id":-1},{"id":2,"group_name":"b","parent_id":-1},
        {"id":3,"group_name":"a1","parent_id":1},{"id":4,"group_name":"a11","parent_id":3}])"), "Ungrouped");
    t.updatechatlist(Json::parse(R"([{"id":42,"chatname":"x","group_id":3},{"id":43,"chatname":"y","group_id":-1}])"));
    TreeNodePtr root = t.ungroupedRoot();
    // The unsaved chat comes from no service list, so it is made by hand and hung under the root
    // before the lookup below, which needs to find it by UnsavedChatId.
    auto unsaved = newnode("New Chat", -1, 1, root.get(), true);
    root->children.push_back(unsaved);
    TreeNodePtr d = t.getnode(dragged), tg = t.getnode(target);
    QVERIFY(d && tg);
    QTEST(ChatTree::canDrop(*d, *tg), "accepted");
}

void TestChatTree::moveRenumbers()
{
    ChatTree t;
    t.updategroupdata(Json::parse(R"([{"id":1,"group_name":"a","parent_id":-1},{"id":2,"group_name":"b","parent_id":-1},
        {"id":3,"group_name":"a1","parent_id":1}])"), "U");
    t.updatechatlist(Json::parse(R"([{"id":5,"chatname":"c","group_id":3}])"));
    // Group 1 takes its whole subtree along, one level deeper: a goes from 0 to 1, a1 from 1 to 2
    // and the chat from 2 to 3.
    t.moveTo(t.getnode(1), *t.getnode(2));
    QCOMPARE(shape(t.roots), (QStringList{"b@0", "  a@1", "    a1@2", "      c@3", "U@0"}));
    QCOMPARE(t.getnode(1)->item()->parentid, 2);
    // The level is read through item() as well, on the deepest node, since the shape above reads
    // the node's own.
    QCOMPARE(t.getnode(5 + ChatNodeOffset)->item()->level, 3);
}

QTEST_MAIN(TestChatTree)
#include "test_chat_tree.moc"
