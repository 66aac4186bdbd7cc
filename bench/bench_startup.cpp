// Start-up: time from process start to a first rendered frame of velnor, against a bare Qt
// window started the same way, in one run.
// - The login page: a profile that has been through the first-run wizard, no saved sign-in; the
//   first frame of the window (the login page). This is the start held to the goal.
// - A first start (an empty profile): the first frame of the first-run wizard, shown once in a
//   profile's life; printed beside it.
// - A signed-in start: a saved token in the profile and the stand-in running (a child process on
//   the ports the build points at); the time to the first frame of the main page. The home page
//   waits one second after it opens before it checks the saved sign-in, by design; that second
//   is counted apart.
// Prints the medians and their ratios.

#include "bench_goal.h"
#include "signed_in.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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

    QTemporaryDir home, firstHome;
    const auto startEnvironment = [](const QString& dir) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("HOME", dir);
        e.insert("XDG_CONFIG_HOME", dir + "/config");
        e.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        e.insert("VELNOR_REPORT_FIRST_FRAME", "exit");
        if (!e.contains("QT_QPA_PLATFORM") && !e.contains("DISPLAY"))
            e.insert("QT_QPA_PLATFORM", "offscreen");
        return e;
    };
    // The login page's profile has been through the wizard; the first start's stays empty.
    QDir().mkpath(home.path() + "/config/velnor");
    {
        QFile prefs(home.path() + "/config/velnor/preferences.ini");
        if (prefs.open(QIODevice::WriteOnly))
            prefs.write("[General]\nfirstrun=false\n");
    }
    const QProcessEnvironment env = startEnvironment(home.path());
    const QProcessEnvironment firstEnv = startEnvironment(firstHome.path());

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
    timeToFirstFrame(velnor, firstEnv, firstFrame);
    timeToFirstFrame(bare, env, firstFrame);
    if (serviceUp)
        timeToFirstFrame(velnor, signedInEnv, mainFrame);
    std::vector<double> app, first, base, signedIn;
    for (int i = 0; i < runs; ++i) {
        app.push_back(timeToFirstFrame(velnor, env, firstFrame));
        first.push_back(timeToFirstFrame(velnor, firstEnv, firstFrame));
        base.push_back(timeToFirstFrame(bare, env, firstFrame));
        if (serviceUp)
            signedIn.push_back(timeToFirstFrame(velnor, signedInEnv, mainFrame));
    }
    if (std::count(app.begin(), app.end(), -1.0) || std::count(first.begin(), first.end(), -1.0)
        || std::count(base.begin(), base.end(), -1.0)
        || std::count(signedIn.begin(), signedIn.end(), -1.0)) {
        std::fprintf(stderr, "bench_startup: a program did not report its first frame\n");
        return 1;
    }
    const double a = median(app), b = median(base);
    std::printf("startup: login page %.1f ms, bare window %.1f ms, ratio %.2f\n", a, b, a / b);
    std::printf("startup: first start (the first-run wizard) %.1f ms, ratio %.2f\n", median(first), median(first) / b);
    bool met = reportGoal("startup", "the login page's first frame at most 1.2x a bare Qt window's", a / b <= 1.2);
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
