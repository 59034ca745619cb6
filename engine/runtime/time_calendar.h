// The engine's clocks and calendar.
//
// Every engine time stamp is a file time: an unsigned 64-bit count of
// 100-nanosecond intervals since 1601-01-01 00:00, in UTC unless a name says
// local. Here are the clocks (UTC and local now, tick count, performance
// counter), UTC <-> local conversion, the split of a file time into calendar
// fields (pure arithmetic, no system call, no time zone), a process-unique
// value for naming temporary files and the parsing of the compiler's
// build-date text. Every routine is re-entrant.
#pragma once

#include <cstdint>
#include <ctime>

// Calendar fields of a file time (proleptic Gregorian calendar).
struct SCalendarTime {
    int32_t year;         // e.g. 2012
    int32_t month;        // 1-12
    int32_t day;          // 1-31
    int32_t dayOfYear;    // 1-366
    int32_t weekday;      // 1 Sunday to 7 Saturday
    int32_t hour;         // 0-23
    int32_t minute;       // 0-59
    int32_t second;       // 0-59
    int32_t millisecond;  // 0-999
    int32_t microsecond;  // 0-999 within the millisecond
    int32_t nanosecond;   // 0-900 within the microsecond, a multiple of 100
};
static_assert(sizeof(SCalendarTime) == 44);

// Now, UTC, and now as local wall-clock time, to the millisecond.
uint64_t GetUtcFileTime() noexcept;
uint64_t GetLocalFileTime() noexcept;

// UTC <-> local by the system's current offset from UTC (not the offset in
// force at that date). A result outside the file-time range (only within a
// day of 1601 or beyond 0x7FFFFFFFFFFFFFFF) answers 0.
uint64_t UtcToLocalFileTime(uint64_t fileTime) noexcept;
uint64_t LocalToUtcFileTime(uint64_t fileTime) noexcept;

// Milliseconds since the system started; wraps after about 49.7 days.
uint32_t GetTickMs() noexcept;

// The performance counter's value, or 0 when the counter is unavailable.
int64_t QueryPerfCounter() noexcept;

uint32_t GetProcessIdValue() noexcept;

// Fills every field of *calendar from the file time; answers calendar (null
// for a null record). Any 64-bit value is accepted.
SCalendarTime* FileTimeToCalendar(SCalendarTime* calendar, uint64_t fileTime) noexcept;

// The run-time library's local-time conversion (mktime) of a broken-down
// time to seconds since 1970; the record is normalised as mktime does. -1
// when the time cannot be represented or the record is null.
int64_t MakeTime64(struct tm* time) noexcept;

// A 64-bit value mixed from the mix-in value, the UTC file time, the tick
// count and the process id, all taken afresh. It serves unique names, not
// secrecy: two calls in the same millisecond with the same mix-in value may
// give the same value, so callers that need distinct names retry.
uint64_t MakeUniqueSeed(uint32_t mixIn) noexcept;
// The high half of MakeUniqueSeed(mixIn) XOR its low half.
uint32_t MakeUniqueSeed32(uint32_t mixIn) noexcept;

// The mixing step of MakeUniqueSeed with every input given: with every sum
// taken modulo 2^32, (mixIn + processId) XOR fileTime XOR
// ((((tick + processId) XOR (low half of fileTime + mixIn)) << 32) OR
// (tick + high half of fileTime)).
uint64_t MixUniqueSeed(uint32_t mixIn, uint64_t fileTime, uint32_t tick, uint32_t processId) noexcept;

// The compiler's build-date text ("Nov  7 2012": English month abbreviation,
// day right-aligned in two places, four-digit year) as seconds since 1970 at
// local midnight of that day, daylight saving marked as not in force. The
// day is the decimal value of characters 4-5 (from 0) and the year that of
// characters 7-10; characters beyond the end of a shorter text count as
// missing. A month abbreviation that matches none (case-sensitively) gives
// January. Null or empty text answers 0.
int64_t ParseBuildDate(const char* text) noexcept;
