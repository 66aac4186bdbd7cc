// ctest-label: screen
// ctest-cost: 11
// The Smart Chat tab against the stand-in: start-up, layouts, the group and chat menus with
// their dialogs, and moving rows by long-press drag and drop.

#include "dialog_helpers.h"
#include "fixture.h"

#include "smartchat/zo_chat.h"
#include "smartchat/zo_chat_right.h"
#include "smartchat/zo_chat_rows.h"
#include "smartchat/zo_chat_state.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_list_load.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_drawer.h"
#include "kit/zo_treeview.h"

#include <QApplication>
#include <QPlainTextEdit>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTest>
#include <QTimer>

using namespace chat_tree;
using testsupport::ServiceFixture;

using testsupport::topDialog;
using testsupport::dialogText;
using testsupport::toastTexts;

namespace {

// Tree ids for chats are the service's chat id plus this offset, while groups keep their own ids,
// so group 3 and chat 3 (3 + Off) can stand in one tree. Subtract it again to compare with what a
// request carried.
constexpr int Off = ChatNodeOffset;

// The tree as "name@level" lines, "+" marking an expanded node and "*" the open chat.
QStringList shape(const std::vector<TreeNodePtr>& list, int current, int depth = 0)
{
    // Walks every node, including those under collapsed groups, so a line here does not mean the
    // row is on screen. The indent comes from the depth of the recursion and not from the node's
    // own level field.
    QStringList out;
    for (const auto& n : list) {
        // The "+" needs children as well as the flag: an expanded group with nothing in it prints
        // without a mark. With current at -1 no line gets a "*" unless a node has that id.
        out << QString(depth * 2, ' ') + n->label + (n->expanded && !n->children.empty() ? "+" : "")
                   + (n->id == current ? "*" : "");
        out += shape(n->children, current, depth + 1);
    }
    return out;
}

}  // namespace

class TestChatTab : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startup_data();
    void startup();
    void failedLists();
    void widths_data();
    void widths();
    void narrowTapClosesDrawer();
    void narrowDrawerClosedOutsideKeepsTyping();
    void rowMenusFitTheirTexts();
    void headsetOpensAndReturns_data();
    void headsetOpensAndReturns();
    void groupDialog_data();
    void groupDialog();
    void deleteGroups();
    void chatRenameAndDelete();
    void deletingOnlyChatOpensUnsavedChat();
    void newChatMovesTheOneUnsavedChat();
    void createdChatHasItsMenuAfterReload();
    void dragAndDrop_data();
    void dragAndDrop();
    void shortPressIsATap();
    void scrollsToTheLastChat();

private:
    // Opens the tab at `width` once the tree has loaded.
    void open(int width = 1000);
    // Has to come before open() or a reload by st().init(), since the chat to open is picked while
    // the tree loads. Takes the service's id, without Off.
    void setLastChat(int id) { m_f->api->userInfo["last_chatid"] = id; }
    // Dereferences m_page, so it can be used only between creating the page and resetting it, as
    // can view() and the helpers built on them.
    Velnor_ChatState& st() { return *m_page->state(); }
    ZoTreeView* view() { return m_page->leftBar()->tree(); }
    // A press on the tree still waits to become a long press.
    bool longPressPending() { return view()->findChild<QTimer*>("longPress")->isActive(); }
    int rowOf(int treeId);
    QWidget* rowWidget(int treeId);
    // Counts from the top of the content and takes no account of scrolling, so it matches viewport
    // coordinates only while the tree is scrolled to the top. The row must also be shown: for a
    // hidden node rowOf() gives -1 and the point lands above the first row.
    QPoint rowCentre(int treeId) { return QPoint(60, rowOf(treeId) * ZoTreeView::kRowHeight + 25); }
    void chooseMenu(int treeId, const QString& value);
    // Types into the input dialog (when given) and presses a dialog button.
    void answerDialog(const QString& button, const QString& text = QString());
    // Names every node of the tree, so collapsed groups still show their content here.
    QStringList tree() { return shape(st().treeRoots(), st().currentNodeId); }
    void withChats(const std::function<void(Json& chat)>& f)
    {
        m_f->standin.withData([&](Json& d) { f(d["chat"]); });
    }

    // Members are destroyed in reverse order, so the page goes before the fixture whose api it was
    // given as a plain pointer. Keep this order.
    std::unique_ptr<ServiceFixture> m_f;
    std::unique_ptr<Velnor_Chat> m_page;
};

void TestChatTab::initTestCase()
{
    g_uiLanguage = QStringLiteral("en");
}

void TestChatTab::init()
{
    m_f = std::make_unique<ServiceFixture>();
    m_f->signInDemo();
    // Replaces the whole of userInfo. With last_chatid at 0 and the seeded chats present, a test
    // that does not call setLastChat() starts with no chat open and the tree collapsed.
    m_f->api->userInfo = Json{{"last_chatid", 0}};
}

void TestChatTab::cleanup()
{
    // The page holds a plain pointer to the fixture's api, so it has to go first.
    m_page.reset();
    m_f.reset();
}

// The Qt Test check macros return from the function they stand in, which is why this helper and
// the others using them return void.
void TestChatTab::open(int width)
{
    m_page = std::make_unique<Velnor_Chat>(m_f->api.get());
    g_navigatorKey = m_page.get();
    m_page->resize(width, 700);
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    // The lists arrive after the window is shown; rows and nodes can be looked up only once both
    // have been turned into a tree.
    QTRY_VERIFY(st().treeReady);
}

int TestChatTab::rowOf(int treeId)
{
    // Goes through the rows as shown, so a node below a collapsed group is not found and gives -1,
    // although st().getnode() would return it.
    for (int r = 0; r < view()->rowCount(); ++r)
        if (view()->nodeAtRow(r)->id == treeId)
            return r;
    return -1;
}

QWidget* TestChatTab::rowWidget(int treeId)
{
    return view()->rowWidget(rowOf(treeId));
}

// Triggers the action directly, without popping the menu up, so nothing blocks in a menu loop. The
// action is found by its object name, such as "delchat", which does not change with the language.
// The node's row must be shown, so its parent groups have to be expanded first.
void TestChatTab::chooseMenu(int treeId, const QString& value)
{
    QWidget* row = rowWidget(treeId);
    QVERIFY2(row, qPrintable(QString("no row for %1").arg(treeId)));
    auto* button = row->findChild<QToolButton*>("rowMenu");
    QVERIFY(button && button->menu());
    auto* action = button->menu()->findChild<QAction*>(value);
    QVERIFY(action);
    action->trigger();
}

void TestChatTab::answerDialog(const QString& button, const QString& text)
{
    ZoDialog* d = nullptr;
    // The dialog may appear only after the event loop has run, so wait for it instead of looking
    // once.
    QTRY_VERIFY((d = topDialog(m_page.get())));
    // Only a null string leaves the field alone. An empty but non-null text, such as QString(""),
    // would clear it.
    if (!text.isNull())
        d->findChild<QLineEdit*>("input")->setText(text);
    d->findChild<QPushButton*>(button)->click();
}

// ------------------------------------------------------------------------------------------------

void TestChatTab::startup_data()
{
    QTest::addColumn<bool>("empty");
    QTest::addColumn<int>("lastChat");
    QTest::addColumn<int>("openId");
    QTest::addColumn<QStringList>("shape");
    QTest::newRow("nothing at all") << true << 0 << UnsavedChatId << QStringList{"Ungrouped Chat", "  New Chat*"};
    // 77 matches no seeded chat, so a new unsaved chat is opened under the ungrouped root. That
    // differs from 0 in the next row, where no chat is open at all.
    QTest::newRow("last chat missing")
        << false << 77 << UnsavedChatId
        << QStringList{"工作", "  Projects", "    Release plan", "  周报草稿", "学习 & Notes", "  数学笔记",
                       "Ungrouped Chat", "  Welcome", "  New Chat*"};
    QTest::newRow("last chat 0 with chats")
        << false << 0 << -1
        << QStringList{"工作", "  Projects", "    Release plan", "  周报草稿", "学习 & Notes", "  数学笔记",
                       "Ungrouped Chat", "  Welcome"};
    // Both groups on the way to the open chat are expanded, the outer and the inner one; the
    // others stay collapsed.
    QTest::newRow("last chat in a subgroup")
        << false << 3 << 3 + Off
        << QStringList{"工作+", "  Projects+", "    Release plan*", "  周报草稿", "学习 & Notes", "  数学笔记",
                       "Ungrouped Chat", "  Welcome"};
}

void TestChatTab::startup()
{
    QFETCH(bool, empty);
    QFETCH(int, lastChat);
    QFETCH(int, openId);
    QFETCH(QStringList, shape);
    if (empty)
        withChats([](Json& c) {
            c["groups"] = Json::array();
            c["chats"] = Json::array();
        });
    setLastChat(lastChat);
    open();
    QCOMPARE(tree(), shape);  // the root holding a new unsaved chat stays collapsed
    QCOMPARE(st().currentNodeId, openId);
    // Null when no chat is open, as in the row with openId -1, and then the send button has to be
    // disabled.
    const TreeNodePtr open = st().currentNode();
    QCOMPARE(m_page->rightPane()->sendButton()->isEnabled(), bool(open));
    // Only the open chat's row is marked.
    for (int r = 0; r < view()->rowCount(); ++r) {
        auto* row = static_cast<ChatTreeRow*>(view()->rowWidget(r));
        // With openId -1 no row may match, so the loop also checks that nothing is marked when no
        // chat is open.
        const bool isOpen = view()->nodeAtRow(r)->id == openId;
        QCOMPARE(row->background() == QColor(0xFFEEEEEEu), isOpen);
        QCOMPARE(row->findChild<QLabel*>("rowName")->palette().color(QPalette::WindowText) == zo_theme::errorText(), isOpen);
    }
    // Group rows have the group menu, chat rows from the chat list the chat menu, the root none.
    QCOMPARE(rowWidget(UngroupedRootId)->findChild<QToolButton*>("rowMenu"), nullptr);
    if (!empty) {
        QVERIFY(rowWidget(1)->findChild<QToolButton*>("rowMenu")->menu()->findChild<QAction*>("newchat"));
        // Chat 1 lies under the ungrouped root, which starts collapsed here, so it has no row
        // until its parent is expanded.
        st().treeController->expandToNode(*st().getnode(1 + Off));
        QVERIFY(rowWidget(1 + Off)->findChild<QToolButton*>("rowMenu")->menu()->findChild<QAction*>("delchat"));
    }
}

void TestChatTab::failedLists()
{
    // The group list fails: the left bar says so with Try again, and the chat list is not asked
    // for.
    m_f->standin.fault("/grouplist", {500, "down"});
    testsupport::FinishedReplies replies(m_f->api.get());
    m_page = std::make_unique<Velnor_Chat>(m_f->api.get());
    m_page->resize(1000, 700);
    m_page->show();
    // Waits for the finished reply and not just for the request, so the later count of 0 for
    // /chatlist is taken when the failure has already come back.
    QTRY_COMPARE(replies.count("/grouplist"), 1);
    auto* note = m_page->leftBar()->findChild<ZoListFailure*>("listFailure");
    QVERIFY(note);
    QTRY_VERIFY(note->isVisible());
    QVERIFY(!m_page->leftBar()->showsPlaceholder());
    QVERIFY(!view()->isVisible());
    QCOMPARE(m_f->standin.count("/chatlist"), 0);
    m_page.reset();

    // The chat list fails: no tree of the groups alone, which would show the chats as gone; Try
    // again shows the whole tree.
    m_f->standin.fault("/chatlist", {500, "down"});
    setLastChat(2);
    m_page = std::make_unique<Velnor_Chat>(m_f->api.get());
    g_navigatorKey = m_page.get();
    m_page->resize(1000, 700);
    m_page->show();
    note = m_page->leftBar()->findChild<ZoListFailure*>("listFailure");
    QTRY_VERIFY(note->isVisible());
    QVERIFY(!view()->isVisible());
    QTest::mouseClick(note->tryAgainButton(), Qt::LeftButton);
    QTRY_VERIFY(st().treeReady);
    QTRY_VERIFY(view()->isVisible());
    QVERIFY(!note->isVisible());
    // Both a chat outside the groups and one inside a group have to be there, collapsed or not, to
    // show that the groups and the chats were both loaded.
    const QString shown = tree().join(QLatin1Char('\n'));
    QVERIFY2(shown.contains(QStringLiteral("Welcome")) && shown.contains(QStringLiteral("数学笔记")), qPrintable(shown));
}

void TestChatTab::widths_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("narrow");
    // The two sides of the layout switch: 767 is the widest narrow window and 768 the smallest
    // wide one.
    QTest::newRow("767") << 767 << true;
    QTest::newRow("768") << 768 << false;
}

void TestChatTab::widths()
{
    QFETCH(int, width);
    QFETCH(bool, narrow);
    open(width);
    QCOMPARE(m_page->isNarrow(), narrow);
    QCOMPARE(m_page->drawer()->content() == m_page->leftBar(), narrow);
    QCOMPARE(m_page->findChild<QWidget*>("drawerButton")->isVisible(), narrow);
    QCOMPARE(m_page->leftBar()->isVisible(), !narrow);
    if (narrow) {
        // The narrow page gives the whole window to the right pane, as the left bar sits in the
        // drawer and takes no width.
        QCOMPARE(st().layoutWidth, 767.0);
        QCOMPARE(st().rightWidth, 767.0);
        QCOMPARE(m_page->rightPane()->width(), 767);
    } else {
        // The left bar's 260 and the right pane's 503 make 763, which is 5 less than the window's
        // 768.
        QCOMPARE(st().layoutWidth, 763.0);
        QCOMPARE(st().rightWidth, 503.0);
        QCOMPARE(m_page->splitter()->sizes(), (QList<int>{260, 503}));
    }
    // Across the line and back, the left bar changes place and keeps its tree.
    m_page->resize(narrow ? 900 : 700, 700);
    QTRY_COMPARE(m_page->isNarrow(), !narrow);
    QCOMPARE(m_page->drawer()->content() == m_page->leftBar(), !narrow);
    // Here narrow still means how the page started. Rows are asked for only when the bar has moved
    // out of the drawer to stand beside the chat.
    QVERIFY(view()->rowCount() > 0 || !narrow);
}

// Group and chat menus: rows 48 high with 16-pixel icons and 14-pixel text, as wide as their
// longest entry, in both languages.
void TestChatTab::rowMenusFitTheirTexts()
{
    for (const QString lang : {"en", "zh"}) {
        // Set before the page is built anew, so that its menus are made in this language. The old
        // page is reset first because open() would otherwise build the new one while the old one
        // still lives.
        g_uiLanguage = lang;
        m_page.reset();
        open();
        int menus = 0;
        for (auto* button : m_page->findChildren<QToolButton*>("rowMenu")) {
            QMenu* menu = button->menu();
            QVERIFY(menu);
            // The menu is never shown, so it is laid out here before the geometry of its entries
            // is read.
            menu->adjustSize();
            QCOMPARE(menu->font().pixelSize(), 14);
            QCOMPARE(menu->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, menu), 16);
            for (QAction* a : menu->actions()) {
                const QRect r = menu->actionGeometry(a);
                QVERIFY2(r.height() >= 48, qPrintable(a->text()));
                // Each entry needs room for its text, the 16-pixel icon and at least 8 pixels
                // more, or the longest text would be cut off.
                QVERIFY2(r.width() >= menu->fontMetrics().horizontalAdvance(a->text()) + 16 + 8, qPrintable(lang + ": " + a->text()));
            }
            ++menus;
        }
        // Keeps the loop from passing with nothing checked. No chat is open, so the tree is
        // collapsed and the two top groups are the rows that have menus.
        QVERIFY(menus >= 2);
    }
    // initTestCase() sets the language only once, so the tests that follow rely on this to find
    // their English texts.
    g_uiLanguage = QStringLiteral("en");
}

void TestChatTab::narrowTapClosesDrawer()
{
    open(700);
    // Someone is typing when they open the drawer.
    m_page->activateWindow();
    // Keyboard focus is given only in the active window, and the rest of the test turns on where
    // the focus is.
    QVERIFY(QTest::qWaitForWindowActive(m_page.get()));
    QPlainTextEdit* input = m_page->rightPane()->input();
    input->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), input);
    QTest::keyClicks(input, "half");
    QTest::mouseClick(m_page->findChild<QWidget*>("drawerButton"), Qt::LeftButton);
    QVERIFY(m_page->drawer()->isOpen());
    QTRY_VERIFY(view()->rowCount() > 0);
    // A group row only folds open; a chat row opens the chat and closes the drawer.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, rowCentre(3));
    QVERIFY(m_page->drawer()->isOpen());
    QVERIFY(st().getnode(3)->expanded);
    // This row exists only because the click before it unfolded group 3; rowCentre() looks its
    // place up afresh.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, rowCentre(4 + Off));
    QVERIFY(!m_page->drawer()->isOpen());
    QCOMPARE(st().currentNodeId, 4 + Off);
    QCOMPARE(st().currentNode()->label, QStringLiteral("数学笔记"));
    // The keyboard is back in the input, so what is typed next goes on there.
    QCOMPARE(QApplication::focusWidget(), input);
    // Typed into whatever has the focus. Only the ending is compared, so the test says nothing
    // about what becomes of "half" when another chat opens.
    QTest::keyClicks(QApplication::focusWidget(), " more");
    QVERIFY2(input->toPlainText().endsWith(" more"), qPrintable(input->toPlainText()));
}

// Closed by a press beside it while nothing had the keyboard, the drawer leaves the keyboard in
// the question field: a typed space neither presses the drawer button nor gets lost.
void TestChatTab::narrowDrawerClosedOutsideKeepsTyping()
{
    withChats([](Json& c) { c["stream_delay_ms"] = 0; });
    setLastChat(4);
    open(700);
    m_page->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_page.get()));
    // Leaves no widget for the drawer to give the focus back to, which is the case this test is
    // about.
    if (QApplication::focusWidget())
        QApplication::focusWidget()->clearFocus();
    auto* button = m_page->findChild<QWidget*>("drawerButton");
    // A button that takes no focus when clicked cannot be pressed again by a typed space.
    QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(m_page->drawer()->isOpen());
    // A point 40 pixels in from the drawer's right edge, beside the left bar it holds.
    QTest::mouseClick(m_page->drawer(), Qt::LeftButton, {}, QPoint(m_page->drawer()->width() - 40, 300));
    QVERIFY(!m_page->drawer()->isOpen());
    // The keys go to the widget that really has the focus and not straight to the input, so the
    // text compared at the end proves where the focus went.
    QWidget* typing = QApplication::focusWidget();
    QVERIFY(typing);
    QTest::keyClicks(typing, "x y");
    QVERIFY(!m_page->drawer()->isOpen());
    QCOMPARE(m_page->rightPane()->input()->toPlainText(), QStringLiteral("x y"));
}

void TestChatTab::headsetOpensAndReturns_data()
{
    QTest::addColumn<QString>("how");
    for (const char* how : {"arrow", "escape", "mouse"})
        QTest::newRow(how) << QString::fromLatin1(how);
}

void TestChatTab::headsetOpensAndReturns()
{
    QFETCH(QString, how);
    open();
    QTest::mouseClick(m_page->findChild<QWidget*>("headsetButton"), Qt::LeftButton);
    QVERIFY(m_page->voicePage() && m_page->voicePage()->isVisible());
    // The conversation is a page of its own over Smart Chat: Escape and the mouse's back button
    // leave it as the back arrow does, wherever the keyboard is.
    if (how == QLatin1String("arrow")) {
        auto* back = m_page->voicePage()->findChild<QToolButton*>("pageBack");
        QVERIFY(back);
        QTest::mouseClick(back, Qt::LeftButton);
    }
    else if (how == QLatin1String("escape"))
        QTest::keyClick(m_page->windowHandle(), Qt::Key_Escape);
    else
        QTest::mouseClick(m_page->voicePage(), Qt::BackButton);
    // Leaving the page has to drop it and not merely hide it: voicePage() must become null.
    QTRY_VERIFY(!m_page->voicePage());
    QVERIFY(m_page->leftBar()->isVisible());
}

void TestChatTab::groupDialog_data()
{
    // "how" is the object name of a group menu action, or "top" for a new group at the root, which
    // belongs to no row. "firstText" is what the input holds before anything is typed.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QStringList>("groups");
    const QStringList seeded{"工作", "  Projects", "学习 & Notes", "Ungrouped Chat+", "  x*"};
    // A new top group is placed after the ungrouped root and its chats, at the end of the list.
    QTest::newRow("create at the top") << "top" << "New Group" << "confirm" << false
                                       << QStringList{"工作", "  Projects", "学习 & Notes", "Ungrouped Chat+", "  x*", "Team"};
    QTest::newRow("add inside a group") << "addgroup" << "New Group" << "confirm" << false
                                        << QStringList{"工作", "  Projects", "学习 & Notes+", "  Team", "Ungrouped Chat+", "  x*"};
    QTest::newRow("rename a top group") << "editgroup" << "学习 & Notes" << "confirm" << false
                                        << QStringList{"工作", "  Projects", "Team", "Ungrouped Chat+", "  x*"};
    QTest::newRow("cancel") << "editgroup" << "学习 & Notes" << "cancel" << false << seeded;
    QTest::newRow("service refuses") << "addgroup" << "New Group" << "confirm" << true << seeded;
}

void TestChatTab::groupDialog()
{
    QFETCH(QString, how);
    QFETCH(QString, firstText);
    QFETCH(QString, button);
    QFETCH(bool, refused);
    QFETCH(QStringList, groups);
    // One ungrouped chat, opened below, takes the place of the seeded ones, so the expected trees
    // hold little besides the groups. The ungrouped root is expanded because it holds the open
    // chat.
    withChats([](Json& c) { c["chats"] = Json::array({{{"id", 5}, {"chatname", "x"}, {"group_id", -1}}}); });
    setLastChat(5);
    open();
    if (refused)
        m_f->standin.fault("/addgroup", {500, "down"});
    if (how == "top")
        st().newormodifysubgroup(nullptr, -1);
    else
        chooseMenu(3, how);
    ZoDialog* d = nullptr;
    QTRY_VERIFY((d = topDialog(m_page.get())));
    QCOMPARE(d->findChild<QLabel*>("title")->text(), QStringLiteral("Enter Group Name"));
    QCOMPARE(d->findChild<QLineEdit*>("input")->text(), firstText);
    answerDialog(button, "Team");
    if (button == "confirm")
        QTRY_COMPARE(m_f->standin.count("/addgroup"), 1);
    if (refused) {
        // The refusal is told in a second dialog, which has to be closed before the tree is
        // compared.
        QTRY_VERIFY((d = topDialog(m_page.get())));
        QCOMPARE(d->findChild<QLabel*>("message")->text(), QStringLiteral("Group operation failed"));
        d->findChild<QPushButton*>("confirm")->click();
    }
    QTRY_COMPARE(tree(), groups);
    if (button == "confirm" && !refused) {
        // The service holds the same groups.
        const Json sent = Json::parse(m_f->standin.lastRequest("/addgroup")->body);
        QCOMPARE(sent["group_name"], Json("Team"));
        // The ids tell the service which operation is meant: a group_id of -1 creates a group and
        // 3 changes group 3. The parent_id is 3 for a group made inside group 3 and -1 for one at
        // the top, where group 3 itself stands too.
        QCOMPARE(sent["group_id"], Json(how == "editgroup" ? 3 : -1));
        QCOMPARE(sent["parent_id"], Json(how == "addgroup" ? 3 : -1));
        m_f->standin.withData([&](Json& data) {
            bool found = false;
            for (const auto& g : data["chat"]["groups"])
                found = found || g["group_name"] == "Team";
            QVERIFY(found);
        });
    } else if (button == "cancel") {
        QCOMPARE(m_f->standin.count("/addgroup"), 0);
    }
}

void TestChatTab::deleteGroups()
{
    // Group 9 has no chats or subgroups; the seeded groups all have content and take the other
    // path.
    withChats([](Json& c) { c["groups"].push_back({{"id", 9}, {"group_name", "Empty"}, {"parent_id", -1}}); });
    setLastChat(1);
    open();
    // An empty group goes at once, without reloading the tree.
    chooseMenu(9, "delgroup");
    ZoDialog* d = nullptr;
    QTRY_VERIFY((d = topDialog(m_page.get())));
    QCOMPARE(d->findChild<QLabel*>("message")->text(), QStringLiteral("Delete group“Empty”"));
    QCOMPARE(d->findChild<QLabel*>("title")->text(), QStringLiteral("Confirm"));
    answerDialog("confirm");
    QTRY_VERIFY(!st().getnode(9));
    QCOMPARE(m_f->standin.lastRequest("/delgroup")->param("group_id"), std::optional<std::string>("9"));
    // Still only the load made by open(), so the node was taken out of the tree locally.
    QCOMPARE(m_f->standin.count("/grouplist"), 1);
    QTRY_VERIFY(toastTexts(m_page.get()).contains("Successfully deleted"));

    // A group with content reloads the tree from the service: its subgroup goes with it and
    // its chats become ungrouped.
    chooseMenu(1, "delgroup");
    answerDialog("confirm");
    // The new request is waited for before treeReady, which was already true from the first load
    // and would prove nothing by itself.
    QTRY_COMPARE(m_f->standin.count("/grouplist"), 2);
    QTRY_VERIFY(st().treeReady);
    QCOMPARE(tree(), (QStringList{"学习 & Notes", "  数学笔记", "Ungrouped Chat+", "  Welcome*", "  周报草稿",
                                  "  Release plan"}));

    // Cancel sends nothing; a refusal leaves the tree and tells.
    chooseMenu(3, "delgroup");
    answerDialog("cancel");
    m_f->standin.fault("/delgroup", {500, "down"});
    chooseMenu(3, "delgroup");
    answerDialog("confirm");
    QTRY_VERIFY(toastTexts(m_page.get()).contains("Failed to delete"));
    // Groups 9 and 1 and the refused try make three; the cancelled one adds none.
    QCOMPARE(m_f->standin.count("/delgroup"), 3);
    QVERIFY(st().getnode(3));
}

void TestChatTab::chatRenameAndDelete()
{
    // The "&" in both names is deliberate: the dialog must show it as it is, and together with "="
    // it would break the request's parameters if they were not encoded.
    withChats([](Json& c) { c["chats"].push_back({{"id", 42}, {"chatname", "Old & name"}, {"group_id", 3}}); });
    setLastChat(42);
    open();
    chooseMenu(42 + Off, "editchat");
    ZoDialog* d = nullptr;
    QTRY_VERIFY((d = topDialog(m_page.get())));
    QCOMPARE(d->findChild<QLabel*>("title")->text(), QStringLiteral("Modify Chat Title"));
    QCOMPARE(d->findChild<QLineEdit*>("input")->text(), QStringLiteral("Old & name"));
    answerDialog("confirm", "a=b & c");
    QTRY_COMPARE(st().getnode(42 + Off)->label, QStringLiteral("a=b & c"));
    auto sent = m_f->standin.lastRequest("/updatechat");
    QCOMPARE(sent->param("chatid"), std::optional<std::string>("42"));
    QCOMPARE(sent->param("chatname"), std::optional<std::string>("a=b & c"));

    m_f->standin.fault("/updatechat", {500, "down"});
    chooseMenu(42 + Off, "editchat");
    answerDialog("confirm", "lost");
    QTRY_VERIFY(toastTexts(m_page.get()).contains("Failed to modify chat title"));
    // The label follows the service's answer, so a refused rename keeps the earlier name and
    // "lost" never stays.
    QCOMPARE(st().getnode(42 + Off)->label, QStringLiteral("a=b & c"));

    // Deleting it opens the group's first remaining child.
    chooseMenu(42 + Off, "delchat");
    QTRY_VERIFY((d = topDialog(m_page.get())));
    QCOMPARE(d->findChild<QLabel*>("message")->text(), QStringLiteral("Delete chat“a=b & c”"));
    answerDialog("confirm");
    QTRY_VERIFY(!st().getnode(42 + Off));
    QCOMPARE(m_f->standin.lastRequest("/delchat")->param("chatid"), std::optional<std::string>("42"));
    // Group 3 is left with chat 4, so that one opens instead of a new unsaved chat.
    QCOMPARE(st().currentNodeId, 4 + Off);

    m_f->standin.fault("/delchat", {500, "down"});
    chooseMenu(4 + Off, "delchat");
    answerDialog("confirm");
    QTRY_VERIFY(toastTexts(m_page.get()).contains("Failed to delete"));
    QVERIFY(st().getnode(4 + Off));
}

void TestChatTab::deletingOnlyChatOpensUnsavedChat()
{
    setLastChat(4);
    open();
    chooseMenu(4 + Off, "delchat");
    answerDialog("confirm");
    QTRY_VERIFY(!st().getnode(4 + Off));
    QCOMPARE(tree().mid(4, 2), (QStringList{"学习 & Notes+", "  New Chat*"}));
    QCOMPARE(st().currentNode()->label, QStringLiteral("New Chat"));
    // Four seeded chats less the deleted one. The unsaved chat exists only in the page, not on the
    // service.
    m_f->standin.withData([](Json& d) { QCOMPARE(d["chat"]["chats"].size(), size_t(3)); });
}

void TestChatTab::newChatMovesTheOneUnsavedChat()
{
    setLastChat(1);
    open();
    chooseMenu(3, "newchat");
    QCOMPARE(st().currentNodeId, UnsavedChatId);
    // Tree nodes refer to their parent by plain pointer, hence the get().
    QCOMPARE(st().getnode(UnsavedChatId)->parent, st().getnode(3).get());
    chooseMenu(1, "newchat");
    QCOMPARE(st().getnode(UnsavedChatId)->parent, st().getnode(1).get());
    QCOMPARE(tree().filter("New Chat").size(), 1);
    // Deleting the only chat of a group moves that same unsaved chat there too.
    chooseMenu(4 + Off, "delchat");
    answerDialog("confirm");
    QTRY_VERIFY(!st().getnode(4 + Off));
    QCOMPARE(tree().filter("New Chat").size(), 1);
    QCOMPARE(st().getnode(UnsavedChatId)->parent, st().getnode(3).get());
    QCOMPARE(m_f->standin.count("/chat"), 2);  // opening asks for records; nothing is created
}

// A chat made with "Create Chat" has no row menu, also once its first answer saved it; the next
// load of the tree gives it the menu of every listed chat.
void TestChatTab::createdChatHasItsMenuAfterReload()
{
    withChats([](Json& c) { c["stream_delay_ms"] = 0; });
    setLastChat(1);
    open();
    chooseMenu(3, "newchat");
    QCOMPARE(st().currentNodeId, UnsavedChatId);
    QTRY_VERIFY(rowWidget(UnsavedChatId));
    QVERIFY(!rowWidget(UnsavedChatId)->findChild<QToolButton*>("rowMenu"));
    // The question is sent only after the records of the new chat have finished loading.
    QTRY_VERIFY(!st().isLoading);
    m_page->rightPane()->input()->setPlainText(QStringLiteral("first question"));
    QTest::keyClick(m_page->rightPane()->input(), Qt::Key_Return);
    QTRY_VERIFY(!st().isSending);
    // Saving replaces the fixed id of the unsaved chat with the service's id plus Off, so the node
    // has to be looked up under its new id from here on.
    const int saved = st().currentNodeId;
    QVERIFY(saved > Off);
    QTRY_VERIFY(rowWidget(saved));
    QVERIFY(!rowWidget(saved)->findChild<QToolButton*>("rowMenu"));
    // Reloading opens the tree at the last chat, which is now the saved one.
    setLastChat(saved - Off);
    st().init();
    QTRY_VERIFY(st().treeReady);
    QVERIFY(st().getnode(saved));
    QTRY_VERIFY(rowWidget(saved) && rowWidget(saved)->findChild<QToolButton*>("rowMenu"));
    chooseMenu(saved, "editchat");
    answerDialog("confirm", "Renamed after reload");
    QTRY_COMPARE(st().getnode(saved)->label, QStringLiteral("Renamed after reload"));
    QCOMPARE(m_f->standin.lastRequest("/updatechat")->param("chatid"), std::optional<std::string>(std::to_string(saved - Off)));
}

void TestChatTab::dragAndDrop_data()
{
    QTest::addColumn<int>("dragged");
    QTest::addColumn<int>("target");
    // An empty request means that the drop sends nothing, and newParent is then not read. An
    // invalid targetColour means that the row cannot be dragged at all.
    QTest::addColumn<QString>("request");
    QTest::addColumn<QColor>("targetColour");
    QTest::addColumn<int>("newParent");
    const QColor green(Qt::green), red(Qt::red);
    QTest::newRow("chat onto a group") << 1 + Off << 3 << "/addtogroup" << green << 3;
    QTest::newRow("chat onto the ungrouped root") << 4 + Off << UngroupedRootId << "/addtogroup" << green
                                                  << UngroupedRootId;
    QTest::newRow("group onto another group") << 3 << 1 << "/addgroup" << green << 1;
    // Only a chat as target is red. Green tells that the target is a group, not that the drop will
    // change something: the three rows below are green and still send nothing.
    QTest::newRow("chat onto a chat") << 1 + Off << 4 + Off << "" << red << 0;
    QTest::newRow("chat onto its own group") << 1 + Off << UngroupedRootId << "" << green << 0;
    QTest::newRow("group onto itself") << 1 << 1 << "" << green << 0;
    QTest::newRow("group onto its child") << 1 << 2 << "" << green << 0;
    QTest::newRow("ungrouped root") << UngroupedRootId << 3 << "" << QColor() << 0;
}

void TestChatTab::dragAndDrop()
{
    QFETCH(int, dragged);
    QFETCH(int, target);
    QFETCH(QString, request);
    QFETCH(QColor, targetColour);
    QFETCH(int, newParent);
    setLastChat(0);
    open();
    // Every group is opened so that all the dragged and target rows are on screen. Setting the
    // flag alone does not show them; redrawLeft() does.
    for (int id : {1, 2, 3, UngroupedRootId})
        st().getnode(id)->expanded = true;
    st().redrawLeft();
    // Opening the page may still be loading on a busy machine: counted once that has arrived, the
    // requests show what the drop sent.
    QTRY_COMPARE(testsupport::requestsUnderWay(m_f->api.get()), 0);
    const size_t requestsBefore = m_f->standin.requests().size();
    // What the drop sent: the paths asked for since, but the pictures the page fetches on its own
    // (the user's picture may still come on a busy machine).
    auto sentSince = [this, requestsBefore] {
        QStringList paths;
        const auto seen = m_f->standin.requests();
        // Works on one snapshot of the requests and starts after those counted before the press.
        // Comparing rfind(..., 0) with 0 asks whether the path begins with "/img/".
        for (size_t i = requestsBefore; i < seen.size(); ++i)
            if (seen[i].path.rfind("/img/", 0) != 0)
                paths << QString::fromStdString(seen[i].path);
        return paths;
    };
    QWidget* vp = view()->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, rowCentre(dragged));
    // No drag starts before the long press timer has run out, so moving the mouse earlier would
    // test something else.
    QTRY_VERIFY(!longPressPending());  // the press has lasted long enough
    if (!targetColour.isValid()) {
        QVERIFY(!st().isDragging);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, rowCentre(dragged));
        QCOMPARE(sentSince(), QStringList());
        return;
    }
    QVERIFY(st().isDragging);
    QVERIFY(view()->dragTile() && view()->dragTile()->isVisible());
    QCOMPARE(static_cast<QLabel*>(view()->dragTile())->text(), st().getnode(dragged)->label);
    QCOMPARE(view()->dragTile()->size(), QSize(240, 50));
    // The tile stays whole in the window and beside the pointer, clear of the name of the row
    // under it, wherever the pointer is (the window's far corner too).
    QWidget* host = view()->dragTile()->parentWidget();
    // Both rectangles are compared in the coordinates of the tile's parent: the tile's geometry
    // already is, and the name label is mapped there. A row that is not shown counts as not clear.
    auto tileClearOf = [&](int rowId) {
        const QRect tile = view()->dragTile()->geometry();
        if (!host->rect().contains(tile))
            return false;
        auto* name = rowWidget(rowId) ? rowWidget(rowId)->findChild<QLabel*>("rowName") : nullptr;
        return name && !tile.intersects(QRect(name->mapTo(host, QPoint(0, 0)), name->size()));
    };
    // The far corner comes first, where a tile placed beside the pointer would stick out of the
    // window unless it is moved back in.
    QTest::mouseMove(vp, QPoint(vp->width() - 2, vp->height() - 2));
    QVERIFY(host->rect().contains(view()->dragTile()->geometry()));
    QTest::mouseMove(vp, rowCentre(target));
    QVERIFY2(tileClearOf(target), qPrintable(QStringLiteral("tile at %1,%2").arg(view()->dragTile()->x()).arg(view()->dragTile()->y())));
    QCOMPARE(st().dropTargetId, target);
    QCOMPARE(static_cast<ChatTreeRow*>(rowWidget(target))->background(), targetColour);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, rowCentre(target));
    QVERIFY(!st().isDragging);
    // Releasing ends every trace of the drag at once, whether or not the drop sends a request.
    QCOMPARE(st().dropTargetId, -1);
    QVERIFY(!view()->dragTile());
    if (request.isEmpty()) {
        QCOMPARE(sentSince(), QStringList());
        return;
    }
    // Stays on the node from before the reload below, while getnode() then returns the one built
    // from the new lists.
    TreeNodePtr node = st().getnode(dragged);
    QTRY_COMPARE(node->parent, st().getnode(newParent).get());
    // The level is stored in the node, so it must be brought up to date with the parent; for a
    // moved group that goes for its children too, checked further down.
    QCOMPARE(node->level, st().getnode(newParent)->level + 1);
    QCOMPARE(node->item()->parentid, newParent);
    if (request == "/addtogroup") {
        auto sent = m_f->standin.lastRequest("/addtogroup");
        QCOMPARE(sent->param("chat_id"), std::optional<std::string>(std::to_string(dragged - Off)));
        QCOMPARE(sent->param("group_id"), std::optional<std::string>(std::to_string(target)));
    } else {
        const Json sent = Json::parse(m_f->standin.lastRequest("/addgroup")->body);
        // The whole body is compared, so the move has to send the group's present name along with
        // its new parent, and nothing else.
        QCOMPARE(sent, (Json{{"group_id", dragged}, {"parent_id", target}, {"group_name", "学习 & Notes"}}));
        for (const auto& c : node->children)
            QCOMPARE(c->level, node->level + 1);
    }
    // A reload from the service shows the same tree.
    const QStringList before = tree();
    st().init();
    QTRY_VERIFY(st().treeReady);
    for (int id : {1, 2, 3, UngroupedRootId})
        st().getnode(id)->expanded = true;
    QCOMPARE(tree().filter(st().getnode(dragged)->label), before.filter(node->label));
    QCOMPARE(st().getnode(dragged)->parent->id, newParent);
}

void TestChatTab::shortPressIsATap()
{
    setLastChat(0);
    open();
    // Press and release follow each other with no wait between them, so the long press timer
    // cannot run out.
    QTest::mousePress(view()->viewport(), Qt::LeftButton, {}, rowCentre(UngroupedRootId));
    QTest::mouseRelease(view()->viewport(), Qt::LeftButton, {}, rowCentre(UngroupedRootId));
    QVERIFY(!st().isDragging);
    QVERIFY(st().getnode(UngroupedRootId)->expanded);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, rowCentre(1 + Off));
    QCOMPARE(st().currentNodeId, 1 + Off);
    QVERIFY(!longPressPending());  // the release called the long press off
    QVERIFY(!st().isDragging);

    // While a reply streams the bar opens nothing and starts no drag.
    st().setSending(true);
    QVERIFY(m_page->leftBar()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // QTest hands the press to the viewport itself, so the attribute on the left bar does not hold
    // it back. What is checked here is that the tree starts no drag on its own.
    QTest::mousePress(view()->viewport(), Qt::LeftButton, {}, rowCentre(1 + Off));
    QTRY_VERIFY(!longPressPending());
    QVERIFY(!st().isDragging);
    QTest::mouseRelease(view()->viewport(), Qt::LeftButton, {}, rowCentre(1 + Off));
    // A tap would not open the group now, so the flag is set directly to give chat 4 a row to
    // click.
    st().getnode(3)->expanded = true;
    st().redrawLeft();
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, rowCentre(4 + Off));
    QCOMPARE(st().currentNodeId, 1 + Off);
    st().setSending(false);
    QVERIFY(!m_page->leftBar()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

void TestChatTab::scrollsToTheLastChat()
{
    withChats([](Json& c) {
        // Adds chats 100 to 139 to group 3, far more than a window 700 high can show at once.
        for (int i = 0; i < 40; ++i)
            c["chats"].push_back({{"id", 100 + i}, {"chatname", "chat " + std::to_string(i)}, {"group_id", 3}});
    });
    setLastChat(130);
    open();
    QCOMPARE(st().currentNodeId, 130 + Off);
    QVERIFY(st().getnode(3)->expanded);
    QScrollBar* bar = view()->verticalScrollBar();
    // The tree is ready before it scrolls, so the bar is still at the top here and the position is
    // waited for below.
    QCOMPARE(bar->value(), 0);
    const int index = st().treeController->indexOfItem(*st().getnode(130 + Off));
    QVERIFY(index > 20);
    // The row is brought to the top of the view, as far as the content allows: near the end of the
    // list the bar stops at its maximum and the row stands lower.
    QTRY_COMPARE(bar->value(), qMin(index * ZoTreeView::kRowHeight, bar->maximum()));
    QVERIFY(view()->rowWidget(index));
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestChatTab)
#include "test_chat_tab.moc"
