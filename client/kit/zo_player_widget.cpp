/*
 * Shows the controls of an audio player that it watches but does not own. Signals from the player
 * update the state, position and duration kept here, and rebuild() turns those into what is seen:
 * an error picture, a progress ring or the controls. Clicks, menu choices and slider moves go the
 * other way, through _play(), _pause(), setSpeed() and seekToFraction(), to the player. While the
 * widget is hidden the player's signals change the kept values alone, and showEvent() catches up.
 * After the end a flag holds the display at the start until the next play or seek.
 */
#include "zo_player_widget.h"

#include "service/zo_globalvar.h"
#include "zo_theme.h"
#include "kit/zo_icons.h"
#include "kit/zo_pictures.h"
#include "kit/zo_progress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using velnor::PlayerState;

namespace {

// The play arrow in red; the pause bars in the theme's accent while playing.
QIcon playIcon(bool playing, const QColor& primary)
{
    return playing ? zoIcon(ZoIcon::Pause, primary) : zoIcon(ZoIcon::Play, QColor(Qt::red));
}

// A seek slider that jumps to where it is clicked (and is dragged on from there), instead of
// stepping a page toward the click.
class PlayerSeekSlider : public QSlider {
public:
    using QSlider::QSlider;

protected:
    // Moves the handle under the pointer first, so the base class then sees a press on the handle
    // and begins a drag. It reckons along x alone, so the slider has to be horizontal.
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && maximum() > minimum()) {
            QStyleOptionSlider opt;
            initStyleOption(&opt);
            const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
            // A press on the handle itself skips the jump, so picking it up does not shift the
            // value.
            if (!handle.contains(e->position().toPoint())) {
                const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
                const int half = handle.width() / 2;
                const int span = std::max(1, groove.width() - handle.width());
                // The handle's centre goes to the click. With a groove 212 wide at x = 0 and a
                // handle 12 wide, `span` is 200; a click at 106 gives 106 - 6 = 100, the middle of
                // the range. Clicks near the ends are clamped, and `span` is at least 1 so that
                // the conversion has a length to work with.
                const int at = std::clamp(int(e->position().x()) - groove.x() - half, 0, span);
                setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), at, span, opt.upsideDown));
            }
        }
        QSlider::mousePressEvent(e);  // on the handle now: a drag goes on from here
    }
};

}  // namespace

// setSpeed() looks these same texts up in its table of rates; a label added here but not there
// would make a menu entry that does nothing.
const QStringList& Velnor_PlayerWidget::speedLabels()
{
    static const QStringList labels{QStringLiteral("0.5X"), QStringLiteral("1.0X"), QStringLiteral("1.5X"),
                                    QStringLiteral("2.0X"), QStringLiteral("3.0X")};
    return labels;
}

// 3725000 ms is 3725 s and reads "1:02:05". Hours are not padded, parts of a second are dropped,
// and a negative time reads "0:00:00".
QString Velnor_PlayerWidget::formatTime(qint64 ms)
{
    const qint64 s = qMax<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2:%3").arg(s / 3600).arg((s / 60) % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Builds the widgets for all three views first, then takes over the player's present state and
// connects to its signals, which touch those widgets. Without a player the position stays empty,
// so rebuild() shows the progress ring unless there is a load error.
Velnor_PlayerWidget::Velnor_PlayerWidget(velnor::AudioPlayerHandle* player, PositionCallback onPosition,
                                         SliderCallback onSlider, bool loadError, QWidget* parent)
    : QWidget(parent), m_player(player), m_onPosition(std::move(onPosition)), m_onSlider(std::move(onSlider)),
      m_loadError(loadError)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_errorImage = new QLabel(this);
    m_errorImage->setPixmap(zoPicture(QStringLiteral("assets/images/outdate.png"), 64));
    m_errorImage->setFixedSize(64, 64);
    outer->addWidget(m_errorImage, 0, Qt::AlignCenter);
    m_progress = new ZoCircularProgress(this);
    m_progress->setFixedSize(40, 40);
    outer->addWidget(m_progress, 0, Qt::AlignCenter);

    m_controls = new QFrame(this);
    m_controls->setObjectName(QStringLiteral("player_controls"));
    const zo_theme_color& pal = zo_theme::theme();
    m_controls->setStyleSheet(QStringLiteral("#player_controls { border: 1px solid %1; border-radius: 5px; }")
                                  .arg(pal.border.name(QColor::HexArgb)));
    auto* col = new QVBoxLayout(m_controls);
    col->setContentsMargins(6, 4, 6, 0);
    col->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    m_row = row;
    m_playButton = new QToolButton(m_controls);
    m_playButton->setObjectName(QStringLiteral("play_button"));
    m_playButton->setIconSize(QSize(24, 24));
    m_playButton->setAutoRaise(true);
    connect(m_playButton, &QToolButton::clicked, this, [this] {
        if (m_state == PlayerState::Playing)
            _pause();
        else
            _play();
    });
    row->addWidget(m_playButton);
    m_speedButton = new QToolButton(m_controls);
    m_speedButton->setObjectName(QStringLiteral("speed_button"));
    m_speedButton->setPopupMode(QToolButton::InstantPopup);
    m_speedButton->setAutoRaise(true);
    QFont bold = m_speedButton->font();
    bold.setPointSize(12);
    bold.setBold(true);
    m_speedButton->setFont(bold);
    auto* menu = new QMenu(m_speedButton);
    for (const QString& label : speedLabels()) {
        QAction* a = menu->addAction(label);
        connect(a, &QAction::triggered, this, [this, label] { setSpeed(label); });
    }
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 16px; }"));
    m_speedButton->setMenu(menu);
    row->addWidget(m_speedButton);
    row->addStretch(1);
    m_time = new QLabel(m_controls);
    m_time->setObjectName(QStringLiteral("time_text"));
    QFont small = m_time->font();
    small.setPointSize(8);
    m_time->setFont(small);
    // One line, whole. Where the bar is too narrow for it beside the buttons (a compact player
    // 160 wide) it takes a line of its own under them, at the right as well.
    m_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Minimum makes the label's size hint its least width, so the layout cannot squeeze the text.
    m_time->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    row->addWidget(m_time);
    // oneLineWidth() counts this gap as its closing 12; change the two together.
    row->addSpacing(12);
    col->addLayout(row);
    // Holds a stretch and a gap from the start, and placeTime() puts the time between them at
    // index 1.
    m_timeLine = new QHBoxLayout;
    m_timeLine->setSpacing(0);
    m_timeLine->addStretch(1);
    m_timeLine->addSpacing(12);
    col->addLayout(m_timeLine);
    m_slider = new PlayerSeekSlider(Qt::Horizontal, m_controls);
    m_slider->setObjectName(QStringLiteral("seek_slider"));
    m_slider->setRange(0, kSliderSteps);
    m_slider->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { height: 2px; background: #9E9E9E; }"
        "QSlider::sub-page:horizontal { background: red; }"
        "QSlider::handle:horizontal { background: red; width: 12px; height: 12px; margin: -5px 0; border-radius: 6px; }"));
    // Dragging, keys and a click on the groove all arrive here as a change of value; 250000 of
    // 1000000 steps is the fraction 0.25. rebuild() blocks this signal when it moves the slider
    // itself.
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) { seekToFraction(double(v) / kSliderSteps); });
    col->addWidget(m_slider);
    col->addSpacing(12);
    outer->addWidget(m_controls);

    if (m_player) {
        m_state = m_player->state();
        // A negative duration means it is not known yet; m_duration then stays empty, which holds
        // the slider at 0 and makes seekToFraction() do nothing.
        const qint64 d = m_player->duration();
        if (d >= 0)
            m_duration = d;
        m_position = m_player->position();
        connect(m_player, &velnor::AudioPlayerHandle::durationChanged, this, [this](qint64 d) {
            m_duration = d >= 0 ? std::optional<qint64>(d) : std::nullopt;
            updateIfShown();
        });
        // The owner's callback runs even while the widget is hidden, since updateIfShown() holds
        // back just the redraw.
        connect(m_player, &velnor::AudioPlayerHandle::positionChanged, this, [this](qint64 p) {
            // After the end the player may still report where it stopped (the last position,
            // or its end); the controls stay at the start until it plays or seeks again.
            if (m_backAtStart)
                return;
            m_position = p;
            updateIfShown();
            if (m_onPosition && m_position)
                m_onPosition(*m_position);
        });
        connect(m_player, &velnor::AudioPlayerHandle::completed, this, [this] { backToStart(); });
        connect(m_player, &velnor::AudioPlayerHandle::stateChanged, this, [this](PlayerState s) {
            // Playing or paused, then stopped: the end, whether or not a completion is reported.
            if ((s == PlayerState::Stopped || s == PlayerState::Completed) && m_state != s
                && (m_state == PlayerState::Playing || m_state == PlayerState::Paused)) {
                backToStart();
                return;
            }
            // After completed() has run, m_state is already Stopped, so a stop reported late ends
            // up here and does not reset the controls a second time.
            m_state = s;
            updateIfShown();
        });
    }
    rebuild();
}

void Velnor_PlayerWidget::backToStart()
{
    // The position becomes 0 and not empty, because an empty one would make rebuild() swap the
    // controls for the progress ring.
    m_state = PlayerState::Stopped;
    m_position = 0;
    m_backAtStart = true;
    updateIfShown();
}

void Velnor_PlayerWidget::_play()
{
    // When beforePlay answers false nothing changes here. The owner's later call of _play() asks
    // it again, so by then it has to answer true.
    if (!m_player || (beforePlay && !beforePlay()))
        return;
    // Cleared before resume(), so that a position reported during that call is not dropped.
    m_backAtStart = false;
    m_player->resume();
    // Set without waiting for the player's signal, so the button changes at once and the next
    // click pauses.
    m_state = PlayerState::Playing;
    rebuild();
}

void Velnor_PlayerWidget::_pause()
{
    if (!m_player)
        return;
    m_player->pause();
    // With Paused noted here, a stop that the player reports next counts as the end and puts the
    // controls back at the start.
    m_state = PlayerState::Paused;
    rebuild();
}

void Velnor_PlayerWidget::seekToFraction(double value)
{
    if (!m_player || !m_duration)
        return;
    // With a duration of 200000 ms, 0.25 seeks to 50000 ms. m_position is left alone: the time
    // text follows when the player reports its new position.
    const qint64 m = std::llround(value * double(*m_duration));
    m_backAtStart = false;
    m_player->seek(m);
    if (m_onSlider)
        m_onSlider(m);
}

void Velnor_PlayerWidget::setSpeed(const QString& label)
{
    static const QHash<QString, qreal> rates{{"0.5X", 0.5}, {"1.0X", 1.0}, {"1.5X", 1.5}, {"2.0X", 2.0}, {"3.0X", 3.0}};
    // An unknown label or a missing player leaves the shown speed as it was, so the button does
    // not name a rate that was not sent to the player.
    if (!rates.contains(label) || !m_player)
        return;
    m_player->setPlaybackRate(rates.value(label));
    m_speedLabel = label;
    rebuild();
}

void Velnor_PlayerWidget::setLoadError(bool error)
{
    m_loadError = error;
    rebuild();
}

QString Velnor_PlayerWidget::timeText() const
{
    return formatTime(m_position.value_or(0)) + QStringLiteral(" / ") + formatTime(m_duration.value_or(0));
}

double Velnor_PlayerWidget::sliderValue() const
{
    // A position of 50000 in 200000 gives 0.25. One at or past the duration gives 0, so the slider
    // stands at the start, not at the far right. The same test keeps a duration of 0 out of the
    // division, as no position is both at least 1 and below 0.
    if (m_duration && m_position && *m_position >= 1 && *m_position < *m_duration)
        return double(*m_position) / double(*m_duration);
    return 0;
}

void Velnor_PlayerWidget::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Brings in whatever the player reported while the widget was hidden.
    rebuild();
}

// Adds up size hints, not present widths, so the answer is the same whichever line the time is on.
// Otherwise moving the time could change the answer and send it back again.
int Velnor_PlayerWidget::oneLineWidth() const
{
    const QMargins m = m_controls->layout()->contentsMargins();
    return m.left() + m.right() + 2 * m_controls->frameWidth() + m_playButton->sizeHint().width()
           + m_speedButton->sizeHint().width() + m_time->sizeHint().width() + 2 * m_row->spacing() + 12;
}

QSize Velnor_PlayerWidget::sizeHint() const
{
    // As wide as the row with the time beside the buttons, wherever the time is now: a box that
    // sizes the controls by their hint gives them that width whenever it has it.
    return {qMax(QWidget::sizeHint().width(), oneLineWidth()), QWidget::sizeHint().height()};
}

void Velnor_PlayerWidget::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    placeTime();
}

void Velnor_PlayerWidget::placeTime()
{
    const bool ownLine = width() < oneLineWidth();
    // Runs on each resize and rebuild, so the layouts are touched just when the answer flips.
    if (ownLine == m_timeOnOwnLine)
        return;
    m_timeOnOwnLine = ownLine;
    if (ownLine) {
        // Taken out of one layout before it enters the other, as a widget belongs to one layout at
        // a time.
        m_row->removeWidget(m_time);
        m_timeLine->insertWidget(1, m_time);
    } else {
        m_timeLine->removeWidget(m_time);
        m_row->insertWidget(3, m_time);  // after the buttons and the gap
    }
}

void Velnor_PlayerWidget::updateIfShown()
{
    if (isVisible())
        rebuild();
}

void Velnor_PlayerWidget::rebuild()
{
    // A load error outranks the rest, then a missing position shows the progress ring, so one of
    // the three is visible at a time.
    m_errorImage->setVisible(m_loadError);
    m_progress->setVisible(!m_loadError && !m_position);
    m_controls->setVisible(!m_loadError && m_position.has_value());
    if (m_loadError || !m_position)
        return;
    m_playButton->setIcon(playIcon(m_state == PlayerState::Playing, zo_theme::theme().accent));
    m_speedButton->setText(m_speedLabel);
    m_time->setText(timeText());
    // Comes after the text is set, since a longer time, such as "10:00:00" after "9:59:59", may no
    // longer fit beside the buttons.
    placeTime();
    // Without the block, each position the player reports would move the slider, raise
    // valueChanged and seek the player to where it already is.
    const QSignalBlocker block(m_slider);
    m_slider->setValue(int(std::lround(sliderValue() * kSliderSteps)));
}
