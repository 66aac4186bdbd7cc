/*
 * Builds a dictionary pen's page, with one tab's content above a bar of four buttons. A tap on the
 * bar reaches _onItemTapped, which deletes the shown tab and has createTab build the chosen one,
 * so only one tab exists at a time and none keeps its state when left. The tabs share the client,
 * device id and name given to the page. The first three can ask to go back, which closes the page,
 * while the settings tab closes it after reporting that the pen was deleted. openSpottingPen
 * creates the page, connects the caller's deletion callback and then shows it.
 */
#include "zo_spotting_pen.h"

#include "study/zo_server_files.h"
#include "zo_spotting_pen_chat.h"
#include "zo_spotting_pen_location.h"
#include "zo_spotting_pen_setup.h"

#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_icons.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_page.h"

#include <QApplication>
#include <QButtonGroup>
#include <iterator>
#include <QHBoxLayout>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

struct SpottingTab {
    ZoIcon icon;
    const char* zh;
    const char* en;
    // Used as the button's object name; it is not shown to the user.
    const char* name;
};

// The position in this table is the button's id and the index createTab switches on, so a
// reordered or added entry needs the same change there.
const SpottingTab kSpottingTabs[] = {
    {ZoIcon::LocationCity, "定位", "Location", "tabLocation"},
    {ZoIcon::History, "学习历史", "Study History", "tabStudyHistory"},
    {ZoIcon::Chat, "聊天", "Chat", "tabChat"},
    {ZoIcon::Person, "设置", "Settings", "tabSettings"},
};

}  // namespace

Velnor_Spotting_Pen::Velnor_Spotting_Pen(Velnor_API* api, QString devid, QString devname, QWidget* parent)
    : QWidget(parent), m_api(api), m_devid(std::move(devid)), m_devname(std::move(devname))
{
    setObjectName(QStringLiteral("Velnor_Spotting_Pen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Holds the current tab only. Its stretch of 1 gives it all the height above the fixed bar.
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_body, 1);

    // The bottom bar: four entries, the same icon whether chosen or not.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("spottingBottomBar"));
    bar->setFixedHeight(60);
    // Lets a plain QWidget paint the background and border from its style sheet.
    bar->setAttribute(Qt::WA_StyledBackground, true);
    zo_theme::follow(bar, [bar] {
        const zo_theme_color& theme = zo_theme::theme();
        bar->setStyleSheet(QStringLiteral("#spottingBottomBar { background: %1; border-top: 1px solid %2; }"
                                          "#spottingBottomBar QToolButton { border: none; color: %3; font-size: 12px; }"
                                          "#spottingBottomBar QToolButton:checked { color: %4; font-weight: bold; }")
                               .arg(theme.panel.name(), theme.border.name(), theme.text.name(), zo_theme::accentText().name()));
    });
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(0);
    m_tabs = new QButtonGroup(this);
    m_tabs->setExclusive(true);
    int index = 0;
    for (const SpottingTab& t : kSpottingTabs) {
        auto* b = new QToolButton(bar);
        b->setObjectName(QLatin1String(t.name));
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setIcon(zoIcon(t.icon));
        b->setIconSize(QSize(24, 24));
        b->setText(zhen(QString::fromUtf8(t.zh), QString::fromUtf8(t.en)));
        b->setCursor(Qt::PointingHandCursor);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        b->setFocusPolicy(Qt::NoFocus);  // the pen chat's input keeps the keyboard
        m_tabs->addButton(b, index++);
        row->addWidget(b, 1);
    }
    column->addWidget(bar);
    // idClicked comes from clicks and not from setChecked, so checking the first button below does
    // not call the slot and the first tab is created by hand.
    connect(m_tabs, &QButtonGroup::idClicked, this, &Velnor_Spotting_Pen::_onItemTapped);

    m_tabs->button(0)->setChecked(true);
    m_current = createTab(0);
    m_body->addWidget(m_current);
}

void Velnor_Spotting_Pen::_onItemTapped(int index)
{
    // Keeps an index outside the table from reaching createTab, whose default case would open the
    // settings tab for it.
    if (index < 0 || index >= int(std::size(kSpottingTabs)))
        return;
    if (auto* b = m_tabs->button(index))
        b->setChecked(true);
    // Tapping the tab already shown keeps it as it is, with its state, instead of building it
    // again.
    if (index == m_selectedIndex && m_current)
        return;
    m_selectedIndex = index;
    // The page shown goes with its state; the chosen tab starts afresh.
    if (m_current) {
        // The old tab is deleted at once, not later, so it is gone before the new one is built.
        // For that reason this must not be called from a signal of the tab itself.
        m_body->removeWidget(m_current);
        m_current->hide();
        delete m_current;
        m_current = nullptr;
    }
    m_current = createTab(index);
    m_body->addWidget(m_current);
    m_current->show();
    // The focus may have gone with the tab that was shown: the keys stay with this page.
    QWidget* focus = QApplication::focusWidget();
    // A focus outside this page, or none at all, is brought back to the page; a new tab that took
    // the focus for one of its own fields keeps it.
    if (!focus || !isAncestorOf(focus))
        setFocus();
}

// Creates the tab as a child of the page, so it is destroyed with the page if still shown. The
// caller puts it into the layout and deletes it on a change of tab.
QWidget* Velnor_Spotting_Pen::createTab(int index)
{
    switch (index) {
    case 0: {
        auto* page = new Velnor_Spotting_pen_Localtion(m_api, m_devid, m_devname, this);
        connect(page, &Velnor_Spotting_pen_Localtion::backRequested, this, &Velnor_Spotting_Pen::closePage);
        return page;
    }
    case 1: {
        auto* page = new Velnor_ServerFile(m_api, m_devid, QStringLiteral("SPOTTING"), m_devname, this);
        connect(page, &Velnor_ServerFile::backRequested, this, &Velnor_Spotting_Pen::closePage);
        return page;
    }
    case 2: {
        auto* page = new Velnor_Spotting_pen_Chat(m_api, m_devid, m_devname, this);
        connect(page, &Velnor_Spotting_pen_Chat::backRequested, this, &Velnor_Spotting_Pen::closePage);
        return page;
    }
    default: {
        auto* page = new Velnor_Spotting_pen_Setup(m_api, m_devid, m_devname, this);
        connect(page, &Velnor_Spotting_pen_Setup::deviceDeleted, this, [this] {
            // Sent before the page closes, so listeners are told while the page still exists.
            emit deviceDeleted();
            closePage();
        });
        return page;
    }
    }
}

void Velnor_Spotting_Pen::closePage()
{
    zoPopPage(this);
}

Velnor_Spotting_Pen* openSpottingPen(QWidget* context, Velnor_API* api, const QString& devid, const QString& devname,
                                     std::function<void()> onDeleted)
{
    auto* page = new Velnor_Spotting_Pen(api, devid, devname);
    // The callback is optional. It is connected before the page is shown, and with the page as
    // context the connection ends when the page is destroyed.
    if (onDeleted)
        QObject::connect(page, &Velnor_Spotting_Pen::deviceDeleted, page, [onDeleted] { onDeleted(); });
    zoPushPage(page, context);
    return page;
}
