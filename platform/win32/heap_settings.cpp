#include "platform/win32/heap_settings.h"

#include <malloc.h>

namespace {

// Free memory above this stays with the heap: far above what one set of a
// recovery takes and gives back (about half a megabyte), small beside the
// memory the program's caches hold.
constexpr int kTrimThreshold = 64 << 20;
// Fixing the trim threshold turns the allocator's adaptive mmap threshold
// off, which would leave every block from 128 KiB up to a fresh mapping
// (faulted in page by page) however often it comes back; this is the
// highest the adaptive threshold itself would reach.
constexpr int kMmapThreshold = 32 << 20;

}  // namespace

void KeepFreedHeapForReuse() noexcept
{
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
}
