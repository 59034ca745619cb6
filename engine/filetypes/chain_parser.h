// The walk that the length parsers of formats/ share: a chain of elements
// (chunks, blocks, boxes, header fields), each read where the one before
// it ends, its first bytes held across a buffer's end. Each format's parser
// (engine/filetypes/formats/<format>.h) says what its elements are.
//
// Every length read is bounded before use. A structure that fails its check
// sets endUnknown and stops with the type kept and no size (and says how far
// it was checked before): the scanner then follows the find as one without
// parser (to the next accepted start). One that fails before any element
// checked (verifiedEnd still 0: its header is not one its format allows)
// rejects the file (type 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/runtime/byte_order.h"
#include "engine/filetypes/file_type.h"
#include "engine/filetypes/ft_parser.h"

// Walks a chain of elements (chunks, blocks, header fields): Element reads
// the one at nextOffset and moves nextOffset past it. The first bytes of an
// element cut by a buffer's end are held until the next buffer.
class CRFTChainParser : public CRFTParser {
public:
    uint32_t Feed(uint64_t offset, CBufRef buffer) noexcept override;

    static constexpr uint32_t kHold = 512;  // the longest element header read at once (a TAR header)
    static constexpr uint64_t kMaxFileSize = uint64_t(1) << 40;

protected:
    // b holds the n >= 1 bytes from nextOffset on (n may be more than the
    // element). kBlockContinue: nextOffset moved on; kBlockNeedMore: the
    // element needs `need` bytes (at most kHold); kBlockLast: fileSize is
    // the end; kBlockInvalid: the structure failed (Fail was called).
    virtual uint32_t Element(const uint8_t* b, uint32_t n) noexcept = 0;

    uint32_t Fail() noexcept;
    uint32_t Need(uint32_t bytes) noexcept
    {
        need = bytes;
        return kBlockNeedMore;
    }
    // The file ends at `end`: kBlockLast, or Fail past the bound.
    uint32_t EndAt(uint64_t end) noexcept;
    // The structure broke off at `end` after the part before it checked
    // (verifiedEnd stays: what lies after it was only claimed): the file is
    // cut there (endCut), as a guess.
    uint32_t CutAt(uint64_t end) noexcept;

    uint32_t need = 0;
    uint32_t stage = 0;

private:
    uint8_t held[kHold] = {};
    uint32_t heldCount = 0;
    bool finished = false;
};

// Four bytes of printable ASCII: a chunk or box name.
inline bool Printable4(const uint8_t* b) noexcept
{
    for (int i = 0; i < 4; ++i)
        if (b[i] < 0x20 || b[i] > 0x7E) return false;
    return true;
}

// Four ASCII letters of either case: a PNG chunk type.
inline bool Letters4(const uint8_t* b) noexcept
{
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = uint8_t(b[i] | 0x20);
        if (c < 'a' || c > 'z') return false;
    }
    return true;
}

inline bool IsFourCc(const uint8_t* b, const char* text) noexcept { return std::memcmp(b, text, 4) == 0; }

// Whether the four bytes are one of the names listed.
template <size_t N>
bool IsOneOfFourCcs(const uint8_t* b, const char* const (&names)[N]) noexcept
{
    for (const char* name : names)
        if (IsFourCc(b, name)) return true;
    return false;
}

inline uint32_t Be32At(const uint8_t* b, bool big) noexcept { return big ? Be32(b) : Le32(b); }
