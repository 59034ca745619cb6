#include "engine/runtime/io_status.h"

#include <cstring>

#include "engine/runtime/event.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/spin_lock.h"
#include "engine/runtime/status_codes.h"
#include "engine/runtime/string_routines.h"
#include "engine/runtime/time_calendar.h"

namespace {

constexpr uint32_t kCancelTextNumber = 44817;  // "The operation was canceled by the user."
constexpr uint32_t kUniqueIdMixIn = 0x20050308;

struct BadSectorPattern {
    SpinLockWord lock{0};
    uint32_t length = 0;
    unsigned char bytes[kBadSectorPatternMax] = {};
};

BadSectorPattern& ProcessPattern() noexcept
{
    static BadSectorPattern pattern;
    return pattern;
}

void Repeat(unsigned char* target, uint32_t count, const unsigned char* pattern, uint32_t patternLength) noexcept
{
    if (patternLength == 0) {
        std::memset(target, 0, count);
        return;
    }
    if (patternLength == 1) {
        std::memset(target, pattern[0], count);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) target[i] = pattern[i % patternLength];
}

uintptr_t Address(const void* pointer) noexcept { return reinterpret_cast<uintptr_t>(pointer); }

}  // namespace

// ---- Buffer map ----------------------------------------------------------------

bool IoBufferMap::Lookup(const void* address, int64_t length, Found* found) const noexcept
{
    const uintptr_t at = Address(address);
    for (uint32_t i = 0; i < entries.Count(); ++i) {
        const IoBufferMapEntry& entry = entries[i];
        const uintptr_t begin = Address(entry.buffer);
        if (begin > at || at - begin >= uint64_t(entry.skip) + entry.length) continue;
        const int64_t relative = int64_t(at - begin) - int64_t(entry.skip);
        if (relative >= int64_t(entry.length)) return false;
        found->index = i;
        found->whole = entry.whole != 0;
        if (found->whole) {
            found->position = entry.position;
            found->length = entry.length;
        } else {
            found->position = int64_t(entry.position) + relative;
            const int64_t rest = int64_t(entry.length) - relative;
            found->length = length < rest ? length : rest;
        }
        return true;
    }
    return false;
}

bool IoBufferMap::PushTop(const void* buffer, int64_t offset, uint32_t length) noexcept
{
    if (entries.Count() != 0) return false;
    const IoBufferMapEntry entry{buffer, 0, 0, length, 0};
    if (!entries.Append(entry)) return false;
    base = offset;
    return true;
}

void IoBufferMap::PopTop() noexcept
{
    if (entries.Count() == 1) entries.RemoveAll();
}

bool MarkIoRegion(IoBufferMap* map, const void* newBuffer, uint32_t skip, const void* address, uint32_t length,
                  bool whole) noexcept
{
    if (map == nullptr || map->entries.Count() == 0) return false;
    IoBufferMap::Found found;
    if (!map->Lookup(address, length, &found) || found.position < 0) return false;
    const IoBufferMapEntry entry{newBuffer, skip, uint32_t(found.position), uint32_t(found.length),
                                 uint8_t(whole || found.whole ? 1 : 0)};
    return map->entries.Append(entry);
}

void RemoveRegionRef(IoBufferMap* map, const void* buffer) noexcept
{
    if (map == nullptr) return;
    for (uint32_t i = 1; i < map->entries.Count(); ++i) {
        if (map->entries[i].buffer == buffer) {
            map->entries.RemoveItems(i, 1);
            return;
        }
    }
}

bool AddIoRegion(const IoBufferMap* map, IoRegionsByKind* tracker, uint32_t kind, const void* address,
                 uint32_t length) noexcept
{
    if (map == nullptr || tracker == nullptr || length == 0 || address == nullptr) return false;
    IoBufferMap::Found found;
    if (!map->Lookup(address, length, &found)) return false;
    int64_t position = found.position;
    int64_t size = found.length;
    if (position < 0) {
        // Bytes of a buffer's skipped head lie before the object's part.
        if (size < -position) return false;
        size += position;
        position = 0;
    }
    if (__builtin_add_overflow(position, map->base, &position)) return false;
    const IoRegion region{position, size};
    if (found.whole && tracker->OverlapsHigherKind(kind, region)) return false;
    return tracker->Add(kind, region);
}

bool AddIoRegion(CRIoStatus* status, uint32_t kind, const void* address, uint32_t length) noexcept
{
    if (status == nullptr) return false;
    return AddIoRegion(&status->bufferMap, status->tracker, kind, address, length);
}

// ---- Status record -------------------------------------------------------------------

void CRIoStatus::Init(CRIoStatus* record) noexcept
{
    if (record == nullptr) return;
    record->cancelRequested.store(false);
    record->cancelEvent = nullptr;
    record->completion = nullptr;
    record->completionContext = 0;
    record->hook = nullptr;
    record->hookContext = nullptr;
    record->fillPattern = nullptr;
    record->fillPatternLength = 0;
    record->bufferMap.entries.RemoveAll();
    record->bufferMap.base = 0;
    record->tracker = nullptr;
    record->statusCode = 0;
    record->statusText[0] = 0;
}

void CRIoStatus::Destroy(CRIoStatus* record) noexcept
{
    if (record == nullptr) return;
    record->bufferMap.entries.Free();
    record->bufferMap.base = 0;
}

void CRIoStatus::RequestCancel(CRIoStatus* record) noexcept
{
    if (record == nullptr) return;
    record->cancelRequested.store(true, std::memory_order_release);
    if (record->cancelEvent != nullptr) record->cancelEvent->Set();
}

bool CRIoStatus::IsCancelRequested(const CRIoStatus* record) noexcept
{
    return record != nullptr && record->cancelRequested.load(std::memory_order_acquire);
}

bool CRIoStatus::CheckCanceled(CRIoStatus* record) noexcept
{
    if (!IsCancelRequested(record)) return false;
    record->statusCode = kStatusCancelled;
    CopyWideStringN(record->statusText, GetEngineText(kCancelTextNumber), kIoStatusTextChars);
    return true;
}

void CRIoStatus::StoreError(CRIoStatus* record, uint32_t code) noexcept
{
    if (record == nullptr) return;
    record->statusCode = code;
    if (code == 0) return;
    if (!GetErrorText(code, record->statusText, kIoStatusTextChars, false)) record->statusText[0] = 0;
}

void CRIoStatus::ClearError(CRIoStatus* record) noexcept
{
    if (record == nullptr) return;
    record->statusCode = 0;
    record->statusText[0] = 0;
}

bool CRIoStatus::IsAsync(const CRIoStatus* record) noexcept
{
    return record != nullptr && record->completion != nullptr && record->completionContext != 0;
}

void CRIoStatus::FillUnreadable(const CRIoStatus* record, void* buffer, uint32_t length, uint32_t first) noexcept
{
    if (buffer == nullptr || first >= length) return;
    unsigned char* target = static_cast<unsigned char*>(buffer) + first;
    const uint32_t count = length - first;
    if (record != nullptr && record->fillPattern != nullptr && record->fillPatternLength != 0) {
        Repeat(target, count, static_cast<const unsigned char*>(record->fillPattern), record->fillPatternLength);
        return;
    }
    // A copy taken under the lock: the configuration may change the pattern
    // while transfers run.
    unsigned char pattern[kBadSectorPatternMax];
    uint32_t patternLength;
    {
        BadSectorPattern& shared = ProcessPattern();
        ScopedSpinLock lock(&shared.lock);
        patternLength = shared.length;
        std::memcpy(pattern, shared.bytes, patternLength);
    }
    Repeat(target, count, pattern, patternLength);
}

uint32_t CopyBadSectorPattern(void* out) noexcept
{
    BadSectorPattern& shared = ProcessPattern();
    ScopedSpinLock lock(&shared.lock);
    if (out != nullptr) std::memcpy(out, shared.bytes, shared.length);
    return out != nullptr ? shared.length : 0;
}

void SetBadSectorPattern(const void* pattern, uint32_t length) noexcept
{
    BadSectorPattern& shared = ProcessPattern();
    if (pattern == nullptr) length = 0;
    if (length > kBadSectorPatternMax) length = kBadSectorPatternMax;
    ScopedSpinLock lock(&shared.lock);
    if (length != 0) std::memcpy(shared.bytes, pattern, length);
    shared.length = length;
}

uint64_t NewUniqueId64() noexcept
{
    // Seeded once (static initialisation is thread-safe); the counter is
    // stepped atomically, so concurrent callers never share an id.
    static std::atomic<uint64_t> counter{[]() noexcept {
        const uint64_t seed = MakeUniqueSeed(kUniqueIdMixIn);
        return seed != 0 ? seed : uint64_t(1);
    }()};
    uint64_t id;
    do {
        id = counter.fetch_add(1, std::memory_order_relaxed);
    } while (id == 0);
    return id;
}
