#pragma once
// A scrollable, expandable tree whose rows the caller draws. Rows are 50 pixels high unless the
// caller sizes them, and only the rows in view exist as widgets, so trees of many thousands of
// nodes stay quick.

#include "service/zo_json.h"
#include "service/zo_links.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QScrollBar>
#include <QString>
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVariantAnimation;
class ZoValueNotifier;

// The conversation tree's payload of a node.
struct Zo_NodeItem {
    int id = 0;
    QString groupname;
    int parentid = -1;
    int level = 0;
    bool isGroup = false;
};

struct TreeNodeData;
using TreeNodePtr = std::shared_ptr<TreeNodeData>;

struct TreeNodeData {
    QString label;
    bool checked = false;
    std::any data;  // Zo_NodeItem in the conversation tree, Json in the recordings trees
    bool expanded = false;
    int level = 0;
    int id = 0;
    std::vector<TreeNodePtr> children;
    std::vector<std::function<QWidget*(QWidget* parent)>> trailing;
    TreeNodeData* parent = nullptr;
    QString audioUrl;
    QString filePath;
    QString text;
    QString textUrl;
    QString sentences;
    QString title;
    qint64 size = 0;
    QString devtype;
    // The recordings trees' upload progress ("uploadprecentNotifier" of the payload), made by the
    // first upload of the node; the upload ring listens to it.
    std::shared_ptr<ZoValueNotifier> uploadNotifier;

    // Appends a child and points its parent at this node.
    TreeNodePtr addChild(TreeNodePtr child);
    const Zo_NodeItem* item() const { return std::any_cast<Zo_NodeItem>(&data); }
    Zo_NodeItem* item() { return std::any_cast<Zo_NodeItem>(&data); }
    const Json* map() const { return std::any_cast<Json>(&data); }
    Json* map() { return std::any_cast<Json>(&data); }
};

// One step of the recursive walks: the running position (-1 once found), the node found and
// its row index.
struct NodeReturn {
    int position = 0;
    TreeNodePtr node;
    int index = -1;
};

class ZoTreeViewController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    std::optional<std::vector<TreeNodePtr>> roots;

    void setRoots(std::vector<TreeNodePtr> list);
    int numberOfVisibleChild() const;
    int numberOfchild(const TreeNodeData& node) const;
    TreeNodePtr treeNodeOfIndex(int row) const;
    NodeReturn nodeOfIndex(const TreeNodeData& node, int position, int row) const;
    int indexOfItem(const TreeNodeData& node) const;
    NodeReturn subindexOfItem(const TreeNodeData& parent, const TreeNodeData& node, int position) const;
    void expandToNode(TreeNodeData& node);
    // Moves the tree's list to a scroll offset in pixels (clamped at the end); nothing happens
    // while no view shows the tree.
    void ScrollTo(int offset);
    void notifyListeners() { emit changed(); }

    // The flattened visible rows, in pre-order.
    std::vector<TreeNodePtr> visibleRows() const;
    static TreeNodePtr dummyNode();

    // The view that scrolls for this controller.
    void attachScrollBar(QScrollBar* bar) { m_scrollBar = bar; }
    QScrollBar* scrollBar() const { return m_scrollBar; }

signals:
    void changed();

private:
    QPointer<QScrollBar> m_scrollBar;
};

class ZoTreeView : public QAbstractScrollArea {
    Q_OBJECT
public:
    using ItemBuilder = std::function<QWidget*(QWidget* parent, const TreeNodePtr& node)>;
    using TapCallback = std::function<void(const TreeNodePtr& node)>;
    using RowHeight = std::function<int(const TreeNodeData& node)>;

    static constexpr int kRowHeight = 50;
    static constexpr int kLongPressMs = 500;
    static constexpr int kDragTileWidth = 240;

    // Moving rows: a press held for kLongPressMs on a row starts dragging its node, shown as a
    // tile with the node's name beside the pointer while the row stays in place. Every hook may
    // be left empty.
    struct DragHooks {
        std::function<bool(const TreeNodePtr& node)> canStart;  // none: every row
        std::function<void(const TreeNodePtr& dragged)> onStart;
        // The pointer went over another row (or off the rows: target null).
        std::function<void(const TreeNodePtr& dragged, const TreeNodePtr& target)> onOver;
        // Released over a row.
        std::function<void(const TreeNodePtr& dragged, const TreeNodePtr& target)> onDrop;
        // After every drag, dropped or not.
        std::function<void()> onEnd;
    };

    ZoTreeView(ItemBuilder itemBuilder, ZoTreeViewController* controller, TapCallback onTap = {},
               QWidget* parent = nullptr);

    ZoTreeViewController* controller() const { return m_controller; }
    // Rebuilds the rows from the controller (also on every change it notifies).
    void updateView();
    int rowCount() const { return int(m_rows.size()); }
    TreeNodePtr nodeAtRow(int row) const;
    // The row widget of a row in view, or null.
    QWidget* rowWidget(int row) const;
    int rowAt(const QPoint& viewportPos) const;
    // Space below the last row so that few rows still fill the view.
    int bottomPadding() const;
    // Live row widgets (only those in view).
    int liveRowCount() const { return int(m_live.size()); }
    // Acts as a tap on a row: flips the node open or closed, rebuilds, then calls onTap.
    void tapRow(int row);

    void setDragHooks(DragHooks hooks) { m_drag = std::move(hooks); }
    // The height of each node's row (none: kRowHeight for every row).
    void setRowHeight(RowHeight rowHeight);
    // Another maker of the rows; the rows in view are made again.
    void setItemBuilder(ItemBuilder itemBuilder);
    // Where a row starts in the scrolled content, and how high it is.
    int rowTop(int row) const;
    int rowHeight(int row) const;

signals:
    // A row was tapped (after the tap callback).
    void nodeTapped(const TreeNodePtr& node);

public:
    bool isDragging() const { return m_dragNode != nullptr; }
    TreeNodePtr draggedNode() const { return m_dragNode; }
    QWidget* dragTile() const { return m_dragTile; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void updateScrollBar();
    void layoutRows(bool rebuildAll);
    // Pointer handling shared by the viewport and the row widgets; true when the event is used.
    // One press, move or release at a viewport position; true when it was taken.
    bool handlePointer(QEvent::Type type, const QPoint& viewportPos, bool fromRowWidget);
    void pointerPressed(const QPoint& viewportPos);
    bool pointerMoved(const QPoint& viewportPos);
    bool pointerReleased(const QPoint& viewportPos);
    void startDrag();
    // Puts the drag tile beside the pointer at `viewportPos`, clear of the row under it.
    void placeDragTile(const QPoint& viewportPos);
    void endDrag(const TreeNodePtr& dropTarget);

    ItemBuilder m_itemBuilder;
    QPointer<ZoTreeViewController> m_controller;
    TapCallback m_onTap;
    void measureRows();
    // The row containing content offset y (clamped to the rows).
    int rowAtOffset(int y) const;

    std::vector<TreeNodePtr> m_rows;
    RowHeight m_rowHeight;
    std::vector<int> m_tops;      // m_tops[i]: content offset of row i; one more: the rows' end
    QHash<int, QWidget*> m_live;  // row → widget
    class QLabel* m_empty = nullptr;
    int m_pressedRow = -1;
    QPoint m_pressPos;
    DragHooks m_drag;
    class QTimer* m_longPress = nullptr;
    // A row's popup (its menu) that is open: the rows are made again only once it closed, so a
    // change that arrives meanwhile does not take the menu away from under the pointer.
    QPointer<QWidget> m_openRowPopup;
    ZoLinks m_rowPopupLinks;
    void rowPopupClosed();
    TreeNodePtr m_dragNode;
    TreeNodeData* m_overNode = nullptr;
    QPointer<QWidget> m_dragTile;
};
