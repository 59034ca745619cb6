// CRDynInfos: the engine's standard info set.
//
// Values live in a hash map from info id to value record under the set's
// spin lock; each record has its own spin lock over its bytes. Writes are
// announced to the owner (the set's redirect target) before and after, and
// reads of dynamic values before; a set created with 0x10003 among its ids
// sends no notices. The pseudo ids 'DESC':0 to 3 enumerate the set.
// Checkpoints (IRInfosTransactions) keep an undo log so that a later
// rollback restores the values of a checkpoint; there is no commit.
//
// Lock order: set lock, then a value lock. A value lock may be held with the
// set lock released (while a read or before-set notice runs), but it is
// only ever taken while the set lock is held, so a value cannot be freed
// under a thread that holds its lock. Handlers of the read and before-set
// notices therefore must not call into the same set (a writer of the same
// id may be waiting for the value lock with the set lock held); the
// after-set notice runs with no lock held, and its handler may read and
// write the set.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/objects/infos.h"
#include "engine/objects/robj.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/hash_map.h"
#include "engine/runtime/spin_lock.h"

class CRDynInfos : public CTRObjWithIfs<IRInfosRW, IRInfosTransactions> {
public:
    // Answers its IRInfosRW part under idA and idB (0 for none).
    CRDynInfos(InterfaceId idA, InterfaceId idB) noexcept;
    ~CRDynInfos() override;

    // False when the value map could not be allocated.
    bool IsValid() const noexcept { return m_values.IsValid(); }

    IRInterface* GetInterface(InterfaceId id) noexcept override;

    uint32_t GetInfoSize(InfoId id) noexcept override;
    bool GetInfo(InfoId id, CBufRef buffer) noexcept override;
    bool SetInfo(InfoId id, CBufRef value, uint32_t flags, uint32_t source) noexcept override;
    bool DeleteInfo(InfoId id, uint32_t flags, uint32_t source) noexcept override;

    // Stores a value as SetInfo(id, value, 0, 0) does, without the before-
    // and after-set notices. For the owner that fills the set of an object
    // it is still building, before anyone else holds it, with ids whose
    // notices the owner would not answer: the stored value is then the one
    // the announced write stores, at a fraction of its cost.
    bool StoreUnannounced(InfoId id, CBufRef value) noexcept;

    uint32_t NewCheckpoint() noexcept override;
    bool RollbackTo(uint32_t checkpoint) noexcept override;

private:
    struct SInfoValue {
        SpinLockWord lock{0};     // guards the bytes
        uint32_t checkpoint = 0;  // checkpoint number when created or last saved to the undo log
        uint32_t flags = 0;       // value flags, low 8 bits
        uint32_t capacity = 0;    // bytes allocated at data.data
        CBufRef data;             // {bytes (local, or C run-time heap, owned), size}
        // A value of up to 32 bytes (a number, a name of up to 16 units) is
        // held here: the record's node never moves while the value lives.
        alignas(8) unsigned char local[32];
    };

    // A value as it was before a change, with its own copy of the bytes.
    struct SInfoUndoEntry {
        uint32_t checkpoint;
        uint32_t flags;
        uint32_t capacity;
        CBufRef data;
        InfoId id;
        uint32_t level;  // the checkpoint number at saving time, minus 1
    };

    using ValueMap = CTHashMap<InfoId, SInfoValue, CInfoIdHashRule>;

    bool Write(InfoId id, CBufRef value, uint32_t flags, uint32_t source, bool announce = true) noexcept;
    // The three steps below run under the set lock.
    bool SaveUndo(InfoId id, const SInfoValue& value) noexcept;
    bool StoreBytes(SInfoValue& value, CBufRef bytes) noexcept;
    static void FreeBytes(SInfoValue& value) noexcept;

    // 'DESC' lists: entry size of 'DESC':index (1 to 3), and the list copy.
    static uint32_t DescEntrySize(uint32_t index) noexcept;
    uint64_t DescListSize(uint32_t index) const noexcept;
    bool GetDescList(uint32_t index, CBufRef buffer) noexcept;

    const InterfaceId m_idA;
    const InterfaceId m_idB;
    const bool m_sendsMessages;
    std::atomic<uint64_t> m_changeCounter{0};  // raised under the set lock, read without it
    SpinLockWord m_setLock{0};
    std::atomic<uint32_t> m_valueCount{0};  // changed under the set lock, read without it
    ValueMap m_values;
    uint32_t m_checkpoint = 0;
    // Set, under the set lock, once a value's bytes are taken from the heap
    // (a large value, or one a rollback brought back): until then the
    // destructor has no value to free.
    bool m_heapBytes = false;
    CADynArray<SInfoUndoEntry> m_undo;
};

// A new set answering idA and idB: its IRInfosRW part with the creation
// reference, or null when it could not be allocated.
IRInfosRW* CreateDynInfosEx(InterfaceId idA, InterfaceId idB) noexcept;

// The set of an object: CreateDynInfosEx(IID_IRInfos, IID_IRInfosRW).
IRInfosRW* CreateDynInfos() noexcept;

// CreateDynInfos with DI_FLAGS = flags, DI_OBJ_TYPE = objectType (32-bit
// each) and, for a non-null name, DI_NAME = the name with its terminator;
// null when the set or a value could not be made.
IRInfosRW* CreateObjInfos(uint32_t objectType, uint32_t flags, const char16_t* name) noexcept;
