// Date and time texts of a local file time, narrow and UTF-16.
//
// Flags: bit 0 (kDateTimeDate) the date, bit 1 (kDateTimeTime) the time, both
// the date, one blank and the time; bit 4 (kDateTimeCLocale) the "C" locale;
// bit 5 (kDateTimeLongDate) the long date.
//   - Bit 5 without bit 4: the system's formatting (GetDateFormat with
//     DATE_LONGDATE and GetTimeFormat's default format, user default locale)
//     of the file time's fields as they are; the date, the blank and the
//     time are each written only while room remains, and a piece that does
//     not fit is left out.
//   - Otherwise the run-time library's formatting in the "C" locale (bit 4)
//     or the user default locale: "%x" or, with bit 5, the long date
//     "%A, %B %d, %Y" for the date, and "%X" for the time. In the "C" locale
//     flags 3 give "11/07/12 13:45:10", flags 0x31 "Wednesday, November 07,
//     2012". A text that does not fit gives an empty text.
// The user default locale is the one named by the environment (see
// platform/win32/time_api.h). The process locale is neither read nor
// changed, so callers on several threads may mix "C" and user formatting.
//
// A null target or capacity 0 writes nothing; otherwise the target always
// ends up terminated, empty when no bit of 0x3 is set or formatting fails.
// The narrow form writes text in the process's ANSI code page (capacity in
// bytes), the UTF-16 form UTF-16 (capacity in units).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kDateTimeDate = 0x01;
constexpr uint32_t kDateTimeTime = 0x02;
constexpr uint32_t kDateTimeCLocale = 0x10;
constexpr uint32_t kDateTimeLongDate = 0x20;

void FormatDateTimeA(uint64_t fileTime, char* target, size_t capacity, uint32_t flags) noexcept;
void FormatDateTimeW(uint64_t fileTime, char16_t* target, size_t capacity, uint32_t flags) noexcept;
