#include "engine/filetypes/file_type_recognizer.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/filetypes/file_type_descriptor.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/filetypes/text_parsers.h"
#include "engine/runtime/byte_order.h"

using namespace signature_record;

namespace {

// What a signature list says about the 16-bit word at one window offset.
enum class WordState { Free, Unconstrained, Words };

struct WordSet {
    WordState state = WordState::Free;
    CADynArray<uint16_t> words;  // sorted, distinct
};

bool AddWord(CADynArray<uint16_t>& words, uint16_t word) noexcept
{
    uint32_t i = 0;
    while (i < words.Count() && words[i] < word) ++i;
    if (i < words.Count() && words[i] == word) return true;
    return words.InsertItems(&word, i, 1);
}

void Intersect(CADynArray<uint16_t>& words, const CADynArray<uint16_t>& other) noexcept
{
    uint32_t out = 0;
    for (uint32_t i = 0, j = 0; i < words.Count() && j < other.Count();) {
        if (words[i] < other[j])
            ++i;
        else if (other[j] < words[i])
            ++j;
        else {
            words[out++] = words[i];
            ++i;
            ++j;
        }
    }
    words.RemoveItems(out, words.Count() - out);
}

// lenient: an all-of set keeps its members' words when another member says
// nothing usable (an any-of of bytes elsewhere). The array placement does
// not use it, so the order of types, and with it the tie rule, stays as it
// was; the word filters do. width 2 asks for the 16-bit words at p, 1 for
// the bytes at p.
void Words(const SignatureList& list, uint32_t begin, uint32_t end, uint32_t mode, uint32_t p, WordSet* out,
           bool lenient = false, uint32_t width = 2) noexcept;

void LeafWords(const SignatureList& list, const uint8_t* record, uint32_t p, uint32_t width, WordSet* out) noexcept
{
    const Header h = SignatureList::ReadHeader(record);
    const int64_t from = int32_t(h.a);
    if ((h.flags & kRangeFlag) != 0 || from < 0) return;
    const int64_t relative = from - int64_t(list.WindowStart());
    if (relative > int64_t(p) || relative + int64_t(h.length) < int64_t(p) + width) return;
    const uint8_t* pattern = record + kHeaderSize + (p - relative);
    out->state = WordState::Words;
    const uint16_t value = width == 2 ? Le16(pattern) : pattern[0];
    if (!AddWord(out->words, value)) out->state = WordState::Unconstrained;
}

void Words(const SignatureList& list, uint32_t begin, uint32_t end, uint32_t mode, uint32_t p, WordSet* out,
           bool lenient, uint32_t width) noexcept
{
    const uint8_t* records = list.Records();
    out->state = WordState::Free;
    out->words.RemoveAll();
    bool anyMember = false;
    for (uint32_t pos = begin; pos < end;) {
        const Header h = SignatureList::ReadHeader(records + pos);
        WordSet member;
        if (h.kind == kLeaf)
            LeafWords(list, records + pos, p, width, &member);
        else
            Words(list, pos + kHeaderSize, pos + kHeaderSize + h.length, h.kind == kAnyOf ? 1 : 0, p, &member, lenient,
                  width);
        pos += kHeaderSize + h.length;
        anyMember = true;
        if (mode == 0) {
            if (member.state == WordState::Free) continue;
            if (lenient && member.state == WordState::Unconstrained) continue;
            if (member.state == WordState::Unconstrained) {
                out->state = WordState::Unconstrained;
                out->words.RemoveAll();
                return;
            }
            if (out->state == WordState::Free) {
                out->state = WordState::Words;
                for (uint16_t w : member.words)
                    if (!AddWord(out->words, w)) out->state = WordState::Unconstrained;
                if (out->state == WordState::Unconstrained) return;
            } else {
                Intersect(out->words, member.words);
                if (out->words.Count() == 0) out->state = WordState::Free;
            }
        } else {
            if (member.state != WordState::Words) {
                out->state = WordState::Unconstrained;
                out->words.RemoveAll();
                return;
            }
            out->state = WordState::Words;
            for (uint16_t w : member.words)
                if (!AddWord(out->words, w)) {
                    out->state = WordState::Unconstrained;
                    out->words.RemoveAll();
                    return;
                }
        }
    }
    if (mode != 0 && !anyMember) out->state = WordState::Free;
}

// The little-endian word at the offset; one load on a little-endian host.
uint16_t WordAt(const uint8_t* data, uint32_t offset) noexcept
{
    if constexpr (std::endian::native == std::endian::little) {
        uint16_t word;
        std::memcpy(&word, data + offset, 2);
        return word;
    }
    return uint16_t(data[offset] | data[offset + 1] << 8);
}

constexpr uint32_t kPrefetchAhead = 4096;

// Filters look this far into the span: a scan's span always reaches past it.
constexpr uint32_t kFilterReach = 1024;
// Once a type has a filter, a better one is looked for this far.
constexpr uint32_t kBetterFilterReach = 256;

// A filter of the window (any offset, odd ones too) where the head list
// allows at most four words, or four bytes, or an empty one. What Words
// finds is what every match needs, so a value outside the set rules the
// type out; any such filter is exact, and the choice only decides how much
// data it turns away. Preferred, in this order: a word set, then a byte set,
// without the values of blank and erased data (all zeros or all ones); then
// the same with them; the first offset of each kind, a better kind looked
// for up to kBetterFilterReach.
CRFileTypesRecognizerImp::WordFilter MakeFilter(const CRFileTypeDescriptor& type) noexcept
{
    CRFileTypesRecognizerImp::WordFilter chosen[4];
    if ((type.GetFlags() & HAS_HEAD) == 0) return chosen[0];
    const SignatureList& head = type.HeadList();
    if (head.Empty()) return chosen[0];
    WordSet set;
    uint32_t reach = kFilterReach;
    for (uint32_t p = 0; p + 2 <= reach && chosen[0].count == 0; ++p) {
        for (uint32_t width = 2; width >= 1; --width) {
            Words(head, 0, head.RecordBytes(), head.Mode(), p, &set, true, width);
            if (set.state != WordState::Words || set.words.Count() == 0 || set.words.Count() > 4) continue;
            const uint16_t ones = width == 2 ? 0xFFFF : 0xFF;
            bool blank = false;
            for (uint16_t w : set.words) blank = blank || w == 0 || w == ones;
            CRFileTypesRecognizerImp::WordFilter& filter = chosen[(blank ? 2 : 0) + (width == 2 ? 0 : 1)];
            if (filter.count != 0) continue;
            filter.offset = p;
            filter.count = set.words.Count();
            filter.mask = ones;
            // Unused places repeat the last word, so that all four compare.
            for (uint32_t i = 0; i < 4; ++i) filter.words[i] = set.words[i < filter.count ? i : filter.count - 1];
            reach = kBetterFilterReach;
        }
    }
    CRFileTypesRecognizerImp::WordFilter result = chosen[0];
    for (const CRFileTypesRecognizerImp::WordFilter& filter : chosen)
        if (result.count == 0 && filter.count != 0) result = filter;
    if (result.count != 0 && chosen[0].count + chosen[1].count != 0) return result;
    // The filter lets blank data through (or there is none): the first byte
    // of the window whose set holds neither 0x00 nor 0xFF, however many
    // values it allows, turns uniform data away.
    for (uint32_t p = 0; p < kFilterReach; ++p) {
        Words(head, 0, head.RecordBytes(), head.Mode(), p, &set, true, 1);
        if (set.state != WordState::Words || set.words.Count() == 0) continue;
        bool blank = false;
        for (uint16_t w : set.words) blank = blank || w == 0 || w == 0xFF;
        if (blank) continue;
        result.byteTest = true;
        result.byteOffset = p;
        for (uint16_t w : set.words) result.bytes[w / 64] |= uint64_t(1) << (w % 64);
        break;
    }
    return result;
}

// What every match of the type may hold at the window's first bytes, from
// the same analysis as the filters: a byte whose set the head list gives
// allows those values, any other byte every value.
CRFileTypesRecognizerImp::LeadSet MakeLeadSet(const CRFileTypeDescriptor& type) noexcept
{
    CRFileTypesRecognizerImp::LeadSet lead;
    std::memset(lead.bytes, 0xFF, sizeof(lead.bytes));
    if ((type.GetFlags() & HAS_HEAD) == 0 || type.HeadList().Empty()) return lead;
    const SignatureList& head = type.HeadList();
    WordSet set;
    for (uint32_t p = 0; p < CRFileTypesRecognizerImp::kLeadBytes; ++p) {
        Words(head, 0, head.RecordBytes(), head.Mode(), p, &set, true, 1);
        if (set.state != WordState::Words || set.words.Count() == 0) continue;
        std::memset(lead.bytes[p], 0, sizeof(lead.bytes[p]));
        for (uint16_t w : set.words) lead.bytes[p][w / 64] |= uint64_t(1) << (w % 64);
    }
    return lead;
}

bool PassesByteTest(const CRFileTypesRecognizerImp::WordFilter& filter, const uint8_t* data, uint32_t size) noexcept
{
    if (!filter.byteTest || filter.byteOffset >= size) return true;
    const uint8_t byte = data[filter.byteOffset];
    return (filter.bytes[byte / 64] >> (byte % 64) & 1) != 0;
}

bool PassesFilter(const CRFileTypesRecognizerImp::WordFilter& filter, const uint8_t* data, uint32_t size) noexcept
{
    if (filter.count == 0 || uint64_t(filter.offset) + 2 > size) return true;
    const uint16_t word = WordAt(data, filter.offset) & filter.mask;
    return (word == filter.words[0]) | (word == filter.words[1]) | (word == filter.words[2]) |
           (word == filter.words[3]);
}

// The refusal bit of QuickTextRefusals for a type whose match is one of the
// text checks alone (no head list), 0 for any other. The check is read at
// each call: a library may set a type's check after it was placed.
uint32_t TextRefusalBit(const CRFileType* type) noexcept
{
    const auto* descriptor = static_cast<const CRFileTypeDescriptor*>(type);
    if ((descriptor->GetFlags() & HAS_HEAD) != 0) return 0;
    if (descriptor->GetCheck() == &CheckAnsiText) return kRefusesAnsiText;
    if (descriptor->GetCheck() == &CheckUnicodeText) return kRefusesUnicodeText;
    return 0;
}

}  // namespace

CRFileTypesRecognizerImp::CRFileTypesRecognizerImp(uint32_t kind) noexcept : m_kind(kind) { Clear(); }

void CRFileTypesRecognizerImp::Clear() noexcept
{
    std::memset(m_bitmaps, 0, sizeof(m_bitmaps));
    std::memset(m_levelEnds, 0, sizeof(m_levelEnds));
    std::memset(m_byteEnds, 0, sizeof(m_byteEnds));
    m_types.RemoveAll();
    m_filters.RemoveAll();
    m_leads.RemoveAll();
    m_firstWords.RemoveAll();
    m_maxWindowEnd = 0;
    m_windowStarts.RemoveAll();
    const uint32_t zero = 0;
    m_windowStarts.Append(zero);
    RebuildGroups();
}

bool CRFileTypesRecognizerImp::NextType(uint32_t* id, uint64_t* cursor) const noexcept
{
    if (id == nullptr || cursor == nullptr) return false;
    const uint64_t position = *id == 0 ? 0 : *cursor;
    if (position >= m_types.Count()) {
        *cursor = 0;
        return false;
    }
    *id = m_types[uint32_t(position)]->GetId();
    *cursor = position + 1;
    return true;
}

uint32_t CRFileTypesRecognizerImp::GetWindowStartAt(uint32_t index) const noexcept
{
    return index < m_windowStarts.Count() ? m_windowStarts[index] : 0;
}

bool CRFileTypesRecognizerImp::InsertType(const CRFileTypeDescriptor* type, uint32_t position,
                                          uint16_t firstWord) noexcept
{
    const WordFilter filter = MakeFilter(*type);
    const LeadSet lead = MakeLeadSet(*type);
    const CRFileType* base = type;
    if (!m_filters.InsertItems(&filter, position, 1)) return false;
    if (m_leads.InsertItems(&lead, position, 1)) {
        if (m_firstWords.InsertItems(&firstWord, position, 1)) {
            if (m_types.InsertItems(&base, position, 1)) return true;
            m_firstWords.RemoveItems(position, 1);
        }
        m_leads.RemoveItems(position, 1);
    }
    m_filters.RemoveItems(position, 1);
    return false;
}

bool CRFileTypesRecognizerImp::LeadAllows(uint32_t index, uint32_t position, uint8_t byte) const noexcept
{
    if (index >= m_leads.Count() || position >= kLeadBytes) return true;
    return (m_leads[index].bytes[position][byte / 64] >> (byte % 64) & 1) != 0;
}

bool CRFileTypesRecognizerImp::AddType(uint32_t id) noexcept
{
    // A type placed in a byte bucket leaves the types past the buckets, and
    // their places relative to the first of them, as they were.
    const uint32_t types = m_types.Count(), bucketed = m_byteEnds[255];
    const bool added = PlaceType(id);
    if (m_types.Count() != types && m_byteEnds[255] == bucketed) RebuildGroups();
    return added;
}

void CRFileTypesRecognizerImp::RebuildGroups() noexcept
{
    const uint32_t begin = m_byteEnds[255];
    const uint32_t count = m_types.Count();
    std::memset(m_unfiltered, 0, sizeof(m_unfiltered));
    std::memset(m_unfilteredStarts, 0, sizeof(m_unfilteredStarts));
    m_groups.RemoveAll();
    m_probes.RemoveAll();
    m_slots.RemoveAll();
    m_slotBits.RemoveAll();
    std::memset(m_bloom, 0, sizeof(m_bloom));
    std::memset(m_leadGroups, 0, sizeof(m_leadGroups));
    m_leadGroupsUsed = false;
    m_restWords = 0;
    m_groupReach = 0;
    m_grouped = count - begin <= kMaxGroupedTypes;
    if (!m_grouped) return;
    m_restWords = (count - begin + 63) / 64;
    for (uint32_t i = begin; i < count; ++i) {
        const WordFilter& f = m_filters[i];
        const uint32_t bit = i - begin;
        if (f.count == 0) {
            m_unfiltered[bit / 64] |= uint64_t(1) << (bit % 64);
            if ((m_types[i]->GetFlags() & (TXT_ANSI | TXT_UNICODE)) == 0 &&
                !WeightGreater(kStartFloor, m_types[i]->GetSignatureWeight(true)))
                m_unfilteredStarts[bit / 64] |= uint64_t(1) << (bit % 64);
            continue;
        }
        uint32_t g = 0;
        while (g < m_groups.Count() && (m_groups[g].offset != f.offset || m_groups[g].mask != f.mask)) ++g;
        if (g == m_groups.Count() && (!m_groups.Append(FilterGroup{f.offset, f.mask, {}}) ||
                                      !m_probes.Append(FilterProbe{uint16_t(f.offset), f.mask}))) {
            m_grouped = false;
            return;
        }
        m_groups[g].members[bit / 64] |= uint64_t(1) << (bit % 64);
        if (f.offset + 2 > m_groupReach) m_groupReach = f.offset + 2;
        if (g >= 64) continue;
        for (uint32_t p = 0; p < kLeadBytes; ++p)
            for (uint32_t value = 0; value < 256; ++value)
                if ((m_leads[i].bytes[p][value / 64] >> (value % 64) & 1) != 0)
                    m_leadGroups[p][value] |= uint64_t(1) << g;
    }
    m_leadGroupsUsed = m_groups.Count() <= 64;
    m_grouped = FillSlots();
    FillLanes();
}

void CRFileTypesRecognizerImp::FillLanes() noexcept
{
    std::memset(&m_lanes, 0, sizeof(m_lanes));
    for (auto& place : m_lanes.words)
        for (uint16_t& word : place) word = 0xFFFF;
    m_laneGroups = 0;
    if (!m_grouped || !m_leadGroupsUsed) return;
    uint32_t lane = 0;
    for (uint32_t g = 0; g < m_probes.Count() && lane < kLanes; ++g) {
        // The group's words, from its keys in the table.
        uint16_t words[kLaneWords];
        uint32_t count = 0;
        for (const FilterSlot& slot : m_slots) {
            if (slot.key == 0 || (slot.key >> 16) != g + 1) continue;
            if (count < kLaneWords) words[count] = uint16_t(slot.key);
            ++count;
        }
        if (count == 0 || count > kLaneWords) continue;
        m_lanes.offset[lane] = m_probes[g].offset;
        m_lanes.mask[lane] = m_probes[g].mask;
        for (uint32_t k = 0; k < kLaneWords; ++k) m_lanes.words[k][lane] = words[k < count ? k : 0];
        m_lanes.group[lane] = uint8_t(g);
        m_laneGroups |= uint64_t(1) << g;
        ++lane;
    }
}

uint32_t CRFileTypesRecognizerImp::LaneHits(const uint8_t* data) const noexcept
{
    const LaneProbes& l = m_lanes;
#if defined(__SSE2__)
    auto word = [&](uint32_t lane) { return short(WordAt(data, l.offset[lane])); };
    const __m128i* masks = reinterpret_cast<const __m128i*>(l.mask);
    const __m128i low = _mm_and_si128(
        _mm_setr_epi16(word(0), word(1), word(2), word(3), word(4), word(5), word(6), word(7)), _mm_load_si128(masks));
    const __m128i high =
        _mm_and_si128(_mm_setr_epi16(word(8), word(9), word(10), word(11), word(12), word(13), word(14), word(15)),
                      _mm_load_si128(masks + 1));
    __m128i lowHits = _mm_setzero_si128(), highHits = _mm_setzero_si128();
    for (uint32_t k = 0; k < kLaneWords; ++k) {
        const __m128i* words = reinterpret_cast<const __m128i*>(l.words[k]);
        lowHits = _mm_or_si128(lowHits, _mm_cmpeq_epi16(low, _mm_load_si128(words)));
        highHits = _mm_or_si128(highHits, _mm_cmpeq_epi16(high, _mm_load_si128(words + 1)));
    }
    return uint32_t(_mm_movemask_epi8(_mm_packs_epi16(lowHits, highHits)));
#else
    uint32_t hits = 0;
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const uint16_t value = WordAt(data, l.offset[lane]) & l.mask[lane];
        for (uint32_t k = 0; k < kLaneWords; ++k) hits |= uint32_t(value == l.words[k][lane]) << lane;
    }
    return hits;
#endif
}

bool CRFileTypesRecognizerImp::FillSlots() noexcept
{
    // Every (key, candidate bit) once, sorted by key: each run of one key
    // becomes a slot and its bits.
    struct Pair {
        uint32_t key;
        uint16_t bit;
    };
    const uint32_t begin = m_byteEnds[255];
    CADynArray<Pair> pairs;
    for (uint32_t i = begin; i < m_types.Count(); ++i) {
        const WordFilter& f = m_filters[i];
        if (f.count == 0) continue;
        uint32_t g = 0;
        while (m_groups[g].offset != f.offset || m_groups[g].mask != f.mask) ++g;
        for (uint32_t k = 0; k < f.count; ++k) {
            const Pair pair{(g + 1) << 16 | f.words[k], uint16_t(i - begin)};
            uint32_t at = pairs.Count();
            while (at > 0 && pairs[at - 1].key > pair.key) --at;
            if (!pairs.InsertItems(&pair, at, 1)) return false;
        }
    }
    uint32_t keys = 0;
    for (uint32_t n = 0; n < pairs.Count(); ++n) keys += n == 0 || pairs[n].key != pairs[n - 1].key ? 1 : 0;
    uint32_t size = 64;
    while (size < 2 * keys) size *= 2;
    const FilterSlot empty{0, 0, 0};
    for (uint32_t s = 0; s < size; ++s)
        if (!m_slots.Append(empty)) return false;
    const uint32_t shift = 32 - uint32_t(__builtin_ctz(size));
    for (uint32_t n = 0; n < pairs.Count();) {
        const uint32_t key = pairs[n].key;
        const uint32_t b = KeyHash(key) >> kBloomShift;
        m_bloom[b / 64] |= uint64_t(1) << (b % 64);
        uint32_t s = KeyHash(key) >> shift;
        while (m_slots[s].key != 0) s = (s + 1) & (size - 1);
        FilterSlot& slot = m_slots[s];
        slot.key = key;
        slot.first = m_slotBits.Count();
        for (; n < pairs.Count() && pairs[n].key == key; ++n)
            if (!m_slotBits.Append(pairs[n].bit)) return false;
        slot.count = m_slotBits.Count() - slot.first;
    }
    return true;
}

const CRFileTypesRecognizerImp::FilterSlot* CRFileTypesRecognizerImp::FindSlot(uint32_t key) const noexcept
{
    const uint32_t size = m_slots.Count();
    for (uint32_t s = KeyHash(key) >> (32 - uint32_t(__builtin_ctz(size)));; s = (s + 1) & (size - 1)) {
        const FilterSlot& slot = m_slots[s];
        if (slot.key == key) return &slot;
        if (slot.key == 0) return nullptr;
    }
}

bool CRFileTypesRecognizerImp::PlaceType(uint32_t id) noexcept
{
    const CRFileTypeDescriptor* type = FindFileTypeDescriptor(id);
    if (type == nullptr) return false;
    const uint32_t flags = type->GetFlags();
    if ((flags & (HAS_HEAD | HAS_CHECK)) == 0) return false;
    if (m_kind == 1 && (flags & NO_SCAN) != 0) return false;

    if (type->GetWindowEnd(true) > m_maxWindowEnd) m_maxWindowEnd = type->GetWindowEnd(true);
    const uint32_t start = type->GetWindowStart(true);
    uint32_t at = 0;
    while (at < m_windowStarts.Count() && m_windowStarts[at] < start) ++at;
    if (at == m_windowStarts.Count() || m_windowStarts[at] != start) m_windowStarts.InsertItems(&start, at, 1);

    const SignatureList& head = type->HeadList();
    WordSet set;
    for (uint32_t p = 0; p < 8; p += 2) {
        if ((flags & HAS_HEAD) == 0) break;
        Words(head, 0, head.RecordBytes(), head.Mode(), p, &set);
        if (set.state != WordState::Words || set.words.Count() == 0) continue;
        for (uint16_t w : set.words) m_bitmaps[p / 2][w >> 6] |= uint64_t(1) << (w & 63);
        if (p == 0 && set.words.Count() == 1) {
            const uint32_t byte = set.words[0] & 0xFF;
            if (!InsertType(type, m_byteEnds[byte], set.words[0])) return true;
            for (uint32_t b = byte; b < 256; ++b) ++m_byteEnds[b];
            for (uint32_t& end : m_levelEnds) ++end;
        } else {
            if (!InsertType(type, m_levelEnds[p / 2])) return true;
            for (uint32_t level = p / 2; level < 4; ++level) ++m_levelEnds[level];
        }
        return true;
    }
    InsertType(type, m_types.Count());
    return true;
}

bool CRFileTypesRecognizerImp::PassesFilters(uint32_t index, CBufRef span) const noexcept
{
    if (index >= m_filters.Count() || span.data == nullptr) return true;
    const uint8_t* data = static_cast<const uint8_t*>(span.data);
    return PassesFilter(m_filters[index], data, span.size) && PassesByteTest(m_filters[index], data, span.size);
}

// The candidates of a block, in the array's order: each type that passes
// its word and byte tests, and whose text check the first look at the block
// does not refuse, is handed to visit until visit returns false.
template <class Visit>
void CRFileTypesRecognizerImp::ForEachCandidate(const uint8_t* data, uint32_t size, Visit&& visit,
                                                bool text) const noexcept
{
    const uint32_t count = m_types.Count();
    uint32_t first = m_levelEnds[3];
    uint32_t bucketBegin = 0, bucketEnd = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        if (!WordBit(i, WordAt(data, 2 * i))) continue;
        if (i == 0) {
            bucketBegin = data[0] == 0 ? 0 : m_byteEnds[data[0] - 1];
            bucketEnd = m_byteEnds[data[0]];
            first = m_byteEnds[255];
        } else {
            first = m_levelEnds[i - 1];
        }
        break;
    }

    // The text types have no filter and are candidates at every block; the
    // first look turns most blocks away from both at once (computed once,
    // when the first of them comes up).
    uint32_t refusals = ~0u;
    auto candidate = [&](uint32_t index) {
        if (!PassesByteTest(m_filters[index], data, size)) return true;
        // (a weak signature whose type's check reads its header is looked at:
        // the check tells a stream of frames from a stray byte)
        const uint32_t flags = m_types[index]->GetFlags();
        if (!text &&
            ((flags & (TXT_ANSI | TXT_UNICODE)) != 0 ||
             ((flags & HAS_CHECK) == 0 && WeightGreater(kStartFloor, m_types[index]->GetSignatureWeight(true)))))
            return true;
        if (const uint32_t refusal = TextRefusalBit(m_types[index]); refusal != 0) {
            if (refusals == ~0u) refusals = QuickTextRefusals(data, size);
            if ((refusals & refusal) != 0) return true;
        }
        return visit(index);
    };
    // A bucket's types each hold one word at offset 0 (the bucket is its
    // low byte): the word is compared before the filter.
    const uint16_t firstWord = WordAt(data, 0);
    for (uint32_t i = bucketBegin; i < bucketEnd; ++i)
        if (m_firstWords[i] == firstWord && PassesFilter(m_filters[i], data, size) && !candidate(i)) return;
    if (!m_grouped) {
        for (uint32_t i = first; i < count; ++i)
            if (PassesFilter(m_filters[i], data, size) && !candidate(i)) return;
        return;
    }

    // The candidates past the buckets: the types without a filter, and of
    // each group those whose words hold the data's word there (a span too
    // short for the offset keeps the whole group). The set is walked in the
    // array's order, so that ties go as in a walk over every type.
    const uint32_t restBegin = m_byteEnds[255];
    uint64_t candidates[kSetWords];
    for (uint32_t w = 0; w < kSetWords; ++w) candidates[w] = text ? m_unfiltered[w] : m_unfilteredStarts[w];
    const FilterProbe* probes = m_probes.Items();
    const uint32_t groupCount = m_probes.Count();
    auto probeGroup = [&](uint32_t g) {
        const FilterProbe probe = probes[g];
        if (size < m_groupReach && uint32_t(probe.offset) + 2 > size) {
            for (uint32_t w = 0; w < kSetWords; ++w) candidates[w] |= m_groups[g].members[w];
            return;
        }
        const uint32_t key = (g + 1) << 16 | (WordAt(data, probe.offset) & probe.mask);
        const uint32_t b = KeyHash(key) >> kBloomShift;
        if ((m_bloom[b / 64] >> (b % 64) & 1) == 0) return;
        const FilterSlot* slot = FindSlot(key);
        if (slot == nullptr) return;
        for (uint32_t k = slot->first; k < slot->first + slot->count; ++k)
            candidates[m_slotBits[k] / 64] |= uint64_t(1) << (m_slotBits[k] % 64);
    };
    if (m_leadGroupsUsed) {
        // Only the groups with a type that the block's first bytes allow:
        // the others' types would each fail their Match.
        uint64_t probed = m_leadGroups[0][data[0]];
        for (uint32_t p = 1; p < kLeadBytes; ++p) probed &= m_leadGroups[p][data[p]];
        // The groups with a lane are looked up only where the lane found
        // one of their words (a span that holds every group's word).
        if (m_laneGroups != 0 && size >= m_groupReach && (probed & m_laneGroups) != 0) {
            uint64_t found = 0;
            for (uint32_t hits = LaneHits(data); hits != 0; hits &= hits - 1)
                found |= uint64_t(1) << m_lanes.group[__builtin_ctz(hits)];
            probed &= ~m_laneGroups | found;
        }
        for (; probed != 0; probed &= probed - 1) probeGroup(uint32_t(__builtin_ctzll(probed)));
    } else {
        for (uint32_t g = 0; g < groupCount; ++g) probeGroup(g);
    }
    const uint32_t skip = first - restBegin;
    for (uint32_t w = skip / 64; w < m_restWords; ++w) {
        uint64_t bits = candidates[w];
        if (w == skip / 64 && skip % 64 != 0) bits &= ~uint64_t(0) << (skip % 64);
        while (bits != 0) {
            if (!candidate(restBegin + 64 * w + uint32_t(__builtin_ctzll(bits)))) return;
            bits &= bits - 1;
        }
    }
}

const CRFileType* CRFileTypesRecognizerImp::Recognize(CBufRef span, FileTypeMatch* result) const noexcept
{
    return RecognizeAmong(span, result, true);
}

const CRFileType* CRFileTypesRecognizerImp::RecognizeNoText(CBufRef span, FileTypeMatch* result) const noexcept
{
    return RecognizeAmong(span, result, false);
}

const CRFileType* CRFileTypesRecognizerImp::RecognizeAmong(CBufRef span, FileTypeMatch* result,
                                                           bool text) const noexcept
{
    if (span.data == nullptr || span.size < 8 || result == nullptr) return nullptr;
    *result = FileTypeMatch();
    const uint8_t* data = static_cast<const uint8_t*>(span.data);
    // A scan calls at every 512-byte step: ask for the start of a step a few
    // ahead, inside this span, so that its first bytes are in the cache by
    // then.
    if (span.size >= kPrefetchAhead + 128) {
        __builtin_prefetch(data + kPrefetchAhead);
        __builtin_prefetch(data + kPrefetchAhead + 64);
    }

    const CRFileType* best = nullptr;
    ForEachCandidate(
        data, span.size,
        [&](uint32_t index) {
            const CRFileType* candidate = m_types[index];
            FileTypeMatch match;
            if (!candidate->Match(span, &match, true)) return true;
            if (best != nullptr) {
                const bool candidateUser = IsUserFileType(candidate->GetId());
                const bool bestUser = IsUserFileType(best->GetId());
                if (bestUser && !candidateUser) return true;
                if (candidateUser == bestUser && WeightGreater(result->weight, match.weight)) return true;
            }
            best = candidate;
            *result = match;
            return true;
        },
        text);
    return best;
}

bool CRFileTypesRecognizerImp::MayStartInSector(const uint8_t* sector) const noexcept
{
    if (sector == nullptr) return true;
    // A test that reaches past the sector passes, so the candidates of the
    // sector alone hold those of any longer span that starts with it (the
    // text types' first look, too, reads the first 512 bytes alone). No
    // Match is run: a candidate may match, and where one is left the
    // scanner recognises the sector itself. (The text checks' full walk and
    // scoring would cost more here than in the scan, which steps over the
    // text and other bytes inside the files it follows.)
    bool may = false;
    ForEachCandidate(sector, kSectorBytes, [&](uint32_t) {
        may = true;
        return false;
    });
    return may;
}

namespace {

struct RecognizerPair {
    CRFileTypesRecognizerImp general{0};
    CRFileTypesRecognizerImp rawScan{1};

    RecognizerPair() noexcept
    {
        AddFileTypeListener(&general);
        AddFileTypeListener(&rawScan);
        CRFileTypesRecognizer* both[] = {&general, &rawScan};
        OfferRegisteredFileTypes(both, 2);
    }
    ~RecognizerPair()
    {
        RemoveFileTypeListener(&rawScan);
        RemoveFileTypeListener(&general);
    }
};

}  // namespace

CRFileTypesRecognizer* GetFileTypesRecognizer(uint32_t kind) noexcept
{
    static RecognizerPair pair;
    if (kind == 1) return &pair.rawScan;
    return &pair.general;
}
