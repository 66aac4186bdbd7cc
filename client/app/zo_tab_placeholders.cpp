/*
 * Shows one centred line of text in the interface language, held in the middle by equal stretches
 * above and below it; the API, device id and device type passed to the page are ignored.
 */
#include "zo_tab_placeholders.h"

#include "gen_l10n/app_localizations.h"

#include <QLabel>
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
