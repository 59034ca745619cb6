#include "gui/app/text_utilities.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/runtime/bounded_printf.h"
#include "engine/runtime/char_classes.h"
#include "engine/runtime/string_routines.h"
#include "engine/runtime/text_conversion.h"
#include "engine/runtime/text_helpers.h"

namespace common {

namespace {

// Longest text a measured length counts (copyBounded's answer,
// copyKeepingEnd's -1).
constexpr int kMeasureLimit = 10240;
// 64 binary digits, a sign and the terminator.
constexpr int kDigitBufferSize = 66;

template <typename CharT>
int LengthOf(const CharT* text)
{
    return static_cast<int>(std::min<size_t>(std::basic_string_view<CharT>(text).size(), INT_MAX));
}

template <typename CharT>
int BoundedLengthOf(const CharT* text, int maximum)
{
    if (text == nullptr || maximum <= 0) return 0;
    int n = 0;
    while (n < maximum && text[n] != 0) ++n;
    return n;
}

template <typename CharT>
void EmptyIfRoom(CharT* buffer, int size)
{
    if (buffer != nullptr && size > 0) buffer[0] = 0;
}

// Writes the digits of magnitude (with "-" in front when minus) into the
// buffer; null, the buffer emptied, when it does not fit or the base is bad.
template <typename CharT>
CharT* WriteDigits(CharT* buffer, int size, u64 magnitude, bool minus, int base, bool upper)
{
    if (buffer == nullptr || size <= 0) return nullptr;
    if (base < 2 || base > 36) {
        buffer[0] = 0;
        return nullptr;
    }
    const char* const digits = upper ? "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ" : "0123456789abcdefghijklmnopqrstuvwxyz";
    char reversed[kDigitBufferSize];
    int count = 0;
    do {
        reversed[count++] = digits[magnitude % static_cast<u64>(base)];
        magnitude /= static_cast<u64>(base);
    } while (magnitude != 0);
    const int length = count + (minus ? 1 : 0);
    if (length + 1 > size) {
        buffer[0] = 0;
        return nullptr;
    }
    CharT* out = buffer;
    if (minus) *out++ = CharT('-');
    while (count > 0) *out++ = static_cast<CharT>(reversed[--count]);
    *out = 0;
    return buffer;
}

template <typename CharT>
CharT* SignedDigits(i64 value, CharT* buffer, int size, int base, bool upper)
{
    const bool minus = base == 10 && value < 0;
    const u64 magnitude = minus ? u64{0} - static_cast<u64>(value) : static_cast<u64>(value);
    return WriteDigits(buffer, size, magnitude, minus, base, upper);
}

int FormatInto(char* buffer, int size, const char* format, va_list args)
{
    return VsnprintfA(buffer, static_cast<size_t>(size), format, args);
}

int FormatInto(char16_t* buffer, int size, const char16_t* format, va_list args)
{
    return VsnprintfW(buffer, static_cast<size_t>(size), format, args);
}

// The run-time library's formatted print that cuts to fit and terminates.
template <typename CharT>
int PrintCut(CharT* buffer, int size, const CharT* format, va_list args)
{
    if (buffer == nullptr || format == nullptr) return 0;
    if (size <= 0) return -1;
    const int written = FormatInto(buffer, size, format, args);
    if (written < 0 || written >= size) {
        buffer[size - 1] = 0;
        return -1;
    }
    return written;
}

template <typename CharT>
int PrintChecked(CharT* buffer, int size, const CharT* format, va_list args)
{
    if (buffer == nullptr || format == nullptr || size == 0) return 0;
    errno = ERANGE;
    return PrintCut(buffer, size, format, args);
}

template <typename CharT>
int CopyCut(CharT* buffer, int size, const CharT* text)
{
    if (buffer == nullptr || text == nullptr || size <= 0) return 0;
    const int n = BoundedLengthOf(text, size - 1);
    std::memmove(buffer, text, static_cast<size_t>(n) * sizeof(CharT));
    buffer[n] = 0;
    return BoundedLengthOf(buffer, kMeasureLimit);
}

template <typename CharT>
CharT* AppendCut(CharT* buffer, int size, const CharT* text)
{
    if (buffer == nullptr || text == nullptr) return nullptr;
    const int used = BoundedLengthOf(buffer, size);
    if (used >= size) return buffer;
    const int n = BoundedLengthOf(text, size - 1 - used);
    std::memmove(buffer + used, text, static_cast<size_t>(n) * sizeof(CharT));
    buffer[used + n] = 0;
    return buffer;
}

// Decimal exponent of the leading digit of digits "integer.fraction" times
// 10^exponent: beyond about +308 a double overflows, below about -324 it
// underflows. Saturates instead of wrapping for any digit count.
i64 LeadingDecimalExponent(const std::string& integer, const std::string& fraction, i64 exponent)
{
    const size_t firstInteger = integer.find_first_not_of('0');
    i64 position = 0;
    if (firstInteger != std::string::npos) {
        position = static_cast<i64>(integer.size() - firstInteger);
    } else {
        const size_t firstFraction = fraction.find_first_not_of('0');
        position = firstFraction == std::string::npos ? 0 : -static_cast<i64>(firstFraction);
    }
    return std::clamp<i64>(exponent, -(i64{1} << 40), i64{1} << 40) + position;
}

bool ParseNumberText(const QString& text, double* value)
{
    // One pattern shared by every call (matching a QRegularExpression does
    // not change it, so any thread may use it).
    static const QRegularExpression pattern(
        QStringLiteral(R"(^[\s]*([-+])?[\s]*([0-9]+)\.?([0-9]*)[\s]*(d|D|e|E)?([-+])?([0-9]*)[\s]*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return false;
    const bool hasLetter = match.capturedLength(4) > 0;
    // A sign or digits after the number without an exponent letter ("1-5",
    // "1 5") make no number.
    if (!hasLetter && (match.capturedLength(5) > 0 || match.capturedLength(6) > 0)) return false;
    const bool negative = match.capturedView(1) == QLatin1Char('-');
    const std::string integer = match.captured(2).toStdString();
    const std::string fraction = match.captured(3).toStdString();
    const std::string exponentDigits = match.captured(6).toStdString();
    const bool negativeExponent = match.capturedView(5) == QLatin1Char('-');

    // The exponent's value, saturated: its digits may be any number.
    i64 exponent = 0;
    for (const char digit : exponentDigits) {
        exponent = std::min<i64>(exponent * 10 + (digit - '0'), i64{1} << 40);
    }
    if (negativeExponent) exponent = -exponent;

    // The number in the "C" form from_chars reads (which is no locale's).
    std::string number;
    number.reserve(integer.size() + fraction.size() + exponentDigits.size() + 4);
    if (negative) number += '-';
    number += integer;
    if (!fraction.empty()) number += '.' + fraction;
    if (!exponentDigits.empty()) number += (negativeExponent ? "e-" : "e") + exponentDigits;
    double result = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), result);
    if (error == std::errc::result_out_of_range) {
        const double magnitude = LeadingDecimalExponent(integer, fraction, exponent) > 0 ? HUGE_VAL : 0.0;
        result = negative ? -magnitude : magnitude;
    } else if (error != std::errc() || end != number.data() + number.size()) {
        return false;
    }
    *value = result;
    return true;
}

template <typename CharT>
bool GroupDigitsOf(i64 value, CharT* buffer, int capacity, int base, CharT separator, int groupSize)
{
    if (buffer == nullptr || capacity <= 0) return false;
    CharT work[kDigitBufferSize];
    if (SignedDigits(value, work, kDigitBufferSize, base, false) == nullptr) {
        buffer[0] = 0;
        return false;
    }
    const int sign = work[0] == CharT('-') ? 1 : 0;
    const int digits = LengthOf(work) - sign;
    const int separators = groupSize > 0 ? (digits - 1) / groupSize : 0;
    if (sign + digits + separators + 1 > capacity) {
        buffer[0] = 0;
        return false;
    }
    CharT* out = buffer;
    if (sign != 0) *out++ = CharT('-');
    for (int i = 0; i < digits; ++i) {
        *out++ = work[sign + i];
        const int left = digits - 1 - i;
        if (groupSize > 0 && left > 0 && left % groupSize == 0) *out++ = separator;
    }
    *out = 0;
    return true;
}

template <typename CharT>
bool WriteAscii(CharT* buffer, int size, const char* text)
{
    const size_t length = std::strlen(text);
    if (length + 1 > static_cast<size_t>(size)) {
        buffer[0] = 0;
        return false;
    }
    for (size_t i = 0; i <= length; ++i) buffer[i] = static_cast<CharT>(text[i]);
    return true;
}

template <typename CharT>
bool ByteSizeOf(i64 value, CharT* buffer, int size)
{
    if (buffer == nullptr || size < 2) return false;
    // Longest: "-8192 EB" or "-1023.9 KB"; the digits of "%.1f" fit in 32.
    char text[48];
    if (value == 0) {
        std::strcpy(text, "0");
    } else if (value > -1024 && value < 1024) {
        SnprintfA(text, sizeof text, "%.i B", static_cast<int>(value));
    } else {
        static const char* const kUnits[] = {" B", " KB", " MB", " GB", " TB", " EB"};
        double shown = static_cast<double>(value);
        int step = 0;
        while (step < 5 && std::fabs(shown / 1024.0) >= 1.0) {
            shown /= 1024.0;
            ++step;
        }
        if (shown == std::trunc(shown))
            SnprintfA(text, sizeof text, "%I64d%s", static_cast<i64>(shown), kUnits[step]);
        else
            SnprintfA(text, sizeof text, "%.1f%s", shown, kUnits[step]);
    }
    return WriteAscii(buffer, size, text);
}

template <typename CharT>
CharT* KeepEnd(CharT* buffer, int size, const CharT* text, int length)
{
    if (buffer == nullptr || text == nullptr) return nullptr;
    if (size <= 0) return buffer;
    if (length < 0) length = BoundedLengthOf(text, kMeasureLimit);
    if (length < size) {
        std::memmove(buffer, text, static_cast<size_t>(length) * sizeof(CharT));
        buffer[length] = 0;
    } else if (size > 5) {
        const int kept = size - 5;
        buffer[0] = buffer[1] = buffer[2] = CharT('.');
        std::memmove(buffer + 3, text + (length - kept), static_cast<size_t>(kept) * sizeof(CharT));
        buffer[3 + kept] = 0;
    } else {
        std::memmove(buffer, text, static_cast<size_t>(size - 1) * sizeof(CharT));
        buffer[size - 1] = 0;
    }
    return buffer;
}

template <typename CharT>
const CharT* FindIn(const CharT* text, const CharT* needle)
{
    if (text == nullptr || needle == nullptr) return nullptr;
    const std::basic_string_view<CharT> haystack(text);
    const size_t at = haystack.find(needle);
    return at == std::basic_string_view<CharT>::npos ? nullptr : text + at;
}

template <typename CharT>
int FindFromIn(const CharT* text, const CharT* needle, int start)
{
    if (text == nullptr || needle == nullptr || start < 0) return -1;
    const std::basic_string_view<CharT> haystack(text);
    if (static_cast<size_t>(start) > haystack.size()) return -1;
    const size_t at = haystack.find(needle, static_cast<size_t>(start));
    return at == std::basic_string_view<CharT>::npos || at > INT_MAX ? -1 : static_cast<int>(at);
}

template <typename CharT>
int ReplaceIn(CharT* buffer, int capacity, const CharT* needle, const CharT* replacement)
{
    if (buffer == nullptr || needle == nullptr || replacement == nullptr || capacity <= 0) return 0;
    const int length = BoundedLengthOf(buffer, capacity);
    if (length >= capacity) return 0;
    const std::basic_string_view<CharT> find(needle);
    const std::basic_string_view<CharT> put(replacement);
    if (find.empty()) return 0;
    using View = std::basic_string_view<CharT>;

    // The occurrences the replacement walk below will meet: each search goes
    // on behind the previous one, so the count and the room are exact.
    const View text(buffer, static_cast<size_t>(length));
    i64 count = 0;
    for (size_t at = text.find(find); at != View::npos; at = text.find(find, at + find.size())) ++count;
    if (count == 0) return 0;
    const i64 difference = static_cast<i64>(put.size()) - static_cast<i64>(find.size());
    if (length + count * difference + 1 > capacity) return 0;

    size_t end = static_cast<size_t>(length);
    size_t at = text.find(find);
    while (at != View::npos) {
        const size_t tail = at + find.size();
        std::memmove(buffer + at + put.size(), buffer + tail, (end - tail + 1) * sizeof(CharT));
        std::memcpy(buffer + at, put.data(), put.size() * sizeof(CharT));
        end = static_cast<size_t>(static_cast<i64>(end) + difference);
        at = View(buffer, end).find(find, at + put.size());
    }
    return static_cast<int>(count);
}

}  // namespace

char toUpperChar(char c) { return ToUpperA(c); }
char16_t toUpperChar(char16_t c) { return ToUpperW(c); }
char toLowerChar(char c) { return ToLowerA(c); }
char16_t toLowerChar(char16_t c) { return ToLowerW(c); }
bool isSpaceChar(char c) { return IsSpaceA(c); }
bool isSpaceChar(char16_t c) { return IsSpaceW(c); }
bool isDigitChar(char c) { return IsDigitA(c); }
bool isDigitChar(char16_t c) { return IsDigitW(c); }
bool isHexDigitChar(char c) { return IsXDigitA(c); }
bool isHexDigitChar(char16_t c) { return IsXDigitW(c); }
bool isLetterChar(char c) { return IsAlphaA(c); }
bool isLetterChar(char16_t c) { return IsAlphaW(c); }
bool isLetterOrDigitChar(char c) { return IsAlnumA(c); }
bool isLetterOrDigitChar(char16_t c) { return IsAlnumW(c); }
bool isPrintableChar(char c) { return IsPrintA(c); }
bool isPrintableChar(char16_t c) { return IsPrintW(c); }
bool isPunctuationChar(char c) { return IsPunctA(c); }
bool isPunctuationChar(char16_t c) { return IsPunctW(c); }
bool isGraphicChar(char c) { return IsGraphA(c); }
bool isGraphicChar(char16_t c) { return IsGraphW(c); }
bool isControlChar(char c) { return IsCntrlA(c); }
bool isControlChar(char16_t c) { return IsCntrlW(c); }
bool isLowerChar(char c) { return IsLowerA(c); }
bool isLowerChar(char16_t c) { return IsLowerW(c); }
bool isUpperChar(char c) { return IsUpperA(c); }
bool isUpperChar(char16_t c) { return IsUpperW(c); }
bool isAsciiChar(char c) { return IsAsciiA(c); }
bool isAsciiChar(char16_t c) { return IsAsciiW(c); }

char* unsignedToText(u64 value, char* buffer, int size, int base)
{
    return WriteDigits(buffer, size, value, false, base, false);
}
char16_t* unsignedToText(u64 value, char16_t* buffer, int size, int base)
{
    return WriteDigits(buffer, size, value, false, base, false);
}
char* signedToText(i64 value, char* buffer, int size, int base)
{
    return SignedDigits(value, buffer, size, base, false);
}
char16_t* signedToText(i64 value, char16_t* buffer, int size, int base)
{
    return SignedDigits(value, buffer, size, base, false);
}
bool integerToText(i64 value, char* buffer, int size, int base)
{
    return SignedDigits(value, buffer, size, base, true) != nullptr;
}
bool integerToText(i64 value, char16_t* buffer, int size, int base)
{
    return SignedDigits(value, buffer, size, base, true) != nullptr;
}

int textLength(const char* text) { return text == nullptr ? 0 : LengthOf(text); }
int textLength(const char16_t* text) { return text == nullptr ? 0 : LengthOf(text); }
int boundedLength(const char* text, int maximum) { return BoundedLengthOf(text, maximum); }
int boundedLength(const char16_t* text, int maximum) { return BoundedLengthOf(text, maximum); }

int printBounded(char* buffer, int size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = PrintCut(buffer, size, format, args);
    va_end(args);
    return result;
}

int printBounded(char16_t* buffer, int size, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = PrintCut(buffer, size, format, args);
    va_end(args);
    return result;
}

int printBoundedChecked(char* buffer, int size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = PrintChecked(buffer, size, format, args);
    va_end(args);
    return result;
}

int printBoundedChecked(char16_t* buffer, int size, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = PrintChecked(buffer, size, format, args);
    va_end(args);
    return result;
}

int copyBounded(char* buffer, int size, const char* text) { return CopyCut(buffer, size, text); }
int copyBounded(char16_t* buffer, int size, const char16_t* text) { return CopyCut(buffer, size, text); }
char* appendBounded(char* buffer, int size, const char* text) { return AppendCut(buffer, size, text); }
char16_t* appendBounded(char16_t* buffer, int size, const char16_t* text) { return AppendCut(buffer, size, text); }
void freeBuffer(char* buffer) { std::free(buffer); }
void freeBuffer(char16_t* buffer) { std::free(buffer); }

bool parseDoubleText(const char* text, double* value)
{
    if (text == nullptr || value == nullptr) return false;
    return ParseNumberText(QString::fromLatin1(text), value);
}

bool parseDoubleText(const char16_t* text, double* value)
{
    if (text == nullptr || value == nullptr) return false;
    return ParseNumberText(QString::fromUtf16(text), value);
}

bool doubleToText(double value, char* buffer, int size, int digits)
{
    if (buffer == nullptr || size <= 0) return false;
    const int written = SnprintfA(buffer, static_cast<size_t>(size), "%.*g", std::max(digits, 1), value);
    if (written < 0 || written >= size) {
        buffer[0] = 0;
        return false;
    }
    return true;
}

bool doubleToWideText(double value, char16_t* buffer, int size, int digits)
{
    if (buffer == nullptr || size <= 0) return false;
    char narrow[128];
    if (!doubleToText(value, narrow, sizeof narrow, digits) ||
        NarrowToWide(narrow, -1, buffer, size, kCodePageAnsi) <= 0) {
        buffer[0] = 0;
        return false;
    }
    return true;
}

bool groupDigits(i64 value, char* buffer, int capacity, int base, char separator, int groupSize)
{
    return GroupDigitsOf(value, buffer, capacity, base, separator, groupSize);
}

bool groupDigits(i64 value, char16_t* buffer, int capacity, int base, char16_t separator, int groupSize)
{
    return GroupDigitsOf(value, buffer, capacity, base, separator, groupSize);
}

bool byteSizeText(i64 value, char* buffer, int size) { return ByteSizeOf(value, buffer, size); }
bool byteSizeText(i64 value, char16_t* buffer, int size) { return ByteSizeOf(value, buffer, size); }

void assignNarrow(RString& target, const char* text, int length, int maximum)
{
    target.clear();
    if (text == nullptr || maximum == 0) return;
    int count = 0;
    char16_t* wide = NarrowToNewWide(text, length, kCodePageAnsi, &count, std::max(maximum, -1));
    if (wide != nullptr && count >= 2) target.assign(wide, count - 1);
    std::free(wide);
}

void assignWide(RString& target, const char16_t* text, int /*ignored*/, int maximum)
{
    target.clear();
    if (text == nullptr || maximum == 0) return;
    target.assign(text, BoundedLengthOf(text, maximum < 0 ? INT_MAX : maximum));
}

char16_t* narrowToNewWideAnsi(const char* text, int length, int* count, int maximum)
{
    return NarrowToNewWide(text, length, kCodePageAnsi, count, maximum);
}

char* wideToNewNarrowAnsi(const char16_t* text, int length, int* count, int maximum)
{
    return WideToNewNarrow(text, length, kCodePageAnsi, count, maximum);
}

char* copyKeepingEnd(char* buffer, int size, const char* text, int length)
{
    return KeepEnd(buffer, size, text, length);
}

char16_t* copyKeepingEnd(char16_t* buffer, int size, const char16_t* text, int length)
{
    return KeepEnd(buffer, size, text, length);
}

const char* findText(const char* text, const char* needle) { return FindIn(text, needle); }
const char16_t* findText(const char16_t* text, const char16_t* needle) { return FindIn(text, needle); }

int wideCompareN(const char16_t* a, const char16_t* b, int n)
{
    if (a == nullptr || b == nullptr) return 1;
    if (n <= 0) return 0;
    return StrNCmpW(a, b, static_cast<uint32_t>(n));
}

int findFrom(const char* text, const char* needle, int start) { return FindFromIn(text, needle, start); }
int findFrom(const char16_t* text, const char16_t* needle, int start) { return FindFromIn(text, needle, start); }

int replaceAll(char* buffer, int capacity, const char* needle, const char* replacement)
{
    return ReplaceIn(buffer, capacity, needle, replacement);
}

int replaceAll(char16_t* buffer, int capacity, const char16_t* needle, const char16_t* replacement)
{
    return ReplaceIn(buffer, capacity, needle, replacement);
}

}  // namespace common
