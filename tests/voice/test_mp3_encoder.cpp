// The MP3 encoder: its output decoded by a real decoder, the order of results under load, the
// flush at the end of a clip and the release of its worker.

#include "service/zo_llm_chat.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstring>

namespace {

QVector<qint16> sine(int samples, double frequency, int offset = 0, double amplitude = 8000)
{
    QVector<qint16> out(samples);
    for (int i = 0; i < samples; ++i)
        out[i] = qint16(amplitude * std::sin(2 * M_PI * frequency * (i + offset) / 16000.0));
    return out;
}

struct Decoded {
    int sampleRate = 0;
    int channels = 0;
    QString codec;
    QVector<qint16> pcm;
};

// ffprobe for the stream, ffmpeg for the samples.
Decoded decode(const QByteArray& mp3)
{
    Decoded d;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.mp3"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(mp3);
    f.close();
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels", "-of",
                                            "default=noprint_wrappers=1", path});
    probe.waitForFinished(30000);
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        if (line.startsWith("codec_name="))
            d.codec = QString::fromUtf8(line.mid(11));
        else if (line.startsWith("sample_rate="))
            d.sampleRate = line.mid(12).toInt();
        else if (line.startsWith("channels="))
            d.channels = line.mid(9).toInt();
    }
    QProcess dec;
    dec.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    dec.waitForFinished(30000);
    const QByteArray raw = dec.readAllStandardOutput();
    d.pcm.resize(raw.size() / 2);
    memcpy(d.pcm.data(), raw.constData(), size_t(d.pcm.size()) * 2);
    return d;
}

}  // namespace

class TestMp3Encoder : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void decodesAsSixteenKilohertzMono();
    void flushKeepsTheLastFrames();
    void orderUnderLoadWithTwoEncoders();
    void ownerGoingReleasesWorker();
};

void TestMp3Encoder::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        QFAIL("ffmpeg is needed (scripts/setup installs it)");
}

void TestMp3Encoder::decodesAsSixteenKilohertzMono()
{
    Mp3Encoder enc;
    QByteArray mp3;
    int answered = 0;
    // 2 s of a 440 Hz tone in 100 ms chunks, as the microphone delivers them.
    for (int c = 0; c < 20; ++c)
        enc.encode(sine(1600, 440, c * 1600), [&](QByteArray b) {
            mp3 += b;
            ++answered;
        });
    enc.flush([&](QByteArray b) {
        mp3 += b;
        ++answered;
    });
    QTRY_COMPARE(answered, 21);
    // 32 kbit/s: about 4000 bytes a second.
    QVERIFY2(mp3.size() > 7000 && mp3.size() < 9500, QByteArray::number(mp3.size()));
    const Decoded d = decode(mp3);
    QCOMPARE(d.codec, QStringLiteral("mp3"));
    QCOMPARE(d.sampleRate, 16000);
    QCOMPARE(d.channels, 1);
    // The decoded clip lasts the 2 s handed in, give or take the codec's delay and padding.
    QVERIFY2(d.pcm.size() >= 32000 && d.pcm.size() <= 32000 + 2 * 1152, QByteArray::number(d.pcm.size()));
    // And it is the tone: loud in the middle, zero crossings at 880 a second.
    int crossings = 0, peak = 0;
    for (int i = 8001; i < 24000; ++i) {
        crossings += (d.pcm[i - 1] < 0) != (d.pcm[i] < 0);
        peak = std::max(peak, std::abs(int(d.pcm[i])));
    }
    QVERIFY2(peak > 5000, QByteArray::number(peak));
    QVERIFY2(std::abs(crossings - 880) < 30, QByteArray::number(crossings));
}

void TestMp3Encoder::flushKeepsTheLastFrames()
{
    auto encodeClip = [](bool flush) {
        Mp3Encoder enc;
        QByteArray mp3;
        bool done = false;
        for (int c = 0; c < 5; ++c)
            enc.encode(sine(1600, 440, c * 1600), [&](QByteArray b) { mp3 += b; });
        if (flush)
            enc.flush([&](QByteArray b) {
                mp3 += b;
                done = true;
            });
        else
            enc.encode({}, [&](QByteArray b) {
                mp3 += b;
                done = true;
            });
        if (!QTest::qWaitFor([&] { return done; }, 30000))
            return -1;  // the encoder never called back
        return int(decode(mp3).pcm.size());
    };
    const int without = encodeClip(false);
    const int with = encodeClip(true);
    QVERIFY(without >= 0 && with >= 0);
    QVERIFY2(without < 8000, QByteArray::number(without));
    QVERIFY2(with >= 8000, QByteArray::number(with));

    // A chunk shorter than one MP3 frame yields nothing, and its callback still runs in order.
    Mp3Encoder enc;
    QList<int> sizes;
    enc.encode(sine(100, 440), [&](QByteArray b) { sizes << int(b.size()); });
    enc.encode(sine(100, 440), [&](QByteArray b) { sizes << int(b.size()); });
    QTRY_COMPARE(sizes, (QList<int>{0, 0}));
    // After a flush the encoder takes the next clip.
    QByteArray next;
    bool flushed = false;
    enc.flush([&](QByteArray) { flushed = true; });
    for (int c = 0; c < 5; ++c)
        enc.encode(sine(1600, 440, c * 1600), [&](QByteArray b) { next += b; });
    QTRY_VERIFY(flushed);
    QTRY_VERIFY(next.size() > 1000);
}

void TestMp3Encoder::orderUnderLoadWithTwoEncoders()
{
    Mp3Encoder a, b;
    QList<int> orderA, orderB;
    const int n = 300;
    for (int i = 0; i < n; ++i) {
        // Chunks of different lengths, so a reordering would show.
        a.encode(sine(160 + (i * 37) % 3000, 300), [&orderA, i](QByteArray) { orderA << i; });
        b.encode(sine(1600, 500), [&orderB, i](QByteArray) { orderB << i; });
    }
    QVERIFY(a.pendingCount() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(orderA.size(), n, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(orderB.size(), n, 30000);
    for (int i = 0; i < n; ++i) {
        QCOMPARE(orderA[i], i);
        QCOMPARE(orderB[i], i);
    }
}

void TestMp3Encoder::ownerGoingReleasesWorker()
{
    int called = 0;
    QPointer<QThread> worker;
    {
        Mp3Encoder enc;
        for (int i = 0; i < 50; ++i)
            enc.encode(sine(16000, 440), [&](QByteArray) { ++called; });
        worker = enc.findChild<QThread*>();
    }
    // Results of a gone encoder never reach its callers: its worker has ended, and what it had
    // posted is delivered now.
    QTRY_VERIFY(!worker);
    QCoreApplication::processEvents();
    QCOMPARE(called, 0);
}

QTEST_MAIN(TestMp3Encoder)
#include "test_mp3_encoder.moc"
