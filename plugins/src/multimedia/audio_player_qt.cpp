// The QtMultimedia side of audio playback, in the library the plugin loads on the first player.

#include "velnor/audio_playback.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

namespace velnor {

// Forwards the handle's calls to a QMediaPlayer and its signals back out. release() leaves
// m_player null for good; from then on the commands do nothing and the getters answer -1, 0 and
// Stopped.
class QtAudioPlayer : public AudioPlayerHandle {
public:
    explicit QtAudioPlayer(QObject* parent) : AudioPlayerHandle(parent)
    {
        m_player = new QMediaPlayer(this);
        m_output = new QAudioOutput(this);
        m_player->setAudioOutput(m_output);
        connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 d) { emit durationChanged(d); });
        connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 p) { emit positionChanged(p); });
        // Sends the mapped state() instead of Qt's own value, so listeners and callers of state()
        // see the same enum.
        connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this] { emit stateChanged(state()); });
        connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
            if (s == QMediaPlayer::EndOfMedia)
                emit completed();
            // A file that does not decode is a failure to report, even where the backend only
            // marks the media invalid.
            if (s == QMediaPlayer::InvalidMedia)
                fail(m_player->errorString().isEmpty() ? QStringLiteral("the file does not decode") : m_player->errorString());
        });
        connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& msg) { fail(msg); });
    }
    void setSource(const QString& source) override
    {
        if (!m_player)
            return;
        // Cleared before the new source is set, so that a failure raised during that very call is
        // still reported.
        m_failed = false;
        const QUrl url = source.startsWith(QLatin1String("http")) ? QUrl(source) : QUrl::fromLocalFile(source);
        m_player->setSource(url);
    }
    void resume() override
    {
        if (m_player)
            m_player->play();
    }
    void pause() override
    {
        if (m_player)
            m_player->pause();
    }
    void stop() override
    {
        if (m_player)
            m_player->stop();
    }
    void seek(qint64 ms) override
    {
        if (m_player)
            m_player->setPosition(ms);
    }
    void setPlaybackRate(qreal rate) override
    {
        if (m_player)
            m_player->setPlaybackRate(rate);
    }
    qint64 duration() const override
    {
        if (!m_player)
            return -1;
        const qint64 d = m_player->duration();
        // Qt gives 0 while the length is not known; that becomes -1, the same answer as after
        // release().
        return d > 0 ? d : -1;
    }
    qint64 position() const override { return m_player ? m_player->position() : 0; }
    PlayerState state() const override
    {
        if (!m_player)
            return PlayerState::Stopped;
        switch (m_player->playbackState()) {
        case QMediaPlayer::PlayingState: return PlayerState::Playing;
        case QMediaPlayer::PausedState: return PlayerState::Paused;
        default: return PlayerState::Stopped;
        }
    }
    void release() override
    {
        if (!m_player)
            return;
        // Stopped while m_player is still set, because the stateChanged this raises reads state()
        // through it. The output is not deleted here: it is a child of this object and goes with
        // it.
        m_player->stop();
        delete m_player;
        m_player = nullptr;
    }

private:
    // One report per source: the backend may both mark the media invalid and raise an error.
    void fail(const QString& message)
    {
        if (m_failed)
            return;
        // Set before the signal: a slot may answer the error by calling setSource, which clears
        // the flag, and setting it afterwards would silence the new source's failure.
        m_failed = true;
        emit errorOccurred(message);
    }

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
    bool m_failed = false;
};

}  // namespace velnor

// C linkage keeps the exported name unmangled, so the plugin's lookup by string finds it.
extern "C" Q_DECL_EXPORT velnor::AudioPlayerHandle* velnor_multimedia_create_player(QObject* parent)
{
    return new velnor::QtAudioPlayer(parent);
}
