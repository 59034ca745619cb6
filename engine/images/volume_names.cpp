#include "engine/images/volume_names.h"

#include <cstring>

#include "engine/io/vfs.h"

namespace {

inline bool IsNameSeparator(char16_t c) noexcept { return c == u'/' || c == u'\\' || c == u':'; }

inline char16_t Fold(char16_t c) noexcept { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

inline bool SameChar(char16_t a, char16_t b, bool caseSensitive) noexcept
{
    return caseSensitive ? a == b : Fold(a) == Fold(b);
}

uint32_t Length(const char16_t* text) noexcept
{
    uint32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Decimal text of a volume number; answers its length.
uint32_t NumberText(uint64_t v, char16_t out[24]) noexcept
{
    char16_t digits[24];
    uint32_t n = 0;
    do {
        digits[n++] = char16_t(u'0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (uint32_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    return n;
}

}  // namespace

SplitName SplitPathName(const char16_t* path) noexcept
{
    SplitName split{-1, -1, path != nullptr ? int32_t(Length(path)) : 0};
    for (int32_t i = split.length - 1; i >= 1; --i) {
        const char16_t c = path[i];
        if (c == u'.' && split.dot < 0) {
            split.dot = i;
        } else if (IsNameSeparator(c)) {
            split.nameStart = i + 1;
            break;
        }
    }
    return split;
}

void MakeVolumeNameTemplate(VolumeNameTemplate* t, const char16_t* path, bool caseSensitive) noexcept
{
    t->prefixLength = 0;
    t->suffixLength = 0;
    t->prefix[0] = 0;
    t->suffix[0] = 0;
    t->nameStart = 0;
    t->numberKind = 0;
    t->caseSensitive = caseSensitive ? 1 : 0;
    if (path == nullptr || path[0] == 0) return;
    const SplitName split = SplitPathName(path);
    // Names are kept to the status path's 512 characters.
    const uint32_t limit = kVolumeNameChars - 8;
    uint32_t length = uint32_t(split.length) < limit ? uint32_t(split.length) : limit;
    uint32_t prefixEnd = split.dot >= 0 && uint32_t(split.dot) < length ? uint32_t(split.dot) : length;
    std::memcpy(t->prefix, path, prefixEnd * sizeof(char16_t));
    t->prefixLength = prefixEnd;
    t->prefix[prefixEnd] = 0;
    t->suffixLength = length - prefixEnd;
    std::memcpy(t->suffix, path + prefixEnd, t->suffixLength * sizeof(char16_t));
    t->suffix[t->suffixLength] = 0;
    if (split.nameStart >= 0 && uint32_t(split.nameStart) < t->prefixLength) t->nameStart = uint32_t(split.nameStart);
}

void StripVolumeNumber(VolumeNameTemplate* t, int64_t volumeNumber) noexcept
{
    if (volumeNumber <= 0) return;
    char16_t text[24];
    const uint32_t n = NumberText(uint64_t(volumeNumber), text);
    if (t->prefixLength < n || std::memcmp(t->prefix + t->prefixLength - n, text, n * sizeof(char16_t)) != 0) return;
    t->prefixLength -= n;
    t->prefix[t->prefixLength] = 0;
    t->numberKind = volumeNumber == 1 ? 1 : 2;
}

void MarkUnderscoreOne(VolumeNameTemplate* t) noexcept
{
    if (t->prefixLength >= 3 && t->prefix[t->prefixLength - 2] == u'_' && t->prefix[t->prefixLength - 1] == u'1') {
        t->prefix[--t->prefixLength] = 0;
        t->numberKind = 3;
    }
}

bool MakeVolumeName(const VolumeNameTemplate& t, int64_t volumeNumber, char16_t* out, uint32_t capacity,
                    uint32_t* alt) noexcept
{
    if (capacity == 0) return false;
    out[0] = 0;
    if (volumeNumber == 0 || volumeNumber == -1 || volumeNumber < -1 || (t.prefixLength == 0 && t.suffixLength == 0))
        return false;
    const bool one = volumeNumber == 1;
    const char* pattern = nullptr;
    switch (t.numberKind) {
    case 0:
        pattern = *alt == 0 ? (one ? "PS" : "PVS") : nullptr;
        break;
    case 1:
        pattern = one ? (*alt == 0 ? "P1S" : nullptr) : (*alt == 0 ? "P1VS" : *alt == 1 ? "PVS" : nullptr);
        break;
    case 2:
        pattern = one ? (*alt == 0 ? "PS" : *alt == 1 ? "PVS" : nullptr) : (*alt == 0 ? "PVS" : nullptr);
        break;
    case 3:
        pattern = *alt == 0 ? "PVS" : nullptr;
        break;
    default:
        break;
    }
    if (pattern == nullptr) return false;
    char16_t number[24];
    const uint32_t numberLength = NumberText(uint64_t(volumeNumber), number);
    uint32_t n = 0;
    auto put = [&](const char16_t* text, uint32_t count) {
        if (uint64_t(n) + count + 1 > capacity) return false;
        std::memcpy(out + n, text, count * sizeof(char16_t));
        n += count;
        return true;
    };
    for (const char* p = pattern; *p != 0; ++p) {
        bool fits;
        if (*p == 'P') {
            fits = put(t.prefix, t.prefixLength);
        } else if (*p == 'S') {
            fits = put(t.suffix, t.suffixLength);
        } else if (*p == 'V') {
            fits = put(number, numberLength);
        } else {
            const char16_t c = char16_t(*p);
            fits = put(&c, 1);
        }
        if (!fits) {
            out[0] = 0;
            return false;
        }
    }
    out[n] = 0;
    if (n == 0) return false;
    ++*alt;
    return true;
}

int32_t MatchTemplates(const VolumeNameTemplate& a, const VolumeNameTemplate& b) noexcept
{
    const uint32_t la = a.prefixLength;
    const uint32_t lb = b.prefixLength;
    uint32_t f = la > lb ? la : lb;
    if ((a.numberKind == 2 || a.numberKind == 3) && b.numberKind == 0)
        f = la;
    else if (a.numberKind == 0 && lb > 0 && (b.numberKind == 2 || b.numberKind == 3))
        f = lb;
    const uint32_t shorter = la < lb ? la : lb;
    if (f == 0 || f > shorter) return -1;
    const bool cs = a.caseSensitive != 0;
    for (uint32_t i = 0; i < f; ++i) {
        if (!SameChar(a.prefix[i], b.prefix[i], cs)) return -1;
    }
    const VolumeNameTemplate& longer = la >= lb ? a : b;
    for (uint32_t i = f; i < longer.prefixLength; ++i) {
        if (longer.prefix[i] < u'0' || longer.prefix[i] > u'9') return -1;
    }
    if (a.suffixLength != b.suffixLength) return -1;
    for (uint32_t i = 0; i < a.suffixLength; ++i) {
        if (!SameChar(a.suffix[i], b.suffix[i], cs)) return -1;
    }
    return int32_t(f);
}

bool MergeTemplate(VolumeNameTemplate* a, const VolumeNameTemplate& b) noexcept
{
    const int32_t r = MatchTemplates(*a, b);
    if (r < 0 || uint32_t(r) >= a->prefixLength) return false;
    a->prefixLength = uint32_t(r);
    a->prefix[r] = 0;
    a->numberKind |= b.numberKind;
    return true;
}

VolumeNameSet::VolumeNameSet(bool caseSensitive) noexcept : m_caseSensitive(caseSensitive ? 1 : 0), m_volumeMap(117) {}

VolumeNameSet::~VolumeNameSet() { m_templates.Free(); }

bool VolumeNameSet::AddVolumeName(int64_t volumeNumber, const char16_t* path) noexcept
{
    ScopedSpinLock lock(&m_lock);
    if (volumeNumber == 0 || path == nullptr || path[0] == 0) return false;
    if (volumeNumber == -1 && m_templates.Count() != 0) return false;
    VolumeNameTemplate t;
    MakeVolumeNameTemplate(&t, path, m_caseSensitive != 0);
    if (volumeNumber != -1) {
        StripVolumeNumber(&t, volumeNumber);
        if (m_onlyOpeningName) m_templates.RemoveAll();
    }
    m_onlyOpeningName = volumeNumber == -1 ? 1 : 0;
    uint32_t used = m_templates.Count();
    for (uint32_t i = 0; i < m_templates.Count(); ++i) {
        if (MergeTemplate(&m_templates[i], t)) {
            used = i;
            break;
        }
    }
    if (used == m_templates.Count() && !m_templates.Append(t)) return false;
    if (volumeNumber != -1 && volumeNumber <= UINT32_MAX) m_volumeMap.Set(uint32_t(volumeNumber), used);
    return true;
}

bool VolumeNameSet::NextCandidateName(int64_t volumeNumber, char16_t* out, uint32_t capacity,
                                      CandidateState* state) noexcept
{
    ScopedSpinLock lock(&m_lock);
    if (volumeNumber == 0 || volumeNumber == -1) return false;
    const uint32_t count = m_templates.Count();
    uint32_t preferred = count == 0 ? 0 : count - 1;
    if (volumeNumber > 0 && volumeNumber <= UINT32_MAX) {
        const uint32_t* recorded = m_volumeMap.Find(uint32_t(volumeNumber));
        if (recorded != nullptr && *recorded < count) preferred = *recorded;
    }
    while (state->templateCounter < count) {
        const uint32_t t = state->templateCounter;
        const uint32_t index = t == 0 ? preferred : (t <= preferred ? t - 1 : t);
        if (MakeVolumeName(m_templates[index], volumeNumber, out, capacity, &state->alternative)) return true;
        ++state->templateCounter;
        state->alternative = 0;
    }
    return false;
}

bool IsCaseSensitivePath(IRVfs* vfs, const char16_t* path) noexcept
{
    if (vfs == nullptr) return false;
    VfsItemInfo item;
    VfsVolumeInfoRecord* volume = new (std::nothrow) VfsVolumeInfoRecord;
    bool answer = (vfs->GetVfsInfo()->flags & kVfsFlagCaseSensitive) != 0;
    if (volume != nullptr && path != nullptr) {
        volume->mask = kVfsVolCaseSensitivity;
        if (vfs->GetItemInfo(path, &item, volume, nullptr, nullptr) == 0 && (volume->mask & kVfsVolCaseSensitivity)) {
            const int32_t value = volume->caseSensitivity & 3;
            if (value == kVfsCaseSensitive)
                answer = true;
            else if (value == kVfsCaseInsensitive)
                answer = false;
        }
    }
    delete volume;
    return answer;
}
