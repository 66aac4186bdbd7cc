#pragma once
// A server run in a child process of a bench, so that its threads and memory are not counted in
// the process measured. The child writes one line of words to the pipe it is given once it
// listens (its port first) and serves until it is killed.

#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <unistd.h>

// Forks and runs `serve` (which never returns) in the child with the pipe's writing end. Returns
// the words the child wrote, none when it could not start, and sets `child` to its process id.
template <typename Serve>
QStringList startServingChild(Serve serve, pid_t& child)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    child = fork();
    if (child == 0) {
        close(fds[0]);
        serve(fds[1]);
    }
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        return {};
    }
    char buffer[1024];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    close(fds[0]);
    return n > 0 ? QString::fromLatin1(buffer, int(n)).trimmed().split(QLatin1Char(' ')) : QStringList();
}
