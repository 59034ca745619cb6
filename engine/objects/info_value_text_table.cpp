// The id lists by which info values are shown as text. Each list ends
// with 0.
#include "engine/objects/info_value_text.h"

// Ids shown as "0x%x" with the first 32 bits.
const InfoId kHexInfoIds[] = {
    DI_DRV_OBJ_UID,
    DI_DRV_INST_UID,
    DI_PART_SCAN_UID,
    DI_PART_BASIC_SYSCODE,
    DI_PART_BSD_TYPE,
    DI_LDM_DISK_ID,
    DI_LDM_PART_ID,
    DI_LDM_COMP_ID,
    DI_LDM_VOL_ID,
    DI_LDM_OBJ_ID,
    DI_BOOTCRC32,
    DI_COMP_IMG_CALLBACK,
    DI_COMP_IMG_DATA_TODO,
    DI_DRV_REL_UID,
    DI_W9X_THIS_DCB,
    DI_W9X_PHYS_DCB,
    DI_LINUX_SIG,
    DI_UFS_VER,
    DI_UFS_CGMASK,
    DI_NTFS_MFT_FLAG,
    DI_FILE_UNIX_MODE,
    DI_MACOS_TYPE_ID,
    DI_MACOS_CREATOR_ID,
    DI_PART_LAYOUTS,
    DI_PART_LAYOUT_DETECT,
    DI_PART_LAYOUT_FORCE,
    DI_OP_BACKUP_FLAGS,
    DI_IMG_SNAP_SYSERR,
    DI_IMG_SNAP_USED,
    DI_OP_BACKUP_SNAP,
    DI_REC_PART_UID,
    DI_OP_COPYPART_MBR_OPTS_SELECTED,
    DI_OP_COPYPART_MBR_OPTS_AVALAIBLE,
    DI_BL_RAID_TABLE_ERR,
    DI_IO_TRIES,
    DI_FSENUM_UID,
    DI_PART_LAYOUT_BY,
    DI_EXT2_FEAT_COMPATIBLE,
    DI_EXT2_FEAT_INCOMPATIBLE,
    DI_EXT2_FEAT_ROCOMPATIBLE,
    DI_DDI_OBJ_UID,
    DI_BASIC_DISK_ID,
    0,
};

// Ids shown as "%d" with the first 32 bits.
const InfoId kDecimalInfoIds[] = {
    DI_ARR_IDX,
    DI_PAR_COUNT,
    DI_PART_PAR_NUM_SYS,
    DI_PART_PAR_NUM_NT,
    DI_PART_PAR_NUM_UNIX,
    DI_PART_VOL_NUM,
    DI_SECSIZE,
    DI_OP_IDX,
    DI_PHYS_NUM_SYS,
    DI_IO_REBUILDING,
    DI_IO_REBUILD_NO_READ,
    DI_IMG_OBJ_NUM,
    DI_FIRST_DATA_CLUSTER,
    DI_OP_PROGRESS,
    DI_REAL_TOTAL_DUR,
    DI_OP_DURATION,
    DI_TOTAL_DURATION,
    DI_IMG_IO_OBJ_TYPE,
    DI_IMAGE_TYPE,
    DI_IMG_COUNTER,
    DI_PART_CREATE_ALIGN,
    DI_HFS_TYPE_BITS,
    DI_HFSP_VERSION,
    DI_FAT_BITS,
    DI_FAT_ROOT_CLUST,
    DI_FAT_FAT_COUNT,
    DI_FAT_FAT_ACTIVE,
    DI_FAT_VER_MAJOR,
    DI_FAT_VER_MINOR,
    DI_NTFS_SEC_SIZE,
    DI_UFS_FRAG_COUNT,
    DI_UFS_NCG,
    DI_UFS_IPG,
    DI_UFS_FPG,
    DI_UFS_SBlkNo,
    DI_UFS_CBlkNo,
    DI_UFS_IBlkNo,
    DI_UFS_DBlkNo,
    DI_UFS_INODE_FMT,
    DI_UFS_IS_CLEAN,
    DI_EXT2_BLOCKS,
    DI_EXT2_INODES,
    DI_EXT2_BLOCKS_PER_GROUP,
    DI_EXT2_INODES_PER_GROUP,
    DI_EXT2_FIRST_INODE,
    DI_EXT2_INODE_SIZE,
    DI_EXT2_SBLOCK_GROUP_NUM,
    DI_EXT2_REV_LEVEL,
    DI_EXT2_MINOR_REV_LEVEL,
    DI_EXT2_CREATOR_OS,
    DI_EXT2_MOUNT_COUNT,
    DI_EXT2_MAJOR_VER,
    DI_W9X_HBW9_NUM,
    DI_W9X_LOG_NUM,
    DI_W9X_EINT13_REV,
    DI_LINUX_SECS,
    DI_UFS_CONTIGSUMSIZE,
    DI_FILE_OWNER_ID,
    DI_FILE_GROUP_ID,
    DI_HFS_EMBED_START_BLK,
    DI_HFS_EMBED_BLK_COUNT,
    DI_BL_RAID_TYPE,
    DI_OP_BACKUP_COMPR,
    DI_IMG_SNAP_RES,
    DI_OP_WIPE_METHOD,
    DI_BL_RAID_56RS_ORDER,
    DI_BL_RAID_6XOR_ORDER,
    DI_OP_IGNORED_READ,
    DI_OP_IGNORED_WRITE,
    DI_EXT2_GROUP_DESCR_SIZE,
    DI_EXT2_RESERVED_GDT_BLK,
    DI_EXT2_FIRST_META_BG,
    DI_PART_MBR_OFS_TABLE,
    DI_PART_LAYOUT_SEC_SIZE,
    DI_OP_COPYPART_MBR_DISK_ID_COLL,
    DI_IMAGE_USE_VFS,
    0,
};

// Ids shown as signed 64-bit decimals.
const InfoId kInt64InfoIds[] = {
    DI_VOL_USED_CLUSTERS,  DI_VOL_MAX_USED_CLUST, DI_NTFS_XP_SELF_NUM,
    DI_NTFS_ASSUMED_NUM,   DI_NTFS_PARENT_NUM,    MakeInfoId("FSNT", 8),
    MakeInfoId("FSCO", 6), DI_COMP_IMG_UID,       0,
};

// Ids shown as bytes and sectors.
const InfoId kSizeInfoIds[] = {
    DI_SIZE,
    DI_WNT_VOL_SIZE,
    DI_PART_PAR_OFS,
    DI_PART_SIZE,
    DI_DISK_OFFSET,
    DI_PART_VOL_OFS,
    DI_PART_PAR_OFS_MIN,
    DI_PART_PAR_OFS_MAX,
    DI_CLUSTER_SIZE,
    DI_VOLUME_SIZE,
    DI_VOL_CONTAINER_MIN,
    DI_VOL_CONTAINER_MAX,
    DI_ZERO_CLUSTER_OFS,
    DI_OP_PART_SIZE_MIN,
    DI_OP_PART_SIZE_MAX,
    DI_OS_OBJ_SIZE,
    DI_FORCE_SIZE,
    DI_FAT_FAT_POS,
    DI_FAT_FAT_SIZE,
    DI_FAT_SEC_SIZE,
    DI_NTFS_MFT_REC_SIZE,
    DI_NTFS_MFT_MAIN_POS,
    DI_NTFS_MFT_MIRR_POS,
    DI_NTFS_IDX_BLOCK_SIZE,
    DI_FAT_ROOT_OFS,
    DI_FAT_ROOT_SIZE,
    DI_UFS_BLOCK_SIZE,
    DI_EXT2_FIRST_SB_OFS,
    DI_UFS_CGOFFSET,
    DI_HFS_VOL_BM_START_SEC,
    DI_HFS_VOL_BM_SEC_COUNT,
    DI_BL_RAID_BLOCK_SIZE,
    0,
};

// Ids narrow texts.
const InfoId kNarrowTextInfoIds[] = {
    DI_UNIX_PHYS_DEV,
    0,
};

// Ids narrow texts on lines of their own.
const InfoId kNarrowLinesInfoIds[] = {
    DI_SYS_STARTUP_LOG, DI_SYS_EXEC_LOG, DI_SYS_HARDWARE, DI_SYS_OS_DEVS, 0,
};

// Ids UTF-16 texts.
const InfoId kWideTextInfoIds[] = {
    DI_NAME,         DI_OS_OBJ_NAME,
    DI_FSNAME,       DI_NT_OBJECT,
    DI_NT_PART_OBJ,  DI_NT_VOL_NAME,
    DI_DRIVER_NAME,  DI_COMP_HARDW,
    DI_COMP_OS,      DI_OP_STATUS_TXT,
    DI_COMP_DESCR,   DI_UFS_LAST_MOUNT_POINT,
    DI_MAC_FIRMWARE, 0,
};

// Ids UTF-16 texts on lines of their own.
const InfoId kWideLinesInfoIds[] = {
    DI_API_UNICODE,
    DI_SYS_VFS_DEVS,
    0,
};

// Ids NUL-separated UTF-16 texts.
const InfoId kMultiStringInfoIds[] = {
    DI_MOUNTPOINTS,
    DI_PART_WARNS,
    DI_SWAP_NAMES,
    0,
};

// Ids lists of 32-bit numbers.
const InfoId kNumberListInfoIds[] = {
    DI_PARENTS,
    DI_CHILDREN,
    DI_EQUALS,
    DI_COMPUTERS,
    DI_COMP_IMG_SESSIONS,
    DI_PART_BOOTCODE_CRCS,
    DI_REC_PART_MATCH_IDX,
    0,
};

// Ids GUIDs in stored byte order.
const InfoId kGuidInfoIds[] = {
    DI_LDM_DISK_GUID,
    DI_LDM_HOST_GUID,
    DI_LDM_DISKGROUP_GUID,
    DI_LDM_VOL_GUID,
    DI_PART_GPT_GUID,
    DI_PART_GPT_TYPE_GUID,
    0,
};

// Ids file times.
const InfoId kTimeInfoIds[] = {
    DI_HFS_TIME_CREATE, DI_HFS_TIME_MODIFY,     DI_HFS_TIME_BACKUP,
    DI_HFS_TIME_CHECK,  DI_UFS_LAST_WRITE_TIME, DI_EXT2_TIME_MOUNT,
    DI_EXT2_TIME_WRITE, DI_EXT2_TIME_CHECK,     0,
};

// Ids HFS fork records.
const InfoId kHfsForkInfoIds[] = {
    DI_HFS_FORK_ALLOCATION, DI_HFS_FORK_EXTENTS, DI_HFS_FORK_CATALOG, DI_HFS_FORK_ATTRBUTES, DI_HFS_FORK_STARTUP, 0,
};

// Bits of DI_FLAGS in the order they are shown; ends with {0, nullptr}.
const InfoFlagName kInfoFlagNames[] = {
    {0x1, u"Delayed,"},           {0x4, u"Constant,"},
    {0x10, u"NoDrvCtrl,"},        {0x20, u"NoComputer,"},
    {0x40, u"TreeParentNoRel,"},  {0x80, u"TreeComputerNoRel,"},
    {0x100, u"Depends,"},         {0x400, u"Aggregate,"},
    {0x800, u"DupeCheck,"},       {0x4000, u"Del on empty parents,"},
    {0x8000, u"NameAdjustable,"}, {0x40000, u"HaveVol,"},
    {0x80000, u"NoPartIfVol,"},   {0x10000, u"HaveWinPart,"},
    {0x100000, u"HaveBSDPart,"},  {0, nullptr},
};
