// Typed accessors over info sets: 32-bit and 64-bit numbers, arrays of
// 16-byte entries, whole values as bytes or as UTF-16 text.
//
// Every accessor takes a plain interface pointer that may be null (the
// answer is then false) and never takes or drops a reference. Write flags
// and source interface ids are those of IRInfosRW::SetInfo; callers with
// nothing special pass 0 and 0.
#pragma once

#include <cstdint>

#include "engine/objects/infos.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/typed_array.h"
#include "engine/runtime/wide_char_array.h"

// Reads a value of at most 4 (8) bytes; `out` is written only on success. A
// stored value shorter than the width reads as its bytes followed by zeros.
bool QueryInfoDword(IRInfos* infos, InfoId id, uint32_t& out) noexcept;
bool QueryInfoQword(IRInfos* infos, InfoId id, uint64_t& out) noexcept;

// Stores the 4 (8) bytes of *value; false for a null set or value pointer,
// otherwise what SetInfo answers.
bool SetInfoDword(IRInfosRW* infos, InfoId id, const uint32_t* value, uint32_t flags = 0, uint32_t source = 0) noexcept;
bool SetInfoQword(IRInfosRW* infos, InfoId id, const uint64_t* value, uint32_t flags = 0, uint32_t source = 0) noexcept;

namespace info_accessors_detail {
bool SetInfoArray16Bytes(IRInfosRW* infos, InfoId id, const void* items, uint32_t count, uint32_t flags,
                         uint32_t source) noexcept;
}  // namespace info_accessors_detail

// Stores the array's storage, count x 16 bytes (an empty array stores an
// empty value); false for a null set, otherwise what SetInfo answers.
template <class Entry, class Heap>
bool SetInfoArray16(IRInfosRW* infos, InfoId id, const CADynArray<Entry, Heap>& entries, uint32_t flags = 0,
                    uint32_t source = 0) noexcept
{
    static_assert(sizeof(Entry) == 16, "SetInfoArray16 stores entries of 16 bytes");
    return info_accessors_detail::SetInfoArray16Bytes(infos, id, entries.Items(), entries.Count(), flags, source);
}

// Appends the value's bytes to the array. False for a null set, an absent
// value or a failed read (the array is then unchanged); an empty value
// appends nothing and answers true.
bool ReadInfoBytes(CTypedArray<>& bytes, IRInfos* infos, InfoId id) noexcept;

// A byte array filled with ReadInfoBytes on construction.
class CInfoBytes : public CTypedArray<> {
public:
    CInfoBytes(IRInfos* infos, InfoId id) noexcept { ReadInfoBytes(*this, infos, id); }
};

// Appends the text value of the id (size / 2 UTF-16 units, with whatever
// terminator the stored value holds) to the array. False for a null set, an
// absent value or a failed read (the array is then unchanged); a value below
// 2 bytes appends nothing and answers true.
bool ReadStringProperty(CWideCharArray& text, IRInfos* infos, InfoId id) noexcept;
