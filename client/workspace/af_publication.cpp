/*
 * Turns the two publication switches into the state text and back. The first two functions give
 * the new state after a tap, and show() puts a state on the switches, so a page passes the result
 * of the one to the other.
 */
#include "af_publication.h"

#include "gen_l10n/app_localizations.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QHBoxLayout>

QString afStateAfterPublish(bool on)
{
    // Switching off gives the private state even from "SHARED", so unpublishing also ends being
    // public.
    return on ? QStringLiteral("PUBLISHED") : QString();
}

QString afStateAfterPublic(const QString& state, bool on)
{
    if (state.isEmpty())
        return state;
    // Switching off steps back to "PUBLISHED", not to private.
    return on ? QStringLiteral("SHARED") : QStringLiteral("PUBLISHED");
}

void AfPublicationSwitches::show(const QString& state) const
{
    // A shared state counts as published too, so "SHARED" checks both boxes. setChecked() emits
    // toggled() on a change but not clicked().
    publish->setChecked(state == QLatin1String("PUBLISHED") || state == QLatin1String("SHARED"));
    makePublic->setChecked(state == QLatin1String("SHARED"));
    makePublic->setEnabled(!state.isEmpty());
}

QString afPublishLabel(bool translated)
{
    return translated ? zhen(QStringLiteral("发布"), QStringLiteral("Publish")) : QStringLiteral("发布");
}

QString afPublicLabel(bool translated)
{
    return translated ? zhen(QStringLiteral("公开"), QStringLiteral("Make Public")) : QStringLiteral("公开");
}

AfPublicationSwitches afPublicationRow(QWidget* host, QBoxLayout* column, bool translated)
{
    auto* row = new QHBoxLayout();
    auto* publish = new QCheckBox(afPublishLabel(translated), host);
    publish->setObjectName(QStringLiteral("publishSwitch"));
    auto* makePublic = new QCheckBox(afPublicLabel(translated), host);
    makePublic->setObjectName(QStringLiteral("publicSwitch"));
    row->addWidget(publish);
    row->addWidget(makePublic);
    row->addStretch();
    column->addLayout(row);
    return {publish, makePublic};
}
