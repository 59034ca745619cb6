#include "engine/drives/drive_info_copy.h"

#include <cstdlib>
#include <cstring>

#include "engine/objects/info_accessors.h"
#include "engine/runtime/dyn_array.h"

namespace {

uint64_t LoadLittleEndian(const unsigned char* bytes, unsigned width) noexcept
{
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value |= uint64_t(bytes[i]) << (8 * i);
    return value;
}

struct SDescriptor {
    InfoId id;
    uint32_t flags;
    uint32_t size;
};

// A heap buffer that grows to the largest value asked of it.
class CValueBuffer {
public:
    CValueBuffer() noexcept = default;
    ~CValueBuffer() { std::free(m_data); }
    CValueBuffer(const CValueBuffer&) = delete;
    CValueBuffer& operator=(const CValueBuffer&) = delete;

    unsigned char* Get(uint32_t size) noexcept
    {
        if (size == 0) size = 1;
        if (size > m_capacity) {
            void* grown = std::malloc(size);
            if (grown == nullptr) return nullptr;
            std::free(m_data);
            m_data = static_cast<unsigned char*>(grown);
            m_capacity = size;
        }
        return m_data;
    }

private:
    unsigned char* m_data = nullptr;
    uint32_t m_capacity = 0;
};

// Reads the whole 'DESC':index list (1: ids, 3: ids, flags and sizes) into
// `out`. The set may grow between asking the size and reading, so the read
// is tried again a few times. False (with `out` empty) when the list cannot
// be had.
bool ReadDescriptors(IRInfos* infos, uint32_t index, CADynArray<SDescriptor>& out) noexcept
{
    out.RemoveAll();
    if (infos == nullptr) return false;
    const uint32_t recordSize = index == 1 ? 8 : 16;
    const InfoId descId = index == 1 ? kInfoDescIds : kInfoDescIdsFlagsSizes;
    CValueBuffer buffer;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const uint32_t size = infos->GetInfoSize(descId);
        if (size == kInfoSizeAbsent) return false;
        unsigned char* bytes = buffer.Get(size);
        if (bytes == nullptr) return false;
        if (size != 0 && !infos->GetInfo(descId, CBufRef(bytes, size))) continue;
        // Whole records only; a trailing part is ignored.
        const uint32_t count = size / recordSize;
        for (uint32_t i = 0; i < count; ++i) {
            const unsigned char* record = bytes + size_t(i) * recordSize;
            SDescriptor descriptor{LoadLittleEndian(record, 8), 0, 0};
            if (recordSize == 16) {
                descriptor.flags = uint32_t(LoadLittleEndian(record + 8, 4));
                descriptor.size = uint32_t(LoadLittleEndian(record + 12, 4));
            }
            if (!out.Append(descriptor)) {
                out.RemoveAll();
                return false;
            }
        }
        return true;
    }
    return false;
}

bool PassesListFilter(uint32_t flags, const InfoId* list, InfoId id) noexcept
{
    if ((flags & kCopyInfosOnlyListed) != 0 && !InfoIdListContains(list, id)) return false;
    if ((flags & kCopyInfosSkipListed) != 0 && InfoIdListContains(list, id)) return false;
    return true;
}

bool ArrayHolds(const CADynArray<InfoId>& ids, InfoId id) noexcept
{
    for (InfoId held : ids)
        if (held == id) return true;
    return false;
}

uint64_t SaturatingProduct(uint64_t a, uint64_t b) noexcept
{
    if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
    return a * b;
}

uint64_t RecordSectors(const DriveGeometry& geometry) noexcept
{
    return SaturatingProduct(SaturatingProduct(geometry.cylinders, geometry.heads), geometry.sectorsPerTrack);
}

void StandardTranslation(DriveGeometry* geometry, uint64_t sectors) noexcept
{
    geometry->heads = 255;
    geometry->sectorsPerTrack = 63;
    geometry->cylinders = sectors / (255u * 63u);
}

}  // namespace

bool InfoIdListContains(const InfoId* list, InfoId id) noexcept
{
    if (list == nullptr) return false;
    for (; *list != 0; ++list)
        if (*list == id) return true;
    return false;
}

bool CopyInfos(IRInfos* source, IRInfosRW* target, uint32_t flags, const InfoId* list) noexcept
{
    if (source == nullptr || target == nullptr) return false;

    CADynArray<SDescriptor> descriptors;
    ReadDescriptors(source, 3, descriptors);
    CADynArray<InfoId> present;
    CValueBuffer buffer;
    for (const SDescriptor& descriptor : descriptors) {
        if (!PassesListFilter(flags, list, descriptor.id)) continue;
        if ((flags & kCopyInfosDeleteMissing) != 0) present.Append(descriptor.id);
        if ((flags & kCopyInfosOverwrite) == 0 && target->GetInfo(descriptor.id, CBufRef())) continue;
        unsigned char* bytes = buffer.Get(descriptor.size);
        if (bytes == nullptr) continue;
        if (!source->GetInfo(descriptor.id, CBufRef(bytes, descriptor.size))) continue;
        // Copies are plain stored values that keep their key bits.
        target->SetInfo(descriptor.id, CBufRef(bytes, descriptor.size), descriptor.flags & 0xFE, 0);
    }

    if ((flags & kCopyInfosDeleteMissing) != 0) {
        CADynArray<SDescriptor> targetIds;
        ReadDescriptors(target, 1, targetIds);
        for (const SDescriptor& descriptor : targetIds) {
            if (PassesListFilter(flags, list, descriptor.id) && !ArrayHolds(present, descriptor.id))
                target->DeleteInfo(descriptor.id, 0, 0);
        }
    }
    return true;
}

bool CompareInfos(IRInfos* a, IRInfos* b, uint32_t flags, const InfoId* list) noexcept
{
    if (a == nullptr || b == nullptr) return a == b;

    CADynArray<SDescriptor> descriptors;
    ReadDescriptors(a, 3, descriptors);
    CADynArray<InfoId> seen;
    CValueBuffer bufferA;
    CValueBuffer bufferB;
    for (const SDescriptor& descriptor : descriptors) {
        const InfoId id = descriptor.id;
        if (!PassesListFilter(flags, list, id)) continue;
        if ((flags & kCompareInfosExact) != 0 && !seen.Append(id)) return false;
        const uint32_t sizeB = b->GetInfoSize(id);
        if (sizeB == kInfoSizeAbsent) {
            if ((flags & kCompareInfosAllPresent) != 0 || id == DI_COMPUTERS) return false;
            continue;
        }
        if (sizeB != descriptor.size) return false;
        if (sizeB == 0) continue;
        unsigned char* bytesA = bufferA.Get(sizeB);
        unsigned char* bytesB = bufferB.Get(sizeB);
        if (bytesA == nullptr || bytesB == nullptr) return false;
        if (!a->GetInfo(id, CBufRef(bytesA, sizeB))) continue;
        if (!b->GetInfo(id, CBufRef(bytesB, sizeB)) || std::memcmp(bytesA, bytesB, sizeB) != 0) return false;
    }

    if ((flags & kCompareInfosExact) != 0) {
        CADynArray<SDescriptor> idsB;
        ReadDescriptors(b, 1, idsB);
        for (const SDescriptor& descriptor : idsB)
            if (PassesListFilter(flags, list, descriptor.id) && !ArrayHolds(seen, descriptor.id)) return false;
    }
    return true;
}

void DeleteInfos(IRInfosRW* object, const InfoId* list) noexcept
{
    if (object == nullptr || list == nullptr) return;
    for (; *list != 0; ++list) object->DeleteInfo(*list, 0, 0);
}

uint32_t GetDefaultSectorSize(uint32_t osDriveType) noexcept
{
    return osDriveType == 3 || osDriveType == 5 ? 2048 : 512;
}

uint32_t GetDriveSectorSize(IRInfos* object) noexcept
{
    if (object == nullptr) return 512;
    uint32_t sectorSize = 0;
    if (QueryInfoDword(object, DI_SECSIZE, sectorSize) && sectorSize >= 512 && sectorSize <= 65536) return sectorSize;
    uint32_t driveType = 0;
    if (QueryInfoDword(object, DI_OS_DRIVE_TYPE, driveType) && driveType != 0) return GetDefaultSectorSize(driveType);
    return 512;
}

bool ReadDriveGeometry(IRInfos* object, InfoId id, DriveGeometry* geometry) noexcept
{
    if (object == nullptr || geometry == nullptr) return false;
    const uint32_t size = object->GetInfoSize(id);
    if (size == kInfoSizeAbsent) return false;
    unsigned char record[kDriveGeometryRecordSize] = {};
    if (size != 0) {
        // A longer value is read whole and cut; a shorter one reads as its
        // bytes followed by zeros.
        CValueBuffer buffer;
        unsigned char* bytes = buffer.Get(size);
        if (bytes == nullptr || !object->GetInfo(id, CBufRef(bytes, size))) return false;
        std::memcpy(record, bytes, size < sizeof record ? size : sizeof record);
    }
    geometry->cylinders = LoadLittleEndian(record, 8);
    geometry->heads = uint32_t(LoadLittleEndian(record + 8, 4));
    geometry->sectorsPerTrack = uint32_t(LoadLittleEndian(record + 12, 4));
    geometry->bytesPerSector = uint32_t(LoadLittleEndian(record + 16, 4));
    return true;
}

void GetDriveGeometry(IRInfos* object, DriveGeometry* geometry, bool* found) noexcept
{
    if (found != nullptr) *found = false;
    if (geometry == nullptr) return;
    if (object == nullptr) {
        *geometry = DriveGeometry{1024, 255, 63, 512};
        return;
    }

    const uint32_t sectorSize = GetDriveSectorSize(object);
    DriveGeometry record{};
    InfoId kind = 0;
    for (InfoId id : {DI_GEOMETRY_BIOS, DI_GEOMETRY_OS, DI_GEOMETRY_DEV}) {
        if (ReadDriveGeometry(object, id, &record)) {
            kind = id;
            break;
        }
    }
    if (kind == 0) {
        *geometry = DriveGeometry{1024, 255, 63, sectorSize};
        return;
    }
    if (found != nullptr) *found = true;

    uint64_t size = 0;
    QueryInfoQword(object, DI_SIZE, size);
    const uint64_t sectors = size / sectorSize;
    const uint64_t n = sectors != 0 ? sectors : RecordSectors(record);

    if (kind == DI_GEOMETRY_DEV) {
        // The device's own geometry translated to the BIOS form: 63 sectors
        // per track and the smallest usual head count that keeps the drive
        // within 1024 cylinders.
        uint32_t heads = 255;
        for (uint32_t candidate : {4u, 8u, 16u, 32u, 64u, 128u}) {
            if (candidate >= record.heads && n / (uint64_t(candidate) * 63) <= 1024) {
                heads = candidate;
                break;
            }
        }
        record.sectorsPerTrack = 63;
        record.heads = heads;
        record.cylinders = n / (uint64_t(heads) * 63);
    } else if (record.sectorsPerTrack == 0 || record.sectorsPerTrack > 63 || record.heads == 0 || record.heads > 255) {
        StandardTranslation(&record, n);
    }

    if (record.bytesPerSector == 0) record.bytesPerSector = sectorSize;
    if (record.cylinders == 0 && record.heads != 0 && record.sectorsPerTrack != 0) {
        const uint64_t cylinders = sectors / (uint64_t(record.heads) * record.sectorsPerTrack);
        record.cylinders = cylinders < 1024 ? cylinders : 1024;
    }
    *geometry = record;
}

void CheckGeometry(DriveGeometry* geometry, uint64_t sectors, bool limit) noexcept
{
    if (geometry == nullptr) return;
    bool usable = geometry->sectorsPerTrack >= 1 && geometry->sectorsPerTrack <= 63 && geometry->heads >= 1 &&
                  geometry->heads <= 255;
    if (usable && limit) usable = RecordSectors(*geometry) <= 0x1000000;
    if (!usable) StandardTranslation(geometry, sectors);
}
