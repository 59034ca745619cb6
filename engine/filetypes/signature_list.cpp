// Inner loops: the signature records are read for every sector a scan
// looks at.
#include "engine/filetypes/signature_list.h"

#include <cstdlib>
#include <cstring>

using namespace signature_record;

namespace {

// Records follow one another at arbitrary byte offsets, since patterns have any length, so a field
// may be unaligned and is copied out rather than read through a cast pointer.
uint32_t Get32(const uint8_t* p) noexcept
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Put32(uint8_t* p, uint32_t v) noexcept { std::memcpy(p, &v, 4); }
uint16_t Get16(const uint8_t* p) noexcept
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void Put16(uint8_t* p, uint16_t v) noexcept { std::memcpy(p, &v, 2); }

void WriteHeader(uint8_t* p, const Header& h) noexcept
{
    Put16(p + kHeaderKind, h.kind);
    Put16(p + kHeaderFlags, h.flags);
    Put32(p + kHeaderLength, h.length);
    Put32(p + kHeaderA, h.a);
    Put32(p + kHeaderB, h.b);
}

constexpr uint32_t kBadCharBytes = 256 * 4;

// Valid only for a leaf with kRangeFlag. Each pattern byte costs five content bytes, four for its
// good-suffix shift and one for itself: a content length of 1044 gives (1044 - 1024) / 5 = 4.
uint32_t RangePatternLength(const Header& h) noexcept { return (h.length - kBadCharBytes) / 5; }

int32_t TableEntry(const uint8_t* table, uint32_t index) noexcept { return int32_t(Get32(table + 4 * index)); }

// Bad-character table (last occurrence among the first m - 1 bytes, -1 when
// absent) and the strong good-suffix shifts, one per pattern position.
void BuildSearchTables(const uint8_t* x, uint32_t m, uint8_t* badChar, uint8_t* goodSuffix) noexcept
{
    for (uint32_t c = 0; c < 256; ++c) Put32(badChar + 4 * c, uint32_t(-1));
    // Later positions overwrite earlier ones, which leaves the last occurrence. The final byte is
    // left out because its own index would never give a forward shift.
    for (uint32_t i = 0; i + 1 < m; ++i) Put32(badChar + 4 * x[i], i);

    int32_t* suffix = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * m));
    int32_t* shift = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * m));
    if (suffix == nullptr || shift == nullptr) {
        // Without memory the search still works with shifts of one.
        for (uint32_t i = 0; i < m; ++i) Put32(goodSuffix + 4 * i, 1);
        std::free(suffix);
        std::free(shift);
        return;
    }
    const int32_t n = int32_t(m);
    // suffix[i] becomes the length of the longest run ending at i that also ends the pattern. For
    // "abab" it is 0, 2, 0, 4.
    suffix[n - 1] = n;
    int32_t g = n - 1, f = 0;
    for (int32_t i = n - 2; i >= 0; --i) {
        // Inside the stretch g..f already matched against the pattern's end, the mirrored entry
        // holds the answer as long as its run stays within the stretch; otherwise the bytes are
        // compared from g on.
        if (i > g && suffix[i + n - 1 - f] < i - g) {
            suffix[i] = suffix[i + n - 1 - f];
        } else {
            if (i < g) g = i;
            f = i;
            while (g >= 0 && x[g] == x[g + n - 1 - f]) --g;
            suffix[i] = f - g;
        }
    }
    for (int32_t i = 0; i < n; ++i) shift[i] = n;
    int32_t j = 0;
    for (int32_t i = n - 1; i >= 0; --i) {
        // A run that reaches the pattern's start is a prefix that is also a suffix. Positions
        // before that suffix may shift just far enough to line the prefix up with it; the longest
        // such prefix comes first and gives the smallest shift.
        if (suffix[i] == i + 1) {
            for (; j < n - 1 - i; ++j)
                if (shift[j] == n) shift[j] = n - 1 - i;
        }
    }
    // Ascending order matters: a later i writes a smaller shift over a larger one, so no
    // occurrence is jumped over. "abab" ends with the shifts 2, 2, 4, 1.
    for (int32_t i = 0; i <= n - 2; ++i) shift[n - 1 - suffix[i]] = n - 1 - i;
    for (uint32_t i = 0; i < m; ++i) Put32(goodSuffix + 4 * i, uint32_t(shift[i]));
    std::free(suffix);
    std::free(shift);
}

// Negating in unsigned arithmetic keeps the lowest int32_t defined: it yields 0x80000000.
uint32_t Magnitude(int32_t v) noexcept { return v < 0 ? uint32_t(0) - uint32_t(v) : uint32_t(v); }

// Stands for one whole record, header included, while a level is sorted, so the sort moves these
// small items and the variable-sized records are copied just once.
struct LevelItem {
    uint32_t offset;
    uint32_t size;
    uint32_t key;
};

}  // namespace

Header SignatureList::ReadHeader(const uint8_t* record) noexcept
{
    return Header{Get16(record + kHeaderKind), Get16(record + kHeaderFlags), Get32(record + kHeaderLength),
                  Get32(record + kHeaderA), Get32(record + kHeaderB)};
}

// A fixed leaf has its pattern right after the header; a range leaf has the bad-character table
// and the good-suffix shifts in between.
const uint8_t* SignatureList::LeafPattern(const uint8_t* record) noexcept
{
    const Header h = ReadHeader(record);
    if ((h.flags & kRangeFlag) == 0) return record + kHeaderSize;
    return record + kHeaderSize + kBadCharBytes + 4 * RangePatternLength(h);
}

// Boyer-Moore search for a start position from low to high, both inclusive; returns the first
// match or -1. The whole range has to fit: if a pattern starting at high would pass the end of the
// data, nothing is searched.
int64_t SearchRangePattern(const uint8_t* record, const uint8_t* data, uint32_t size, int64_t low,
                           int64_t high) noexcept
{
    const Header h = SignatureList::ReadHeader(record);
    const uint32_t m = RangePatternLength(h);
    const uint8_t* badChar = record + kHeaderSize;
    const uint8_t* goodSuffix = badChar + kBadCharBytes;
    const uint8_t* x = goodSuffix + 4 * m;
    if (m == 0 || low < 0 || high < low || high + int64_t(m) > int64_t(size)) return -1;
    for (int64_t pos = low; pos <= high;) {
        int32_t j = int32_t(m) - 1;
        while (j >= 0 && x[j] == data[pos + j]) --j;
        if (j < 0) return pos;
        // This shift can be zero or negative when the byte's last occurrence lies right of j. The
        // good-suffix shift is at least 1, so taking the larger keeps the loop advancing. "abab"
        // in "aabab" mismatches at j = 3 on 'a', shifts by 3 - 2 = 1 and matches at 1.
        const int64_t byBadChar = int64_t(j) - TableEntry(badChar, data[pos + j]);
        const int64_t byGoodSuffix = TableEntry(goodSuffix, uint32_t(j));
        pos += byBadChar > byGoodSuffix ? byBadChar : byGoodSuffix;
    }
    return -1;
}

SignatureList::~SignatureList() { std::free(m_scratch); }

// Equal from and to make a fixed leaf, compared at one place; different ones make a range leaf
// that carries its own search tables. The record is built in a temporary block first.
bool SignatureList::AddLeaf(int32_t from, int32_t to, uint32_t length, const uint8_t* pattern, uint32_t set) noexcept
{
    const bool range = to != from;
    // Computed in 64 bits because five times the length can exceed 32; the limit below then keeps
    // the record size within a positive int32_t.
    const uint64_t content = range ? uint64_t(kBadCharBytes) + 5ull * length : length;
    if (content > 0x7FFFFFFF - kHeaderSize) return false;
    const uint32_t recordSize = uint32_t(kHeaderSize + content);
    uint8_t* record = static_cast<uint8_t*>(std::malloc(recordSize));
    if (record == nullptr) return false;
    WriteHeader(record,
                Header{kLeaf, uint16_t(range ? kRangeFlag : 0), uint32_t(content), uint32_t(from), uint32_t(to)});
    if (range) {
        uint8_t* badChar = record + kHeaderSize;
        uint8_t* goodSuffix = badChar + kBadCharBytes;
        BuildSearchTables(pattern, length, badChar, goodSuffix);
        std::memcpy(goodSuffix + 4ull * length, pattern, length);
    } else {
        std::memcpy(record + kHeaderSize, pattern, length);
    }
    uint32_t position = 0;
    const bool inserted = Insert(record, recordSize, set, &position);
    std::free(record);
    if (!inserted) return false;
    // Done only after the insertion succeeded, so a refused leaf does not enlarge the window.
    Widen(from, to, length);
    return true;
}

// Returns the new set's number, to be passed as the set of later members, or -1. The 64-bit result
// keeps -1 apart from every 32-bit number.
int64_t SignatureList::AddGroup(bool anyOf, uint32_t parentSet) noexcept
{
    const uint32_t own = m_sets.Count();
    // The slot must exist before Insert, whose table rebuild stores the group's offset only for
    // numbers below the count. On failure it is still the last slot, so removing it renumbers no
    // other set.
    if (!m_sets.Append(0)) return -1;
    uint8_t record[kHeaderSize];
    WriteHeader(record, Header{anyOf ? kAnyOf : kAllOf, 0, 0, own, parentSet});
    uint32_t position = 0;
    if (!Insert(record, kHeaderSize, parentSet, &position)) {
        m_sets.RemoveItems(own, 1);
        return -1;
    }
    return own;
}

// Finds the bytes holding a set's members. Returns the offset of the group's record, 0 for the top
// level, or -1 when the number names no group.
int64_t SignatureList::SetContent(uint32_t set, uint32_t* begin, uint32_t* end) const noexcept
{
    if (set == kTopLevel) {
        *begin = 0;
        *end = m_records.Count();
        return 0;
    }
    if (set >= m_sets.Count()) return -1;
    const uint32_t offset = m_sets[set];
    if (uint64_t(offset) + kHeaderSize > m_records.Count()) return -1;
    const Header h = ReadHeader(m_records.Items() + offset);
    // Confirms that the offset leads to the group with this number, not to a leaf or another
    // group.
    if (h.kind == kLeaf || h.a != set) return -1;
    *begin = offset + kHeaderSize;
    *end = offset + kHeaderSize + h.length;
    return offset;
}

// Appends the record to the end of its set, then restores what depends on the layout: group
// lengths, set offsets, order and total weight. The position reported is the one before sorting,
// which may move the record.
bool SignatureList::Insert(const uint8_t* record, uint32_t recordSize, uint32_t set, uint32_t* position) noexcept
{
    uint32_t begin = 0, end = 0;
    if (SetContent(set, &begin, &end) < 0) return false;
    if (!m_records.InsertItems(record, end, recordSize)) return false;
    *position = end;
    const uint16_t flags = ReadHeader(record).flags;

    // The enclosing groups grow by the record and gain its flags.
    for (uint32_t current = set; current != kTopLevel;) {
        // The old offsets still hold here: every enclosing group's header lies before the
        // insertion point, so none of them has moved.
        uint8_t* group = m_records.Items() + m_sets[current];
        Header h = ReadHeader(group);
        h.length += recordSize;
        h.flags |= flags;
        WriteHeader(group, h);
        current = h.b;
    }
    // Groups behind the insertion point have moved by recordSize, so their offsets must be renewed
    // before sorting looks sets up.
    RebuildSetTable();

    // Reorder the set and then each enclosing set up to the top level.
    for (uint32_t current = set;;) {
        if (SetContent(current, &begin, &end) < 0) break;
        SortLevel(begin, end);
        // Sorting may have moved nested groups, and the parent lookup below reads the table again.
        RebuildSetTable();
        if (current == kTopLevel) break;
        current = ReadHeader(m_records.Items() + m_sets[current]).b;
    }
    m_weight = ListWeight(0, m_records.Count(), m_mode);
    return true;
}

// Puts cheap tests first so evaluation can often stop before a search: fixed leaves, groups
// without ranges, range leaves, then groups containing a range. Match results do not depend on the
// order. On a failed allocation it returns false before touching the records, which keep their
// previous order.
bool SignatureList::SortLevel(uint32_t begin, uint32_t end) noexcept
{
    CADynArray<LevelItem> items;
    for (uint32_t pos = begin; pos < end;) {
        const Header h = ReadHeader(m_records.Items() + pos);
        const uint32_t size = kHeaderSize + h.length;
        // Groups inherit the range flag from their members in Insert, so one deeply nested range
        // is enough to move the group back.
        const uint32_t key = (h.flags & kRangeFlag) * 2 + (h.kind != kLeaf ? 1 : 0);
        if (!items.Append(LevelItem{pos, size, key})) return false;
        pos += size;
    }
    // Stable: an item moves before its neighbour only when its key is lower.
    bool sorted = true;
    for (uint32_t i = 1; i < items.Count(); ++i) {
        const LevelItem item = items[i];
        uint32_t j = i;
        while (j > 0 && items[j - 1].key > item.key) {
            items[j] = items[j - 1];
            --j;
            sorted = false;
        }
        items[j] = item;
    }
    if (sorted) return true;
    const uint32_t bytes = end - begin;
    if (m_scratchSize < bytes) {
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // allocated, and m_scratch must still own it.
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(m_scratch, bytes));
        if (grown == nullptr) return false;
        m_scratch = grown;
        m_scratchSize = bytes;
    }
    uint32_t out = 0;
    for (const LevelItem& item : items) {
        std::memcpy(m_scratch + out, m_records.Items() + item.offset, item.size);
        out += item.size;
    }
    // The level keeps its total size, so the lengths stored in enclosing groups stay correct.
    std::memcpy(m_records.Items() + begin, m_scratch, bytes);
    return true;
}

void SignatureList::RebuildSetTable() noexcept { WalkSets(0, m_records.Count()); }

// Visits the records in storage order, descending into groups, and notes each group's current byte
// offset under its set number.
void SignatureList::WalkSets(uint32_t begin, uint32_t end) noexcept
{
    for (uint32_t pos = begin; pos < end;) {
        const Header h = ReadHeader(m_records.Items() + pos);
        if (h.kind != kLeaf) {
            if (h.a < m_sets.Count()) m_sets[h.a] = pos;
            WalkSets(pos + kHeaderSize, pos + kHeaderSize + h.length);
        }
        pos += kHeaderSize + h.length;
    }
}

// Mode 0 multiplies the members' weights, as all of them must match. Any other mode takes the
// smallest, since a list of alternatives matches by chance about as easily as its likeliest
// member. An empty list stays neutral.
MatchWeight SignatureList::ListWeight(uint32_t begin, uint32_t end, uint32_t mode) const noexcept
{
    MatchWeight weight = kNeutralWeight;
    for (uint32_t pos = begin; pos < end;) {
        const uint8_t* record = m_records.Items() + pos;
        const Header h = ReadHeader(record);
        MatchWeight own;
        if (h.kind == kLeaf) {
            if ((h.flags & kRangeFlag) != 0) {
                const uint32_t m = RangePatternLength(h);
                // Both ends count: 0 to 511 gives 512 positions, and -4 to -20, measured from the
                // end, gives 17. More positions mean more chance matches, so the weight is divided
                // by them, capped at what DivideWeight's 16-bit width can take.
                const uint64_t positions = uint64_t(Magnitude(int32_t(h.b))) - Magnitude(int32_t(h.a)) + 1;
                own = DivideWeight(PatternWeight(LeafPattern(record), m),
                                   uint16_t(positions > 0xFFFF ? 0xFFFF : positions));
            } else {
                own = PatternWeight(record + kHeaderSize, h.length);
            }
        } else {
            own = ListWeight(pos + kHeaderSize, pos + kHeaderSize + h.length, h.kind == kAnyOf ? 1 : 0);
        }
        // In the any-of case the neutral weight doubles as "nothing taken yet"; without that test
        // no member could replace the starting value.
        if (mode == 0)
            weight = WeightProduct(weight, own);
        else if (WeightGreater(weight, own) || weight == kNeutralWeight)
            weight = own;
        pos += kHeaderSize + h.length;
    }
    return weight;
}

// Extends the window of bytes the leaves need. For a head list it counts from the front: 600 to
// 700 with 4 bytes covers 600 to 704, and the start rounds down to 512. Otherwise it counts back
// from the end: -4 to -20 with 4 bytes covers distances 0 to 20.
void SignatureList::Widen(int32_t from, int32_t to, uint32_t length) noexcept
{
    int64_t position, size;
    if (m_isHead) {
        position = from;
        size = int64_t(to) - from + length;
    } else {
        position = int64_t(Magnitude(from)) - length;
        size = int64_t(Magnitude(to)) - Magnitude(from) + length;
    }
    const bool empty = !m_windowSet;
    const uint32_t start = uint32_t(position) & ~511u;
    if (empty || start < m_windowStart) m_windowStart = start;
    m_windowSet = true;
    const int64_t end = position + size;
    if (end > int64_t(m_windowEnd)) m_windowEnd = uint32_t(end > 0xFFFFFFFFll ? 0xFFFFFFFFll : end);
    // Start only falls and end only rises, so the span covers every leaf added so far.
    const uint32_t span = m_windowEnd - m_windowStart;
    if (span > m_neededLength) m_neededLength = span;
}

// For a head list data must begin at m_windowStart; otherwise it must end m_windowStart bytes
// before the end that offsets are measured from. EvaluateLeaf relies on this.
bool SignatureList::Evaluate(const uint8_t* data, uint32_t size, FileTypeMatch* result) const noexcept
{
    return EvaluateLevel(0, m_records.Count(), m_mode, data, size, result);
}

// Stops at the first member that decides the outcome. With no members, all-of holds and any-of
// fails.
bool SignatureList::EvaluateLevel(uint32_t begin, uint32_t end, uint32_t mode, const uint8_t* data, uint32_t size,
                                  FileTypeMatch* result) const noexcept
{
    for (uint32_t pos = begin; pos < end;) {
        const uint8_t* record = m_records.Items() + pos;
        const Header h = ReadHeader(record);
        bool matched;
        if (h.kind == kLeaf) {
            matched = EvaluateLeaf(record, data, size);
            // Written for each matching leaf, even if a later member makes the whole list fail, so
            // it means something only when Evaluate returns true.
            if (matched) result->windowStart = m_windowStart;
        } else {
            matched = EvaluateLevel(pos + kHeaderSize, pos + kHeaderSize + h.length, h.kind == kAnyOf ? 1 : 0, data,
                                    size, result);
        }
        if (mode == 0 && !matched) return false;
        if (mode != 0 && matched) return true;
        pos += kHeaderSize + h.length;
    }
    return mode == 0;
}

bool SignatureList::EvaluateLeaf(const uint8_t* record, const uint8_t* data, uint32_t size) const noexcept
{
    const Header h = ReadHeader(record);
    const int64_t from = int32_t(h.a), to = int32_t(h.b);
    // Turns a signature offset into an index into data. Head: offset 600 with a window start of
    // 512 gives 88. Tail: offset -4 with start 0 and 512 bytes gives 508.
    const int64_t base = m_isHead ? -int64_t(m_windowStart) : int64_t(m_windowStart) + size;
    if ((h.flags & kRangeFlag) == 0) {
        const int64_t pos = from + base;
        // A pattern not wholly inside the data counts as no match, and memcmp never reads past the
        // buffer.
        if (pos < 0 || pos + h.length > size) return false;
        return std::memcmp(data + pos, record + kHeaderSize, h.length) == 0;
    }
    // In a tail list to lies farther from the end than from, so it is the lower bound: -4 to -20
    // in 512 bytes searches 492 to 508.
    const int64_t low = (m_isHead ? from : to) + base;
    const int64_t high = (m_isHead ? to : from) + base;
    return SearchRangePattern(record, data, size, low, high) >= 0;
}
