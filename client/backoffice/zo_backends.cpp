#include "zo_backends.h"

#include "backoffice/zo_be_dashboard.h"
#include "backoffice/zo_be_devices.h"
#include "backoffice/zo_be_employee.h"
#include "backoffice/zo_be_odmmanager.h"
#include "backoffice/zo_be_orders.h"
#include "backoffice/zo_be_page_kit.h"
#include "backoffice/zo_be_products.h"
#include "backoffice/zo_be_setup.h"
#include "backoffice/zo_be_users.h"
#include "service/zo_api.h"
#include "service/zo_globalvar.h"
#include "kit/zo_plain_text.h"
#include "kit/zo_theme.h"
#include "kit/zo_icons.h"
#include "service/zo_log.h"
#include "kit/zo_user_menu.h"
#include "gen_l10n/app_localizations.h"
#include "state/root_state.h"
#include "kit/zo_drawer.h"

#include <QEvent>
#include <QFrame>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

using velnor::print;

namespace {

// The menu's icons by their names in the menu table.
QPixmap menuGlyph(const QString& name, const QColor& color, int size = 24)
{
    static const QHash<QString, ZoIcon> icons{
        {QStringLiteral("home"), ZoIcon::Home},
        {QStringLiteral("supervised_user_circle"), ZoIcon::SupervisedUserCircle},
        {QStringLiteral("device_hub"), ZoIcon::DeviceHub},
        {QStringLiteral("verified_user"), ZoIcon::VerifiedUser},
        {QStringLiteral("production_quantity_limits"), ZoIcon::ProductionQuantityLimits},
        {QStringLiteral("reorder"), ZoIcon::Reorder},
        {QStringLiteral("move_down"), ZoIcon::MoveDown},
        {QStringLiteral("dashboard_customize"), ZoIcon::DashboardCustomize},
    };
    return zoIcon(icons.value(name, ZoIcon::Settings), color).pixmap(size, size);
}

// One line of text cut with an ellipsis to the width it gets.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(QString text, QWidget* parent) : QLabel(parent), m_full(std::move(text))
    {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setTextFormat(Qt::PlainText);
        setText(m_full);
    }
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    }

private:
    QString m_full;
};

Json entry(const QString& zh, const QString& en, const char* icon, int id)
{
    return Json{{"name", toStd(zhen(zh, en))}, {"icon", icon}, {"id", id}};
}

Json divider()
{
    return Json{{"name", "-"}, {"icon", nullptr}};
}

// The rebuild the shell installs in the client's onOdmRefresh slot; its shell tells whose it is.
struct ShellRefresh {
    QPointer<Velnor_BackendAdmin> shell;
    void operator()() const
    {
        if (shell)
            shell->onOdmRefresh();
    }
};

}  // namespace

// ------------------------------------------------------------------------------------------------
// Left menu

Velnor_BackendMenu::Velnor_BackendMenu(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("backendMenu"));
    setAutoFillBackground(true);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 8, 0, 8);
    m_column->setSpacing(0);
    m_column->addStretch(1);
}

void Velnor_BackendMenu::rebuild(const Json& menu, int selected, const std::function<bool(int)>& shown)
{
    const zo_theme_color& c = zo_theme::theme();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, c.background);
    setPalette(pal);
    // The old rows go later: the pressed row is still handling its click.
    while (m_column->count() > 1) {
        QLayoutItem* item = m_column->takeAt(0);
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    m_items.clear();
    int at = 0;
    bool lastWasDivider = false;
    for (const Json& e : menu) {
        if (jsonString(e, "name") == QLatin1String("-")) {
            // Never first, never after another divider.
            if (m_items.isEmpty() || lastWasDivider)
                continue;
            auto* line = new QWidget(this);
            line->setObjectName(QStringLiteral("menuDivider"));
            auto* lineLayout = new QVBoxLayout(line);
            lineLayout->setContentsMargins(0, 0, 0, 8);
            lineLayout->setSpacing(0);
            auto* rule = new QFrame(line);
            rule->setFixedHeight(1);
            rule->setStyleSheet(QStringLiteral("background:%1;").arg(c.border.name()));
            lineLayout->addWidget(rule);
            m_column->insertWidget(at++, line);
            m_items << -1;
            lastWasDivider = true;
            continue;
        }
        const int id = e.value("id", 0);
        if (!shown(id))
            continue;
        const QString name = jsonString(e, "name");
        const zo_choice_look look = zo_theme::choice(id == selected);
        const QColor color = look.ink;
        auto* row = new QPushButton(this);
        row->setObjectName(QStringLiteral("menu_%1").arg(id));
        row->setFixedHeight(50);
        row->setCursor(Qt::PointingHandCursor);
        row->setFlat(true);
        row->setToolTip(name);
        row->setAccessibleName(name);
        row->setProperty("chosenEntry", id == selected);
        // The chosen entry stands on a row of its own colour (the selected grey in the dark
        // theme, a tint in the light one) in bold, so it never reads as a disabled one; the
        // pointer over it leaves that colour, over another entry it tints the row.
        const QString chosenFill = look.fill.alpha() ? look.fill.name() : c.panel.name();
        row->setStyleSheet(id == selected ? QStringLiteral("QPushButton{border:none;border-radius:8px;margin:3px 4px;background:%1;text-align:left;}").arg(chosenFill)
                                          : QStringLiteral("QPushButton{border:none;background:transparent;text-align:left;}"
                                                           "QPushButton:hover{background:%1;}")
                                                .arg(c.bubble.name()));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(16, 0, 8, 0);
        h->setSpacing(8);
        auto* icon = new QLabel(row);
        icon->setPixmap(menuGlyph(toQString(e.value("icon", std::string())), color));
        icon->setFixedSize(24, 24);
        h->addWidget(icon);
        auto* label = new ElidedLabel(name, row);
        label->setObjectName(QStringLiteral("menuLabel"));
        QFont f = label->font();
        f.setPixelSize(19);
        f.setBold(id == selected);
        label->setFont(f);
        label->setStyleSheet(QStringLiteral("color:%1;").arg(color.name()));
        h->addWidget(label, 1);
        for (QLabel* l : {icon, static_cast<QLabel*>(label)})
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(row, &QPushButton::clicked, this, [this, id] { emit chosen(id); });
        m_column->insertWidget(at++, row);
        m_items << id;
        lastWasDivider = false;
    }
}

// ------------------------------------------------------------------------------------------------
// Drag bar

Velnor_BackendDragBar::Velnor_BackendDragBar(QWidget* reference, QWidget* parent) : QWidget(parent), m_reference(reference)
{
    setObjectName(QStringLiteral("dragBar"));
    setCursor(Qt::SizeHorCursor);
}

void Velnor_BackendDragBar::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void Velnor_BackendDragBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPointF inReference = m_reference->mapFromGlobal(event->globalPosition());
    emit dragged(inReference.x());
}

void Velnor_BackendDragBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), zo_theme::theme().splitter);
}

// ------------------------------------------------------------------------------------------------
// Shell

Json Velnor_BackendAdmin::menuList()
{
    Json menu = Json::array();
    menu.push_back(entry(QStringLiteral("首页"), QStringLiteral("Home"), "home", 1));
    menu.push_back(divider());
    menu.push_back(entry(QStringLiteral("用户管理"), QStringLiteral("User Management"), "supervised_user_circle", 2));
    menu.push_back(entry(QStringLiteral("设备管理"), QStringLiteral("Device Management"), "device_hub", 3));
    menu.push_back(entry(QStringLiteral("员工账户管理"), QStringLiteral("Employee Account Management"), "verified_user", 4));
    menu.push_back(entry(QStringLiteral("商品管理"), QStringLiteral("Product Management"), "production_quantity_limits", 5));
    menu.push_back(divider());
    menu.push_back(entry(QStringLiteral("订单管理"), QStringLiteral("Order Management"), "reorder", 6));
    menu.push_back(entry(QStringLiteral("下级分成管理"), QStringLiteral("Subordinate Commission Management"), "move_down", 7));
    menu.push_back(divider());
    menu.push_back(entry(QStringLiteral("经销商管理"), QStringLiteral("Dealer Management"), "dashboard_customize", 9));
    menu.push_back(divider());
    menu.push_back(entry(QStringLiteral("系统设置"), QStringLiteral("System Settings"), "settings", 10));
    return menu;
}

bool Velnor_BackendAdmin::entryShown(const Velnor_API* api, int id)
{
    for (const Json& row : api->menuFilter)
        if (row.is_array() && !row.empty() && row[0].is_number_integer() && row[0].get<int>() == id)
            return true;
    return api->isBackendUser;
}

qreal Velnor_BackendAdmin::clampLeftWidth(qreal x, qreal total)
{
    // The menu keeps room for its icons, the page room for a narrow table; a body too small for
    // both splits it anywhere, never giving either side less than nothing.
    qreal lo = 120;
    qreal hi = total - 240;
    if (hi < lo) {
        lo = 0;
        hi = std::max<qreal>(0, total);
    }
    return std::clamp(x, lo, hi);
}

Velnor_BackendAdmin::Velnor_BackendAdmin(Velnor_API* api, QString title, QWidget* parent)
    : QWidget(parent), m_api(api), m_title(std::move(title))
{
    setObjectName(QStringLiteral("Velnor_BackendAdmin"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Title bar: menu button (narrow windows), title, the user row.
    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName(QStringLiteral("backendTitleBar"));
    m_titleBar->setMinimumHeight(40);
    auto* bar = new QHBoxLayout(m_titleBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(8);
    m_menuButton = new QToolButton(m_titleBar);
    m_menuButton->setObjectName(QStringLiteral("menuButton"));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setIcon(zoIcon(ZoIcon::Menu));
    m_menuButton->setIconSize(QSize(24, 24));
    m_menuButton->setToolTip(zhen(QStringLiteral("菜单"), QStringLiteral("Menu")));
    m_menuButton->hide();
    bar->addWidget(m_menuButton);
    m_titleLabel = zoPlain(new QLabel(m_title, m_titleBar));
    m_titleLabel->setObjectName(QStringLiteral("backendTitle"));
    QFont tf = m_titleLabel->font();
    tf.setPointSize(14);
    m_titleLabel->setFont(tf);
    m_titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_titleLabel->setMinimumWidth(40);
    bar->addWidget(m_titleLabel, 1);
    m_userRowHolder = new QWidget(m_titleBar);
    auto* holder = new QHBoxLayout(m_userRowHolder);
    holder->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(m_userRowHolder);
    column->addWidget(m_titleBar);

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("backendBody"));
    m_body->installEventFilter(this);
    column->addWidget(m_body, 1);
    m_menu = new Velnor_BackendMenu(m_body);
    connect(m_menu, &Velnor_BackendMenu::chosen, this, &Velnor_BackendAdmin::select);
    m_dragBar = new Velnor_BackendDragBar(m_body, m_body);
    connect(m_dragBar, &Velnor_BackendDragBar::dragged, this, &Velnor_BackendAdmin::dragTo);
    m_drawer = new ZoDrawer(m_body, int(kStartLeftWidth));
    connect(m_menuButton.data(), &QToolButton::clicked, this, [this] {
        if (m_narrow)
            m_drawer->open();
    });

    // init: the shell's rebuild goes in the client's slot; the start page is the menu filter's
    // first entry when it has one.
    m_api->onOdmRefresh = ShellRefresh{this};
    if (!m_api->menuFilter.empty() && m_api->menuFilter[0].is_array() && !m_api->menuFilter[0].empty() &&
        m_api->menuFilter[0][0].is_number_integer())
        m_selectedId = m_api->menuFilter[0][0].get<int>();
    connect(&rootStore(), &RootStore::themeChanged, this, [this] {
        applyTheme();
        BuildLeftbar();  // the menu's entries take their colours when they are made
    });
    rebuild();
}

Velnor_BackendAdmin::~Velnor_BackendAdmin()
{
    // Only the shell's own rebuild leaves the slot; one installed after it stays.
    if (auto* installed = m_api->onOdmRefresh.target<ShellRefresh>(); installed && installed->shell == this)
        m_api->onOdmRefresh = nullptr;
    // The title bar lent to the full page's app bar goes with the shell.
    if (m_titleBar && m_titleBar->parent() != this)
        delete m_titleBar;
}

QToolButton* Velnor_BackendAdmin::menuButton() const
{
    return m_menuButton;
}

void Velnor_BackendAdmin::onOdmRefresh()
{
    rebuild();
}

void Velnor_BackendAdmin::SwitchDarkLight()
{
    rootStore().dispatch(ChangeThemeEvent());
    rebuild();
}

void Velnor_BackendAdmin::select(int id)
{
    // The page on show chosen again (the rest of a double click) changes nothing.
    if (id == m_selectedId && m_page && m_pageId == id)
        return;
    m_selectedId = id;
    rebuild();
}

void Velnor_BackendAdmin::dragTo(qreal x)
{
    if (m_narrow)
        return;
    m_leftWidth = clampLeftWidth(x, m_totalWidth);
    m_rightWidth = m_totalWidth - m_leftWidth;
    layoutBody();
}

void Velnor_BackendAdmin::rebuild()
{
    m_menuList = menuList();
    BuildLeftbar();
    rebuildUserRow();
    applyTheme();
    if (m_pageId != m_selectedId || !m_page) {
        // The page chosen before goes now, and with it whatever of it listens to the client
        // (its dealer-change reload): it hears no change from here on. Only the shell replaces
        // its page (a menu entry, the drawer), never a handler of the page itself.
        delete m_page.data();
        m_page = BuildRight(m_selectedId);
        m_page->setParent(m_body);
        m_page->show();
        m_drawer->raise();  // an open drawer stays above the page chosen in it
        m_pageId = m_selectedId;
    }
    print(QString(35, QLatin1Char('-')) + QString::number(m_selectedId));
    layoutBody();
}

void Velnor_BackendAdmin::BuildLeftbar()
{
    const Velnor_API* api = m_api;
    m_menu->rebuild(m_menuList, m_selectedId, [api](int id) { return entryShown(api, id); });
}

QWidget* Velnor_BackendAdmin::BuildRight(int id)
{
    switch (id) {
    case 1:
        return new Velnor_Backend_Dashboard(m_api);
    case 2:
        return new Velnor_Backend_Users(m_api);
    case 3:
        return new Velnor_Backend_Devices(m_api);
    case 4:
        return new Velnor_Backend_Employee(m_api);
    case 5:
        return new Velnor_Backend_Products(m_api);
    case 6:
        return new Velnor_Backend_Orders(m_api);
    case 9:
        return new Velnor_ODMManager(m_api);
    case 10:
        return new Velnor_Backend_Setup(m_api);
    default: {
        auto* empty = new QWidget();
        empty->setObjectName(QStringLiteral("emptyPage"));
        return empty;
    }
    }
}

void Velnor_BackendAdmin::rebuildUserRow()
{
    if (!m_userRowHolder)
        return;
    // The old row goes later: its dealer selector may be what started this rebuild.
    if (m_userRow) {
        m_userRow->hide();
        m_userRow->deleteLater();
    }
    QPointer<Velnor_BackendAdmin> self(this);
    m_userRow = getUserMenu(
        m_api,
        [self] {
            if (self)
                self->SwitchDarkLight();
        },
        true, m_userRowHolder);
    m_userRowHolder->layout()->addWidget(m_userRow);
}

void Velnor_BackendAdmin::applyTheme()
{
    const zo_theme_color& c = zo_theme::theme();
    QPalette pal = zo_theme::pagePalette(palette());
    pal.setColor(QPalette::PlaceholderText, zo_theme::mutedText());  // 4.5:1 on the page in both themes
    setPalette(pal);
    if (m_titleLabel)
        m_titleLabel->setStyleSheet(QStringLiteral("color:%1;").arg(c.text.name()));
    if (m_menuButton)
        m_menuButton->setIcon(zoIcon(ZoIcon::Menu, c.text));
    m_dragBar->update();
}

bool Velnor_BackendAdmin::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_body && event->type() == QEvent::Resize)
        layoutBody();
    return QWidget::eventFilter(watched, event);
}

void Velnor_BackendAdmin::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutBody();
}

void Velnor_BackendAdmin::layoutBody()
{
    const bool narrow = width() < kNarrowBelow;
    if (narrow != m_narrow || (narrow && m_drawer->content() != m_menu) || (!narrow && m_menu->parent() != m_body)) {
        m_narrow = narrow;
        if (narrow) {
            m_drawer->setContent(m_menu);
        } else {
            if (m_drawer->content() == m_menu)
                m_drawer->takeContent();
            m_drawer->close();
            m_menu->setParent(m_body);
            m_menu->show();
        }
    }
    if (m_menuButton)
        m_menuButton->setVisible(narrow);
    const int w = m_body->width();
    const int h = m_body->height();
    m_height = h;
    if (narrow) {
        m_dragBar->hide();
        if (m_page)
            m_page->setGeometry(0, 0, w, h);
        return;
    }
    const qreal total = w - kDragBarWidth;
    if (total != m_totalWidth || m_totalWidth == 0) {
        m_totalWidth = total;
        m_rightWidth = total - m_leftWidth;
    }
    // A window narrower than the dragged menu shows the menu cut to the body; the width the
    // operator chose comes back when the window widens again.
    const int left = int(std::clamp<qreal>(m_leftWidth, 0, std::max<qreal>(0, total)));
    const int right = std::max(0, int(total) - left);
    m_menu->setGeometry(0, 0, left, h);
    m_dragBar->setGeometry(left, 0, kDragBarWidth, h);
    m_dragBar->show();
    m_dragBar->raise();
    if (m_page)
        m_page->setGeometry(left + kDragBarWidth, 0, right, h);
}
