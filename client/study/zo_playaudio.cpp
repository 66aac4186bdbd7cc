#include "zo_playaudio.h"
#include "kit/zo_label_text.h"

#include "service/zo_api.h"
#include "kit/zo_common_page.h"
#include "kit/zo_common_toast.h"
#include "kit/zo_icons.h"
#include "service/zo_log.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "zo_study_summary.h"

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

using velnor::print;

namespace {

// The four category icons: a summary sheet, a briefcase, a school building and a house.
QIcon categoryIcon(int i)
{
    static const ZoIcon icons[] = {ZoIcon::Summarize, ZoIcon::Work, ZoIcon::School, ZoIcon::Home};
    return zoIcon(icons[i % 4]);
}

}  // namespace

Velnor_AudioPlayer::Velnor_AudioPlayer(Velnor_API* api, QString devtype, TreeNodePtr node, QString routeDevtype, QWidget* parent)
    : QWidget(parent), m_api(api), m_devtype(std::move(devtype)), m_node(std::move(node))
{
    Q_UNUSED(routeDevtype);
    setObjectName(QStringLiteral("Velnor_AudioPlayer"));
    openSummary = [this](const QString& title, const QString& flow) {
        auto* page = new Velnor_Summary(m_node, m_api, {QStringLiteral("-1"), title, flow});
        pushPage(this, page, title);
    };
    auto* outer = new QHBoxLayout(this);
    auto* box = new QFrame(this);
    box->setFrameShape(QFrame::StyledPanel);
    auto* col = new QVBoxLayout(box);
    auto* heading = new QLabel(zhen(QStringLiteral("学习记录"), QStringLiteral("Study Record")), box);
    QFont f = heading->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.5);
    heading->setFont(f);
    col->addWidget(heading);
    m_text = new QPlainTextEdit(box);
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setPlainText(recordText());
    col->addWidget(m_text, 1);
    outer->addWidget(box, 1);
    m_column = new QVBoxLayout();
    m_column->addStretch(1);
    m_copy = new QToolButton(this);
    m_copy->setObjectName(QStringLiteral("recordCopy"));
    m_copy->setIcon(zoIcon(ZoIcon::Copy));
    m_copy->setToolTip(zhen(QStringLiteral("复制"), QStringLiteral("Copy")));
    m_copy->setAutoRaise(true);
    m_column->addWidget(m_copy);
    outer->addLayout(m_column);
    connect(m_copy, &QToolButton::clicked, this, [this] { copy(); });
    rebuild();
    velnor::startTask(init());
}

QString Velnor_AudioPlayer::recordText() const
{
    return m_node ? m_node->label + QLatin1Char('\n') + m_node->text : QString();
}

void Velnor_AudioPlayer::copy() { copymsg(recordText(), this); }

QCoro::Task<> Velnor_AudioPlayer::init()
{
    QPointer<Velnor_AudioPlayer> self(this);
    const QString devtype = m_devtype;
    co_await m_api->getDeviceFlow(devtype);
    if (self)
        self->rebuild();
}

void Velnor_AudioPlayer::rebuild()
{
    for (auto* b : m_categories)
        b->deleteLater();
    m_categories.clear();
    const Json& list = m_api->deviceFlowList;
    if (!list.is_array())
        return;
    int i = 0;
    for (const Json& cat : list) {
        if (!cat.is_object())
            continue;
        const QString name = jsonString(cat, "name");
        auto* b = new QToolButton(this);
        b->setObjectName(QStringLiteral("flowCategory"));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setIcon(categoryIcon(i));
        b->setText(zoLiteralLabel(name));
        b->setToolTip(name);
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
        b->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(b);
        auto flows = cat.find("flows");
        if (flows != cat.end() && flows->is_array())
            for (const Json& t : *flows) {
                if (!t.is_object())
                    continue;
                const QString flow = jsonString(t, "flow");
                QAction* a = menu->addAction(zoIcon(ZoIcon::Schedule), zoLiteralLabel(jsonString(t, "title")));
                connect(a, &QAction::triggered, this, [this, flow] { chooseTemplate(flow); });
            }
        b->setMenu(menu);
        m_column->insertWidget(i, b);
        m_categories << b;
        ++i;
    }
}

void Velnor_AudioPlayer::chooseTemplate(const QString& flow)
{
    // The first template with this id opens, once, even when it is listed in several categories.
    const Json& list = m_api->deviceFlowList;
    if (!list.is_array())
        return;
    for (const Json& cat : list) {
        auto flows = cat.is_object() ? cat.find("flows") : cat.end();
        if (!cat.is_object() || flows == cat.end() || !flows->is_array())
            continue;
        for (const Json& t : *flows) {
            print(jsonString(t, "title") + QStringLiteral(" --- ") + flow);
            if (t.is_object() && jsonString(t, "flow") == flow) {
                if (openSummary)
                    openSummary(jsonString(t, "title"), flow);
                return;
            }
        }
    }
}
