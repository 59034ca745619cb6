// GetRecFatHandler: the FAT plug-in of the scanning framework, the plug-in
// frame over the FAT parts. Its scan part
// creates the two FAT sector scanners of every scan (their groups join the
// scan's items), its analyze part the FAT analyzer of every recognition
// run, and its file-system part lists the FAT partitions an analysis
// published: from the scan's directory items it collects the lost folders
// of the volume and hands them to the FAT enumerator.
//
// RegisterFatStartup adds the FAT handlers to the engine start-up: the FAT
// file-system handler to the file-system handlers, this plug-in to the
// scan handlers. Programs call it after the scan library's and before
// EngineStartup.
#pragma once

#include <cstdint>

#include "engine/fat/fat_analyzer.h"
#include "engine/fat/fat_enum.h"
#include "engine/scan/plugin_contracts.h"
#include "engine/scan/rec_fs_plugin.h"
#include "engine/scan/rec_volume.h"

CRRecFsPlugin& GetRecFatHandler() noexcept;

// Whether a directory item {position, size} of the drive belongs to the
// volume: 0 no; 3 inside its size estimate, 1 inside its extent only; 2 and
// 0 instead when it lies wholly in the estimated area of another volume.
using TRecFatVolume = TRecVolume<CFatRecPart>;
uint32_t DirFitsVolume(const TRecFatVolume& volume, int64_t position, int64_t size) noexcept;
// The lost-folder list of a volume from the directory items (positions on
// the drive, in group order) and their relations (-1 none).
struct SFatDirItem {
    int64_t position;
    uint32_t size;
    uint32_t bits;
    uint32_t parentCluster;
    int32_t relation;
    uint32_t selfCluster;  // the cluster its "." entry names, 0 none
};
// With the volume's bytes and no FAT, a folder's later clusters that lie
// apart are linked to the folder they continue (SFatDirRoot::next).
void CollectLostFolders(const TRecFatVolume& volume, const SFatDirItem* items, uint32_t count,
                        CADynArray<SFatDirRoot>& out, IRIO* volumeIo = nullptr) noexcept;

bool ReadFatCandidate(CFatRecPart& part, IRInfos* infos) noexcept;

bool RegisterFatStartup() noexcept;
