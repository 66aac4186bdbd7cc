// Idle memory of the main page: velnor signed in to the stand-in (a child process on the loopback
// ports the build points at), its main page open and left alone for a few seconds, no web view.
// Reads the process's resident and proportional set sizes; the goal holds the resident one (the
// proportional one, which counts shared libraries once across the processes that map them, is
// printed beside it).

#include "bench_goal.h"
#include "signed_in.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <cstdio>

namespace {

// "Rss" and "Pss" of a process, in MB.
std::pair<double, double> memoryOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    double rss = -1, pss = -1;
    if (!f.open(QIODevice::ReadOnly))
        return {rss, pss};
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        if (parts[0] == "Rss:")
            rss = parts[1].toDouble() / 1024.0;
        else if (parts[0] == "Pss:")
            pss = parts[1].toDouble() / 1024.0;
    }
    return {rss, pss};
}

}  // namespace

int main(int argc, char** argv)
{
    bench::SignedInService service;
    if (!service.start()) {
        std::fprintf(stderr, "idle memory: the stand-in did not start (the ports of the build's hosts busy?)\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    bench::SavedTokenProfile profile(service.token());
    const QProcessEnvironment env = profile.environment();

    QProcess velnor;
    velnor.setProcessEnvironment(env);
    velnor.setProcessChannelMode(QProcess::MergedChannels);
    velnor.start(QDir(QCoreApplication::applicationDirPath()).filePath("velnor"), {});
    QByteArray out;
    QElapsedTimer t;
    t.start();
    // The sign-in check passes and the main page opens; then it is left alone.
    while (!out.contains("checkuser done") && t.elapsed() < 60000 && velnor.state() != QProcess::NotRunning) {
        velnor.waitForReadyRead(100);
        out += velnor.readAll();
    }
    const bool signedIn = out.contains("checkuser done");
    t.restart();
    while (t.elapsed() < 5000) {
        velnor.waitForReadyRead(100);
        velnor.readAll();
    }
    const auto [rss, pss] = memoryOf(velnor.processId());
    velnor.terminate();
    if (!velnor.waitForFinished(10000))
        velnor.kill();

    if (!signedIn || pss < 0) {
        std::fprintf(stderr, "idle memory: the main page did not open\n%s\n", out.right(2000).constData());
        return 1;
    }
    std::printf("idle memory: main page, 5 s after sign-in: %.1f MB proportional, %.1f MB resident\n", pss, rss);
    reportGoal("idle memory", "the main page idles in at most 60 MB resident", rss <= 60);
    return 0;
}
