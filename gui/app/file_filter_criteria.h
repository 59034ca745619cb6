// The criteria record the Find/Mark, mask and recovery-option dialogs fill
// for the found-file filters, and the process-wide state of the last
// Find/Mark run of the file manager (user-interface thread only).
#pragma once

#include "gui/app/int_types.h"
#include "gui/app/rstring.h"

// Criteria flag bits.
constexpr u32 kCriteriaItemClasses = 0x7;  // three classes of found items
constexpr u32 kCriteriaNumber = 0x8;
constexpr u32 kCriteriaSizeFrom = 0x10;
constexpr u32 kCriteriaSizeTo = 0x20;
constexpr u32 kCriteriaDate = 0x40;
constexpr u32 kCriteriaMaskModeMask = 0x300;
constexpr u32 kCriteriaMaskOption = 0x800;
constexpr u32 kCriteriaDateFieldMask = 0xF000;
constexpr u32 kCriteriaDateModeMask = 0xF0000;
constexpr u32 kCriteriaFirstOperation = 0x100000;
constexpr u32 kCriteriaTargetMask = 0xF000000;
constexpr u32 kCriteriaLimitsOn = 0x10000000;

struct CFileFilterCriteria {
    u32 flags = 7;
    common::RString mask;
    i64 dateFrom = 0;
    i64 dateTo = 0;
    u32 monthsBack = 0;
    u32 daysBack = 0;
    i64 sizeFrom = 0;
    i64 sizeTo = 0;
    i64 number = 0;

    void reset() { *this = CFileFilterCriteria(); }
    // No restriction: all three item classes and no mask.
    bool selectsEverything() const { return (flags & 0x7F) == 7 && mask.isEmpty(); }
};

struct CFindMarkSettings {
    bool firstOption = false;
    bool secondOption = true;
    bool thirdOption = false;
    CFileFilterCriteria criteria;
    bool untouched = true;
};

class CFindMarkState {
public:
    // Records a run of the Find/Mark dialog of the view `owner`.
    void store(const CFindMarkSettings& settings, int owner);
    int scope() const { return m_scope; }
    int resultListMode() const { return m_resultListMode; }
    const CFindMarkSettings& settings() const { return m_settings; }
    u32 criteriaFlags() const { return m_settings.criteria.flags; }
    int owner() const { return m_owner; }
    // Whether the last run can be repeated for a view; runs that searched
    // one view's items (targets 0x1000000 and 0x2000000) only for it.
    bool canRepeatFor(int viewId) const;

private:
    int m_owner = -1;
    CFindMarkSettings m_settings;
    int m_resultListMode = 1;
    bool m_repeatable = false;
    int m_scope = 3;
};

// The one state, made on first use.
CFindMarkState& activeFileMask();
