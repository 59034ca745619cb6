#include "engine/scan/volume_space.h"

#include <cstring>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_relations.h"
#include "engine/io/irio.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/interface_ids.h"
#include "engine/runtime/dyn_array.h"
#include "engine/scan/fs_analyzer.h"

namespace {

// Objects stack a few levels deep (volume, partition, disk, image file).
constexpr uint32_t kMaxLevels = 16;

bool Has(IRInfos* infos, InfoId id) noexcept { return infos->GetInfoSize(id) != kInfoSizeAbsent; }

// Whether the object is read from one disk of a dynamic disk group: the
// first of its parents, level by level, is a disk the dynamic-disk scanner
// marked (its private header read, or its database found damaged) before
// any volume or component the group's database built (read through the
// whole set).
bool OnOneDynamicDisk(IRInfos* fsObject) noexcept
{
    if_ptr<IRInterface> part(fsObject->QueryInterface(IID_IRDriveArray));
    auto* array = static_cast<IRDriveArray*>(part.get());
    if (array == nullptr) return false;
    if_ptr<IRInfos> at(static_cast<IRInfos*>(fsObject->QueryInterface(IID_IRInfos)));
    for (uint32_t level = 0; at && level < kMaxLevels; ++level) {
        uint32_t type = 0;
        if (QueryInfoDword(at.get(), DI_LDM_OBJ_TYPE, type) && (type == kLdmObjVolume || type == kLdmObjComponent))
            return false;
        if (Has(at.get(), DI_LDM_DISK_GUID) || Has(at.get(), DI_LDM_DB_DAMAGED)) return true;
        CADynArray<uint32_t> parents;
        if (!ReadInfoIndexList(at.get(), DI_PARENTS, parents) || parents.Count() == 0) return false;
        at.attach(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(parents[0]), IID_IRInfos)));
    }
    return false;
}

}  // namespace

bool ReadVolumeSpace(IRInfos* fsObject, VolumeSpace* space) noexcept
{
    VolumeSpace facts;
    if (space != nullptr) *space = facts;
    if (fsObject == nullptr) return false;
    // Its size among its facts, else what its data holds (asked only then:
    // it may open the device).
    uint64_t size = 0;
    if (QueryInfoQword(fsObject, DI_SIZE, size) && int64_t(size) > 0) {
        facts.held = int64_t(size);
    } else {
        if_ptr<IRInterface> part(fsObject->QueryInterface(IID_IRIO));
        if (auto* io = static_cast<IRIO*>(part.get())) facts.held = io->GetSize();
    }
    if (facts.held <= 0) return false;
    uint8_t recognized[kRecognizedSize];
    if (QueryInfoQword(fsObject, DI_VOLUME_SIZE, size) && int64_t(size) > 0) {
        facts.stated = int64_t(size);
    } else if (fsObject->GetInfoSize(DI_RECOGNIZED) == kRecognizedSize &&
               fsObject->GetInfo(DI_RECOGNIZED, CBufRef(recognized, kRecognizedSize))) {
        uint32_t bootEvidence = 0;
        std::memcpy(&bootEvidence, recognized + kRecognizedBootEvidence, 4);
        std::memcpy(&facts.stated, recognized + kRecognizedSizeEstimate, 8);
        if (facts.stated < 0) facts.stated = 0;
        facts.guessed = bootEvidence == 0;
    }
    facts.dynamicDisk = OnOneDynamicDisk(fsObject);
    if (space != nullptr) *space = facts;
    return true;
}

bool VolumeBeyondItsSpace(IRInfos* fsObject, VolumeSpace* space) noexcept
{
    VolumeSpace facts;
    const bool read = ReadVolumeSpace(fsObject, &facts);
    if (space != nullptr) *space = facts;
    return read && (facts.Beyond() || facts.MaySpreadOverMembers());
}
