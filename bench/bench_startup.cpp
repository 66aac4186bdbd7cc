// Start-up: time from process start to the first rendered frame of velnor, against a bare Qt
// window started the same way, in one run. Prints both medians and their ratio.

#include "bench_goal.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double timeToFirstFrame(const QString& program, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(program, {});
    QByteArray out;
    while (p.state() != QProcess::NotRunning || p.bytesAvailable()) {
        p.waitForReadyRead(50);
        out += p.readAllStandardOutput();
        if (out.contains("first frame"))
            break;
        if (t.elapsed() > 60000)
            return -1;
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    p.waitForFinished(30000);
    return out.contains("first frame") ? ms : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QString dir = QCoreApplication::applicationDirPath();
    const QString velnor = QDir(dir).filePath("velnor");
    const QString bare = QDir(dir).filePath("bench_bare_window");
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;

    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    env.insert("VELNOR_REPORT_FIRST_FRAME", "exit");
    if (!env.contains("QT_QPA_PLATFORM") && !env.contains("DISPLAY"))
        env.insert("QT_QPA_PLATFORM", "offscreen");

    // One warm-up each, then alternate so both see the same machine.
    timeToFirstFrame(velnor, env);
    timeToFirstFrame(bare, env);
    std::vector<double> app, base;
    for (int i = 0; i < runs; ++i) {
        app.push_back(timeToFirstFrame(velnor, env));
        base.push_back(timeToFirstFrame(bare, env));
    }
    if (std::count(app.begin(), app.end(), -1.0) || std::count(base.begin(), base.end(), -1.0)) {
        std::fprintf(stderr, "bench_startup: a program did not report its first frame\n");
        return 1;
    }
    const double a = median(app), b = median(base);
    std::printf("startup: velnor %.1f ms, bare window %.1f ms, ratio %.2f\n", a, b, a / b);
    reportGoal("startup", "first frame at most 1.5x a bare Qt window's", a / b <= 1.5);
    return 0;
}
