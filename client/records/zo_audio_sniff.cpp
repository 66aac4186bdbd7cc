#include "zo_audio_sniff.h"

#include <QIODevice>
#include <QtEndian>

#include <array>
#include <initializer_list>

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

// The length of the ADTS (AAC) frame whose header starts at `i`: 12 sync bits, layer 0, a sample
// rate index that is not reserved, a channel configuration, and a frame at least as long as its
// header; 0 when the bytes there are no such header.
int adtsLengthAt(const QByteArray& head, qsizetype i)
{
    if (i < 0 || i + 7 > head.size())
        return 0;
    const auto b1 = quint8(head.at(i + 1)), b2 = quint8(head.at(i + 2)), b3 = quint8(head.at(i + 3)),
               b4 = quint8(head.at(i + 4)), b5 = quint8(head.at(i + 5));
    if (quint8(head.at(i)) != 0xFF || (b1 & 0xF6) != 0xF0 || ((b2 >> 2) & 0xF) >= 13)
        return 0;
    const int headerLength = (b1 & 1) ? 7 : 9;  // without or with a checksum
    const int length = (b3 & 3) << 11 | b4 << 3 | b5 >> 5;
    return length > headerLength ? length : 0;
}

// Two ADTS frames in a row from `i`, the second where the first ends.
bool adtsChainAt(const QByteArray& head, qsizetype i)
{
    const int first = adtsLengthAt(head, i);
    return first > 0 && adtsLengthAt(head, i + first) > 0;
}

// `count` MPEG audio frames of one kind in a row from `i`, each where the one before it ends.
bool frameChainAt(const QByteArray& head, qsizetype i, int count)
{
    const Frame first = frameAt(head, i);
    if (first.length < 4)
        return false;
    qsizetype next = i + first.length;
    for (int n = 1; n < count; ++n) {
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
    // The size counts the items and the footer, so it is at least the footer's 32 bytes; each item
    // takes at least 11 bytes (two lengths, a key of one character and its end).
    if (!at(head, 0, "APETAGEX") || head.size() < 32)
        return 0;
    const quint32 version = qFromLittleEndian<quint32>(head.constData() + 8);
    const quint32 size = qFromLittleEndian<quint32>(head.constData() + 12);
    const quint32 items = qFromLittleEndian<quint32>(head.constData() + 16);
    if ((version != 1000 && version != 2000) || size < 32 || quint64(items) * 11 > size - 32)
        return 0;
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

// A FLAC stream's first metadata block at `i`: its STREAMINFO (type 0, 34 bytes) with block sizes,
// a sample rate and a channel count that a stream can have.
bool flacStreamInfoAt(const QByteArray& head, qsizetype i)
{
    if (i < 0 || i + 4 + 34 > head.size())
        return false;
    const auto* b = reinterpret_cast<const quint8*>(head.constData() + i);
    const int type = b[0] & 0x7F;
    const int length = b[1] << 16 | b[2] << 8 | b[3];
    const int minBlock = b[4] << 8 | b[5];
    const int maxBlock = b[6] << 8 | b[7];
    const int rate = b[14] << 12 | b[15] << 4 | b[16] >> 4;
    return type == 0 && length == 34 && minBlock >= 16 && maxBlock >= minBlock && rate > 0 && rate <= 655350;
}

// FLAC: "fLaC", then the stream's description.
bool flacAt(const QByteArray& head) { return at(head, 0, "fLaC") && flacStreamInfoAt(head, 4); }

// The checksum of an Ogg page (CRC-32 with the polynomial 0x04C11DB7, most significant bit first,
// over the page with its checksum field as zeros).
quint32 oggChecksum(const QByteArray& page)
{
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    quint32 crc = 0;
    for (qsizetype i = 0; i < page.size(); ++i) {
        const quint8 b = (i >= 22 && i < 26) ? 0 : quint8(page.at(i));
        crc = (crc << 8) ^ table[((crc >> 24) ^ b) & 0xFF];
    }
    return crc;
}

// The identification packet that opens an Ogg stream of an audio codec, with values it can hold.
bool oggIdentificationPacket(const QByteArray& packet)
{
    const auto byte = [&packet](qsizetype i) { return quint8(packet.at(i)); };
    if (at(packet, 0, "\x01vorbis")) {
        // Version 0, channels, a sample rate, two block sizes of 2^6 to 2^13 in order, the framing bit.
        if (packet.size() < 30 || qFromLittleEndian<quint32>(packet.constData() + 7) != 0)
            return false;
        const int small = byte(28) & 0xF, large = byte(28) >> 4;
        return byte(11) > 0 && qFromLittleEndian<quint32>(packet.constData() + 12) > 0 && small >= 6 && small <= large
               && large <= 13 && (byte(29) & 1);
    }
    if (at(packet, 0, "OpusHead"))  // version 1 (its major part 0), channels
        return packet.size() >= 19 && (byte(8) >> 4) == 0 && byte(8) != 0 && byte(9) > 0;
    if (at(packet, 0, "\x7F" "FLAC"))  // mapping version 1, then the native stream's start
        return packet.size() >= 51 && byte(5) == 1 && at(packet, 9, "fLaC") && flacStreamInfoAt(packet, 13);
    if (at(packet, 0, "Speex   ")) {  // its header of 80 bytes, a sample rate, one or two channels
        if (packet.size() < 80)
            return false;
        const quint32 size = qFromLittleEndian<quint32>(packet.constData() + 32);
        const quint32 rate = qFromLittleEndian<quint32>(packet.constData() + 36);
        const quint32 channels = qFromLittleEndian<quint32>(packet.constData() + 48);
        return size == 80 && rate > 0 && (channels == 1 || channels == 2);
    }
    return false;
}

// Ogg: the stream's first page (version 0, marked as the first, its checksum right, whole within
// the bytes) whose first packet is the identification packet of an audio codec.
bool oggAudioAt(const QByteArray& head)
{
    if (!at(head, 0, "OggS") || head.size() < 27 || head.at(4) != 0 || !(quint8(head.at(5)) & 0x02))
        return false;
    const int segments = quint8(head.at(26));
    if (segments == 0 || head.size() < 27 + segments)
        return false;
    qsizetype body = 0, firstPacket = 0;
    bool packetEnded = false;
    for (int k = 0; k < segments; ++k) {
        const int lace = quint8(head.at(27 + k));
        body += lace;
        if (!packetEnded) {
            firstPacket += lace;
            packetEnded = lace < 255;
        }
    }
    const qsizetype pageLength = 27 + segments + body;
    if (!packetEnded || pageLength > head.size())
        return false;
    const QByteArray page = head.left(pageLength);
    if (oggChecksum(page) != qFromLittleEndian<quint32>(page.constData() + 22))
        return false;
    return oggIdentificationPacket(page.mid(27 + segments, firstPacket));
}

// RIFF or RF64 WAVE: a "fmt " chunk among the first chunks, with a format, channels, a sample rate
// and a block size that audio has.
bool waveAt(const QByteArray& head)
{
    if (!((at(head, 0, "RIFF") || at(head, 0, "RF64")) && at(head, 8, "WAVE")))
        return false;
    qsizetype i = 12;
    for (int n = 0; n < 64 && i + 8 <= head.size(); ++n) {
        const quint32 size = qFromLittleEndian<quint32>(head.constData() + i + 4);
        if (at(head, i, "fmt ")) {
            if (size < 16 || i + 8 + 16 > head.size())
                return false;
            const char* f = head.constData() + i + 8;
            const quint16 format = qFromLittleEndian<quint16>(f);
            const quint16 channels = qFromLittleEndian<quint16>(f + 2);
            const quint32 rate = qFromLittleEndian<quint32>(f + 4);
            const quint16 blockAlign = qFromLittleEndian<quint16>(f + 12);
            return format != 0 && channels > 0 && rate > 0 && rate <= 1000000 && blockAlign > 0;
        }
        // Chunk ids are four characters of text; anything else is no WAVE file's chunk.
        for (int k = 0; k < 4; ++k) {
            const char c = head.at(i + k);
            if (c < 0x20 || c > 0x7E)
                return false;
        }
        i += 8 + qsizetype(size) + (size & 1);
    }
    return false;
}

bool boxTypeAt(const QByteArray& head, qsizetype i, std::initializer_list<const char*> types)
{
    for (const char* t : types)
        if (at(head, i, t))
            return true;
    return false;
}

// An MPEG-4 (or QuickTime, 3GPP) file: its "ftyp" box, of a size its brands fill, followed by
// the header of a box of the file's top level.
bool mpeg4At(const QByteArray& head)
{
    if (!at(head, 4, "ftyp") || head.size() < 16)
        return false;
    const quint32 size = qFromBigEndian<quint32>(head.constData());
    if (size < 16 || size > 4096 || (size - 16) % 4 != 0)
        return false;
    for (int k = 8; k < 12; ++k) {  // the major brand: four characters of text
        const char c = head.at(k);
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    const qsizetype next = qsizetype(size);
    if (next + 8 > head.size())
        return false;
    const quint32 nextSize = qFromBigEndian<quint32>(head.constData() + next);
    return (nextSize == 0 || nextSize == 1 || nextSize >= 8)
           && boxTypeAt(head, next + 4, {"moov", "mdat", "free", "skip", "wide", "uuid", "pdin", "moof", "meta", "sidx",
                                          "styp", "mfra", "udta", "junk", "pnot", "PICT", "prfl", "ssix", "prft", "emsg"});
}

// ASF (WMA): the header object's identifier, a size that holds its fields, at least one object in
// it and the two fixed reserved bytes.
bool asfAt(const QByteArray& head)
{
    static const QByteArray asf = QByteArray::fromHex("3026B2758E66CF11A6D900AA0062CE6C");
    if (!head.startsWith(asf) || head.size() < 30)
        return false;
    const quint64 size = qFromLittleEndian<quint64>(head.constData() + 16);
    const quint32 objects = qFromLittleEndian<quint32>(head.constData() + 24);
    return size >= 30 && objects > 0 && quint8(head.at(28)) == 0x01 && quint8(head.at(29)) == 0x02;
}

}  // namespace

bool looksLikeAudioHead(const QByteArray& whole)
{
    // ID3v2 tags may lead: what follows them decides. A tag that runs past the bytes given leaves
    // nothing to look at (looksLikeAudio reads on after it).
    qsizetype from = 0;
    for (qint64 tag; (tag = leadingId3TagSize(from ? whole.mid(from) : whole)) > 0;) {
        if (tag > whole.size() - from)
            return false;
        from += qsizetype(tag);
    }
    const QByteArray head = from ? whole.mid(from) : whole;
    if (at(head, 0, "OggS") || at(head, 0, "fLaC"))
        return oggAudioAt(head) || flacAt(head);
    if (at(head, 4, "ftyp"))
        return mpeg4At(head);
    if (at(head, 0, "RIFF") || at(head, 0, "RF64"))
        return waveAt(head);
    if (asfAt(head))
        return true;
    // MPEG audio or ADTS after zero padding: two frames in a row say it.
    qsizetype i = 0;
    while (i < head.size() && head.at(i) == '\0')
        ++i;
    if (frameChainAt(head, i, 2) || adtsChainAt(head, i))
        return true;
    // After other bytes a lone 0xFF could be anything: three frames in a row are needed.
    for (qsizetype j = head.indexOf(char(0xFF), i); j >= 0; j = head.indexOf(char(0xFF), j + 1)) {
        if (frameChainAt(head, j, 3))
            return true;
    }
    return false;
}

}  // namespace velnor::audiosniff

bool looksLikeAudio(QIODevice& f)
{
    namespace sniff = velnor::audiosniff;
    if (!f.isReadable() || !f.seek(0))
        return false;
    const qint64 fileSize = f.size();
    QByteArray head = f.read(sniff::kWindow);
    // Tags may come first (APE tags, an ID3v2 tag larger than the bytes read, with a cover): what
    // follows them decides. A file holds a few at most; one that runs past the file's end, or more
    // than a file would hold, leaves no recording to find.
    constexpr int kMostLeadingTags = 16;
    qint64 offset = 0;
    for (int n = 0;; ++n) {
        qint64 skip = sniff::leadingApeTagSize(head);
        if (const qint64 id3 = sniff::leadingId3TagSize(head); !skip && id3 > head.size())
            skip = id3;
        if (!skip)
            break;
        offset += skip;
        if (n == kMostLeadingTags || offset >= fileSize || !f.seek(offset))
            return false;
        head = f.read(sniff::kWindow);
    }
    return sniff::looksLikeAudioHead(head);
}
