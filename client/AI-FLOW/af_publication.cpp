/*
 * Maps two checkboxes to one state string and back: empty means unpublished, PUBLISHED ticks the
 * first box and SHARED ticks both, so a shared item counts as published too.
 */
#include "af_publication.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QHBoxLayout>

QString afStateAfterPublish(bool on)
{
    return on ? QStringLiteral("PUBLISHED") : QString();
}

QString afStateAfterPublic(const QString& state, bool on)
{
    // An unpublished item stays unpublished whatever `on` says. Otherwise switching off goes from
    // SHARED back to PUBLISHED, not to the empty state.
    if (state.isEmpty())
        return state;
    return on ? QStringLiteral("SHARED") : QStringLiteral("PUBLISHED");
}

void AfPublicationSwitches::show(const QString& state) const
{
    publish->setChecked(state == QLatin1String("PUBLISHED") || state == QLatin1String("SHARED"));
    makePublic->setChecked(state == QLatin1String("SHARED"));
    makePublic->setEnabled(!state.isEmpty());
}

AfPublicationSwitches afPublicationRow(QWidget* host, QBoxLayout* column)
{
    auto* row = new QHBoxLayout();
    auto* publish = new QCheckBox(QStringLiteral("发布"), host);
    publish->setObjectName(QStringLiteral("publishSwitch"));
    auto* makePublic = new QCheckBox(QStringLiteral("公开"), host);
    makePublic->setObjectName(QStringLiteral("publicSwitch"));
    row->addWidget(publish);
    row->addWidget(makePublic);
    row->addStretch();
    column->addLayout(row);
    return {publish, makePublic};
}
