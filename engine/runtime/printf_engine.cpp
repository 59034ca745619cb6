#include "engine/runtime/printf_engine.h"

#include <cstdint>
#include <type_traits>

#include "engine/runtime/float_format.h"
#include "platform/win32/code_pages.h"

namespace {

constexpr uint64_t kMaxCount = 0x7FFFFFFF;

// Narrow text in UTF-16 output: one unit per byte through the process's ANSI
// code page (a table look-up: no heap, no lock).
char16_t NarrowToUnit(char c)
{
    char16_t unit;
    if (MultiByteToWideChar(CP_ACP, 0, &c, 1, &unit, 1) == 1) return unit;
    return static_cast<char16_t>(static_cast<unsigned char>(c));
}

// UTF-16 text in narrow output: units below 0x100 as that byte, any other
// unit (surrogate halves included) as '?'.
char UnitToNarrow(char16_t u) { return u < 0x100 ? static_cast<char>(u) : '?'; }

template <typename To, typename From>
To ConvertUnit(From c)
{
    if constexpr (std::is_same_v<To, From>)
        return c;
    else if constexpr (std::is_same_v<To, char16_t>)
        return NarrowToUnit(c);
    else
        return UnitToNarrow(c);
}

// The va_list wrapped so it can be passed by reference on every ABI.
struct ArgList {
    va_list ap;
};

// Counts every character of the text and stores those within the capacity.
// Formatting stops once the count passes `limit`: the answer is settled then.
template <typename CharT>
class Output {
public:
    Output(CharT* buffer, uint64_t capacity, uint64_t limit) : buffer_(buffer), capacity_(capacity), limit_(limit) {}

    void Put(CharT c)
    {
        if (count_ < capacity_) buffer_[count_] = c;
        ++count_;
    }

    void Repeat(CharT c, uint64_t n)
    {
        uint64_t room = count_ < capacity_ ? capacity_ - count_ : 0;
        if (room > n) room = n;
        for (uint64_t i = 0; i < room; ++i) buffer_[count_ + i] = c;
        count_ += n;
    }

    void PutAscii(const char* text, uint64_t length)
    {
        for (uint64_t i = 0; i < length && !Done(); ++i) Put(static_cast<CharT>(static_cast<unsigned char>(text[i])));
    }

    bool Done() const { return count_ > limit_; }
    uint64_t Count() const { return count_; }

private:
    CharT* buffer_;
    uint64_t capacity_;
    uint64_t limit_;
    uint64_t count_ = 0;
};

enum class Size { None, Short, Long, LongLong, Int64, Int32, Pointer, Wide };

struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    uint64_t width = 0;
    int32_t precision = -1;  // -1: not given
    Size size = Size::None;
};

template <typename CharT>
bool IsDigit(CharT c)
{
    return c >= '0' && c <= '9';
}

template <typename CharT>
int32_t ReadNumber(const CharT*& f)
{
    int64_t value = 0;
    while (IsDigit(*f)) {
        value = value * 10 + (*f - '0');
        if (value > INT32_MAX) value = INT32_MAX;
        ++f;
    }
    return static_cast<int32_t>(value);
}

// A field of `length` characters after `prefix` (sign or "0x"), padded to the
// width: blanks in front, '0's between prefix and body when the '0' flag holds
// (for every conversion, as the Windows library does), blanks after when
// left-aligned. The body is written by the caller between Begin and End.
template <typename CharT>
class Field {
public:
    Field(Output<CharT>& out, const Spec& spec, const char* prefix, uint64_t prefixLength, uint64_t bodyLength,
          bool zeroAllowed)
        : out_(out), left_(spec.left)
    {
        const uint64_t total = prefixLength + bodyLength;
        pad_ = spec.width > total ? spec.width - total : 0;
        const bool zeros = spec.zero && zeroAllowed && !spec.left;
        if (!left_ && !zeros) out_.Repeat(' ', pad_);
        out_.PutAscii(prefix, prefixLength);
        if (zeros) out_.Repeat('0', pad_);
    }
    ~Field()
    {
        if (left_) out_.Repeat(' ', pad_);
    }
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

private:
    Output<CharT>& out_;
    bool left_;
    uint64_t pad_ = 0;
};

template <typename CharT>
void FormatInteger(Output<CharT>& out, Spec spec, uint64_t magnitude, bool negative, bool isSigned, unsigned base,
                   bool upper)
{
    char digits[24];
    int count = 0;
    const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (uint64_t v = magnitude; v != 0; v /= base) digits[count++] = alphabet[v % base];

    int64_t precision = spec.precision;
    if (precision < 0)
        precision = 1;
    else
        spec.zero = false;  // an explicit precision turns zero padding off
    uint64_t precisionZeros = precision > count ? static_cast<uint64_t>(precision - count) : 0;
    if (base == 8 && spec.alternate && precisionZeros == 0 && (count == 0 || digits[count - 1] != '0'))
        precisionZeros = 1;

    char prefix[2];
    uint64_t prefixLength = 0;
    if (isSigned) {
        if (negative)
            prefix[prefixLength++] = '-';
        else if (spec.plus)
            prefix[prefixLength++] = '+';
        else if (spec.space)
            prefix[prefixLength++] = ' ';
    } else if (base == 16 && spec.alternate && magnitude != 0) {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = upper ? 'X' : 'x';
    }

    Field<CharT> field(out, spec, prefix, prefixLength, precisionZeros + count, true);
    out.Repeat('0', precisionZeros);
    while (count > 0 && !out.Done()) out.Put(static_cast<CharT>(digits[--count]));
}

template <typename CharT, typename SourceT>
void FormatText(Output<CharT>& out, const Spec& spec, const SourceT* text)
{
    static const SourceT kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    if (text == nullptr) text = kNull;
    // Never reads past the precision: the text need not be terminated there.
    uint64_t length = 0;
    while ((spec.precision < 0 || length < static_cast<uint64_t>(spec.precision)) && text[length] != 0) ++length;
    Field<CharT> field(out, spec, "", 0, length, true);
    for (uint64_t i = 0; i < length && !out.Done(); ++i) out.Put(ConvertUnit<CharT>(text[i]));
}

template <typename CharT, typename SourceT>
void FormatChar(Output<CharT>& out, const Spec& spec, SourceT c)
{
    Field<CharT> field(out, spec, "", 0, 1, true);
    out.Put(ConvertUnit<CharT>(c));
}

template <typename CharT>
void FormatDouble(Output<CharT>& out, const Spec& spec, double value, char conversion)
{
    FloatText text;
    FormatFloat(value, conversion, spec.precision, spec.alternate, text);
    char prefix[1];
    uint64_t prefixLength = 0;
    if (text.negative)
        prefix[prefixLength++] = '-';
    else if (spec.plus)
        prefix[prefixLength++] = '+';
    else if (spec.space)
        prefix[prefixLength++] = ' ';
    // Zero padding in front of "inf" or "nan" would read as a number.
    Field<CharT> field(out, spec, prefix, prefixLength, text.Length(), text.finite);
    for (int i = 0; i < text.count && !out.Done(); ++i) {
        const FloatText::Piece& piece = text.pieces[i];
        out.Repeat('0', piece.lead);
        out.PutAscii(piece.text, piece.length);
        out.Repeat('0', piece.trail);
    }
}

bool Is64Bit(Size size) { return size == Size::LongLong || size == Size::Int64 || size == Size::Pointer; }

int64_t SignedArgument(ArgList& args, Size size)
{
    if (Is64Bit(size)) return va_arg(args.ap, long long);
    const int value = va_arg(args.ap, int);
    return size == Size::Short ? static_cast<int16_t>(value) : value;
}

uint64_t UnsignedArgument(ArgList& args, Size size)
{
    if (Is64Bit(size)) return va_arg(args.ap, unsigned long long);
    const unsigned value = va_arg(args.ap, unsigned);
    return size == Size::Short ? static_cast<uint16_t>(value) : value;
}

// Whether %c/%s (and %C/%S) take UTF-16 in this form: h forces narrow, l and w
// force UTF-16; otherwise the lower-case letter takes the form's own width.
template <typename CharT>
bool TakesWide(Size size, bool upperCase)
{
    if (size == Size::Short) return false;
    if (size == Size::Long || size == Size::Wide) return true;
    constexpr bool wideForm = std::is_same_v<CharT, char16_t>;
    return wideForm != upperCase;
}

template <typename CharT>
void Run(Output<CharT>& out, const CharT* f, ArgList& args)
{
    while (*f != 0 && !out.Done()) {
        if (*f != '%') {
            out.Put(*f++);
            continue;
        }
        ++f;
        Spec spec;
        for (;; ++f) {
            if (*f == '-')
                spec.left = true;
            else if (*f == '+')
                spec.plus = true;
            else if (*f == ' ')
                spec.space = true;
            else if (*f == '#')
                spec.alternate = true;
            else if (*f == '0')
                spec.zero = true;
            else
                break;
        }

        if (*f == '*') {
            const int width = va_arg(args.ap, int);
            if (width < 0) {
                spec.left = true;
                spec.width = static_cast<uint64_t>(-static_cast<int64_t>(width));
            } else {
                spec.width = static_cast<uint64_t>(width);
            }
            ++f;
        } else {
            spec.width = static_cast<uint64_t>(ReadNumber(f));
        }

        if (*f == '.') {
            ++f;
            if (*f == '*') {
                const int precision = va_arg(args.ap, int);
                spec.precision = precision < 0 ? -1 : precision;
                ++f;
            } else {
                spec.precision = ReadNumber(f);
            }
        }

        for (bool more = true; more;) {
            if (*f == 'h') {
                spec.size = Size::Short;
                ++f;
            } else if (*f == 'l') {
                if (f[1] == 'l') {
                    spec.size = Size::LongLong;
                    f += 2;
                } else {
                    spec.size = Size::Long;
                    ++f;
                }
            } else if (*f == 'I') {
                if (f[1] == '6' && f[2] == '4') {
                    spec.size = Size::Int64;
                    f += 3;
                } else if (f[1] == '3' && f[2] == '2') {
                    spec.size = Size::Int32;
                    f += 3;
                } else {
                    spec.size = Size::Pointer;
                    ++f;
                }
            } else if (*f == 'w') {
                spec.size = Size::Wide;
                ++f;
            } else {
                more = false;
            }
        }

        const CharT conversion = *f;
        if (conversion == 0) break;  // a directive cut off by the end of the format writes nothing
        ++f;

        switch (conversion) {
        case 'd':
        case 'i': {
            const int64_t value = SignedArgument(args, spec.size);
            const uint64_t magnitude =
                value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
            FormatInteger(out, spec, magnitude, value < 0, true, 10, false);
            break;
        }
        case 'u':
            FormatInteger(out, spec, UnsignedArgument(args, spec.size), false, false, 10, false);
            break;
        case 'o':
            FormatInteger(out, spec, UnsignedArgument(args, spec.size), false, false, 8, false);
            break;
        case 'x':
        case 'X':
            FormatInteger(out, spec, UnsignedArgument(args, spec.size), false, false, 16, conversion == 'X');
            break;
        case 'p': {
            // Pointer: all 16 digits of the 64-bit value, upper case.
            const auto value = reinterpret_cast<uintptr_t>(va_arg(args.ap, void*));
            spec.precision = static_cast<int32_t>(2 * sizeof(void*));
            FormatInteger(out, spec, static_cast<uint64_t>(value), false, false, 16, true);
            break;
        }
        case 'c':
        case 'C': {
            const int value = va_arg(args.ap, int);
            if (TakesWide<CharT>(spec.size, conversion == 'C'))
                FormatChar(out, spec, static_cast<char16_t>(value));
            else
                FormatChar(out, spec, static_cast<char>(value));
            break;
        }
        case 's':
        case 'S': {
            const void* text = va_arg(args.ap, const void*);
            if (TakesWide<CharT>(spec.size, conversion == 'S'))
                FormatText(out, spec, static_cast<const char16_t*>(text));
            else
                FormatText(out, spec, static_cast<const char*>(text));
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
            FormatDouble(out, spec, va_arg(args.ap, double), static_cast<char>(conversion));
            break;
        case 'n':
            // Writing the count through a pointer argument is refused: the
            // pointer is taken so later arguments stay in place, nothing stored.
            (void)va_arg(args.ap, void*);
            break;
        default:
            // "%%" and any letter that is no conversion: the character itself.
            out.Put(conversion);
            break;
        }
    }
}

}  // namespace

template <typename CharT>
int FormatBounded(CharT* buffer, size_t capacity, const CharT* format, va_list args) noexcept
{
    if (format == nullptr || (buffer == nullptr && capacity != 0)) return -1;
    const uint64_t limit = capacity > kMaxCount ? kMaxCount : capacity;
    const bool measureOnly = buffer == nullptr;
    Output<CharT> out(buffer, limit, measureOnly ? kMaxCount : limit);

    ArgList list;
    va_copy(list.ap, args);
    Run(out, format, list);
    va_end(list.ap);

    const uint64_t count = out.Count();
    if (measureOnly) return count > kMaxCount ? -1 : static_cast<int>(count);
    if (count < limit) {
        buffer[count] = 0;
        return static_cast<int>(count);
    }
    return count == limit ? static_cast<int>(limit) : -1;
}

template int FormatBounded<char>(char*, size_t, const char*, va_list) noexcept;
template int FormatBounded<char16_t>(char16_t*, size_t, const char16_t*, va_list) noexcept;
