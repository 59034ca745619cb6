// The name tables of the small info enumerations.
#include <cstddef>

#include "engine/objects/object_types.h"
#include "engine/objects/object_names.h"

namespace {

const NameTableRow kFsTypeRows[] = {
    {16, u"NTFS"},      {32, u"FAT12"},        {33, u"FAT16"},       {34, u"FAT32"},   {35, u"exFAT"},
    {36, u"BitLocker"}, {48, u"Ext2"},         {49, u"Ext3"},        {50, u"Ext4"},    {64, u"UFS1"},
    {65, u"UFS2"},      {80, u"HFS"},          {81, u"HFS+"},        {82, u"HFSX"},    {96, u"ISO9660"},
    {112, u"CPIO"},     {4096, u"ExtraFiles"}, {4097, u"ScanItems"}, {4098, u"Debug"},
};

const NameTableRow kPartSchemeRows[] = {
    {1, u"MBR"}, {2, u"BSD"}, {4, u"GPT"}, {8, u"Apple"}, {16, u"LDM/MBR"}, {32, u"LDM/GPT"},
};

const NameTableRow kRaidSchemeRows[] = {
    {0, u"EVENODD"},
    {1, u"Raid DP"},
    {2, u"X-Code(2)"},
    {3, u"X-Code(3)"},
};

const NameTableRow kCodePageKindRows[] = {
    {0, u"OEM"},
    {1, u"Utf8"},
};

const NameTableRow kBusTypeRows[] = {
    {0, u"Unknown"}, {1, u"IDE/ATA"}, {2, u"IDE/ATAPI"},  {3, u"SCSI"},          {4, u"Floppy"},
    {5, u"USB"},     {6, u"1394"},    {7, u"SSA"},        {8, u"FibreChannel"},  {9, u"RAID"},
    {10, u"SMART"},  {11, u"ABIOS"},  {12, u"SerialATA"}, {13, u"SerialATA-II"}, {14, u"DDI"},
};

const OperationCodeRow kOperationCodeRows[] = {
    {0x42410001, "BACKUP_PART"},      {0x42410002, "BACKUP_DISK"},    {0x42410008, "CHECK_IMAGE"},
    {0x42410009, "READ_OBJECT"},      {0x4241000A, "WIPE_OBJECT"},    {0x4241000B, "COPY_OBJECT"},
    {0x434F0001, "COPY_PART"},        {0x4E410001, "QUILLERY"},       {0x4E410002, "DRIVE_ENUM"},
    {0x50410001, "DELETE_LAYOUT"},    {0x50410002, "CREATE_PART"},    {0x50410003, "DELETE_PART"},
    {0x50410004, "CHANGE_PART"},      {0x50410011, "COPY_MBR"},       {0x50410012, "MBR_SET_DISK_ID"},
    {0x50490001, "MAKE_PLAIN_IMAGE"}, {0x52470001, "SCAN_OBJ"},       {0x52470002, "FIND_PARTS"},
    {0x53490001, "SCAN_INFO_OPEN"},   {0x53490002, "SCAN_INFO_SAVE"},
};

const MessageNameRow kObjTypeRows[] = {
    {kObjTypeDevice, 45316},         // Device
    {kObjTypeOsFile, 45317},         // OS File
    {kObjTypeComputer, 45337},       // Computer
    {kObjTypePhysicalDrive, 45318},  // Physical Drive
    {kObjTypeVolume, 45319},         // Volume
    {kObjTypePartition, 45320},      // Partition
    {kObjTypeVolumeSet, 45321},      // Volume Set
    {kObjTypeMirror, 45322},         // Mirror
    {kObjTypeEmptySpace, 45354},     // Empty Space
    {kObjTypeRaid, 45324},           // RAID
};

const MessageNameRow kDeviceTypeRows[] = {
    {1, 45325},  // Disk
    {2, 45326},  // WORM
    {3, 45327},  // CDROM
    {4, 45328},  // Optical
    {5, 45329},  // Changer
    {6, 45330},  // Floppy
    {7, 45331},  // RAM Disk
};

const MessageNameRow kComputerTypeRows[] = {
    {1, 45338},  // Local Computer
    {2, 45339},  // Remote Computer
    {3, 45340},  // Image
};

const MessageNameRow kLdmObjTypeRows[] = {
    {1, 45332},  // LDM Partition
    {2, 45333},  // LDM Component
    {3, 45334},  // LDM Volume
    {4, 45335},  // LDM Disk
};

const MessageNameRow kPartKindRows[] = {
    {1, 45341},  // Active
    {2, 45342},  // Primary
    {3, 45343},  // Logical
};

// RAID5 with delay came later than the RAID6 levels: its message number
// follows theirs.
const MessageNameRow kRaidLevelRows[] = {
    {0, 45364},  // RAID0 (Stripe set)
    {1, 45365},  // RAID4
    {2, 45366},  // RAID5
    {3, 45369},  // RAID5 With Delay
    {4, 45367},  // RAID6 / Reed-Solomon
    {5, 45368},  // RAID6 / Vertical Xor
};

const MessageNameRow kRaidLayoutRows[] = {
    {0, 45360},  // Left Synchronous (Standard)
    {1, 45361},  // Left Asynchronous (Continuous)
    {2, 45362},  // Right Synchronous
    {3, 45363},  // Right Asynchronous
};

template <typename Row, size_t N>
constexpr NameTable<Row> TableOf(const Row (&rows)[N]) noexcept
{
    return {rows, uint32_t(N)};
}

}  // namespace

const NameTable<NameTableRow> kFsTypeNameTable = TableOf(kFsTypeRows);
const NameTable<NameTableRow> kPartSchemeNameTable = TableOf(kPartSchemeRows);
const NameTable<NameTableRow> kRaidSchemeNameTable = TableOf(kRaidSchemeRows);
const NameTable<NameTableRow> kCodePageKindNameTable = TableOf(kCodePageKindRows);
const NameTable<NameTableRow> kBusTypeNameTable = TableOf(kBusTypeRows);
const NameTable<OperationCodeRow> kOperationCodeNameTable = TableOf(kOperationCodeRows);
const NameTable<MessageNameRow> kObjTypeMessageTable = TableOf(kObjTypeRows);
const NameTable<MessageNameRow> kDeviceTypeMessageTable = TableOf(kDeviceTypeRows);
const NameTable<MessageNameRow> kComputerTypeMessageTable = TableOf(kComputerTypeRows);
const NameTable<MessageNameRow> kLdmObjTypeMessageTable = TableOf(kLdmObjTypeRows);
const NameTable<MessageNameRow> kPartKindMessageTable = TableOf(kPartKindRows);
const NameTable<MessageNameRow> kRaidLevelMessageTable = TableOf(kRaidLevelRows);
const NameTable<MessageNameRow> kRaidLayoutMessageTable = TableOf(kRaidLayoutRows);
