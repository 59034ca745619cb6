#include "platform/win32/private_heap_api.h"

#include <sched.h>
#include <sys/mman.h>

#include <atomic>
#include <cstring>
#include <new>

#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

class TinyLock {
public:
    void Lock() noexcept
    {
        while (m_flag.exchange(true, std::memory_order_acquire)) sched_yield();
    }
    void Unlock() noexcept { m_flag.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_flag{false};
};

class TinyGuard {
public:
    explicit TinyGuard(TinyLock& lock) noexcept : m_lock(lock) { m_lock.Lock(); }
    ~TinyGuard() { m_lock.Unlock(); }
    TinyGuard(const TinyGuard&) = delete;
    TinyGuard& operator=(const TinyGuard&) = delete;

private:
    TinyLock& m_lock;
};

constexpr uint32_t kHeapMagic = 0x51484550;  // "QHEP"
constexpr size_t kBlockAlign = 16;
constexpr size_t kMinSplit = 64;

struct BlockHeader {
    size_t size;  // payload bytes
    size_t free;  // 1 free, 0 used
};
static_assert(sizeof(BlockHeader) == kBlockAlign);

struct HeapArena {
    uint32_t magic;
    TinyLock lock;
    size_t mappingSize;
    unsigned char* first;  // first block header
    unsigned char* end;
};

constexpr size_t kArenaHeader = (sizeof(HeapArena) + kBlockAlign - 1) / kBlockAlign * kBlockAlign;

HeapArena* ArenaFromHandle(HANDLE heap) noexcept
{
    auto* arena = reinterpret_cast<HeapArena*>(heap);
    if (arena == nullptr || arena->magic != kHeapMagic) return nullptr;
    return arena;
}

BlockHeader* NextBlock(HeapArena* arena, BlockHeader* block) noexcept
{
    unsigned char* next = reinterpret_cast<unsigned char*>(block) + sizeof(BlockHeader) + block->size;
    return next < arena->end ? reinterpret_cast<BlockHeader*>(next) : nullptr;
}

BlockHeader* HeaderOf(HeapArena* arena, LPCVOID block) noexcept
{
    auto* p = static_cast<const unsigned char*>(block);
    if (p < arena->first + sizeof(BlockHeader) || p >= arena->end) return nullptr;
    // Only addresses that the block walk reaches are blocks.
    for (BlockHeader* b = reinterpret_cast<BlockHeader*>(arena->first); b != nullptr; b = NextBlock(arena, b)) {
        if (reinterpret_cast<unsigned char*>(b) + sizeof(BlockHeader) == p) return b->free ? nullptr : b;
        if (reinterpret_cast<unsigned char*>(b) > p) break;
    }
    return nullptr;
}

void* AllocLocked(HeapArena* arena, size_t bytes) noexcept
{
    const size_t need = (bytes == 0 ? 1 : bytes + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
    if (need < bytes) return nullptr;
    for (BlockHeader* b = reinterpret_cast<BlockHeader*>(arena->first); b != nullptr; b = NextBlock(arena, b)) {
        if (!b->free) continue;
        // Merge the free blocks that follow.
        for (BlockHeader* n = NextBlock(arena, b); n != nullptr && n->free; n = NextBlock(arena, b))
            b->size += sizeof(BlockHeader) + n->size;
        if (b->size < need) continue;
        if (b->size - need >= sizeof(BlockHeader) + kMinSplit) {
            auto* rest =
                reinterpret_cast<BlockHeader*>(reinterpret_cast<unsigned char*>(b) + sizeof(BlockHeader) + need);
            rest->size = b->size - need - sizeof(BlockHeader);
            rest->free = 1;
            b->size = need;
        }
        b->free = 0;
        return reinterpret_cast<unsigned char*>(b) + sizeof(BlockHeader);
    }
    return nullptr;
}

}  // namespace

HANDLE HeapCreate(DWORD /*options*/, SIZE_T initialSize, SIZE_T maximumSize) noexcept
{
    size_t size = maximumSize != 0 ? maximumSize : (initialSize > (16u << 20) ? initialSize : (16u << 20));
    const size_t page = 4096;
    size = (size + kArenaHeader + sizeof(BlockHeader) + page - 1) / page * page;
    void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* arena = new (mapping) HeapArena{};
    arena->magic = kHeapMagic;
    arena->mappingSize = size;
    arena->first = static_cast<unsigned char*>(mapping) + kArenaHeader;
    arena->end = static_cast<unsigned char*>(mapping) + size;
    auto* block = reinterpret_cast<BlockHeader*>(arena->first);
    block->size = static_cast<size_t>(arena->end - arena->first) - sizeof(BlockHeader);
    block->free = 1;
    return reinterpret_cast<HANDLE>(arena);
}

BOOL HeapDestroy(HANDLE heap) noexcept
{
    HeapArena* arena = ArenaFromHandle(heap);
    if (arena == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    arena->magic = 0;
    munmap(arena, arena->mappingSize);
    return TRUE;
}

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) noexcept
{
    HeapArena* arena = ArenaFromHandle(heap);
    if (arena == nullptr) return nullptr;
    void* block;
    {
        TinyGuard guard(arena->lock);
        block = AllocLocked(arena, bytes);
    }
    if (block != nullptr && (flags & HEAP_ZERO_MEMORY) != 0) std::memset(block, 0, bytes);
    return block;
}

LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes) noexcept
{
    HeapArena* arena = ArenaFromHandle(heap);
    if (arena == nullptr) return nullptr;
    TinyGuard guard(arena->lock);
    BlockHeader* header = HeaderOf(arena, block);
    if (header == nullptr) return nullptr;
    if (header->size >= bytes) return block;
    void* fresh = AllocLocked(arena, bytes);
    if (fresh == nullptr) return nullptr;  // the old block stays
    std::memcpy(fresh, block, header->size);
    if ((flags & HEAP_ZERO_MEMORY) != 0)
        std::memset(static_cast<unsigned char*>(fresh) + header->size, 0, bytes - header->size);
    header->free = 1;
    return fresh;
}

BOOL HeapFree(HANDLE heap, DWORD /*flags*/, LPVOID block) noexcept
{
    HeapArena* arena = ArenaFromHandle(heap);
    if (arena == nullptr) return FALSE;
    if (block == nullptr) return TRUE;
    TinyGuard guard(arena->lock);
    BlockHeader* header = HeaderOf(arena, block);
    if (header == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    header->free = 1;
    return TRUE;
}

SIZE_T HeapSize(HANDLE heap, DWORD /*flags*/, LPCVOID block) noexcept
{
    HeapArena* arena = ArenaFromHandle(heap);
    if (arena == nullptr) return static_cast<SIZE_T>(-1);
    TinyGuard guard(arena->lock);
    BlockHeader* header = HeaderOf(arena, block);
    return header == nullptr ? static_cast<SIZE_T>(-1) : header->size;
}
