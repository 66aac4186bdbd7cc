// velnor-standin: the stand-in service as a program, for a newcomer to sign in and look around.
//   velnor-standin [--address 127.0.0.1] [--port N]... [--http] [--audio-port N] [--slow PATH=MS]...
// Each --port serves the same state; HTTPS unless --http. --audio-port also runs the audio server.
// --slow makes every answer of one path wait MS milliseconds, to try the program with a slow service.

#include "standin.h"
#include "standin_audio.h"

#include <QGuiApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv)
{
    std::string address = "127.0.0.1";
    std::vector<int> ports;
    bool tls = true;
    int audioPort = -1;
    std::vector<std::pair<std::string, int>> slow;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--address" && i + 1 < argc)
            address = argv[++i];
        else if (a == "--port" && i + 1 < argc)
            ports.push_back(std::stoi(argv[++i]));
        else if (a == "--audio-port" && i + 1 < argc)
            audioPort = std::stoi(argv[++i]);
        else if (a == "--http")
            tls = false;
        else if (a == "--slow" && i + 1 < argc && std::strchr(argv[i + 1], '=')) {
            const std::string v = argv[++i];
            const size_t eq = v.rfind('=');
            slow.emplace_back(v.substr(0, eq), std::atoi(v.c_str() + eq + 1));
        } else {
            std::fprintf(stderr, "usage: velnor-standin [--address A] [--port N]... [--http] [--audio-port N] "
                                 "[--slow PATH=MS]...\n");
            return 2;
        }
    }
    if (ports.empty())
        ports.push_back(0);
    // Exported PDFs are typeset with the system's fonts, which Qt reaches through an application
    // object; it shows nothing, so it needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication fonts(qtArgc, argv);

    standin::Standin service;
    if (service.start(tls, ports[0], address) < 0) {
        std::fprintf(stderr, "velnor-standin: cannot listen on %s:%d\n", address.c_str(), ports[0]);
        return 1;
    }
    std::printf("velnor-standin: %s on %s ports %d", tls ? "https" : "http", address.c_str(), service.port());
    for (size_t i = 1; i < ports.size(); ++i) {
        const int p = service.listenAlso(ports[i], address);
        if (p < 0) {
            std::fprintf(stderr, "\nvelnor-standin: cannot listen on %s:%d\n", address.c_str(), ports[i]);
            return 1;
        }
        std::printf(" %d", p);
    }
    // Summaries and translations stream slowly enough to be seen growing,
    // and the demo data holds a long meeting besides the tests' recordings.
    service.withData([](standin::Json& d) {
        d["records"]["stream_delay_ms"] = 60;
        standin::addLongRecording(d);
    });
    for (const auto& [path, ms] : slow) {
        standin::Fault f;
        f.delayMs = ms;
        f.times = -1;
        service.fault(path, f);
    }
    standin::AudioStandin audio(service);
    if (audioPort >= 0) {
        audio.setAudioBase(std::string(tls ? "https://" : "http://") + address + ":" + std::to_string(service.port()));
        audio.setHeartbeatMs(5000);
        const int p = audio.start(audioPort, address);
        if (p < 0) {
            std::fprintf(stderr, "\nvelnor-standin: cannot listen on %s:%d\n", address.c_str(), audioPort);
            return 1;
        }
        std::printf(", audio server on port %d", p);
    }
    std::printf("\nCA: %s\ndemo account: demo@velnor.test / Demo1234\n", standin::Standin::caPath().c_str());
    std::fflush(stdout);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!g_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}
