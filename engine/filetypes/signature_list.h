// SignatureList: the head or the tail signatures of one file type, as a tree
// of records packed into one byte buffer. A record is a 16-byte header
// {kind u16, flags u16, content length u32, a u32, b u32} and its content:
// a leaf (kind 0) holds its offsets in a/b (first and last allowed offset)
// and its pattern, a range leaf first its two search tables; a group (kind 1
// all-of, 2 any-of) holds its own set number and its parent's in a/b and its
// member records as content. Inside each set, fixed leaves come first, then
// groups without a range, then range leaves, then groups holding a range, so
// cheap comparisons run before groups and searches.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"
#include "engine/runtime/dyn_array.h"

namespace signature_record {
constexpr uint16_t kLeaf = 0;
constexpr uint16_t kAllOf = 1;
constexpr uint16_t kAnyOf = 2;
constexpr uint16_t kRangeFlag = 0x1;
constexpr uint32_t kHeaderSize = 16;
// The header's fields, in the order of Header below.
constexpr uint32_t kHeaderKind = 0;
constexpr uint32_t kHeaderFlags = 2;
constexpr uint32_t kHeaderLength = 4;
constexpr uint32_t kHeaderA = 8;
constexpr uint32_t kHeaderB = 12;
constexpr uint32_t kTopLevel = 0x7FFFFFFF;

struct Header {
    uint16_t kind;
    uint16_t flags;
    uint32_t length;
    uint32_t a;  // leaf: from (signed); group: own set number
    uint32_t b;  // leaf: to (signed); group: parent set number
};
}  // namespace signature_record

class SignatureList {
public:
    SignatureList(bool anyOf, bool isHead) noexcept : m_mode(anyOf ? 1 : 0), m_isHead(isHead) {}
    ~SignatureList();

    SignatureList(const SignatureList&) = delete;
    SignatureList& operator=(const SignatureList&) = delete;

    // Adds a leaf to set `set` (its low 31 bits; kTopLevel for the top).
    // The offsets are already checked and routed by the descriptor.
    bool AddLeaf(int32_t from, int32_t to, uint32_t length, const uint8_t* pattern, uint32_t set) noexcept;
    // Adds a group into `parentSet`; the new set number, or -1 on failure.
    int64_t AddGroup(bool anyOf, uint32_t parentSet) noexcept;

    // Whether the list matches a span whose size is at least the needed
    // length; writes the window start into the result on a leaf match.
    bool Evaluate(const uint8_t* data, uint32_t size, FileTypeMatch* result) const noexcept;

    bool Empty() const noexcept { return m_records.Count() == 0; }
    uint32_t Mode() const noexcept { return m_mode; }
    bool IsHead() const noexcept { return m_isHead; }
    MatchWeight Weight() const noexcept { return m_weight; }
    uint32_t WindowStart() const noexcept { return m_windowStart; }
    uint32_t WindowEnd() const noexcept { return m_windowEnd; }
    uint32_t NeededLength() const noexcept { return m_neededLength; }
    const uint8_t* Records() const noexcept { return m_records.Items(); }
    uint32_t RecordBytes() const noexcept { return m_records.Count(); }
    uint32_t SetCount() const noexcept { return m_sets.Count(); }

    static signature_record::Header ReadHeader(const uint8_t* record) noexcept;
    // The pattern of a leaf record and, for a range leaf, its tables.
    static const uint8_t* LeafPattern(const uint8_t* record) noexcept;

private:
    bool Insert(const uint8_t* record, uint32_t recordSize, uint32_t set, uint32_t* position) noexcept;
    bool SortLevel(uint32_t begin, uint32_t end) noexcept;
    void RebuildSetTable() noexcept;
    void WalkSets(uint32_t begin, uint32_t end) noexcept;
    int64_t SetContent(uint32_t set, uint32_t* begin, uint32_t* end) const noexcept;
    MatchWeight ListWeight(uint32_t begin, uint32_t end, uint32_t mode) const noexcept;
    bool EvaluateLevel(uint32_t begin, uint32_t end, uint32_t mode, const uint8_t* data, uint32_t size,
                       FileTypeMatch* result) const noexcept;
    bool EvaluateLeaf(const uint8_t* record, const uint8_t* data, uint32_t size) const noexcept;
    void Widen(int32_t from, int32_t to, uint32_t length) noexcept;

    uint32_t m_mode;
    bool m_isHead;
    CADynArray<uint8_t> m_records;
    CADynArray<uint32_t> m_sets;
    uint8_t* m_scratch = nullptr;
    uint32_t m_scratchSize = 0;
    MatchWeight m_weight = kNeutralWeight;
    uint32_t m_windowStart = 0;
    uint32_t m_windowEnd = 0;
    uint32_t m_neededLength = 0;
    bool m_windowSet = false;
};

// The Boyer-Moore search of a range leaf: the first position in
// [low, high] where the pattern lies wholly inside the data, or -1.
int64_t SearchRangePattern(const uint8_t* record, const uint8_t* data, uint32_t size, int64_t low,
                           int64_t high) noexcept;
