#include "engine/drives/ranges_overlap.h"

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_relations.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/runtime/dyn_array.h"

namespace {

struct VisitedRange {
    uint32_t index;
    int64_t offset;
    int64_t length;
};

int64_t SizeOf(IRInfos* infos) noexcept
{
    uint64_t size = 0;
    QueryInfoQword(infos, DI_SIZE, size);
    return int64_t(size);
}

bool Holds(const CADynArray<uint32_t>& list, uint32_t value) noexcept
{
    for (uint32_t item : list)
        if (item == value) return true;
    return false;
}

class Walker {
public:
    Walker(IRInterface* object, int64_t offset, int64_t length) noexcept : m_offset(offset), m_length(length)
    {
        if (object == nullptr) return;
        m_array.attach(static_cast<IRDriveArray*>(object->QueryInterface(IID_IRDriveArray)));
        m_infos.attach(static_cast<IRInfos*>(object->QueryInterface(IID_IRInfos)));
        if (m_array && m_infos) {
            m_stopped = false;
            ReadInfoIndexList(m_infos.get(), DI_COMPUTERS, m_computers);
        }
    }

    void Start(Walker* other) noexcept
    {
        m_other = other;
        if (m_stopped) return;
        bool shared = other->m_array.get() == m_array.get() && !other->m_stopped;
        if (shared) {
            shared = false;
            for (uint32_t computer : m_computers)
                if (Holds(other->m_computers, computer)) shared = true;
        }
        if (!shared) {
            m_stopped = true;
            return;
        }
        uint32_t index = 0;
        if (!QueryInfoDword(m_infos.get(), DI_ARR_IDX, index)) return;
        Add(index, m_offset < 0 ? 0 : m_offset, m_length < 0 ? SizeOf(m_infos.get()) : m_length);
    }

    // One range expanded into its equals and parents; false when stopped,
    // when nothing is left to expand or when an added range overlapped.
    bool Step() noexcept
    {
        if (m_stopped || m_next >= m_visited.Count()) return false;
        const VisitedRange range = m_visited[m_next++];
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(m_array->GetObject(nullptr, int32_t(range.index), IID_IRInfos)));
        if (!infos) return true;
        CADynArray<uint32_t> equals;
        ReadInfoIndexList(infos.get(), DI_EQUALS, equals);
        for (uint32_t equal : equals)
            if (!Add(equal, range.offset, range.length)) return false;
        CADynArray<uint32_t> parents;
        ReadInfoIndexList(infos.get(), DI_PARENTS, parents);
        uint64_t inParent = 0;
        QueryInfoQword(infos.get(), DI_PART_PAR_OFS, inParent);
        for (uint32_t parent : parents)
            if (!Add(parent, range.offset + int64_t(inParent), range.length)) return false;
        return true;
    }

    bool Stopped() const noexcept { return m_stopped; }
    bool Overlap() const noexcept { return m_overlap; }

private:
    bool Add(uint32_t index, int64_t offset, int64_t length) noexcept
    {
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(m_array->GetObject(nullptr, int32_t(index), IID_IRInfos)));
        if (infos) {
            const int64_t size = SizeOf(infos.get());
            if (offset + length > size) length = size - offset;
            if (length < 0) length = 0;
        }
        for (const VisitedRange& seen : m_visited)
            if (seen.index == index && seen.offset == offset && seen.length == length) return true;
        if (!m_visited.Append(VisitedRange{index, offset, length})) return true;
        for (const VisitedRange& theirs : m_other->m_visited) {
            if (theirs.index != index) continue;
            if (offset < theirs.offset + theirs.length && theirs.offset < offset + length) {
                m_stopped = true;
                m_overlap = true;
                return false;
            }
        }
        return true;
    }

    bool m_stopped = true;
    bool m_overlap = false;
    int64_t m_offset;
    int64_t m_length;
    if_ptr<IRDriveArray> m_array;
    if_ptr<IRInfos> m_infos;
    CADynArray<uint32_t> m_computers;
    CADynArray<VisitedRange> m_visited;
    uint32_t m_next = 0;
    Walker* m_other = nullptr;
};

}  // namespace

bool RangesOverlap(IRInterface* a, int64_t offsetA, int64_t lengthA, IRInterface* b, int64_t offsetB,
                   int64_t lengthB) noexcept
{
    Walker first(a, offsetA, lengthA);
    Walker second(b, offsetB, lengthB);
    first.Start(&second);
    second.Start(&first);
    while (first.Step() && second.Step()) {
    }
    if (first.Stopped()) return first.Overlap();
    if (second.Stopped()) return second.Overlap();
    return false;
}

bool DrivesOverlap(IRInterface* a, IRInterface* b) noexcept { return RangesOverlap(a, -1, -1, b, -1, -1); }
