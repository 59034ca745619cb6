/*
 * Moves the parameters of a FAT volume between SFatParams and two outside forms, packed bytes and
 * info values. ReadFatParams and WriteFatParams go through the same fields in the same order, so a
 * change to one must be made in the other. The exchange functions serve both directions with one
 * list of fields, and the extended one runs the basic one first.
 */
#include "engine/fat/fat_params.h"

#include "engine/objects/info_id.h"
#include "engine/runtime/byte_reader.h"
#include "engine/scan/info_exchange.h"

bool ReadFatParams(CBufRef bytes, bool full, SFatParams* params) noexcept
{
    // The fields add up to these sizes: 4+4+8+8+4+8+8+4+4 is 52, and the full tail adds 4+1+1+8
    // for 66.
    if (params == nullptr || bytes.size != (full ? kFatParamsSize : kFatParamsBasicSize)) return false;
    ByteReader reader(bytes.data, bytes.size);
    // Filled apart from the caller's record, which stays as it was on failure. A basic read that
    // succeeds also resets the caller's sector size, versions and volume size to 0.
    SFatParams read;
    read.bits = reader.ReadU32();
    read.clusterSize = reader.ReadU32();
    read.zeroClusterOffset = reader.ReadI64();
    read.root = reader.ReadI64();
    read.rootSize = reader.ReadU32();
    read.fatPosition = reader.ReadI64();
    read.fatSize = reader.ReadI64();
    read.fatCount = reader.ReadU32();
    read.activeFat = reader.ReadU32();
    if (full) {
        read.sectorSize = reader.ReadU32();
        read.versionMajor = reader.ReadU8();
        read.versionMinor = reader.ReadU8();
        read.volumeSize = reader.ReadI64();
    }
    if (reader.Failed()) return false;
    *params = read;
    return true;
}

bool WriteFatParams(const SFatParams& params, bool full, void* out, uint32_t size) noexcept
{
    if (out == nullptr || size != (full ? kFatParamsSize : kFatParamsBasicSize)) return false;
    auto* p = static_cast<uint8_t*>(out);
    PutRecordField(p, &params.bits, 4);
    PutRecordField(p, &params.clusterSize, 4);
    PutRecordField(p, &params.zeroClusterOffset, 8);
    PutRecordField(p, &params.root, 8);
    PutRecordField(p, &params.rootSize, 4);
    PutRecordField(p, &params.fatPosition, 8);
    PutRecordField(p, &params.fatSize, 8);
    PutRecordField(p, &params.fatCount, 4);
    PutRecordField(p, &params.activeFat, 4);
    if (full) {
        PutRecordField(p, &params.sectorSize, 4);
        PutRecordField(p, &params.versionMajor, 1);
        PutRecordField(p, &params.versionMinor, 1);
        PutRecordField(p, &params.volumeSize, 8);
    }
    return true;
}

bool ExchangeFatParams(SFatParams& record, IRInfos* from, IRInfosRW* to) noexcept
{
    // The bits must be exchanged before the root: when reading, they choose the branch below.
    if (!ExchangeInfoValue(record.clusterSize, DI_CLUSTER_SIZE, from, to) ||
        !ExchangeInfoValue(record.bits, DI_FAT_BITS, from, to) ||
        !ExchangeInfoValue(record.zeroClusterOffset, DI_ZERO_CLUSTER_OFS, from, to))
        return false;
    if (to != nullptr) {
        const uint64_t firstDataCluster = 2;
        to->SetInfo(DI_FIRST_DATA_CLUSTER, CBufRef(&firstDataCluster, 8), 0, 0);
    }
    // BitLocker's 11 takes this branch too, beside 12 and 16.
    if (record.bits < 32) {
        if (!ExchangeInfoValue(record.root, DI_FAT_ROOT_OFS, from, to) ||
            !ExchangeInfoValue(record.rootSize, DI_FAT_ROOT_SIZE, from, to))
            return false;
    } else {
        // The cluster passes as 32 bits and is stored back, so even a call that only writes clears
        // the upper half of record.root. The root size is left alone here.
        uint32_t cluster = uint32_t(record.root);
        if (!ExchangeInfoValue(cluster, DI_FAT_ROOT_CLUST, from, to)) return false;
        record.root = cluster;
    }
    return ExchangeInfoValue(record.fatPosition, DI_FAT_FAT_POS, from, to) &&
           ExchangeInfoValue(record.fatSize, DI_FAT_FAT_SIZE, from, to) &&
           ExchangeInfoValue(record.fatCount, DI_FAT_FAT_COUNT, from, to) &&
           ExchangeInfoValue(record.activeFat, DI_FAT_FAT_ACTIVE, from, to);
}

bool ExchangeFatParamsEx(SFatParams& record, IRInfos* from, IRInfosRW* to) noexcept
{
    return ExchangeFatParams(record, from, to) && ExchangeInfoValue(record.volumeSize, DI_VOLUME_SIZE, from, to) &&
           ExchangeInfoValue(record.sectorSize, DI_FAT_SEC_SIZE, from, to) &&
           ExchangeInfoValue(record.versionMajor, DI_FAT_VER_MAJOR, from, to) &&
           ExchangeInfoValue(record.versionMinor, DI_FAT_VER_MINOR, from, to);
}
