#include "engine/filetypes/file_type_recognizer.h"

#include <cstring>

#include "engine/filetypes/file_type_registry.h"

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
        if (words[i] < other[j]) ++i;
        else if (other[j] < words[i]) ++j;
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
// was; the word filters do.
void Words(const SignatureList& list, uint32_t begin, uint32_t end, uint32_t mode, uint32_t p, WordSet* out,
           bool lenient = false) noexcept;

void LeafWords(const SignatureList& list, const uint8_t* record, uint32_t p, WordSet* out) noexcept
{
    const Header h = SignatureList::ReadHeader(record);
    const int64_t from = int32_t(h.a);
    if ((h.flags & kRangeFlag) != 0 || from < 0) return;
    const int64_t relative = from - int64_t(list.WindowStart());
    if (relative > int64_t(p) || relative + int64_t(h.length) < int64_t(p) + 2) return;
    const uint8_t* pattern = record + kHeaderSize + (p - relative);
    out->state = WordState::Words;
    if (!AddWord(out->words, uint16_t(pattern[0] | pattern[1] << 8))) out->state = WordState::Unconstrained;
}

void Words(const SignatureList& list, uint32_t begin, uint32_t end, uint32_t mode, uint32_t p, WordSet* out,
           bool lenient) noexcept
{
    const uint8_t* records = list.Records();
    out->state = WordState::Free;
    out->words.RemoveAll();
    bool anyMember = false;
    for (uint32_t pos = begin; pos < end;) {
        const Header h = SignatureList::ReadHeader(records + pos);
        WordSet member;
        if (h.kind == kLeaf)
            LeafWords(list, records + pos, p, &member);
        else
            Words(list, pos + kHeaderSize, pos + kHeaderSize + h.length, h.kind == kAnyOf ? 1 : 0, p, &member,
                  lenient);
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

uint16_t WordAt(const uint8_t* data, uint32_t offset) noexcept
{
    return uint16_t(data[offset] | data[offset + 1] << 8);
}

constexpr uint32_t kPrefetchAhead = 4096;

// Filters look this far into the span: a scan's span always reaches past it.
constexpr uint32_t kFilterReach = 1024;

// The first offset of the window (any, odd ones too) where the head list
// allows at most four words, or an empty filter. What Words finds is what
// every match needs, so a word outside the set rules the type out.
CRFileTypesRecognizerImp::WordFilter MakeFilter(const CRFileTypeDescriptor& type) noexcept
{
    CRFileTypesRecognizerImp::WordFilter filter;
    if ((type.GetFlags() & HAS_HEAD) == 0) return filter;
    const SignatureList& head = type.HeadList();
    if (head.Empty()) return filter;
    WordSet set;
    for (uint32_t p = 0; p + 2 <= kFilterReach; ++p) {
        Words(head, 0, head.RecordBytes(), head.Mode(), p, &set, true);
        if (set.state != WordState::Words || set.words.Count() == 0 || set.words.Count() > 4) continue;
        filter.offset = p;
        filter.count = set.words.Count();
        // Unused places repeat the last word, so that all four compare.
        for (uint32_t i = 0; i < 4; ++i) filter.words[i] = set.words[i < filter.count ? i : filter.count - 1];
        break;
    }
    return filter;
}

bool PassesFilter(const CRFileTypesRecognizerImp::WordFilter& filter, const uint8_t* data, uint32_t size) noexcept
{
    if (filter.count == 0 || uint64_t(filter.offset) + 2 > size) return true;
    const uint16_t word = WordAt(data, filter.offset);
    return (word == filter.words[0]) | (word == filter.words[1]) | (word == filter.words[2]) |
           (word == filter.words[3]);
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
    m_maxWindowEnd = 0;
    m_windowStarts.RemoveAll();
    const uint32_t zero = 0;
    m_windowStarts.Append(zero);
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

bool CRFileTypesRecognizerImp::InsertType(const CRFileTypeDescriptor* type, uint32_t position) noexcept
{
    const WordFilter filter = MakeFilter(*type);
    if (!m_filters.InsertItems(&filter, position, 1)) return false;
    const CRFileType* base = type;
    if (m_types.InsertItems(&base, position, 1)) return true;
    m_filters.RemoveItems(position, 1);
    return false;
}

bool CRFileTypesRecognizerImp::AddType(uint32_t id) noexcept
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
            if (!InsertType(type, m_byteEnds[byte])) return true;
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

const CRFileType* CRFileTypesRecognizerImp::Recognize(CBufRef span, FileTypeMatch* result) const noexcept
{
    if (span.data == nullptr || span.size < 8 || result == nullptr) return nullptr;
    *result = FileTypeMatch();
    const uint8_t* data = static_cast<const uint8_t*>(span.data);
    const uint32_t count = m_types.Count();
    // A scan calls at every 512-byte step: ask for the start of a step a few
    // ahead, inside this span, so that its first bytes are in the cache by
    // then.
    if (span.size >= kPrefetchAhead + 128) {
        __builtin_prefetch(data + kPrefetchAhead);
        __builtin_prefetch(data + kPrefetchAhead + 64);
    }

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

    const CRFileType* best = nullptr;
    auto consider = [&](uint32_t index) {
        if (!PassesFilter(m_filters[index], data, span.size)) return;
        const CRFileType* candidate = m_types[index];
        FileTypeMatch match;
        if (!candidate->Match(span, &match, true)) return;
        if (best != nullptr) {
            const bool candidateUser = IsUserFileType(candidate->GetId());
            const bool bestUser = IsUserFileType(best->GetId());
            if (bestUser && !candidateUser) return;
            if (candidateUser == bestUser && WeightGreater(result->weight, match.weight)) return;
        }
        best = candidate;
        *result = match;
    };
    for (uint32_t i = bucketBegin; i < bucketEnd; ++i) consider(i);
    for (uint32_t i = first; i < count; ++i) consider(i);
    return best;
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
