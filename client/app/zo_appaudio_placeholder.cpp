#include "zo_appaudio_placeholder.h"

#include "common/zo_common_controls.h"
#include "gen_l10n/app_localizations.h"
#include "common/zo_icons.h"

#include <QLabel>
#include <QVBoxLayout>

Velnor_AppAudioPlaceholder::Velnor_AppAudioPlaceholder(Velnor_API*, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("voicePage"));
    auto* layout = new QVBoxLayout(this);
    auto* back = new Zo_IconButton(40, 40, zoIcon(ZoIcon::Back), 24, [this] { emit leave(); }, this);
    back->setObjectName(QStringLiteral("voiceBack"));
    layout->addWidget(back, 0, Qt::AlignLeft);
    auto* label = new QLabel(zhen(QStringLiteral("语音对话"), QStringLiteral("Voice conversation")), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label, 1);
}
