// Downloads into the file cache from sources that never end, with the cache's own bound (that of
// a recording whose length nobody listed): each must end, refused at the bound, while the program
// holds little of the body and its UI thread stays free. The sources run in a child process, so
// the memory measured is the client's own.
//
// Prints, per source, how many of the runs (BENCH_RUNS, 20 by default) ended refused at the bound,
// the most memory held above the start, the UI thread's longest turn and the median time to the
// end; then the goal and whether it is met.

#include "bench_child.h"
#include "bench_goal.h"
#include "fixture.h"
#include "peak_memory.h"

#include "service/zo_network_cache.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <httplib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Serves "/chunked" (chunked pieces without end) and "/close-delimited" (no length, ends when the
// connection does) until killed; writes its port to `out`.
[[noreturn]] void serveEndless(int out)
{
    httplib::Server server;
    const auto endless = [](size_t, httplib::DataSink& sink) {
        static const std::string piece(64 * 1024, 'a');
        return sink.write(piece.data(), piece.size());
    };
    server.Get("/chunked", [endless](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", endless);
    });
    server.Get("/close-delimited", [endless](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider("application/octet-stream", endless);
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    const std::string text = std::to_string(port);
    if (write(out, text.data(), text.size()) < 0)
        _exit(1);
    close(out);
    server.listen_after_bind();
    _exit(0);
}

struct Run {
    bool refusedAtBound = false;
    qint64 heldBytes = 0;
    qint64 longestTurnMs = 0;
    qint64 ms = 0;
};

Run downloadOnce(const QString& url)
{
    Run run;
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        run.longestTurnMs = std::max(run.longestTurnMs, sinceTick.elapsed());
        sinceTick.restart();
    });
    testsupport::PeakMemory memory;
    clock.start();
    sinceTick.start();
    ticks.start();
    const CachedFile got = testsupport::wait(OssFileCache(url));
    ticks.stop();
    run.ms = clock.elapsed();
    run.heldBytes = memory.growth();
    run.refusedAtBound = !got.ok() && got.error.contains(QStringLiteral("larger than"));
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    pid_t child = -1;
    const QStringList started = startServingChild(serveEndless, child);
    if (started.isEmpty() || started[0].toInt() <= 0) {
        std::fprintf(stderr, "the sources did not start\n");
        return 1;
    }
    const QString host = QStringLiteral("http://127.0.0.1:%1").arg(started[0]);

    QApplication app(argc, argv);
    testsupport::Profile profile;
    const int runs = std::max(1, qEnvironmentVariableIntValue("BENCH_RUNS") ? qEnvironmentVariableIntValue("BENCH_RUNS") : 20);
    constexpr qint64 kMiB = 1024 * 1024;
    bool met = true;
    for (const char* source : {"chunked", "close-delimited"}) {
        int refused = 0;
        qint64 held = 0;
        qint64 longestTurn = 0;
        std::vector<qint64> times;
        for (int i = 0; i < runs; ++i) {
            const Run run = downloadOnce(host + QLatin1Char('/') + QLatin1String(source));
            refused += run.refusedAtBound;
            held = std::max(held, run.heldBytes);
            longestTurn = std::max(longestTurn, run.longestTurnMs);
            times.push_back(run.ms);
        }
        std::sort(times.begin(), times.end());
        std::printf("endless %s source, bound %lld MB: %d of %d runs refused at the bound; most held %.1f MB; "
                    "longest UI turn %lld ms; median %lld ms to the end\n",
                    source, kMaxAudioBytes / kMiB, refused, runs, double(held) / kMiB, longestTurn, times[times.size() / 2]);
        met = met && refused == runs && held < 100 * kMiB;
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    reportGoal("bench_endless_download", "every download from an endless source ends at its bound, holding under 100 MB", met);
    return met ? 0 : 1;
}
