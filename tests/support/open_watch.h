#pragma once
// Whether any process, this one or another (the web host), opened or read one file: Linux's file
// events, asked without waiting. For a file that nothing may read, such as a picture named in text
// that must show as typed.

#include <QFile>
#include <QString>

#include <sys/inotify.h>
#include <unistd.h>

namespace testsupport {

class OpenWatch {
public:
    explicit OpenWatch(const QString& path) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            m_ok = inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS) >= 0;
    }
    ~OpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool ok() const { return m_ok; }
    // Whether the file was opened or read since the watch began or the last call.
    bool opened()
    {
        char events[4096];
        bool any = false;
        while (m_fd >= 0 && ::read(m_fd, events, sizeof events) > 0)
            any = true;
        return any;
    }

private:
    int m_fd;
    bool m_ok = false;
};

}  // namespace testsupport
