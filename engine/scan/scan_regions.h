// CSGRegions ('FT', 2): which byte ranges of the scanned object have been
// scanned (kind 0: ascending, disjoint, never touching) and, after them, the
// range of the scan in progress (one region of nonzero kind at most).
// Stored form: 24 bytes {position, length, kind, reserved}; a last item of
// exactly 16 bytes reads as {position, length} of kind 0.
#pragma once

#include <cstdint>

#include "engine/scan/scan_group_std.h"

constexpr uint32_t kRegionsGroupId = 0x46540002;  // 'FT', 2
constexpr uint32_t kRegionStoredSize = 24;
constexpr uint32_t kRegionShortStoredSize = 16;

struct SSERegion {
    int64_t position;
    int64_t length;
    uint32_t kind;
    uint32_t reserved;

    static constexpr uint32_t kInfoSize = 4;
    static constexpr bool kHasLength = true;
    int64_t GetPosition() const noexcept { return position; }
    int64_t GetLength() const noexcept { return length; }
    void GetInfoRecord(void* out) const noexcept;
    bool Serialize(uint32_t direction, CSerialCursor& cursor, int64_t baseOffset) noexcept;
    // "Type=%d" with the kind.
    bool Dump(char16_t* text, uint32_t capacity) const noexcept;
    void Release() noexcept {}
    static void MakeRemoval(SSERegion* out, int64_t position) noexcept { *out = SSERegion{position, 0, 0, 0}; }
};

class CScanGroupRegions : public CScanGroupInt {
public:
    virtual ~CScanGroupRegions() = default;
    // Records a range: kind 0 joins the scanned ranges, any other kind is
    // the range in progress. The in-progress region is removed first; with
    // discardMarker false it comes back after the scanned ranges (unless it
    // was exactly the new range). False, changing nothing, for a negative
    // position or a length below 1.
    virtual bool AddRegion(uint32_t kind, bool discardMarker, int64_t position, int64_t length) noexcept = 0;
};

class CSGRegions : public CTScanGroupStd<CScanGroupRegions, SSERegion, kRegionsGroupId, 0> {
public:
    bool AddRegion(uint32_t kind, bool discardMarker, int64_t position, int64_t length) noexcept override;
    // Cuts the range out of the scanned regions; the in-progress region goes.
    void RemoveRange(int64_t position, int64_t length) noexcept override;
    // The regions group has no runs.
    void SetRunBoundary(bool) noexcept override {}
};
