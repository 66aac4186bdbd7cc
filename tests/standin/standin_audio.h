#pragma once
// The stand-in's audio server: framed TCP on loopback. It accepts the login frame with a valid
// token, sends heartbeats and counts their answers, turns received audio into scripted
// recognised text and answers questions with text pieces whose audio URLs the stand-in serves
// as MP3 files. Tests can push frames of their own and look at what arrived.

#include "standin.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace standin {

class AudioStandin {
public:
    struct Frame {
        uint32_t type = 0;
        uint32_t flag = 0;
        std::string payload;
    };

    explicit AudioStandin(Standin& service);
    ~AudioStandin();
    AudioStandin(const AudioStandin&) = delete;
    AudioStandin& operator=(const AudioStandin&) = delete;

    // Port 0 picks a free one. Returns the port, or -1.
    int start(int port = 0, const std::string& address = "127.0.0.1");
    void stop();
    int port() const { return m_port; }

    // Where the answer audio is served, e.g. "https://127.0.0.1:18443".
    void setAudioBase(const std::string& base);
    // Received audio becomes scripted recognised text (on by default).
    void setAutoTranscribe(bool on) { m_autoTranscribe = on; }
    // A heartbeat to every logged-in client this often (0: none, the default).
    void setHeartbeatMs(int ms) { m_heartbeatMs = ms; }
    // Questions are answered (on by default).
    void setAnswering(bool on) { m_answering = on; }
    // Delay between the pieces of an answer.
    void setAnswerDelayMs(int ms) { m_answerDelayMs = ms; }
    // The gate (Standin::hold, release, held) at which a login waits before it is answered: the
    // client stays connecting meanwhile.
    static constexpr const char* kLoginGate = "audio:login";

    // Every frame received, in order, from all connections.
    std::vector<Frame> received() const;
    int count(uint32_t type) const;
    void clearReceived();
    int connections() const;   // open now
    int accepted() const { return m_accepted; }
    // Sends to every open connection.
    void sendToClients(uint32_t type, const std::string& payload, uint32_t flag = 0);
    void sendRaw(const std::string& bytes);
    // Closes every open connection from the server's side.
    void dropClients();

    // The MP3 bytes of answer piece n (1 to 3): a short tone.
    static const std::string& answerMp3(int n);
    // A quiet tone of about `seconds` (whole seconds), as MP3; made once per length.
    static const std::string& toneMp3(int seconds);

private:
    struct Conn;
    void acceptLoop();
    void serve(Conn* c);
    void handleFrame(Conn* c, const Frame& f);
    void sendTo(Conn* c, uint32_t type, const std::string& payload, uint32_t flag = 0);

    Standin& m_service;
    int m_listenFd = -1;
    int m_port = -1;
    std::atomic<bool> m_running{false};
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::list<Conn*> m_conns;
    std::vector<std::thread> m_threads;
    std::vector<Frame> m_received;
    std::string m_audioBase;
    std::atomic<bool> m_autoTranscribe{true};
    std::atomic<int> m_heartbeatMs{0};
    std::atomic<int> m_answerDelayMs{120};
    std::atomic<bool> m_answering{true};
    std::atomic<int> m_accepted{0};
};

void installAudioRoutes(Standin& s);

}  // namespace standin
