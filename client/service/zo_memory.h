#pragma once
// Handing memory back to the system once a burst of work is over: the allocator keeps what the
// program freed for its next requests, and at idle that is resident memory nobody uses.
// Caches that only save work (pictures drawn at a size, the style's drawn pieces, typeset
// formulas) each say how they let go of what they hold; once the user has left a page and a
// short while has passed without another page leaving, they all let go and the freed memory
// goes back to the system. What a shown screen holds stays with it.

#include <functional>

class QObject;

// Returns the free memory of the allocator's heaps to the system (glibc); elsewhere nothing.
void zoReleaseFreedMemory();

// Call once at start, before other threads run: fewer allocator arenas for the program's few
// threads, each arena otherwise keeping memory of its own.
void zoLimitAllocatorArenas();

// Call once at start: blocks of kMappedBlockBytes and more are mapped each on its own. A long
// text that grows (a reply that streams in, the text of a document that shows it) is then moved
// by the system when it outgrows its room, instead of copied into new memory that is touched page
// by page in one turn of the UI thread; such a block goes back to the system once freed.
inline constexpr int kMappedBlockBytes = 1024 * 1024;
void zoMapLargeBlocks();

// Adds a cache's way of letting go of what it holds (called on the UI thread, when caches are
// released); a cache registers once, when it is first used.
void zoAddCacheRelease(std::function<void()> release);
// The same for a cache that `owner` holds: its release is dropped when `owner` is destroyed.
void zoAddCacheRelease(QObject* owner, std::function<void()> release);

// A page was left: after a short quiet (kCacheReleaseDelayMs, restarted by every page that
// leaves meanwhile) the caches let go and the freed memory goes back to the system.
constexpr int kCacheReleaseDelayMs = 3000;
void zoReleaseCachesSoon();

// Every cache lets go now, then the freed memory goes back to the system.
void zoReleaseCaches();
