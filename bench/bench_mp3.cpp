// MP3 encoding through Mp3Encoder (worker thread, 100 ms chunks as the microphone delivers them)
// against raw LAME encoding the same PCM in the same 100 ms pieces on this thread (LAME is
// slower fed everything in one call, so that would flatter the encoder). Goal: at least half as
// fast.

#include "bench_goal.h"
#include "service/zo_llm_chat.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <cmath>
#include <cstdio>
#include <lame/lame.h>

namespace {

constexpr int kChunk = 1600;  // 100 ms at 16 kHz, as the microphone delivers them

QVector<qint16> speechLike(int samples)
{
    QVector<qint16> pcm(samples);
    QRandomGenerator rng(7);
    for (int i = 0; i < samples; ++i) {
        const double t = i / 16000.0;
        const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3 * t);
        const double voice = std::sin(2 * M_PI * 180 * t) + 0.5 * std::sin(2 * M_PI * 360 * t) + 0.25 * std::sin(2 * M_PI * 720 * t);
        pcm[i] = qint16(std::clamp(6000 * envelope * voice + rng.bounded(800) - 400, -32768.0, 32767.0));
    }
    return pcm;
}

double rawLame(const QVector<qint16>& pcm, qint64* bytes)
{
    QElapsedTimer t;
    t.start();
    lame_t lame = lame_init();
    lame_set_num_channels(lame, 1);
    lame_set_in_samplerate(lame, 16000);
    lame_set_brate(lame, 32);
    lame_set_mode(lame, MONO);
    lame_init_params(lame);
    std::vector<unsigned char> out(size_t(1.25 * pcm.size() + 7200));
    int n = 0;
    for (qsizetype at = 0; at < pcm.size(); at += kChunk) {
        const int samples = int(std::min<qsizetype>(kChunk, pcm.size() - at));
        n += lame_encode_buffer(lame, pcm.constData() + at, nullptr, samples, out.data() + n, int(out.size()) - n);
    }
    n += lame_encode_flush(lame, out.data() + n, int(out.size()) - n);
    lame_close(lame);
    *bytes = n;
    return t.nsecsElapsed() / 1e6;
}

double throughEncoder(const QVector<qint16>& pcm, qint64* bytes)
{
    QElapsedTimer t;
    t.start();
    Mp3Encoder enc;
    QEventLoop loop;
    *bytes = 0;
    for (int at = 0; at < pcm.size(); at += kChunk)
        enc.encode(pcm.mid(at, kChunk), [bytes](QByteArray b) { *bytes += b.size(); });
    enc.flush([&](QByteArray b) {
        *bytes += b.size();
        loop.quit();
    });
    loop.exec();
    return t.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = 120;
    const QVector<qint16> pcm = speechLike(16000 * seconds);
    qint64 rawBytes = 0, encBytes = 0;
    // Warm both paths once, then take the best of three.
    rawLame(pcm.mid(0, 16000), &rawBytes);
    throughEncoder(pcm.mid(0, 16000), &encBytes);
    double raw = 1e18, enc = 1e18;
    for (int i = 0; i < 3; ++i) {
        raw = std::min(raw, rawLame(pcm, &rawBytes));
        enc = std::min(enc, throughEncoder(pcm, &encBytes));
    }
    const double ratio = raw / enc;
    std::printf("MP3 encoding of %d s of 16 kHz mono PCM\n", seconds);
    std::printf("  raw LAME:    %8.1f ms (%lld bytes, the same 100 ms pieces)\n", raw, static_cast<long long>(rawBytes));
    std::printf("  Mp3Encoder:  %8.1f ms (%lld bytes, 100 ms chunks through its worker)\n", enc, static_cast<long long>(encBytes));
    std::printf("  speed ratio: %.2f of raw LAME\n", ratio);
    reportGoal("mp3", "Mp3Encoder at least half as fast as raw LAME fed the same pieces (ratio >= 0.50)", ratio >= 0.5);
    return ratio >= 0.5 ? 0 : 1;
}
