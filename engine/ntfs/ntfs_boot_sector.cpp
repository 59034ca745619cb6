/*
 * Recognises an NTFS boot sector and derives the volume's sizes and positions from it. The checks
 * work on locals and the caller's record is filled last, so a refused sector leaves it untouched.
 */
#include "engine/ntfs/ntfs_boot_sector.h"

#include <cstring>

#include "engine/runtime/byte_reader.h"

namespace {

bool IsPowerOfTwo(uint64_t v) noexcept { return v != 0 && (v & (v - 1)) == 0; }

// A size from a signed byte: v > 0 counts clusters, v < 0 gives 2^-v
// bytes, 0 gives the fallback; false when it does not fit 32 bits.
bool SizeFromByte(int8_t v, uint32_t clusterSize, uint32_t fallback, uint32_t* size) noexcept
{
    if (v > 0) {
        *size = uint32_t(v) * clusterSize;  // at most 127 x 65536
        return true;
    }
    if (v < 0) {
        // Widened to int first, so -128 negates to 128 and is refused instead of overflowing. The
        // byte 0xF6 is -10 and gives 1 << 10 = 1024 bytes.
        const int shift = -int(v);
        if (shift > 31) return false;
        *size = uint32_t(1) << shift;
        return true;
    }
    *size = fallback;
    return true;
}

}  // namespace

bool TestNtfsBootSector(const uint8_t* bytes, uint64_t length, SNtfsParams* params) noexcept
{
    if (bytes == nullptr || length < kNbsSectorSize || params == nullptr) return false;
    ByteReader reader(bytes, kNbsSectorSize);
    if (std::memcmp(bytes + kNbsOemName, "NTFS    ", kNbsOemNameSize) != 0) return false;
    reader.Seek(kNbsEndSignature);
    if (reader.ReadU16() != kNbsEndSignatureValue) return false;
    reader.Seek(kNbsBytesPerSector);
    const uint32_t sectorSize = reader.ReadU16();
    const uint32_t clusterSize = uint32_t(bytes[kNbsSectorsPerCluster]) * sectorSize;
    // A product that is a power of two has only powers of two as factors, so this also proves the
    // sector size nonzero and a power of two: 8 x 512 = 4096 passes, 3 x 512 does not.
    if (clusterSize < 256 || clusterSize > 65536 || !IsPowerOfTwo(clusterSize)) return false;
    uint32_t recordSize = 0, indexSize = 0;
    if (!SizeFromByte(int8_t(bytes[kNbsRecordSize]), clusterSize, 1024, &recordSize)) return false;
    if (recordSize < 256 || recordSize > 16384 || !IsPowerOfTwo(recordSize)) return false;
    if (!SizeFromByte(int8_t(bytes[kNbsIndexSize]), clusterSize, 0, &indexSize)) return false;
    reader.Seek(kNbsTotalSectors);
    const uint64_t totalSectors = reader.ReadU64();
    const int64_t mftCluster = reader.ReadI64();
    const int64_t mirrorCluster = reader.ReadI64();
    if (reader.Failed()) return false;
    int64_t mftPosition, mirrorPosition, volumeSize;
    // A negative cluster number passes here as a negative position; OpenNtfsMftData reads a
    // negative $MFT position as none and turns to the mirror.
    if (__builtin_mul_overflow(mftCluster, int64_t(clusterSize), &mftPosition) ||
        __builtin_mul_overflow(mirrorCluster, int64_t(clusterSize), &mirrorPosition) ||
        totalSectors > uint64_t(INT64_MAX) ||
        __builtin_mul_overflow(int64_t(totalSectors), int64_t(sectorSize), &volumeSize))
        return false;
    params->clusterSize = clusterSize;
    params->mftRecordSize = recordSize;
    params->sectorSize = sectorSize;
    params->mftPosition = mftPosition;
    params->mftMirrorPosition = mirrorPosition;
    params->indexBlockSize = indexSize;
    params->volumeSize = volumeSize;
    return true;
}
