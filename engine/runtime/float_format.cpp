#include "engine/runtime/float_format.h"

#include <bit>

namespace {

constexpr uint32_t kChunk = 1000000000u;  // nine decimal digits per big-number step
constexpr int kChunkDigits = 9;
// 2^1024 and a 2^-1074 fraction scaled to whole words both fit in 34 words.
constexpr int kMaxWords = 40;

// Exact decimal value 0.d1 d2 ... dn x 10^point; digits hold no trailing zeros.
struct Decimal {
    char* digits;
    int count = 0;
    int64_t point = 0;
    bool sticky = false;  // nonzero digits beyond the buffer (cannot happen for a double)
    bool leading = true;  // still before the first nonzero digit
};

void PushDigit(Decimal& d, uint32_t digit)
{
    if (d.leading) {
        if (digit == 0) {
            --d.point;
            return;
        }
        d.leading = false;
    }
    if (d.count < kFloatMaxDigits)
        d.digits[d.count++] = static_cast<char>('0' + digit);
    else if (digit != 0)
        d.sticky = true;
}

void PushChunk(Decimal& d, uint32_t chunk, int width)
{
    char text[kChunkDigits];
    for (int i = width - 1; i >= 0; --i) {
        text[i] = static_cast<char>('0' + chunk % 10);
        chunk /= 10;
    }
    for (int i = 0; i < width; ++i) PushDigit(d, static_cast<uint32_t>(text[i] - '0'));
}

int DigitCount(uint64_t v)
{
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

// words[0..count) <<= bits (bits < 32); answers the new word count.
int ShiftWordsLeft(uint32_t* words, int count, int bits)
{
    if (bits == 0) return count;
    uint64_t carry = 0;
    for (int i = 0; i < count; ++i) {
        const uint64_t t = (static_cast<uint64_t>(words[i]) << bits) | carry;
        words[i] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    if (carry != 0) words[count++] = static_cast<uint32_t>(carry);
    return count;
}

// Integer mant * 2^shift (shift >= 0): its decimal digits, most significant first.
void ExpandInteger(uint64_t mant, int shift, Decimal& d)
{
    uint32_t words[kMaxWords] = {};
    const int wordShift = shift / 32;
    words[wordShift] = static_cast<uint32_t>(mant);
    words[wordShift + 1] = static_cast<uint32_t>(mant >> 32);
    int count = ShiftWordsLeft(words, wordShift + 2, shift % 32);
    while (count > 0 && words[count - 1] == 0) --count;

    uint32_t chunks[kMaxWords];  // base 10^9, least significant first
    int chunkCount = 0;
    while (count > 0 && chunkCount < kMaxWords) {
        uint64_t rest = 0;
        for (int i = count - 1; i >= 0; --i) {
            const uint64_t t = (rest << 32) | words[i];
            words[i] = static_cast<uint32_t>(t / kChunk);
            rest = t % kChunk;
        }
        chunks[chunkCount++] = static_cast<uint32_t>(rest);
        while (count > 0 && words[count - 1] == 0) --count;
    }

    const int topWidth = DigitCount(chunks[chunkCount - 1]);
    d.point = topWidth + int64_t{kChunkDigits} * (chunkCount - 1);
    d.leading = false;
    PushChunk(d, chunks[chunkCount - 1], topWidth);
    for (int i = chunkCount - 2; i >= 0; --i) PushChunk(d, chunks[i], kChunkDigits);
}

// mant * 2^-k (k > 0): integer digits, then the k fraction digits.
void ExpandFraction(uint64_t mant, int k, Decimal& d)
{
    const uint64_t whole = k < 64 ? mant >> k : 0;
    const uint64_t fraction = k < 64 ? mant & ((uint64_t{1} << k) - 1) : mant;
    if (whole != 0) {
        const int n = DigitCount(whole);
        d.point = n;
        d.leading = false;
        char text[20];
        uint64_t v = whole;
        for (int i = n - 1; i >= 0; --i) {
            text[i] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        for (int i = 0; i < n; ++i) PushDigit(d, static_cast<uint32_t>(text[i] - '0'));
    } else {
        d.point = 0;
        d.leading = true;
    }

    // The fraction f / 2^k, scaled to f' / 2^(32 * wordCount): each multiplication
    // by 10^9 pushes the next nine digits out of the top word.
    const int wordCount = (k + 31) / 32;
    uint32_t words[kMaxWords] = {};
    words[0] = static_cast<uint32_t>(fraction);
    words[1] = static_cast<uint32_t>(fraction >> 32);
    ShiftWordsLeft(words, wordCount < 2 ? 2 : wordCount, wordCount * 32 - k);
    int low = 0;
    while (low < wordCount && words[low] == 0) ++low;
    while (low < wordCount) {
        uint64_t carry = 0;
        for (int i = low; i < wordCount; ++i) {
            const uint64_t t = static_cast<uint64_t>(words[i]) * kChunk + carry;
            words[i] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        PushChunk(d, static_cast<uint32_t>(carry), kChunkDigits);
        while (low < wordCount && words[low] == 0) ++low;
    }
}

void StripTrailingZeros(Decimal& d)
{
    if (d.sticky) return;
    while (d.count > 0 && d.digits[d.count - 1] == '0') --d.count;
}

// Keeps `keep` significant digits, rounding the exact value half to even.
void RoundDecimal(Decimal& d, int64_t keep)
{
    if (d.count == 0 || keep >= d.count) return;
    if (keep < 0) {  // the first dropped digit is a leading zero: rounds to 0
        d.count = 0;
        return;
    }
    const int cut = static_cast<int>(keep);
    const int next = d.digits[cut] - '0';
    const bool beyondHalf = cut + 1 < d.count || d.sticky;
    const bool lastOdd = cut > 0 && ((d.digits[cut - 1] - '0') & 1) != 0;
    const bool up = next > 5 || (next == 5 && (beyondHalf || lastOdd));
    d.count = cut;
    d.sticky = false;
    if (up) {
        int i = cut - 1;
        while (i >= 0 && d.digits[i] == '9') --i;
        if (i < 0) {
            d.digits[0] = '1';
            d.count = 1;
            ++d.point;
        } else {
            ++d.digits[i];
            d.count = i + 1;
        }
    }
    StripTrailingZeros(d);
}

void AddPiece(FloatText& out, uint64_t lead, const char* text, uint32_t length, uint64_t trail)
{
    out.pieces[out.count++] = FloatText::Piece{lead, text, length, trail};
}

int64_t Max0(int64_t v) { return v < 0 ? 0 : v; }

// ddd.fff with `fractionDigits` digits after the point.
void EmitFixed(const Decimal& d, int64_t fractionDigits, bool alternate, FloatText& out)
{
    if (d.count > 0 && d.point > 0) {
        const int64_t n = d.point < d.count ? d.point : d.count;
        AddPiece(out, 0, d.digits, static_cast<uint32_t>(n), static_cast<uint64_t>(d.point - n));
    } else {
        AddPiece(out, 0, "0", 1, 0);
    }
    if (fractionDigits > 0 || alternate) AddPiece(out, 0, ".", 1, 0);
    if (fractionDigits <= 0) return;
    if (d.count == 0) {
        AddPiece(out, static_cast<uint64_t>(fractionDigits), nullptr, 0, 0);
        return;
    }
    int64_t lead = Max0(-d.point);
    if (lead > fractionDigits) lead = fractionDigits;
    const int64_t start = Max0(d.point);
    int64_t length = start < d.count ? d.count - start : 0;
    if (length > fractionDigits - lead) length = fractionDigits - lead;
    AddPiece(out, static_cast<uint64_t>(lead), d.digits + (start < d.count ? start : 0), static_cast<uint32_t>(length),
             static_cast<uint64_t>(fractionDigits - lead - length));
}

// d.ddde+XX with `fractionDigits` digits after the point.
void EmitExponent(const Decimal& d, int64_t fractionDigits, bool alternate, bool upper, FloatText& out)
{
    AddPiece(out, 0, d.count > 0 ? d.digits : "0", 1, 0);
    if (fractionDigits > 0 || alternate) AddPiece(out, 0, ".", 1, 0);
    if (fractionDigits > 0) {
        int64_t length = d.count > 1 ? d.count - 1 : 0;
        if (length > fractionDigits) length = fractionDigits;
        AddPiece(out, 0, d.digits + 1, static_cast<uint32_t>(length), static_cast<uint64_t>(fractionDigits - length));
    }

    int64_t exponent = d.count > 0 ? d.point - 1 : 0;
    char* p = out.exponent;
    *p++ = upper ? 'E' : 'e';
    *p++ = exponent < 0 ? '-' : '+';
    if (exponent < 0) exponent = -exponent;
    char text[4];
    int n = 0;
    do {
        text[n++] = static_cast<char>('0' + exponent % 10);
        exponent /= 10;
    } while (exponent != 0 && n < 4);
    if (n < 2) text[n++] = '0';
    while (n > 0) *p++ = text[--n];
    AddPiece(out, 0, out.exponent, static_cast<uint32_t>(p - out.exponent), 0);
}

}  // namespace

uint64_t FloatText::Length() const noexcept
{
    uint64_t total = 0;
    for (int i = 0; i < count; ++i) total += pieces[i].lead + pieces[i].length + pieces[i].trail;
    return total;
}

void FormatFloat(double value, char conversion, int32_t precision, bool alternate, FloatText& out) noexcept
{
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t mant = bits & ((uint64_t{1} << 52) - 1);

    const bool upper = conversion == 'E' || conversion == 'G';
    const char kind = conversion == 'e' || conversion == 'E' ? 'e' : conversion == 'g' || conversion == 'G' ? 'g' : 'f';
    out.count = 0;
    out.negative = (bits >> 63) != 0;
    out.finite = biased != 0x7FF;
    if (!out.finite) {
        const char* text = mant != 0 ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        AddPiece(out, 0, text, 3, 0);
        return;
    }

    Decimal d{out.digits};
    if (biased != 0 || mant != 0) {
        int exp2 = biased == 0 ? -1074 : biased - 1075;
        if (biased != 0) mant |= uint64_t{1} << 52;
        while ((mant & 1) == 0) {
            mant >>= 1;
            ++exp2;
        }
        if (exp2 >= 0)
            ExpandInteger(mant, exp2, d);
        else
            ExpandFraction(mant, -exp2, d);
        StripTrailingZeros(d);
    }

    const int64_t digits = precision < 0 ? 6 : precision;
    if (kind == 'f') {
        RoundDecimal(d, d.point + digits);
        EmitFixed(d, digits, alternate, out);
    } else if (kind == 'e') {
        RoundDecimal(d, digits + 1);
        EmitExponent(d, digits, alternate, upper, out);
    } else {
        const int64_t significant = digits == 0 ? 1 : digits;
        RoundDecimal(d, significant);
        const int64_t exponent = d.count > 0 ? d.point - 1 : 0;
        if (exponent < significant && exponent >= -4) {
            const int64_t fraction =
                alternate ? significant - 1 - exponent : (d.count > 0 ? Max0(d.count - d.point) : 0);
            EmitFixed(d, fraction, alternate, out);
        } else {
            const int64_t fraction = alternate ? significant - 1 : (d.count > 0 ? d.count - 1 : 0);
            EmitExponent(d, fraction, alternate, upper, out);
        }
    }
}
