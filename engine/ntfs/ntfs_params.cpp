#include "engine/ntfs/ntfs_params.h"

#include "engine/objects/info_id.h"
#include "engine/runtime/byte_reader.h"

#include <cstring>

namespace {

template <class T>
bool ExchangeValue(T& value, InfoId id, IRInfos* from, IRInfosRW* to) noexcept
{
    if (from != nullptr) {
        if (from->GetInfoSize(id) != sizeof(T))
            return false;
        T read{};
        if (!from->GetInfo(id, CBufRef(&read, sizeof read)))
            return false;
        value = read;
    }
    if (to != nullptr)
        to->SetInfo(id, CBufRef(&value, sizeof value), 0, 0);
    return true;
}

void Put(uint8_t*& out, const void* value, uint32_t size) noexcept
{
    std::memcpy(out, value, size);  // the engine runs little-endian only
    out += size;
}

}  // namespace

bool ReadNtfsParams(CBufRef bytes, bool extended, SNtfsParams* params) noexcept
{
    if (params == nullptr || bytes.size != (extended ? kNtfsParamsExSize : kNtfsParamsSize))
        return false;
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
    if (reader.Failed())
        return false;
    *params = read;
    return true;
}

bool WriteNtfsParams(const SNtfsParams& params, bool extended, void* out, uint32_t size) noexcept
{
    if (out == nullptr || size != (extended ? kNtfsParamsExSize : kNtfsParamsSize))
        return false;
    auto* p = static_cast<uint8_t*>(out);
    Put(p, &params.clusterSize, 4);
    Put(p, &params.mftRecordSize, 4);
    Put(p, &params.sectorSize, 4);
    Put(p, &params.mftPosition, 8);
    Put(p, &params.mftMirrorPosition, 8);
    if (extended) {
        Put(p, &params.indexBlockSize, 4);
        Put(p, &params.volumeSize, 8);
    }
    return true;
}

bool ExchangeNtfsParams(SNtfsParams& record, IRInfos* from, IRInfosRW* to) noexcept
{
    return ExchangeValue(record.clusterSize, DI_CLUSTER_SIZE, from, to) &&
           ExchangeValue(record.mftRecordSize, DI_NTFS_MFT_REC_SIZE, from, to) &&
           ExchangeValue(record.mftPosition, DI_NTFS_MFT_MAIN_POS, from, to) &&
           ExchangeValue(record.mftMirrorPosition, DI_NTFS_MFT_MIRR_POS, from, to) &&
           ExchangeValue(record.sectorSize, DI_NTFS_SEC_SIZE, from, to);
}

bool ExchangeNtfsParamsEx(SNtfsParams& record, IRInfos* from, IRInfosRW* to) noexcept
{
    return ExchangeNtfsParams(record, from, to) && ExchangeValue(record.volumeSize, DI_VOLUME_SIZE, from, to) &&
           ExchangeValue(record.indexBlockSize, DI_NTFS_IDX_BLOCK_SIZE, from, to);
}
