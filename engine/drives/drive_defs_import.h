// ImportDrivesIntoArray: moves a set of drive definitions (read from an
// image file or a scan-information file) into a drive array, a drive-array
// locator or a numbered list of info sets, giving every definition a new
// index and renumbering the index-valued infos, so that computers, parents
// and equals point at the right entries afterwards.
//
// Definitions are added after the computers they name (DI_COMPUTERS);
// relations are written only once every definition has its new index.
// Children of array entries are not written: the relations databases derive
// them from the parents. The definitions are outside data: indices that
// name nothing are dropped, and a definition whose computers can never be
// mapped is not imported.
#pragma once

#include <cstdint>

#include "engine/objects/infos.h"

class CRInfosImporter;
class IRDriveArray;

// Kinds of import target.
constexpr uint32_t kDriveImportToList = 1;     // target: CRInfosImporter (sets by number)
constexpr uint32_t kDriveImportToArray = 2;    // target: IRDriveArray
constexpr uint32_t kDriveImportToLocator = 3;  // target: IRDriveImportLocator
// Flags of the target.
constexpr uint32_t kDriveImportCopyComputer = 0x1;  // copy the common computer's infos onto the target computer

// The source: `count` definitions, null items are holes.
struct SDriveDefinitions {
    uint32_t count;
    IRInfos* const* items;
};

// The target. For kinds 1 and 2 `value` is the target computer's index; for
// kind 3 it is the key id handed to the locator.
struct SDriveImportTarget {
    uint32_t kind;
    uint32_t flags;
    void* target;
    uint64_t value;
};

// What the import needs of a drive-array locator: it holds the array and
// the computer index itself, and reconciles a new definition with the
// entries already present.
class IRDriveImportLocator {
public:
    virtual IRDriveArray* GetArray() noexcept = 0;
    virtual int32_t GetComputerIndex() noexcept = 0;
    // The index of the existing entry updated from `definition` (matched by
    // `keyId`), or -1 when there is none.
    virtual int32_t UpdateExisting(IRInfos* definition, InfoId keyId, const InfoId* deleteIds,
                                   const InfoId* excludedIds) noexcept = 0;
    // Adds `definition` as a new entry: its index or -1.
    virtual int32_t InsertNew(IRInfos* definition) noexcept = 0;

protected:
    ~IRDriveImportLocator() = default;
};

// The 13 identity ids removed from imported definitions, zero-terminated.
extern const InfoId kDriveImportIdentityIds[14];

// False when the source or the target is null, the kind is not 1 to 3, or
// the target computer index is -1; false with ERROR_NOT_ENOUGH_MEMORY as the
// last error when the index map or a renumbered list cannot be allocated
// (definitions imported until then stay in the target; none is added that
// the map does not record). Otherwise true, also when some definitions
// could not be imported.
bool ImportDrivesIntoArray(const SDriveDefinitions* source, const SDriveImportTarget* target) noexcept;

// Test hook: the index map's next `allowed` allocations succeed and later
// ones fail; negative lifts the limit.
void SetDriveImportMapAllocationsForTest(int32_t allowed) noexcept;
