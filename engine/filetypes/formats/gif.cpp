#include "engine/filetypes/formats/gif.h"

#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"

namespace {

constexpr uint32_t kGifScreenFlags = 10;  // u8 of the header's screen descriptor: colour table and its size
constexpr uint32_t kGifImageFlags = 9;    // u8 of an image descriptor, the same
// Bits of either flags byte: a colour table follows, and its size (2 to
// the power of the bits + 1 entries of 3 bytes).
constexpr uint8_t kGifHasTable = 0x80;
constexpr uint8_t kGifTableSize = 0x07;

}  // namespace

uint32_t CRFTParserGif::Element(const uint8_t* b, uint32_t n) noexcept
{
    enum { kHeader = 0, kBlock = 1, kSubBlocks = 2, kCodeSize = 3 };
    switch (stage) {
    case kHeader: {
        if (n < 13) return Need(13);
        if (std::memcmp(b, "GIF87a", 6) != 0 && std::memcmp(b, "GIF89a", 6) != 0) return Fail();
        const uint8_t flags = b[kGifScreenFlags];
        const uint32_t table = (flags & kGifHasTable) != 0 ? 3u << ((flags & kGifTableSize) + 1) : 0;
        verifiedEnd = 13;
        nextOffset = 13 + uint64_t(table);
        stage = kBlock;
        return kBlockContinue;
    }
    case kBlock:
        if (b[0] == 0x3B) {
            verifiedEnd = nextOffset + 1;
            return EndAt(nextOffset + 1);
        }
        if (b[0] == 0x21) {
            if (n < 2) return Need(2);
            nextOffset += 2;
            stage = kSubBlocks;
            return kBlockContinue;
        }
        if (b[0] == 0x2C) {
            if (n < 10) return Need(10);
            const uint8_t flags = b[kGifImageFlags];
            const uint32_t table = (flags & kGifHasTable) != 0 ? 3u << ((flags & kGifTableSize) + 1) : 0;
            verifiedEnd = nextOffset + 10;
            nextOffset += 10 + uint64_t(table);
            stage = kCodeSize;
            return kBlockContinue;
        }
        return Fail();
    case kCodeSize:
        if (b[0] < 1 || b[0] > 11) return Fail();
        nextOffset += 1;
        stage = kSubBlocks;
        return kBlockContinue;
    default: {
        // Data sub-blocks, each a length byte and its bytes, to an empty one.
        uint64_t p = 0;
        while (p < n) {
            const uint8_t length = b[p];
            if (length == 0) {
                nextOffset += p + 1;
                stage = kBlock;
                return kBlockContinue;
            }
            p += 1 + uint64_t(length);
        }
        nextOffset += p;
        return kBlockContinue;
    }
    }
}

CRFTParser* CreateParserGif(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserGif();
}
