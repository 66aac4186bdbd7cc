#pragma once
// Audio playback: players for a URL or a local file, made by the platform's playback plugin.

#include <QObject>
#include <QString>

namespace velnor {

enum class PlayerState { Stopped, Playing, Paused, Completed };

// One audio player. Its owner makes, loads and releases it.
class AudioPlayerHandle : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // A URL ("http...") or a local file path.
    virtual void setSource(const QString& source) = 0;
    virtual void resume() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void seek(qint64 ms) = 0;
    virtual void setPlaybackRate(qreal rate) = 0;
    // -1 while unknown.
    virtual qint64 duration() const = 0;
    virtual qint64 position() const = 0;
    virtual PlayerState state() const = 0;
    // Frees the platform's resources; the handle stays valid but silent.
    virtual void release() = 0;

signals:
    void durationChanged(qint64 ms);
    void positionChanged(qint64 ms);
    void stateChanged(velnor::PlayerState state);
    void completed();
    void errorOccurred(const QString& message);
};

class AudioPlayback : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual AudioPlayerHandle* createPlayer(QObject* parent) = 0;
    // The audio session the player bar configures before it loads its file.
    virtual void configureSession() {}
};

// Playback with QtMultimedia.
class QtAudioPlayback : public AudioPlayback {
    Q_OBJECT
public:
    using AudioPlayback::AudioPlayback;
    AudioPlayerHandle* createPlayer(QObject* parent) override;
};

}  // namespace velnor
