// Streamed replies. First the line splitter alone: its throughput in MB/s over a large body in
// network-sized pieces, beside a plain copy of the same bytes. Then a 100 KB reply of 1,000
// lines, one line per piece, from the stand-in (in a child process, so the client's CPU time is
// its own): the time from a line leaving the server to its callback, and the client's CPU time,
// for the line stream against reading the same body whole and splitting it afterwards.

#include "bench_goal.h"
#include "fixture.h"

#include "common/zo_prefs.h"
#include "common/zo_stream.h"
#include "common/zo_tls.h"

#include <QCoreApplication>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kLines = 1000;
constexpr size_t kLineBytes = 100;  // 1,000 lines of 100 bytes: 100 KB

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// One line stamped with the time it is written, padded to 100 bytes.
std::string stampedLine(int i)
{
    std::string line = "{\"code\":1,\"i\":" + std::to_string(i) + ",\"t\":" + std::to_string(nowNs()) + ",\"content\":\"";
    line.append(kLineBytes - line.size() - 3, 'x');
    return line + "\"}\n";
}

[[noreturn]] void serve(int portFd)
{
    standin::Standin s;
    s.route("POST", "/bot", [](standin::Call& c) {
        auto next = std::make_shared<int>(0);
        c.res.set_chunked_content_provider("application/x-ndjson", [next](size_t, httplib::DataSink& sink) {
            if (*next >= kLines) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            const std::string line = stampedLine((*next)++);
            return sink.write(line.data(), line.size());
        });
    });
    const int port = s.start(true);
    if (write(portFd, &port, sizeof port) != sizeof port)
        _exit(1);
    for (;;)
        pause();
}

// Latency of one line: now minus the stamp the server wrote into it.
qint64 latencyOf(const QString& line)
{
    const int at = line.indexOf(QLatin1String("\"t\":"));
    if (at < 0)
        return -1;
    const int end = line.indexOf(QLatin1Char(','), at);
    return nowNs() - line.mid(at + 4, end - at - 4).toLongLong();
}

struct Run {
    std::vector<qint64> latencies;
    double cpu = 0;
    qint64 median() const
    {
        auto v = latencies;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    qint64 p99() const
    {
        auto v = latencies;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 99 / 100)];
    }
};

Run streamed(Velnor_API& api)
{
    Run r;
    r.latencies.reserve(kLines);
    const double start = cpuMs();
    testsupport::wait(api.callbot(1, Json::object(), Velnor_API::lineCallback([&](const QString& line) {
        r.latencies.push_back(latencyOf(line));
    })));
    r.cpu = cpuMs() - start;
    return r;
}

Run whole(Velnor_API& api)
{
    Run r;
    r.latencies.reserve(kLines);
    const double start = cpuMs();
    RequestSpec spec;
    spec.method = HttpMethod::Post;
    spec.path = QStringLiteral("/bot");
    spec.query = {{QStringLiteral("botid"), QStringLiteral("1")}};
    spec.body = QByteArray("{}");
    spec.expectJson = false;
    const ApiReply reply = testsupport::wait(api.request(spec));
    LineSplitter splitter;
    QStringList lines;
    splitter.feed(reply.body, lines);
    for (const QString& line : lines)
        r.latencies.push_back(latencyOf(line));
    r.cpu = cpuMs() - start;
    return r;
}

struct Throughput {
    double splitterMBps = 0;
    double copyMBps = 0;
};

// 64 MB of reply lines (ASCII and Chinese text) in 16 KB pieces, as the network hands them over.
Throughput splitterThroughput()
{
    QByteArray line = QStringLiteral("{\"code\":1,\"content\":\"streamed text 流式文本 with some length to it\"}\n").toUtf8();
    QByteArray body;
    body.reserve(64 * 1024 * 1024 + line.size());
    while (body.size() < 64 * 1024 * 1024)
        body += line;
    constexpr qsizetype kPiece = 16 * 1024;
    const double mb = double(body.size()) / (1024.0 * 1024.0);
    Throughput out;
    double best = 1e18;
    for (int run = 0; run < 3; ++run) {
        LineSplitter splitter;
        QStringList lines;
        qsizetype count = 0;
        const qint64 start = nowNs();
        for (qsizetype at = 0; at < body.size(); at += kPiece) {
            splitter.feed(QByteArrayView(body).sliced(at, qMin(kPiece, body.size() - at)), lines);
            count += lines.size();
            lines.clear();
        }
        best = std::min(best, double(nowNs() - start));
        if (count * line.size() != body.size())
            std::fprintf(stderr, "splitter: %lld lines, expected %lld\n", static_cast<long long>(count),
                         static_cast<long long>(body.size() / line.size()));
    }
    out.splitterMBps = mb / (best / 1e9);
    best = 1e18;
    QByteArray copy(body.size(), Qt::Uninitialized);
    for (int run = 0; run < 3; ++run) {
        const qint64 start = nowNs();
        for (qsizetype at = 0; at < body.size(); at += kPiece)
            std::memcpy(copy.data() + at, body.constData() + at, size_t(qMin(kPiece, body.size() - at)));
        best = std::min(best, double(nowNs() - start));
    }
    if (copy != body)
        std::fprintf(stderr, "copy differs\n");
    out.copyMBps = mb / (best / 1e9);
    return out;
}

double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const Throughput throughput = splitterThroughput();
    std::printf("line splitter: %.0f MB/s; plain copy of the same bytes: %.0f MB/s (%.1f%%)\n",
                throughput.splitterMBps, throughput.copyMBps, 100.0 * throughput.splitterMBps / throughput.copyMBps);

    int fds[2];
    if (pipe(fds) != 0)
        return 1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        serve(fds[1]);
    }
    close(fds[1]);
    int port = -1;
    if (read(fds[0], &port, sizeof port) != sizeof port || port <= 0) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 1;
    }

    QCoreApplication app(argc, argv);
    testsupport::Profile profile;
    velnor::trustCertificateFile(QString::fromStdString(standin::Standin::caPath()));
    Velnor_API api(QStringLiteral("127.0.0.1:%1").arg(port));
    api.protocol = QStringLiteral("https");
    testsupport::wait(velnor::Preferences::instance().ready());

    streamed(api);  // warm-up: connection, TLS session
    whole(api);
    std::vector<double> streamCpu, wholeCpu, streamMedian, wholeMedian, streamP99;
    for (int i = 0; i < 5; ++i) {
        const Run s = streamed(api);
        const Run w = whole(api);
        if (s.latencies.size() != size_t(kLines) || w.latencies.size() != size_t(kLines)) {
            std::fprintf(stderr, "lines lost: %zu streamed, %zu whole\n", s.latencies.size(), w.latencies.size());
            kill(child, SIGTERM);
            return 1;
        }
        streamCpu.push_back(s.cpu);
        wholeCpu.push_back(w.cpu);
        streamMedian.push_back(s.median() / 1000.0);
        streamP99.push_back(s.p99() / 1000.0);
        wholeMedian.push_back(w.median() / 1000.0);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);

    std::printf("reply: %d lines, %zu bytes, one line per piece\n", kLines, kLines * kLineBytes);
    std::printf("line to callback, streamed: median %.0f us, p99 %.0f us\n", medianOf(streamMedian), medianOf(streamP99));
    std::printf("line to callback, read whole: median %.0f us\n", medianOf(wholeMedian));
    std::printf("client CPU, streamed: %.1f ms; read whole: %.1f ms\n", medianOf(streamCpu), medianOf(wholeCpu));
    std::printf("ratio latency streamed/whole: %.4f\n", medianOf(streamMedian) / medianOf(wholeMedian));
    std::printf("ratio cpu streamed/whole: %.2f\n", medianOf(streamCpu) / medianOf(wholeCpu));
    // A streamed piece shows in the frame it arrives in: its line reaches the callback within one
    // frame at 60 Hz, even at the 99th percentile.
    reportGoal("stream", "a line reaches its callback within one frame (p99 under 16.7 ms)",
               medianOf(streamP99) < 16700);
    // 100 MB/s is beyond any link a reply arrives over, so the splitter never holds a line back.
    reportGoal("stream", "the line splitter cuts at least 100 MB/s", throughput.splitterMBps >= 100);
    return 0;
}
