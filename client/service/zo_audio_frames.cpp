/*
 * Writes and reads the audio server's frames. encodeFrame puts four little-endian words before the
 * payload; feed gathers what the connection delivers, cuts whole frames off the front and keeps an
 * unfinished tail for the next call. The first bad header ends the reader: its status stays set,
 * and later calls return it at once.
 */
#include "zo_audio_frames.h"

namespace audioframes {

namespace {
void putWord(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
}  // namespace

uint32_t readWord(const char* p)
{
    // Read as unsigned: a signed char of 0x80 or more would widen with its sign bits and spoil the
    // higher bytes.
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

std::string encodeFrame(uint32_t type, std::string_view payload, uint32_t flag)
{
    std::string out;
    out.reserve(kHeaderSize + payload.size());
    putWord(out, kMagic);
    putWord(out, type);
    putWord(out, flag);
    putWord(out, static_cast<uint32_t>(payload.size()));
    out.append(payload);
    return out;
}

FrameReader::Status FrameReader::feed(const char* data, size_t n, const std::function<bool(Frame&&)>& onFrame)
{
    if (m_status != Status::Ok)
        return m_status;
    m_pending.append(data, n);
    size_t pos = 0;
    while (m_pending.size() - pos >= kHeaderSize) {
        const char* h = m_pending.data() + pos;
        if (readWord(h) != kMagic)
            m_status = Status::BadMagic;
        else if (readWord(h + 12) > kMaxPayload)
            m_status = Status::TooLong;
        if (m_status != Status::Ok) {
            m_pending.clear();
            m_pending.shrink_to_fit();
            return m_status;
        }
        const size_t length = readWord(h + 12);
        if (m_pending.size() - pos < kHeaderSize + length)
            break;
        Frame f;
        f.type = readWord(h + 4);
        f.flag = readWord(h + 8);
        f.payload.assign(h + kHeaderSize, length);
        pos += kHeaderSize + length;
        if (length > 0 && !onFrame(std::move(f))) {
            // Drops the frames handed out so far, this one included; the bytes behind it wait for
            // the next feed.
            m_pending.erase(0, pos);
            return m_status;
        }
    }
    m_pending.erase(0, pos);
    return m_status;
}

}  // namespace audioframes
