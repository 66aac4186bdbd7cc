// The top of the Smart Chat left bar: the model menu and the organise bar.

#include "zo_chat.h"

#include "smartchat/zo_chat_state.h"
#include "kit/zo_busy.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_box_look.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_icons.h"
#include "kit/zo_pictures.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A model's icon, a picture of the program's own.
QIcon modelIcon(const QString& file)
{
    return zoPictureIcon(QStringLiteral("assets/images/") + file);
}

// Removes the widgets a layout holds; later, since one of them may be running its own handler.
void clearLayout(QLayout* layout)
{
    // takeAt() hands over the item, so it is deleted here; that does not delete the widget, which
    // is dealt with separately. Spacers and stretches have no widget and go with their item.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop; without hiding, the old widget would stay visible
            // among its replacements until then.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

QToolButton* barButton(const QString& objectName, ZoIcon glyph, const QString& text, std::function<void()> onPress,
                       QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setIcon(zoIcon(glyph));
    b->setText(text);
    b->setAutoRaise(true);
    b->setMinimumWidth(1);  // the bar may be narrower than its buttons' texts
    b->setCursor(Qt::PointingHandCursor);
    // Without a handler the button gets no connection, and the caller can add one that needs the
    // button itself.
    if (onPress)
        QObject::connect(b, &QToolButton::clicked, b, [onPress = std::move(onPress)] { onPress(); });
    return b;
}

// The model menu's face: a grey line at the bottom and, centred above it, the model's icon, an
// 8-pixel gap and its name.
class ChatModelButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    // Paints everything itself without calling the base class, so the style's own frame and menu
    // arrow do not appear. The hover tint goes first, to lie under the icon and the text.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (underMouse()) {
            // The text colour at 6 % opacity stands out from the background in a light and a dark
            // theme alike.
            QColor hover = zo_theme::theme().text;
            hover.setAlphaF(0.06f);
            p.fillRect(rect(), hover);
        }
        p.fillRect(QRect(0, height() - 1, width(), 1), QColor(Qt::gray));
        const QSize icon = iconSize();
        const int textWidth = fontMetrics().horizontalAdvance(text());
        // Centres icon, gap and name as one block. With a width of 240, a 24-pixel icon and a name
        // 100 wide, the block is 132, so the icon starts at 54 and the name at 86.
        const int left = (width() - (icon.width() + 8 + textWidth)) / 2;
        // The bottom pixel row belongs to the grey line and is left out of the height, here and
        // for the text.
        const int top = (height() - 1 - icon.height()) / 2;
        p.drawPixmap(left, top, this->icon().pixmap(icon, isEnabled() ? QIcon::Normal : QIcon::Disabled));
        p.setPen(zo_theme::theme().text);
        p.drawText(QRect(left + icon.width() + 8, 0, textWidth + 1, height() - 1), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

}  // namespace

// Builds frame, button and menu from scratch on each redraw, so a newly selected model shows up
// without updating the old widgets.
void Velnor_ChatLeftBar::initmodelmenu()
{
    clearLayout(m_modelBox->layout());
    m_modelBox->setFixedHeight(50);

    auto* frame = new QWidget(m_modelBox);
    frame->setObjectName(QStringLiteral("modelFrame"));
    zoSetBoxLook(frame, {.fill = [] { return zo_theme::theme().sidebar; }, .radius = 5});
    // At most 280 wide: the bar may be narrower.
    frame->setFixedHeight(40);
    frame->setMaximumWidth(280);
    frame->setMinimumWidth(1);
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* inner = new QHBoxLayout(frame);
    inner->setContentsMargins(5, 5, 5, 5);

    QString current = m_state->selectedModel;
    QString currentIcon;
    for (const auto& row : Velnor_ChatState::modelTable())
        if (row.key == current)
            currentIcon = row.icon;
    m_modelButton = new ChatModelButton(frame);
    m_modelButton->setObjectName(QStringLiteral("modelButton"));
    m_modelButton->setFixedHeight(30);
    m_modelButton->setCursor(Qt::PointingHandCursor);
    m_modelButton->setIconSize(QSize(24, 24));
    m_modelButton->setIcon(modelIcon(currentIcon));
    // A stable width whatever the model's name; a long name is cut with an ellipsis.
    m_modelButton->setFixedWidth(240);
    const QString name = Velnor_ChatState::modelName(current);
    // Leaves 192 pixels for the name: 240 less the icon, the gap and 16 to spare, 8 on each side
    // when centred. The tooltip keeps the full name.
    m_modelButton->setText(m_modelButton->fontMetrics().elidedText(name, Qt::ElideRight, 240 - 24 - 8 - 16));
    m_modelButton->setToolTip(name);

    // Owned by the button, so the menu goes away with it at the next redraw.
    auto* menu = new QMenu(m_modelButton);
    menu->setObjectName(QStringLiteral("modelMenu"));
    setMenuRows(menu, 48, 24);
    Velnor_ChatState* state = m_state;
    for (const auto& row : Velnor_ChatState::modelTable()) {
        QAction* a = menu->addAction(modelIcon(row.icon), row.name);
        a->setObjectName(row.key);
        // A copy for the handler, which runs long after the loop's row reference has gone out of
        // scope.
        const QString key = row.key;
        connect(a, &QAction::triggered, state, [state, key] { state->selectModel(key); });
    }
    QToolButton* button = m_modelButton;
    connect(m_modelButton, &QToolButton::clicked, menu, [menu, button] {
        // The offset counts from the button's top; as the button is 30 high, the menu opens 20
        // pixels below its lower edge. popup() returns at once and does not wait for a choice.
        menu->popup(button->mapToGlobal(QPoint(0, 50)));
    });
    inner->addWidget(m_modelButton, 0, Qt::AlignCenter);
    m_modelBox->layout()->addWidget(frame);
    m_modelBox->layout()->setAlignment(frame, Qt::AlignCenter);
}

// Fills the bar for one of two modes: Create Group and Organize Chat, or, while organising, Select
// Group and Cancel. The mode is read only here, so a switch shows with the next redraw.
void Velnor_ChatLeftBar::buildorgchat()
{
    QLayout* row = m_organiseBar->layout();
    // Create Group while its group is being made stays as it is, turning, through a redraw.
    QToolButton* creating = nullptr;
    // Buttons cleared by an earlier redraw can still be children awaiting deletion; indexOf()
    // leaves them out, so only the one now in the row is kept. While organising none is kept, as
    // that mode has no such button.
    for (QToolButton* b : m_organiseBar->findChildren<QToolButton*>(QStringLiteral("createGroup"), Qt::FindDirectChildrenOnly))
        if (row->indexOf(b) >= 0 && zoIsBusy(b) && !m_state->isOrganizing)
            creating = b;
    // Taken out before clearing, which would otherwise hide and delete it. It remains a child of
    // the bar and is put back below.
    if (creating)
        row->removeWidget(creating);
    clearLayout(row);
    m_organiseBar->setFixedHeight(45);
    zoSetBoxLook(m_organiseBar, {.fill = [] { return zo_theme::theme().background; },
                                 .bottomLine = [] { return QColor(Qt::gray); }});
    // The constructor gave this bar a QHBoxLayout, which the cast relies on; replacing that layout
    // type means changing this too.
    auto* bar = static_cast<QHBoxLayout*>(row);
    Velnor_ChatState* state = m_state;
    bar->addStretch(1);
    if (!m_state->isOrganizing) {
        QToolButton* create = creating;
        if (!create) {
            create = barButton(QStringLiteral("createGroup"), ZoIcon::Folder, zhen(QStringLiteral("新建分组"), QStringLiteral("Create Group")),
                               {}, m_organiseBar);
            // Connected here because the handler passes the button along, and it does not exist
            // until barButton() returns. A kept button skips this, or one press would run the
            // handler twice.
            QObject::connect(create, &QToolButton::clicked, create, [state, create] { state->newormodifysubgroup(nullptr, -1, create); });
        }
        bar->addWidget(create);
        bar->addSpacing(16);
        bar->addWidget(barButton(QStringLiteral("organizeChat"), ZoIcon::Menu,
                                 zhen(QStringLiteral("组织聊天"), QStringLiteral("Organize Chat")),
                                 [state] { state->setOrganizing(true); }, m_organiseBar));
    } else {
        bar->addWidget(barButton(QStringLiteral("selectGroup"), ZoIcon::Check,
                                 zhen(QStringLiteral("选择分组"), QStringLiteral("Select Group")),
                                 [state] { state->selectgroup(); }, m_organiseBar));
        bar->addSpacing(20);
        bar->addWidget(barButton(QStringLiteral("cancelOrganize"), ZoIcon::Close,
                                 zhen(QStringLiteral("取消"), QStringLiteral("Cancel")),
                                 [state] { state->setOrganizing(false); }, m_organiseBar));
    }
    // Together with the stretch at the start this centres the buttons. Both are removed by
    // clearLayout() on the next redraw, so they do not pile up.
    bar->addStretch(1);
}
