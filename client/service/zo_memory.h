#pragma once
// Handing memory back to the system once a burst of work is over: the allocator keeps what the
// program freed for its next requests, and at idle that is resident memory nobody uses.

// Returns the free memory of the allocator's heaps to the system (glibc); elsewhere nothing.
void zoReleaseFreedMemory();

// Call once at start, before other threads run: fewer allocator arenas for the program's few
// threads, each arena otherwise keeping memory of its own.
void zoLimitAllocatorArenas();
