/*
 * Builds the workspace page: a menu on the left and the chosen entry's page on the right. A press
 * on a menu row goes to select(), which stores the index and then rebuilds the left bar and the
 * right page from it. layoutFor() runs on each resize and moves the left bar between its fixed
 * slot and the drawer when the width crosses kNarrowBelow. Meanwhile init() loads the knowledge
 * base list, then checks the user, and after each step updates the right page if it is one
 * concerned. A theme change rebuilds the left bar and the title actions but keeps the right page.
 */
#include "af_main.h"
#include "af_dashboard.h"
#include "af_devinfo.h"
#include "af_flow.h"
#include "af_bots.h"
#include "af_plugins.h"
#include "af_qa.h"
#include "af_qa_search.h"

#include "service/zo_api.h"
#include "kit/zo_plain_text.h"
#include "kit/zo_common_page.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_icons.h"
#include "service/zo_log.h"
#include "service/zo_task.h"
#include "kit/zo_user_menu.h"
#include "gen_l10n/app_localizations.h"
#include "state/root_state.h"
#include "kit/zo_drawer.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

using velnor::print;

namespace {

struct MenuItem {
    const char* zh;
    const char* en;
    const char* icon;
    const char* page;  // object name of the page it opens; empty for none
};

// An entry's position is its identity: m_selected, kHeading and the numbers tested in BuildRight()
// all count from 0 in this table, dividers included. Inserting a row before "FLOW管理", for
// instance, moves it from 6 to 7, and BuildRight() has to follow.
const MenuItem kMenu[] = {
    {"信息统计", "Information Statistics", "calculator", "AIFlow_Dashboard"},
    {"GPTs应用", "GPTs App", "list", "AIFlow_Botsmanager_SHARED"},
    {"-", "-", "", ""},
    {"个人空间", "Personal Space", "home", ""},
    {"GPTs应用管理", "GPTs App Management", "person", "AIFlow_Botsmanager"},
    {"API插件", "API Plugin", "blocks", "AIFlow_Pluginmanager"},
    {"FLOW管理", "FLOW Management", "chart", "AIFlow_Flowmanager"},
    {"-", "-", "", ""},
    {"向量知识库管理", "Vector Knowledge Base Management", "book", "AIFlow_QA"},
    {"向量知识库查询", "Vector Knowledge Base Query", "magnifier", "AIFlow_QASearch"},
    {"-", "-", "", ""},
    {"开发者基础信息", "Developer Basic Information", "info", "AIFlow_DevInfo"},
};
constexpr int kMenuSize = int(std::size(kMenu));
// Index of "个人空间", a heading that cannot be selected. Rows after it are indented as its children.
constexpr int kHeading = 3;

// Turns the table's icon names into ZoIcon values. A name without a line here gets the Settings
// icon, so a new name in kMenu needs its own line.
ZoIcon iconOf(const std::string& name)
{
    if (name == "calculator") return ZoIcon::Calculate;
    if (name == "list") return ZoIcon::List;
    if (name == "home") return ZoIcon::Home;
    if (name == "person") return ZoIcon::Person;
    if (name == "blocks") return ZoIcon::Widgets;
    if (name == "chart") return ZoIcon::BarChart;
    if (name == "book") return ZoIcon::Book;
    if (name == "magnifier") return ZoIcon::Search;
    if (name == "info") return ZoIcon::Info;
    return ZoIcon::Settings;
}

bool isDivider(int index)
{
    return index >= 0 && index < kMenuSize && QLatin1String(kMenu[index].zh) == QLatin1String("-");
}

// One row of the left bar: exactly 50 high; a press selects it.
class MenuRow : public QWidget {
public:
    MenuRow(int index, const QString& name, ZoIcon icon, bool selected, std::function<void(int)> onTap, QWidget* parent)
        : QWidget(parent), m_index(index), m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("menuRow%1").arg(index));
        setFixedHeight(50);
        // An empty onTap marks a row that cannot be pressed: it gets no hand cursor and no
        // chosenEntry property, and a release on it does nothing.
        if (m_onTap)
            setCursor(Qt::PointingHandCursor);
        const zo_theme_color& c = zo_theme::theme();
        // The chosen entry differs in the colour of its name (in the dark theme, standing on it).
        const zo_choice_look look = zo_theme::choice(selected);
        const QColor color = look.ink;
        m_fill = look.fill;
        if (m_onTap)
            setProperty("chosenEntry", selected);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(index > kHeading ? 40 : 8, 0, 8, 0);
        auto* iconLabel = new QLabel(this);
        iconLabel->setObjectName(QStringLiteral("menuIcon"));
        // With a fill behind the row the icon takes the ink colour, to match the name standing on
        // that fill; without one it keeps the plain text colour even when the row is chosen.
        iconLabel->setPixmap(zoIcon(icon, m_fill.alpha() ? look.ink : c.text).pixmap(24, 24));
        row->addWidget(iconLabel);
        auto* text = zoPlain(new QLabel(this));
        text->setObjectName(QStringLiteral("menuText"));
        QFont f = text->font();
        f.setPixelSize(19);
        text->setFont(f);
        text->setStyleSheet(QStringLiteral("color:%1;").arg(color.name()));
        // The row has no real width yet during construction, so the room for the name is worked
        // out: bar width less left margin, right margin 8, icon 24 and one spacing. An indented
        // row thus loses 40 + 8 + 24 = 72 plus the spacing, a top one 8 + 8 + 24 = 40 plus the
        // spacing.
        const int room = AIFlowHomepage::kLeftWidth - row->contentsMargins().left() - 8 - 24 - row->spacing();
        // One line; a long name ends in an ellipsis and shows whole in its tooltip.
        text->setText(QFontMetrics(f).elidedText(name, Qt::ElideRight, room));
        text->setToolTip(name);
        row->addWidget(text, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_fill.alpha())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(4, 3, -4, -3), 8, 8);
    }
    // Taken here so that a press inside the drawer's panel never reaches its scrim.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    // Acts on release and only inside the row, so dragging off before letting go cancels the
    // press. The callback leads to rebuildLeft(), which replaces the bar this row belongs to.
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onTap)
            m_onTap(m_index);
    }

private:
    int m_index;
    std::function<void(int)> m_onTap;
    QColor m_fill;
};

}  // namespace

AIFlowHomepage::AIFlowHomepage(Velnor_API* api, bool, const QString&, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("AIFlowHomepage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_titleRow = new QHBoxLayout();
    m_titleRow->setContentsMargins(8, 4, 8, 4);
    m_menuButton = new QToolButton(this);
    m_menuButton->setObjectName(QStringLiteral("workspaceMenuButton"));
    m_menuButton->setAutoRaise(true);
    m_titleRow->addWidget(m_menuButton);
    m_titleRow->addStretch();
    column->addLayout(m_titleRow);

    m_body = new QHBoxLayout();
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    m_leftSlot = new QWidget(this);
    m_leftSlot->setObjectName(QStringLiteral("workspaceLeftSlot"));
    m_leftSlot->setFixedWidth(kLeftWidth);
    m_leftSlotLayout = new QVBoxLayout(m_leftSlot);
    m_leftSlotLayout->setContentsMargins(0, 0, 0, 0);
    m_rightSlot = new QWidget(this);
    m_rightSlotLayout = new QVBoxLayout(m_rightSlot);
    m_rightSlotLayout->setContentsMargins(0, 0, 0, 0);
    m_body->addWidget(m_leftSlot);
    m_body->addWidget(m_rightSlot, 1);
    m_body->addStretch(0);
    column->addLayout(m_body, 1);

    m_drawer = new ZoDrawer(this, kLeftWidth);
    connect(m_menuButton, &QToolButton::clicked, this, [this] { m_drawer->open(); });

    connect(&rootStore(), &RootStore::themeChanged, this, [this] {
        applyTheme();
        rebuildLeft();
        rebuildTitleActions();
    });

    applyTheme();
    rebuildTitleActions();
    rebuildLeft();
    showRight();
    layoutFor(width(), height());
    // Started last because a coroutine runs at once up to its first suspension, and init() reaches
    // into m_right, which showRight() has to have set.
    velnor::startTask(init());
}

// Returns the entries in the table's order, dividers included, since BuildLeftbar() looks them up
// by the same index. Names are picked by zhen() at the time of the call.
Json AIFlowHomepage::menu()
{
    Json out = Json::array();
    for (const MenuItem& m : kMenu)
        out.push_back(Json{{"name", toStd(zhen(QString::fromUtf8(m.zh), QString::fromUtf8(m.en)))}, {"icon", m.icon}});
    return out;
}

QCoro::Task<> AIFlowHomepage::init()
{
    // The page can be destroyed while a request is pending, so self is tested after each co_await
    // before a member is touched.
    QPointer<AIFlowHomepage> self(this);
    Velnor_API* api = m_api;
    const bool qaLoaded = co_await api->getqalist();
    if (qaLoaded)
        print(QStringLiteral("get qalist successfully"));
    if (!self)
        co_return;
    // Stored before the page is looked up, because BuildRight() hands both flags to a knowledge
    // base page opened later. If another page is showing now, the casts below give null and
    // nothing more happens.
    m_qaLoading = false;
    m_qaFailed = !qaLoaded;
    // The knowledge base pages show the list as soon as it is in.
    if (auto* qa = qobject_cast<AIFlow_QA*>(m_right.data()))
        qa->setLoadState(false, m_qaFailed);
    if (auto* search = qobject_cast<AIFlow_QASearch*>(m_right.data()))
        search->rebuild();
    co_await api->checkbackenduser();
    if (!self)
        co_return;
    // The flow list offers its template tab as soon as the check has answered.
    if (auto* flows = qobject_cast<AIFlow_Flowmanager*>(m_right.data()))
        flows->updateListButtons();
}

// Ignores indexes outside the table, the heading, dividers and the entry already chosen, so
// pressing the current entry again does not recreate its page and lose its state. m_selected has
// to change first, as both rebuilds read it.
void AIFlowHomepage::select(int index)
{
    if (index < 0 || index >= kMenuSize || index == kHeading || isDivider(index) || index == m_selected)
        return;
    m_selected = index;
    rebuildLeft();
    showRight();
}

QWidget* AIFlowHomepage::BuildLeftbar()
{
    const zo_theme_color& c = zo_theme::theme();
    auto* bar = new QWidget();
    bar->setObjectName(QStringLiteral("workspaceLeftbar"));
    bar->setFixedWidth(kLeftWidth);
    bar->setAutoFillBackground(true);
    QPalette p = bar->palette();
    p.setColor(QPalette::Window, c.background);
    bar->setPalette(p);
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const Json entries = menu();
    QPointer<AIFlowHomepage> self(this);
    for (int i = 0; i < kMenuSize; ++i) {
        if (isDivider(i)) {
            auto* line = new QFrame(bar);
            line->setFixedHeight(1);
            line->setStyleSheet(QStringLiteral("background:%1;").arg(c.border.name()));
            column->addWidget(line);
            column->addSpacing(8);
            continue;
        }
        std::function<void(int)> tap;
        if (i != kHeading)
            tap = [self](int index) {
                if (self)
                    self->select(index);
            };
        column->addWidget(new MenuRow(i, QString::fromStdString(entries[size_t(i)]["name"].get<std::string>()),
                                      iconOf(entries[size_t(i)]["icon"].get<std::string>()), i == m_selected, tap, bar));
    }
    column->addStretch();
    return bar;
}

// Creates the page for m_selected without a parent; showRight() places it in the right slot. An
// index with no page of its own yields an empty widget, so the result is not null.
QWidget* AIFlowHomepage::BuildRight()
{
    if (m_selected == 6)
        return new AIFlow_Flowmanager(m_api);
    if (m_selected == 0)
        return new AIFlow_Dashboard(m_api);
    if (m_selected == 11)
        return new AIFlow_DevInfo(m_api);
    if (m_selected == 1)
        return new AIFlow_Botsmanager(m_api, QStringLiteral("SHARED"));
    if (m_selected == 4)
        return new AIFlow_Botsmanager(m_api, QString());
    if (m_selected == 5)
        return new AIFlow_Pluginmanager(m_api);
    if (m_selected == 8) {
        auto* qa = new AIFlow_QA(m_api);
        // A failed first load says so until the page's Try again loads the list.
        qa->setLoadState(m_qaLoading, m_qaFailed);
        // Remembers how a reload from the page ended, so that leaving the page and coming back
        // does not show the earlier failure again.
        connect(qa, &AIFlow_QA::loadedAgain, this, [this](bool ok) { m_qaFailed = !ok; });
        return qa;
    }
    if (m_selected == 9)
        return new AIFlow_QASearch(m_api);
    return new QWidget();
}

void AIFlowHomepage::SwitchDarkLight()
{
    // The store's theme signal rebuilds the left bar and the title actions.
    rootStore().dispatch(ChangeThemeEvent());
}

void AIFlowHomepage::applyTheme()
{
    // The pages inherit these colours, so they follow the switch with the left bar.
    const zo_theme_color& c = zo_theme::theme();
    QPalette p = palette();
    p.setColor(QPalette::Window, c.background);
    p.setColor(QPalette::Base, c.background);
    p.setColor(QPalette::WindowText, c.text);
    p.setColor(QPalette::Text, c.text);
    p.setColor(QPalette::ButtonText, c.text);
    p.setColor(QPalette::Button, c.panel);
    setPalette(p);
    // A plain child widget does not paint its Window colour unless this is set.
    setAutoFillBackground(true);
}

void AIFlowHomepage::rebuildTitleActions()
{
    // Deleted later rather than at once, because the theme switch that leads here can come from
    // this menu's own callback. The new menu is added after the stretch and so stays at the right
    // edge.
    if (m_userMenu)
        m_userMenu->deleteLater();
    QPointer<AIFlowHomepage> self(this);
    m_userMenu = getUserMenu(
        m_api,
        [self] {
            if (self)
                self->SwitchDarkLight();
        },
        false, this);
    m_titleRow->addWidget(m_userMenu);
    m_menuButton->setIcon(zoIcon(ZoIcon::Menu));
}

// Replaces the left bar in whichever place holds it, the drawer when narrow and the fixed slot
// otherwise. The old bar is kept in a QPointer, since m_left is overwritten before the old one is
// dealt with.
void AIFlowHomepage::rebuildLeft()
{
    QWidget* bar = BuildLeftbar();
    QPointer<QWidget> old = m_left;
    m_left = bar;
    if (m_narrow) {
        // Choosing an entry does not close the drawer: it opens again around the new bar.
        const bool wasOpen = m_drawer->isOpen();
        m_drawer->setContent(bar);
        if (wasOpen)
            m_drawer->open();
    } else {
        m_leftSlotLayout->addWidget(bar);
    }
    if (old)
        old->deleteLater();
}

void AIFlowHomepage::showRight()
{
    if (m_right)
        m_right->deleteLater();
    m_right = BuildRight();
    m_right->setParent(m_rightSlot);
    m_rightSlotLayout->addWidget(m_right);
    m_right->show();
}

// Works out the widths, then moves the left bar if the mode has changed. Narrow gives the right
// slot the full width; wide shares the width between the bar and the right slot.
void AIFlowHomepage::layoutFor(int w, int h)
{
    const bool narrow = w < kNarrowBelow;
    if (narrow) {
        if (m_totalWidth == 0 || m_totalWidth != w)
            m_totalWidth = m_rightWidth = w;
    } else {
        // Five pixels stay unused at the right edge: a wide window of 1200 gives a total of 1195
        // and a right slot of 1195 less kLeftWidth.
        if (m_totalWidth == 0 || m_totalWidth != w - 5) {
            m_totalWidth = w - 5;
            m_rightWidth = w - 5 - kLeftWidth;
        }
        if (m_rightWidth == 0)
            m_rightWidth = m_totalWidth - kLeftWidth;
    }
    if (m_height == 0 || m_height != h)
        m_height = h;

    // Moving the bar is needed only when the limit is crossed; m_laidOut forces it the first time,
    // when the mode may equal the initial value of m_narrow.
    if (narrow != m_narrow || !m_laidOut) {
        m_narrow = narrow;
        m_laidOut = true;
        if (m_left) {
            if (narrow) {
                m_leftSlotLayout->removeWidget(m_left);
                m_drawer->setContent(m_left);
            } else {
                // The drawer gives the bar up before it gets its new parent, and only if it holds
                // this very bar.
                if (m_drawer->content() == m_left)
                    m_drawer->takeContent();
                m_left->setParent(m_leftSlot);
                m_leftSlotLayout->addWidget(m_left);
                m_left->show();
            }
        }
        m_leftSlot->setVisible(!narrow);
        m_menuButton->setVisible(narrow);
        if (!narrow)
            m_drawer->close();
    }
    // The width is fixed rather than stretched, so it has to be set on each call, even when the
    // mode stays the same. The floor of 0 keeps a negative result from reaching setFixedWidth.
    m_rightSlot->setFixedWidth(std::max(0, int(m_rightWidth)));
}

void AIFlowHomepage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutFor(event->size().width(), event->size().height());
    // The drawer opens below the title row: its menu button and the light/dark switch answer
    // the first click while the drawer is open.
    m_drawer->setTopInset(m_titleRow->sizeHint().height());
}

void openAIFlowWorkspace(QWidget* context, Velnor_API* api, bool flag, const QString& title)
{
    pushPage(context, new AIFlowHomepage(api, flag, title), zhen(QStringLiteral("GPTs应用"), QStringLiteral("GPTs App")));
}
