#include "engine/filetypes/formats/psd.h"

#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"

namespace psd {
constexpr uint32_t kSignature = 0, kVersion = 4, kReserved = 6, kChannels = 12, kHeight = 14, kWidth = 18, kDepth = 22,
                   kMode = 24, kHeader = 26;
constexpr uint32_t kSectionLength = 4, kCompression = 2, kRowSize = 2;
constexpr uint16_t kRaw = 0, kPackBits = 1;
constexpr uint32_t kMaxSide = 30000, kMaxChannels = 56;
}  // namespace psd

uint32_t CRFTParserPsd::Element(const uint8_t* b, uint32_t n) noexcept
{
    enum { kHeader = 0, kColourModeData = 1, kResources = 2, kLayers = 3, kImageData = 4, kRowSizes = 5 };
    switch (stage) {
    case kHeader: {
        if (n < psd::kHeader) return Need(psd::kHeader);
        static const uint8_t kZeros[6] = {};
        const uint32_t channels = Be16(b + psd::kChannels), height = Be32(b + psd::kHeight),
                       width = Be32(b + psd::kWidth), depth = Be16(b + psd::kDepth), mode = Be16(b + psd::kMode);
        if (!IsFourCc(b + psd::kSignature, "8BPS") || Be16(b + psd::kVersion) != 1 ||
            std::memcmp(b + psd::kReserved, kZeros, 6) != 0 || channels == 0 || channels > psd::kMaxChannels ||
            height == 0 || height > psd::kMaxSide || width == 0 || width > psd::kMaxSide ||
            (depth != 1 && depth != 8 && depth != 16 && depth != 32) || mode > 9 || mode == 5 || mode == 6)
            return Fail();
        m_rows = uint64_t(channels) * height;
        m_rowBytes = (uint64_t(width) * depth + 7) / 8;
        verifiedEnd = nextOffset = psd::kHeader;
        stage = kColourModeData;
        return kBlockContinue;
    }
    case kColourModeData:
    case kResources:
    case kLayers: {
        if (n < psd::kSectionLength) return Need(psd::kSectionLength);
        const uint64_t length = Be32(b);
        // The resources are blocks that each begin with their signature.
        if (stage == kResources && length != 0) {
            if (length < 12) return Fail();
            if (n < psd::kSectionLength + 4) return Need(psd::kSectionLength + 4);
            if (!IsFourCc(b + psd::kSectionLength, "8BIM")) return Fail();
        }
        verifiedEnd = nextOffset + psd::kSectionLength;
        nextOffset += psd::kSectionLength + length;
        ++stage;
        return kBlockContinue;
    }
    case kImageData: {
        if (n < psd::kCompression) return Need(psd::kCompression);
        const uint16_t compression = Be16(b);
        verifiedEnd = nextOffset += psd::kCompression;
        if (compression == psd::kRaw) return EndAt(nextOffset + m_rows * m_rowBytes);
        // Other compressions state no size.
        if (compression != psd::kPackBits) return Fail();
        m_rowsLeft = m_rows;
        stage = kRowSizes;
        return kBlockContinue;
    }
    default: {
        if (n < psd::kRowSize) return Need(psd::kRowSize);
        // A packed row holds a few header bytes more than the row (one per
        // 128 bytes at best, writers take more).
        const uint64_t most = m_rowBytes + m_rowBytes / 32 + 16;
        uint64_t taken = 0;
        while (taken + psd::kRowSize <= n && m_rowsLeft > 0) {
            const uint64_t row = Be16(b + taken);
            if (row > most) return Fail();
            m_packed += row;
            --m_rowsLeft;
            taken += psd::kRowSize;
        }
        verifiedEnd = nextOffset += taken;
        return m_rowsLeft == 0 ? EndAt(nextOffset + m_packed) : kBlockContinue;
    }
    }
}

CRFTParser* CreateParserPsd(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserPsd();
}
