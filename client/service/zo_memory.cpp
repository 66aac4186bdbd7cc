#include "zo_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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
