/*
 * Builds the row of two list buttons and colours them for the list shown. The parent owns the
 * buttons and the returned struct only points to them. A press reports the type through onPick and
 * recolours nothing itself, so the caller has to call show(), also once after creation.
 */
#include "af_list_buttons.h"

#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

void AfListButtons::show(bool sharedShown) const
{
    // The current list's button in the chosen entry's colours, on its own rounded fill in the
    // dark theme.
    auto look = [](QPushButton* button, bool current) {
        const zo_choice_look choice = zo_theme::choice(current);
        button->setProperty("chosenEntry", current);
        // QColor::name() leaves out the alpha, so a fully transparent black fill would come out as
        // solid #000000; alpha 0 is therefore written as "transparent".
        button->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:none;border-radius:6px;padding:4px 8px;}")
                                  .arg(choice.ink.name(), choice.fill.alpha() ? choice.fill.name() : QStringLiteral("transparent")));
    };
    look(mine, !sharedShown);
    look(shared, sharedShown);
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
