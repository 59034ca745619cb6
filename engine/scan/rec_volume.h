// What a recognised partition (one an analysis published) carries about
// itself, read back from its infos, and the references its file-system
// plug-in needs to list it from the scan's evidence: the drive array, the
// parent drive with its scan groups and IRIO, and the candidates of its
// sibling partitions.
#pragma once

#include <cstdint>

#include "engine/drives/drive_array.h"
#include "engine/io/irio.h"
#include "engine/objects/infos.h"
#include "engine/runtime/dyn_array.h"
#include "engine/scan/fs_analyzer.h"
#include "engine/scan/scan_interfaces.h"

// The common part of a candidate from DI_RECOGNIZED, DI_FS_TYPE,
// DI_VOLUME_LABEL, DI_REC_PART_UID, DI_PART_PAR_OFS, DI_PART_SIZE and
// DI_REC_PART_MATCH_IDX; false when a required one is missing. The label is
// kept in `labels`.
bool ReadCandidateInfos(CRecPart& record, CRecPartLabels& labels, IRInfos* infos) noexcept;

// A fresh candidate: a new id, no match, nothing known.
void InitCandidate(CRecPart& record, uint32_t type) noexcept;

// The references of one recognised partition; all released on destruction.
struct SRecVolumeRefs {
    IRDriveArray* array = nullptr;
    int32_t parentIndex = -1;
    IRInfos* parentInfos = nullptr;
    IRScanItems* parentItems = nullptr;
    IRIO* parentIo = nullptr;
    CADynArray<uint32_t> children;

    SRecVolumeRefs() = default;
    SRecVolumeRefs(const SRecVolumeRefs&) = delete;
    SRecVolumeRefs& operator=(const SRecVolumeRefs&) = delete;
    ~SRecVolumeRefs();
    // The infos of the parent's child at index i of `children` (a new
    // reference), or null.
    IRInfos* Child(uint32_t i) noexcept;
};

// Fills the references from the FS object; false when any is missing.
bool ReadRecVolumeRefs(SRecVolumeRefs& refs, IRInfos* fsObject) noexcept;

// The recognised-volume record of one file system: its own candidate, the
// references and the complete candidates of the parent's children (the
// partition itself included), read by `readParams` after the common part.
template <class Part>
struct TRecVolume {
    Part own;
    SRecVolumeRefs refs;
    CADynArray<Part> siblings;
    // The candidates' labels, valid while the record lives.
    CRecPartLabels labels;
};

template <class Part, class ReadParams>
bool ReadRecVolume(TRecVolume<Part>& volume, IRInfos* fsObject, ReadParams readParams) noexcept
{
    if (fsObject == nullptr || !ReadCandidateInfos(volume.own.rec, volume.labels, fsObject) ||
        !readParams(volume.own, fsObject))
        return false;
    if (!ReadRecVolumeRefs(volume.refs, fsObject)) return false;
    for (uint32_t i = 0; i < volume.refs.children.Count(); ++i) {
        IRInfos* child = volume.refs.Child(i);
        if (child == nullptr) continue;
        Part sibling;
        if (ReadCandidateInfos(sibling.rec, volume.labels, child) && readParams(sibling, child))
            volume.siblings.Append(sibling);
        child->Release();
    }
    return true;
}
