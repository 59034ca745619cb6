// The dictionary of info ids: the DI_ name of every known id.
//
// GetInfoIdName answers the name of an id in the dictionary, or for any other
// id "[TTTT:index]" with the tag's four characters (most significant byte
// first) and the index in lower-case hexadecimal without leading zeros
// ('PART':0x999 gives "[PART:999]"). The text lives in a result array of 256
// UTF-16 characters that the next call on the same thread clears and
// overwrites: callers copy the text at once. The array is per thread, so
// calls on different threads never disturb each other.
#pragma once

#include <cstdint>

#include "engine/objects/info_id.h"

struct InfoIdNameEntry {
    InfoId id;
    const char* name;  // ASCII
};

// Every known id, in strictly ascending order of id.
extern const InfoIdNameEntry kInfoIdNameTable[];
extern const uint32_t kInfoIdNameTableCount;

// Characters of the result array, terminator included.
constexpr uint32_t kInfoIdNameCapacity = 256;

// The ASCII name of a known id, null for any other id.
const char* FindInfoIdName(InfoId id) noexcept;

// The id's name or its "[TTTT:index]" form; never null.
const char16_t* GetInfoIdName(InfoId id) noexcept;
