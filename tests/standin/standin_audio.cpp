/*
 * Runs a small TCP server that plays the far end of a voice conversation, and makes the MP3 tones
 * its answers point to. An accept thread gives each connection a Conn and a thread of its own,
 * which cuts the byte stream into frames, records them and acts on them. A client logs in first;
 * audio then yields growing recognised text, and a question yields answer pieces with tone URLs.
 * m_mutex guards the connection list, received frames, threads and audio base, while each
 * connection's writeMutex orders its writes. Where both are held, m_mutex is taken first.
 */
#include "standin_audio.h"

#include <httplib.h>
#include <lame/lame.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace standin {

namespace {

constexpr uint32_t kMagic = 0xFEEFFACEu;
constexpr uint32_t kMaxPayload = 1u << 20;
// MP3 at 32 kbit/s: this many bytes are about one second of speech.
constexpr size_t kBytesPerSecond = 4000;

const char* const kSentences[] = {
    "Hello, what can you do for me?",
    "Tell me about the smart pen.",
    "Thank you, that helps.",
};

// Reads four bytes, lowest first, whatever the machine's byte order. The caller must know the
// bytes are there: serve waits for 16 before it reads a header.
uint32_t word(const std::string& s, size_t at)
{
    const auto* u = reinterpret_cast<const unsigned char*>(s.data() + at);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

void putWord(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

// The header is four little-endian words: magic, type, flag and payload length. serve reads them
// at offsets 0, 8 and so on, so both sides must change together.
std::string frame(uint32_t type, const std::string& payload, uint32_t flag)
{
    std::string out;
    putWord(out, kMagic);
    putWord(out, type);
    putWord(out, flag);
    putWord(out, uint32_t(payload.size()));
    out += payload;
    return out;
}

// The first `words` words of a sentence.
std::string firstWords(const std::string& s, int words)
{
    // For "Hello, what can you do for me?" and 2 words, the spaces found are at 6 and 11, which
    // gives "Hello, what". A sentence that runs out of spaces comes back whole.
    size_t pos = 0;
    for (int i = 0; i < words; ++i) {
        pos = s.find(' ', pos + 1);
        if (pos == std::string::npos)
            return s;
    }
    return s.substr(0, pos);
}

std::string makeTone(double frequency, double seconds, bool tagFrame = true)
{
    lame_t lame = lame_init();
    lame_set_bWriteVbrTag(lame, tagFrame ? 1 : 0);
    lame_set_num_channels(lame, 1);
    lame_set_in_samplerate(lame, 16000);
    lame_set_brate(lame, 32);
    lame_set_mode(lame, MONO);
    lame_init_params(lame);
    const int n = int(16000 * seconds);
    std::vector<short> pcm(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // The volume rises over the first 800 samples (50 ms at 16 kHz) and falls over the last
        // 800, so the tone has no click at its ends.
        const double fade = std::min(1.0, std::min(i, n - i) / 800.0);
        pcm[size_t(i)] = short(6000 * fade * std::sin(2 * M_PI * frequency * i / 16000.0));
    }
    // LAME's worst case for one encode call is 1.25 * n + 7200 bytes; the second 7200 is room for
    // the flush.
    std::vector<unsigned char> out(size_t(1.25 * n + 7200 + 7200));
    int len = lame_encode_buffer(lame, pcm.data(), nullptr, n, out.data(), int(out.size()));
    len += lame_encode_flush(lame, out.data() + len, int(out.size()) - len);
    lame_close(lame);
    return std::string(reinterpret_cast<char*>(out.data()), size_t(std::max(0, len)));
}

// A tone of any length: one over ten minutes repeats a minute's frames (each minute starts with an empty
// bit reservoir and no tag frame), which is quick to make and plays for as long.
std::string longTone(int seconds)
{
    constexpr int kPiece = 60;
    if (seconds <= 10 * kPiece)
        return makeTone(440.0, seconds);
    const std::string minute = makeTone(440.0, kPiece, false);
    std::string out;
    out.reserve(minute.size() * size_t(seconds / kPiece + 1));
    // 750 seconds gives twelve copies of the minute, and the remaining 30 seconds are encoded on
    // their own below.
    for (int done = 0; done + kPiece <= seconds; done += kPiece)
        out += minute;
    if (seconds % kPiece)
        out += makeTone(440.0, seconds % kPiece, false);
    return out;
}

}  // namespace

// One client's state. Its serving thread deletes it, and apart from fd, writeMutex and open the
// fields are used on that thread alone, so they need no lock.
struct AudioStandin::Conn {
    int fd = -1;
    std::mutex writeMutex;
    std::atomic<bool> open{true};
    bool loggedIn = false;
    bool recording = false;
    size_t audioBytes = 0;  // since the turn began
    int stage = 0;          // 0..2 partials sent, 3 final sent (waiting for the question)
    int sentence = 0;
};

const std::string& AudioStandin::answerMp3(int n)
{
    static const std::string tones[3] = {makeTone(523.25, 0.7), makeTone(659.25, 0.7), makeTone(783.99, 0.9)};
    return tones[std::clamp(n, 1, 3) - 1];
}

const std::string& AudioStandin::toneMp3(int seconds)
{
    // The lock is held while a tone is made, so a second caller for the same length waits and
    // reuses it. The returned reference stays valid because map entries do not move when others
    // are added.
    static std::mutex mutex;
    static std::map<int, std::string> tones;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = tones.find(seconds);
    if (it == tones.end())
        it = tones.emplace(seconds, longTone(std::max(1, seconds))).first;
    return it->second;
}

AudioStandin::AudioStandin(Standin& service) : m_service(service) {}

AudioStandin::~AudioStandin()
{
    stop();
}

void AudioStandin::setAudioBase(const std::string& base)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_audioBase = base;
}

int AudioStandin::start(int port, const std::string& address)
{
    stop();
    m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_listenFd < 0)
        return -1;
    int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listenFd, 8) != 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        return -1;
    }
    // With port 0 the system chose the port, so the real one is read back from the socket.
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_running = true;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return m_port;
}

void AudioStandin::stop()
{
    if (!m_running)
        return;
    // The order matters: the accept thread is joined before its socket is closed and before the
    // clients are dropped, so no connection can appear after dropClients has gone through the
    // list.
    m_running = false;
    // A login held at its gate would keep its connection's thread from ending.
    m_service.release(kLoginGate);
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    ::close(m_listenFd);
    m_listenFd = -1;
    dropClients();
    std::vector<std::thread> threads;
    {
        // The threads are taken out under the lock but joined without it, because serve needs
        // m_mutex to finish.
        std::lock_guard<std::mutex> lock(m_mutex);
        threads.swap(m_threads);
    }
    for (auto& t : threads)
        if (t.joinable())
            t.join();
}

void AudioStandin::acceptLoop()
{
    while (m_running) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        auto* c = new Conn;
        c->fd = fd;
        ++m_accepted;
        // Held until the thread is stored, so a connection that ends at once cannot remove itself
        // before it has been listed.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_conns.push_back(c);
        m_threads.emplace_back([this, c] { serve(c); });
    }
}

void AudioStandin::serve(Conn* c)
{
    std::string pending;
    auto lastBeat = std::chrono::steady_clock::now();
    char buf[16384];
    while (m_running && c->open) {
        pollfd p{c->fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 20);
        const int beat = m_heartbeatMs;
        if (beat > 0 && c->loggedIn && std::chrono::steady_clock::now() - lastBeat > std::chrono::milliseconds(beat)) {
            lastBeat = std::chrono::steady_clock::now();
            sendTo(c, 9, "{\"heartbeat\":1}");
        }
        if (r <= 0)
            continue;
        const ssize_t n = ::recv(c->fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        pending.append(buf, size_t(n));
        bool broken = false;
        // One read may hold part of a frame or several. With a payload of 5 bytes, nothing is
        // taken until 21 bytes are there; a wrong magic or an oversized length ends the
        // connection, as the next frame's start is unknown.
        while (pending.size() >= 16) {
            if (word(pending, 0) != kMagic || word(pending, 12) > kMaxPayload) {
                broken = true;
                break;
            }
            const size_t len = word(pending, 12);
            if (pending.size() < 16 + len)
                break;
            Frame f{word(pending, 4), word(pending, 8), pending.substr(16, len)};
            pending.erase(0, 16 + len);
            {
                // Recorded before it is handled, so a test can see a login that is still waiting
                // at its gate.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received.push_back(f);
            }
            handleFrame(c, f);
        }
        if (broken)
            break;
    }
    c->open = false;
    {
        // Leaving the list under m_mutex must come before the close and delete: sendRaw and
        // dropClients use listed connections under the same lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_conns.remove(c);
    }
    ::shutdown(c->fd, SHUT_RDWR);
    ::close(c->fd);
    delete c;
}

void AudioStandin::handleFrame(Conn* c, const Frame& f)
{
    if (f.type == 1) {
        m_service.passGate(kLoginGate);
        // Parsing without exceptions turns bad JSON into a value that is no object, which leaves
        // the token empty and the login refused.
        const Json login = Json::parse(f.payload, nullptr, false);
        const std::string ak = login.is_object() ? login.value("ak", std::string()) : std::string();
        const bool valid = !ak.empty() && m_service.withData([&](Json& data) { return data["tokens"].contains(ak); });
        c->loggedIn = valid;
        sendTo(c, 1, valid ? Json{{"code", 0}, {"msg", "ok"}}.dump() : Json{{"code", 1}, {"msg", "invalid access token"}}.dump());
        return;
    }
    if (!c->loggedIn)
        return;
    if (f.type == 2) {
        c->recording = true;
        c->audioBytes = 0;
        c->stage = 0;
        return;
    }
    if (f.type == 5 && c->recording && m_autoTranscribe && c->stage < 3) {
        c->audioBytes += f.payload.size();
        const std::string sentence = kSentences[c->sentence % 3];
        // About a second of audio per step: two growing partial hypotheses, then the sentence.
        const int due = int(c->audioBytes / kBytesPerSecond);
        // 4000 bytes in the turn send two words, 8000 four and 12000 the whole sentence with flag
        // 1. One big frame can cause several steps at once.
        while (c->stage < due && c->stage < 3) {
            ++c->stage;
            if (c->stage < 3)
                sendTo(c, 6, firstWords(sentence, c->stage * 2), 0);
            else
                sendTo(c, 6, sentence, 1);
        }
        return;
    }
    if (f.type == 16 && m_answering) {
        const Json q = Json::parse(f.payload, nullptr, false);
        const std::string request = q.is_object() ? q.value("request", std::string()) : std::string();
        std::string base;
        {
            // Copied so that the lock is not held through the delays below.
            std::lock_guard<std::mutex> lock(m_mutex);
            base = m_audioBase;
        }
        const std::vector<std::string> pieces = {"You said: \"" + request + "\". ", "This is the stand-in assistant, ",
                                                 "answering in three spoken pieces."};
        for (size_t i = 0; i < pieces.size(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(m_answerDelayMs.load()));
            Json piece{{"text", pieces[i]}, {"finished", 0}, {"audiourl", base + "/voice/answer" + std::to_string(i + 1) + ".mp3"}};
            sendTo(c, 16, piece.dump());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(m_answerDelayMs.load()));
        sendTo(c, 16, Json{{"text", ""}, {"finished", 1}}.dump());
        // The next turn.
        c->sentence++;
        // recording stays true, so more audio starts the next turn even without another frame of
        // type 2.
        c->stage = 0;
        c->audioBytes = 0;
    }
}

void AudioStandin::sendTo(Conn* c, uint32_t type, const std::string& payload, uint32_t flag)
{
    const std::string bytes = frame(type, payload, flag);
    // Keeps frames whole when a test pushes one while the serving thread is also sending.
    std::lock_guard<std::mutex> lock(c->writeMutex);
    ::send(c->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

std::vector<AudioStandin::Frame> AudioStandin::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

int AudioStandin::count(uint32_t type) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const auto& f : m_received)
        n += f.type == type;
    return n;
}

void AudioStandin::clearReceived()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.clear();
}

int AudioStandin::connections() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_conns.size());
}

void AudioStandin::sendToClients(uint32_t type, const std::string& payload, uint32_t flag)
{
    sendRaw(frame(type, payload, flag));
}

void AudioStandin::sendRaw(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Conn* c : m_conns) {
        std::lock_guard<std::mutex> w(c->writeMutex);
        ::send(c->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
}

void AudioStandin::dropClients()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only shuts the sockets down; each serving thread then wakes, closes its own and leaves the
    // list, so connections() can lag a little.
    for (Conn* c : m_conns) {
        c->open = false;
        ::shutdown(c->fd, SHUT_RDWR);
    }
}

void installAudioRoutes(Standin& s)
{
    // These paths must match the audiourl values built in handleFrame.
    for (int n = 1; n <= 3; ++n) {
        s.route("GET", "/voice/answer" + std::to_string(n) + ".mp3",
                [n](Call& c) { c.replyText(AudioStandin::answerMp3(n), "audio/mpeg"); });
    }
}

}  // namespace standin
