/*
 * Rebuilds what a file-system plug-in needs to list a recognised partition: the candidate fields
 * stored in its infos, and references to the drive array and the parent drive. ReadRecVolume
 * drives both readers, first for the partition itself, then through Child for its siblings. The
 * references collect in one SRecVolumeRefs, whose destructor gives them back.
 */
#include "engine/scan/rec_volume.h"

#include "engine/drives/drive_relations.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/interface_ids.h"

namespace {

template <class T>
T* QueryPart(IRInterface* object, InterfaceId id) noexcept
{
    // The answer is a reference the caller owns; the destructor of SRecVolumeRefs releases those
    // kept there.
    return object != nullptr ? static_cast<T*>(object->QueryInterface(id)) : nullptr;
}

}  // namespace

bool ReadCandidateInfos(CRecPart& record, CRecPartLabels& labels, IRInfos* infos) noexcept
{
    if (infos == nullptr) return false;
    uint8_t recognized[kRecognizedSize];
    // The exact size is demanded because the copies below read at fixed offsets.
    if (infos->GetInfoSize(DI_RECOGNIZED) != kRecognizedSize ||
        !infos->GetInfo(DI_RECOGNIZED, CBufRef(recognized, kRecognizedSize)))
        return false;
    std::memcpy(&record.bootEvidence, recognized + kRecognizedBootEvidence, 4);
    std::memcpy(&record.dirEvidence, recognized + kRecognizedDirEvidence, 4);
    std::memcpy(&record.sizeEstimate, recognized + kRecognizedSizeEstimate, 8);
    // A failure from here on leaves the record partly filled, so callers use it only after true.
    if (!QueryInfoDword(infos, DI_FS_TYPE, record.type)) return false;
    record.label = u"";
    CWideCharArray label;
    if (ReadStringProperty(label, infos, DI_VOLUME_LABEL))
        SetRecPartLabel(labels, record, label.ItemAt(0), label.GetCount());
    if (!QueryInfoDword(infos, DI_REC_PART_UID, record.id)) return false;
    uint64_t start = 0;
    uint64_t extent = 0;
    if (!QueryInfoQword(infos, DI_PART_PAR_OFS, start) || !QueryInfoQword(infos, DI_PART_SIZE, extent)) return false;
    record.start = int64_t(start);
    record.extent = int64_t(extent);
    uint32_t match = 0;
    // A missing match index is no failure, unlike the id, start and size above.
    record.match = QueryInfoDword(infos, DI_REC_PART_MATCH_IDX, match) ? int32_t(match) : kMatchNone;
    return true;
}

void InitCandidate(CRecPart& record, uint32_t type) noexcept
{
    record = CRecPart{};
    record.id = NextRecPartId();
    record.match = kMatchNone;
    record.type = type;
}

SRecVolumeRefs::~SRecVolumeRefs()
{
    if (parentIo != nullptr) parentIo->Release();
    if (parentItems != nullptr) parentItems->Release();
    if (parentInfos != nullptr) parentInfos->Release();
    if (array != nullptr) array->Release();
}

IRInfos* SRecVolumeRefs::Child(uint32_t i) noexcept
{
    // The index counts within the child list, not the drive array: with children {4, 7}, i = 1
    // fetches object 7.
    if (array == nullptr || i >= children.Count()) return nullptr;
    return static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(children[i]), IID_IRInfos));
}

bool ReadRecVolumeRefs(SRecVolumeRefs& refs, IRInfos* fsObject) noexcept
{
    refs.array = QueryPart<IRDriveArray>(fsObject, IID_IRDriveArray);
    if (refs.array == nullptr) return false;
    CADynArray<uint32_t> parents;
    // Only the first listed parent is used.
    if (!ReadInfoIndexList(fsObject, DI_PARENTS, parents) || parents.Count() == 0) return false;
    refs.parentIndex = int32_t(parents[0]);
    refs.parentInfos = static_cast<IRInfos*>(refs.array->GetObject(nullptr, refs.parentIndex, IID_IRInfos));
    if (refs.parentInfos == nullptr) return false;
    refs.parentItems = QueryPart<IRScanItems>(refs.parentInfos, IID_IRScanItemsWriter);
    refs.parentIo = QueryPart<IRIO>(refs.parentInfos, IID_IRIO);
    // Early returns release nothing here; whatever was already obtained waits for the destructor.
    if (refs.parentItems == nullptr || refs.parentIo == nullptr) return false;
    // The result is ignored, so a failed read of the child list does not fail the call.
    ReadInfoIndexList(refs.parentInfos, DI_CHILDREN, refs.children);
    return true;
}
