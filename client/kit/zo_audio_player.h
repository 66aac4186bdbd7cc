#pragma once
// Zo_AudioPlayer: a self-contained player bar for one audio URL, fetched through the file
// cache and shown with the playback controls.

#include "velnor/audio_playback.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class Velnor_PlayerWidget;

class Zo_AudioPlayer : public QWidget {
    Q_OBJECT
public:
    Zo_AudioPlayer(const QString& url, int width, int height, Qt::Alignment alignment, QWidget* parent = nullptr);
    ~Zo_AudioPlayer() override;

    // Fetches and loads the audio once.
    QCoro::Task<> _playaudio(QString url);
    // Fetches the audio only when the user first plays it (not when the bar shows), then plays.
    void fetchWhenPlayed();
    // The controls take the whole box, as wide and as high as it is (else their own size, placed
    // by the alignment).
    void fillBox();

    QString url() const { return m_url; }
    bool loaded() const { return m_loaded; }
    bool started() const { return m_started; }
    bool loadError() const { return m_loadError; }
    velnor::AudioPlayerHandle* player() const { return m_player; }
    Velnor_PlayerWidget* controls() const { return m_controls; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void markLoadError(const QString& error);

    QString m_url;
    QPointer<velnor::AudioPlayerHandle> m_player;
    Velnor_PlayerWidget* m_controls = nullptr;
    class QVBoxLayout* m_box = nullptr;
    bool m_loaded = false;
    bool m_started = false;
    bool m_loadError = false;
    bool m_fetchWhenPlayed = false;
    bool m_playWhenLoaded = false;
};
