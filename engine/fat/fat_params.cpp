#include "engine/fat/fat_params.h"

#include <cstring>

#include "engine/objects/info_id.h"
#include "engine/runtime/byte_reader.h"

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

bool ReadFatParams(CBufRef bytes, bool full, SFatParams* params) noexcept
{
    if (params == nullptr || bytes.size != (full ? kFatParamsSize : kFatParamsBasicSize))
        return false;
    ByteReader reader(bytes.data, bytes.size);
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
    if (reader.Failed())
        return false;
    *params = read;
    return true;
}

bool WriteFatParams(const SFatParams& params, bool full, void* out, uint32_t size) noexcept
{
    if (out == nullptr || size != (full ? kFatParamsSize : kFatParamsBasicSize))
        return false;
    auto* p = static_cast<uint8_t*>(out);
    Put(p, &params.bits, 4);
    Put(p, &params.clusterSize, 4);
    Put(p, &params.zeroClusterOffset, 8);
    Put(p, &params.root, 8);
    Put(p, &params.rootSize, 4);
    Put(p, &params.fatPosition, 8);
    Put(p, &params.fatSize, 8);
    Put(p, &params.fatCount, 4);
    Put(p, &params.activeFat, 4);
    if (full) {
        Put(p, &params.sectorSize, 4);
        Put(p, &params.versionMajor, 1);
        Put(p, &params.versionMinor, 1);
        Put(p, &params.volumeSize, 8);
    }
    return true;
}

bool ExchangeFatParams(SFatParams& record, IRInfos* from, IRInfosRW* to) noexcept
{
    if (!ExchangeValue(record.clusterSize, DI_CLUSTER_SIZE, from, to) ||
        !ExchangeValue(record.bits, DI_FAT_BITS, from, to) ||
        !ExchangeValue(record.zeroClusterOffset, DI_ZERO_CLUSTER_OFS, from, to))
        return false;
    if (to != nullptr) {
        const uint64_t firstDataCluster = 2;
        to->SetInfo(DI_FIRST_DATA_CLUSTER, CBufRef(&firstDataCluster, 8), 0, 0);
    }
    if (record.bits < 32) {
        if (!ExchangeValue(record.root, DI_FAT_ROOT_OFS, from, to) ||
            !ExchangeValue(record.rootSize, DI_FAT_ROOT_SIZE, from, to))
            return false;
    } else {
        uint32_t cluster = uint32_t(record.root);
        if (!ExchangeValue(cluster, DI_FAT_ROOT_CLUST, from, to))
            return false;
        record.root = cluster;
    }
    return ExchangeValue(record.fatPosition, DI_FAT_FAT_POS, from, to) &&
           ExchangeValue(record.fatSize, DI_FAT_FAT_SIZE, from, to) &&
           ExchangeValue(record.fatCount, DI_FAT_FAT_COUNT, from, to) &&
           ExchangeValue(record.activeFat, DI_FAT_FAT_ACTIVE, from, to);
}

bool ExchangeFatParamsEx(SFatParams& record, IRInfos* from, IRInfosRW* to) noexcept
{
    return ExchangeFatParams(record, from, to) && ExchangeValue(record.volumeSize, DI_VOLUME_SIZE, from, to) &&
           ExchangeValue(record.sectorSize, DI_FAT_SEC_SIZE, from, to) &&
           ExchangeValue(record.versionMajor, DI_FAT_VER_MAJOR, from, to) &&
           ExchangeValue(record.versionMinor, DI_FAT_VER_MINOR, from, to);
}
