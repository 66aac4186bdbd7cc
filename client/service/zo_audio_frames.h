#pragma once
// The audio server's framing: a 16-byte header (magic, type, flag, payload length; little-endian
// 32-bit words) and the payload. Plain C++ without Qt, so the reader can be fuzzed on its own.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace audioframes {

inline constexpr uint32_t kMagic = 0xFEEFFACEu;
inline constexpr size_t kHeaderSize = 16;
// Nothing the server sends comes near this; a longer announcement is a broken peer.
inline constexpr uint32_t kMaxPayload = 1u << 20;

enum Command : uint32_t {
    CMD_AUTH_DEVICE = 1,
    CMD_START_RECORD = 2,
    CMD_AUDIO_DATA = 5,
    CMD_RECOGNIZED_TEXT = 6,
    CMD_HEARTBEAT = 9,
    CMD_CHAT = 16,
};

struct Frame {
    uint32_t type = 0;
    uint32_t flag = 0;
    std::string payload;
};

// One whole frame: header and payload.
std::string encodeFrame(uint32_t type, std::string_view payload = {}, uint32_t flag = 0);

uint32_t readWord(const char* p);

// Reassembles frames from the bytes of one connection.
class FrameReader {
public:
    enum class Status { Ok, BadMagic, TooLong };

    // Appends `n` bytes and hands every complete frame with a payload to `onFrame`, in order;
    // a header without payload is dropped. A bad magic or a length above kMaxPayload stops the
    // reader: it drops what it holds and refuses everything after (the caller ends the
    // connection). `onFrame` returns false to stop handing out frames of this chunk.
    Status feed(const char* data, size_t n, const std::function<bool(Frame&&)>& onFrame);

    size_t pending() const { return m_pending.size(); }
    Status status() const { return m_status; }

private:
    std::string m_pending;
    Status m_status = Status::Ok;
};

}  // namespace audioframes
