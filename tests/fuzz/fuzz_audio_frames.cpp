// fuzz-sources: client/service/zo_audio_frames.cpp
// fuzz-runs: 110000
// The audio server's frame reader on arbitrary bytes cut at arbitrary places: it never crashes,
// never holds more than one frame's worth of bytes, and hands out the same frames with the same
// outcome however the bytes are split. Frames it hands out encode back to the bytes they came from.

#include "../../client/service/zo_audio_frames.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace audioframes;

namespace {

struct Outcome {
    std::vector<Frame> frames;
    FrameReader::Status status = FrameReader::Status::Ok;
};

void check(bool ok)
{
    if (!ok)
        std::abort();
}

Outcome run(const std::string& bytes, const std::vector<size_t>& cuts)
{
    Outcome out;
    FrameReader r;
    size_t at = 0;
    auto feed = [&](size_t to) {
        out.status = r.feed(bytes.data() + at, to - at, [&](Frame&& f) {
            check(!f.payload.empty() && f.payload.size() <= kMaxPayload);
            out.frames.push_back(std::move(f));
            return true;
        });
        at = to;
        // At most one incomplete frame is held, and never one above the cap.
        check(r.pending() < kHeaderSize + kMaxPayload);
        if (out.status != FrameReader::Status::Ok)
            check(r.pending() == 0);
    };
    for (size_t c : cuts)
        if (c > at && c <= bytes.size())
            feed(c);
    feed(bytes.size());
    return out;
}

}  // namespace

FUZZ_TARGET(data, size)
{
    if (size < 1)
        return 0;
    // The first byte says how many cut points follow (two bytes each); the rest is the stream.
    const size_t cutCount = std::min<size_t>(data[0] % 16, (size - 1) / 2);
    const std::string bytes(reinterpret_cast<const char*>(data) + 1 + 2 * cutCount, size - 1 - 2 * cutCount);
    std::vector<size_t> cuts;
    size_t last = 0;
    for (size_t i = 0; i < cutCount; ++i) {
        last += size_t(data[1 + 2 * i]) | size_t(data[2 + 2 * i]) << 8;
        cuts.push_back(last % (bytes.size() + 1));
    }
    std::vector<size_t> sorted = cuts;
    for (size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i] < sorted[i - 1])
            sorted[i] = sorted[i - 1];

    const Outcome whole = run(bytes, {});
    const Outcome split = run(bytes, sorted);
    std::vector<size_t> everyByte;
    if (bytes.size() <= 4096)
        for (size_t i = 1; i < bytes.size(); ++i)
            everyByte.push_back(i);
    const Outcome bytewise = run(bytes, everyByte);
    for (const Outcome* o : {&split, &bytewise}) {
        check(o->status == whole.status);
        check(o->frames.size() == whole.frames.size());
        for (size_t i = 0; i < whole.frames.size(); ++i) {
            check(o->frames[i].type == whole.frames[i].type);
            check(o->frames[i].flag == whole.frames[i].flag);
            check(o->frames[i].payload == whole.frames[i].payload);
        }
    }
    // The frames handed out are the stream's frames with payloads, in order.
    std::string reencoded;
    for (const Frame& f : whole.frames)
        reencoded += encodeFrame(f.type, f.payload, f.flag);
    std::string withPayload;
    size_t at = 0;
    while (bytes.size() - at >= kHeaderSize && readWord(bytes.data() + at) == kMagic
           && readWord(bytes.data() + at + 12) <= kMaxPayload) {
        const size_t len = readWord(bytes.data() + at + 12);
        if (bytes.size() - at < kHeaderSize + len)
            break;
        if (len > 0)
            withPayload.append(bytes, at, kHeaderSize + len);
        at += kHeaderSize + len;
    }
    check(reencoded == withPayload);
    return 0;
}
