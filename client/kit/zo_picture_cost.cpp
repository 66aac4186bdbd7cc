#include "zo_picture_cost.h"

#include <QList>
#include <QPair>

#include <cstring>
#include <limits>

namespace {

// The bytes of a picture, read with their end checked at every step.
class PictureBytes {
public:
    explicit PictureBytes(const QByteArray& bytes)
        : m_data(reinterpret_cast<const uchar*>(bytes.constData())), m_size(bytes.size())
    {
    }
    qsizetype size() const { return m_size; }
    bool has(qsizetype at, qsizetype count) const { return at >= 0 && count >= 0 && at <= m_size && count <= m_size - at; }
    uchar byte(qsizetype at) const { return has(at, 1) ? m_data[at] : 0; }
    quint32 be16(qsizetype at) const { return has(at, 2) ? quint32(m_data[at]) << 8 | m_data[at + 1] : 0; }
    quint32 be32(qsizetype at) const { return has(at, 4) ? be16(at) << 16 | be16(at + 2) : 0; }
    quint32 le16(qsizetype at) const { return has(at, 2) ? quint32(m_data[at + 1]) << 8 | m_data[at] : 0; }
    quint32 le24(qsizetype at) const { return has(at, 3) ? quint32(m_data[at + 2]) << 16 | le16(at) : 0; }
    quint32 le32(qsizetype at) const { return has(at, 4) ? le16(at + 2) << 16 | le16(at) : 0; }
    bool startsWith(qsizetype at, const char* text) const
    {
        const qsizetype length = qsizetype(std::strlen(text));
        return has(at, length) && std::memcmp(m_data + at, text, size_t(length)) == 0;
    }
    // The first 0xFF at or after `from`, or the end.
    qsizetype nextFF(qsizetype from) const
    {
        if (from >= m_size)
            return m_size;
        const void* found = std::memchr(m_data + from, 0xFF, size_t(m_size - from));
        return found ? qsizetype(static_cast<const uchar*>(found) - m_data) : m_size;
    }

private:
    const uchar* m_data;
    qsizetype m_size;
};

// Not decoded: no work.
ZoPictureCost refused(ZoPictureCost cost, const QString& why)
{
    cost.work = 0;
    cost.refusal = why;
    return cost;
}

// The markers of a JPEG, as its decoder meets them: segments with their lengths, and after each
// start of scan the entropy-coded data, which ends at the first marker other than a restart.
// `visit(marker, segment, from, to)` is called for each marker that has a segment, with where the
// segment's length starts and the span from the marker's 0xFF to the segment's end (for a start of
// scan, before its data); it answers false to stop there.
template <class Visit>
void walkJpeg(const PictureBytes& b, Visit visit)
{
    qsizetype at = 2;
    while (at < b.size()) {
        if (b.byte(at) != 0xFF)
            at = b.nextFF(at);  // bytes between segments, which the decoder skips as well
        while (at < b.size() && b.byte(at) == 0xFF)
            ++at;  // fill bytes
        if (at >= b.size())
            return;
        const qsizetype from = at - 1;
        const uchar marker = b.byte(at++);
        if (marker == 0xD9)
            return;  // end of image: the decoder reads no further
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue;  // no segment
        const qsizetype length = b.be16(at);
        if (length < 2 || !b.has(at, length))
            return;  // cut short: the decoder stops here too
        const qsizetype segment = at;
        at += length;
        if (!visit(marker, segment, from, at))
            return;
        if (marker != 0xDA)
            continue;
        // The scan's data: 0xFF is followed by 0x00 (a data byte) or a restart marker inside it.
        for (;;) {
            at = b.nextFF(at);
            if (at + 1 >= b.size())
                return;
            const uchar next = b.byte(at + 1);
            if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7))
                break;
            at += 2;
        }
    }
}

void readJpeg(const PictureBytes& b, ZoPictureCost& cost, bool& progressive)
{
    bool sized = false;
    walkJpeg(b, [&](uchar marker, qsizetype segment, qsizetype, qsizetype) {
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && !sized && b.be16(segment) >= 8) {
            sized = true;
            cost.size = QSize(int(b.be16(segment + 5)), int(b.be16(segment + 3)));
            progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
        }
        // Past the bound the picture is refused whatever follows.
        return marker != 0xDA || ++cost.scans <= kZoMaxJpegScans;
    });
}

// A GIF's blocks: its screen, then extensions and frames, each frame's data in sub-blocks.
void readGif(const PictureBytes& b, ZoPictureCost& cost)
{
    const int screenWidth = int(b.le16(6));
    const int screenHeight = int(b.le16(8));
    const uchar flags = b.byte(10);
    qsizetype at = 13 + ((flags & 0x80) ? 3 * (qsizetype(2) << (flags & 7)) : 0);
    auto skipSubBlocks = [&b](qsizetype from) {
        while (from < b.size()) {
            const uchar length = b.byte(from);
            ++from;
            if (length == 0)
                break;
            from += length;
        }
        return from;
    };
    QSize first;
    while (at < b.size() && cost.frames <= kZoMaxPictureFrames) {
        const uchar block = b.byte(at);
        if (block == 0x3B)
            break;  // trailer
        if (block == 0x21) {
            at = skipSubBlocks(at + 2);
        } else if (block == 0x2C) {
            if (!b.has(at, 10))
                break;
            if (cost.frames++ == 0)
                first = QSize(int(b.le16(at + 1) + b.le16(at + 5)), int(b.le16(at + 3) + b.le16(at + 7)));
            const uchar frameFlags = b.byte(at + 9);
            at += 10 + ((frameFlags & 0x80) ? 3 * (qsizetype(2) << (frameFlags & 7)) : 0);
            at = skipSubBlocks(at + 1);  // past the code size
        } else {
            break;  // not a block: the decoder stops as well
        }
    }
    // The decoder builds the screen; a side the screen leaves at zero is the first frame's.
    cost.size = QSize(screenWidth > 0 ? screenWidth : first.width(), screenHeight > 0 ? screenHeight : first.height());
    cost.animated = true;
}

// A WebP's chunks: one picture (lossy or lossless), or an extended header naming the canvas
// and, for an animation, a chunk for each frame.
void readWebp(const PictureBytes& b, ZoPictureCost& cost)
{
    qsizetype at = 12;
    if (b.startsWith(at, "VP8 ")) {
        // A key frame's tag, its start code, then the sides in 14 bits each.
        if (b.byte(at + 11) == 0x9D && b.byte(at + 12) == 0x01 && b.byte(at + 13) == 0x2A)
            cost.size = QSize(int(b.le16(at + 14) & 0x3FFF), int(b.le16(at + 16) & 0x3FFF));
        cost.frames = 1;
        return;
    }
    if (b.startsWith(at, "VP8L")) {
        if (b.byte(at + 8) == 0x2F) {
            const quint32 bits = b.le32(at + 9);
            cost.size = QSize(int(bits & 0x3FFF) + 1, int((bits >> 14) & 0x3FFF) + 1);
        }
        cost.frames = 1;
        return;
    }
    if (!b.startsWith(at, "VP8X") || !b.has(at, 18))
        return;
    cost.size = QSize(int(b.le24(at + 12)) + 1, int(b.le24(at + 15)) + 1);
    cost.animated = (b.byte(at + 8) & 0x02) != 0;
    if (!cost.animated) {
        cost.frames = 1;
        return;
    }
    while (b.has(at, 8) && cost.frames <= kZoMaxPictureFrames) {
        if (b.startsWith(at, "ANMF"))
            ++cost.frames;
        const qsizetype length = qsizetype(b.le32(at + 4));
        at += 8 + length + (length & 1);
    }
}

void readPng(const PictureBytes& b, ZoPictureCost& cost, bool& interlaced)
{
    if (!b.startsWith(12, "IHDR"))
        return;
    const quint32 width = b.be32(16);
    const quint32 height = b.be32(20);
    if (width <= 0x7FFFFFFF && height <= 0x7FFFFFFF)
        cost.size = QSize(int(width), int(height));
    interlaced = b.byte(28) != 0;
    cost.frames = 1;
}

void readBmp(const PictureBytes& b, ZoPictureCost& cost)
{
    const quint32 header = b.le32(14);
    if (header == 12) {
        cost.size = QSize(int(b.le16(18)), int(b.le16(20)));
    } else if (header >= 16) {
        // A height below zero is a picture stored top down.
        const qint64 width = qint32(b.le32(18));
        const qint64 height = qint32(b.le32(22));
        if (width > 0 && height != 0 && height != std::numeric_limits<qint32>::min())
            cost.size = QSize(int(width), int(height < 0 ? -height : height));
    }
    cost.frames = 1;
}

}  // namespace

ZoPictureCost zoPictureCost(const QByteArray& bytes)
{
    const PictureBytes b(bytes);
    ZoPictureCost cost;
    bool progressive = false;
    bool interlaced = false;
    if (b.startsWith(0, "\x89PNG\r\n\x1a\n")) {
        cost.format = "png";
        readPng(b, cost, interlaced);
    } else if (b.startsWith(0, "\xFF\xD8\xFF")) {
        cost.format = "jpeg";
        readJpeg(b, cost, progressive);
        cost.frames = 1;
    } else if (b.startsWith(0, "GIF87a") || b.startsWith(0, "GIF89a")) {
        cost.format = "gif";
        readGif(b, cost);
    } else if (b.startsWith(0, "RIFF") && b.startsWith(8, "WEBP")) {
        cost.format = "webp";
        readWebp(b, cost);
    } else if (b.startsWith(0, "BM")) {
        cost.format = "bmp";
        readBmp(b, cost);
    } else {
        return refused(cost, QStringLiteral("not a picture of a known format"));
    }
    if (!cost.size.isValid() || cost.size.isEmpty())
        return refused(cost, QStringLiteral("no size"));
    const int w = cost.size.width();
    const int h = cost.size.height();
    const qint64 pixels = qint64(w) * h;
    if (pixels > kZoMaxPictureSourcePixels)
        return refused(cost, QStringLiteral("%1 x %2 pixels, more than a picture may decode").arg(w).arg(h));
    if (cost.animated && pixels > kZoMaxPictureCanvasPixels)
        return refused(cost, QStringLiteral("frames composed on %1 x %2 pixels, more than an animation's canvas may hold").arg(w).arg(h));
    if (cost.frames > kZoMaxPictureFrames)
        return refused(cost, QStringLiteral("more than %1 frames").arg(kZoMaxPictureFrames));
    if (cost.frames < 1)
        return refused(cost, QStringLiteral("no frame"));
    if (cost.scans > kZoMaxJpegScans)
        return refused(cost, QStringLiteral("more than %1 scans, more than an encoder writes").arg(kZoMaxJpegScans));
    if (cost.format == "jpeg")
        cost.work = pixels + pixels * cost.scans / 4;
    else if (cost.animated)
        cost.work = 2 * pixels + 256LL * cost.frames;
    else
        cost.work = interlaced ? 2 * pixels : pixels;
    if (cost.work > kZoMaxPictureWork)
        return refused(cost, QStringLiteral("%1 x %2 pixels in %3 scans, more work than a picture may take").arg(w).arg(h).arg(cost.scans));
    return cost;
}

namespace {

// The spans of a PNG's chunks that no pixel needs: every ancillary chunk (its name's first letter
// in lower case) but the transparency. Chunks are walked while they fit in the bytes.
QList<QPair<qsizetype, qsizetype>> pngExtras(const PictureBytes& b)
{
    QList<QPair<qsizetype, qsizetype>> spans;
    const auto letter = [&b](qsizetype at) {
        const uchar c = b.byte(at);
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    };
    qsizetype at = 8;
    while (b.has(at, 12)) {
        const quint32 length = b.be32(at);
        if (length > 0x7FFFFFFF || !b.has(at, 12 + qsizetype(length)))
            break;
        const qsizetype end = at + 12 + qsizetype(length);
        const bool named = letter(at + 4) && letter(at + 5) && letter(at + 6) && letter(at + 7);
        if (b.startsWith(at + 4, "IEND"))
            break;
        if (named && (b.byte(at + 4) & 0x20) && !b.startsWith(at + 4, "tRNS"))
            spans.append({at, end});
        at = end;
    }
    return spans;
}

// The spans of a JPEG's segments that no pixel needs: comments and the application segments but
// JFIF's (APP0) and Adobe's (APP14), which say how its colours are stored. Bytes between segments
// that follow one go with it, which the decoder skips as well: what is left after a fill byte is
// always the next marker.
QList<QPair<qsizetype, qsizetype>> jpegExtras(const PictureBytes& b)
{
    QList<QPair<qsizetype, qsizetype>> spans;
    walkJpeg(b, [&spans, &b](uchar marker, qsizetype, qsizetype from, qsizetype to) {
        if (marker == 0xFE || (marker >= 0xE1 && marker <= 0xEF && marker != 0xEE))
            spans.append({from, b.nextFF(to)});
        return true;
    });
    return spans;
}

}  // namespace

QByteArray zoPictureDecoderBytes(const QByteArray& bytes)
{
    const PictureBytes b(bytes);
    QList<QPair<qsizetype, qsizetype>> drop;
    if (b.startsWith(0, "\x89PNG\r\n\x1a\n"))
        drop = pngExtras(b);
    else if (b.startsWith(0, "\xFF\xD8\xFF"))
        drop = jpegExtras(b);
    if (drop.isEmpty())
        return bytes;
    QByteArray out;
    qsizetype dropped = 0;
    for (const auto& span : drop)
        dropped += span.second - span.first;
    out.reserve(bytes.size() - dropped);
    qsizetype at = 0;
    for (const auto& span : drop) {
        out.append(bytes.constData() + at, span.first - at);
        at = span.second;
    }
    out.append(bytes.constData() + at, bytes.size() - at);
    return out;
}
