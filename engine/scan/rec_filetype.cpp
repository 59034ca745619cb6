#include "engine/scan/rec_filetype.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "engine/filetypes/file_type_registry.h"
#include "engine/runtime/bounded_printf.h"

namespace {

constexpr uint32_t kLongMarker = 0xFFFFFFFF;
constexpr uint32_t kSelectorSector = 1;
constexpr uint32_t kSelectorLength = 2;
constexpr uint32_t kSelectorFid = 3;

}  // namespace

void WriteFileTypeInfo(const SFileTypeInfo& info, void* out) noexcept
{
    auto* bytes = static_cast<uint8_t*>(out);
    std::memcpy(bytes + kFileTypeInfoTypeId, &info.typeId, 4);
    std::memcpy(bytes + kFileTypeInfoFid, &info.fid, 2);
    std::memcpy(bytes + kFileTypeInfoFlags, &info.flags, 2);
    std::memcpy(bytes + kFileTypeInfoTime, &info.creationTime, 4);
}

uint16_t TranslateOldFileTypeFlags(uint16_t old) noexcept
{
    if (old & 4) return kFtCut;
    if (old & 2) return kFtTail;
    if (old & 8) return kFtVerified;
    if (old & 1) return kFtHeader;
    return kFtOpen;
}

SFileTypeLongRec* REC_FILETYPE::LongRecord() const noexcept
{
    if (!IsLong()) return nullptr;
    SFileTypeLongRec* record;
    // The long form keeps the record's address where the size word was.
    std::memcpy(&record, reinterpret_cast<const uint8_t*>(this) + offsetof(REC_FILETYPE, sizeWord), sizeof record);
    return record;
}

int64_t REC_FILETYPE::GetPosition() const noexcept
{
    if (const SFileTypeLongRec* r = LongRecord()) return r->position;
    uint64_t sector = sectorWord;
    if (SelectorA() == kSelectorSector && SelectorB() != kSelectorSector)
        sector |= uint64_t(byteA) << 32;
    else if (SelectorB() == kSelectorSector && SelectorA() != kSelectorSector)
        sector |= uint64_t(byteB) << 32;
    return int64_t(sector * 512);
}

int64_t REC_FILETYPE::GetLength() const noexcept
{
    if (const SFileTypeLongRec* r = LongRecord()) return r->length;
    uint64_t length = sizeWord & 0xFFFFFF;
    if (SelectorA() == kSelectorLength && SelectorB() != kSelectorLength)
        length |= uint64_t(byteA) << 24;
    else if (SelectorB() == kSelectorLength && SelectorA() != kSelectorLength)
        length |= uint64_t(byteB) << 24;
    return int64_t(length);
}

uint32_t REC_FILETYPE::GetTypeId() const noexcept
{
    if (const SFileTypeLongRec* r = LongRecord()) return r->typeId;
    return typeIndex != 0 ? GetFileTypeIdByIndex(uint32_t(typeIndex) - 1) : 0;
}

bool REC_FILETYPE::HasRegisteredType() const noexcept
{
    return typeIndex != 0 && FindFileTypeEntry(GetFileTypeIdByIndex(uint32_t(typeIndex) - 1)) != nullptr;
}

MatchWeight REC_FILETYPE::DefaultFid() const noexcept
{
    if (typeIndex == 0) return 0;
    const FileTypeIndexEntry* entry = FindFileTypeEntry(GetFileTypeIdByIndex(uint32_t(typeIndex) - 1));
    return entry != nullptr ? entry->headWeight : 0;
}

MatchWeight REC_FILETYPE::GetFid() const noexcept
{
    if (const SFileTypeLongRec* r = LongRecord()) return MakeWeight(r->fidMantissa, r->fidExponent);
    if (FidInBytes()) return MakeWeight(byteA, byteB);
    return DefaultFid();
}

uint16_t REC_FILETYPE::GetFlags() const noexcept
{
    if (const SFileTypeLongRec* r = LongRecord()) return r->flags & 0xF;
    return uint16_t(sizeWord >> 24 & 0xF);
}

uint32_t REC_FILETYPE::GetCreationTime() const noexcept
{
    const SFileTypeLongRec* r = LongRecord();
    return r != nullptr ? r->creationTime : 0;
}

SFileTypeInfo REC_FILETYPE::GetInfo() const noexcept
{
    SFileTypeInfo info;
    info.typeId = GetTypeId();
    info.fid = GetFid();
    info.flags = GetFlags();
    info.creationTime = GetCreationTime();
    return info;
}

bool REC_FILETYPE::MakeLong() noexcept
{
    if (IsLong()) return true;
    auto* record = static_cast<SFileTypeLongRec*>(std::calloc(1, sizeof(SFileTypeLongRec)));
    if (record == nullptr) return false;
    record->position = GetPosition();
    record->length = GetLength();
    record->typeId = GetTypeId();
    const MatchWeight fid = GetFid();
    record->fidMantissa = WeightMantissa(fid);
    record->fidExponent = WeightExponent(fid);
    record->flags = GetFlags();
    record->creationTime = 0;
    sectorWord = kLongMarker;
    std::memcpy(reinterpret_cast<uint8_t*>(this) + offsetof(REC_FILETYPE, sizeWord), &record, sizeof record);
    return true;
}

bool REC_FILETYPE::SetExtByte(uint32_t value, uint32_t kind) noexcept
{
    if (value > 255) return false;
    if (FidInBytes()) return value == 0;
    uint32_t a = SelectorA(), b = SelectorB();
    if (value == 0) {
        if (a == kind) a = 0;
        if (b == kind) b = 0;
        SetSelectors(a, b);
        return true;
    }
    if (a == kind) {
        byteA = uint8_t(value);
        return true;
    }
    if (b == kind) {
        byteB = uint8_t(value);
        return true;
    }
    if (a == 0) {
        SetSelectors(kind, b);
        byteA = uint8_t(value);
        return true;
    }
    if (b == 0) {
        SetSelectors(a, kind);
        byteB = uint8_t(value);
        return true;
    }
    return false;
}

void REC_FILETYPE::SetPosition(int64_t position) noexcept
{
    if (!IsLong() && position >= 0 && position % 512 == 0) {
        const uint64_t sector = uint64_t(position) / 512;
        if (uint32_t(sector) != kLongMarker &&
            SetExtByte(uint32_t(sector >> 32 > 255 ? 256 : sector >> 32), kSelectorSector)) {
            sectorWord = uint32_t(sector);
            return;
        }
    }
    if (MakeLong()) LongRecord()->position = position;
}

void REC_FILETYPE::SetLength(int64_t length) noexcept
{
    if (!IsLong() && length >= 0 && length < (int64_t(1) << 32) &&
        SetExtByte(uint32_t(uint64_t(length) >> 24), kSelectorLength)) {
        sizeWord = (sizeWord & 0xFF000000) | (uint32_t(length) & 0xFFFFFF);
        return;
    }
    if (MakeLong()) LongRecord()->length = length;
}

void REC_FILETYPE::SetTypeId(uint32_t typeId) noexcept
{
    if (SFileTypeLongRec* r = LongRecord()) {
        r->typeId = typeId;
        return;
    }
    if (typeId == 0) {
        // No type is index 0 of the compact form: nothing to allocate.
        typeIndex = 0;
        return;
    }
    const FileTypeIndexEntry* entry = FindFileTypeEntry(typeId);
    if (entry == nullptr || uint64_t(entry->index) + 1 > 0xFFFF) {
        if (MakeLong()) LongRecord()->typeId = typeId;
        return;
    }
    MatchWeight before = 0;
    if (typeIndex != 0 && typeIndex != entry->index + 1) before = GetFid();
    typeIndex = uint16_t(entry->index + 1);
    if (before != 0) SetFid(before);
}

void REC_FILETYPE::SetFid(MatchWeight fid) noexcept
{
    if (SFileTypeLongRec* r = LongRecord()) {
        r->fidMantissa = WeightMantissa(fid);
        r->fidExponent = WeightExponent(fid);
        return;
    }
    if (!HasRegisteredType()) {
        if (fid == GetFid()) return;  // already reads so (an item without a type reads 0)
        if (MakeLong()) {
            LongRecord()->fidMantissa = WeightMantissa(fid);
            LongRecord()->fidExponent = WeightExponent(fid);
        }
        return;
    }
    if (fid == DefaultFid()) {
        if (FidInBytes()) SetSelectors(0, 0);
        return;
    }
    if (SelectorA() == SelectorB()) {
        byteA = WeightMantissa(fid);
        byteB = WeightExponent(fid);
        SetSelectors(kSelectorFid, kSelectorFid);
        return;
    }
    if (MakeLong()) {
        LongRecord()->fidMantissa = WeightMantissa(fid);
        LongRecord()->fidExponent = WeightExponent(fid);
    }
}

void REC_FILETYPE::SetFlags(uint16_t flags) noexcept
{
    if (SFileTypeLongRec* r = LongRecord()) {
        r->flags = flags & 0xF;
        return;
    }
    sizeWord = (sizeWord & ~(uint32_t(0xF) << 24)) | uint32_t(flags & 0xF) << 24;
}

void REC_FILETYPE::SetCreationTime(uint32_t creationTime) noexcept
{
    if (SFileTypeLongRec* r = LongRecord()) {
        r->creationTime = creationTime;
        return;
    }
    if (creationTime != 0 && MakeLong()) LongRecord()->creationTime = creationTime;
}

void REC_FILETYPE::SetInfo(const SFileTypeInfo& info, bool withTime) noexcept
{
    SetFlags(info.flags);
    SetTypeId(info.typeId);
    SetFid(info.fid);
    if (withTime) SetCreationTime(info.creationTime);
}

bool REC_FILETYPE::Serialize(uint32_t direction, CSerialCursor& cursor, int64_t baseOffset) noexcept
{
    const bool writing = direction == kSerialWrite;
    int64_t position = 0, length = 0;
    uint32_t typeId = 0, creationTime = 0;
    uint8_t mantissa = 0, exponent = 0;
    uint16_t flags = 0;
    if (writing) {
        const SFileTypeInfo info = GetInfo();
        position = GetPosition();
        length = GetLength();
        typeId = info.typeId;
        mantissa = WeightMantissa(info.fid);
        exponent = WeightExponent(info.fid);
        flags = info.flags;
        creationTime = info.creationTime;
    }
    bool fit = SerialField64(cursor, &position);
    if (!writing)  // wraps rather than overflowing; a hostile base gives a strange position, no fault
        position = int64_t(uint64_t(position) + uint64_t(baseOffset));
    fit &= SerialField64(cursor, &length);
    fit &= SerialField32(cursor, &typeId);
    fit &= SerialField8(cursor, &mantissa);
    fit &= SerialField8(cursor, &exponent);
    fit &= SerialField16(cursor, &flags);
    if (writing || direction == kFileTypeItemsFormat) {
        fit &= SerialField32(cursor, &creationTime);
    } else {
        creationTime = 0;
        flags = TranslateOldFileTypeFlags(flags);
    }
    if (writing) return fit;
    flags &= uint16_t(~kFtFound);
    if (fit) {
        SetPosition(position);
        SetLength(length);
        SFileTypeInfo info;
        info.typeId = typeId;
        info.fid = MakeWeight(mantissa, exponent);
        info.flags = flags;
        info.creationTime = creationTime;
        SetInfo(info, true);
    }
    return fit;
}

bool REC_FILETYPE::Dump(char16_t* text, uint32_t capacity) const noexcept
{
    if (text == nullptr || capacity < 64) return false;
    const uint32_t typeId = GetTypeId();
    char16_t name[512] = {};
    if (const CRFileType* type = FindFileType(typeId)) type->GetName(name, 512);
    char16_t suffix[32] = {};
    if (IsLong() && GetCreationTime() != 0) SnprintfW(suffix, 32, u",CTime=%d", int(GetCreationTime()));
    const MatchWeight fid = GetFid();
    SnprintfW(text, capacity, u"FileType=0x%x(%s),Flags=0x%x,Fid=%d*2^%d%s", typeId, name, unsigned(GetFlags()),
              int(WeightMantissa(fid)), int(WeightExponent(fid)), suffix);
    return true;
}

void REC_FILETYPE::Release() noexcept
{
    if (SFileTypeLongRec* r = LongRecord()) std::free(r);
    sectorWord = 0;
    sizeWord = 0;
    typeIndex = 0;
    byteA = byteB = 0;
}

void REC_FILETYPE::MakeRemoval(REC_FILETYPE* out, int64_t position) noexcept
{
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    out->SetPosition(position);
}
