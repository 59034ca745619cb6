#include "engine/io/io_leaf_ranges.h"

namespace {

// Objects stack only a few levels deep (file, volume, partition, disk); a
// walk deeper than this has met a cycle.
constexpr uint32_t kMaxDepth = 64;

}  // namespace

IoLeafRanges::~IoLeafRanges()
{
    HashMapPos position = kHashMapStart;
    while (Leaf* leaf = m_leaves.Next(position, nullptr)) {
        if (leaf->object != nullptr) leaf->object->Release();
        leaf->object = nullptr;
    }
}

bool IoLeafRanges::Collect(IRIO* object) noexcept
{
    if (object == nullptr) return false;
    return CollectRange(object, 0, object->GetSize());
}

bool IoLeafRanges::CollectRange(IRIO* object, int64_t offset, int64_t length) noexcept
{
    return CollectRange(object, offset, length, 0);
}

bool IoLeafRanges::CollectRange(IRIO* object, int64_t offset, int64_t length, uint32_t depth) noexcept
{
    if (object == nullptr || depth > kMaxDepth || offset < 0) return false;
    if (length < 0) length = 0;
    const int64_t size = object->GetSize();
    if (size >= 0) {
        if (offset >= size) return true;
        if (length > size - offset) length = size - offset;
    }
    if (length == 0) return true;
    int64_t end;
    if (__builtin_add_overflow(offset, length, &end)) return false;

    bool result = true;
    while (true) {
        IoRegionMapping mapping;
        IRIO* parent = object->MapRegion(nullptr, offset, length, &mapping);
        if (mapping.kind == kIoMapNone) {
            if (parent != nullptr) parent->Release();
            break;  // a leaf
        }
        const int64_t covered = mapping.length;
        if (covered < 0 || (length > 0 && covered < 1)) {
            if (parent != nullptr) parent->Release();
            return false;
        }
        if ((mapping.kind == kIoMapByteForByte || mapping.kind == kIoMapDerived) && parent != nullptr &&
            !CollectRange(parent, mapping.parentOffset, mapping.parentLength, depth + 1))
            result = false;
        if (parent != nullptr) parent->Release();
        length -= covered < length ? covered : length;
        if (length <= 0) return result;
        offset += covered;
    }

    const uint32_t uid = object->GetUid();
    bool isNew = false;
    auto* node = m_leaves.FindOrInsert(uid, &isNew);
    if (node == nullptr) return false;
    Leaf& leaf = node->Value();
    if (leaf.object == nullptr) leaf.object = static_cast<IRIO*>(object->AddRefInterface(object));
    if (!leaf.ranges.Add(IoRegion{offset, length})) return false;
    return result;
}
