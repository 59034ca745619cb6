// SFatParams: the description of one FAT12, FAT16, FAT32, exFAT or
// BitLocker volume. Positions are byte offsets from the volume's first
// byte; cluster n begins at zeroClusterOffset + n x clusterSize. Its stored
// layout is 66 packed little-endian bytes (the first 52 are the basic part
// that candidates carry); the basic layout is the value of the old info id
// 'FATX':2, the full one that of 'FATX':1.
#pragma once

#include <cstdint>

#include "engine/objects/infos.h"
#include "engine/runtime/buf_ref.h"

constexpr uint32_t kFatBitsBitLocker = 11;
constexpr uint32_t kFatBitsExFat = 64;

struct SFatParams {
    uint32_t bits = 0;  // 12, 16, 32, 64 (exFAT), 11 (BitLocker)
    uint32_t clusterSize = 0;
    int64_t zeroClusterOffset = 0;  // data area start - 2 clusters
    int64_t root = 0;               // bits < 32: root directory offset; else its first cluster (low 32 bits)
    uint32_t rootSize = 0;          // bits < 32
    int64_t fatPosition = 0;
    int64_t fatSize = 0;
    uint32_t fatCount = 0;
    uint32_t activeFat = 0;  // < 2: every copy usable; n >= 2: only copy n - 2
    // The rest of the full record.
    uint32_t sectorSize = 0;
    uint8_t versionMajor = 0;
    uint8_t versionMinor = 0;
    int64_t volumeSize = 0;
};

constexpr uint32_t kFatParamsBasicSize = 52;
constexpr uint32_t kFatParamsSize = 66;

// Reads / writes the stored layout; false unless the size is exactly the
// basic (full false) or full size.
bool ReadFatParams(CBufRef bytes, bool full, SFatParams* params) noexcept;
bool WriteFatParams(const SFatParams& params, bool full, void* out, uint32_t size) noexcept;

// Copies the basic part field by field (cluster size, bits, zero-cluster
// offset, the root fields the bits choose, FAT position, size, count and
// active copy): from the source into the record, each value with its exact
// size or false at once; from the record to the target, which also gets
// DI_FIRST_DATA_CLUSTER = 2. Values written before a failure stay written.
bool ExchangeFatParams(SFatParams& record, IRInfos* from, IRInfosRW* to) noexcept;
// The same, then volume size, sector size and the version numbers.
bool ExchangeFatParamsEx(SFatParams& record, IRInfos* from, IRInfosRW* to) noexcept;
