// The QtMultimedia side of the microphone, in the library the plugin loads on the first recorder.

#include "velnor/audio_recorder.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>

namespace velnor {

// Runs one capture stream at a time from the default input. m_source is set only while a stream is
// open; m_io is the device that source hands out, belongs to it, and is dropped together with it.
class QtAudioRecorder : public AudioRecorderHandle {
public:
    using AudioRecorderHandle::AudioRecorderHandle;
    // A stream still running is closed here and announces streamEnded before the object goes.
    ~QtAudioRecorder() override { stop(); }

    // The desktop grants the microphone to every program; without an input device there is
    // nothing to grant.
    bool hasPermission() override { return !QMediaDevices::audioInputs().isEmpty(); }

    bool isEncoderSupported(const QString& encoder) override
    {
        if (encoder != QLatin1String("pcm16bits"))
            return false;
        const QAudioDevice dev = QMediaDevices::defaultAudioInput();
        // Asks about the default RecordConfig on the default device; a config with another rate or
        // channel count is not covered by the answer.
        return !dev.isNull() && dev.isFormatSupported(format(RecordConfig()));
    }

    QStringList listInputDevices() override
    {
        QStringList names;
        for (const QAudioDevice& d : QMediaDevices::audioInputs())
            names << d.description();
        return names;
    }

    bool startStream(const RecordConfig& config) override
    {
        // A stream already running is ended first, with its own streamEnded, so two sources never
        // feed data at once.
        stop();
        const QAudioDevice dev = QMediaDevices::defaultAudioInput();
        if (dev.isNull()) {
            m_error = QStringLiteral("no microphone");
            return false;
        }
        // Gain, echo cancellation and noise suppression are not applied by QtMultimedia.
        m_source = new QAudioSource(dev, format(config), this);
        // Has to be set before start(). The size is in bytes: 16000 Hz gives 16000 / 5 * 2 = 6400,
        // which is 200 ms of mono 16-bit sound, or 100 ms of stereo.
        m_source->setBufferSize(config.sampleRate / 5 * 2);
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError) {
            m_error = QStringLiteral("the microphone cannot be opened");
            // Cleans up the half-opened source; this also emits streamEnded, so a failed open
            // gives that signal as well as false.
            stop();
            return false;
        }
        connect(m_io, &QIODevice::readyRead, this, [this] {
            // The source outlives stop() until the event loop deletes it, so a late readyRead can
            // arrive with m_io already null.
            if (!m_io)
                return;
            const QByteArray chunk = m_io->readAll();
            if (!chunk.isEmpty())
                emit data(chunk);
        });
        return true;
    }

    void stop() override
    {
        if (!m_source)
            return;
        m_source->stop();
        // Deleted later because stop() may be called from a slot on data, that is, while the
        // source's own device is still emitting.
        m_source->deleteLater();
        m_source = nullptr;
        m_io = nullptr;
        // Emitted last, with both pointers cleared, so a slot may call startStream or stop again
        // at once.
        emit streamEnded();
    }

    QString errorString() const override { return m_error; }

private:
    static QAudioFormat format(const RecordConfig& c)
    {
        QAudioFormat f;
        f.setSampleRate(c.sampleRate);
        f.setChannelCount(c.channels);
        f.setSampleFormat(QAudioFormat::Int16);
        return f;
    }
    QAudioSource* m_source = nullptr;
    QIODevice* m_io = nullptr;
    QString m_error;
};

}  // namespace velnor

extern "C" Q_DECL_EXPORT velnor::AudioRecorderHandle* velnor_multimedia_create_recorder(QObject* parent)
{
    return new velnor::QtAudioRecorder(parent);
}
