// The recognisers: which registered file type, if any, begins in a block of
// data. Two per process, the general one (kind 0) and the raw-scan one
// (kind 1, without NO_SCAN types), each filled from the registry's commits.
// Four bitmaps over the first four 16-bit words of the data select the
// candidates, so most blocks are compared with few types. Each type also
// has a word filter (the word or byte at one offset that every match holds);
// the types outside the byte buckets are found through their filters,
// grouped by offset, so that a block costs one look-up per offset instead of
// one test per type, and only in the groups whose types its first two bytes
// allow. Recognize only reads and allocates nothing, so any
// number of threads may call it.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"
#include "engine/runtime/dyn_array.h"

class CRFileTypesRecognizer {
public:
    virtual bool NextType(uint32_t* id, uint64_t* cursor) const noexcept = 0;
    virtual bool AddType(uint32_t id) noexcept = 0;
    virtual void Clear() noexcept = 0;
    virtual uint32_t GetMaxWindowEnd() const noexcept = 0;
    virtual uint32_t GetWindowStartCount() const noexcept = 0;
    virtual uint32_t GetWindowStartAt(uint32_t index) const noexcept = 0;
    virtual const CRFileType* Recognize(CBufRef span, FileTypeMatch* result) const noexcept = 0;
    virtual ~CRFileTypesRecognizer() = default;
    virtual uint32_t GetKind() const noexcept = 0;
};

class CRFileTypesRecognizerImp : public CRFileTypesRecognizer {
public:
    explicit CRFileTypesRecognizerImp(uint32_t kind) noexcept;
    ~CRFileTypesRecognizerImp() override = default;

    bool NextType(uint32_t* id, uint64_t* cursor) const noexcept override;
    bool AddType(uint32_t id) noexcept override;
    void Clear() noexcept override;
    uint32_t GetMaxWindowEnd() const noexcept override { return m_maxWindowEnd; }
    uint32_t GetWindowStartCount() const noexcept override { return m_windowStarts.Count(); }
    uint32_t GetWindowStartAt(uint32_t index) const noexcept override;
    const CRFileType* Recognize(CBufRef span, FileTypeMatch* result) const noexcept override;
    uint32_t GetKind() const noexcept override { return m_kind; }

    // Whether a type may begin at a 512-byte sector, decided from the
    // sector's bytes alone: false only where Recognize finds no type in any
    // span that starts with these 512 bytes (true where any candidate is
    // left after the filters and the text types' first look). Only reads.
    bool MayStartInSector(const uint8_t* sector) const noexcept;
    // Recognize among the types that are no text (no TXT_ANSI or
    // TXT_UNICODE flag) and whose head signature weighs kStartFloor or
    // more or whose check reads the header: the starts that may cut a file
    // whose structure claims the block. The text types' looks at the block
    // are skipped.
    const CRFileType* RecognizeNoText(CBufRef span, FileTypeMatch* result) const noexcept;
    static constexpr MatchWeight kStartFloor = MakeWeight(1, 15);
    static constexpr uint32_t kSectorBytes = 512;

    // The cut of the type array, for tests and tools.
    uint32_t LevelEnd(uint32_t level) const noexcept { return m_levelEnds[level]; }
    uint32_t ByteEnd(uint32_t byte) const noexcept { return m_byteEnds[byte]; }
    uint32_t TypeCount() const noexcept { return m_types.Count(); }
    const CRFileType* TypeAt(uint32_t index) const noexcept { return m_types[index]; }
    bool WordBit(uint32_t bitmap, uint16_t word) const noexcept
    {
        return (m_bitmaps[bitmap][word >> 6] >> (word & 63) & 1) != 0;
    }

    // The word test run before a type's Match: when the span holds the
    // word at `offset`, Match can only succeed if the word masked with
    // `mask` (0x00FF tests the byte at `offset` alone) is one of `words`.
    // A count of 0 tests nothing.
    // A type whose word test lets blank or erased data through (all zeros
    // or all ones), or that has none, also gets a byte test where one
    // exists: Match can only succeed if the byte at `byteOffset` has its bit
    // in `bytes`, a set that holds neither 0x00 nor 0xFF, so that uniform
    // sectors cost such a type nothing.
    struct WordFilter {
        uint32_t offset = 0;
        uint32_t count = 0;
        uint16_t mask = 0xFFFF;
        uint16_t words[4] = {};
        bool byteTest = false;
        uint32_t byteOffset = 0;
        uint64_t bytes[4] = {};
    };
    const WordFilter& FilterAt(uint32_t index) const noexcept { return m_filters[index]; }
    // Whether the span passes the word and byte tests of the type at the
    // index (a test whose offset lies past the span's end passes).
    bool PassesFilters(uint32_t index, CBufRef span) const noexcept;
    // Whether a match of the type at the index may hold `byte` at the
    // window's offset `position` (below kLeadBytes): what every match needs
    // there, as the word filters take it from the head list; true where the
    // list says nothing.
    bool LeadAllows(uint32_t index, uint32_t position, uint8_t byte) const noexcept;
    static constexpr uint32_t kLeadBytes = 2;
    // The bytes a type's match may hold at the window's first offsets, one
    // bit per value.
    struct LeadSet {
        uint64_t bytes[kLeadBytes][4];
    };

    // Whether the types past the byte buckets are found through the filter
    // groups (false when there are more of them than a candidate set holds,
    // and each is then tested in turn).
    bool GroupedDispatch() const noexcept { return m_grouped; }

    // The most types past the byte buckets that the grouped look-up serves.
    static constexpr uint32_t kMaxGroupedTypes = 256;
    // The filter groups compared all at once, and the most words such a
    // group may hold (see m_lanes).
    static constexpr uint32_t kLanes = 16;
    static constexpr uint32_t kLaneWords = 8;

private:
    static constexpr uint32_t kSetWords = kMaxGroupedTypes / 64;
    static constexpr uint32_t kBloomShift = 19;  // 8192 bits

    // The types past the byte buckets whose filters test one offset with
    // one mask.
    struct FilterGroup {
        uint32_t offset;
        uint16_t mask;
        uint64_t members[kSetWords];  // all of them, for a span too short to test
    };
    // The offset and mask of each group, packed for the look-up of a block.
    struct FilterProbe {
        uint16_t offset;
        uint16_t mask;
    };
    // One (group, masked word) that some filter holds, in an open-addressed
    // table: its key (group + 1) << 16 | word, 0 for a free slot, and the
    // candidate-set bits of its types at [first, first + count) in m_slotBits.
    struct FilterSlot {
        uint32_t key;
        uint32_t first;
        uint32_t count;
    };

    // firstWord: the one word a match holds at offset 0, for a type placed
    // in a byte bucket.
    bool InsertType(const CRFileTypeDescriptor* type, uint32_t position, uint16_t firstWord = 0) noexcept;
    bool PlaceType(uint32_t id) noexcept;
    // Builds the filter groups and the unfiltered set again from the array.
    void RebuildGroups() noexcept;
    bool FillSlots() noexcept;
    const FilterSlot* FindSlot(uint32_t key) const noexcept;
    static uint32_t KeyHash(uint32_t key) noexcept { return key * 0x9E3779B1u; }

    uint64_t m_bitmaps[4][1024];
    uint32_t m_levelEnds[4];
    uint32_t m_byteEnds[256];
    CADynArray<const CRFileType*> m_types;
    CADynArray<WordFilter> m_filters;   // one per type, in the same order
    CADynArray<LeadSet> m_leads;        // one per type, in the same order
    CADynArray<uint16_t> m_firstWords;  // one per type: a bucketed type's word at offset 0
    uint32_t m_kind;
    uint32_t m_maxWindowEnd = 0;
    CADynArray<uint32_t> m_windowStarts;

    // The grouped look-up of the types past the byte buckets: whether it
    // serves, the words of the candidate set in use, the types without a
    // filter, the groups and the table of the words they hold, with one bit
    // per key hash that turns most data away before the table is probed.
    bool m_grouped = true;
    uint32_t m_restWords = 0;
    uint32_t m_groupReach = 0;  // the span size that holds every group's word
    uint64_t m_unfiltered[kSetWords];
    uint64_t m_unfilteredStarts[kSetWords];  // those of them RecognizeNoText looks at
    uint64_t m_bloom[(1u << (32 - kBloomShift)) / 64];
    CADynArray<FilterGroup> m_groups;
    CADynArray<FilterProbe> m_probes;  // one per group
    CADynArray<FilterSlot> m_slots;    // a power of two in size, at most half full
    CADynArray<uint16_t> m_slotBits;
    // For each of the window's first bytes and each of its values, the
    // groups that hold a type whose match may have that byte there (one
    // bit per group, the first 64 groups; with more, every group is
    // probed): a block is probed only in the groups that all its first
    // bytes allow.
    bool m_leadGroupsUsed = false;
    uint64_t m_leadGroups[kLeadBytes][256];
    // The groups of at most kLaneWords words (of the first 64 groups), up to
    // kLanes of them, compared all at once: a lane's word is read at its
    // group's offset, masked, and compared with the group's words (unused
    // places repeat one of them; unused lanes mask to 0 and hold 0xFFFF).
    // Only a group whose lane finds one of its words is then looked up.
    struct alignas(16) LaneProbes {
        uint16_t offset[kLanes];
        uint16_t mask[kLanes];
        uint16_t words[kLaneWords][kLanes];
        uint8_t group[kLanes];
    };
    LaneProbes m_lanes;
    uint64_t m_laneGroups = 0;  // the groups that have a lane
    template <class Visit>
    void ForEachCandidate(const uint8_t* data, uint32_t size, Visit&& visit, bool text = true) const noexcept;
    const CRFileType* RecognizeAmong(CBufRef span, FileTypeMatch* result, bool text) const noexcept;
    // One bit per lane whose word is among its group's words.
    uint32_t LaneHits(const uint8_t* data) const noexcept;
    void FillLanes() noexcept;
};

// Kind 1: the raw-scan recogniser; any other value: the general one. Both
// are built, and given every type already registered, on the first call.
CRFileTypesRecognizer* GetFileTypesRecognizer(uint32_t kind) noexcept;
