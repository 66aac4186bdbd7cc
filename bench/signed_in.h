#pragma once
// A signed-in start of the program, for the benchmarks that measure one: the stand-in in a child
// process on the loopback ports the build points at, and a throwaway profile that holds its
// token as the program saves it, so the program opens its main page without a sign-in.
// Start the service before the benchmark's QCoreApplication: it forks.

#include "build_settings.h"
#include "standin.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

// The port of a host[:port] the build points at.
inline int portOf(const char* host)
{
    const char* colon = std::strrchr(host, ':');
    return colon ? std::atoi(colon + 1) : 443;
}

class SignedInService {
public:
    // False when the stand-in cannot listen (another run holds the ports of the build's hosts).
    bool start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        m_child = fork();
        if (m_child == 0) {
            close(fds[0]);
            serve(fds[1]);
        }
        close(fds[1]);
        char buffer[256];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        close(fds[0]);
        if (n <= 0)
            return false;
        m_token = QString::fromLatin1(buffer, int(n));
        return true;
    }
    ~SignedInService()
    {
        if (m_child > 0) {
            kill(m_child, SIGTERM);
            waitpid(m_child, nullptr, 0);
        }
    }
    QString token() const { return m_token; }

private:
    [[noreturn]] static void serve(int tokenFd)
    {
        standin::Standin s;
        if (s.start(true, portOf(velnor::build::kHostCn)) < 0 || s.listenAlso(portOf(velnor::build::kHostOverseas)) < 0
            || s.listenAlso(portOf(velnor::build::kHostTest)) < 0)
            _exit(1);
        const std::string token = s.issueToken("demo@velnor.test");
        if (write(tokenFd, token.data(), token.size()) != ssize_t(token.size()))
            _exit(1);
        close(tokenFd);
        for (;;)
            pause();
    }

    pid_t m_child = -1;
    QString m_token;
};

// A profile past the first run, with the token saved; the environment runs the program in it.
class SavedTokenProfile {
public:
    explicit SavedTokenProfile(const QString& token)
    {
        const QString config = m_dir.filePath(QStringLiteral("config/velnor"));
        QDir().mkpath(config);
        QDir().mkpath(m_dir.filePath(QStringLiteral("Documents")));
        QDir().mkpath(m_dir.filePath(QStringLiteral("runtime")));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile prefs(config + QStringLiteral("/preferences.ini"));
        if (prefs.open(QIODevice::WriteOnly))
            prefs.write("[General]\nfirstrun=false\n");
        QFile secrets(config + QStringLiteral("/credentials.json"));
        if (secrets.open(QIODevice::WriteOnly)) {
            secrets.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            secrets.write("{\"accessToken\":\"" + token.toLatin1() + "\"}");
        }
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_dir.path());
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
        env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
        env.insert("XDG_CACHE_HOME", m_dir.filePath("cache"));
        env.insert("XDG_DOCUMENTS_DIR", m_dir.filePath("Documents"));
        env.insert("XDG_RUNTIME_DIR", m_dir.filePath("runtime"));
        env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        env.insert("VELNOR_TRUSTED_CA", QString::fromStdString(standin::Standin::caPath()));
        if (!env.contains("QT_QPA_PLATFORM") && !env.contains("DISPLAY"))
            env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

private:
    QTemporaryDir m_dir;
};

}  // namespace bench
