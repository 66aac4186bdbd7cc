#include "zo_tab_placeholders.h"

#include "common/zo_api.h"
#include "gen_l10n/app_localizations.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QVBoxLayout* centredColumn(QWidget* page, const QString& text)
{
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    auto* label = new QLabel(text, page);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    layout->addStretch();
    return layout;
}
}  // namespace

Velnor_FileList::Velnor_FileList(Velnor_API*, const QString&, const QString&, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Velnor_FileList"));
    centredColumn(this, zhen(QStringLiteral("智能录音"), QStringLiteral("Smart Recording")));
}

Velnor_MeContainer::Velnor_MeContainer(Velnor_API* api, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Velnor_MeContainer"));
    auto* layout = centredColumn(this, zhen(QStringLiteral("我的"), QStringLiteral("Profile")));
    auto* logout = new QPushButton(zhen(QStringLiteral("退出登录"), QStringLiteral("Log out")), this);
    logout->setObjectName(QStringLiteral("logoutButton"));
    layout->insertWidget(2, logout, 0, Qt::AlignCenter);
    connect(logout, &QPushButton::clicked, this, [api] {
        if (api->onLogout)
            api->onLogout(true);
    });
}
