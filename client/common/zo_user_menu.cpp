/*
 * Builds the row of user controls: a dealer drop-down for backend users in backend mode, the
 * avatar button with its menu, and the theme switch at the right end. Colours, name, dealer list
 * and brightness are read once while the row is built, so a later change shows only in a newly
 * built row. The handlers keep the plain api pointer, so the api has to outlive the row.
 */
#include "zo_user_menu.h"

#include "zo_api.h"
#include "zo_avatar.h"
#include "zo_globalvar.h"
#include "gen_l10n/app_localizations.h"
#include "state/root_state.h"
#include "common/zo_icons.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <cmath>

namespace {

// The switch's picture in the theme's text colour: a sun with rays (back to light) or a crescent
// moon (to dark), drawn here so it shows whatever fonts the system has.
QIcon themeSwitchIcon(bool sun)
{
    constexpr int kSize = 48;  // drawn at twice the shown size, for sharp edges at 2x scale too
    QPixmap pm(kSize, kSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = zo_theme::theme().text;
    const QPointF centre(kSize / 2.0, kSize / 2.0);
    if (sun) {
        p.setPen(QPen(ink, 4, Qt::SolidLine, Qt::RoundCap));
        // Eight rays, 45 degrees apart, each from 15 to 21 pixels off the centre. The round cap of
        // the 4 pixel pen adds 2, so a ray ends at 23, inside the half size of 24, and a gap stays
        // around the disc of radius 9.
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            const QPointF dir(std::cos(a), std::sin(a));
            p.drawLine(centre + dir * 15, centre + dir * 21);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(centre, 9, 9);
    } else {
        // The crescent is a disc of radius 18 less one of radius 15 whose centre lies 10 to the
        // right and 8 up, which leaves the thick side at the lower left.
        QPainterPath moon;
        moon.addEllipse(centre, 18, 18);
        QPainterPath bite;
        bite.addEllipse(centre + QPointF(10, -8), 15, 15);
        p.fillPath(moon.subtracted(bite), ink);
    }
    return QIcon(pm);
}

QComboBox* dealerSelector(Velnor_API* api, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("dealerSelector"));
    // In the title bar's own colours: the app bar is the page's background.
    const zo_theme_color& c = zo_theme::theme();
    box->setStyleSheet(QStringLiteral("QComboBox{color:%1;background:%2;border:1px solid %3;border-radius:4px;padding:2px 8px;}"
                                      "QComboBox QAbstractItemView{background:%2;color:%1;selection-background-color:%4;}")
                           .arg(c.text.name(), c.background.name(), c.border.name(), c.bubble.name()));
    box->setMinimumWidth(160);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Stays -1, which shows no selection, when no entry has the id of the selected dealer.
    int current = -1;
    const Json& list = api->topOdmList;
    for (size_t i = 0; list.is_array() && i < list.size(); ++i) {
        const Json& entry = list[i];
        box->addItem(jsonString(entry, "name"));
        // The ids are compared as JSON values, so a number 7 does not match a text "7". The entry
        // is const, and operator[] on a const object needs the key to exist, hence the contains()
        // tests first. If two entries share the id, the last one wins.
        if (api->selectedOdm.is_object() && api->selectedOdm.contains("id") && entry.is_object() && entry.contains("id") &&
            entry["id"] == api->selectedOdm["id"])
            current = int(i);
    }
    box->setCurrentIndex(current);
    // activated comes only from the user's choice, so setting the index above never selects a
    // dealer by itself.
    QObject::connect(box, &QComboBox::activated, box, [api](int index) {
        // The list is read again at the time of the choice and may be shorter than when the box
        // was filled, so the index is checked against its present size.
        if (!api->topOdmList.is_array() || index < 0 || size_t(index) >= api->topOdmList.size())
            return;
        // A copy, so the entry stays valid even if the list is replaced during selectOdm().
        const Json entry = api->topOdmList[size_t(index)];
        api->selectOdm(entry);
    });
    return box;
}

QToolButton* userButton(Velnor_API* api, QWidget* parent)
{
    const zo_theme_color& c = zo_theme::theme();
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("userMenuButton"));
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator{image:none;}"));
    auto* face = new QHBoxLayout(button);
    face->setContentsMargins(4, 2, 4, 2);
    face->setSpacing(10);
    auto* avatar = new ZoAvatar(32, button);
    // The avatar and the name lie on top of the button; letting the mouse through makes a click on
    // them reach the button and open its menu.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatar->setUrl(api->avatarUrl);
    face->addWidget(avatar);
    auto* name = new QLabel(button);
    name->setObjectName(QStringLiteral("userName"));
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QString full = jsonString(api->userInfo, "username");
    name->setStyleSheet(QStringLiteral("color:%1;").arg(c.text.name()));  // readable in the dark theme too
    // A name wider than 140 pixels is cut with an ellipsis; the tool tip keeps it whole.
    name->setText(name->fontMetrics().elidedText(full, Qt::ElideRight, 140));
    name->setToolTip(full);
    face->addWidget(name);
    // A tool button's own size hint counts its text and icon but not the layout inside it, so the
    // room for avatar and name is set here.
    button->setMinimumSize(face->sizeHint());

    auto* menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("userMenu"));
    if (api->backendMode) {
        // Neither has an action on this service yet: shown, but not offered as if they worked.
        QAction* wechat = menu->addAction(zoIcon(ZoIcon::Settings, c.menuIcon), zhen(QStringLiteral("绑定微信"), QStringLiteral("Bind WeChat")));
        wechat->setData(QStringLiteral("wechat"));
        wechat->setEnabled(false);
        QAction* password = menu->addAction(zoIcon(ZoIcon::Settings, c.menuIcon), QStringLiteral("修改密码"));
        password->setData(QStringLiteral("changepwd"));
        password->setEnabled(false);
    }
    QAction* exit = menu->addAction(zoIcon(ZoIcon::Close, c.deleteIcon), QStringLiteral("退出登录"));
    exit->setData(QStringLiteral("exit"));
    QObject::connect(exit, &QAction::triggered, button, [api] {
        // Looked up when the action is chosen, so a handler set after the menu was built is still
        // called.
        if (api->onLogout)
            api->onLogout(true);
    });
    // setMenu() does not take ownership; the menu is freed with the button because it was created
    // as its child.
    button->setMenu(menu);
    return button;
}

}  // namespace

QWidget* getUserMenu(Velnor_API* api, std::function<void()> onThemeToggle, bool showUser, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("userMenuRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (api->isBackendUser && api->backendMode)
        layout->addWidget(dealerSelector(api, row));
    if (showUser)
        layout->addWidget(userButton(api, row));
    // The stretch takes the spare width and pushes the theme switch to the right end.
    layout->addStretch();
    auto* theme = new QToolButton(row);
    theme->setObjectName(QStringLiteral("themeSwitch"));
    theme->setAutoRaise(true);
    const bool dark = rootStore().state().theme.brightness == Brightness::Dark;
    // The sun while dark (back to light), the moon while light.
    theme->setText(dark ? QStringLiteral("☀") : QStringLiteral("☾"));
    theme->setToolTip(dark ? zhen(QStringLiteral("浅色模式"), QStringLiteral("Light mode")) : zhen(QStringLiteral("深色模式"), QStringLiteral("Dark mode")));
    theme->setIcon(themeSwitchIcon(dark));
    theme->setIconSize(QSize(24, 24));
    theme->setToolButtonStyle(Qt::ToolButtonIconOnly);
    QObject::connect(theme, &QToolButton::clicked, row, [onThemeToggle] {
        if (onThemeToggle)
            onThemeToggle();
    });
    layout->addWidget(theme);
    return row;
}
