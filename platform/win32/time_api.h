// Clocks, file times and date/time texts, shaped after the Windows calls of
// the same names and doing the work with the Linux clocks and the C
// library's time zone and locale data.
//
// File time: unsigned 64-bit count of 100-ns intervals since 1601-01-01
// 00:00 UTC (or local wall-clock time where a name says local). The calls
// accept file times up to 0x7FFFFFFFFFFFFFFF and calendar dates from 1601 to
// 30827, as Windows does.
//
// Local time comes from the C library's zone (TZ, else /etc/localtime). A
// changed TZ takes effect at the next call; with TZ unset /etc/localtime is
// read once (and again after TZ has been set in between), not per call.
//
// Date and time texts: nothing here reads or changes the process locale. The
// "user default locale" is the locale named by LC_ALL, LC_TIME or LANG in the
// environment (the first one set and not empty), read on each call; the
// locale object of a name is opened once and kept for the process (threads
// share it); a name that does not open gives the "C" locale. The texts
// are made by strftime_l in that locale with these patterns:
//   short date (DATE_SHORTDATE)  "%x"
//   long date (DATE_LONGDATE)    "%A, %B %d, %Y" - the locale's day and month
//                                names in the order of the English long date
//                                ("Wednesday, November 07, 2012" in "C"); the
//                                C library has no long-date pattern of its own
//   time (default format)        "%X"
// LOCALE_INVARIANT formats by the "C" locale. The W forms answer UTF-16, the
// A forms text in the process's ANSI code page (code_pages.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "platform/win32/win_types.h"

using LCID = DWORD;

constexpr LCID LOCALE_NEUTRAL = 0x0000;
constexpr LCID LOCALE_INVARIANT = 0x007F;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

constexpr DWORD DATE_SHORTDATE = 0x00000001;
constexpr DWORD DATE_LONGDATE = 0x00000002;
constexpr DWORD LOCALE_NOUSEROVERRIDE = 0x80000000;

// Now, UTC and local wall-clock time, to the millisecond. A null target is
// left alone.
void GetSystemTime(SYSTEMTIME* systemTime) noexcept;
void GetLocalTime(SYSTEMTIME* systemTime) noexcept;

// Calendar fields -> file time. The day of the week is ignored. FALSE with
// ERROR_INVALID_PARAMETER for a null pointer or a field out of range (year
// 1601-30827, month 1-12, day within the month, hour 0-23, minute and second
// 0-59, millisecond 0-999).
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime) noexcept;

// File time -> calendar fields including the day of the week (0 Sunday).
// FALSE with ERROR_INVALID_PARAMETER for a null pointer or a file time above
// 0x7FFFFFFFFFFFFFFF.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) noexcept;

// UTC <-> local by the zone's current offset from UTC (the offset in force
// now, daylight saving included, not the one in force at that date). FALSE
// with ERROR_INVALID_PARAMETER for a null pointer or a result outside
// 0 .. 0x7FFFFFFFFFFFFFFF.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime) noexcept;
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, FILETIME* fileTime) noexcept;

// Local -> UTC by the zone's rule for that date: the offset in force at the
// moment the local reading names (a reading inside the hour skipped by a
// change to daylight saving takes the offset before it). Only the
// process's own zone (TZ) is known: a given zone fails with
// ERROR_INVALID_PARAMETER, as do null pointers and times outside the file
// time range.
struct TIME_ZONE_INFORMATION;
BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* timeZone, const SYSTEMTIME* localTime,
                                     SYSTEMTIME* universalTime) noexcept;

// The UTC file time of a local one (100 ns units since 1601), as
// FileTimeToSystemTime, TzSpecificLocalTimeToSystemTime and
// SystemTimeToFileTime give it one after the other: cut to whole
// milliseconds, the offset in force at that local reading. FALSE with
// ERROR_INVALID_PARAMETER where one of them fails. A file system that keeps
// local times asks for three per file: the offset found for a local second
// is kept per thread for the zone TZ names (or the machine's while TZ stays
// unset), so the many files that share their times ask the C library once.
BOOL LocalFileTimeValueToUtc(uint64_t local, uint64_t* utc) noexcept;
// The same for count values at once, the zone looked up once for them all:
// utc[i] is 0 where value i cannot be converted. Answers how many were.
size_t LocalFileTimeValuesToUtc(const uint64_t* local, uint64_t* utc, size_t count) noexcept;

// The C run-time library's thread-safe local-time split of a 64-bit time_t
// (seconds since 1970-01-01 00:00 UTC) in the zone of TZ, with
// daylight saving as in force at that moment. Answers 0, or EINVAL (22) for
// a null pointer or a moment whose year does not fit the record; on EINVAL
// every field of a given *result is -1. Unlike the Windows call, moments
// before 1970 are split too (Linux's zone data covers them).
using errno_t = int;
errno_t _localtime64_s(struct tm* result, const int64_t* seconds) noexcept;

// Test hook: the call that sets the C library's zone up (tzset by default,
// also for null); answers the one it replaces.
using ZoneSetupFunction = void (*)();
ZoneSetupFunction SetZoneSetupForTest(ZoneSetupFunction setup) noexcept;

// Milliseconds since the system started (suspended time included);
// GetTickCount wraps after about 49.7 days.
DWORD GetTickCount() noexcept;
ULONGLONG GetTickCount64() noexcept;

// A monotonic counter in units of 1/frequency seconds (the frequency is fixed
// for the life of the system: 1,000,000,000). FALSE with ERROR_NOACCESS for a
// null pointer.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count) noexcept;
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) noexcept;

// Date and time texts in a locale: LOCALE_USER_DEFAULT, LOCALE_SYSTEM_DEFAULT
// and LOCALE_NEUTRAL mean the user default locale above, LOCALE_INVARIANT the
// "C" locale; any other locale fails with ERROR_INVALID_PARAMETER. A null
// date or time means now, local. Only the locale's own formats are offered: a
// picture format (format not null) fails with ERROR_INVALID_PARAMETER.
//
// Results follow Windows: the characters written including the terminator; a
// capacity of 0 answers the characters needed and writes nothing; a text that
// does not fit fails with ERROR_INSUFFICIENT_BUFFER. A negative capacity, or a
// null target with a capacity, fails with ERROR_INVALID_PARAMETER, and so do
// fields out of range (the date fields for a date, hour, minute, second and
// millisecond for a time; the day of the week is not read).
//
// Date flags: DATE_SHORTDATE (also when neither is given) or DATE_LONGDATE;
// both, or any other bit but LOCALE_NOUSEROVERRIDE, fail with
// ERROR_INVALID_FLAGS. Time flags: only the default format (0, optionally
// with LOCALE_NOUSEROVERRIDE); the TIME_* variants are not offered and fail
// with ERROR_INVALID_FLAGS.
int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR dateText,
                   int capacity) noexcept;
int GetDateFormatA(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCSTR format, LPSTR dateText,
                   int capacity) noexcept;
int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR timeText,
                   int capacity) noexcept;
int GetTimeFormatA(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCSTR format, LPSTR timeText,
                   int capacity) noexcept;

// strftime_l of pattern and time in the locale chosen as for GetDateFormat
// (user default or "C"), for callers that format broken-down time with
// library patterns. The text is UTF-8: a user locale whose character set is
// not UTF-8 is opened in its UTF-8 variant when there is one, else "C" is
// used. Answers the bytes written without the terminator; 0 with an empty
// text when it does not fit (as strftime), and 0 touching nothing for a null
// target, pattern or time, a capacity of 0 or an unknown locale.
size_t FormatTimeWithLocale(LCID locale, char* target, size_t capacity, const char* pattern,
                            const struct tm* time) noexcept;
