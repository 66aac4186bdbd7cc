/*
 * Turns conversation-tree nodes into row widgets and ties their menus back to the chat state. The
 * state's buildtree lays out one row from a node: check box or gap, glyph, name, then whatever
 * widgets the node's trailing makers return. Those makers call getmenu or getchatmenu, which
 * describe the entries and let makeRowMenuButton build the button. A chosen entry passes through
 * onNode, which drops it if the node is gone or a reply is streaming. Rows copy what they show
 * when built, so a changed node appears after a redraw.
 */
#include "zo_chat_rows.h"
#include "state/root_state.h"

#include "smartchat/zo_chat_state.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_box_look.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_icons.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>

using namespace chat_tree;

// The colours are fixed for the widget's life, so a new open chat, drop target or theme needs a
// new row.
ChatTreeRow::ChatTreeRow(QColor background, QColor line, QWidget* parent)
    : QWidget(parent), m_background(background), m_line(line)
{
    setObjectName(QStringLiteral("chatTreeRow"));
}

void ChatTreeRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The background goes first because the line is drawn over its last pixel row: in a row 30
    // pixels high the line lies at y = 29.
    p.fillRect(rect(), m_background);
    p.fillRect(QRect(0, height() - 1, width(), 1), m_line);
}

QToolButton* makeRowMenuButton(const std::vector<RowMenuEntry>& entries, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("rowMenu"));
    button->setAutoRaise(true);
    button->setIcon(zoIcon(ZoIcon::More, QColor(0xFF777777u)));
    button->setIconSize(QSize(20, 20));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setProperty(kZoNoMenuArrowProperty, true);
    auto* menu = new QMenu(button);
    setMenuRows(menu, 48, 16, 14);
    for (const RowMenuEntry& e : entries) {
        QAction* action = menu->addAction(e.icon, e.text);
        action->setObjectName(e.value);
        action->setData(e.value);
        // The action is copied into the connection, so the entries may be destroyed once this
        // function returns. With the button as context, the connection ends when the button does.
        QObject::connect(action, &QAction::triggered, button, [fn = e.onChoose, button] { fn(button); });
    }
    button->setMenu(menu);
    openMenuTowardsStart(button);  // over the row, not over the tree's scroll bar
    return button;
}

// ------------------------------------------------------------------------------------------------
// The state's row builders

QColor Velnor_ChatState::ItemColor(const TreeNodeData& node) const
{
    // The drop target is tested first, so during a drag its colour wins even on the open chat's
    // row: green for a group, red for a chat.
    if (isDragging && node.id == dropTargetId)
        return isGroup(node) ? QColor(Qt::green) : QColor(Qt::red);
    // The open chat's row: its light grey, or in the dark theme the palette's bubble, so its
    // name stays readable.
    if (node.id == currentNodeId)
        return rootStore().state().theme.brightness == Brightness::Dark ? zo_theme::theme().bubble : QColor(0xFFEEEEEEu);
    return zo_theme::theme().background;
}

QWidget* Velnor_ChatState::buildtree(QWidget* parent, const TreeNodePtr& node)
{
    const zo_theme_color& theme = zo_theme::theme();
    auto* row = new ChatTreeRow(ItemColor(*node), theme.border, parent);
    row->setProperty("treeId", node->id);
    auto* layout = new QHBoxLayout(row);
    // Each level indents by 16 pixels, so a node at level 2 starts at 32. The bottom margin of 1
    // keeps the children off the line that ChatTreeRow paints there.
    layout->setContentsMargins(16 * node->level, 0, 0, 1);
    layout->setSpacing(0);
    if (isOrganizing && isChat(*node)) {
        auto* box = new Zo_CheckBox(QColor(0xFF4CAF50u), row);
        box->setObjectName(QStringLiteral("organiseCheck"));
        box->setChecked(node->checked);
        // A weak pointer, so that a row still on screen does not keep a removed node alive.
        std::weak_ptr<TreeNodeData> weak = node;
        QObject::connect(box, &QCheckBox::toggled, this, [this, weak](bool) {
            if (TreeNodePtr n = weak.lock()) {
                n->checked = !n->checked;
                // Queued because a redraw may replace this row, and the check box must not be
                // destroyed while it is still emitting its signal.
                QMetaObject::invokeMethod(this, [this] { redrawLeft(); }, Qt::QueuedConnection);
            }
        });
        layout->addWidget(box);
    } else {
        layout->addSpacing(5);
    }
    auto* icon = new QLabel(row);
    icon->setObjectName(QStringLiteral("rowIcon"));
    // A chat is tested first; the expanded flag picks between the open and closed folder for
    // groups alone.
    const ZoIcon glyph = isChat(*node) ? ZoIcon::Chat : node->expanded ? ZoIcon::FolderOpen : ZoIcon::Folder;
    icon->setProperty("glyph", int(glyph));
    zoShowIcon(icon, glyph, 16);
    icon->setFixedSize(16, 16);
    layout->addWidget(icon);
    layout->addSpacing(6);
    auto* name = new ZoElidedLabel(node->label, row);
    name->setObjectName(QStringLiteral("rowName"));
    QPalette pal = name->palette();
    pal.setColor(QPalette::WindowText, node->id == currentNodeId ? zo_theme::errorText() : theme.text);
    name->setPalette(pal);
    // The name takes all the spare width, which pushes the trailing widgets to the row's end.
    layout->addWidget(name, 1);
    // A maker may return null, in which case nothing is added. The row is passed as the parent and
    // so owns what is made.
    for (const auto& make : node->trailing)
        if (QWidget* w = make(row))
            layout->addWidget(w);
    layout->addSpacing(16);
    return row;
}

QWidget* Velnor_ChatState::builddragdropitem(QWidget* parent, const TreeNodePtr& node)
{
    // The view itself carries the long-press drag (dragHooks); each row is the plain row.
    return buildtree(parent, node);
}

namespace {
// A menu action on a row's node, while the node is still in the tree and no reply streams; it
// is handed the row's menu button.
std::function<void(QWidget*)> onNode(Velnor_ChatState* state, std::weak_ptr<TreeNodeData> weak,
                                     std::function<void(const TreeNodePtr&, QWidget*)> op)
{
    // Both conditions are checked when the entry is chosen, not when the menu is built, so a menu
    // opened before a reply began to stream does nothing afterwards.
    return [state, weak, op](QWidget* button) {
        if (TreeNodePtr n = weak.lock(); n && !state->isSending)
            op(n, button);
    };
}
}  // namespace

QWidget* Velnor_ChatState::getmenu(QWidget* parent, const std::weak_ptr<TreeNodeData>& weak)
{
    // Adding passes -1 as the group id, which newormodifysubgroup takes as a new group under this
    // node; modifying passes the node's own id.
    std::vector<RowMenuEntry> entries{
        {QStringLiteral("addgroup"), zhen(QStringLiteral("添加分组"), QStringLiteral("Add Group")), zoIcon(ZoIcon::Add),
         onNode(this, weak, [this](const TreeNodePtr& n, QWidget* b) { newormodifysubgroup(n, -1, b); })},
        {QStringLiteral("editgroup"), zhen(QStringLiteral("修改分组"), QStringLiteral("Modify Group")),
         zoIcon(ZoIcon::Edit),
         onNode(this, weak,
                [this](const TreeNodePtr& n, QWidget* b) {
                    // The node holds its parent as a plain pointer, so getnode looks up the owning
                    // one by id. A top-level group has no parent and passes null.
                    newormodifysubgroup(n->parent ? getnode(n->parent->id) : nullptr, n->id, b);
                })},
        {QStringLiteral("delgroup"), zhen(QStringLiteral("删除分组"), QStringLiteral("Delete Group")),
         zoIcon(ZoIcon::Delete), onNode(this, weak, [this](const TreeNodePtr& n, QWidget* b) { delgroup(n, b); })},
        {QStringLiteral("newchat"), zhen(QStringLiteral("新建聊天"), QStringLiteral("Create Chat")),
         zoIcon(ZoIcon::Chat), onNode(this, weak, [this](const TreeNodePtr& n, QWidget*) { newchat(n); })},
    };
    return makeRowMenuButton(entries, parent);
}

QWidget* Velnor_ChatState::getchatmenu(QWidget* parent, const std::weak_ptr<TreeNodeData>& weak)
{
    std::vector<RowMenuEntry> entries{
        {QStringLiteral("editchat"), zhen(QStringLiteral("修改聊天"), QStringLiteral("Modify Chat")),
         zoIcon(ZoIcon::Edit), onNode(this, weak, [this](const TreeNodePtr& n, QWidget* b) { editchat(n, b); })},
        {QStringLiteral("delchat"), zhen(QStringLiteral("删除聊天"), QStringLiteral("Delete Chat")),
         zoIcon(ZoIcon::Delete), onNode(this, weak, [this](const TreeNodePtr& n, QWidget* b) { delchat(n, b); })},
    };
    return makeRowMenuButton(entries, parent);
}
