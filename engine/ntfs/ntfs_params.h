// SNtfsParams: the description of one NTFS volume that the scanner, the
// analyzer, the file objects and the infos of recognised volumes share.
// Its stored layout (little-endian, packed) is 28 bytes for the basic
// record {cluster size u32, MFT record size u32, sector size u32, MFT
// position i64, MFT mirror position i64} and 40 for the extended one, which
// adds {index block size u32, volume size i64}; positions are byte offsets
// in the volume. The basic layout is the value of the old info id 'NTFS':2,
// the extended one that of 'NTFS':1.
#pragma once

#include <cstdint>

#include "engine/objects/infos.h"
#include "engine/runtime/buf_ref.h"

struct SNtfsParams {
    uint32_t clusterSize = 0;
    uint32_t mftRecordSize = 0;
    uint32_t sectorSize = 0;
    int64_t mftPosition = 0;
    int64_t mftMirrorPosition = 0;
    uint32_t indexBlockSize = 0;  // extended
    int64_t volumeSize = 0;       // extended
};

constexpr uint32_t kNtfsParamsSize = 28;
constexpr uint32_t kNtfsParamsExSize = 40;

// Reads / writes the stored layout; false when the bytes are not exactly
// the basic (extended false) or extended size.
bool ReadNtfsParams(CBufRef bytes, bool extended, SNtfsParams* params) noexcept;
bool WriteNtfsParams(const SNtfsParams& params, bool extended, void* out, uint32_t size) noexcept;

// Copies cluster size, MFT record size, MFT position, mirror position and
// sector size, in that order: from the source into the record (each value
// must be there with its exact size, else false at once), and from the
// record to the target. The values written before a failure stay written.
bool ExchangeNtfsParams(SNtfsParams& record, IRInfos* from, IRInfosRW* to) noexcept;
// The same, then volume size and index block size.
bool ExchangeNtfsParamsEx(SNtfsParams& record, IRInfos* from, IRInfosRW* to) noexcept;
