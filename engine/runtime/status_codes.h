// Engine status codes and their texts.
//
// A status code is 32 bits. With bit 31 clear its class is the high 16 bits
// (kept in place: code & 0xFFFF0000) and its detail the low 16 bits; a code
// whose detail is 0 is a plain class code. With bit 31 set its class is the
// high 8 bits (code & 0xFF000000) and it carries two details, bits 16..23
// and the low 16 bits, which are always shown.
#pragma once

#include <cstdint>

// Plain class codes of the non-negative classes.
constexpr uint32_t kStatusSuccess = 0x00000000;
constexpr uint32_t kStatusInProgress = 0x00010000;
constexpr uint32_t kStatusCancelled = 0x00020000;
constexpr uint32_t kStatusNotSupported = 0x00100000;
constexpr uint32_t kStatusMissingParameter = 0x00110000;
constexpr uint32_t kStatusInvalidParameter = 0x00120000;
constexpr uint32_t kStatusFailed = 0x00FF0000;
constexpr uint32_t kStatusInvalidPassword = 0x13440000;
constexpr uint32_t kStatusCantOpenRecoverSource = 0x13D00000;
constexpr uint32_t kStatusCantReadRecoverSource = 0x13D10000;
constexpr uint32_t kStatusFileExists = 0x1E810000;
constexpr uint32_t kStatusFileNotFound = 0x1E820000;
constexpr uint32_t kStatusCantCreate = 0x1E830000;
constexpr uint32_t kStatusDiskFull = 0x1E840000;
constexpr uint32_t kStatusFileTooBig = 0x1E850000;
constexpr uint32_t kStatusFileCorrupted = 0x2B410000;
constexpr uint32_t kStatusSplitSizeTooSmall = 0x2B420000;
constexpr uint32_t kStatusOpenLastVolumeFirst = 0x2B430000;
constexpr uint32_t kStatusImageFormatNotSupported = 0x2B440000;
constexpr uint32_t kStatusDiscNotWritable = 0x2B500000;
constexpr uint32_t kStatusDiscNotBlank = 0x2B510000;
constexpr uint32_t kStatusDvdWriteNotSupported = 0x2B520000;
constexpr uint32_t kStatusBurnBufferUnderrun = 0x2B530000;
constexpr uint32_t kStatusBurnFailed = 0x2B540000;
constexpr uint32_t kStatusNoSpaceForIsoCache = 0x2B550000;
constexpr uint32_t kStatusReadFailed = 0x2B810000;
constexpr uint32_t kStatusWriteFailed = 0x2B820000;
constexpr uint32_t kStatusWriteProtected = 0x2B830000;
constexpr uint32_t kStatusMediaRemoved = 0x2B840000;
constexpr uint32_t kStatusRaidChecksum = 0x2B850000;
constexpr uint32_t kStatusQueueBadOperation = 0x50410000;
constexpr uint32_t kStatusQueueTerminated = 0x50420000;
constexpr uint32_t kStatusQueueEmpty = 0x50430000;
constexpr uint32_t kStatusCantConnect = 0x66C10000;
constexpr uint32_t kStatusLogonRefused = 0x66C20000;

// Negative classes (bit 31 set).
constexpr uint32_t kStatusInternalError = 0xA0000000;
constexpr uint32_t kStatusOutOfMemory = 0xA1000000;

constexpr bool IsNegativeStatus(uint32_t code) noexcept { return (code & 0x80000000u) != 0; }

// The class of a code, kept in place.
constexpr uint32_t StatusClass(uint32_t code) noexcept
{
    return IsNegativeStatus(code) ? (code & 0xFF000000u) : (code & 0xFFFF0000u);
}

// A non-negative class (high 16 bits) with a 16-bit detail.
constexpr uint32_t MakeStatus(uint32_t statusClass, uint16_t detail) noexcept
{
    return (statusClass & 0xFFFF0000u) | detail;
}

// A negative class (high 8 bits) with its two details.
constexpr uint32_t MakeNegativeStatus(uint32_t statusClass, uint8_t middle, uint16_t detail) noexcept
{
    return (statusClass & 0xFF000000u) | (static_cast<uint32_t>(middle) << 16) | detail;
}

// One row of the class table: a class and the message number of its text.
struct StatusTextEntry {
    uint32_t statusClass;
    uint32_t messageNumber;
};
extern const StatusTextEntry kStatusTextTable[];
extern const uint32_t kStatusTextTableCount;

// Message number of a class's text, 0 when the class has none.
uint32_t StatusMessageNumber(uint32_t statusClass) noexcept;

// Writes the text of `code` into `buffer` (cut at capacity-1 characters,
// always terminated) in the current engine language: the class's message,
// followed by "(error #...)" with the details in upper-case hexadecimal.
// With `fallback`, a class without a text reads "Error code <code in hex>".
// Returns true when a text was written; false for a null buffer, a capacity
// of 0, or an unknown class without fallback (a plain non-negative code then
// leaves the empty string, any other code leaves the buffer as it was).
bool GetErrorText(uint32_t code, char16_t* buffer, uint32_t capacity, bool fallback) noexcept;
