#include "engine/io/held_length.h"

#include "engine/objects/if_ptr.h"
#include "engine/objects/interface_ids.h"
#include "engine/runtime/checked_math.h"

namespace {

// Objects stack a few levels deep (file, volume, partition, disk); a walk
// deeper than this has met a cycle and holds nothing more.
constexpr uint32_t kMaxDepth = 64;

bool HasChunkList(IRIO* object) noexcept
{
    IRInterface* chunks = object->QueryInterface(IID_ChunksFile);
    if (chunks == nullptr) return false;
    chunks->Release();
    return true;
}

// The facts of the objects below found files, kept by the thread's
// outermost ScopedIoFactsMemo. A found file has one parent or two (its
// volume, the image below); a few more slots serve stacked objects.
struct IoFacts {
    IRIO* object;
    int64_t size;
    int8_t hasChunkList;  // -1 not asked yet
};

struct IoFactsMemo {
    static constexpr uint32_t kSlots = 8;
    IoFacts facts[kSlots];
    uint32_t count = 0;

    // The object's facts, a slot taken for it when one is free; null when
    // none is (the caller asks the object itself).
    IoFacts* Of(IRIO* object) noexcept
    {
        for (uint32_t i = 0; i < count; ++i) {
            if (facts[i].object == object) return &facts[i];
        }
        if (count == kSlots) return nullptr;
        IRInterface* held = object->AddRefInterface(object);
        if (held == nullptr) return nullptr;
        facts[count] = IoFacts{object, object->GetSize(), -1};
        return &facts[count++];
    }
};

thread_local IoFactsMemo t_memoStore;
thread_local IoFactsMemo* t_memo = nullptr;
thread_local uint32_t t_memoDepth = 0;

int64_t SizeOfParent(IRIO* object) noexcept
{
    IoFacts* facts = t_memo != nullptr ? t_memo->Of(object) : nullptr;
    return facts != nullptr ? facts->size : object->GetSize();
}

bool ParentHasChunkList(IRIO* object) noexcept
{
    IoFacts* facts = t_memo != nullptr ? t_memo->Of(object) : nullptr;
    if (facts == nullptr) return HasChunkList(object);
    if (facts->hasChunkList < 0) facts->hasChunkList = HasChunkList(object) ? 1 : 0;
    return facts->hasChunkList != 0;
}

// The bytes of (offset, length) from its start that the object holds.
int64_t HeldFrom(IRIO* object, int64_t offset, int64_t length, uint32_t depth) noexcept
{
    if (object == nullptr || offset < 0 || length <= 0) return 0;
    // The object asked first is the file itself; below it lie its parents.
    const int64_t size = depth == 0 ? object->GetSize() : SizeOfParent(object);
    if (size >= 0) {
        if (offset >= size) return 0;
        if (length > size - offset) length = size - offset;
    }
    int64_t end = 0;
    if (!CheckedAdd(offset, length, &end)) return 0;
    if (!(depth == 0 ? HasChunkList(object) : ParentHasChunkList(object))) return length;
    if (depth >= kMaxDepth) return 0;
    int64_t held = 0;
    while (held < length) {
        IoRegionMapping mapping;
        if_ptr<IRIO> parent(object->MapRegion(nullptr, offset + held, length - held, &mapping));
        const int64_t covered = mapping.length < length - held ? mapping.length : length - held;
        if (covered <= 0) break;
        if (mapping.kind == kIoMapNoParentData) {
            held += covered;
            continue;
        }
        if (!parent || (mapping.kind != kIoMapByteForByte && mapping.kind != kIoMapDerived)) break;
        if (mapping.kind == kIoMapDerived) {
            // A compressed unit reads only when all of its stored bytes are there.
            if (mapping.parentLength > 0 &&
                HeldFrom(parent.get(), mapping.parentOffset, mapping.parentLength, depth + 1) < mapping.parentLength)
                break;
            held += covered;
            continue;
        }
        const int64_t inParent = HeldFrom(parent.get(), mapping.parentOffset, covered, depth + 1);
        held += inParent;
        if (inParent < covered) break;
    }
    return held;
}

}  // namespace

ScopedIoFactsMemo::ScopedIoFactsMemo() noexcept
{
    if (t_memoDepth++ == 0) t_memo = &t_memoStore;
}

ScopedIoFactsMemo::~ScopedIoFactsMemo()
{
    if (--t_memoDepth != 0) return;
    // Taken out before the releases: a last release that asks again finds
    // no memo.
    t_memo = nullptr;
    IoFacts held[IoFactsMemo::kSlots];
    const uint32_t count = t_memoStore.count;
    for (uint32_t i = 0; i < count; ++i) held[i] = t_memoStore.facts[i];
    t_memoStore.count = 0;
    for (uint32_t i = 0; i < count; ++i) held[i].object->Release();
}

int64_t ParentIoSize(IRIO* parent) noexcept { return parent != nullptr ? SizeOfParent(parent) : 0; }

int64_t HeldLength(IRIO* object) noexcept
{
    if (object == nullptr) return 0;
    ScopedIoFactsMemo memo;
    const int64_t size = object->GetSize();
    return size > 0 ? HeldFrom(object, 0, size, 0) : 0;
}

int64_t HoleLengthAt(IRIO* object, int64_t offset, int64_t length) noexcept
{
    // Only chunk lists tell holes; other objects are not asked (a resident
    // NTFS value would build a mapped view of its record for the question).
    if (object == nullptr || offset < 0 || length <= 0 || !HasChunkList(object)) return 0;
    IoRegionMapping mapping;
    if_ptr<IRIO> parent(object->MapRegion(nullptr, offset, length, &mapping));
    if (mapping.kind != kIoMapNoParentData || mapping.length <= 0) return 0;
    return mapping.length < length ? mapping.length : length;
}

int64_t DataLengthAt(IRIO* object, int64_t offset, int64_t length) noexcept
{
    if (object == nullptr || offset < 0 || length <= 0 || !HasChunkList(object)) return length > 0 ? length : 0;
    int64_t data = 0;
    while (data < length) {
        IoRegionMapping mapping;
        if_ptr<IRIO> parent(object->MapRegion(nullptr, offset + data, length - data, &mapping));
        if (mapping.kind == kIoMapNoParentData && mapping.length > 0) break;
        if (mapping.length <= 0) return data > 0 ? data : length;  // nothing maps here: the read tells
        data += mapping.length < length - data ? mapping.length : length - data;
    }
    return data;
}
