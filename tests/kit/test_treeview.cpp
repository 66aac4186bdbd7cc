// The tree view: row look-up, expansion, taps, padding and scrolling.

#include "kit/zo_treeview.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QSignalSpy>
#include <QTimer>

namespace {
// The node is shared, so the controller and the test hold the same object: a flag the view changes
// can be read back through the test's own pointer.
TreeNodePtr node(int id, const QString& label, bool expanded = false)
{
    auto n = std::make_shared<TreeNodeData>();
    n->id = id;
    n->label = label;
    n->expanded = expanded;
    return n;
}

// A starts open and B closed, so four rows show: A 0, a1 1, a2 2, B 3. The nodes are made by the
// member initialisers; the constructor only links them. Adding a node or opening B shifts the rows
// that the tests below count on.
struct Sample {
    TreeNodePtr A = node(1, "A", true), a1 = node(2, "a1"), a2 = node(3, "a2"), B = node(4, "B"), b1 = node(5, "b1");
    Sample()
    {
        A->addChild(a1);
        A->addChild(a2);
        B->addChild(b1);
    }
    // Only the top level is handed over; a1, a2 and b1 are reached through their parents.
    std::vector<TreeNodePtr> roots() const { return {A, B}; }
};

// Reads the visible rows from the top. The bound matters: an index past the last row gives a
// filler node, not an error.
QStringList labels(const ZoTreeViewController& c)
{
    QStringList out;
    for (int i = 0; i < c.numberOfVisibleChild(); ++i)
        out << c.treeNodeOfIndex(i)->label;
    return out;
}

QWidget* labelRow(QWidget* parent, const TreeNodePtr& n)
{
    return new QLabel(n->label, parent);
}
}  // namespace

// QtTest runs the private slots as tests; one ending in _data fills the table for the test of the
// same name, which then runs once for each row.
class TestTreeView : public QObject {
    Q_OBJECT
private slots:
    void lookups_data();
    void lookups();
    void dummyAndUnsetRoots();
    void expandToNode();
    void tapLeaf();
    void padding_data();
    void padding();
    void scrollToClamps();
    void onlyRowsInViewExist();
    void longPressDrag_data();
    void longPressDrag();
};

void TestTreeView::lookups_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("row");
    QTest::newRow("A") << 1 << 0;
    QTest::newRow("a1") << 2 << 1;
    QTest::newRow("a2") << 3 << 2;
    QTest::newRow("B") << 4 << 3;
    // A node under a closed parent has no row, so it answers -1 just as an unknown id does.
    QTest::newRow("b1 inside closed B") << 5 << -1;
    QTest::newRow("unknown") << 42 << -1;
}

void TestTreeView::lookups()
{
    QFETCH(int, id);
    QFETCH(int, row);
    Sample s;
    ZoTreeViewController c;
    c.setRoots(s.roots());
    QCOMPARE(c.numberOfVisibleChild(), 4);
    // The probe is a separate object with nothing but its id set, so the look-up has to match by
    // id and not by pointer.
    TreeNodeData probe;
    probe.id = id;
    QCOMPARE(c.indexOfItem(probe), row);
    if (row >= 0)
        QCOMPARE(c.treeNodeOfIndex(row)->id, id);
}

void TestTreeView::dummyAndUnsetRoots()
{
    ZoTreeViewController c;
    // Without roots the controller counts one node, yet a view on it has no rows.
    QCOMPARE(c.numberOfVisibleChild(), 1);
    ZoTreeView view(labelRow, &c);
    QCOMPARE(view.rowCount(), 0);
    Sample s;
    c.setRoots(s.roots());
    // The rows are 0 to 3, so 4 is the first index past the end and gives the filler node checked
    // below.
    TreeNodePtr past = c.treeNodeOfIndex(4);
    QCOMPARE(past->id, -9);
    QCOMPARE(past->label, QStringLiteral("test"));
    QVERIFY(past->item());
    QCOMPARE(past->item()->parentid, -1);
    QCOMPARE(c.numberOfchild(*s.A), 2);
}

void TestTreeView::expandToNode()
{
    Sample s;
    ZoTreeViewController c;
    c.setRoots(s.roots());
    QSignalSpy spy(&c, &ZoTreeViewController::changed);
    c.expandToNode(*s.b1);
    // B has to open for b1 to get a row, and b1 is marked open as well, but the whole change is
    // announced once.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(labels(c), (QStringList{"A", "a1", "a2", "B", "b1"}));
    QVERIFY(s.b1->expanded);
}

void TestTreeView::tapLeaf()
{
    Sample s;
    ZoTreeViewController c;
    c.setRoots(s.roots());
    TreeNodePtr tapped;
    ZoTreeView view(labelRow, &c, [&](const TreeNodePtr& n) { tapped = n; });
    view.resize(300, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QWidget* row = view.rowWidget(2);
    QVERIFY(row);
    QTest::mouseClick(row, Qt::LeftButton);
    QTRY_VERIFY(tapped);
    QCOMPARE(tapped, s.a2);
    // The tap turns the flag over even on a leaf, which has no rows to show.
    QVERIFY(s.a2->expanded);
    // Tapping A closes it: its rows go.
    QTest::mouseClick(view.rowWidget(0), Qt::LeftButton);
    // Four rows less a1 and a2 leaves A and B.
    QTRY_COMPARE(view.rowCount(), 2);
}

void TestTreeView::padding_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("padding");
    // Rows are 50 pixels high: five take 250 of the view's 400 and leave 150, while twenty take
    // 1000 and leave nothing to fill.
    QTest::newRow("five rows") << 5 << 150;
    QTest::newRow("twenty rows") << 20 << 0;
}

void TestTreeView::padding()
{
    QFETCH(int, rows);
    std::vector<TreeNodePtr> roots;
    for (int i = 0; i < rows; ++i)
        roots.push_back(node(i, QString::number(i)));
    ZoTreeViewController c;
    c.setRoots(roots);
    ZoTreeView view(labelRow, &c);
    view.resize(300, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTEST(view.bottomPadding(), "padding");
}

void TestTreeView::scrollToClamps()
{
    std::vector<TreeNodePtr> roots;
    for (int i = 0; i < 100; ++i)
        roots.push_back(node(i, QString::number(i)));
    ZoTreeViewController c;
    c.ScrollTo(100);  // no view yet: nothing happens
    c.setRoots(roots);
    ZoTreeView view(labelRow, &c);
    view.resize(300, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    c.ScrollTo(1000000);
    QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    QCOMPARE(view.verticalScrollBar()->maximum(), 100 * 50 - view.viewport()->height());
    // The offset is in pixels: 20 rows of 50 make 1000, which puts row 20 at the top edge and row
    // 0 out of sight, without a widget.
    c.ScrollTo(20 * 50);
    QCOMPARE(view.verticalScrollBar()->value(), 1000);
    QVERIFY(view.rowWidget(20));
    QVERIFY(!view.rowWidget(0));
}

void TestTreeView::onlyRowsInViewExist()
{
    auto root = node(0, "day", true);
    for (int i = 1; i <= 10000; ++i)
        root->addChild(node(i, QString::number(i)));
    ZoTreeViewController c;
    c.setRoots({root});
    ZoTreeView view(labelRow, &c);
    view.resize(300, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.rowCount(), 10001);
    // Ten rows of 50 fill the height of 500; the limit leaves room for two more.
    QVERIFY(view.liveRowCount() <= 12);
    TreeNodeData probe;
    probe.id = 9999;
    // The root is row 0, so child i is row i; the look-up also works for a row far out of view
    // that has no widget.
    QCOMPARE(c.indexOfItem(probe), 9999);
}

void TestTreeView::longPressDrag_data()
{
    QTest::addColumn<bool>("held");      // the press lasts until the long press is due
    QTest::addColumn<int>("moveFirst");  // pixels moved before the press is long enough
    QTest::addColumn<bool>("startAllowed");
    QTest::addColumn<QString>("events");
    QTest::newRow("long press, drop on B") << true << 0 << true << "start a1,over B,drop a1 B,end";
    QTest::newRow("short press is a tap") << false << 0 << true << "tap a1";
    // A move of 30 pixels calls the long press off, and the release on B is then no tap either.
    QTest::newRow("moved before the long press") << true << 30 << true << "";
    QTest::newRow("row that may not move") << true << 0 << false << "";
}

void TestTreeView::longPressDrag()
{
    QFETCH(bool, held);
    QFETCH(int, moveFirst);
    QFETCH(bool, startAllowed);
    QFETCH(QString, events);
    Sample s;
    ZoTreeViewController c;
    c.setRoots(s.roots());
    QStringList seen;
    ZoTreeView view(labelRow, &c, [&](const TreeNodePtr& n) { seen << "tap " + n->label; });
    ZoTreeView::DragHooks hooks;
    hooks.canStart = [&](const TreeNodePtr&) { return startAllowed; };
    hooks.onStart = [&](const TreeNodePtr& n) { seen << "start " + n->label; };
    // A null target is noted as "-", so it would show up in the compared text.
    hooks.onOver = [&](const TreeNodePtr&, const TreeNodePtr& t) { seen << "over " + (t ? t->label : "-"); };
    hooks.onDrop = [&](const TreeNodePtr& d, const TreeNodePtr& t) { seen << "drop " + d->label + " " + t->label; };
    hooks.onEnd = [&] { seen << "end"; };
    view.setDragHooks(hooks);
    view.resize(300, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QWidget* vp = view.viewport();
    // The timer is found by its object name, which lets the test follow its state instead of
    // sleeping for a fixed time.
    auto* longPress = view.findChild<QTimer*>("longPress");
    QVERIFY(longPress);
    // At 50 pixels a row, y 75 is the middle of row 1 (50 to 99) and y 175 the middle of row 3
    // (150 to 199).
    const QPoint a1(50, 75), B(50, 175);  // rows 1 and 3: A, a1, a2, B
    QTest::mousePress(vp, Qt::LeftButton, {}, a1);
    QVERIFY(longPress->isActive());
    if (moveFirst)
        QTest::mouseMove(vp, a1 + QPoint(0, moveFirst));
    if (held)
        QTRY_VERIFY(!longPress->isActive());  // due (or called off by the move)
    QCOMPARE(view.isDragging(), events.startsWith("start"));
    QTest::mouseMove(vp, B);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, events.startsWith("tap") ? a1 : B);
    QVERIFY(!view.isDragging());
    // The order of the events counts too; with none seen the joined text is empty, as the last two
    // data rows expect.
    QCOMPARE(seen.join(","), events);
}

QTEST_MAIN(TestTreeView)
#include "test_treeview.moc"
