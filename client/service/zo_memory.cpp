#include "zo_memory.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {
std::vector<std::function<void()>>& cacheReleases()
{
    static std::vector<std::function<void()>> releases;
    return releases;
}
}  // namespace

void zoReleaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void zoLimitAllocatorArenas()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
#endif
}

void zoAddCacheRelease(std::function<void()> release)
{
    cacheReleases().push_back(std::move(release));
}

void zoReleaseCaches()
{
    for (const auto& release : cacheReleases())
        release();
    zoReleaseFreedMemory();
}

void zoReleaseCachesSoon()
{
    static QPointer<QTimer> timer;
    if (!timer) {
        if (!QCoreApplication::instance())
            return;
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setInterval(kCacheReleaseDelayMs);
        QObject::connect(timer, &QTimer::timeout, [] { zoReleaseCaches(); });
    }
    timer->start();
}
