// Idle memory of the main page: velnor signed in to the stand-in (a child process on the loopback
// ports the build points at), its main page open and left alone for a few seconds, no web view.
// Reads the process's resident and proportional set sizes; the goal holds the proportional one,
// which counts shared libraries once across the processes that map them.

#include "bench_goal.h"
#include "standin.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void serve(int tokenFd)
{
    standin::Standin s;
    if (s.start(true, 18443) < 0 || s.listenAlso(18444) < 0 || s.listenAlso(18445) < 0)
        _exit(1);
    const std::string token = s.issueToken("demo@velnor.test");
    if (write(tokenFd, token.data(), token.size()) != ssize_t(token.size()))
        _exit(1);
    close(tokenFd);
    for (;;)
        pause();
}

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
    int fds[2];
    if (pipe(fds) != 0)
        return 1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        serve(fds[1]);
    }
    close(fds[1]);
    char buffer[256];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) {
        std::fprintf(stderr, "idle memory: the stand-in did not start (ports 18443-18445 busy?)\n");
        return 1;
    }
    const QString token = QString::fromLatin1(buffer, int(n));

    QCoreApplication app(argc, argv);
    QTemporaryDir profile;
    const QString config = profile.filePath(QStringLiteral("config/velnor"));
    QDir().mkpath(config);
    QDir().mkpath(profile.filePath(QStringLiteral("Documents")));
    QDir().mkpath(profile.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(profile.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                             QFileDevice::ExeOwner);
    {
        QFile prefs(config + QStringLiteral("/preferences.ini"));
        prefs.open(QIODevice::WriteOnly);
        prefs.write("[General]\nfirstrun=false\n");
        QFile secrets(config + QStringLiteral("/credentials.json"));
        secrets.open(QIODevice::WriteOnly);
        secrets.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        secrets.write("{\"accessToken\":\"" + token.toLatin1() + "\"}");
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", profile.path());
    env.insert("XDG_CONFIG_HOME", profile.filePath("config"));
    env.insert("XDG_DATA_HOME", profile.filePath("data"));
    env.insert("XDG_CACHE_HOME", profile.filePath("cache"));
    env.insert("XDG_DOCUMENTS_DIR", profile.filePath("Documents"));
    env.insert("XDG_RUNTIME_DIR", profile.filePath("runtime"));
    env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    env.insert("VELNOR_TRUSTED_CA", QString::fromStdString(standin::Standin::caPath()));
    if (!env.contains("QT_QPA_PLATFORM") && !env.contains("DISPLAY"))
        env.insert("QT_QPA_PLATFORM", "offscreen");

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
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);

    if (!signedIn || pss < 0) {
        std::fprintf(stderr, "idle memory: the main page did not open\n%s\n", out.right(2000).constData());
        return 1;
    }
    std::printf("idle memory: main page, 5 s after sign-in: %.1f MB proportional, %.1f MB resident\n", pss, rss);
    reportGoal("idle memory", "the main page idles in under 120 MB", pss < 120);
    return 0;
}
