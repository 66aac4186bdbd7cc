// fuzz-sources: client/kit/zo_picture_cost.cpp
// fuzz-runs: 120000
// What a picture's bytes say its decode costs, on any bytes: it never reads past them; a picture
// let through is of one of the five formats, with a size within the pixel bound (its canvas within
// the canvas bound when its frames are composed), one frame or more and no more frames or scans
// than the bounds, and its work within the bound; the bytes cut short count no more frames or
// scans than the whole; and the answer is the same twice. What a decoder is given of the bytes is
// no longer than they are, costs what they cost, stays the same when given again, and for a PNG
// holds no ancillary chunk but the transparency.

#include "kit/zo_picture_cost.h"
#include "fuzz_support.h"

#include <algorithm>
#include <vector>

FUZZ_TARGET(data, size)
{
    FuzzedDataProvider in(data, size);
    const size_t cut = in.ConsumeIntegral<quint16>();
    // A copy of exactly the input's size, not copied again: a read past its end shows.
    const std::vector<char> rest = in.ConsumeRemainingBytes<char>();
    const QByteArray bytes = QByteArray::fromRawData(rest.data(), qsizetype(rest.size()));

    const ZoPictureCost cost = zoPictureCost(bytes);
    if (cost.ok()) {
        FUZZ_CHECK(cost.format == "png" || cost.format == "jpeg" || cost.format == "gif" || cost.format == "webp" ||
                   cost.format == "bmp");
        FUZZ_CHECK(cost.size.width() > 0 && cost.size.height() > 0);
        const qint64 pixels = qint64(cost.size.width()) * cost.size.height();
        FUZZ_CHECK(pixels <= kZoMaxPictureSourcePixels);
        FUZZ_CHECK(!cost.animated || pixels <= kZoMaxPictureCanvasPixels);
        FUZZ_CHECK(cost.frames >= 1 && cost.frames <= kZoMaxPictureFrames);
        FUZZ_CHECK(cost.scans >= 0 && cost.scans <= kZoMaxJpegScans);
        FUZZ_CHECK(cost.work >= pixels && cost.work <= kZoMaxPictureWork);
    } else {
        FUZZ_CHECK(cost.work == 0);
    }

    const ZoPictureCost part = zoPictureCost(QByteArray::fromRawData(rest.data(), qsizetype(std::min(cut, rest.size()))));
    FUZZ_CHECK(part.scans <= cost.scans);
    FUZZ_CHECK(part.frames <= cost.frames);

    const ZoPictureCost again = zoPictureCost(bytes);
    FUZZ_CHECK(again.format == cost.format && again.size == cost.size && again.animated == cost.animated);
    FUZZ_CHECK(again.frames == cost.frames && again.scans == cost.scans && again.work == cost.work);
    FUZZ_CHECK(again.refusal == cost.refusal);

    const QByteArray own = zoPictureDecoderBytes(bytes);
    FUZZ_CHECK(own.size() <= bytes.size());
    FUZZ_CHECK(zoPictureDecoderBytes(own) == own);
    if (cost.ok()) {
        const ZoPictureCost owns = zoPictureCost(own);
        FUZZ_CHECK(owns.format == cost.format && owns.size == cost.size && owns.animated == cost.animated);
        FUZZ_CHECK(owns.frames == cost.frames && owns.scans == cost.scans && owns.work == cost.work && owns.ok());
    }
    if (own.startsWith("\x89PNG\r\n\x1a\n")) {
        const auto be32 = [&own](qsizetype at) {
            return quint32(uchar(own[at])) << 24 | quint32(uchar(own[at + 1])) << 16 | quint32(uchar(own[at + 2])) << 8 | uchar(own[at + 3]);
        };
        for (qsizetype at = 8; at + 12 <= own.size();) {
            const quint32 length = be32(at);
            if (length > 0x7FFFFFFF || qint64(length) > own.size() - at - 12)
                break;
            const QByteArray name = own.mid(at + 4, 4);
            if (name == "IEND")
                break;
            const bool letters = std::all_of(name.cbegin(), name.cend(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
            FUZZ_CHECK(!letters || !(name[0] & 0x20) || name == "tRNS");
            at += 12 + qsizetype(length);
        }
    }
    return 0;
}
