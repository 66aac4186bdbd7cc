#pragma once
// Velnor_PlayerWidget: playback controls for an audio player that its owner holds — play and
// pause, a speed menu, the position and duration, and a seek slider.

#include "velnor/audio_playback.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QSlider;
class QToolButton;
class QFrame;
class QHBoxLayout;
class ZoCircularProgress;

class Velnor_PlayerWidget : public QWidget {
    Q_OBJECT
public:
    using PositionCallback = std::function<void(qint64 positionMs)>;
    using SliderCallback = std::function<void(qint64 ms)>;

    Velnor_PlayerWidget(velnor::AudioPlayerHandle* player, PositionCallback onPosition = {},
                        SliderCallback onSlider = {}, bool loadError = false, QWidget* parent = nullptr);

    void _play();
    void _pause();
    // Asked before playing: false holds the play back (the owner first loads what it plays, and
    // calls _play() once it has).
    std::function<bool()> beforePlay;
    // Every change of the slider: seek to value × duration (rounded) and report it.
    void seekToFraction(double value);
    void setSpeed(const QString& label);
    void setLoadError(bool error);

    // State, for the owner and for tests.
    velnor::PlayerState playerState() const { return m_state; }
    std::optional<qint64> duration() const { return m_duration; }
    std::optional<qint64> position() const { return m_position; }
    QString speedLabel() const { return m_speedLabel; }
    QString timeText() const;
    double sliderValue() const;

    static QString formatTime(qint64 ms);
    static const QStringList& speedLabels();
    static constexpr int kSliderSteps = 1000000;

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void rebuild();
    void updateIfShown();
    // The end: stopped, position and slider at the start, until played or sought again.
    void backToStart();
    // The width of the controls with the time text beside the buttons; narrower, it goes onto a
    // line of its own.
    int oneLineWidth() const;
    void placeTime();

    QPointer<velnor::AudioPlayerHandle> m_player;
    PositionCallback m_onPosition;
    SliderCallback m_onSlider;
    bool m_loadError;
    velnor::PlayerState m_state = velnor::PlayerState::Stopped;
    std::optional<qint64> m_duration, m_position;
    QString m_speedLabel = QStringLiteral("1.0X");
    bool m_backAtStart = false;

    QLabel* m_errorImage;
    ZoCircularProgress* m_progress;
    QFrame* m_controls;
    QToolButton* m_playButton;
    QToolButton* m_speedButton;
    QLabel* m_time;
    QHBoxLayout* m_row;
    QHBoxLayout* m_timeLine;
    bool m_timeOnOwnLine = false;
    QSlider* m_slider;
};
