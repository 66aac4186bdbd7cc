/*
 * Makes audio players through a factory looked up by name in the separately loaded multimedia
 * library, and falls back to a player that plays nothing when the lookup gives null. Callers get a
 * handle either way and learn of the missing library through errorOccurred.
 */
#include "velnor/audio_playback.h"

#include "engine_loader.h"

#include <QTimer>

namespace velnor {

namespace {

// The player of a process whose audio library cannot be loaded: every source fails at once.
class UnavailablePlayer : public AudioPlayerHandle {
public:
    using AudioPlayerHandle::AudioPlayerHandle;
    void setSource(const QString&) override
    {
        // Deferred to the event loop, so a caller that connects just after setSource still hears
        // the error; a player deleted before then reports nothing.
        QTimer::singleShot(0, this, [this] { emit errorOccurred(QStringLiteral("audio playback is unavailable")); });
    }
    void resume() override {}
    void pause() override {}
    void stop() override {}
    void seek(qint64) override {}
    void setPlaybackRate(qreal) override {}
    qint64 duration() const override { return -1; }
    qint64 position() const override { return 0; }
    PlayerState state() const override { return PlayerState::Stopped; }
    void release() override {}
};

}  // namespace

AudioPlayerHandle* QtAudioPlayback::createPlayer(QObject* parent)
{
    using Create = AudioPlayerHandle* (*)(QObject*);
    if (auto create = reinterpret_cast<Create>(resolveMultimedia("velnor_multimedia_create_player")))
        return create(parent);
    return new UnavailablePlayer(parent);
}

}  // namespace velnor
