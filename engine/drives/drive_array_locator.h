// Drive-array locators: reconcile what one scan found with the objects
// already in the drive array.
//
// A locator lists the earlier objects that belong to the scanned structure
// (the candidates), matches each newly found object to one of them and
// updates it in place, adds the objects that match nothing, and at the end
// removes the candidates nobody matched. Modes: 0 find only (the array is
// not changed), 1 shadowed (changed and removed entries are saved with
// MakeShadow first and new ones added with AddVirtualDrive, so the plan can
// be reverted), 2 direct (SetDrive).
//
// A locator is built by one scan on the stack and discarded when the scan
// ends; it is not a reference-counted engine object. The base is also the
// target of kind 3 of ImportDrivesIntoArray.
#pragma once

#include <cstdint>

#include "engine/drives/drive_defs_import.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/infos.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/spin_lock.h"

class IRDriveArray;

constexpr int32_t kLocatorFindOnly = 0;
constexpr int32_t kLocatorShadowed = 1;
constexpr int32_t kLocatorDirect = 2;

class CRDriveArrayLocator : public IRDriveImportLocator {
public:
    // `types` lists accepted DI_OBJ_TYPE values up to a -1 (null: any type).
    CRDriveArrayLocator(int32_t mode, IRDriveArray* array, int32_t computerIndex, const int32_t* types) noexcept;
    virtual ~CRDriveArrayLocator();

    CRDriveArrayLocator(const CRDriveArrayLocator&) = delete;
    CRDriveArrayLocator& operator=(const CRDriveArrayLocator&) = delete;

    virtual bool AcceptCandidate(InfoId keyId, IRInfos* object) noexcept;
    virtual bool ValuesEqual(const uint8_t* a, const uint8_t* b, uint32_t bSize) noexcept;
    // Whether a candidate with the key's value may be the found object at
    // all (every candidate may, here).
    virtual bool CandidateFits(IRInfos* found, IRInfos* candidate) noexcept;
    // Position in the candidate list of the first candidate that matches.
    virtual int32_t FindCandidate(IRInfos* found, InfoId keyId) noexcept;
    // The matching candidate's array index, taken out of the list, or -1.
    virtual int32_t TakeCandidate(IRInfos* found, InfoId keyId) noexcept;
    virtual void AddStale(CADynArray<uint32_t>& removals, uint32_t index) noexcept;
    virtual void CollectCandidates(InfoId keyId) noexcept;
    // `deleteIds` and `excludedIds` are zero-terminated lists (may be null).
    int32_t UpdateExisting(IRInfos* found, InfoId keyId, const InfoId* deleteIds,
                           const InfoId* excludedIds) noexcept override;
    int32_t InsertNew(IRInfos* found) noexcept override;
    virtual void Finish() noexcept;
    // Takes one stale entry out of the array at Finish (the array's removal
    // here).
    virtual void RemoveStale(uint32_t index) noexcept;

    IRDriveArray* GetArray() noexcept override { return m_array.get(); }
    int32_t GetComputerIndex() noexcept override { return m_computerIndex; }

    int32_t Mode() const noexcept { return m_mode; }
    const CADynArray<uint32_t>& Candidates() const noexcept { return m_candidates; }

protected:
    // The entry's info set with a reference, or null.
    if_ptr<IRInfosRW> EntryInfos(uint32_t index) noexcept;
    bool Shadow(int32_t index) noexcept;
    static bool AppendUnique(CADynArray<uint32_t>& list, uint32_t value) noexcept;

    if_ptr<IRDriveArray> m_array;
    int32_t m_mode;
    int32_t m_computerIndex;
    CADynArray<uint32_t> m_candidates;
    CADynArray<int32_t> m_types;
};

// Partitions a scanner made under one parent (DI_PART_CORE_CREATED).
class CRPlainPartLocator : public CRDriveArrayLocator {
public:
    CRPlainPartLocator(int32_t mode, IRDriveArray* array, uint32_t parentIndex) noexcept;
    bool AcceptCandidate(InfoId keyId, IRInfos* object) noexcept override;

protected:
    uint32_t m_parentIndex;
};

// MBR partitions: matched by offset, size, basic type and system code; in
// shadowed mode a partition whose only change is its primary or active
// state hands its equal OS volumes over to the new object.
class CRBasicPartLocator : public CRPlainPartLocator {
public:
    using CRPlainPartLocator::CRPlainPartLocator;
    int32_t FindCandidate(IRInfos* found, InfoId keyId) noexcept override;
    void AddStale(CADynArray<uint32_t>& removals, uint32_t index) noexcept override;
    int32_t InsertNew(IRInfos* found) noexcept override;
    void Finish() noexcept override;

private:
    struct Relink {
        uint32_t volume;
        uint32_t partition;
        uint32_t basicType;
    };
    CADynArray<uint32_t> m_inserted;
    CADynArray<Relink> m_relinks;
};

// Dynamic-disk objects of one disk group. The group GUID may come after the
// collection was asked for: the keys wait until SetGroupGuid gives one.
// Without a computer (a member opened as an image file of none) the
// candidates are the group's objects of no computer, so that the members'
// images share one group; a physical drive or an image file found stale
// only loses its dynamic-disk identity.
class CRLDMPartLocator : public CRDriveArrayLocator {
public:
    CRLDMPartLocator(int32_t mode, IRDriveArray* array, int32_t computerIndex, const uint8_t groupGuid[16]) noexcept;
    bool AcceptCandidate(InfoId keyId, IRInfos* object) noexcept override;
    void AddStale(CADynArray<uint32_t>& removals, uint32_t index) noexcept override;
    void CollectCandidates(InfoId keyId) noexcept override;
    void SetGroupGuid(const uint8_t guid[16]) noexcept;

private:
    uint8_t m_groupGuid[16];
    CADynArray<InfoId> m_pendingKeys;
    SpinLockWord m_lock{0};
};
