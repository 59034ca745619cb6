// Whether a boot record's layout agrees with the folders it reads. A
// record with one field off (a cluster size, a root entry count, a FAT
// count, an exFAT heap offset) still parses, and read as it stands it puts
// every file at other bytes. Its own folders tell: a FAT12/16/32
// subfolder's first cluster begins with "." naming that cluster and ".."
// naming its parent (0 or the root cluster), and an exFAT root holds the
// allocation bitmap and up-case table entries. A FAT12/16/32 layout is
// taken unless two or more subfolders of its root were checked and none
// agrees (a single one that disagrees may be a folder whose first cluster
// was overwritten); an exFAT layout only where its root holds both.
#pragma once

#include "engine/fat/fat_params.h"

class IRIO;

bool FoldersAgreeWithLayout(IRIO* volume, const SFatParams& params) noexcept;

// The first clusters of the live subfolders a FAT12/16/32 root's bytes
// name (FAT32: both halves), at most `limit`, into out; their count.
uint32_t RootSubfolderClusters(const uint8_t* root, uint32_t bytes, bool fat32, uint32_t* out, uint32_t limit) noexcept;
// Whether a root's bytes name no file or folder, live or deleted: nothing
// but a volume label (and exFAT's bitmap, up-case and label entries), as a
// formatter leaves it.
bool RootNamesNothing(const uint8_t* root, uint32_t bytes, bool exFat) noexcept;
// The most subfolders of a root a layout is checked against.
constexpr uint32_t kLayoutFoldersChecked = 8;
// Whether the folders checked and agreeing leave a layout standing.
inline bool LayoutStands(uint32_t checked, uint32_t agreed) noexcept { return checked < 2 || agreed > 0; }
