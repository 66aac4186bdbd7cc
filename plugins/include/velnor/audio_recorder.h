#pragma once
// The microphone: recorders delivering a 16-bit PCM stream, made by the platform's plugin.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

namespace velnor {

struct RecordConfig {
    int sampleRate = 16000;
    int channels = 1;
    bool autoGain = false;
    bool echoCancel = false;
    bool noiseSuppress = false;
};

// One recorder. Its owner makes, starts, stops and deletes it.
class AudioRecorderHandle : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool hasPermission() = 0;
    // "pcm16bits" and the like.
    virtual bool isEncoderSupported(const QString& encoder) = 0;
    virtual QStringList listInputDevices() = 0;
    // Starts the PCM stream; false (and a reason in errorString) when it cannot.
    virtual bool startStream(const RecordConfig& config) = 0;
    virtual void stop() = 0;
    virtual QString errorString() const { return {}; }

signals:
    // A chunk of little-endian 16-bit samples.
    void data(const QByteArray& pcm);
    void streamEnded();
};

class AudioRecording : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual AudioRecorderHandle* createRecorder(QObject* parent) = 0;
};

// Recording with QtMultimedia.
class QtAudioRecording : public AudioRecording {
    Q_OBJECT
public:
    using AudioRecording::AudioRecording;
    AudioRecorderHandle* createRecorder(QObject* parent) override;
};

}  // namespace velnor
