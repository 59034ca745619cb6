#include "engine/ntfs/ntfs_params.h"

#include "engine/objects/info_id.h"
#include "engine/runtime/byte_reader.h"
#include "engine/scan/info_exchange.h"

bool ReadNtfsParams(CBufRef bytes, bool extended, SNtfsParams* params) noexcept
{
    if (params == nullptr || bytes.size != (extended ? kNtfsParamsExSize : kNtfsParamsSize)) return false;
    ByteReader reader(bytes.data, bytes.size);
    SNtfsParams read;
    read.clusterSize = reader.ReadU32();
    read.mftRecordSize = reader.ReadU32();
    read.sectorSize = reader.ReadU32();
    read.mftPosition = reader.ReadI64();
    read.mftMirrorPosition = reader.ReadI64();
    if (extended) {
        read.indexBlockSize = reader.ReadU32();
        read.volumeSize = reader.ReadI64();
    }
    if (reader.Failed()) return false;
    *params = read;
    return true;
}

bool WriteNtfsParams(const SNtfsParams& params, bool extended, void* out, uint32_t size) noexcept
{
    if (out == nullptr || size != (extended ? kNtfsParamsExSize : kNtfsParamsSize)) return false;
    auto* p = static_cast<uint8_t*>(out);
    PutRecordField(p, &params.clusterSize, 4);
    PutRecordField(p, &params.mftRecordSize, 4);
    PutRecordField(p, &params.sectorSize, 4);
    PutRecordField(p, &params.mftPosition, 8);
    PutRecordField(p, &params.mftMirrorPosition, 8);
    if (extended) {
        PutRecordField(p, &params.indexBlockSize, 4);
        PutRecordField(p, &params.volumeSize, 8);
    }
    return true;
}

bool ExchangeNtfsParams(SNtfsParams& record, IRInfos* from, IRInfosRW* to) noexcept
{
    return ExchangeInfoValue(record.clusterSize, DI_CLUSTER_SIZE, from, to) &&
           ExchangeInfoValue(record.mftRecordSize, DI_NTFS_MFT_REC_SIZE, from, to) &&
           ExchangeInfoValue(record.mftPosition, DI_NTFS_MFT_MAIN_POS, from, to) &&
           ExchangeInfoValue(record.mftMirrorPosition, DI_NTFS_MFT_MIRR_POS, from, to) &&
           ExchangeInfoValue(record.sectorSize, DI_NTFS_SEC_SIZE, from, to);
}

bool ExchangeNtfsParamsEx(SNtfsParams& record, IRInfos* from, IRInfosRW* to) noexcept
{
    return ExchangeNtfsParams(record, from, to) && ExchangeInfoValue(record.volumeSize, DI_VOLUME_SIZE, from, to) &&
           ExchangeInfoValue(record.indexBlockSize, DI_NTFS_IDX_BLOCK_SIZE, from, to);
}
