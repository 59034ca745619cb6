#include "engine/io/filled_io.h"

#include <cstring>
#include <new>

#include "engine/objects/dyn_infos.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/object_types.h"

namespace {

constexpr uint32_t kFilledPayloadSize = 16;

}  // namespace

CRFilledIoObj::CRFilledIoObj(int64_t size, uint8_t fillByte, bool offsetPattern) noexcept
    : m_fillByte(fillByte), m_offsetPattern(offsetPattern), m_size(size < 0 ? 0 : size)
{
}

bool CRFilledIoObj::ProvidesDynInfo(InfoId id) noexcept
{
    return id == kInfoIdFillDescription || id == DI_SIZE || id == DI_PART_SIZE;
}

uint32_t CRFilledIoObj::ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus*) noexcept
{
    auto* out = static_cast<unsigned char*>(buffer);
    if (!m_offsetPattern) {
        std::memset(out, m_fillByte, length);
        return length;
    }
    for (uint32_t k = 0; k < length; ++k) {
        const uint32_t p = uint32_t(uint64_t(offset) + k);
        const uint32_t lane = p & 3;
        out[k] = lane == 0 ? m_fillByte : uint8_t((p & ~3u) >> (8 * (lane - 1)));
    }
    return length;
}

bool CRFilledIoObj::ExportDefinition(uint32_t uid, CRFileObjDefsWriter* writer) noexcept
{
    writer->WriteRecord(kObjDefFilled, kFilledPayloadSize, uid, CBufRef());
    ByteWriter& bytes = writer->Bytes();
    bytes.WriteI64(m_size);
    bytes.WriteU8(m_offsetPattern ? 1 : 0);
    bytes.WriteU8(m_fillByte);
    bytes.WriteZeros(6);
    return bytes.Ok();
}

IRIO* CreateFilledIo(int64_t size, uint8_t fillByte, bool offsetPattern) noexcept
{
    auto* object = new (std::nothrow) CRFilledIoObj(size, fillByte, offsetPattern);
    return static_cast<IRIO*>(TakeInterface(object, IID_IRIO, object != nullptr));
}

IRIO* CreateFilledIoForInfos(IRInfos* infos) noexcept
{
    uint64_t size = 0;
    if (!QueryInfoQword(infos, DI_PART_SIZE, size)) return nullptr;
    uint32_t description = 0;
    QueryInfoDword(infos, kInfoIdFillDescription, description);
    return CreateFilledIo(int64_t(size), uint8_t(description), (description >> 8) != 0);
}

IRInfosRW* CreateEmptyObjectInfos(const char16_t* name, int64_t size, uint32_t flags) noexcept
{
    IRInfosRW* infos = CreateObjInfos(kObjTypePartition, flags, name);
    if (infos == nullptr) return nullptr;
    const uint64_t value = uint64_t(size);
    if (!SetInfoQword(infos, DI_PART_SIZE, &value) || !SetInfoQword(infos, DI_SIZE, &value) ||
        !infos->SetInfo(DI_IS_EMPTY_OBJ, CBufRef(), 0, 0)) {
        infos->Release();
        return nullptr;
    }
    return infos;
}

IRIO* ImportFilledIoDef(CRFileObjDefImporter* importer, void*) noexcept
{
    if (importer == nullptr) return nullptr;
    ByteReader payload = importer->CurrentPayload();
    if (payload.Size() < kFilledPayloadSize) return nullptr;
    const int64_t size = payload.ReadI64();
    const uint8_t pattern = payload.ReadU8();
    const uint8_t fillByte = payload.ReadU8();
    if (payload.Failed()) return nullptr;
    return CreateFilledIo(size, fillByte, pattern != 0);
}
