#include "engine/filetypes/formats/tar.h"

#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"

namespace tar {
constexpr uint32_t kSize = 124, kSizeLength = 12, kChecksum = 148, kChecksumLength = 8, kType = 156;
constexpr uint32_t kBlock = 512;
constexpr uint32_t kSizeBase256Low = 4;  // a base-256 size: its low 8 bytes, after 4 of zero
// The first size byte's high bit marks a base-256 size; the other bits are
// its top, zero in a size this reader takes.
constexpr uint8_t kSizeBase256 = 0x80, kSizeBase256Top = 0x7F;
}  // namespace tar

namespace {

bool AllZero(const uint8_t* b, uint32_t n) noexcept
{
    for (uint32_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

// An octal field (spaces before, a space or NUL after); false for anything else.
bool OctalField(const uint8_t* b, uint32_t length, uint64_t* value) noexcept
{
    uint32_t i = 0;
    while (i < length && b[i] == ' ') ++i;
    uint64_t v = 0;
    uint32_t digits = 0;
    for (; i < length && b[i] >= '0' && b[i] <= '7'; ++i, ++digits) v = v << 3 | uint64_t(b[i] - '0');
    for (; i < length; ++i)
        if (b[i] != ' ' && b[i] != 0) return false;
    *value = v;
    return digits > 0;
}

}  // namespace

uint32_t CRFTParserTar::Element(const uint8_t* b, uint32_t n) noexcept
{
    if (n < tar::kBlock) return Need(tar::kBlock);
    if (AllZero(b, tar::kBlock)) {
        // Two zero blocks end the archive; zeros to the record's end belong to it.
        if (stage == 0) return Fail();
        if (m_zeroBlocks < 2) ++m_zeroBlocks;
        nextOffset += tar::kBlock;
        return m_zeroBlocks == 2 && nextOffset % kRecord == 0 ? EndAt(nextOffset) : kBlockContinue;
    }
    if (m_zeroBlocks == 2) return EndAt(nextOffset);
    m_zeroBlocks = 0;
    uint64_t stated = 0, sum = 0;
    if (!OctalField(b + tar::kChecksum, tar::kChecksumLength, &stated)) return Fail();
    for (uint32_t i = 0; i < tar::kBlock; ++i)
        sum += i >= tar::kChecksum && i < tar::kChecksum + tar::kChecksumLength ? uint8_t(' ') : b[i];
    if (sum != stated) return Fail();
    uint64_t size = 0;
    if ((b[tar::kSize] & tar::kSizeBase256) != 0) {
        // Base 256: the other bits and bytes are the size, big-endian.
        if ((b[tar::kSize] & tar::kSizeBase256Top) != 0 || b[tar::kSize + 1] != 0 || b[tar::kSize + 2] != 0 ||
            b[tar::kSize + 3] != 0)
            return Fail();
        size = Be64(b + tar::kSize + tar::kSizeBase256Low);
    } else if (!OctalField(b + tar::kSize, tar::kSizeLength, &size)) {
        return Fail();
    }
    // Links, devices, folders and pipes store no data.
    const uint8_t type = b[tar::kType];
    if (type >= '1' && type <= '6') size = 0;
    if (size > kMaxFileSize) return Fail();
    stage = 1;
    verifiedEnd = nextOffset + tar::kBlock;
    nextOffset += tar::kBlock + (size + tar::kBlock - 1) / tar::kBlock * tar::kBlock;
    return kBlockContinue;
}

CRFTParser* CreateParserTar(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserTar();
}
