#include "engine/filetypes/text_parsers.h"

#include "engine/filetypes/file_type.h"
#include "engine/filetypes/file_type_descriptor.h"
#include "engine/filetypes/formats/rtf.h"
#include "engine/runtime/byte_order.h"

#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t kTxtA = FileTypeId("TXTA");
constexpr uint32_t kTxtU = FileTypeId("TXTU");
constexpr uint32_t kCR = 0x0D, kLF = 0x0A;

// Text has no header; a start is refused by its first four bytes (all zeros
// or all 0xFF) and a chunk's last eight bytes tell a run of zeros.
constexpr uint32_t kTextLead = 0;  // u32
constexpr uint32_t kTextLeadNone = 0xFFFFFFFFu;

// The two character sets: bytes, or little-endian UTF-16 units.
struct AnsiChars {
    static uint32_t Count(uint32_t size) noexcept { return size; }
    static uint32_t At(const uint8_t* d, uint32_t i) noexcept { return d[i]; }
    static constexpr uint32_t kBytes = 1;
    static bool Control(uint32_t c) noexcept { return c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1E); }
    static bool High(uint32_t c) noexcept { return c >= 0x80; }
    static bool Top(uint32_t c) noexcept { return c >= 0xF0; }
#if defined(__SSE2__)
    // One bit per byte of 16: the control bytes (<= 0x1E but not 09, 0A, 0D)
    // and the non-zero bytes.
    static uint32_t ControlMask(const uint8_t* d) noexcept
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1E)), v);
        const __m128i kept =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x09)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x0A))),
                         _mm_cmpeq_epi8(v, _mm_set1_epi8(0x0D)));
        return uint32_t(_mm_movemask_epi8(_mm_andnot_si128(kept, low)));
    }
    static uint32_t NonZeroMask(const uint8_t* d) noexcept
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        return ~uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) & 0xFFFF;
    }
#endif
};
struct UnicodeChars {
    static uint32_t Count(uint32_t size) noexcept { return size / 2; }
    static uint32_t At(const uint8_t* d, uint32_t i) noexcept
    {
        return uint32_t(d[2 * i]) | uint32_t(d[2 * i + 1]) << 8;
    }
    static constexpr uint32_t kBytes = 2;
    static bool Control(uint32_t c) noexcept
    {
        return c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1E) || (c >= 0x3400 && c <= 0xFDFF);
    }
    static bool High(uint32_t c) noexcept { return c >= 0x80; }
    static bool Top(uint32_t c) noexcept { return c >= 0x1FFF; }
#if defined(__SSE2__)
    // One bit per unit of 8 (16 bytes): the control units and the non-zero
    // units. An unsigned a <= b is a saturated a - b of zero.
    static uint32_t ControlMask(const uint8_t* d) noexcept
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        const __m128i zero = _mm_setzero_si128();
        const __m128i low = _mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(0x1E)), zero);
        const __m128i kept = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(0x09)), _mm_cmpeq_epi16(v, _mm_set1_epi16(0x0A))),
            _mm_cmpeq_epi16(v, _mm_set1_epi16(0x0D)));
        const __m128i cjk = _mm_cmpeq_epi16(
            _mm_subs_epu16(_mm_sub_epi16(v, _mm_set1_epi16(0x3400)), _mm_set1_epi16(short(0xFDFF - 0x3400))), zero);
        const __m128i control = _mm_or_si128(_mm_andnot_si128(kept, low), cjk);
        return uint32_t(_mm_movemask_epi8(_mm_packs_epi16(control, zero)));
    }
    static uint32_t NonZeroMask(const uint8_t* d) noexcept
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        const __m128i zero = _mm_setzero_si128();
        return ~uint32_t(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(v, zero), zero))) & 0xFF;
    }
#endif
};

struct Counts {
    uint32_t control = 0, spaces = 0, top = 0, high = 0, doubled = 0;
    uint32_t loneCR = 0, loneLF = 0, crlf = 0;
};

template <class C>
Counts CountChars(const uint8_t* data, uint32_t size) noexcept
{
    Counts k;
    const uint32_t count = C::Count(size);
    bool hasPrevious = false;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t c = C::At(data, i);
        if (c == kCR && i + 1 < count && C::At(data, i + 1) == kLF) {
            ++k.crlf;
            if (hasPrevious && previous == kCR) ++k.doubled;
            previous = kCR;
            hasPrevious = true;
            ++i;
            continue;
        }
        if (c == kLF)
            ++k.loneLF;
        else if (c == kCR)
            ++k.loneCR;
        if (C::Control(c)) ++k.control;
        if (C::High(c)) ++k.high;
        if (C::Top(c)) ++k.top;
        if (c == 0x20) ++k.spaces;
        if (c != 0x20 && hasPrevious && c == previous) ++k.doubled;
        previous = c;
        hasPrevious = true;
    }
    return k;
}

#if defined(__SSE2__)
// The counts of CountChars over bytes, sixteen at a time. A CR with an LF
// after it is a pair whose LF is passed over; every other byte is counted
// alone. So the CR LF pairs are the CRs that an LF follows, the lone CRs and
// LFs the rest of each; CR and LF are none of the other classes; and a
// byte other than a space is doubled when it equals the one before, or is
// a CR after a pair (the pair counts as a CR); a pair's LF never equals the
// CR before it.
// Each class is counted in the 16 byte lanes of a vector, summed into the
// totals before a lane can pass 255.
Counts CountAnsiChars(const uint8_t* data, uint32_t size) noexcept
{
    Counts k;
    uint32_t cr = 0, lf = 0;
    auto isPairLf = [&](uint32_t i) { return i >= 1 && data[i] == kLF && data[i - 1] == kCR; };
    auto one = [&](uint32_t i) {
        const uint32_t c = data[i];
        k.crlf += uint32_t(c == kCR && i + 1 < size && data[i + 1] == kLF);
        cr += uint32_t(c == kCR);
        lf += uint32_t(c == kLF);
        k.control += uint32_t(AnsiChars::Control(c));
        k.high += uint32_t(AnsiChars::High(c));
        k.top += uint32_t(AnsiChars::Top(c));
        k.spaces += uint32_t(c == 0x20);
        k.doubled += uint32_t(i >= 1 && c != 0x20 && !isPairLf(i) && (isPairLf(i - 1) ? c == kCR : c == data[i - 1]));
    };
    // The vectors read from two bytes before the sixteen to one after them.
    uint32_t i = 0;
    for (; i < 2 && i < size; ++i) one(i);
    enum { kPairs, kCr, kLf, kControl, kHigh, kTop, kSpaces, kDoubled, kClasses };
    const __m128i zero = _mm_setzero_si128();
    const __m128i crs = _mm_set1_epi8(char(kCR)), lfs = _mm_set1_epi8(char(kLF)), spaces = _mm_set1_epi8(0x20);
    const __m128i top = _mm_set1_epi8(char(0xF0)), lowest = _mm_set1_epi8(0x1E);
    const __m128i tabs = _mm_set1_epi8(0x09);
    uint64_t totals[kClasses] = {};
    while (i + 17 <= size) {
        __m128i lanes[kClasses];
        for (__m128i& lane : lanes) lane = zero;
        // A mask lane is -1: subtracting it counts one.
        for (uint32_t steps = 0; steps < 255 && i + 17 <= size; ++steps, i += 16) {
            auto at = [&](uint32_t from) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from)); };
            const __m128i v = at(i), before = at(i - 1), twoBefore = at(i - 2), after = at(i + 1);
            const __m128i isCr = _mm_cmpeq_epi8(v, crs), isLf = _mm_cmpeq_epi8(v, lfs);
            const __m128i isSpace = _mm_cmpeq_epi8(v, spaces);
            const __m128i pairLfBefore = _mm_and_si128(_mm_cmpeq_epi8(before, lfs), _mm_cmpeq_epi8(twoBefore, crs));
            const __m128i same = _mm_or_si128(_mm_and_si128(pairLfBefore, isCr),
                                              _mm_andnot_si128(pairLfBefore, _mm_cmpeq_epi8(v, before)));
            // Control: at most 0x1E, but not a tab, LF or CR.
            const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, lowest), v);
            const __m128i kept = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tabs), isLf), isCr);
            const __m128i masks[kClasses] = {_mm_and_si128(isCr, _mm_cmpeq_epi8(after, lfs)),
                                             isCr,
                                             isLf,
                                             _mm_andnot_si128(kept, low),
                                             _mm_cmplt_epi8(v, zero),
                                             _mm_cmpeq_epi8(_mm_max_epu8(v, top), v),
                                             isSpace,
                                             _mm_andnot_si128(isSpace, same)};
            for (uint32_t c = 0; c < kClasses; ++c) lanes[c] = _mm_sub_epi8(lanes[c], masks[c]);
        }
        for (uint32_t c = 0; c < kClasses; ++c) {
            const __m128i sums = _mm_sad_epu8(lanes[c], zero);
            totals[c] += uint64_t(_mm_cvtsi128_si32(sums)) + uint64_t(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
        }
    }
    for (; i < size; ++i) one(i);
    k.crlf += uint32_t(totals[kPairs]);
    cr += uint32_t(totals[kCr]);
    lf += uint32_t(totals[kLf]);
    k.control += uint32_t(totals[kControl]);
    k.high += uint32_t(totals[kHigh]);
    k.top += uint32_t(totals[kTop]);
    k.spaces += uint32_t(totals[kSpaces]);
    k.doubled += uint32_t(totals[kDoubled]);
    k.loneCR = cr - k.crlf;
    k.loneLF = lf - k.crlf;
    return k;
}
#endif

// The counts, with the byte form's vectors where there are any.
template <class C>
Counts FastCountChars(const uint8_t* data, uint32_t size) noexcept
{
#if defined(__SSE2__)
    if constexpr (C::kBytes == 1) return CountAnsiChars(data, size);
#endif
    return CountChars<C>(data, size);
}

uint32_t Ratio(uint32_t count, uint32_t scale, uint32_t length) noexcept
{
    return uint32_t(uint64_t(count) * scale / length);
}

void Multiply(TextOdds* odds, uint32_t text, uint32_t nonText) noexcept
{
    odds->n *= text;
    odds->d *= nonText;
    if (odds->n >= (1ull << 32) || odds->d >= (1ull << 32)) {
        odds->n >>= 8;
        odds->d >>= 8;
        if (odds->n == 0) odds->n = 1;
        if (odds->d == 0) odds->d = 1;
    }
}

void ApplyFactors(const uint32_t f[9], TextOdds* odds) noexcept
{
    const uint32_t control = f[0], spaces = f[1], top = f[2], high = f[3], doubled = f[4], endings = f[5];
    if (control == 0)
        Multiply(odds, 64111, 21535);
    else if (control <= 2)
        Multiply(odds, 407, 524);
    else
        Multiply(odds, 1, 197);

    if (spaces == 0)
        Multiply(odds, 42029, 55026);
    else if (spaces <= 2)
        Multiply(odds, 92, 8346);
    else if (spaces <= 15)
        Multiply(odds, 92, 47);
    else
        Multiply(odds, 92, 1);

    if (top == 0)
        Multiply(odds, 63501, 28534);
    else if (top <= 2)
        Multiply(odds, 407, 2294);
    else if (top <= 31)
        Multiply(odds, 20, 1310);
    else if (top <= 63)
        Multiply(odds, 20, 262);
    else
        Multiply(odds, 1, 40);

    if (f[6] < 4) {
        if (high == 0)
            Multiply(odds, 60346, 256);
        else if (high <= 2)
            Multiply(odds, 407, 256);
        else
            Multiply(odds, 20, 256);
    } else {
        const uint32_t share = f[8];
        const bool dominant = f[7] != 0;
        if (share == 0)
            Multiply(odds, dominant ? 65068 : 63976, 19660);
        else if (share <= 15)
            Multiply(odds, dominant ? 2 : 104, 200);
        else
            Multiply(odds, 2, 200);
    }

    if (doubled == 0)
        Multiply(odds, 1857, 10510);
    else if (doubled <= 31)
        Multiply(odds, 1857, 216);
    else if (doubled <= 47)
        Multiply(odds, 242, 216);
    else if (doubled <= 127)
        Multiply(odds, 28, 216);
    else
        Multiply(odds, 1, 216);

    if (endings <= 15)
        Multiply(odds, 87, 3825);
    else if (endings <= 254)
        Multiply(odds, 87, 18);
    else
        Multiply(odds, 43250, 18);
}

template <class C, bool kPlain = false>
void Score(const uint8_t* data, uint32_t size, TextOdds* odds, uint32_t* out, uint32_t capacity) noexcept
{
    if (data == nullptr || size == 0) return;
    const Counts k = kPlain ? CountChars<C>(data, size) : FastCountChars<C>(data, size);
    const uint32_t count = C::Count(size);
    uint32_t f[kTextFeatureCount] = {};
    const uint32_t total = k.loneCR + k.loneLF + k.crlf;
    uint32_t share = 0;
    bool dominant = false;
    if (total != 0) {
        const uint32_t most = k.loneCR > k.loneLF ? k.loneCR : k.loneLF;
        if (k.crlf > most) {
            dominant = true;
            uint32_t lone = k.loneCR + k.loneLF;
            if (lone != 0 && count != 0 && C::At(data, 0) == kLF) --lone;
            if (lone != 0 && count != 0 && C::At(data, count - 1) == kCR) --lone;
            share = uint32_t(uint64_t(lone) * 256 / total);
        } else {
            share = uint32_t(uint64_t(total - most) * 256 / total);
        }
    }
    f[0] = Ratio(k.control, 256, size);
    f[1] = Ratio(k.spaces, 1024, size);
    f[2] = Ratio(k.top, 256, size);
    f[3] = Ratio(k.high, 256, size);
    f[4] = Ratio(k.doubled, 256, size);
    f[5] = uint32_t((uint64_t(total) + 1) * 4096 / size);
    f[6] = total;
    f[7] = dominant ? 1 : 0;
    f[8] = share;
    if (out != nullptr)
        for (uint32_t i = 0; i < capacity && i < kTextFeatureCount; ++i) out[i] = f[i];
    if (odds != nullptr) ApplyFactors(f, odds);
}

// Sum and average change of the lengths of the pieces between separators.
template <class C, class IsSeparator>
void PieceStatistics(const uint8_t* data, uint32_t size, IsSeparator isSeparator, uint32_t* average,
                     uint32_t* change) noexcept
{
    const uint32_t count = C::Count(size);
    uint64_t sum = 0, changes = 0, pieces = 0, previous = 0;
    uint32_t start = 0;
    auto close = [&](uint32_t end) {
        if (end == start) return;
        const uint64_t length = uint64_t(end - start) * C::kBytes;
        sum += length;
        changes += length > previous ? length - previous : previous - length;
        previous = length;
        ++pieces;
    };
    for (uint32_t i = 0; i < count; ++i) {
        if (isSeparator(C::At(data, i))) {
            close(i);
            start = i + 1;
        }
    }
    close(count);
    *average = pieces != 0 ? uint32_t(sum / pieces) : 0;
    *change = pieces != 0 ? uint32_t(changes / pieces) : 0;
}

template <class C>
void Features(const uint8_t* data, uint32_t size, TextOdds* odds, uint32_t f[kTextFeatureCount]) noexcept
{
    for (uint32_t i = 0; i < kTextFeatureCount; ++i) f[i] = 0;
    if (data == nullptr || size == 0) return;
    Score<C>(data, size, odds, f, kTextFeatureCount);
    if (C::kBytes == 2) {
        bool seen[256] = {};
        uint32_t distinct = 0;
        for (uint32_t i = 0; i < C::Count(size); ++i) {
            const uint32_t high = C::At(data, i) >> 8;
            if (!seen[high]) {
                seen[high] = true;
                ++distinct;
            }
        }
        f[9] = distinct;
    }
    PieceStatistics<C>(
        data, size, [](uint32_t c) { return c == kCR || c == kLF; }, &f[10], &f[11]);
    PieceStatistics<C>(
        data, size, [](uint32_t c) { return c == 0x09 || c == 0x20 || c == '!' || c == ',' || c == '.' || c == '?'; },
        &f[12], &f[13]);
}

// The plain walk: text up to the control character past the quota (4 in
// 256 bytes); the chunk is text only if nothing but zeros follows it.
template <class C>
uint32_t PlainPartLength(const uint8_t* data, uint32_t size) noexcept
{
    const uint32_t count = C::Count(size);
    const uint32_t quota = uint32_t(uint64_t(size) * 4 / 256);
    uint32_t controls = 0, stop = count, lastNonZero = 0;
    bool anyNonZero = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t c = C::At(data, i);
        if (C::Control(c) && ++controls > quota) {
            stop = i;
            break;
        }
        if (c != 0) {
            lastNonZero = i;
            anyNonZero = true;
        }
    }
    for (uint32_t i = stop; i < count; ++i)
        if (C::At(data, i) != 0) return 0;
    return anyNonZero ? (lastNonZero + 1) * C::kBytes : 0;
}

#if defined(__SSE2__)
// Set bits of a mask, without the library call a baseline x86-64 build
// makes of __builtin_popcount.
uint32_t BitCount(uint64_t v) noexcept
{
    v = v - (v >> 1 & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + (v >> 2 & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return uint32_t((v * 0x0101010101010101ull) >> 56);
}

// Where the walk stops inside a block whose control mask holds more than
// the `left` control characters the quota still allows.
uint32_t StopBit(uint64_t mask, uint32_t left) noexcept
{
    for (; left != 0; --left) mask &= mask - 1;
    return uint32_t(__builtin_ctzll(mask));
}

// The plain walk's answer, 16 or 64 bytes at a time. Where the walk stops (at the
// control character past the quota, or the end), everything after must be
// zero units; then the last non-zero unit before that stop is the last
// non-zero unit of the chunk, and it lies at most quota + 1 units back, since
// zero units are control characters themselves.
template <class C>
uint32_t PartLength(const uint8_t* data, uint32_t size) noexcept
{
    constexpr uint32_t kUnits = 16 / C::kBytes;
    const uint32_t count = C::Count(size);
    const uint32_t quota = uint32_t(uint64_t(size) * 4 / 256);
    uint32_t controls = 0, stop = count, i = 0;
    // 64 bytes a step while they last, then 16, then one unit. (Random
    // UTF-16 stops within its first 16 bytes: its controls take 16 at once.)
    for (; C::kBytes == 1 && i + 4 * kUnits <= count; i += 4 * kUnits) {
        const uint8_t* p = data + i * C::kBytes;
        const uint64_t mask = uint64_t(C::ControlMask(p)) | uint64_t(C::ControlMask(p + 16)) << kUnits |
                              uint64_t(C::ControlMask(p + 32)) << 2 * kUnits |
                              uint64_t(C::ControlMask(p + 48)) << 3 * kUnits;
        const uint32_t n = BitCount(mask);
        if (controls + n > quota) {
            stop = i + StopBit(mask, quota - controls);
            break;
        }
        controls += n;
    }
    for (; stop == count && i + kUnits <= count; i += kUnits) {
        const uint32_t mask = C::ControlMask(data + i * C::kBytes);
        const uint32_t n = BitCount(mask);
        if (controls + n > quota) {
            stop = i + StopBit(mask, quota - controls);
            break;
        }
        controls += n;
    }
    if (stop == count) {
        for (; i < count; ++i)
            if (C::Control(C::At(data, i)) && ++controls > quota) {
                stop = i;
                break;
            }
    }
    uint32_t j = stop;
    for (; j < count && j % kUnits != 0; ++j)
        if (C::At(data, j) != 0) return 0;
    for (; j + kUnits <= count; j += kUnits)
        if (C::NonZeroMask(data + j * C::kBytes) != 0) return 0;
    for (; j < count; ++j)
        if (C::At(data, j) != 0) return 0;
    for (j = stop; j != 0; --j)
        if (C::At(data, j - 1) != 0) return j * C::kBytes;
    return 0;
}
#else
template <class C>
uint32_t PartLength(const uint8_t* data, uint32_t size) noexcept
{
    return PlainPartLength<C>(data, size);
}
#endif

// Whether a text part that ended in zero padding holds no more control
// characters than the quota of its own length (4 in 256 bytes). The
// chunk's quota also counts the padding, so without this a short part
// could be mostly zeros: the binary block numbers of a file system's
// reserved blocks (`5D 20 00 00 5D 60`) would read as a six-byte text.
template <class C>
bool WithinOwnQuota(const uint8_t* data, uint32_t part) noexcept
{
    const uint32_t quota = uint32_t(uint64_t(part) * 4 / 256);
    uint32_t controls = 0;
    for (uint32_t i = 0; i < C::Count(part); ++i)
        if (C::Control(C::At(data, i)) && ++controls > quota) return false;
    return true;
}

// The bytes of a valid UTF-8 sequence of two to four bytes at i, 0 for none.
uint32_t Utf8SequenceAt(const uint8_t* d, uint32_t i, uint32_t count) noexcept
{
    const uint32_t lead = d[i];
    const uint32_t n = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
    if (n == 0 || i + n > count) return 0;
    for (uint32_t k = 1; k < n; ++k)
        if ((d[i + k] & 0xC0) != 0x80) return 0;
    return n;
}

// The text at the start of a chunk that other bytes follow, as the last
// sector of a text file holds it on a used disk: up to the first unit that
// is no text character (a control character, DEL, or a byte above 0x7F that
// starts no valid UTF-8 sequence), then back to the last line end when at
// most two characters follow that: a text file ends its last line, and the
// few characters past its end that happen to look like text are not its.
template <class C>
uint32_t TailTextLength(const uint8_t* data, uint32_t size) noexcept
{
    const uint32_t count = C::Count(size);
    uint32_t end = 0, lineEnd = 0;
    while (end < count) {
        const uint32_t c = C::At(data, end);
        if (C::Control(c) || c == 0x7F) break;
        if (C::kBytes == 1 && c >= 0x80) {
            const uint32_t n = Utf8SequenceAt(data, end, count);
            if (n == 0) break;
            end += n;
            continue;
        }
        ++end;
        if (c == kLF || c == kCR) lineEnd = end;
    }
    if (lineEnd != 0 && end - lineEnd <= 2) end = lineEnd;
    return end * C::kBytes;
}

// tail: the first chunk may be the text's last, so that it too may end in
// other bytes (a check of a start asks for more: text to the chunk's end,
// or text and zeros).
template <class C>
uint32_t TextLength(const uint8_t* data, uint32_t size, bool tail = false) noexcept
{
    if (data == nullptr || size < 4) return 0;
    const uint32_t lead = Le32(data + kTextLead);
    if (lead == 0 || lead == kTextLeadNone) return 0;
    uint64_t walked = 0, accepted = 0;
    for (uint32_t pos = 0; pos < size; pos += 512) {
        const uint32_t chunk = size - pos < 512 ? size - pos : 512;
        uint32_t f = PartLength<C>(data + pos, chunk);
        if (f == 0 && (tail || pos != 0) && walked == pos) {
            // Text that other bytes follow: its end is its last character.
            f = TailTextLength<C>(data + pos, chunk);
            if (f == 0) break;
            TextOdds odds;
            Score<C>(data + pos, f, &odds, nullptr, 0);
            if (odds.n < (odds.d + 1) / 2) break;
            walked += f;
            if (odds.n >= odds.d) accepted = walked;
            break;
        }
        if (f == 0 || (f < chunk && !WithinOwnQuota<C>(data + pos, f))) break;
        TextOdds odds;
        Score<C>(data + pos, f, &odds, nullptr, 0);
        if (odds.n < (odds.d + 1) / 2) break;  // 2N < D
        walked += f;
        if (odds.n >= odds.d) accepted = walked;
        if (f < chunk) break;
    }
    return walked == size ? size : uint32_t(accepted);
}

// The first look at a span that the text checks read as one chunk of 512
// bytes. The walk of PartLength accepts a chunk only when its stop (the
// control character past the quota) lies after its last non-zero unit: so
// a chunk whose last 8 bytes are not all zero needs at most the quota of
// control characters (zeros among them) before them, and a prefix holding
// more is refused without the walk. The prefixes are short enough for
// almost all binary data to exceed the quota in them: 256 bytes of 8-bit
// characters, 64 UTF-16 units (most of whose values are control units).
constexpr uint32_t kTextChunk = 512;
constexpr uint32_t kTextChunkQuota = kTextChunk * 4 / 256;
constexpr uint32_t kTextChunkLast = kTextChunk - 8;  // u64, the chunk's last eight bytes
constexpr uint32_t kAnsiPrefixUnits = 256;
constexpr uint32_t kUnicodePrefixUnits = 64;

template <class C>
bool PlainPrefixOverQuota(const uint8_t* data, uint32_t units) noexcept
{
    uint32_t controls = 0;
    for (uint32_t i = 0; i < units; ++i)
        if (C::Control(C::At(data, i)) && ++controls > kTextChunkQuota) return true;
    return false;
}

#if defined(__SSE2__)
// The same counts 16 bytes at a time, the quota compared every 64 bytes of
// 8-bit characters and every 32 bytes of UTF-16 units (the counters of a
// lane never pass 16).
bool AnsiPrefixOverQuota(const uint8_t* data) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    __m128i counts = zero;
    for (uint32_t i = 0; i < kAnsiPrefixUnits; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1E)), v);
        // 09 and 0D are the values whose bit 2 set gives 0D.
        const __m128i kept = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x04)), _mm_set1_epi8(0x0D)),
                                          _mm_cmpeq_epi8(v, _mm_set1_epi8(0x0A)));
        counts = _mm_sub_epi8(counts, _mm_andnot_si128(kept, low));
        if (i % 64 == 48) {
            const __m128i sums = _mm_sad_epu8(counts, zero);
            if (uint32_t(_mm_cvtsi128_si32(sums)) + uint32_t(_mm_extract_epi16(sums, 4)) > kTextChunkQuota) return true;
        }
    }
    return false;
}

bool UnicodePrefixOverQuota(const uint8_t* data) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    __m128i counts = zero;
    for (uint32_t i = 0; i < 2 * kUnicodePrefixUnits; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i low = _mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(0x1E)), zero);
        const __m128i kept = _mm_or_si128(_mm_cmpeq_epi16(_mm_or_si128(v, _mm_set1_epi16(0x04)), _mm_set1_epi16(0x0D)),
                                          _mm_cmpeq_epi16(v, _mm_set1_epi16(0x0A)));
        const __m128i cjk = _mm_cmpeq_epi16(
            _mm_subs_epu16(_mm_sub_epi16(v, _mm_set1_epi16(0x3400)), _mm_set1_epi16(short(0xFDFF - 0x3400))), zero);
        counts = _mm_sub_epi16(counts, _mm_or_si128(_mm_andnot_si128(kept, low), cjk));
        if (i % 32 == 16) {
            const __m128i sums = _mm_sad_epu8(_mm_packus_epi16(counts, zero), zero);
            if (uint32_t(_mm_cvtsi128_si32(sums)) > kTextChunkQuota) return true;
        }
    }
    return false;
}
#else
bool AnsiPrefixOverQuota(const uint8_t* data) noexcept
{
    return PlainPrefixOverQuota<AnsiChars>(data, kAnsiPrefixUnits);
}
bool UnicodePrefixOverQuota(const uint8_t* data) noexcept
{
    return PlainPrefixOverQuota<UnicodeChars>(data, kUnicodePrefixUnits);
}
#endif

template <bool kPlain>
uint32_t TextRefusals(const uint8_t* data, uint32_t size) noexcept
{
    if (data == nullptr || size < kTextChunk) return 0;
    // TextLength refuses these leads at once.
    const uint32_t lead = Le32(data + kTextLead);
    if (lead == 0 || lead == kTextLeadNone) return kRefusesAnsiText | kRefusesUnicodeText;
    if (Le64(data + kTextChunkLast) == 0) return 0;
    const bool ansi = kPlain ? PlainPrefixOverQuota<AnsiChars>(data, kAnsiPrefixUnits) : AnsiPrefixOverQuota(data);
    const bool unicode =
        kPlain ? PlainPrefixOverQuota<UnicodeChars>(data, kUnicodePrefixUnits) : UnicodePrefixOverQuota(data);
    return (ansi ? kRefusesAnsiText : 0) | (unicode ? kRefusesUnicodeText : 0);
}

bool CheckText(CBufRef span, FileTypeMatch* result, bool head, uint32_t (*length)(const uint8_t*, uint32_t) noexcept,
               uint32_t typeId) noexcept
{
    if (!head || span.data == nullptr || result == nullptr) return false;
    const uint32_t size = span.size < 512 ? span.size : 512;
    if (length(static_cast<const uint8_t*>(span.data), size) == 0) return false;
    result->typeId = typeId;
    result->weight = MakeWeight(1, 10);
    result->size = kUnknownFileSize;
    return true;
}

template <class C>
uint32_t FeedText(CRFTParser* parser, uint64_t offset, CBufRef buffer) noexcept
{
    if (buffer.data == nullptr) return kFeedStop;
    // The find's own check (or signature) has taken its start: the feed
    // may end in other bytes from its first chunk on.
    const uint32_t text = TextLength<C>(static_cast<const uint8_t*>(buffer.data), buffer.size, true);
    if (text == 0) {
        if (offset == 0) parser->typeId = 0;
        return kFeedStop;
    }
    parser->nextOffset = parser->verifiedEnd = parser->fileSize = offset + text;
    return text == buffer.size ? kFeedContinue : kFeedEndFound;
}

}  // namespace

void ComputeTextScore(const uint8_t* data, uint32_t size, TextOdds* odds, uint32_t* features,
                      uint32_t capacity) noexcept
{
    Score<AnsiChars>(data, size, odds, features, capacity);
}
void PlainComputeTextScore(const uint8_t* data, uint32_t size, TextOdds* odds, uint32_t* features,
                           uint32_t capacity) noexcept
{
    Score<AnsiChars, true>(data, size, odds, features, capacity);
}

void ComputeUnicodeTextScore(const uint8_t* data, uint32_t size, TextOdds* odds, uint32_t* features,
                             uint32_t capacity) noexcept
{
    Score<UnicodeChars>(data, size, odds, features, capacity);
}
void ComputeTextFeatures(const uint8_t* data, uint32_t size, TextOdds* odds,
                         uint32_t features[kTextFeatureCount]) noexcept
{
    Features<AnsiChars>(data, size, odds, features);
}
void ComputeUnicodeTextFeatures(const uint8_t* data, uint32_t size, TextOdds* odds,
                                uint32_t features[kTextFeatureCount]) noexcept
{
    Features<UnicodeChars>(data, size, odds, features);
}
uint32_t TextPartLength(const uint8_t* data, uint32_t size) noexcept { return PartLength<AnsiChars>(data, size); }
uint32_t UnicodeTextPartLength(const uint8_t* data, uint32_t size) noexcept
{
    return PartLength<UnicodeChars>(data, size);
}
uint32_t PlainTextPartLength(const uint8_t* data, uint32_t size) noexcept
{
    return PlainPartLength<AnsiChars>(data, size);
}
uint32_t PlainUnicodeTextPartLength(const uint8_t* data, uint32_t size) noexcept
{
    return PlainPartLength<UnicodeChars>(data, size);
}
uint32_t GetTextLength(const uint8_t* data, uint32_t size) noexcept { return TextLength<AnsiChars>(data, size); }
uint32_t GetUnicodeTextLength(const uint8_t* data, uint32_t size) noexcept
{
    return TextLength<UnicodeChars>(data, size);
}

bool CheckAnsiText(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    return CheckText(span, result, head, &GetTextLength, kTxtA);
}
bool CheckUnicodeText(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    return CheckText(span, result, head, &GetUnicodeTextLength, kTxtU);
}

uint32_t QuickTextRefusals(const uint8_t* data, uint32_t size) noexcept { return TextRefusals<false>(data, size); }
uint32_t PlainQuickTextRefusals(const uint8_t* data, uint32_t size) noexcept { return TextRefusals<true>(data, size); }

uint32_t CRFTParserText::Feed(uint64_t offset, CBufRef buffer) noexcept
{
    return FeedText<AnsiChars>(this, offset, buffer);
}
uint32_t CRFTParserUnicode::Feed(uint64_t offset, CBufRef buffer) noexcept
{
    return FeedText<UnicodeChars>(this, offset, buffer);
}

namespace {

// A text that opens as an RTF document does, "{\rtf" and its version, but
// after a UTF-8 byte order mark or blank lines, or with a space, a line end
// or a group after the version word instead of the next control word the
// RTF row's signature holds (other writers than the usual ones write it
// so): an RTF document, walked to its closing brace and typed as one. The
// bytes before "{\rtf", or -1 when the text does not open so.
int64_t RtfOpening(CBufRef span, uint64_t startOffset) noexcept
{
    static constexpr char kOpening[] = "{\\rtf";
    static constexpr uint8_t kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
    constexpr uint32_t kOpeningLength = sizeof kOpening - 1;
    constexpr uint32_t kMaxBlanks = 64;
    const uint8_t* b = static_cast<const uint8_t*>(span.data);
    if (b == nullptr || startOffset != 0) return -1;
    uint32_t at = span.size >= sizeof kByteOrderMark && std::memcmp(b, kByteOrderMark, sizeof kByteOrderMark) == 0
                      ? uint32_t(sizeof kByteOrderMark)
                      : 0;
    for (uint32_t blanks = 0; at < span.size && blanks < kMaxBlanks; ++at, ++blanks)
        if (b[at] != ' ' && b[at] != '\t' && b[at] != '\r' && b[at] != '\n') break;
    const uint32_t opening = at;
    if (span.size < uint64_t(opening) + kOpeningLength + 2) return -1;
    if (std::memcmp(b + opening, kOpening, kOpeningLength) != 0) return -1;
    at = opening + kOpeningLength;
    while (at < span.size && at < opening + kOpeningLength + 2 && b[at] >= '0' && b[at] <= '9') ++at;
    if (at >= span.size) return -1;
    const uint8_t after = b[at];
    const bool opens = after == ' ' || after == '{' || after == '\\' || after == '\r' || after == '\n';
    return opens ? int64_t(opening) : -1;
}

class CRFTParserRtfText final : public CRFTParserRtf {
public:
    // The walk starts at "{\rtf": what comes before it is the text's own.
    explicit CRFTParserRtfText(uint64_t opening) noexcept { nextOffset = opening; }
    uint32_t Feed(uint64_t offset, CBufRef buffer) noexcept override
    {
        const uint32_t answer = CRFTParserRtf::Feed(offset, buffer);
        if (typeId != 0) typeId = FileTypeId("RTF");
        return answer;
    }
};

}  // namespace

CRFTParser* CreateParserText(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept
{
    // (only the plain text row's finds: another row's type is its own)
    if (type != nullptr && type->GetId() == FileTypeId("TXTA"))
        if (const int64_t opening = RtfOpening(span, startOffset); opening >= 0)
            return new (std::nothrow) CRFTParserRtfText(uint64_t(opening));
    return new (std::nothrow) CRFTParserText();
}
CRFTParser* CreateParserUnicode(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserUnicode();
}
