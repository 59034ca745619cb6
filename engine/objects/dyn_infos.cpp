#include "engine/objects/dyn_infos.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/runtime/string_routines.h"

namespace {

// Requested size of the value map (149 buckets) and nodes per pool block.
constexpr uint32_t kValueMapSize = 117;
constexpr uint32_t kValueMapNodesPerBlock = 10;

void PutLittleEndian(unsigned char* out, uint64_t value, unsigned bytes) noexcept
{
    for (unsigned i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Both empty is no change; otherwise a missing buffer on either side, a
// different size or different bytes is one.
bool BytesDiffer(const CBufRef& stored, const CBufRef& incoming) noexcept
{
    if (stored.size == 0 && incoming.size == 0) return false;
    if (stored.data == nullptr || incoming.data == nullptr || stored.size != incoming.size) return true;
    return std::memcmp(stored.data, incoming.data, stored.size) != 0;
}

}  // namespace

CRDynInfos::CRDynInfos(InterfaceId idA, InterfaceId idB) noexcept
    : m_idA(idA),
      m_idB(idB),
      m_sendsMessages(idA != IID_IRInfosFrozen && idB != IID_IRInfosFrozen),
      m_values(kValueMapSize, kValueMapNodesPerBlock)
{
}

CRDynInfos::~CRDynInfos()
{
    if (m_heapBytes) m_values.ForEach([](InfoId, SInfoValue& value) { FreeBytes(value); });
    for (SInfoUndoEntry& entry : m_undo) std::free(entry.data.data);
    m_undo.Free();
    m_values.Destroy();
}

IRInterface* CRDynInfos::GetInterface(InterfaceId id) noexcept
{
    if (id != 0 && (id == m_idA || id == m_idB)) return PartOf<IRInfosRW>();
    if (id == IID_IRInfosTransactions) return PartOf<IRInfosTransactions>();
    return CRObj::GetInterface(id);
}

uint32_t CRDynInfos::DescEntrySize(uint32_t index) noexcept
{
    switch (index) {
    case 1:
        return 8;
    case 2:
        return 12;
    case 3:
        return 16;
    default:
        return 0;
    }
}

uint64_t CRDynInfos::DescListSize(uint32_t index) const noexcept
{
    return uint64_t(m_valueCount.load()) * DescEntrySize(index);
}

uint32_t CRDynInfos::GetInfoSize(InfoId id) noexcept
{
    if (InfoIdTag(id) == kInfoTagDesc) {
        const uint32_t index = InfoIdIndex(id);
        if (index == 0) return sizeof(uint64_t);
        if (DescEntrySize(index) != 0) {
            const uint64_t size = DescListSize(index);
            return size < kInfoSizeAbsent ? uint32_t(size) : kInfoSizeAbsent;
        }
    }
    ScopedSpinLock lock(&m_setLock);
    const SInfoValue* value = m_values.Find(id);
    return value != nullptr ? value->data.size : kInfoSizeAbsent;
}

bool CRDynInfos::GetDescList(uint32_t index, CBufRef buffer) noexcept
{
    const uint32_t entrySize = DescEntrySize(index);
    ScopedSpinLock lock(&m_setLock);
    const uint64_t listSize = DescListSize(index);
    if (listSize >= kInfoSizeAbsent) return false;
    if (buffer.data == nullptr) return true;
    if (buffer.size < listSize) return false;
    auto* out = static_cast<unsigned char*>(buffer.data);
    HashMapPos position = kHashMapStart;
    InfoId id = 0;
    while (const SInfoValue* value = m_values.Next(position, &id)) {
        PutLittleEndian(out, id, 8);
        if (entrySize >= 12) PutLittleEndian(out + 8, value->flags, 4);
        if (entrySize >= 16) PutLittleEndian(out + 12, value->data.size, 4);
        out += entrySize;
    }
    return true;
}

bool CRDynInfos::GetInfo(InfoId id, CBufRef buffer) noexcept
{
    if (InfoIdTag(id) == kInfoTagDesc) {
        const uint32_t index = InfoIdIndex(id);
        if (index == 0) {
            if (buffer.data == nullptr) return true;
            if (buffer.size < sizeof(uint64_t)) return false;
            PutLittleEndian(static_cast<unsigned char*>(buffer.data), m_changeCounter.load(), 8);
            return true;
        }
        if (DescEntrySize(index) != 0) return GetDescList(index, buffer);
    }

    SpinLockAcquire(&m_setLock);
    SInfoValue* value = m_values.Find(id);
    if (value == nullptr) {
        SpinLockRelease(&m_setLock);
        return false;
    }

    if ((value->flags & kInfoValueDynamic) != 0 && m_sendsMessages) {
        // The value lock, taken under the set lock, keeps the record alive
        // while the owner looks at it with the set lock released.
        SpinLockAcquire(&value->lock);
        SpinLockRelease(&m_setLock);
        SRInfoNotice notice{id, &buffer, 0, 0, &value->data};
        const MessageAnswer answer = Dispatch(kMsgInfoRead, CBufRef(&notice, sizeof notice));
        SpinLockRelease(&value->lock);
        if (answer == kMsgRefused || notice.id == 0) return false;
        if (answer == kMsgHandled) return true;
        SpinLockAcquire(&m_setLock);
        value = m_values.Find(id);
        if (value == nullptr) {
            SpinLockRelease(&m_setLock);
            return false;
        }
    }

    bool answer = true;
    if (buffer.data != nullptr) {
        // Writers store under both locks, so the set lock alone guards a
        // copy; a dynamic value may also be refreshed in place by its owner
        // during another reader's notice, under the value lock only.
        const bool dynamic = (value->flags & kInfoValueDynamic) != 0;
        if (dynamic) SpinLockAcquire(&value->lock);
        if (buffer.size < value->data.size)
            answer = false;
        else if (value->data.size != 0)
            std::memcpy(buffer.data, value->data.data, value->data.size);
        if (dynamic) SpinLockRelease(&value->lock);
    }
    SpinLockRelease(&m_setLock);
    return answer;
}

bool CRDynInfos::SetInfo(InfoId id, CBufRef value, uint32_t flags, uint32_t source) noexcept
{
    return Write(id, value, flags & ~kInfoWriteDelete, source);
}

bool CRDynInfos::DeleteInfo(InfoId id, uint32_t flags, uint32_t source) noexcept
{
    return Write(id, CBufRef(), flags | kInfoWriteDelete, source);
}

void CRDynInfos::FreeBytes(SInfoValue& value) noexcept
{
    if (value.data.data != value.local) std::free(value.data.data);
    value.data = CBufRef();
    value.capacity = 0;
}

bool CRDynInfos::StoreBytes(SInfoValue& value, CBufRef bytes) noexcept
{
    // Checked before anything is freed, so a refused store leaves the value
    // as it was.
    if (bytes.size != 0 && bytes.data == nullptr) return false;
    if (value.capacity < bytes.size) {
        FreeBytes(value);
        const bool local = bytes.size <= sizeof value.local;
        void* block = local ? value.local : std::malloc(bytes.size);
        if (block == nullptr) return false;  // the value is left empty
        if (!local) m_heapBytes = true;
        value.data.data = block;
        value.capacity = local ? uint32_t(sizeof value.local) : bytes.size;
    }
    if (bytes.size != 0) std::memcpy(value.data.data, bytes.data, bytes.size);
    value.data.size = bytes.size;
    return true;
}

bool CRDynInfos::SaveUndo(InfoId id, const SInfoValue& value) noexcept
{
    SInfoUndoEntry entry{value.checkpoint, value.flags, 0, CBufRef(), id, m_checkpoint - 1};
    if (value.data.size != 0) {
        entry.data.data = std::malloc(value.data.size);
        if (entry.data.data == nullptr) return false;
        std::memcpy(entry.data.data, value.data.data, value.data.size);
        entry.data.size = value.data.size;
        entry.capacity = value.data.size;
    }
    if (!m_undo.Append(entry)) {
        std::free(entry.data.data);
        return false;
    }
    return true;
}

bool CRDynInfos::StoreUnannounced(InfoId id, CBufRef value) noexcept { return Write(id, value, 0, 0, false); }

bool CRDynInfos::Write(InfoId id, CBufRef value, uint32_t flags, uint32_t source, bool announce) noexcept
{
    if (id == 0) return false;
    // An output bit: it only ever reports what this write did.
    flags &= ~kInfoWriteChanged;

    SRInfoNotice notice{id, &value, flags, source, nullptr};
    announce = announce && m_sendsMessages;
    if (announce) {
        // The old value's lock is taken while the set lock still holds, so
        // a concurrent delete cannot free the record the owner is shown.
        SpinLockAcquire(&m_setLock);
        SInfoValue* old = m_values.Find(id);
        if (old != nullptr) SpinLockAcquire(&old->lock);
        SpinLockRelease(&m_setLock);
        notice.stored = old != nullptr ? &old->data : nullptr;
        const MessageAnswer answer = Dispatch(kMsgInfoBeforeSet, CBufRef(&notice, sizeof notice));
        if (old != nullptr) SpinLockRelease(&old->lock);
        if (answer == kMsgRefused || notice.id == 0) return false;
        if (answer == kMsgHandled) return true;  // the owner took the write over
        flags = notice.flags;
    }
    // The owner may have changed the new value; the write goes on with it.
    const CBufRef incoming = notice.buffer != nullptr ? *notice.buffer : CBufRef();
    if (incoming.size != 0 && incoming.data == nullptr) return false;

    bool ok = true;
    SpinLockAcquire(&m_setLock);
    // Compared against the value as it stands now, under the lock: the one
    // shown to the owner may have been replaced or deleted meanwhile.
    SInfoValue* current = m_values.Find(id);
    if ((flags & kInfoWriteDelete) != 0) {
        if (current != nullptr) {
            SpinLockAcquire(&current->lock);
            if (m_checkpoint > current->checkpoint && !SaveUndo(id, *current))
                ok = false;
            else
                FreeBytes(*current);
            SpinLockRelease(&current->lock);
            if (ok) {
                m_values.Remove(id);
                m_valueCount.fetch_sub(1);
                m_changeCounter.fetch_add(1);
                if ((flags & kInfoWriteReportChange) != 0) flags |= kInfoWriteChanged;
            }
        } else if ((flags & kInfoWriteNoCreate) != 0) {
            ok = false;
        }
    } else if (current != nullptr) {
        if ((flags & kInfoWriteNoOverwrite) != 0) {
            ok = false;
        } else {
            SpinLockAcquire(&current->lock);
            const bool bytesChanged = BytesDiffer(current->data, incoming);
            const bool changed = bytesChanged || ((current->flags ^ flags) & (kInfoValueFlagsMask & ~1u)) != 0;
            if (changed && m_checkpoint > current->checkpoint) {
                if (SaveUndo(id, *current))
                    current->checkpoint = m_checkpoint;
                else
                    ok = false;
            }
            if (ok) {
                if (changed) m_changeCounter.fetch_add(1);
                if (bytesChanged && (flags & kInfoWriteReportChange) != 0) flags |= kInfoWriteChanged;
                if (!StoreBytes(*current, incoming))
                    ok = false;
                else if ((flags & kInfoWriteKeepFlags) == 0)
                    current->flags = flags & kInfoValueFlagsMask;
            }
            SpinLockRelease(&current->lock);
        }
    } else if ((flags & kInfoWriteNoCreate) != 0) {
        ok = false;
    } else {
        bool isNew = false;
        ValueMap::Node* node = m_values.FindOrInsert(id, &isNew);
        if (node == nullptr) {
            ok = false;
        } else {
            // Nobody else can reach the new record before the set lock is
            // released, so its own lock is not needed here.
            SInfoValue& created = node->Value();
            created.checkpoint = m_checkpoint;
            created.flags = flags & kInfoValueFlagsMask;
            if (!StoreBytes(created, incoming)) {
                m_values.Remove(id);
                ok = false;
            } else {
                m_valueCount.fetch_add(1);
                m_changeCounter.fetch_add(1);
                if (incoming.size != 0 && (flags & kInfoWriteReportChange) != 0) flags |= kInfoWriteChanged;
            }
        }
    }
    SpinLockRelease(&m_setLock);

    if (ok && announce) {
        SRInfoAfterSetNotice done{id, notice.buffer, flags, source};
        Dispatch(kMsgInfoAfterSet, CBufRef(&done, sizeof done));
    }
    return ok;
}

uint32_t CRDynInfos::NewCheckpoint() noexcept
{
    ScopedSpinLock lock(&m_setLock);
    return m_checkpoint++;
}

bool CRDynInfos::RollbackTo(uint32_t checkpoint) noexcept
{
    ScopedSpinLock lock(&m_setLock);
    if (checkpoint >= m_checkpoint) return true;

    // One pass in log order: entries of outer checkpoints are moved down to
    // stay, the others are consumed, and the tail is cut once at the end.
    const uint32_t count = m_undo.Count();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const SInfoUndoEntry entry = m_undo[i];
        if (entry.level < checkpoint) {
            m_undo[kept++] = entry;  // belongs to an outer checkpoint
            continue;
        }
        if (checkpoint < entry.checkpoint) {
            // A restore from an earlier entry covers this value.
            std::free(entry.data.data);
            continue;
        }
        bool isNew = false;
        ValueMap::Node* node = m_values.FindOrInsert(entry.id, &isNew);
        if (node == nullptr) {
            std::free(entry.data.data);
            continue;
        }
        SInfoValue& value = node->Value();
        SpinLockAcquire(&value.lock);
        if (!isNew) FreeBytes(value);
        value.checkpoint = entry.checkpoint;
        value.flags = entry.flags;
        value.capacity = entry.capacity;
        value.data = entry.data;
        if (entry.data.data != nullptr) m_heapBytes = true;
        SpinLockRelease(&value.lock);
        if (isNew) m_valueCount.fetch_add(1);
        m_changeCounter.fetch_add(1);
    }
    m_undo.RemoveItems(kept, count - kept);

    // Values created after the checkpoint go. Next has already moved past
    // the entry it answers, so removing that entry keeps the walk valid.
    HashMapPos position = kHashMapStart;
    InfoId id = 0;
    while (SInfoValue* value = m_values.Next(position, &id)) {
        if (value->checkpoint <= checkpoint) continue;
        SpinLockAcquire(&value->lock);
        FreeBytes(*value);
        SpinLockRelease(&value->lock);
        m_values.Remove(id);
        m_valueCount.fetch_sub(1);
        m_changeCounter.fetch_add(1);
    }

    m_checkpoint = checkpoint;
    return true;
}

IRInfosRW* CreateDynInfosEx(InterfaceId idA, InterfaceId idB) noexcept
{
    auto* infos = new (std::nothrow) CRDynInfos(idA, idB);
    if (infos == nullptr) return nullptr;
    if (!infos->IsValid()) {
        infos->Release();
        return nullptr;
    }
    return infos;
}

IRInfosRW* CreateDynInfos() noexcept { return CreateDynInfosEx(IID_IRInfos, IID_IRInfosRW); }

IRInfosRW* CreateObjInfos(uint32_t objectType, uint32_t flags, const char16_t* name) noexcept
{
    IRInfosRW* infos = CreateDynInfos();
    if (infos == nullptr) return nullptr;
    bool ok = infos->SetInfo(DI_FLAGS, CBufRef(&flags, sizeof flags), 0, 0) &&
              infos->SetInfo(DI_OBJ_TYPE, CBufRef(&objectType, sizeof objectType), 0, 0);
    if (ok && name != nullptr) {
        const uint64_t bytes = (uint64_t(SafeWideLength(name)) + 1) * sizeof(char16_t);
        ok = bytes < kInfoSizeAbsent && infos->SetInfo(DI_NAME, CBufRef(name, uint32_t(bytes)), 0, 0);
    }
    if (!ok) {
        infos->Release();
        return nullptr;
    }
    return infos;
}
