#include "engine/fat/fat_boot_sector.h"

#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"
#include "engine/fat/fat_layouts.h"
#include "engine/io/irio.h"
#include "engine/objects/info_id.h"
#include "engine/runtime/byte_reader.h"
#include "engine/runtime/io_status.h"

namespace {

bool IsPowerOfTwo(uint64_t v) noexcept { return v != 0 && (v & (v - 1)) == 0; }

bool HasText(const uint8_t* b, uint32_t at, const char* text) noexcept
{
    return std::memcmp(b + at, text, std::strlen(text)) == 0;
}

// FAT12 / FAT16 / FAT32 / BitLocker; buffer of at least kBpbParsedSize bytes.
int BpbParse(SFatParams* p, const uint8_t* b, uint32_t length, bool strict) noexcept
{
    if (length < kBpbParsedSize) return 0;
    const int s32 = (b[kBpb32BootSignature] == kBpbExtBootSignature) + HasText(b, kBpb32FsType, "FAT");
    int s16 = (b[kBpb16BootSignature] == kBpbExtBootSignature) + HasText(b, kBpb16FsType, "FAT");
    if (!strict && s32 == 0 && s16 < 2) {
        const uint8_t spc = b[kBpbSectorsPerCluster];
        const bool sane = IsPowerOfTwo(spc) && Le16(b, kBpbBytesPerSector) == 512 && Le16(b, kBpbRootEntryCount) > 0 &&
                          b[kBpbFatCount] >= 1 && b[kBpbFatCount] <= 127 && Le16(b, kBpbSectorsPerFat16) > 0;
        if (sane) ++s16;
    }
    const int score = s32 > s16 ? s32 : s16;
    if (score + (strict ? 0 : 1) < 2) return -1;
    p->bits = s32 > s16 ? 32 : 16;
    const uint32_t sector = Le16(b, kBpbBytesPerSector);
    p->sectorSize = sector;
    p->clusterSize = uint32_t(b[kBpbSectorsPerCluster]) * sector;
    const uint32_t sectors16 = Le16(b, kBpbTotalSectors16);
    p->volumeSize = int64_t(sectors16 != 0 ? sectors16 : Le32(b, kBpbTotalSectors32)) * sector;
    p->fatPosition = int64_t(Le16(b, kBpbReservedSectors)) * sector;
    p->fatCount = b[kBpbFatCount];
    p->activeFat = 1;
    if (p->bits == 32) {
        if (sector != 0 && p->clusterSize != 0 && p->volumeSize == 0 && p->fatPosition == 0 && p->fatCount == 0 &&
            Le32(b, kFveSectorCount) > 0 && HasText(b, kBsOemName, "-FVE-FS-")) {
            p->bits = kFatBitsBitLocker;
            p->volumeSize = int64_t(Le32(b, kFveSectorCount)) * sector;
            p->fatSize = 0;
            p->root = 0;
            p->rootSize = 0;
            p->versionMajor = p->versionMinor = 0;
            p->zeroClusterOffset = 0;
            return score;
        }
        p->fatSize = int64_t(Le32(b, kBpb32SectorsPerFat)) * sector;
        p->versionMajor = b[kBpb32VersionMajor];
        p->versionMinor = b[kBpb32VersionMinor];
        p->root = Le32(b, kBpb32RootCluster);
        p->rootSize = 0;
        p->zeroClusterOffset = p->fatPosition + int64_t(p->fatCount) * p->fatSize - 2 * int64_t(p->clusterSize);
        return score;
    }
    p->fatSize = int64_t(Le16(b, kBpbSectorsPerFat16)) * sector;
    p->versionMajor = p->versionMinor = 0;
    p->root = p->fatPosition + int64_t(p->fatCount) * p->fatSize;
    p->rootSize = uint32_t(Le16(b, kBpbRootEntryCount)) * kFatDirEntrySize;
    // The root region takes whole sectors: a root entry count that is not a
    // multiple of a sector's entries still starts the data on a sector.
    const int64_t rootSectors = sector != 0 ? (int64_t(p->rootSize) + sector - 1) / sector : 0;
    p->zeroClusterOffset = p->root + rootSectors * sector - 2 * int64_t(p->clusterSize);
    return score;
}

// exFAT; buffer of at least kExBsParsedSize bytes.
int ExFatParse(SFatParams* p, const uint8_t* b, uint32_t length) noexcept
{
    if (length < kExBsParsedSize || !HasText(b, kBsOemName, "EXFAT   ")) return -1;
    const uint32_t sectorShift = b[kExBsBytesPerSectorShift];
    const uint32_t clusterShift = b[kExBsSectorsPerClusterShift];
    // Both sizes are 32-bit fields: larger shifts cannot be represented.
    if (sectorShift > 31 || sectorShift + clusterShift > 31) return -1;
    p->bits = kFatBitsExFat;
    p->versionMajor = p->versionMinor = 0;
    p->sectorSize = uint32_t(1) << sectorShift;
    p->clusterSize = p->sectorSize << clusterShift;
    p->fatCount = 1;
    p->activeFat = 2;
    const uint64_t sectors = Le64(b, kExBsVolumeLength);
    if (sectors > uint64_t(INT64_MAX) >> sectorShift) return -1;  // the volume size would pass 64 bits
    p->volumeSize = int64_t(sectors << sectorShift);
    p->fatPosition = int64_t(Le32(b, kExBsFatOffset)) << sectorShift;
    p->fatSize = int64_t(Le32(b, kExBsFatLength)) << sectorShift;
    p->root = Le32(b, kExBsRootCluster);
    p->rootSize = 0;
    p->zeroClusterOffset = (int64_t(Le32(b, kExBsClusterHeapOffset)) << sectorShift) - 2 * int64_t(p->clusterSize);
    return 2;
}

// The exFAT layout: the FATs lie between the boot regions and the heap,
// the heap starts inside the volume and holds the clusters counted, and
// the FAT holds an entry for each of them. A FAT longer than the count
// needs is the rule (card formatters align the FAT and the heap to the
// card's erase blocks); its length is bounded by the heap's offset only.
bool ExFatLayoutPossible(const SFatParams& p, const uint8_t* b) noexcept
{
    const uint32_t fats = b[kExBsFatCount];
    if (fats != 1 && fats != 2) return false;
    const int64_t heap = p.zeroClusterOffset + 2 * int64_t(p.clusterSize);
    if (p.fatPosition < int64_t(2 * kExBootRegionSectors) * p.sectorSize || p.fatSize <= 0 ||
        p.fatPosition + fats * p.fatSize > heap || heap >= p.volumeSize)
        return false;
    const int64_t clusters = Le32(b, kExBsClusterCount);
    return clusters > 0 && clusters <= (p.volumeSize - heap) / p.clusterSize && p.fatSize / 4 >= clusters + 2;
}

}  // namespace

bool ExFatBootRegionSound(const uint8_t* region, uint32_t sectorSize) noexcept
{
    if (region == nullptr || sectorSize < 512 || !IsPowerOfTwo(sectorSize)) return false;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kExBootChecksumSector * sectorSize; ++i) {
        if (i == kExBsVolumeFlags || i == kExBsVolumeFlags + 1 || i == kExBsPercentInUse) continue;
        sum = ((sum & 1) != 0 ? 0x80000000u : 0) + (sum >> 1) + region[i];
    }
    for (uint32_t at = kExBootChecksumSector * sectorSize; at < kExBootRegionSectors * sectorSize; at += 4)
        if (Le32(region, at) != sum) return false;
    return true;
}

bool UseExFatBackupRegion(IRIO* volume, SFatParams* params) noexcept
{
    if (volume == nullptr || params == nullptr || params->bits != kFatBitsExFat) return false;
    const uint32_t sector = params->sectorSize;
    if (sector < 512 || sector > 4096 || !IsPowerOfTwo(sector)) return false;
    const uint32_t bytes = 2 * kExBootRegionSectors * sector;
    uint8_t* regions = new (std::nothrow) uint8_t[bytes];
    if (regions == nullptr) return false;
    CRIoStatus status;
    SFatParams backup;
    const bool use = volume->Read(regions, 0, bytes, &status) == bytes && !ExFatBootRegionSound(regions, sector) &&
                     ExFatBootRegionSound(regions + kExFatBackupBootSector * sector, sector) &&
                     ParseFatBootSector(&backup, CBufRef(regions + kExFatBackupBootSector * sector, sector), false) &&
                     backup.bits == kFatBitsExFat && backup.sectorSize == sector;
    delete[] regions;
    if (use) *params = backup;
    return use;
}

int64_t FatDataClusters(const SFatParams& p) noexcept
{
    const int64_t data = p.zeroClusterOffset + 2 * int64_t(p.clusterSize);
    return p.clusterSize == 0 || data >= p.volumeSize ? 0 : (p.volumeSize - data) / p.clusterSize;
}

int64_t FatEntriesHeld(int64_t fatSize, uint32_t bits) noexcept
{
    if (fatSize <= 0) return 0;
    if (bits == 12) return fatSize * 2 / 3;
    return fatSize / (bits == 16 ? 2 : 4);
}

bool FatLayoutPossible(const SFatParams& p) noexcept
{
    if (p.fatPosition <= 0 || p.fatCount == 0 || p.fatSize <= 0 || p.clusterSize == 0) return false;
    int64_t data;
    return !__builtin_add_overflow(p.zeroClusterOffset, 2 * int64_t(p.clusterSize), &data) && data < p.volumeSize;
}

bool ParseFatBootSector(SFatParams* params, CBufRef buffer, bool strict) noexcept
{
    if (params == nullptr || buffer.data == nullptr || buffer.size < kBpbCommonSize) return false;
    const auto* b = static_cast<const uint8_t*>(buffer.data);
    // A strict parse takes a FAT boot record by its extended boot signature
    // (with its file system type) and an exFAT one by its name: a sector
    // with none of those bytes in place, as most of a disk, is left here.
    if (strict && buffer.size >= kBpbParsedSize && b[kBpb32BootSignature] != kBpbExtBootSignature &&
        b[kBpb16BootSignature] != kBpbExtBootSignature && b[kBsOemName] != 'E')
        return false;
    if (HasText(b, kBsOemName, "NTFS    ")) return false;
    int score = BpbParse(params, b, buffer.size, strict);
    if (score <= 0) score = ExFatParse(params, b, buffer.size);
    if (score <= 0) return false;
    if (params->sectorSize == 0 || params->clusterSize == 0 || params->volumeSize == 0 ||
        !IsPowerOfTwo(params->sectorSize) || !IsPowerOfTwo(params->clusterSize))
        return false;
    if (params->sectorSize < 256 || params->sectorSize > 4096) --score;
    if (params->volumeSize < params->zeroClusterOffset) --score;
    if (params->fatCount > 128) --score;
    if (score <= 0) return false;
    if (params->bits == kFatBitsBitLocker) return true;
    if (params->bits == kFatBitsExFat) return ExFatLayoutPossible(*params, b);
    if (!FatLayoutPossible(*params)) return false;
    // A FAT12/16 layout's width is FAT's own rule from its cluster count; a
    // FAT32 layout (a root cluster, no root region) is read at 32 bits
    // whatever its count, as fsck.fat reads one made with few clusters.
    const int64_t clusters = FatDataClusters(*params);
    if (params->bits == 16 && clusters < kFat16MinClusters) params->bits = 12;
    // A FAT longer than its clusters need is the rule (formatters align the
    // data area); one too short for them is no formatter's.
    return FatEntriesHeld(params->fatSize, params->bits) >= clusters + 2;
}

bool FatBootGeometry(uint32_t operation, SBootGeometry* geometry, IRIO* volume, IRInfos* infos) noexcept
{
    if ((operation != 0 && operation != 1) || geometry == nullptr) return false;
    uint8_t sector[512];
    bool have = false;
    if (operation == 0 && infos != nullptr && infos->GetInfoSize(DI_VOLUME_FS_BINDING) == 512)
        have = infos->GetInfo(DI_VOLUME_FS_BINDING, CBufRef(sector, 512));
    if (!have) {
        if (volume == nullptr) return false;
        CRIoStatus status;
        if (volume->Read(sector, 0, 512, &status) != 512) return false;
    }
    SFatParams params;
    if (!ParseFatBootSector(&params, CBufRef(sector, 512), false)) return false;
    if (operation == 0) {
        geometry->heads = Le16(sector, kBpbHeads);
        geometry->sectorsPerTrack = Le16(sector, kBpbSectorsPerTrack);
        geometry->hiddenSectors = Le32(sector, kBpbHiddenSectors);
        return true;
    }
    std::memcpy(sector + kBpbHeads, &geometry->heads, 2);
    std::memcpy(sector + kBpbSectorsPerTrack, &geometry->sectorsPerTrack, 2);
    std::memcpy(sector + kBpbHiddenSectors, &geometry->hiddenSectors, 4);
    CRIoStatus status;
    return volume->Write(sector, 0, 512, &status) == 512;
}
