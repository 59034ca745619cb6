// CRDriveRelsCalculator: the member of every drive container that finds
// the relations nobody states explicitly.
//
// It compares its entry with every other entry of the drive array and
// decides which of them are its parents, children or equals, from the
// relation rules each entry carries (DI_REL_RULES: which entries may be my
// parent, my equal, my child) and from the key infos each entry marks with
// value-flag bits 0x2, 0x4 and 0x8 (values that must agree between related
// entries). What it finds goes to the entry's relations database, which
// makes the relations mutual.
//
// The calculator runs on the thread that changes the array and infos; the
// index and dirty words are atomic because other entries' calculators read
// them while they calculate.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/objects/infos.h"
#include "engine/objects/robj.h"
#include "engine/runtime/dyn_array.h"

class IRDriveArray;

// Relation kinds, seen from the entry being calculated.
constexpr uint32_t kRelKindParent = 0x8;
constexpr uint32_t kRelKindEqual = 0x4;
constexpr uint32_t kRelKindChild = 0x2;
constexpr uint32_t kRelKindsAll = 0xE;
constexpr uint32_t kRelDefinite = 0x10;

// Rule values with a meaning of their own.
constexpr int32_t kRelRuleAlways = -1;      // a separator with -1 closes its list with an always-rule
constexpr int32_t kRelRuleHasId = -3;       // matches when the other entry has the id
constexpr int32_t kRelRuleMustHaveId = -4;  // as -3, and the list fails when the id is absent

// One record of DI_REL_RULES (12 bytes in the value: 64-bit id, 32-bit value).
struct SRelRule {
    InfoId id;
    int32_t value;
};

constexpr uint32_t kRelRuleRecordSize = 12;

class IRDriveRelsCalc : public IRInterface {
public:
    // Slot 3: true when the entry at `index` is one of my parents, or when
    // CompareKeys(me, that entry) has the child bit (it may be my parent).
    virtual bool IsParentCandidate(IRDriveArray* array, uint32_t index) noexcept = 0;
    // Slot 4: true when other.IsParentCandidate(array, p) for every parent p
    // of mine (true when I have none).
    virtual bool AllParentsAccepted(IRDriveArray* array, IRDriveRelsCalc* other) noexcept = 0;
    // Slot 5: the relations both entries' rules allow: MatchRules(other,
    // {8, 4, 2}) AND other.MatchRules(mine, {2, 4, 8}); 0 when an argument
    // is missing.
    virtual uint32_t MatchRelation(IRInfos* mine, IRDriveRelsCalc* other, IRInfos* otherInfos) noexcept = 0;
    // Slot 6: OR of masks[k] over the rule lists k (parent, equal, child)
    // that match the infos.
    virtual uint32_t MatchRules(IRInfos* infos, const uint32_t masks[3]) noexcept = 0;
    // Slot 7: stores the index; a valid index reloads the rules, marks the
    // calculator dirty and recalculates.
    virtual void SetIndex(uint32_t index) noexcept = 0;
    // Slot 8: the calculation; true when it ran.
    virtual bool Recalculate() noexcept = 0;

protected:
    ~IRDriveRelsCalc() = default;
};

// A new calculator (no index, no rules) with its creation reference, or
// null when out of memory.
IRDriveRelsCalc* CreateRelsCalculator() noexcept;

// Splits a DI_REL_RULES value into the three lists (parent, equal, child).
// False, with the lists untouched, for a value whose size is not a multiple
// of 12 or when memory runs out.
bool ParseRelationRules(const void* data, uint32_t size, CADynArray<SRelRule> lists[3]) noexcept;

// Whether one rule list matches the infos.
bool RuleListMatches(const CADynArray<SRelRule>& list, IRInfos* infos) noexcept;

// The relation kinds on which the key infos of entries a and b agree (bits
// 8, 4, 2, with 0x10 for a single definite kind); 14 when b has no keys, 0
// when every kind is contradicted.
uint32_t CompareKeys(IRInfos* a, IRInfos* b) noexcept;
