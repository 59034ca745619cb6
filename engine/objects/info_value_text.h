// The text of one info's value, for the full dump of an engine object, and
// the hex lines of a byte block.
//
// DumpInfoValue appends " [NAME:size]" (with " {RPSC}" after the blank for
// the descriptor flags 0x10, 0x2, 0x4 and 0x8 when the flags are not 0) and
// the value as text: by the list its id belongs to (hexadecimal, decimal,
// sizes, texts, GUIDs, times, HFS forks), by a format of its own for ids with
// structured values, or else - and whenever that text comes out empty - as a
// line feed and the value's hex lines. Numbers are read little-endian from
// the first 4 or 8 bytes, a shorter value as if padded with zero bytes; a
// structured value shorter than its layout has no text of its own and is
// shown as hex lines. No final line feed is appended. The caller's value is
// only read.
//
// HexDumpLines appends one 73-character line per 16 bytes: "%.8X " with the
// offset, 16 "%.2X " groups (three blanks past the end) and the 16 bytes as
// characters ("?" below 0x20, a blank past the end), with "\n" between lines
// and none after the last.
//
// Both answer false only when the text could not be appended (no memory).
// Lines of diagnostic text end with a line feed alone.
#pragma once

#include <cstdint>

#include "engine/objects/info_id.h"
#include "engine/runtime/wide_char_array.h"

bool DumpInfoValue(InfoId id, uint32_t descriptorFlags, const void* bytes, uint32_t size, CWideCharArray& out) noexcept;

bool HexDumpLines(const void* bytes, uint32_t count, CWideCharArray& out) noexcept;

// The id lists of the value texts (each ends with 0) and the names of the
// DI_FLAGS bits, in their own source file.
extern const InfoId kHexInfoIds[];
extern const InfoId kDecimalInfoIds[];
extern const InfoId kInt64InfoIds[];
extern const InfoId kSizeInfoIds[];
extern const InfoId kNarrowTextInfoIds[];
extern const InfoId kNarrowLinesInfoIds[];
extern const InfoId kWideTextInfoIds[];
extern const InfoId kWideLinesInfoIds[];
extern const InfoId kMultiStringInfoIds[];
extern const InfoId kNumberListInfoIds[];
extern const InfoId kGuidInfoIds[];
extern const InfoId kTimeInfoIds[];
extern const InfoId kHfsForkInfoIds[];

struct InfoFlagName {
    uint32_t bit;
    const char16_t* name;  // with its trailing comma
};
extern const InfoFlagName kInfoFlagNames[];
