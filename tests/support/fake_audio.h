#pragma once
// A microphone and a player without sound devices: the recorder is fed chunks of a tone by the
// test and counts its starts and stops; the player keeps the sources it was given and finishes a
// playback when the test says so.

#include "velnor/audio_playback.h"
#include "velnor/audio_recorder.h"

#include <QPointer>
#include <QStringList>
#include <cmath>

namespace testsupport {

class FakeRecorder : public velnor::AudioRecorderHandle {
public:
    using AudioRecorderHandle::AudioRecorderHandle;
    bool permission = true;
    bool refuseStart = false;  // the device cannot be opened
    bool running = false;
    int starts = 0, stops = 0;
    bool hasPermission() override { return permission; }
    bool isEncoderSupported(const QString&) override { return true; }
    QStringList listInputDevices() override { return {QStringLiteral("fake")}; }
    bool startStream(const velnor::RecordConfig& c) override
    {
        if (refuseStart || c.sampleRate != 16000 || c.channels != 1 || c.autoGain || c.echoCancel || c.noiseSuppress)
            return false;
        ++starts;
        running = true;
        return true;
    }
    void stop() override
    {
        ++stops;
        running = false;
        emit streamEnded();
    }
    // One 100 ms chunk of a 440 Hz tone of the given amplitude, `offset` samples into the tone.
    void toneChunk(double amplitude, int offset = 0)
    {
        QByteArray b(3200, Qt::Uninitialized);
        for (int i = 0; i < 1600; ++i) {
            const auto v = qint16(amplitude * std::sin(2 * M_PI * 440 * (i + offset) / 16000.0));
            b[2 * i] = char(v & 0xFF);
            b[2 * i + 1] = char((quint16(v) >> 8) & 0xFF);
        }
        emit data(b);
    }
    // `ms` of a 440 Hz tone in chunks of about 100 ms that end inside a sample.
    void feed(int ms)
    {
        QByteArray all;
        for (int i = 0; i < ms * 16; ++i) {
            const auto v = qint16(8000 * std::sin(2 * M_PI * 440 * i / 16000.0));
            all.append(char(v & 0xFF));
            all.append(char((quint16(v) >> 8) & 0xFF));
        }
        for (qsizetype at = 0; at < all.size(); at += 3201)
            emit data(all.mid(at, 3201));
    }
};

class FakeRecording : public velnor::AudioRecording {
public:
    QPointer<FakeRecorder> last;
    bool permission = true;
    bool refuseStart = false;
    velnor::AudioRecorderHandle* createRecorder(QObject* parent) override
    {
        last = new FakeRecorder(parent);
        last->permission = permission;
        last->refuseStart = refuseStart;
        return last;
    }
};

class FakePlayer : public velnor::AudioPlayerHandle {
public:
    using AudioPlayerHandle::AudioPlayerHandle;
    QStringList sources;
    int releases = 0;
    void setSource(const QString& s) override { sources << s; }
    void resume() override {}
    void pause() override {}
    void stop() override {}
    void seek(qint64) override {}
    void setPlaybackRate(qreal) override {}
    qint64 duration() const override { return -1; }
    qint64 position() const override { return 0; }
    velnor::PlayerState state() const override { return velnor::PlayerState::Stopped; }
    void release() override { ++releases; }
    void finish() { emit completed(); }
};

class FakePlayback : public velnor::AudioPlayback {
public:
    QPointer<FakePlayer> last;
    velnor::AudioPlayerHandle* createPlayer(QObject* parent) override
    {
        last = new FakePlayer(parent);
        return last;
    }
};

}  // namespace testsupport
