// fuzz-sources: client/kit/zo_picture_cost.cpp
// fuzz-runs: 120000
// What a picture's bytes say its decode costs, on any bytes: it never reads past them; a picture
// let through is of one of the five formats, with a size within the pixel bound (its canvas within
// the canvas bound when its frames are composed), one frame or more and no more frames or scans
// than the bounds, and its work within the bound; the bytes cut short count no more frames or
// scans than the whole; and the answer is the same twice.

#include "kit/zo_picture_cost.h"
#include "fuzz_support.h"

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
    return 0;
}
