// The raw checks of file-system and partitioning structures that the
// built-in file-type table binds to its Metadata rows (FAT library
// registration hands them over; the file-type library never links this
// one). Each has the file-type check form: data at the sector examined,
// the match to fill, and the head flag; each answers false at once when
// the head flag is false, the data is missing or too short. On success the
// type found, weight 2^10 (the MBR check 2^8) and no size are written.
#pragma once

#include "engine/filetypes/file_type.h"

bool CheckFatBootSector(CBufRef data, FileTypeMatch* result, bool head) noexcept;
bool CheckFatTable(CBufRef data, FileTypeMatch* result, bool head) noexcept;
bool CheckFatDirEntry(CBufRef data, FileTypeMatch* result, bool head) noexcept;
bool CheckExtSuperBlock(CBufRef data, FileTypeMatch* result, bool head) noexcept;
bool CheckUfsSuperBlock(CBufRef data, FileTypeMatch* result, bool head) noexcept;
bool CheckHfsVolumeHeader(CBufRef data, FileTypeMatch* result, bool head) noexcept;
bool CheckHfsBTreeNode(CBufRef data, FileTypeMatch* result, bool head) noexcept;
bool CheckMasterBootRecord(CBufRef data, FileTypeMatch* result, bool head) noexcept;
bool CheckBsdSliceTable(CBufRef data, FileTypeMatch* result, bool head) noexcept;

// Hands the nine checks to the built-in check slots of their rows.
void RegisterFsStructChecks() noexcept;
