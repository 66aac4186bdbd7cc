/*
 * Makes microphone recorders through a factory in the separately loaded multimedia library, or one
 * that refuses every request when the lookup gives null. Callers then see startStream return false
 * and read the reason from errorString.
 */
#include "velnor/audio_recorder.h"

#include "engine_loader.h"

namespace velnor {

namespace {

// The recorder of a process whose audio library cannot be loaded: no microphone to open.
class UnavailableRecorder : public AudioRecorderHandle {
public:
    using AudioRecorderHandle::AudioRecorderHandle;
    bool hasPermission() override { return false; }
    bool isEncoderSupported(const QString&) override { return false; }
    QStringList listInputDevices() override { return {}; }
    bool startStream(const RecordConfig&) override { return false; }
    QString errorString() const override { return QStringLiteral("audio recording is unavailable"); }
    void stop() override {}
};

}  // namespace

AudioRecorderHandle* QtAudioRecording::createRecorder(QObject* parent)
{
    using Create = AudioRecorderHandle* (*)(QObject*);
    // The lookup matches the name alone, so the Create type must be kept in step with the exported
    // function by hand.
    if (auto create = reinterpret_cast<Create>(resolveMultimedia("velnor_multimedia_create_recorder")))
        return create(parent);
    return new UnavailableRecorder(parent);
}

}  // namespace velnor
