// Settings of the process's heap allocator.
#pragma once

// Keeps memory freed at the top of the heap for the next allocations
// instead of handing it back to the system each time: a program that builds
// and frees the same working set over and over (a recovery of many small
// files, a set of them at a time) would otherwise fault the same pages in
// again for every set. Large blocks stay served from the heap too, as the
// allocator's own adaptive threshold would serve them once one was freed.
// Called once at the start of a program, before its threads start.
void KeepFreedHeapForReuse() noexcept;
