/*
 * Assembles one row of title-bar controls from the state held in `Velnor_API` at the moment of the
 * call. getUserMenu lays the row out and asks the two local helpers for the dealer box and the
 * user button when the flags call for them. Choices travel back through the api object: a picked
 * dealer goes to selectOdm, a confirmed exit to onLogout, while the theme switch calls the
 * function handed in. The handlers keep the raw api pointer, so it has to outlive the row.
 */
#include "zo_user_menu.h"

#include "service/zo_api.h"
#include "zo_avatar.h"
#include "service/zo_globalvar.h"
#include "zo_theme.h"
#include "gen_l10n/app_localizations.h"
#include "state/root_state.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_icons.h"
#include "service/zo_task.h"

#include "zo_plain_text.h"
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <cmath>

namespace {

QComboBox* dealerSelector(Velnor_API* api, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("dealerSelector"));
    // The dealers' names in bold white on the accent colour, in the list and in the box; in the
    // light theme on a deeper shade of its blue, on which white reads at 4.5:1.
    zo_theme::follow(box, [box] {
        zo_theme_color c = zo_theme::theme();
        // c is a copy, so the deeper accent stays within this box and the shared theme keeps its
        // own.
        if (rootStore().state().theme.brightness != Brightness::Dark)
            c.accent = QColor(0xFF1976D2u);
        // One arg call fills both places of %1. darker(130) divides the colour's brightness by
        // 1.3, leaving the selected row at about 77% of the accent.
        box->setStyleSheet(QStringLiteral("QComboBox{color:white;background:%1;border:none;border-radius:4px;padding:2px 8px;font-weight:bold;}"
                                          "QComboBox::drop-down{border:none;width:16px;}"
                                          "QComboBox QAbstractItemView{background:%1;color:white;selection-background-color:%2;"
                                          "selection-color:white;outline:none;}")
                               .arg(c.accent.name(), c.accent.darker(130).name()));
    });
    box->setMinimumWidth(160);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Stays -1 when no entry carries the selected dealer's id; should several carry it, the last
    // one wins.
    int current = -1;
    const Json& list = api->topOdmList;
    for (size_t i = 0; list.is_array() && i < list.size(); ++i) {
        const Json& entry = list[i];
        box->addItem(jsonString(entry, "name"));
        if (api->selectedOdm.is_object() && api->selectedOdm.contains("id") && entry.is_object() && entry.contains("id") &&
            entry["id"] == api->selectedOdm["id"])
            current = int(i);
    }
    // Needed even for -1: a combo box makes its first added item current by itself, which would
    // show a dealer nobody had selected.
    box->setCurrentIndex(current);
    // activated fires on the user's choice only, so setting the index above does not select a
    // dealer again.
    QObject::connect(box, &QComboBox::activated, box, [api](int index) {
        // The list is read afresh when the user picks and may have changed since the box was
        // filled, so the index is checked against its present size.
        if (!api->topOdmList.is_array() || index < 0 || size_t(index) >= api->topOdmList.size())
            return;
        // A copy, so the entry stays valid even if the list is replaced during the call.
        const Json entry = api->topOdmList[size_t(index)];
        api->selectOdm(entry);
    });
    return box;
}

QToolButton* userButton(Velnor_API* api, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("userMenuButton"));
    button->setAutoRaise(true);
    auto* face = new QHBoxLayout(button);
    face->setContentsMargins(4, 2, 4, 2);
    face->setSpacing(10);
    auto* avatar = new ZoAvatar(32, button);
    // Picture and name let the mouse through, so a click on either lands on the button beneath.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatar->setUrl(api->avatarUrl);
    face->addWidget(avatar);
    auto* name = zoPlain(new QLabel(button));
    name->setObjectName(QStringLiteral("userName"));
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QString full = jsonString(api->userInfo, "username");
    zo_theme::follow(name, [name] { name->setStyleSheet(QStringLiteral("color:%1;").arg(zo_theme::theme().text.name())); });
    // Names wider than 140 pixels end in an ellipsis; the tooltip keeps the whole name.
    name->setText(name->fontMetrics().elidedText(full, Qt::ElideRight, 140));
    name->setToolTip(full);
    face->addWidget(name);
    // A tool button takes its size hint from its own icon and text, both unset here, so the
    // layout's hint has to keep picture and name from being cut.
    button->setMinimumSize(face->sizeHint());

    auto* menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("userMenu"));
    setMenuRows(menu, 36, 16, 14);
    if (api->backendMode) {
        // Choosing either only closes the menu.
        QAction* wechat = menu->addAction(zoIcon(ZoIcon::Settings, &zo_theme_color::menuIcon), zhen(QStringLiteral("绑定微信"), QStringLiteral("Bind WeChat")));
        wechat->setData(QStringLiteral("wechat"));
        QAction* password = menu->addAction(zoIcon(ZoIcon::Settings, &zo_theme_color::menuIcon), QStringLiteral("修改密码"));
        password->setData(QStringLiteral("changepwd"));
    }
    QAction* exit = menu->addAction(zoIcon(ZoIcon::Logout, &zo_theme_color::deleteIcon), QStringLiteral("退出登录"));
    exit->setData(QStringLiteral("exit"));
    // The menu's button turns from the user's Confirm until the sign-out has ended.
    QObject::connect(exit, &QAction::triggered, button, [api, button] {
        // Without a sign-out handler the row only closes the menu.
        if (api->onLogout)
            velnor::startTask(api->onLogout(true, button));
    });
    // The menu opens 40 pixels below the button's top.
    QObject::connect(button, &QToolButton::clicked, menu, [button, menu] { menu->popup(button->mapToGlobal(QPoint(0, 40))); });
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
    // The stretch takes the spare width, which pushes the theme switch to the right end.
    layout->addStretch();
    auto* theme = new QToolButton(row);
    theme->setObjectName(QStringLiteral("themeSwitch"));
    theme->setAutoRaise(true);
    // Read once: icon, glyph and tooltip keep this value until the row is built anew.
    const bool dark = rootStore().state().theme.brightness == Brightness::Dark;
    // The sun while dark (back to light), the moon while light.
    theme->setIcon(zoIcon(dark ? ZoIcon::LightMode : ZoIcon::DarkMode));
    theme->setProperty("glyph", dark ? QStringLiteral("light_mode") : QStringLiteral("dark_mode"));
    theme->setIconSize(QSize(24, 24));
    theme->setToolTip(dark ? zhen(QStringLiteral("浅色模式"), QStringLiteral("Light mode")) : zhen(QStringLiteral("深色模式"), QStringLiteral("Dark mode")));
    theme->setToolButtonStyle(Qt::ToolButtonIconOnly);
    theme->setAccessibleName(theme->toolTip());
    QObject::connect(theme, &QToolButton::clicked, row, [onThemeToggle] {
        if (onThemeToggle)
            onThemeToggle();
    });
    layout->addWidget(theme);
    return row;
}
