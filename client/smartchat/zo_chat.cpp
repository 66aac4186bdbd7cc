/*
 * Lays out the Smart Chat page and keeps it in step with one shared state object. The page creates
 * the state first, then builds the title bar, the splitter with both panes and the drawer around
 * it. A single layout routine runs after building and on every resize; it moves the same left bar
 * between splitter and drawer and writes the pane sizes into the state. The left bar is redrawn
 * from that state whenever the state reports a change or the theme changes. Loading begins when
 * the page is first shown, not when it is constructed.
 */
#include "zo_chat.h"

#include "voice/zo_app_audio.h"
#include "smartchat/zo_chat_right.h"
#include "smartchat/zo_chat_state.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_box_look.h"
#include "kit/zo_common_page.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_drawer.h"
#include "kit/zo_icons.h"
#include "kit/zo_list_load.h"
#include "kit/zo_progress.h"
#include "kit/zo_treeview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// The handle between the tree and the conversation, in the theme's splitter colour.
class ChatSplitter : public QSplitter {
public:
    using QSplitter::QSplitter;

protected:
    // QSplitter calls this itself when a pane is inserted, so the look is applied without the page
    // handling the handle.
    QSplitterHandle* createHandle() override
    {
        QSplitterHandle* handle = QSplitter::createHandle();
        // The fill is a function, so the colour is read from the current theme at each call and
        // not fixed at creation.
        zoSetBoxLook(handle, {.fill = [] { return zo_theme::theme().splitter; }});
        return handle;
    }
};
}  // namespace

// ------------------------------------------------------------------------------------------------
// Left bar

Velnor_ChatLeftBar::Velnor_ChatLeftBar(Velnor_ChatState* state, QWidget* parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("chatLeftBar"));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 2);
    layout->setSpacing(0);
    m_modelBox = new QWidget(this);
    m_modelBox->setObjectName(QStringLiteral("modelMenuBox"));
    m_modelBox->setLayout(new QVBoxLayout);
    m_modelBox->layout()->setContentsMargins(0, 0, 0, 0);
    m_organiseBar = new QWidget(this);
    m_organiseBar->setObjectName(QStringLiteral("organiseBar"));
    m_organiseBar->setLayout(new QHBoxLayout);
    m_organiseBar->layout()->setContentsMargins(0, 0, 0, 0);
    // Rows and taps go straight to the state; the tree needs nothing from this bar, which may
    // therefore be moved to another parent.
    m_tree = new ZoTreeView([state](QWidget* p, const TreeNodePtr& n) { return state->builddragdropitem(p, n); },
                            state->treeController, [state](const TreeNodePtr& n) { state->onTap(n); });
    m_tree->setObjectName(QStringLiteral("chatTree"));
    m_tree->setDragHooks(state->dragHooks());
    m_stack = new ZoListStack(m_tree, this);
    // Try again runs the same init() as the first showing of the page.
    m_stack->failure()->onTryAgain([state] { return state->init(); });
    m_placeholder = new QWidget(m_stack);
    m_placeholder->setObjectName(QStringLiteral("treePlaceholder"));
    auto* ph = new QVBoxLayout(m_placeholder);
    auto* progress = new ZoCircularProgress(m_placeholder);
    progress->setFixedSize(80, 80);
    ph->addWidget(progress, 0, Qt::AlignCenter);
    m_stack->setBusyFace(m_placeholder);
    layout->addWidget(m_modelBox);
    layout->addWidget(m_organiseBar);
    layout->addWidget(m_stack, 1);
    setMinimumWidth(0);
    connect(state, &Velnor_ChatState::leftChanged, this, &Velnor_ChatLeftBar::BuildLeftbar);
    // The signal was connected only just now, so the first drawing has to be asked for here.
    BuildLeftbar();
    zo_theme::follow(this, [this] { BuildLeftbar(); }, false);
}

// False both when the tree is on top and when the note of a failed load is.
bool Velnor_ChatLeftBar::showsPlaceholder() const
{
    return m_stack->currentWidget() == m_placeholder;
}

// The model box and the organise bar are emptied and filled anew on each call, so a pointer from
// modelButton() holds only until the next redraw.
void Velnor_ChatLeftBar::BuildLeftbar()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, zo_theme::theme().background);
    pal.setColor(QPalette::WindowText, zo_theme::theme().text);
    setPalette(pal);
    initmodelmenu();
    buildorgchat();
    m_stack->showState(!m_state->treeReady, m_state->treeFailed);
    // While a reply streams the bar takes no pointer input.
    setAttribute(Qt::WA_TransparentForMouseEvents, m_state->isSending);
}

// ------------------------------------------------------------------------------------------------
// Page

Velnor_Chat::Velnor_Chat(Velnor_API* api, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("velnorChat"));
    // Must come before build(), which hands the state to both panes.
    m_state = new Velnor_ChatState(api, this);
    build();
}

void Velnor_Chat::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* tab = new QWidget(this);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* title = new QWidget(tab);
    title->setObjectName(QStringLiteral("chatTitleBar"));
    title->setFixedHeight(50);
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(8, 0, 16, 0);
    // The drawer does not exist yet at this point; the handler reads m_drawer only when pressed,
    // after build() has set it.
    m_drawerButton = new Zo_IconButton(40, 40, zoIcon(ZoIcon::Menu), 24, [this] { m_drawer->open(); }, title);
    m_drawerButton->setObjectName(QStringLiteral("drawerButton"));
    m_drawerButton->setFocusPolicy(Qt::NoFocus);  // a typed space must not open the drawer
    titleRow->addWidget(m_drawerButton);
    auto* titleText = new QLabel(zhen(QStringLiteral("智能聊天"), QStringLiteral("Smart Chat")), title);
    titleText->setObjectName(QStringLiteral("chatTitle"));
    QFont f = titleText->font();
    f.setPointSize(16);
    f.setBold(true);
    titleText->setFont(f);
    titleRow->addWidget(titleText);
    titleRow->addStretch(1);
    auto* headset = new Zo_IconButton(40, 40, zoIcon(ZoIcon::Headset), 24, [this] { openVoice(); }, title);
    headset->setObjectName(QStringLiteral("headsetButton"));
    titleRow->addWidget(headset);
    layout->addWidget(title);

    m_body = new QWidget(tab);
    auto* bodyRow = new QHBoxLayout(m_body);
    bodyRow->setContentsMargins(0, 0, 0, 0);
    m_splitter = new ChatSplitter(Qt::Horizontal, m_body);
    m_splitter->setObjectName(QStringLiteral("chatSplitter"));
    m_splitter->setHandleWidth(kSplitterWidth);
    m_splitter->setChildrenCollapsible(false);
    m_left = new Velnor_ChatLeftBar(m_state, m_splitter);
    m_right = new Velnor_ChatRight(m_state, m_splitter);
    m_splitter->addWidget(m_left);
    m_splitter->addWidget(m_right);
    m_splitter->setStretchFactor(0, 0);
    // With factors 0 and 1 the right pane takes the width gained or lost when the window is
    // resized.
    m_splitter->setStretchFactor(1, 1);
    bodyRow->addWidget(m_splitter);
    layout->addWidget(m_body, 1);
    outer->addWidget(tab);

    // Comes from moving the handle, not from setSizes(), so applyLayout() does not trigger it. The
    // position is the left pane's width: with a layoutWidth of 995 and the handle at 300, the
    // right pane gets 695.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this](int pos, int) {
        m_state->leftWidth = pos;
        m_state->rightWidth = m_state->layoutWidth - m_state->leftWidth;
        m_state->redrawBoth();
    });
    m_body->installEventFilter(this);
    m_drawer = new ZoDrawer(this, 260);
    m_drawer->setFallbackFocus(m_right->input());  // what is typed after the drawer closes is the question
    connect(m_state, &Velnor_ChatState::closeDrawer, m_drawer, &ZoDrawer::close);
    // Last, since it uses the drawer, the splitter and both panes.
    applyLayout();
}

bool Velnor_Chat::isNarrow() const
{
    // A width of 768 already counts as wide; 767 is narrow.
    return width() < kSplitWidth;
}

// Called from build(), the page's resize and the body's resize, often with nothing new. Each step
// compares with what the state or the drawer already holds, so a repeated call causes no redraw.
void Velnor_Chat::applyLayout()
{
    const bool narrow = isNarrow();
    const int w = width();
    Velnor_ChatState& s = *m_state;
    s.narrow = narrow;
    m_drawerButton->setVisible(narrow);
    if (narrow) {
        if (m_drawer->content() != m_left)
            m_drawer->setContent(m_left);
        if (w != s.layoutWidth) {
            // The right pane has the whole width here, without a handle. leftWidth is left alone,
            // so the splitter position is still known when the page becomes wide again.
            s.layoutWidth = s.rightWidth = w;
            s.redrawRight();
        }
        return;
    }
    // Back from the drawer: the bar goes in at index 0, left of the conversation, as the sizes and
    // stretch factors expect. Changing a widget's parent hides it, hence the show().
    if (m_drawer->content() == m_left) {
        m_drawer->takeContent();
        m_splitter->insertWidget(0, m_left);
        m_left->show();
    }
    if (w != s.layoutWidth + kSplitterWidth) {
        // The stored width leaves out the 5-pixel handle: a page 1000 wide gives 995 to share.
        s.layoutWidth = w - kSplitterWidth;
        // If the left pane was 900 wide and the page shrinks to 800, it is cut to 795 and the
        // right pane gets 0 instead of a negative width.
        s.leftWidth = qBound(0.0, s.leftWidth, s.layoutWidth);  // both panes keep a width of 0 or more
        s.rightWidth = s.layoutWidth - s.leftWidth;
        m_splitter->setSizes({int(s.leftWidth), int(s.rightWidth)});
        s.redrawRight();
    }
    if (m_body->height() != s.layoutHeight) {
        s.layoutHeight = m_body->height();
        s.redrawRight();
    }
}

void Velnor_Chat::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Only the first showing loads; returning to the tab keeps what is there.
    if (!m_started) {
        m_started = true;
        m_state->start(m_state->init());
    }
}

void Velnor_Chat::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    applyLayout();
}

bool Velnor_Chat::eventFilter(QObject* watched, QEvent* e)
{
    // The body's height is known only once the layout has placed it.
    if (watched == m_body && e->type() == QEvent::Resize)
        applyLayout();
    // The event is only observed; the body still has to receive it.
    return QWidget::eventFilter(watched, e);
}

QWidget* Velnor_Chat::voicePage() const
{
    // Null before the first voice conversation and again once its page has been destroyed.
    return m_voice.data();
}

void Velnor_Chat::openVoice()
{
    // A second press does nothing while a conversation runs. One that has ended but whose page
    // still exists does not block a new one.
    if (m_voice && !m_voice->hasEnded())
        return;
    // A page of its own over the whole window, tabs included; leaving it returns to the tab.
    ZoFullPage* full = Velnor_AppAudio::open(this, m_api);
    m_voice = qobject_cast<Velnor_AppAudio*>(full->page());
}
