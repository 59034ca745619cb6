// Info ids: the 64-bit keys of info-set values.
//
// The high 32 bits are a tag of four ASCII characters, the first in the most
// significant byte ('BASE' is 0x42415345; a shorter tag is padded with a
// blank, "UFS "); the low 32 bits are an index within the tag. Id 0 is never
// stored.
#pragma once

#include <cstdint>

using InfoId = uint64_t;

// The 32-bit tag of four characters, first character highest.
constexpr uint32_t MakeInfoTag(const char (&tag)[5]) noexcept
{
    return (uint32_t(uint8_t(tag[0])) << 24) | (uint32_t(uint8_t(tag[1])) << 16) | (uint32_t(uint8_t(tag[2])) << 8) |
           uint32_t(uint8_t(tag[3]));
}

constexpr InfoId MakeInfoId(uint32_t tag, uint32_t index) noexcept { return (InfoId(tag) << 32) | index; }

constexpr InfoId MakeInfoId(const char (&tag)[5], uint32_t index) noexcept
{
    return MakeInfoId(MakeInfoTag(tag), index);
}

constexpr uint32_t InfoIdTag(InfoId id) noexcept { return uint32_t(id >> 32); }
constexpr uint32_t InfoIdIndex(InfoId id) noexcept { return uint32_t(id); }

// The pseudo tag by which every info set enumerates itself; never stored.
constexpr uint32_t kInfoTagDesc = MakeInfoTag("DESC");
static_assert(kInfoTagDesc == 0x44455343);
constexpr InfoId kInfoDescCounter = MakeInfoId(kInfoTagDesc, 0);        // 8 bytes: the change counter
constexpr InfoId kInfoDescIds = MakeInfoId(kInfoTagDesc, 1);            // 8 per value: id
constexpr InfoId kInfoDescIdsFlags = MakeInfoId(kInfoTagDesc, 2);       // 12 per value: id, flags
constexpr InfoId kInfoDescIdsFlagsSizes = MakeInfoId(kInfoTagDesc, 3);  // 16 per value: id, flags, size

// Basic properties of every engine object.
constexpr InfoId DI_FLAGS = MakeInfoId("BASE", 1);
constexpr InfoId DI_OBJ_TYPE = MakeInfoId("BASE", 8);
constexpr InfoId DI_NAME = MakeInfoId("BASE", 0x20);

// Progress of drive operations.
constexpr InfoId DI_OP_CODE = MakeInfoId("ROPI", 0x10);
constexpr InfoId DI_OP_PROGRESS = MakeInfoId("ROPI", 0x28);
constexpr InfoId DI_TOTAL_PROGRESS = MakeInfoId("ROPI", 0x29);
constexpr InfoId DI_OP_STATUS = MakeInfoId("ROPI", 0x30);
constexpr InfoId DI_OP_STATUS_TXT = MakeInfoId("ROPI", 0x31);

// The dictionary's other ids, by tag (info_id_names.h gives their names).
// 'BASE': basic properties of every engine object
constexpr InfoId DI_TYPE = MakeInfoId("BASE", 0x2);
constexpr InfoId DI_CREATE = MakeInfoId("BASE", 0x3);
constexpr InfoId DI_BUS_TYPE = MakeInfoId("BASE", 0x4);
constexpr InfoId DI_ACCESS_MODE = MakeInfoId("BASE", 0x5);
constexpr InfoId DI_VIRTUAL = MakeInfoId("BASE", 0x9);
constexpr InfoId DI_CONTROL = MakeInfoId("BASE", 0x11);
constexpr InfoId DI_IO_TRIES = MakeInfoId("BASE", 0x12);
constexpr InfoId DI_OS_OBJ_NAME = MakeInfoId("BASE", 0x21);
constexpr InfoId DI_DRIVER_NAME = MakeInfoId("BASE", 0x22);
constexpr InfoId DI_SEC_TOKEN = MakeInfoId("BASE", 0x23);
constexpr InfoId DI_QUERY_ONLY = MakeInfoId("BASE", 0x24);
constexpr InfoId DI_OS_DRIVE_TYPE = MakeInfoId("BASE", 0x25);
constexpr InfoId DI_MOUNTPOINTS = MakeInfoId("BASE", 0x28);
constexpr InfoId DI_PHYS_NUM_SYS = MakeInfoId("BASE", 0x29);
constexpr InfoId DI_SNAPSHOT_TYPE = MakeInfoId("BASE", 0x2A);
constexpr InfoId DI_RVIRTUAL_VOL = MakeInfoId("BASE", 0x2D);
constexpr InfoId DI_DMG_DRIVE = MakeInfoId("BASE", 0x2E);
constexpr InfoId DI_VOLUME_LOCKED = MakeInfoId("BASE", 0x2F);
constexpr InfoId DI_SWAP_NAMES = MakeInfoId("BASE", 0x30);
constexpr InfoId DI_NT_OBJECT = MakeInfoId("BASE", 0x40);
constexpr InfoId DI_NT_PART_OBJ = MakeInfoId("BASE", 0x41);
constexpr InfoId DI_NT_VOL_NAME = MakeInfoId("BASE", 0x42);
constexpr InfoId DI_NATIVE_NAME = MakeInfoId("BASE", 0x43);

// 'BLDM': basic-disk LDM data
constexpr InfoId DI_DISK_OFFSET = MakeInfoId("BLDM", 0x1);
constexpr InfoId DI_PAR_COUNT = MakeInfoId("BLDM", 0x2);

// 'COMP': computers and the system report
constexpr InfoId DI_COMPUTER_TYPE = MakeInfoId("COMP", 0x1);
constexpr InfoId DI_COMP_HARDW = MakeInfoId("COMP", 0x11);
constexpr InfoId DI_COMP_OS = MakeInfoId("COMP", 0x12);
constexpr InfoId DI_COMP_DESCR = MakeInfoId("COMP", 0x14);
constexpr InfoId DI_COMP_HOST = MakeInfoId("COMP", 0x18);
constexpr InfoId DI_COMP_P_IN_OUT = MakeInfoId("COMP", 0x20);
constexpr InfoId DI_COMP_ACCOUNT = MakeInfoId("COMP", 0x28);
constexpr InfoId DI_COMP_PROTO = MakeInfoId("COMP", 0x29);
constexpr InfoId DI_COMP_TCP_PORT = MakeInfoId("COMP", 0x2A);
constexpr InfoId DI_COMP_IMG_SESSIONS = MakeInfoId("COMP", 0x31);
constexpr InfoId DI_COMP_IMG_UID = MakeInfoId("COMP", 0x32);
constexpr InfoId DI_COMP_IMG_CALLBACK = MakeInfoId("COMP", 0x38);
constexpr InfoId DI_COMP_IMG_DATA_TODO = MakeInfoId("COMP", 0x39);
constexpr InfoId DI_SYS_STARTUP_LOG = MakeInfoId("COMP", 0x80);
constexpr InfoId DI_SYS_HARDWARE = MakeInfoId("COMP", 0x81);
constexpr InfoId DI_SYS_OS_DEVS = MakeInfoId("COMP", 0x82);
constexpr InfoId DI_SYS_EXEC_LOG = MakeInfoId("COMP", 0x83);
constexpr InfoId DI_SYS_VFS_DEVS = MakeInfoId("COMP", 0x90);
constexpr InfoId DI_API_UNICODE = MakeInfoId("COMP", 0xA0);
constexpr InfoId DI_COMP_SERVER = MakeInfoId("COMP", 0x1019);

// 'CTRL': control properties
constexpr InfoId DI_RW_PROP = MakeInfoId("CTRL", 0x1);
constexpr InfoId DI_PAR_USE_POS = MakeInfoId("CTRL", 0x2);

// 'CUST': the range left to custom ids
constexpr InfoId DI_CUST_MIN = MakeInfoId("CUST", 0x0);
constexpr InfoId DI_CUST_MAX = MakeInfoId("CUST", 0xFFFFFFFF);

// 'DDIS'
constexpr InfoId DI_DDI_OBJ_UID = MakeInfoId("DDIS", 0x1);

// 'DRVA': drive-array membership and relations
constexpr InfoId DI_DRV_ARRAY = MakeInfoId("DRVA", 0x1);
constexpr InfoId DI_ARR_IDX = MakeInfoId("DRVA", 0x2);
constexpr InfoId DI_PARENTS = MakeInfoId("DRVA", 0x10);
constexpr InfoId DI_CHILDREN = MakeInfoId("DRVA", 0x11);
constexpr InfoId DI_EQUALS = MakeInfoId("DRVA", 0x12);
constexpr InfoId DI_COMPUTERS = MakeInfoId("DRVA", 0x14);
constexpr InfoId DI_REL_RULES = MakeInfoId("DRVA", 0x18);
constexpr InfoId DI_DRV_OBJ_UID = MakeInfoId("DRVA", 0x20);
constexpr InfoId DI_DRV_INST_UID = MakeInfoId("DRVA", 0x21);
constexpr InfoId DI_DRV_REL_UID = MakeInfoId("DRVA", 0x22);

// 'EXT2': Ext2/3/4 parameters
constexpr InfoId DI_EXT2_FIRST_SB_OFS = MakeInfoId("EXT2", 0x3);
constexpr InfoId DI_EXT2_BLOCKS = MakeInfoId("EXT2", 0x4);
constexpr InfoId DI_EXT2_INODES = MakeInfoId("EXT2", 0x5);
constexpr InfoId DI_EXT2_BLOCKS_PER_GROUP = MakeInfoId("EXT2", 0x6);
constexpr InfoId DI_EXT2_INODES_PER_GROUP = MakeInfoId("EXT2", 0x7);
constexpr InfoId DI_EXT2_FIRST_INODE = MakeInfoId("EXT2", 0x8);
constexpr InfoId DI_EXT2_INODE_SIZE = MakeInfoId("EXT2", 0x9);
constexpr InfoId DI_EXT2_SBLOCK_GROUP_NUM = MakeInfoId("EXT2", 0xA);
constexpr InfoId DI_EXT2_REV_LEVEL = MakeInfoId("EXT2", 0xB);
constexpr InfoId DI_EXT2_MINOR_REV_LEVEL = MakeInfoId("EXT2", 0xC);
constexpr InfoId DI_EXT2_CREATOR_OS = MakeInfoId("EXT2", 0xD);
constexpr InfoId DI_EXT2_TIME_MOUNT = MakeInfoId("EXT2", 0xE);
constexpr InfoId DI_EXT2_TIME_WRITE = MakeInfoId("EXT2", 0xF);
constexpr InfoId DI_EXT2_TIME_CHECK = MakeInfoId("EXT2", 0x10);
constexpr InfoId DI_EXT2_MOUNT_COUNT = MakeInfoId("EXT2", 0x11);
constexpr InfoId DI_EXT2_VOLUME_NAME = MakeInfoId("EXT2", 0x13);
constexpr InfoId DI_EXT2_MAJOR_VER = MakeInfoId("EXT2", 0x14);
constexpr InfoId DI_EXT2_GROUP_DESCR_SIZE = MakeInfoId("EXT2", 0x15);
constexpr InfoId DI_EXT2_RESERVED_GDT_BLK = MakeInfoId("EXT2", 0x16);
constexpr InfoId DI_EXT2_FIRST_META_BG = MakeInfoId("EXT2", 0x17);
constexpr InfoId DI_EXT2_FEAT_COMPATIBLE = MakeInfoId("EXT2", 0x18);
constexpr InfoId DI_EXT2_FEAT_INCOMPATIBLE = MakeInfoId("EXT2", 0x19);
constexpr InfoId DI_EXT2_FEAT_ROCOMPATIBLE = MakeInfoId("EXT2", 0x1A);

// 'FATX': FAT and exFAT parameters
constexpr InfoId DI_FAT_BITS = MakeInfoId("FATX", 0x3);
constexpr InfoId DI_FAT_DATA_OFS = MakeInfoId("FATX", 0x4);
constexpr InfoId DI_FAT_FAT_POS = MakeInfoId("FATX", 0x5);
constexpr InfoId DI_FAT_FAT_SIZE = MakeInfoId("FATX", 0x6);
constexpr InfoId DI_FAT_FAT_COUNT = MakeInfoId("FATX", 0x7);
constexpr InfoId DI_FAT_FAT_ACTIVE = MakeInfoId("FATX", 0x8);
constexpr InfoId DI_FAT_ROOT_CLUST = MakeInfoId("FATX", 0x9);
constexpr InfoId DI_FAT_ROOT_OFS = MakeInfoId("FATX", 0xA);
constexpr InfoId DI_FAT_ROOT_SIZE = MakeInfoId("FATX", 0xB);
constexpr InfoId DI_FAT_SEC_SIZE = MakeInfoId("FATX", 0xC);
constexpr InfoId DI_FAT_VER_MAJOR = MakeInfoId("FATX", 0xD);
constexpr InfoId DI_FAT_VER_MINOR = MakeInfoId("FATX", 0xE);

// 'FSIN': volume usage
constexpr InfoId DI_VOL_USED_CLUSTERS = MakeInfoId("FSIN", 0x1);
constexpr InfoId DI_VOL_MAX_USED_CLUST = MakeInfoId("FSIN", 0x2);
constexpr InfoId DI_VOL_CONTAINER_MIN = MakeInfoId("FSIN", 0x10);
constexpr InfoId DI_VOL_CONTAINER_MAX = MakeInfoId("FSIN", 0x11);
constexpr InfoId DI_VOL_BOUNDS = MakeInfoId("FSIN", 0x20);
constexpr InfoId DI_VOL_COPY_RES = MakeInfoId("FSIN", 0x31);

// 'FSMO': Mac OS file properties
constexpr InfoId DI_MACOS_TYPE_ID = MakeInfoId("FSMO", 0x1);
constexpr InfoId DI_MACOS_CREATOR_ID = MakeInfoId("FSMO", 0x2);

// 'FSNT': NTFS file properties
constexpr InfoId DI_NTFS_MFT_FLAG = MakeInfoId("FSNT", 0x4);
constexpr InfoId DI_NTFS_XP_SELF_NUM = MakeInfoId("FSNT", 0x5);
constexpr InfoId DI_NTFS_ASSUMED_NUM = MakeInfoId("FSNT", 0x6);
constexpr InfoId DI_NTFS_PARENT_NUM = MakeInfoId("FSNT", 0x7);

// 'FSUN': Unix file properties
constexpr InfoId DI_FILE_OWNER_ID = MakeInfoId("FSUN", 0x1);
constexpr InfoId DI_FILE_GROUP_ID = MakeInfoId("FSUN", 0x2);
constexpr InfoId DI_FILE_UNIX_MODE = MakeInfoId("FSUN", 0x3);

// 'HFSP': HFS and HFS+ parameters
constexpr InfoId DI_HFS_FORK_ALLOCATION = MakeInfoId("HFSP", 0x1);
constexpr InfoId DI_HFS_FORK_EXTENTS = MakeInfoId("HFSP", 0x2);
constexpr InfoId DI_HFS_FORK_CATALOG = MakeInfoId("HFSP", 0x3);
constexpr InfoId DI_HFS_FORK_ATTRBUTES = MakeInfoId("HFSP", 0x4);
constexpr InfoId DI_HFS_FORK_STARTUP = MakeInfoId("HFSP", 0x5);
constexpr InfoId DI_HFS_VOL_BM_START_SEC = MakeInfoId("HFSP", 0x8);
constexpr InfoId DI_HFS_VOL_BM_SEC_COUNT = MakeInfoId("HFSP", 0x9);
constexpr InfoId DI_HFS_EMBED_START_BLK = MakeInfoId("HFSP", 0xA);
constexpr InfoId DI_HFS_EMBED_BLK_COUNT = MakeInfoId("HFSP", 0xB);
constexpr InfoId DI_HFS_TYPE_BITS = MakeInfoId("HFSP", 0x10);
constexpr InfoId DI_HFSP_VERSION = MakeInfoId("HFSP", 0x11);
constexpr InfoId DI_HFS_TIME_CREATE = MakeInfoId("HFSP", 0x12);
constexpr InfoId DI_HFS_TIME_MODIFY = MakeInfoId("HFSP", 0x13);
constexpr InfoId DI_HFS_TIME_BACKUP = MakeInfoId("HFSP", 0x14);
constexpr InfoId DI_HFS_TIME_CHECK = MakeInfoId("HFSP", 0x15);
constexpr InfoId DI_HFS_VOLUME_NAME = MakeInfoId("HFSP", 0x16);

// 'IDNT': device identification
constexpr InfoId DI_IDENTIFY = MakeInfoId("IDNT", 0x1);
constexpr InfoId DI_IDENTIFY_OS = MakeInfoId("IDNT", 0x2);
constexpr InfoId DI_IDENTIFY_SCSI = MakeInfoId("IDNT", 0x3);
constexpr InfoId DI_IDENTIFY_IDE = MakeInfoId("IDNT", 0x4);
constexpr InfoId DI_IDE_IDENT_V1 = MakeInfoId("IDNT", 0x10);
constexpr InfoId DI_IDE_IDENT = MakeInfoId("IDNT", 0x11);
constexpr InfoId DI_NT_DISK_NUM = MakeInfoId("IDNT", 0x20);
constexpr InfoId DI_LINUX_ADDR = MakeInfoId("IDNT", 0x30);
constexpr InfoId DI_LINUX_SECS = MakeInfoId("IDNT", 0x31);
constexpr InfoId DI_LINUX_SIG = MakeInfoId("IDNT", 0x32);
constexpr InfoId DI_LINUX_DMRAID = MakeInfoId("IDNT", 0x33);
constexpr InfoId DI_MAC_FIRMWARE = MakeInfoId("IDNT", 0x38);
constexpr InfoId DI_UNIX_PHYS_DEV = MakeInfoId("IDNT", 0x39);
constexpr InfoId DI_IDE_ADDR = MakeInfoId("IDNT", 0x40);
constexpr InfoId DI_SCSI_INQUIRY = MakeInfoId("IDNT", 0x50);
constexpr InfoId DI_IDE_IDENTIFY = MakeInfoId("IDNT", 0x51);
constexpr InfoId DI_INT13_DEV_NUM = MakeInfoId("IDNT", 0x60);

// 'IKSI': disk images and their objects
constexpr InfoId DI_IMG_OBJ_NUM = MakeInfoId("IKSI", 0x1);
constexpr InfoId DI_IMG_IO_OBJ_TYPE = MakeInfoId("IKSI", 0x2);
constexpr InfoId DI_IMG_IO_LIMITED = MakeInfoId("IKSI", 0x3);
constexpr InfoId DI_IMG_IO_CHILDREN = MakeInfoId("IKSI", 0x4);
constexpr InfoId DI_IMG_SNAP_RES = MakeInfoId("IKSI", 0x8);
constexpr InfoId DI_IMG_SNAP_SYSERR = MakeInfoId("IKSI", 0x9);
constexpr InfoId DI_IMG_SNAP_USED = MakeInfoId("IKSI", 0xA);
constexpr InfoId DI_IMG_ORG_ARR_IDX = MakeInfoId("IKSI", 0xB);
constexpr InfoId DI_IMAGE_TYPE = MakeInfoId("IKSI", 0x10);
constexpr InfoId DI_IMAGE_USE_VFS = MakeInfoId("IKSI", 0x11);

// 'NETC': computers reached over the network
constexpr InfoId DI_NCLT_INFO = MakeInfoId("NETC", 0x1);
constexpr InfoId DI_COMP_FLAGS = MakeInfoId("NETC", 0x3);
constexpr InfoId DI_NCLT_REM_NUM = MakeInfoId("NETC", 0x4);
constexpr InfoId DI_REMOTE_NAME = MakeInfoId("NETC", 0x1000);
constexpr InfoId DI_REMOTE_HAGENT = MakeInfoId("NETC", 0x1001);
constexpr InfoId DI_REMOTE_HARDW = MakeInfoId("NETC", 0x1002);
constexpr InfoId DI_REMOTE_OS = MakeInfoId("NETC", 0x1003);

// 'NTFS': NTFS parameters
constexpr InfoId DI_NTFS_MFT_REC_SIZE = MakeInfoId("NTFS", 0x3);
constexpr InfoId DI_NTFS_MFT_MAIN_POS = MakeInfoId("NTFS", 0x4);
constexpr InfoId DI_NTFS_MFT_MIRR_POS = MakeInfoId("NTFS", 0x5);
constexpr InfoId DI_NTFS_IDX_BLOCK_SIZE = MakeInfoId("NTFS", 0x6);
constexpr InfoId DI_NTFS_SEC_SIZE = MakeInfoId("NTFS", 0x7);

// 'NTVL'
constexpr InfoId DI_WNT_VOL_SIZE = MakeInfoId("NTVL", 0x1);

// 'PART': partitions and partition layouts
constexpr InfoId DI_PART_SIZE = MakeInfoId("PART", 0x1);
constexpr InfoId DI_PART_PAR_OFS = MakeInfoId("PART", 0x2);
constexpr InfoId DI_PART_PAR_NUM_SYS = MakeInfoId("PART", 0x3);
constexpr InfoId DI_PART_PAR_NUM_UNIX = MakeInfoId("PART", 0x4);
constexpr InfoId DI_PART_PAR_NUM_NT = MakeInfoId("PART", 0x5);
constexpr InfoId DI_PART_CORE_CREATED = MakeInfoId("PART", 0x8);
constexpr InfoId DI_PART_WARNS = MakeInfoId("PART", 0x10);
constexpr InfoId DI_PART_LAYOUT_SEC_SIZE = MakeInfoId("PART", 0x12);
constexpr InfoId DI_BASIC_DISK_ID = MakeInfoId("PART", 0x14);
constexpr InfoId DI_PART_LAYOUTS = MakeInfoId("PART", 0x20);
constexpr InfoId DI_PART_LAYOUT_DETECT = MakeInfoId("PART", 0x21);
constexpr InfoId DI_PART_LAYOUT_FORCE = MakeInfoId("PART", 0x22);
constexpr InfoId DI_PART_LAYOUT_BY = MakeInfoId("PART", 0x23);
constexpr InfoId DI_PART_PAR_OFS_MIN = MakeInfoId("PART", 0x80);
constexpr InfoId DI_PART_PAR_OFS_MAX = MakeInfoId("PART", 0x81);
constexpr InfoId DI_PART_UNMODIFIED = MakeInfoId("PART", 0x82);
constexpr InfoId DI_PART_VOL_OFS = MakeInfoId("PART", 0x101);
constexpr InfoId DI_PART_VOL_NUM = MakeInfoId("PART", 0x102);
constexpr InfoId DI_PART_BASIC_SYSCODE = MakeInfoId("PART", 0x201);
constexpr InfoId DI_PART_BSD_TYPE = MakeInfoId("PART", 0x202);
constexpr InfoId DI_PART_APPLE_TYPE = MakeInfoId("PART", 0x203);
constexpr InfoId DI_PART_GPT_GUID = MakeInfoId("PART", 0x204);
constexpr InfoId DI_PART_GPT_TYPE_GUID = MakeInfoId("PART", 0x205);
constexpr InfoId DI_PART_GPT_ATTRS = MakeInfoId("PART", 0x206);
constexpr InfoId DI_PART_IS_DIRECT = MakeInfoId("PART", 0x207);
constexpr InfoId DI_PART_BASIC_TYPE = MakeInfoId("PART", 0x210);
constexpr InfoId DI_PART_PRIMARY_ALIGN = MakeInfoId("PART", 0x211);
constexpr InfoId DI_PART_LOGICAL_ALIGN = MakeInfoId("PART", 0x212);
constexpr InfoId DI_PART_MBR_CHS_BEG = MakeInfoId("PART", 0x215);
constexpr InfoId DI_PART_MBR_CHS_END = MakeInfoId("PART", 0x216);
constexpr InfoId DI_PART_MBR_OFS_TABLE = MakeInfoId("PART", 0x217);
constexpr InfoId DI_PART_BASIC_STRICT = MakeInfoId("PART", 0x240);
constexpr InfoId DI_PART_WIPE_BOOT_SEC = MakeInfoId("PART", 0x241);
constexpr InfoId DI_PART_CREATE_ALIGN = MakeInfoId("PART", 0x242);
constexpr InfoId DI_OLD_PART_LAYOUT_TYPE = MakeInfoId("PART", 0x301);
constexpr InfoId DI_PART_SCAN_UID = MakeInfoId("PART", 0x302);
constexpr InfoId DI_GEOMETRY_FDISK = MakeInfoId("PART", 0x307);
constexpr InfoId DI_OLD_GEOMETRY_FDISK = MakeInfoId("PART", 0x308);
constexpr InfoId DI_GEOMETRY_CALC_MBR = MakeInfoId("PART", 0x309);
constexpr InfoId DI_PART_BOOTCODE_CRCS = MakeInfoId("PART", 0x321);
constexpr InfoId DI_PART_LAYOUT_REGS = MakeInfoId("PART", 0x322);
constexpr InfoId DI_BOOT_SEC_BIN_HDD = MakeInfoId("PART", 0x340);
constexpr InfoId DI_BOOT_SEC_BIN_VOL = MakeInfoId("PART", 0x341);
constexpr InfoId DI_CD_SESSIONS = MakeInfoId("PART", 0x401);
constexpr InfoId DI_SESSION_INFO = MakeInfoId("PART", 0x402);

// 'RAID': block RAID parameters
constexpr InfoId DI_BL_RAID_BLOCK_SIZE = MakeInfoId("RAID", 0x11);
constexpr InfoId DI_BL_RAID_TABLE = MakeInfoId("RAID", 0x12);
constexpr InfoId DI_BL_RAID_TABLE_ERR = MakeInfoId("RAID", 0x13);
constexpr InfoId DI_BL_RAID_TYPE = MakeInfoId("RAID", 0x14);
constexpr InfoId DI_BL_RAID_56RS_ORDER = MakeInfoId("RAID", 0x18);
constexpr InfoId DI_BL_RAID_6XOR_ORDER = MakeInfoId("RAID", 0x19);

// 'RCFS': the file system recognised on an object
constexpr InfoId DI_FS_CREATE_OPTS = MakeInfoId("RCFS", 0x0);
constexpr InfoId DI_FSNAME = MakeInfoId("RCFS", 0x1);
constexpr InfoId DI_FSHNDL = MakeInfoId("RCFS", 0x2);
constexpr InfoId DI_FS_DEP_INFOS = MakeInfoId("RCFS", 0x3);
constexpr InfoId DI_FS_RECOG_NOW = MakeInfoId("RCFS", 0x4);
constexpr InfoId DI_FS_TYPE = MakeInfoId("RCFS", 0x5);
constexpr InfoId DI_CLUSTER_SIZE = MakeInfoId("RCFS", 0x6);
constexpr InfoId DI_VOLUME_SIZE = MakeInfoId("RCFS", 0x7);
constexpr InfoId DI_SPEC_FS_TYPE = MakeInfoId("RCFS", 0x8);
constexpr InfoId DI_VOLUME_LABEL = MakeInfoId("RCFS", 0x9);
constexpr InfoId DI_VOLUME_UID = MakeInfoId("RCFS", 0xA);
constexpr InfoId DI_FSENUM_UID = MakeInfoId("RCFS", 0xB);
constexpr InfoId DI_FIRST_DATA_CLUSTER = MakeInfoId("RCFS", 0xE);
constexpr InfoId DI_ZERO_CLUSTER_OFS = MakeInfoId("RCFS", 0xF);
constexpr InfoId DI_RECOGNIZED = MakeInfoId("RCFS", 0x10);
constexpr InfoId DI_REC_PART_UID = MakeInfoId("RCFS", 0x11);
constexpr InfoId DI_REC_PART_MATCH_IDX = MakeInfoId("RCFS", 0x12);
constexpr InfoId DI_BOOTCRC32 = MakeInfoId("RCFS", 0x20);
constexpr InfoId DI_VOLUME_FS_BINDING = MakeInfoId("RCFS", 0x21);

// 'ROPI': drive operations in the operations queue and their progress
constexpr InfoId DI_OP_VALID = MakeInfoId("ROPI", 0x1);
constexpr InfoId DI_OP_DISCARD = MakeInfoId("ROPI", 0x2);
constexpr InfoId DI_OP_COMMIT = MakeInfoId("ROPI", 0x3);
constexpr InfoId DI_OP_IDX = MakeInfoId("ROPI", 0x11);
constexpr InfoId DI_OP_ARR_IDX = MakeInfoId("ROPI", 0x12);
constexpr InfoId DI_OP_DURATION = MakeInfoId("ROPI", 0x20);
constexpr InfoId DI_TOTAL_DURATION = MakeInfoId("ROPI", 0x21);
constexpr InfoId DI_REAL_TOTAL_DUR = MakeInfoId("ROPI", 0x22);
constexpr InfoId DI_OP_PART_SIZE_MIN = MakeInfoId("ROPI", 0x40);
constexpr InfoId DI_OP_PART_SIZE_MAX = MakeInfoId("ROPI", 0x42);
constexpr InfoId DI_OP_IGNORED_READ = MakeInfoId("ROPI", 0x44);
constexpr InfoId DI_OP_IGNORED_WRITE = MakeInfoId("ROPI", 0x45);
constexpr InfoId DI_OP_BACKUP_FLAGS = MakeInfoId("ROPI", 0x48);
constexpr InfoId DI_OP_BACKUP_COMPR = MakeInfoId("ROPI", 0x50);
constexpr InfoId DI_OP_BACKUP_SNAP = MakeInfoId("ROPI", 0x51);
constexpr InfoId DI_OP_WIPE_METHOD = MakeInfoId("ROPI", 0x58);
constexpr InfoId DI_OP_COPYPART_MBR_OPTS_SELECTED = MakeInfoId("ROPI", 0x60);
constexpr InfoId DI_OP_COPYPART_MBR_OPTS_AVALAIBLE = MakeInfoId("ROPI", 0x61);
constexpr InfoId DI_OP_COPYPART_MBR_GEOM_TRG = MakeInfoId("ROPI", 0x62);
constexpr InfoId DI_OP_COPYPART_MBR_GEOM_CALC = MakeInfoId("ROPI", 0x63);
constexpr InfoId DI_OP_COPYPART_MBR_DISK_ID_COLL = MakeInfoId("ROPI", 0x64);

// 'SCSI'
constexpr InfoId DI_SCSI_ADDR = MakeInfoId("SCSI", 0x1);
constexpr InfoId DI_SCSI_INQ = MakeInfoId("SCSI", 0x2);

// 'SIZE': sizes and geometries
constexpr InfoId DI_SIZE = MakeInfoId("SIZE", 0x1);
constexpr InfoId DI_SECSIZE = MakeInfoId("SIZE", 0x2);
constexpr InfoId DI_OS_OBJ_SIZE = MakeInfoId("SIZE", 0x5);
constexpr InfoId DI_FORCE_SIZE = MakeInfoId("SIZE", 0x6);
constexpr InfoId DI_GEOMETRY_DEV = MakeInfoId("SIZE", 0x10);
constexpr InfoId DI_OLD_GEOMETRY_BIOS = MakeInfoId("SIZE", 0x11);
constexpr InfoId DI_GEOMETRY_OS = MakeInfoId("SIZE", 0x12);
constexpr InfoId DI_GEOMETRY_BIOS = MakeInfoId("SIZE", 0x14);

// 'TEMP': transient state
constexpr InfoId DI_IMG_COUNTER = MakeInfoId("TEMP", 0x1);
constexpr InfoId DI_IS_EMPTY_OBJ = MakeInfoId("TEMP", 0x2);
constexpr InfoId DI_IO_REBUILDING = MakeInfoId("TEMP", 0x3);
constexpr InfoId DI_IO_REBUILD_NO_READ = MakeInfoId("TEMP", 0x4);

// 'UFS ': UFS parameters
constexpr InfoId DI_UFS_VER = MakeInfoId("UFS ", 0x3);
constexpr InfoId DI_UFS_FRAG_SIZE = MakeInfoId("UFS ", 0x4);
constexpr InfoId DI_UFS_FRAG_COUNT = MakeInfoId("UFS ", 0x5);
constexpr InfoId DI_UFS_NCG = MakeInfoId("UFS ", 0x6);
constexpr InfoId DI_UFS_IPG = MakeInfoId("UFS ", 0x7);
constexpr InfoId DI_UFS_FPG = MakeInfoId("UFS ", 0x8);
constexpr InfoId DI_UFS_SBlkNo = MakeInfoId("UFS ", 0x9);
constexpr InfoId DI_UFS_CBlkNo = MakeInfoId("UFS ", 0xA);
constexpr InfoId DI_UFS_IBlkNo = MakeInfoId("UFS ", 0xB);
constexpr InfoId DI_UFS_DBlkNo = MakeInfoId("UFS ", 0xC);
constexpr InfoId DI_UFS_INODE_FMT = MakeInfoId("UFS ", 0xD);
constexpr InfoId DI_UFS_IS_CLEAN = MakeInfoId("UFS ", 0xE);
constexpr InfoId DI_UFS_LAST_WRITE_TIME = MakeInfoId("UFS ", 0x10);
constexpr InfoId DI_UFS_LAST_MOUNT_POINT = MakeInfoId("UFS ", 0x11);
constexpr InfoId DI_UFS_BLOCK_SIZE = MakeInfoId("UFS ", 0x12);
constexpr InfoId DI_UFS_CONTIGSUMSIZE = MakeInfoId("UFS ", 0x14);
constexpr InfoId DI_UFS_CGOFFSET = MakeInfoId("UFS ", 0x15);
constexpr InfoId DI_UFS_CGMASK = MakeInfoId("UFS ", 0x16);
constexpr InfoId DI_UFS_VOLUME_NAME = MakeInfoId("UFS ", 0x17);

// 'WIN9': drives seen through the Windows 9x services
constexpr InfoId DI_W9X_HBW9_NUM = MakeInfoId("WIN9", 0x1);
constexpr InfoId DI_W9X_LOG_NUM = MakeInfoId("WIN9", 0x3);
constexpr InfoId DI_W9X_THIS_DCB = MakeInfoId("WIN9", 0x4);
constexpr InfoId DI_W9X_PHYS_DCB = MakeInfoId("WIN9", 0x5);
constexpr InfoId DI_W9X_BUS_TYPE = MakeInfoId("WIN9", 0x6);
constexpr InfoId DI_W9X_EINT13_REV = MakeInfoId("WIN9", 0x7);

// 'WLDM': LDM dynamic-disk objects
constexpr InfoId DI_LDM_VOL_GUID = MakeInfoId("WLDM", 0x0);
constexpr InfoId DI_LDM_DISK_GUID = MakeInfoId("WLDM", 0x1);
constexpr InfoId DI_LDM_HOST_GUID = MakeInfoId("WLDM", 0x2);
constexpr InfoId DI_LDM_DISKGROUP_GUID = MakeInfoId("WLDM", 0x3);
constexpr InfoId DI_LDM_DISK_ID = MakeInfoId("WLDM", 0x10);
constexpr InfoId DI_LDM_PART_ID = MakeInfoId("WLDM", 0x11);
constexpr InfoId DI_LDM_COMP_ID = MakeInfoId("WLDM", 0x12);
constexpr InfoId DI_LDM_VOL_ID = MakeInfoId("WLDM", 0x13);
constexpr InfoId DI_LDM_DISK_ALT_NAME = MakeInfoId("WLDM", 0x20);
constexpr InfoId DI_LDM_DRIVE_HINT = MakeInfoId("WLDM", 0x21);
constexpr InfoId DI_LDM_OBJ_TYPE = MakeInfoId("WLDM", 0x30);
// The values of DI_LDM_OBJ_TYPE: the kinds of object a dynamic disk group's
// database makes.
constexpr uint32_t kLdmObjPartition = 1;
constexpr uint32_t kLdmObjComponent = 2;
constexpr uint32_t kLdmObjVolume = 3;
constexpr uint32_t kLdmObjDisk = 4;
constexpr InfoId DI_LDM_OBJ_ID = MakeInfoId("WLDM", 0x31);
// Set on a dynamic disk whose private header was read and whose database
// (the VMDB and VBLK records of its configuration area) gave no record.
constexpr InfoId DI_LDM_DB_DAMAGED = MakeInfoId("WLDM", 0x40);
// Set on a dynamic disk whose database gave records but not all it holds:
// an LdmDatabaseLoss (engine/drives/ldm_database.h) as its bytes.
constexpr InfoId DI_LDM_DB_LOST = MakeInfoId("WLDM", 0x41);
