// CTTwoLevelMap: an object pointer maps to a 64-bit id, the id to a record,
// and a lookup by object answers a pointer stored in the record.
//
// Declared with the record's pointer member, e.g.
//     CTTwoLevelMap<&ItemRecord::widget> map;
// Objects() and Records() are the two maps, filled and emptied by the owner;
// Lookup(object) answers record.*member for the record of the object's id,
// or Missing() (the pointer value -1) when either map lacks the key.
// It takes no lock.
#pragma once

#include <cstdint>
#include <type_traits>

#include "engine/runtime/hash_map.h"

namespace two_level_map_detail {

template <class MemberPointer>
struct MemberOf;
template <class Class, class Member>
struct MemberOf<Member Class::*> {
    using Record = Class;
    using Pointer = Member;
};

}  // namespace two_level_map_detail

template <auto StoredPointer, class Heap = CCrtHeap>
class CTTwoLevelMap {
    using Traits = two_level_map_detail::MemberOf<decltype(StoredPointer)>;

public:
    using Record = typename Traits::Record;
    using Pointer = typename Traits::Pointer;
    static_assert(std::is_pointer_v<Pointer>, "the looked-up member must be a pointer");

    using ObjectMap = CTHashMap<const void*, uint64_t, CHashRule<const void*>, Heap>;
    using RecordMap = CTHashMap<uint64_t, Record, CHashRule<uint64_t>, Heap>;

    CTTwoLevelMap() noexcept = default;
    CTTwoLevelMap(uint32_t objectsRequested, uint32_t recordsRequested, uint32_t nodesPerBlock = 10) noexcept
        : m_objects(objectsRequested, nodesPerBlock), m_records(recordsRequested, nodesPerBlock)
    {
    }

    ObjectMap& Objects() noexcept { return m_objects; }
    RecordMap& Records() noexcept { return m_records; }
    const ObjectMap& Objects() const noexcept { return m_objects; }
    const RecordMap& Records() const noexcept { return m_records; }

    static Pointer Missing() noexcept { return reinterpret_cast<Pointer>(intptr_t(-1)); }

    Pointer Lookup(const void* object) const noexcept
    {
        const uint64_t* id = m_objects.Find(object);
        if (id == nullptr) return Missing();
        const Record* record = m_records.Find(*id);
        if (record == nullptr) return Missing();
        return record->*StoredPointer;
    }

private:
    ObjectMap m_objects;
    RecordMap m_records;
};
