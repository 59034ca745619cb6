// CFatDirQuality: scores a run of 32-byte slots for how much it looks like
// a FAT (bits 32, any of FAT12/16/32) or exFAT (bits 64) directory. The
// counters are cleared for every buffer; the exFAT entry-set state (an open
// file set, its pending secondaries and name units, its checksums) carries
// over from one buffer to the next, so a set split across sectors scores as
// one. Quality() turns the counters into a signed score: -300 for nothing
// directory-like, around 0 and above for real directories.
//
// Fast mode (the scanner's) skips the set checksums and, on exFAT, refuses a
// buffer at once when too many slots carry impossible type bytes.
#pragma once

#include <cstdint>

#include "engine/scan/scan_group_clusters.h"

// The label output: kind (1 UTF-16, 0 8-bit), length in bytes, the text.
constexpr uint32_t kFatLabelOutSize = 32;
constexpr uint32_t kFatLabelOutKind = 0;    // u8
constexpr uint32_t kFatLabelOutLength = 1;  // u8 bytes of the text
constexpr uint32_t kFatLabelOutText = 2;
constexpr uint8_t kFatLabelOutUtf16 = 1;
constexpr uint8_t kFatLabelOutBytes = 0;

// What CFatDirQuality counts in a buffer; Quality() weighs them.
struct SFatDirCounters {
    uint32_t slotCount = 0;  // 32-byte slots looked at
    uint32_t entries = 0;    // slots in use
    uint32_t gaps = 0;       // slots in use after a free one
    // Faults.
    uint32_t attributeFaults = 0;  // attribute bits no entry has
    uint32_t nameFaults = 0;       // bytes or units no name takes, gaps inside names
    uint32_t timeFaults = 0;       // times and dates no clock writes
    uint32_t clusterFaults = 0;    // clusters past the volume, or none where data is
    uint32_t maxCluster = 0;       // largest valid cluster referenced
    // Standard FAT.
    uint32_t longNameSlots = 0;
    uint32_t dotsInPlace = 0;  // "." in the first slot, ".." in the second
    bool dotRecorded = false;
    uint32_t dotCluster = 0, dotOffset = 0;
    bool dotDotRecorded = false;
    uint32_t dotDotCluster = 0;
    // exFAT: the entries by kind, and the entry sets.
    uint32_t bitmapEntries = 0, upcaseEntries = 0, labelEntries = 0, fileEntries = 0;
    uint32_t secondaryEntries = 0;
    uint32_t completeSets = 0;     // file sets whose stream and names end where announced
    uint32_t checkedSets = 0;      // of those, the sets whose checksum holds
    uint32_t unknownEntries = 0;   // entry types no set takes
    uint32_t setFaults = 0;        // stream flags, name lengths and gaps no set has
    uint32_t setLengthFaults = 0;  // sets longer or shorter than their file entry says
    uint32_t reservedFaults = 0;   // reserved bits and bytes that are not 0
    uint32_t fileListed = 0, dirListed = 0;
};

// True for a FAT short entry (not free, no long-name slot, "." or "..",
// nor a label) whose 8.3 name holds a byte no name takes or a character
// after a space: the name faults CFatDirQuality counts against the slot.
bool FatShortNameFails(const uint8_t* slot) noexcept;

class CFatDirQuality {
public:
    CFatDirQuality(uint32_t bits, uint32_t largestCluster, bool fast) noexcept;

    // Scores the whole slots of the buffer; `final` marks the directory's
    // last buffer (an exFAT set still open is then closed). The label output
    // (kFatLabelOutSize bytes) and the lists are optional; a list takes
    // clusters only while it holds fewer than its capacity. False only
    // without a buffer.
    bool Evaluate(const uint8_t* buffer, uint32_t length, bool final, uint8_t* label, CClusterList* fileClusters,
                  uint32_t fileCapacity, CClusterList* dirClusters, uint32_t dirCapacity) noexcept;
    // Evaluate with a floor: a FAT buffer of up to 64 slots whose score is
    // sure to stay below `floor` before its names are checked is left there,
    // answering false; its counters are then incomplete (slotCount, entries,
    // gaps, longNameSlots, dotsInPlace and the "." and ".." records are
    // whole), its label and lists unwritten.
    // Otherwise as Evaluate.
    bool EvaluateAtLeast(const uint8_t* buffer, uint32_t length, int32_t floor, bool final, uint8_t* label,
                         CClusterList* fileClusters, uint32_t fileCapacity, CClusterList* dirClusters,
                         uint32_t dirCapacity) noexcept;
    // Whether EvaluateAtLeast with `floor` leaves a FAT buffer of 2 to 64
    // slots at its first pass on their first bytes and attributes alone:
    // no slot free, "." or ".." or long-name, and the faults of the
    // attribute bytes enough to hold the score below the floor. It answers
    // false then, with every slot counted as an entry. Reads those two bytes
    // of each slot only; changes nothing. With `exFatRefused`, a buffer it
    // refuses also gets ExFatFastRefuses' answer there, from the same bytes.
    bool RefusesNamedSlots(const uint8_t* buffer, uint32_t length, int32_t floor,
                           bool* exFatRefused = nullptr) const noexcept;
    int32_t Quality() const noexcept;
    // Whether the last FAT buffer held a single entry, with or without its
    // long-name slots and free slots after it, and no fault: too little for
    // Quality() to score (it gives the score of nothing), though nothing in
    // it speaks against a directory.
    bool HoldsOneFaultlessEntry() const noexcept;

    const SFatDirCounters& Counters() const noexcept { return m_c; }
    // The fast mode's exFAT pre-check: true when too many of the buffer's
    // slots carry impossible type bytes, upon which a fast exFAT Evaluate
    // leaves the buffer with every counter 0 and the set state untouched.
    static bool ExFatFastRefuses(const uint8_t* buffer, uint32_t length) noexcept;
    // Forgets an open exFAT set.
    void ResetSetState() noexcept;

private:
    static constexpr uint32_t kStandardWindow = 64;
    // The slots [first, first + slots) of a FAT buffer, at most one window;
    // false when left at the floor.
    bool EvaluateStandardWindow(const uint8_t* buffer, uint32_t first, uint32_t slots, int32_t floor,
                                bool* previousEmpty, uint8_t* label, CClusterList* fileClusters, uint32_t fileCapacity,
                                CClusterList* dirClusters, uint32_t dirCapacity) noexcept;
    // The faults counted before the names are read.
    struct SStandardFaults {
        uint32_t nameFaults, timeFaults, attributeFaults, clusterFaults, maxCluster;
    };
    // A non-empty slot of a FAT window: its kind (long name, "." or "..",
    // named), counting the long-name slots and the "." and ".." records.
    uint8_t ClassifyStandard(const uint8_t* slot, uint32_t offset) noexcept;
    // The faults of a "." or ".." slot, or of a named one but its name's
    // bytes after the first; the cluster to list (0 for none).
    uint32_t CountFaults(const uint8_t* slot, bool named, SStandardFaults* faults) const noexcept;
    void CountStandardName(const uint8_t* slot, uint8_t* label) noexcept;
    uint32_t EvaluateExFat(const uint8_t* slot, uint8_t* label) noexcept;
    void CloseSet() noexcept;
    void TestNameUnits(const uint8_t* units, uint32_t count) noexcept;
    void ClusterChecks(uint32_t cluster, uint64_t length, bool fixed) noexcept;
    void AddChecksum(const uint8_t* bytes, uint32_t from, uint32_t to) noexcept;

    uint32_t m_bits;
    uint32_t m_largest;
    bool m_fast;
    SFatDirCounters m_c;
    // exFAT set state.
    bool m_setOpen = false;
    bool m_fileOpened = false;
    int32_t m_secondaries = 0;
    int32_t m_nameUnits = 0;
    uint32_t m_nameState = 0;  // 0 none, 1 file seen, 2 stream seen
    uint16_t m_storedChecksum = 0;
    uint16_t m_computedChecksum = 0;
    bool m_isDirectory = false;
};

// The exFAT set checksum step over bytes [from, to) of one entry.
uint16_t ExFatChecksumAdd(uint16_t sum, const uint8_t* bytes, uint32_t from, uint32_t to) noexcept;
// Whether an 8-bit name byte (or a UTF-16 unit below 0x100, with
// `wide` set, which also takes 0x20) is invalid in a FAT name.
bool IsInvalidFatNameByte(uint32_t c, bool wide) noexcept;
