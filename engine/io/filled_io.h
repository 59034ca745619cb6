// CRFilledIoObj: an object of a given size whose every byte is a fill
// value; the I/O object of an empty virtual object. With the offset
// pattern every aligned group of four bytes reads, as a little-endian word,
// (the group's offset, low 24 bits) x 256 + the fill byte, so such bytes
// can be recognised later. Read-only; writes transfer nothing. The
// definition is a type-16 record: size (8 bytes), pattern flag (1), fill
// byte (1), six zero bytes.
#pragma once

#include <cstdint>

#include "engine/io/simple_io_obj.h"
#include "engine/objects/infos.h"

// 'TEMP':5, the fill description of an empty object: the fill byte in the
// low 8 bits; any bit from 8 up asks for the offset pattern.
constexpr InfoId kInfoIdFillDescription = MakeInfoId("TEMP", 5);

class CRFilledIoObj final : public CRSimpleIoObj {
public:
    // A negative size is stored as 0.
    CRFilledIoObj(int64_t size, uint8_t fillByte, bool offsetPattern) noexcept;
    ~CRFilledIoObj() override { DestroyBase(); }

    bool ProvidesDynInfo(InfoId id) noexcept override;
    int64_t GetSize() noexcept override { return m_size; }
    uint32_t ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override;
    bool ExportDefinition(uint32_t uid, CRFileObjDefsWriter* writer) noexcept override;

private:
    const uint8_t m_fillByte;
    const bool m_offsetPattern;
    const int64_t m_size;
};

// The IRIO of a new filled object, or null.
IRIO* CreateFilledIo(int64_t size, uint8_t fillByte, bool offsetPattern) noexcept;
// The filled object of an empty object's property set: size DI_PART_SIZE
// (absent: null), fill description 'TEMP':5 (absent: 0).
IRIO* CreateFilledIoForInfos(IRInfos* infos) noexcept;
// A new property set of object type 32 with the flags and name,
// DI_PART_SIZE = DI_SIZE = size and an empty DI_IS_EMPTY_OBJ; its I/O
// object is a filled object of zeros. Null when it cannot be made.
IRInfosRW* CreateEmptyObjectInfos(const char16_t* name, int64_t size, uint32_t flags) noexcept;

class CRFileObjDefImporter;
// The reader of a type-16 record (payload of at least 16 bytes).
IRIO* ImportFilledIoDef(CRFileObjDefImporter* importer, void* context) noexcept;
