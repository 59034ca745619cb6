// CRRaidReconstructor: finds the start offsets of the members of a parity
// RAID. It reads the member drives (DI_PARENTS of the RAID drive object it
// is created for) side by side, reduces every 512-byte sector to a 32-bit
// signature (the XOR of its words) and looks for member alignments at
// which the signatures of all members XOR to zero, the mark of a parity
// row. Alignments are counted; the 32 most frequent are ranked, and the
// run stops once one clearly dominates. Blank sectors (signature 0) never
// take part.
//
// Interfaces: 0x10400 IRRaidReconstructor (scan parameters, Run), 0x10401
// IRRaidRecognizedOffsets (the ranked candidates, readable while a run goes
// on), 0x10402 the progress (its cancel stops the run). Everything else is
// asked of the drive object.
#pragma once

#include <cstdint>

#include "engine/drives/simple_progress.h"
#include "engine/objects/robj.h"

constexpr uint32_t kOpCodeRaidReconstruct = 0x52470001;
constexpr uint32_t kRaidReconstructMaxMembers = 32;

struct RaidScanParams {
    uint64_t limit;   // bytes of each member to scan
    uint32_t factor;  // dominance factor
};

struct RaidMemberOffset {
    uint32_t arrayIndex;
    int64_t startOffset;  // bytes
};

class IRRaidReconstructor : public IRInterface {
public:
    virtual void GetScanParams(RaidScanParams* params) noexcept = 0;
    // Limit at least 512; a factor below 3 becomes 2. Answers the factor given.
    virtual uint32_t SetScanParams(const RaidScanParams& params) noexcept = 0;
    // 0 found, 0x10000 scanned to the limit without a dominant alignment,
    // 0x20000 cancelled, 0x120000 unusable members, else a read failure.
    virtual void Run(uint32_t* status) noexcept = 0;

protected:
    ~IRRaidReconstructor() = default;
};

class IRRaidRecognizedOffsets : public IRInterface {
public:
    virtual uint32_t GetMemberCount() noexcept = 0;
    virtual uint32_t GetCandidateCount() noexcept = 0;
    // Entries written: min(room, members); 0 past the candidates.
    virtual uint32_t GetCandidate(uint32_t index, uint32_t* hits, RaidMemberOffset* entries,
                                  uint32_t room) noexcept = 0;

protected:
    ~IRRaidRecognizedOffsets() = default;
};

// A reconstructor for the RAID drive object (not owned; it must outlive
// the reconstructor): its IRRaidReconstructor with one reference, or null.
IRRaidReconstructor* CreateRaidReconstructor(IRObj* driveObject) noexcept;
