/*
 * Guards the relation map with the group's two locks: changes take the writers' spin lock, then
 * the exclusive lock, while lookups and counts share the read lock.
 */
#include "engine/scan/file_part_relations.h"

bool CSEEmpty::Serialize(uint32_t direction, CSerialCursor& cursor, int64_t baseOffset) noexcept
{
    int64_t p = position;
    const bool fit = SerialField64(cursor, &p);
    // Only a successful read rebases the position; the unsigned sum wraps on overflow instead of
    // being undefined.
    if (direction != kSerialWrite && fit) position = int64_t(uint64_t(p) + uint64_t(baseOffset));
    return fit;
}

void CSGFilesRecParts::Clear() noexcept
{
    ScopedSpinLock writers(WritersLock());
    ScopedExclusiveLock exclusive(RWLock());
    m_relations.RemoveAll();
}

void CSGFilesRecParts::SetItemRelation(uint32_t groupId, uint32_t itemIndex, int32_t value) noexcept
{
    ScopedSpinLock writers(WritersLock());
    ScopedExclusiveLock exclusive(RWLock());
    m_relations.Set(Key(groupId, itemIndex), value);
}

int32_t CSGFilesRecParts::GetItemRelation(uint32_t groupId, uint32_t itemIndex) noexcept
{
    ScopedSharedLock shared(RWLock());
    const int32_t* value = m_relations.Find(Key(groupId, itemIndex));
    // Copied out while the shared lock is held, as the pointer leads into the map; a stored -1
    // reads like no entry.
    return value != nullptr ? *value : kNoRelation;
}

uint32_t CSGFilesRecParts::GetRelationCount() noexcept
{
    ScopedSharedLock shared(RWLock());
    return m_relations.Count();
}

uint32_t CSGFilesRecParts::GetRelationBucketCount() noexcept
{
    ScopedSharedLock shared(RWLock());
    return m_relations.BucketCount();
}
