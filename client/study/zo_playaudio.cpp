/*
 * Shows a study record read-only, with a floating column of buttons that copy it or open a summary
 * of it from a template. The constructor builds the widgets, makes the category buttons from the
 * list m_api already holds, and starts init, which asks for the device's flows and then rebuilds
 * the buttons. Picking a template in a category's menu leads through chooseTemplate to
 * openSummary. The column lies outside the layouts, so placeActions sets its position and the
 * text's right margin whenever eventFilter sees the text box or its viewport change.
 */
#include "zo_playaudio.h"
#include "kit/zo_label_text.h"

#include "service/zo_api.h"
#include "kit/zo_common_page.h"
#include "kit/zo_common_toast.h"
#include "kit/zo_icons.h"
#include "kit/zo_theme.h"
#include "service/zo_log.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "zo_study_summary.h"

#include <QFont>
#include <algorithm>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

using velnor::print;

namespace {

// The four category icons: a summary sheet, a briefcase, a school building and a house.
QIcon categoryIcon(int i)
{
    static const ZoIcon icons[] = {ZoIcon::Summarize, ZoIcon::Work, ZoIcon::School, ZoIcon::Home};
    // Icons repeat after four: the fifth category, i = 4, gets the first one again.
    return zoIcon(icons[i % 4]);
}

// A round button: its icon in a circle outlined in the controls' colour (the accent's under the
// pointer or with the keyboard), and, when it has a name, the name in bold under the circle. The
// colours are the theme's when it paints.
class StudyRoundButton : public QToolButton {
public:
    static constexpr int kCircle = 48;
    static constexpr int kMaxWidth = 120;

    StudyRoundButton(const QIcon& icon, const QString& name, QWidget* parent) : QToolButton(parent), m_name(name)
    {
        setIcon(icon);
        setIconSize(QSize(24, 24));
        setText(zoLiteralLabel(name));
        setCursor(Qt::PointingHandCursor);
        // Repaints the button as the pointer enters and leaves, which the lit outline in
        // paintEvent depends on.
        setAttribute(Qt::WA_Hover);
        if (!name.isEmpty()) {
            QFont f = font();
            f.setBold(true);
            setFont(f);
        }
    }

    QSize sizeHint() const override
    {
        if (m_name.isEmpty())
            return {kCircle, kCircle};
        const QFontMetrics fm(font());
        // The name's width plus 8, held between 48 and 120: a name 60 wide gives 68, one 20 wide
        // gives 48, and one 130 wide gives 120 and is cut with an ellipsis when painted.
        return {qBound(kCircle, fm.horizontalAdvance(m_name) + 8, kMaxWidth), kCircle + 4 + fm.height()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const zo_theme_color& theme = zo_theme::theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool lit = isEnabled() && (underMouse() || hasFocus() || isDown());
        const qreal pen = hasFocus() ? 2 : 1;
        // The pen is centred on the ellipse's edge, so the circle shrinks by half the pen's width
        // on each side. With focus the pen is 2 and the 48 square becomes 46, which keeps the
        // outline from being clipped at the widget's top.
        const QRectF circle(QRectF((width() - kCircle) / 2.0, 0, kCircle, kCircle).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2));
        p.setPen(QPen(lit ? zo_theme::accentText() : zo_theme::controlOutline(), pen));
        p.setBrush(isDown() ? theme.bubble : theme.panel);
        p.drawEllipse(circle);
        const QRect iconBox(QPoint(0, 0), iconSize());
        icon().paint(&p, iconBox.translated(circle.center().toPoint() - iconBox.center()), Qt::AlignCenter,
                     isEnabled() ? QIcon::Normal : QIcon::Disabled);
        if (!m_name.isEmpty()) {
            p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
            p.setFont(font());
            const QRect line(0, kCircle + 4, width(), height() - kCircle - 4);
            p.drawText(line, Qt::AlignHCenter | Qt::AlignTop, fontMetrics().elidedText(m_name, Qt::ElideRight, width()));
        }
    }
    // The name under the circle takes clicks too, not just the circle.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    QString m_name;
};

// The record's text box, whose text keeps clear of the column of buttons floating over its right
// edge.
class StudyRecordText : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    // setViewportMargins is protected in QAbstractScrollArea, so the player reaches it through
    // this subclass.
    void keepClearOnTheRight(int width) { setViewportMargins(0, 0, width, 0); }
};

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
    m_text = new StudyRecordText(box);
    m_text->setObjectName(QStringLiteral("recordText"));
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setPlainText(recordText());
    col->addWidget(m_text, 1);
    outer->addWidget(box, 1);
    // Floating at the text box's right edge: the categories from the top, Copy at the bottom.
    m_actions = new QWidget(box);
    m_actions->setObjectName(QStringLiteral("recordActions"));
    m_column = new QVBoxLayout(m_actions);
    m_column->setContentsMargins(0, 8, 0, 8);
    m_column->setSpacing(8);
    // rebuild inserts its buttons from index 0 on, ahead of this stretch, which takes up the spare
    // height and pushes Copy down.
    m_column->addStretch(1);
    m_copy = new StudyRoundButton(zoIcon(ZoIcon::Copy), QString(), m_actions);
    m_copy->setObjectName(QStringLiteral("recordCopy"));
    m_copy->setToolTip(zhen(QStringLiteral("复制"), QStringLiteral("Copy")));
    m_column->addWidget(m_copy, 0, Qt::AlignHCenter);
    connect(m_copy, &QToolButton::clicked, this, [this] { copy(); });
    m_text->installEventFilter(this);
    m_text->viewport()->installEventFilter(this);  // resized as the scroll bar comes and goes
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
    // The widget may be destroyed while the request runs, so after the co_await it is reached only
    // through this pointer. The device type is copied into the coroutine for the same reason.
    QPointer<Velnor_AudioPlayer> self(this);
    const QString devtype = m_devtype;
    co_await m_api->getDeviceFlow(devtype);
    if (self)
        self->rebuild();
}

void Velnor_AudioPlayer::rebuild()
{
    // The buttons go once control is back in the event loop, so one still handling an event is not
    // destroyed under itself.
    for (auto* b : m_categories)
        b->deleteLater();
    m_categories.clear();
    const Json& list = m_api->deviceFlowList;
    if (!list.is_array())
        return;
    // Counts buttons made, not entries read, so a skipped entry leaves no gap in the column or in
    // the run of icons.
    int i = 0;
    for (const Json& cat : list) {
        if (!cat.is_object())
            continue;
        const QString name = jsonString(cat, "name");
        auto* b = new StudyRoundButton(categoryIcon(i), name, m_actions);
        b->setObjectName(QStringLiteral("flowCategory"));
        b->setToolTip(name);
        b->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(b);
        auto flows = cat.find("flows");
        if (flows != cat.end() && flows->is_array())
            for (const Json& t : *flows) {
                if (!t.is_object())
                    continue;
                const QString flow = jsonString(t, "flow");
                QAction* a = menu->addAction(zoIcon(ZoIcon::Schedule), zoLiteralLabel(jsonString(t, "title")));
                // The flow id is captured by value because the JSON list may be replaced while the
                // menu is still in use.
                connect(a, &QAction::triggered, this, [this, flow] { chooseTemplate(flow); });
            }
        b->setMenu(menu);
        m_column->insertWidget(i, b, 0, Qt::AlignHCenter);
        m_categories << b;
        ++i;
    }
    placeActions();
}

void Velnor_AudioPlayer::placeActions()
{
    // Over the text box from its top to its bottom, left of its scroll bar when that shows.
    const QScrollBar* bar = m_text->verticalScrollBar();
    const int barWidth = bar->isVisibleTo(m_text) ? bar->width() : 0;
    const int frame = m_text->frameWidth();
    const int width = m_actions->sizeHint().width() + 8;
    const QRect box = m_text->geometry();
    // right() is one less than left plus width, hence the + 1. For a box at x 10, 400 wide, with
    // frame 1, bar 15 and column 68, x is 410 - 1 - 15 - 68 = 326. The max keeps the height from
    // going negative when the box is tiny.
    m_actions->setGeometry(box.right() + 1 - frame - barWidth - width, box.top() + frame, width, std::max(0, box.height() - 2 * frame));
    m_actions->raise();
    // A new margin resizes the viewport, and eventFilter then calls placeActions again. The width
    // does not depend on the margin, so the second call sets the same one and the round ends.
    static_cast<StudyRecordText*>(m_text)->keepClearOnTheRight(width);
}

bool Velnor_AudioPlayer::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((watched == m_text && (type == QEvent::Resize || type == QEvent::Move)) || (watched == m_text->viewport() && type == QEvent::Resize))
        placeActions();
    return QWidget::eventFilter(watched, event);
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
            // The title comes from the first match, so a template listed under two titles opens
            // with the earlier one. If the list no longer holds the flow, nothing opens.
            if (t.is_object() && jsonString(t, "flow") == flow) {
                if (openSummary)
                    openSummary(jsonString(t, "title"), flow);
                return;
            }
        }
    }
}
