#include "engine/runtime/decomposition.h"

#include <atomic>
#include <new>

#include "engine/runtime/hash_map.h"
#include "engine/runtime/spin_lock.h"
#include "engine/runtime/text_conversion.h"

namespace {

// Both maps are sized for the whole table and take their nodes from one
// block each, so building them costs few allocations under the spin lock.
struct DecompositionMaps {
    CTHashMap<char16_t, uint64_t> decompose{kDecompositionTableSize, kDecompositionTableSize};
    CTHashMap<uint64_t, char16_t> compose{kDecompositionTableSize, kDecompositionTableSize};
};

// The flag is read without the lock by every conversion; the release store
// after building and the acquire loads make the finished maps visible to any
// thread that sees the flag set. g_maps is written only under the lock, and
// before the flag.
std::atomic<bool> g_built{false};
SpinLockWord g_lock{0};
DecompositionMaps* g_maps = nullptr;
std::atomic<uint32_t> g_buildCount{0};

uint64_t PackEntry(const DecompositionEntry& entry) noexcept
{
    uint64_t packed = 0;
    for (int i = 0; i < 4; ++i) packed |= uint64_t(entry.units[i]) << (16 * i);
    return packed;
}

DecompositionMaps* BuildMaps() noexcept
{
    auto* maps = new (std::nothrow) DecompositionMaps;
    if (maps == nullptr) return nullptr;
    bool complete = maps->decompose.IsValid() && maps->compose.IsValid();
    for (int32_t i = 0; complete && i < kDecompositionTableSize; ++i) {
        const DecompositionEntry& entry = kDecompositionTable[i];
        const uint64_t packed = PackEntry(entry);
        complete = maps->decompose.Set(entry.character, packed) != nullptr;
        // Single-unit entries are left out: a lone unit is never composed
        // (a step composes runs of 2 to 4 units). No two entries of the
        // table share a decomposition; should one ever do, the first (lower)
        // character keeps the sequence.
        if (complete && entry.units[1] != 0) {
            bool isNew = false;
            auto* node = maps->compose.FindOrInsert(packed, &isNew);
            complete = node != nullptr;
            if (complete && isNew) node->Value() = entry.character;
        }
    }
    if (!complete) {
        delete maps;
        return nullptr;
    }
    return maps;
}

// The maps, built on first use; null only when memory ran out (the next call
// tries again), in which case nothing composes or decomposes.
const DecompositionMaps* Maps() noexcept
{
    if (!g_built.load(std::memory_order_acquire)) {
        ScopedSpinLock guard(&g_lock);
        if (!g_built.load(std::memory_order_relaxed)) {
            DecompositionMaps* maps = BuildMaps();
            if (maps == nullptr) return nullptr;
            g_maps = maps;
            g_buildCount.fetch_add(1, std::memory_order_relaxed);
            g_built.store(true, std::memory_order_release);
        }
    }
    return g_maps;
}

bool IsHighSurrogate(char16_t u) noexcept { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) noexcept { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

uint64_t PackUnits(const char16_t* units, int32_t count) noexcept
{
    uint64_t packed = 0;
    for (int32_t i = 0; i < count && i < 4; ++i) packed |= uint64_t(units[i]) << (16 * i);
    return packed;
}

uint64_t DecomposeChar(char16_t character) noexcept
{
    const DecompositionMaps* maps = Maps();
    if (maps == nullptr) return 0;
    const uint64_t* packed = maps->decompose.Find(character);
    return packed != nullptr ? *packed : 0;
}

char16_t ComposeSequence(uint64_t packed, int32_t* count) noexcept
{
    if (count == nullptr || *count < 2) return 0;
    const DecompositionMaps* maps = Maps();
    if (maps == nullptr) return 0;
    for (int32_t length = *count < 4 ? *count : 4; length >= 2; --length) {
        // A run whose last unit is 0 is really a shorter one.
        if (((packed >> (16 * (length - 1))) & 0xFFFF) == 0) continue;
        const uint64_t key = length == 4 ? packed : packed & ((uint64_t(1) << (16 * length)) - 1);
        const char16_t* character = maps->compose.Find(key);
        if (character != nullptr) {
            *count = length;
            return *character;
        }
    }
    return 0;
}

int32_t ConvertUnitStep(const char16_t* units, int32_t available, char16_t* target, int32_t room, uint32_t flags,
                        int32_t* consumed) noexcept
{
    if (available <= 0 || room <= 0) return 0;
    if ((flags & kCodePageCompose) != 0 && available >= 2) {
        // A terminator ends the run, so it is never composed away.
        int32_t run = 0;
        while (run < available && run < 4 && units[run] != 0) ++run;
        int32_t count = run;
        const char16_t composed = run >= 2 ? ComposeSequence(PackUnits(units, run), &count) : 0;
        if (composed != 0) {
            target[0] = composed;
            *consumed = count;
            return 1;
        }
    }
    if ((flags & kCodePageDecompose) != 0) {
        const uint64_t packed = DecomposeChar(units[0]);
        if (packed != 0) {
            int32_t length = 0;
            while (length < 4 && ((packed >> (16 * length)) & 0xFFFF) != 0) ++length;
            if (length > room) return 0;
            for (int32_t i = 0; i < length; ++i) target[i] = char16_t(packed >> (16 * i));
            *consumed = 1;
            return length;
        }
    }
    if (IsHighSurrogate(units[0]) && available >= 2 && IsLowSurrogate(units[1])) {
        if (room < 2) return 0;
        target[0] = units[0];
        target[1] = units[1];
        *consumed = 2;
        return 2;
    }
    target[0] = units[0];
    *consumed = 1;
    return 1;
}

void ResetDecompositionMapsForTest() noexcept
{
    ScopedSpinLock guard(&g_lock);
    delete g_maps;
    g_maps = nullptr;
    g_built.store(false, std::memory_order_release);
}

uint32_t DecompositionMapBuildCount() noexcept { return g_buildCount.load(std::memory_order_relaxed); }
