// Start-up: time from process start to a first rendered frame of velnor, against a bare Qt
// window started the same way, in one run.
// - A first start (no profile): the first frame of the window.
// - A signed-in start: a saved token in the profile and the stand-in running (a child process on
//   the ports the build points at); the time to the first frame of the main page. The home page
//   waits one second after it opens before it checks the saved sign-in, by design; that second
//   is counted apart.
// Prints the medians and their ratios.

#include "bench_goal.h"
#include "signed_in.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The home page's wait before it checks the saved sign-in.
constexpr double kCheckDelayMs = 1000;

double timeToFirstFrame(const QString& program, const QProcessEnvironment& env, const QByteArray& marker)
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
        if (out.contains(marker))
            break;
        if (t.elapsed() > 60000)
            break;
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (!p.waitForFinished(30000))
        p.kill();
    return out.contains(marker) ? ms : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    // The service forks: before the application object exists.
    bench::SignedInService service;
    const bool serviceUp = service.start();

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

    std::unique_ptr<bench::SavedTokenProfile> profile;
    QProcessEnvironment signedInEnv;
    if (serviceUp) {
        profile = std::make_unique<bench::SavedTokenProfile>(service.token());
        signedInEnv = profile->environment();
        signedInEnv.insert("VELNOR_REPORT_FIRST_FRAME", "main");
    } else {
        std::fprintf(stderr, "startup: the stand-in did not start (the ports of the build's hosts busy?): no signed-in start\n");
    }
    const QByteArray firstFrame("velnor: first frame"), mainFrame("velnor: main page first frame");

    // One warm-up each, then alternate so all see the same machine.
    timeToFirstFrame(velnor, env, firstFrame);
    timeToFirstFrame(bare, env, firstFrame);
    if (serviceUp)
        timeToFirstFrame(velnor, signedInEnv, mainFrame);
    std::vector<double> app, base, signedIn;
    for (int i = 0; i < runs; ++i) {
        app.push_back(timeToFirstFrame(velnor, env, firstFrame));
        base.push_back(timeToFirstFrame(bare, env, firstFrame));
        if (serviceUp)
            signedIn.push_back(timeToFirstFrame(velnor, signedInEnv, mainFrame));
    }
    if (std::count(app.begin(), app.end(), -1.0) || std::count(base.begin(), base.end(), -1.0)
        || std::count(signedIn.begin(), signedIn.end(), -1.0)) {
        std::fprintf(stderr, "bench_startup: a program did not report its first frame\n");
        return 1;
    }
    const double a = median(app), b = median(base);
    std::printf("startup: velnor %.1f ms, bare window %.1f ms, ratio %.2f\n", a, b, a / b);
    bool met = reportGoal("startup", "first frame at most 1.2x a bare Qt window's", a / b <= 1.2);
    if (serviceUp) {
        const double s = median(signedIn);
        const double net = s - kCheckDelayMs;
        std::printf("startup, signed in: main page's first frame %.1f ms; without the home page's %.0f ms wait "
                    "before its check %.1f ms, ratio to the bare window %.2f\n",
                    s, kCheckDelayMs, net, net / b);
        met = reportGoal("startup", "signed in: the main page's first frame at most 1.2x a bare Qt window's, "
                                    "besides the home page's wait", net / b <= 1.2) && met;
    }
    return serviceUp ? 0 : 1;
}
