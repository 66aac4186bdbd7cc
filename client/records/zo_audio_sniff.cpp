#include "zo_audio_sniff.h"

#include <QFile>
#include <QtEndian>

namespace velnor::audiosniff {

namespace {

bool at(const QByteArray& head, qsizetype i, const char* magic)
{
    const qsizetype n = qsizetype(qstrlen(magic));
    return i >= 0 && i + n <= head.size() && head.mid(i, n) == magic;
}

// One MPEG audio frame header: its version, layer, sample rate and length in bytes.
struct Frame {
    int version = 0;  // the header's two version bits
    int layer = 0;    // the header's two layer bits
    int sampleRate = 0;
    int length = 0;
};

// The frame whose header starts at `i`; length 0 when the bytes there are no header.
Frame frameAt(const QByteArray& head, qsizetype i)
{
    if (i < 0 || i + 4 > head.size())
        return {};
    const auto b0 = quint8(head.at(i)), b1 = quint8(head.at(i + 1)), b2 = quint8(head.at(i + 2));
    if (b0 != 0xFF || (b1 & 0xE0) != 0xE0)
        return {};
    Frame f;
    f.version = (b1 >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5, 1: reserved
    f.layer = (b1 >> 1) & 3;    // 3: layer I, 2: layer II, 1: layer III, 0: reserved
    const int bitrateIndex = b2 >> 4;
    const int rateIndex = (b2 >> 2) & 3;
    const int padding = (b2 >> 1) & 1;
    if (f.version == 1 || f.layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return {};
    static const int kbps[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2/2.5 layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2/2.5 layers II, III
    };
    static const int rates[3] = {44100, 48000, 32000};
    const bool mpeg1 = f.version == 3;
    const int row = mpeg1 ? 3 - f.layer : (f.layer == 3 ? 3 : 4);
    const int bitrate = kbps[row][bitrateIndex] * 1000;
    f.sampleRate = rates[rateIndex] >> (mpeg1 ? 0 : f.version == 2 ? 1 : 2);
    if (f.layer == 3)
        f.length = (12 * bitrate / f.sampleRate + padding) * 4;
    else if (f.layer == 1 && !mpeg1)
        f.length = 72 * bitrate / f.sampleRate + padding;
    else
        f.length = 144 * bitrate / f.sampleRate + padding;
    return f;
}

// An ADTS (AAC) header: 12 sync bits, layer 0, a sample rate index that is not reserved.
bool adtsAt(const QByteArray& head, qsizetype i)
{
    if (i < 0 || i + 3 > head.size())
        return false;
    const auto b1 = quint8(head.at(i + 1)), b2 = quint8(head.at(i + 2));
    return quint8(head.at(i)) == 0xFF && (b1 & 0xF6) == 0xF0 && ((b2 >> 2) & 0xF) < 13;
}

// Three frames of one kind in a row from `i`, each where the one before it ends.
bool frameChainAt(const QByteArray& head, qsizetype i)
{
    const Frame first = frameAt(head, i);
    if (first.length < 4)
        return false;
    qsizetype next = i + first.length;
    for (int n = 0; n < 2; ++n) {
        const Frame f = frameAt(head, next);
        if (f.length < 4 || f.version != first.version || f.layer != first.layer || f.sampleRate != first.sampleRate)
            return false;
        next += f.length;
    }
    return true;
}

}  // namespace

qint64 leadingApeTagSize(const QByteArray& head)
{
    // Header: "APETAGEX", version, the size of the items and footer, the item count, flags, 8
    // reserved bytes.
    if (!at(head, 0, "APETAGEX") || head.size() < 32)
        return 0;
    const quint32 size = qFromLittleEndian<quint32>(head.constData() + 12);
    return 32 + qint64(size);
}

qint64 leadingId3TagSize(const QByteArray& head)
{
    // Header: "ID3", major version 2 to 4, a revision, flags, the size of what follows in four
    // bytes of seven bits; a footer of ten bytes when the flags say so.
    if (!at(head, 0, "ID3") || head.size() < 10)
        return 0;
    const auto major = quint8(head.at(3)), revision = quint8(head.at(4)), flags = quint8(head.at(5));
    if (major < 2 || major > 4 || revision == 0xFF)
        return 0;
    qint64 size = 0;
    for (int k = 6; k < 10; ++k) {
        const auto b = quint8(head.at(k));
        if (b & 0x80)
            return 0;
        size = size << 7 | b;
    }
    return 10 + size + ((flags & 0x10) ? 10 : 0);
}

namespace {

// FLAC: "fLaC", then the stream's first metadata block, its STREAMINFO (type 0, 34 bytes) with a
// block size and a sample rate.
bool flacAt(const QByteArray& head)
{
    if (!at(head, 0, "fLaC") || head.size() < 8 + 34)
        return false;
    const auto type = quint8(head.at(4)) & 0x7F;
    const int length = quint8(head.at(5)) << 16 | quint8(head.at(6)) << 8 | quint8(head.at(7));
    const int minBlock = quint8(head.at(8)) << 8 | quint8(head.at(9));
    const int rate = quint8(head.at(18)) << 12 | quint8(head.at(19)) << 4 | quint8(head.at(20)) >> 4;
    return type == 0 && length == 34 && minBlock >= 16 && rate > 0;
}

// Ogg: the stream's first page (version 0, marked as the first) whose first packet names an audio
// codec.
bool oggAudioAt(const QByteArray& head)
{
    if (!at(head, 0, "OggS") || head.size() < 27 || head.at(4) != 0 || !(quint8(head.at(5)) & 0x02))
        return false;
    const qsizetype packet = 27 + quint8(head.at(26));
    return at(head, packet, "\x01vorbis") || at(head, packet, "OpusHead") || at(head, packet, "\x7F" "FLAC")
           || at(head, packet, "Speex   ");
}

}  // namespace

bool looksLikeAudioHead(const QByteArray& whole)
{
    // ID3v2 tags may lead: what follows them decides. A tag that runs past the bytes given leaves
    // nothing to look at, and is taken for a recording's (looksLikeAudio reads on after it).
    qsizetype from = 0;
    for (qint64 tag; (tag = leadingId3TagSize(from ? whole.mid(from) : whole)) > 0;) {
        if (tag > whole.size() - from)
            return true;
        from += qsizetype(tag);
    }
    const QByteArray head = from ? whole.mid(from) : whole;
    if (at(head, 0, "OggS") || at(head, 0, "fLaC"))
        return oggAudioAt(head) || flacAt(head);
    if (at(head, 4, "ftyp") || ((at(head, 0, "RIFF") || at(head, 0, "RF64")) && at(head, 8, "WAVE")))
        return true;
    static const QByteArray asf = QByteArray::fromHex("3026B2758E66CF11A6D900AA0062CE6C");
    if (head.startsWith(asf))
        return true;
    // MPEG audio after zero padding: one header says it.
    qsizetype i = 0;
    while (i < head.size() && head.at(i) == '\0')
        ++i;
    if (frameAt(head, i).length > 0 || adtsAt(head, i))
        return true;
    // After other bytes a lone 0xFF could be anything: three frames in a row are needed.
    for (qsizetype j = head.indexOf(char(0xFF), i); j >= 0; j = head.indexOf(char(0xFF), j + 1)) {
        if (frameChainAt(head, j))
            return true;
    }
    return false;
}

}  // namespace velnor::audiosniff

bool looksLikeAudio(const QString& path)
{
    namespace sniff = velnor::audiosniff;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray head = f.read(sniff::kWindow);
    // Tags may come first (an APE tag, an ID3v2 tag larger than the bytes read, with a cover):
    // what follows them decides.
    qint64 offset = 0;
    for (int n = 0; n < 8; ++n) {
        qint64 skip = sniff::leadingApeTagSize(head);
        if (const qint64 id3 = sniff::leadingId3TagSize(head); !skip && id3 > head.size())
            skip = id3;
        if (!skip)
            break;
        offset += skip;
        if (!f.seek(offset))
            return false;
        head = f.read(sniff::kWindow);
    }
    return sniff::looksLikeAudioHead(head);
}
