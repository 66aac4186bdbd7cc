#include "af_list_buttons.h"

#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

void AfListButtons::show(bool sharedShown) const
{
    const zo_theme_color& c = zo_theme::theme();
    const QString style = QStringLiteral("QPushButton{color:%1;border:none;padding:4px 8px;}");
    mine->setStyleSheet(style.arg((sharedShown ? c.text : c.selected).name()));
    shared->setStyleSheet(style.arg((sharedShown ? c.selected : c.text).name()));
}

AfListButtons afListButtons(QWidget* parent, QVBoxLayout* column, const QString& mineName, const QString& sharedName,
                            std::function<void(const QString& type)> onPick)
{
    auto* row = new QHBoxLayout();
    auto* mine = new QPushButton(parent);
    mine->setObjectName(mineName);
    mine->setFlat(true);
    auto* shared = new QPushButton(parent);
    shared->setObjectName(sharedName);
    shared->setFlat(true);
    QObject::connect(mine, &QPushButton::clicked, parent, [onPick] { onPick(QString()); });
    QObject::connect(shared, &QPushButton::clicked, parent, [onPick] { onPick(QStringLiteral("SHARED")); });
    row->addWidget(mine);
    row->addWidget(shared);
    row->addStretch();
    column->addLayout(row);
    return {mine, shared};
}
