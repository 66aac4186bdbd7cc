/*
 * Shows a tree as a scrolling list of row widgets, creating widgets just for the rows in view. The
 * controller flattens the expanded nodes in pre-order; updateView() copies that list, measures it
 * into m_tops, sets the scroll range and then has layoutRows() build and place the widgets, and
 * that order matters because each step reads the one before. Mouse events from the viewport and
 * from the row widgets meet in handlePointer(), which turns them into a tap that toggles a node
 * or, after a long press, a drag. A row number is valid only until the next updateView().
 */
#include "zo_treeview.h"

#include "service/zo_globalvar.h"
#include "zo_theme.h"

#include "zo_plain_text.h"
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QApplication>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

// The parent shares ownership of the child, while the child points back with a plain pointer that
// is good only as long as the parent lives. Listeners are not notified, and a former parent keeps
// its entry.
TreeNodePtr TreeNodeData::addChild(TreeNodePtr child)
{
    child->parent = this;
    children.push_back(child);
    return child;
}

// ------------------------------------------------------------------------------------------------
// Controller

void ZoTreeViewController::setRoots(std::vector<TreeNodePtr> list)
{
    // An empty list still counts as set: numberOfVisibleChild() then gives 0, not the 1 it gives
    // for unset roots.
    roots = std::move(list);
    notifyListeners();
}

// Counts the rows under `node` as if it were expanded, leaving out the node itself: three
// children, one of them expanded with two of its own, make 5.
int ZoTreeViewController::numberOfchild(const TreeNodeData& node) const
{
    int n = 0;
    for (const auto& c : node.children) {
        ++n;
        if (c->expanded)
            n += numberOfchild(*c);
    }
    return n;
}

int ZoTreeViewController::numberOfVisibleChild() const
{
    // While the roots are unset there is one row, which treeNodeOfIndex() answers with
    // dummyNode().
    if (!roots)
        return 1;
    int n = 0;
    for (const auto& r : *roots) {
        ++n;
        if (r->expanded)
            n += numberOfchild(*r);
    }
    return n;
}

// A fresh node on each call, belonging to no tree; its id -9 is what tells it apart from a found
// one.
TreeNodePtr ZoTreeViewController::dummyNode()
{
    auto d = std::make_shared<TreeNodeData>();
    d->label = QStringLiteral("test");
    d->id = -9;
    d->data = Zo_NodeItem{-9, QStringLiteral("test"), -1, 0, false};
    return d;
}

namespace {
// The pre-order walk behind both look-ups: counts the visible rows of `list` from `position`
// on and stops at the first node that `match` accepts at its row.
template <class Match>
NodeReturn walkList(const std::vector<TreeNodePtr>& list, int position, const Match& match)
{
    // `position` in the result has two meanings: -1 says the node was found, anything else is the
    // next free row. With A expanded over B and C, followed by D, a search for row 3 passes A at
    // 0, B at 1 and C at 2; the inner walk returns 3, and D matches there.
    for (const auto& c : list) {
        if (match(*c, position))
            return {-1, c, position};
        ++position;
        if (c->expanded) {
            NodeReturn r = walkList(c->children, position, match);
            if (r.position == -1)
                return r;
            // Continues numbering after the whole expanded subtree, so the next sibling gets its
            // true row.
            position = r.position;
        }
    }
    return {position, nullptr, -1};
}

template <class Match>
NodeReturn walkRoots(const std::optional<std::vector<TreeNodePtr>>& roots, const Match& match)
{
    return roots ? walkList(*roots, 0, match) : NodeReturn{0, nullptr, -1};
}
}  // namespace

// `position` is the row of the node's first child, while `row` counts from the top of the whole
// list.
NodeReturn ZoTreeViewController::nodeOfIndex(const TreeNodeData& node, int position, int row) const
{
    return walkList(node.children, position, [row](const TreeNodeData&, int at) { return at == row; });
}

TreeNodePtr ZoTreeViewController::treeNodeOfIndex(int row) const
{
    NodeReturn found = walkRoots(roots, [row](const TreeNodeData&, int at) { return at == row; });
    return found.node ? found.node : dummyNode();
}

// Nodes are compared by id, so a copy matches too and the first of several equal ids wins. Nodes
// under a collapsed parent are not walked and give index -1.
NodeReturn ZoTreeViewController::subindexOfItem(const TreeNodeData& parent, const TreeNodeData& node, int position) const
{
    return walkList(parent.children, position, [&node](const TreeNodeData& n, int) { return n.id == node.id; });
}

int ZoTreeViewController::indexOfItem(const TreeNodeData& node) const
{
    return walkRoots(roots, [&node](const TreeNodeData& n, int) { return n.id == node.id; }).index;
}

// Opens every ancestor as well as the node itself, then notifies once, so listeners see the
// finished state. It does not scroll.
void ZoTreeViewController::expandToNode(TreeNodeData& node)
{
    for (TreeNodeData* p = node.parent; p; p = p->parent)
        p->expanded = true;
    node.expanded = true;
    notifyListeners();
}

// `offset` is a scroll bar value, thus pixels and not a row number. Nothing happens until a view
// has attached its bar.
void ZoTreeViewController::ScrollTo(int offset)
{
    if (!m_scrollBar)
        return;
    // Offsets below 0 are left to the scroll bar, which clamps them.
    m_scrollBar->setValue(qMin(offset, m_scrollBar->maximum()));
}

// Walks in the same order as walkList(), so an entry's index here equals the row that
// indexOfItem() returns.
std::vector<TreeNodePtr> ZoTreeViewController::visibleRows() const
{
    std::vector<TreeNodePtr> out;
    if (!roots)
        return out;
    std::function<void(const TreeNodePtr&)> walk = [&](const TreeNodePtr& n) {
        out.push_back(n);
        if (n->expanded)
            for (const auto& c : n->children)
                walk(c);
    };
    for (const auto& r : *roots)
        walk(r);
    return out;
}

// ------------------------------------------------------------------------------------------------
// View

ZoTreeView::ZoTreeView(ItemBuilder itemBuilder, ZoTreeViewController* controller, TapCallback onTap, QWidget* parent)
    : QAbstractScrollArea(parent), m_itemBuilder(std::move(itemBuilder)), m_controller(controller), m_onTap(std::move(onTap))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(kRowHeight / 2);
    // Rows take their colours from the theme when they are made: a switch makes those in view again.
    zo_theme::follow(this, [this] { layoutRows(true); }, false);
    m_empty = new QLabel(QString(), viewport());
    m_empty->setAlignment(Qt::AlignCenter);
    m_longPress = new QTimer(this);
    m_longPress->setObjectName(QStringLiteral("longPress"));
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(kLongPressMs);
    connect(m_longPress, &QTimer::timeout, this, &ZoTreeView::startDrag);
    // Without a controller the view stays usable and just shows its empty label.
    if (m_controller) {
        m_controller->attachScrollBar(verticalScrollBar());
        connect(m_controller, &ZoTreeViewController::changed, this, &ZoTreeView::updateView);
    }
    updateView();
}

// Gives null for rows out of range, so the -1 of rowAt() can be passed straight in.
TreeNodePtr ZoTreeView::nodeAtRow(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return nullptr;
    return m_rows[size_t(row)];
}

// Null for rows out of view. The widget is replaced at the next rebuild, so the pointer should not
// be kept.
QWidget* ZoTreeView::rowWidget(int row) const
{
    return m_live.value(row, nullptr);
}

void ZoTreeView::setRowHeight(RowHeight rowHeight)
{
    // New heights move every row, so the whole view is measured again; a new item builder only
    // needs new widgets.
    m_rowHeight = std::move(rowHeight);
    updateView();
}

void ZoTreeView::setItemBuilder(ItemBuilder itemBuilder)
{
    m_itemBuilder = std::move(itemBuilder);
    layoutRows(true);
}

// Stores each row's top plus one closing entry, the total height: rows of 30 and 50 give 0, 30,
// 80. Heights are at least 1, so the tops keep rising, as the binary search in rowAtOffset()
// needs.
void ZoTreeView::measureRows()
{
    m_tops.resize(m_rows.size() + 1);
    int y = 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        m_tops[i] = y;
        y += m_rowHeight ? qMax(1, m_rowHeight(*m_rows[i])) : kRowHeight;
    }
    m_tops[m_rows.size()] = y;
}

int ZoTreeView::rowTop(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_tops[size_t(row)] : 0;
}

int ZoTreeView::rowHeight(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_tops[size_t(row) + 1] - m_tops[size_t(row)] : 0;
}

int ZoTreeView::rowAtOffset(int y) const
{
    if (m_rows.empty())
        return 0;
    // The last row whose top is at or above y.
    const auto it = std::upper_bound(m_tops.begin(), m_tops.end() - 1, y);
    // The closing entry is left out of the search and the result is clamped to real rows. With
    // tops 0, 30, 60, y 29 gives row 0 and y 30 gives row 1; any y past the end gives the last
    // row.
    return qBound(0, int(it - m_tops.begin()) - 1, int(m_rows.size()) - 1);
}

// Takes viewport coordinates. Unlike rowAtOffset(), it answers -1 in the empty space below the
// last row, so a press there hits nothing.
int ZoTreeView::rowAt(const QPoint& pos) const
{
    const int y = pos.y() + verticalScrollBar()->value();
    if (m_rows.empty() || y < 0 || y >= m_tops.back())
        return -1;
    return rowAtOffset(y);
}

// The space short rows leave free: 120 of rows in a viewport of 300 gives 180.
int ZoTreeView::bottomPadding() const
{
    return qMax(0, viewport()->height() - (m_tops.empty() ? 0 : m_tops.back()));
}

void ZoTreeView::updateView()
{
    if (m_openRowPopup)
        return;  // made again when the popup closes
    // A popup opened from a row has a parent inside the viewport, and rebuilding would delete that
    // parent while the popup is open. The update is put off until the popup hides or is destroyed.
    QWidget* popup = QApplication::activePopupWidget();
    if (popup && popup->parentWidget() && viewport()->isAncestorOf(popup->parentWidget())) {
        m_openRowPopup = popup;
        popup->installEventFilter(this);
        m_rowPopupLinks << connect(popup, &QObject::destroyed, this, &ZoTreeView::rowPopupClosed);
        return;
    }
    const bool hasRows = m_controller && m_controller->roots && !m_controller->roots->empty();
    m_rows = hasRows ? m_controller->visibleRows() : std::vector<TreeNodePtr>{};
    measureRows();
    m_empty->setVisible(!hasRows);
    m_empty->setGeometry(viewport()->rect());
    updateScrollBar();
    layoutRows(true);
}

void ZoTreeView::rowPopupClosed()
{
    if (m_openRowPopup)
        m_openRowPopup->removeEventFilter(this);
    m_rowPopupLinks.drop();
    m_openRowPopup = nullptr;
    // Runs from the event loop, after the popup has finished its own closing. updateView() then
    // looks for an open popup again, so another one postpones the rebuild once more.
    QTimer::singleShot(0, this, &ZoTreeView::updateView);
}

void ZoTreeView::updateScrollBar()
{
    const int content = m_tops.back() + bottomPadding();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, qMax(0, content - viewport()->height()));
}

// Keeps m_live equal to the rows in view. With `rebuildAll` all widgets are made again, for
// changed nodes or colours; without it, as on scrolling, those still in view are only moved.
void ZoTreeView::layoutRows(bool rebuildAll)
{
    if (rebuildAll) {
        for (QWidget* w : std::as_const(m_live)) {
            // Deletion is deferred, as a row may still be handling an event, so the old widget is
            // hidden at once to keep it from showing among the new ones.
            w->hide();
            w->deleteLater();
        }
        m_live.clear();
    }
    const int top = verticalScrollBar()->value();
    // With rows 30 high, a scroll value of 45 and a viewport of 100, rows 1 to 4 are kept, the
    // partly visible ones included. An empty list gives 0 and -1, so no row is made and the old
    // ones are dropped.
    const int first = rowAtOffset(top);
    const int last = m_rows.empty() ? -1 : rowAtOffset(top + viewport()->height());

    // Drop the rows that left the view, make those that entered it.
    for (auto it = m_live.begin(); it != m_live.end();) {
        if (it.key() < first || it.key() > last) {
            it.value()->hide();
            it.value()->deleteLater();
            it = m_live.erase(it);
        } else {
            ++it;
        }
    }
    for (int row = first; row <= last; ++row) {
        QWidget* w = m_live.value(row, nullptr);
        if (!w) {
            // A missing builder, or one that returns null, still yields a plain widget, so each
            // row in view has something to place and to receive presses.
            w = m_itemBuilder ? m_itemBuilder(viewport(), m_rows[size_t(row)]) : new QWidget(viewport());
            if (!w)
                w = new QWidget(viewport());
            w->setParent(viewport());
            w->installEventFilter(this);
            w->setProperty("zoTreeRow", row);
            m_live.insert(row, w);
            w->show();
        }
        // Done for kept rows too, since their position follows the scroll value and their width
        // the viewport.
        w->setGeometry(0, rowTop(row) - top, viewport()->width(), rowHeight(row));
    }
}

// Toggles the node, then rebuilds, then reports, so the callback and the signal find the new rows
// in place. The local shared pointer keeps the node alive while m_rows is replaced.
void ZoTreeView::tapRow(int row)
{
    TreeNodePtr node = nodeAtRow(row);
    if (!node)
        return;
    node->expanded = !node->expanded;
    updateView();
    if (m_onTap)
        m_onTap(node);
    emit nodeTapped(node);
}

void ZoTreeView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    m_empty->setGeometry(viewport()->rect());
    updateScrollBar();
    layoutRows(false);
}

// Rows are placed anew from the bar's value; the viewport's contents are not shifted by the
// deltas.
void ZoTreeView::scrollContentsBy(int, int)
{
    layoutRows(false);
}

void ZoTreeView::pointerPressed(const QPoint& pos)
{
    m_pressedRow = rowAt(pos);
    m_pressPos = pos;
    // The long press is timed only when a drag handler is set, so without one a long hold stays an
    // ordinary tap.
    if (m_pressedRow >= 0 && (m_drag.onStart || m_drag.onDrop))
        m_longPress->start();
}

// Returns true only during a drag, which consumes the move; before that it just cancels a long
// press that has wandered off.
bool ZoTreeView::pointerMoved(const QPoint& pos)
{
    if (!m_dragNode) {
        // Moving away before the press is long enough is no long press.
        if (m_longPress->isActive() && (pos - m_pressPos).manhattanLength() > QApplication::startDragDistance())
            m_longPress->stop();
        return false;
    }
    placeDragTile(pos);
    TreeNodePtr over = nodeAtRow(rowAt(pos));
    // onOver is called when the row under the pointer changes, not on each move, and gets null
    // once the pointer leaves the rows.
    if (over.get() != m_overNode) {
        m_overNode = over.get();
        if (m_drag.onOver)
            m_drag.onOver(m_dragNode, over);
    }
    return true;
}

bool ZoTreeView::pointerReleased(const QPoint& pos)
{
    m_longPress->stop();
    if (!m_dragNode)
        return false;
    m_pressedRow = -1;
    endDrag(nodeAtRow(rowAt(pos)));
    return true;
}

// Called when the long-press timer runs out. If the press missed the rows or canStart refuses,
// m_pressedRow is kept and the release can still be a tap.
void ZoTreeView::startDrag()
{
    TreeNodePtr node = nodeAtRow(m_pressedRow);
    if (!node || (m_drag.canStart && !m_drag.canStart(node)))
        return;
    m_pressedRow = -1;  // the release ends the drag, it is no tap
    m_dragNode = node;
    m_overNode = nullptr;
    QWidget* host = window();
    auto* tile = zoPlain(new QLabel(node->label, host));
    tile->setObjectName(QStringLiteral("zoDragTile"));
    // Lets the tile pass mouse events on, so it cannot catch the ones meant for the drag.
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    tile->setFixedSize(kDragTileWidth, kRowHeight);
    tile->setContentsMargins(12, 0, 12, 0);
    tile->setStyleSheet(QStringLiteral("background: rgba(128,128,128,160); border-radius: 5px;"));
    m_dragTile = tile;
    placeDragTile(m_pressPos);
    m_dragTile->show();
    m_dragTile->raise();
    // From here the viewport receives moves and the release even when the pointer is over a row
    // widget or outside the view.
    viewport()->grabMouse();
    if (m_drag.onStart)
        m_drag.onStart(node);
}

void ZoTreeView::placeDragTile(const QPoint& pos)
{
    if (!m_dragTile)
        return;
    // Beside the pointer, below the row under it (above it where the window ends first), so the
    // name of the row it would be dropped on stays in sight; always whole inside the window.
    QWidget* host = m_dragTile->parentWidget();
    const QSize tile = m_dragTile->size();
    const QPoint at = viewport()->mapTo(host, pos);
    constexpr int kGap = 4, kBesidePointer = 16;
    const int row = rowAt(pos);
    // Off the rows the distances are taken from the pointer; on a row they are replaced by its
    // edges, 4 beyond each.
    int above = at.y() - kBesidePointer, below = at.y() + kBesidePointer;
    if (row >= 0) {
        const int top = rowTop(row) - verticalScrollBar()->value();
        above = viewport()->mapTo(host, QPoint(0, top)).y() - kGap;
        below = viewport()->mapTo(host, QPoint(0, top + rowHeight(row))).y() + kGap;
    }
    int y = below;
    // A row from 100 to 130 puts the tile at 134. If the tile is 30 high and the window 150, it
    // would not fit, so it goes to 96 - 30 = 66.
    if (y + tile.height() > host->height() && above - tile.height() >= 0)
        y = above - tile.height();
    int x = at.x() + kBesidePointer;
    if (x + tile.width() > host->width())
        x = at.x() - kBesidePointer - tile.width();
    x = qBound(0, x, qMax(0, host->width() - tile.width()));
    y = qBound(0, y, qMax(0, host->height() - tile.height()));
    m_dragTile->move(x, y);
}

void ZoTreeView::endDrag(const TreeNodePtr& dropTarget)
{
    // The drag state is cleared before the handlers run, so one that rebuilds the tree does not
    // meet a half-finished drag.
    TreeNodePtr dragged = std::exchange(m_dragNode, nullptr);
    m_overNode = nullptr;
    if (QWidget::mouseGrabber() == viewport())
        viewport()->releaseMouse();
    if (m_dragTile)
        m_dragTile->deleteLater();
    m_dragTile = nullptr;
    // The dragged node itself can be the target, so onDrop has to cope with equal arguments. onEnd
    // follows even when nothing was dropped.
    if (dropTarget && m_drag.onDrop)
        m_drag.onDrop(dragged, dropTarget);
    if (m_drag.onEnd)
        m_drag.onEnd();
}

// Takes presses, moves and releases in viewport coordinates; a type that is neither press nor move
// is treated as a release. True means the event is used up and must not go further.
bool ZoTreeView::handlePointer(QEvent::Type type, const QPoint& pos, bool fromRowWidget)
{
    if (type == QEvent::MouseButtonPress) {
        pointerPressed(pos);
        return false;
    }
    if (type == QEvent::MouseMove)
        return pointerMoved(pos);
    if (pointerReleased(pos))
        return true;
    const int row = rowAt(pos);
    // Reset on each release, so a press can lead to one tap at most, and only if it ends on the
    // row where it began.
    const int pressed = std::exchange(m_pressedRow, -1);
    if (row < 0 || row != pressed)
        return false;
    if (fromRowWidget) {
        // The row widget is still handling its event: the tap rebuilds the rows afterwards.
        QMetaObject::invokeMethod(this, [this, row] { tapRow(row); }, Qt::QueuedConnection);
        return true;
    }
    tapRow(row);
    return false;
}

bool ZoTreeView::viewportEvent(QEvent* e)
{
    const auto type = e->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease) &&
        handlePointer(type, static_cast<QMouseEvent*>(e)->position().toPoint(), false))
        return true;
    return QAbstractScrollArea::viewportEvent(e);
}

bool ZoTreeView::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_openRowPopup && e->type() == QEvent::Hide)
        rowPopupClosed();
    // Presses on a row widget that the row itself does not take count as presses on the row.
    const auto type = e->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease) &&
        watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        const QPoint pos = w->mapTo(viewport(), static_cast<QMouseEvent*>(e)->position().toPoint());
        if (handlePointer(type, pos, true))
            return true;
    }
    return QAbstractScrollArea::eventFilter(watched, e);
}
