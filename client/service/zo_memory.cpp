#include "zo_memory.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {
struct CacheRelease {
    bool owned = false;
    QPointer<QObject> owner;
    std::function<void()> release;
};

std::vector<CacheRelease>& cacheReleases()
{
    static std::vector<CacheRelease> releases;
    return releases;
}

void forgetReleasesOfGoneOwners()
{
    std::erase_if(cacheReleases(), [](const CacheRelease& r) { return r.owned && !r.owner; });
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

void zoMapLargeBlocks()
{
#if defined(__GLIBC__)
    // A fixed bound also keeps the allocator from raising it after large blocks are freed, which
    // would put the next ones (up to 32 MB) on the heap, where growing copies them whole.
    mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
#endif
}

void zoAddCacheRelease(std::function<void()> release)
{
    cacheReleases().push_back({false, nullptr, std::move(release)});
}

void zoAddCacheRelease(QObject* owner, std::function<void()> release)
{
    forgetReleasesOfGoneOwners();
    cacheReleases().push_back({true, owner, std::move(release)});
}

void zoReleaseCaches()
{
    forgetReleasesOfGoneOwners();
    // A copy: a release may end an owner or add a release of its own.
    const std::vector<CacheRelease> releases = cacheReleases();
    for (const CacheRelease& r : releases)
        if (!r.owned || r.owner)
            r.release();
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
