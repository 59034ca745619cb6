#include "engine/objects/info_id_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "engine/objects/object_names.h"

namespace {

std::u16string Text(const char16_t* text) { return text != nullptr ? std::u16string(text) : u"(null)"; }

// The id of a tag of four characters (first character in the top byte) and
// an index, built without the header's helpers.
InfoId IdOf(const char* tag, uint32_t index)
{
    uint64_t high = 0;
    for (int i = 0; i < 4; ++i) high = (high << 8) | static_cast<unsigned char>(tag[i]);
    return (high << 32) | index;
}

InfoId IdOfName(const char* name)
{
    for (uint32_t i = 0; i < kInfoIdNameTableCount; ++i)
        if (std::strcmp(kInfoIdNameTable[i].name, name) == 0) return kInfoIdNameTable[i].id;
    return 0;
}

struct NamedId {
    const char* tag;
    uint32_t index;
    InfoId constant;
    const char* name;
};

// The first and the last id of every tag.
const NamedId kTagEnds[] = {
    {"BASE", 0x1, DI_FLAGS, "DI_FLAGS"},
    {"BASE", 0x43, DI_NATIVE_NAME, "DI_NATIVE_NAME"},
    {"BLDM", 0x1, DI_DISK_OFFSET, "DI_DISK_OFFSET"},
    {"BLDM", 0x2, DI_PAR_COUNT, "DI_PAR_COUNT"},
    {"COMP", 0x1, DI_COMPUTER_TYPE, "DI_COMPUTER_TYPE"},
    {"COMP", 0x1019, DI_COMP_SERVER, "DI_COMP_SERVER"},
    {"CTRL", 0x1, DI_RW_PROP, "DI_RW_PROP"},
    {"CTRL", 0x2, DI_PAR_USE_POS, "DI_PAR_USE_POS"},
    {"CUST", 0x0, DI_CUST_MIN, "DI_CUST_MIN"},
    {"CUST", 0xFFFFFFFF, DI_CUST_MAX, "DI_CUST_MAX"},
    {"DDIS", 0x1, DI_DDI_OBJ_UID, "DI_DDI_OBJ_UID"},
    {"DRVA", 0x1, DI_DRV_ARRAY, "DI_DRV_ARRAY"},
    {"DRVA", 0x22, DI_DRV_REL_UID, "DI_DRV_REL_UID"},
    {"EXT2", 0x3, DI_EXT2_FIRST_SB_OFS, "DI_EXT2_FIRST_SB_OFS"},
    {"EXT2", 0x1A, DI_EXT2_FEAT_ROCOMPATIBLE, "DI_EXT2_FEAT_ROCOMPATIBLE"},
    {"FATX", 0x3, DI_FAT_BITS, "DI_FAT_BITS"},
    {"FATX", 0xE, DI_FAT_VER_MINOR, "DI_FAT_VER_MINOR"},
    {"FSIN", 0x1, DI_VOL_USED_CLUSTERS, "DI_VOL_USED_CLUSTERS"},
    {"FSIN", 0x31, DI_VOL_COPY_RES, "DI_VOL_COPY_RES"},
    {"FSMO", 0x1, DI_MACOS_TYPE_ID, "DI_MACOS_TYPE_ID"},
    {"FSMO", 0x2, DI_MACOS_CREATOR_ID, "DI_MACOS_CREATOR_ID"},
    {"FSNT", 0x4, DI_NTFS_MFT_FLAG, "DI_NTFS_MFT_FLAG"},
    {"FSNT", 0x7, DI_NTFS_PARENT_NUM, "DI_NTFS_PARENT_NUM"},
    {"FSUN", 0x1, DI_FILE_OWNER_ID, "DI_FILE_OWNER_ID"},
    {"FSUN", 0x3, DI_FILE_UNIX_MODE, "DI_FILE_UNIX_MODE"},
    {"HFSP", 0x1, DI_HFS_FORK_ALLOCATION, "DI_HFS_FORK_ALLOCATION"},
    {"HFSP", 0x16, DI_HFS_VOLUME_NAME, "DI_HFS_VOLUME_NAME"},
    {"IDNT", 0x1, DI_IDENTIFY, "DI_IDENTIFY"},
    {"IDNT", 0x60, DI_INT13_DEV_NUM, "DI_INT13_DEV_NUM"},
    {"IKSI", 0x1, DI_IMG_OBJ_NUM, "DI_IMG_OBJ_NUM"},
    {"IKSI", 0x11, DI_IMAGE_USE_VFS, "DI_IMAGE_USE_VFS"},
    {"NETC", 0x1, DI_NCLT_INFO, "DI_NCLT_INFO"},
    {"NETC", 0x1003, DI_REMOTE_OS, "DI_REMOTE_OS"},
    {"NTFS", 0x3, DI_NTFS_MFT_REC_SIZE, "DI_NTFS_MFT_REC_SIZE"},
    {"NTFS", 0x7, DI_NTFS_SEC_SIZE, "DI_NTFS_SEC_SIZE"},
    {"NTVL", 0x1, DI_WNT_VOL_SIZE, "DI_WNT_VOL_SIZE"},
    {"PART", 0x1, DI_PART_SIZE, "DI_PART_SIZE"},
    {"PART", 0x402, DI_SESSION_INFO, "DI_SESSION_INFO"},
    {"RAID", 0x11, DI_BL_RAID_BLOCK_SIZE, "DI_BL_RAID_BLOCK_SIZE"},
    {"RAID", 0x19, DI_BL_RAID_6XOR_ORDER, "DI_BL_RAID_6XOR_ORDER"},
    {"RCFS", 0x0, DI_FS_CREATE_OPTS, "DI_FS_CREATE_OPTS"},
    {"RCFS", 0x21, DI_VOLUME_FS_BINDING, "DI_VOLUME_FS_BINDING"},
    {"ROPI", 0x1, DI_OP_VALID, "DI_OP_VALID"},
    {"ROPI", 0x64, DI_OP_COPYPART_MBR_DISK_ID_COLL, "DI_OP_COPYPART_MBR_DISK_ID_COLL"},
    {"SCSI", 0x1, DI_SCSI_ADDR, "DI_SCSI_ADDR"},
    {"SCSI", 0x2, DI_SCSI_INQ, "DI_SCSI_INQ"},
    {"SIZE", 0x1, DI_SIZE, "DI_SIZE"},
    {"SIZE", 0x14, DI_GEOMETRY_BIOS, "DI_GEOMETRY_BIOS"},
    {"TEMP", 0x1, DI_IMG_COUNTER, "DI_IMG_COUNTER"},
    {"TEMP", 0x4, DI_IO_REBUILD_NO_READ, "DI_IO_REBUILD_NO_READ"},
    {"UFS ", 0x3, DI_UFS_VER, "DI_UFS_VER"},
    {"UFS ", 0x17, DI_UFS_VOLUME_NAME, "DI_UFS_VOLUME_NAME"},
    {"WIN9", 0x1, DI_W9X_HBW9_NUM, "DI_W9X_HBW9_NUM"},
    {"WIN9", 0x7, DI_W9X_EINT13_REV, "DI_W9X_EINT13_REV"},
    {"WLDM", 0x0, DI_LDM_VOL_GUID, "DI_LDM_VOL_GUID"},
    {"WLDM", 0x31, DI_LDM_OBJ_ID, "DI_LDM_OBJ_ID"},
    // Ids from the middle of tags that the engine's messages and dumps use.
    {"BASE", 0x20, DI_NAME, "DI_NAME"},
    {"PART", 0x322, DI_PART_LAYOUT_REGS, "DI_PART_LAYOUT_REGS"},
    {"ROPI", 0x10, DI_OP_CODE, "DI_OP_CODE"},
    {"ROPI", 0x31, DI_OP_STATUS_TXT, "DI_OP_STATUS_TXT"},
    {"HFSP", 0x4, DI_HFS_FORK_ATTRBUTES, "DI_HFS_FORK_ATTRBUTES"},
    {"UFS ", 0x9, DI_UFS_SBlkNo, "DI_UFS_SBlkNo"},
};

TEST(InfoIdNamesTest, IdsAndNamesMapBothWays)
{
    for (const NamedId& c : kTagEnds) {
        SCOPED_TRACE(c.name);
        const InfoId id = IdOf(c.tag, c.index);
        EXPECT_EQ(c.constant, id);
        EXPECT_EQ(Text(GetInfoIdName(id)), std::u16string(c.name, c.name + std::strlen(c.name)));
        EXPECT_EQ(IdOfName(c.name), id);
    }
}

TEST(InfoIdNamesTest, TableIsSortedWithDistinctNames)
{
    // The lookup is a binary search; an out-of-order row would hide ids.
    for (uint32_t i = 1; i < kInfoIdNameTableCount; ++i)
        EXPECT_LT(kInfoIdNameTable[i - 1].id, kInfoIdNameTable[i].id) << kInfoIdNameTable[i].name;
    for (uint32_t i = 0; i < kInfoIdNameTableCount; ++i) {
        EXPECT_EQ(IdOfName(kInfoIdNameTable[i].name), kInfoIdNameTable[i].id) << "name used twice";
        EXPECT_EQ(FindInfoIdName(kInfoIdNameTable[i].id), kInfoIdNameTable[i].name);
    }
}

TEST(InfoIdNamesTest, UnknownIdsShowTagAndHexIndex)
{
    struct Case {
        InfoId id;
        const char16_t* expected;
    };
    const Case cases[] = {
        {IdOf("PART", 0x999), u"[PART:999]"},
        {0x4445534300000001ull, u"[DESC:1]"},  // the enumeration ids are not in the dictionary
        {IdOf("CUST", 5), u"[CUST:5]"},
        {IdOf("CUST", 0xFFFFFFFE), u"[CUST:fffffffe]"},
        {IdOf("BASE", 6), u"[BASE:6]"},
        {IdOf("RAID", 3), u"[RAID:3]"},
        {IdOf("UFS ", 0xAB), u"[UFS :ab]"},
        {IdOf("FSNT", 0), u"[FSNT:0]"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(GetInfoIdName(c.id)), c.expected);
}

TEST(InfoIdNamesTest, ResultIsOverwrittenByTheNextCallOnlyOnTheSameThread)
{
    const char16_t* first = GetInfoIdName(DI_OP_COPYPART_MBR_OPTS_AVALAIBLE);
    std::thread other([] {
        for (int i = 0; i < 100; ++i) EXPECT_EQ(Text(GetInfoIdName(IdOf("ZZZZ", uint32_t(i)))).substr(0, 6), u"[ZZZZ:");
    });
    other.join();
    EXPECT_EQ(Text(first), u"DI_OP_COPYPART_MBR_OPTS_AVALAIBLE");

    const char16_t* second = GetInfoIdName(DI_SIZE);
    EXPECT_EQ(second, first);
    EXPECT_EQ(Text(first), u"DI_SIZE");
}

// ---- Name tables ----------------------------------------------------------------

TEST(ObjectNamesTest, FileSystemTypes)
{
    struct Case {
        uint32_t type;
        const char16_t* name;
        const char16_t* formatted;
    };
    const Case cases[] = {
        {16, u"NTFS", u"NTFS"},           {32, u"FAT12", u"FAT12"}, {35, u"exFAT", u"exFAT"},
        {36, u"BitLocker", u"BitLocker"}, {50, u"Ext4", u"Ext4"},   {81, u"HFS+", u"HFS+"},
        {96, u"ISO9660", u"ISO9660"},     {112, u"CPIO", u"CPIO"},  {4096, u"ExtraFiles", u"ExtraFiles"},
        {4098, u"Debug", u"Debug"},       {17, u"", u"0x11"},       {0, u"", u"0x0"},
        {0xFFFFFFFF, u"", u"0xffffffff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(Text(GetFsTypeName(c.type)), c.name);
        char16_t buffer[32];
        FormatFsType(c.type, buffer, 32);
        EXPECT_EQ(Text(buffer), c.formatted);
    }
}

TEST(ObjectNamesTest, StaticSchemeTablesAnswerUnknownOutsideThem)
{
    struct Case {
        const char16_t* (*get)(uint32_t);
        uint32_t value;
        const char16_t* expected;
    };
    const Case cases[] = {
        {GetPartSchemeName, 1, u"MBR"},       {GetPartSchemeName, 4, u"GPT"},       {GetPartSchemeName, 32, u"LDM/GPT"},
        {GetPartSchemeName, 3, u"Unknown"},  // two bits
        {GetPartSchemeName, 0, u"Unknown"},   {GetRaidSchemeName, 0, u"EVENODD"},   {GetRaidSchemeName, 1, u"Raid DP"},
        {GetRaidSchemeName, 3, u"X-Code(3)"}, {GetRaidSchemeName, 4, u"Unknown"},   {GetCodePageKindName, 0, u"OEM"},
        {GetCodePageKindName, 1, u"Utf8"},    {GetCodePageKindName, 2, u"Unknown"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(c.get(c.value)), c.expected) << c.value;
}

TEST(ObjectNamesTest, MessageTablesGiveTheMessageTexts)
{
    struct Case {
        const char16_t* (*get)(uint32_t);
        uint32_t value;
        const char16_t* expected;
    };
    const Case cases[] = {
        {GetObjTypeName, 0, u"Device"},
        {GetObjTypeName, 16, u"Physical Drive"},
        {GetObjTypeName, 37, u"Empty Space"},
        {GetObjTypeName, 40, u"RAID"},
        {GetObjTypeName, 2, u"Unknown"},
        {GetDeviceTypeName, 1, u"Disk"},
        {GetDeviceTypeName, 7, u"RAM Disk"},
        {GetDeviceTypeName, 0, u"Unknown"},
        {GetComputerTypeName, 1, u"Local Computer"},
        {GetComputerTypeName, 3, u"Image"},
        {GetComputerTypeName, 4, u"Unknown"},
        {GetLdmObjTypeName, 1, u"LDM Partition"},
        {GetLdmObjTypeName, 4, u"LDM Disk"},
        {GetLdmObjTypeName, 5, u"Unknown"},
        {GetPartKindName, 1, u"Active"},
        {GetPartKindName, 3, u"Logical"},
        {GetPartKindName, 0, u"Unknown"},
        {GetRaidLevelName, 0, u"RAID0 (Stripe set)"},
        {GetRaidLevelName, 3, u"RAID5 With Delay"},  // its message number follows those of 4 and 5
        {GetRaidLevelName, 4, u"RAID6 / Reed-Solomon"},
        {GetRaidLevelName, 5, u"RAID6 / Vertical Xor"},
        {GetRaidLevelName, 6, u"Unknown"},
        {GetRaidLayoutName, 0, u"Left Synchronous (Standard)"},
        {GetRaidLayoutName, 3, u"Right Asynchronous"},
        {GetRaidLayoutName, 4, u"Unknown"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(c.get(c.value)), c.expected) << c.value;
    for (uint32_t index = 0; index <= 10; ++index) EXPECT_EQ(Text(GetHfsEncodingName(index)), u"Unknown");
}

TEST(ObjectNamesTest, OperationCodesAndBusTypes)
{
    struct Case {
        void (*format)(uint32_t, char16_t*, uint32_t);
        uint32_t value;
        const char16_t* expected;
    };
    const Case cases[] = {
        {GetOperationCodeName, 0x42410001, u"BACKUP_PART"},
        {GetOperationCodeName, 0x4E410001, u"QUILLERY"},
        {GetOperationCodeName, 0x50410012, u"MBR_SET_DISK_ID"},
        {GetOperationCodeName, 0x53490002, u"SCAN_INFO_SAVE"},
        {GetOperationCodeName, 0x42410003, u"OP_42410003"},
        {GetOperationCodeName, 0xABC, u"OP_ABC"},
        {GetOperationCodeName, 0, u"OP_0"},
        {FormatBusType, 0, u"Unknown"},
        {FormatBusType, 1, u"IDE/ATA"},
        {FormatBusType, 12, u"SerialATA"},
        {FormatBusType, 13, u"SerialATA-II"},
        {FormatBusType, 14, u"DDI"},
        {FormatBusType, 15, u"0xf"},
        {FormatBusType, 0xFFFFFFFF, u"0xffffffff"},
    };
    for (const Case& c : cases) {
        char16_t buffer[32];
        c.format(c.value, buffer, 32);
        EXPECT_EQ(Text(buffer), c.expected) << std::hex << c.value;
    }
}

TEST(ObjectNamesTest, SmallBuffersAreCutAndTerminatedNullOrZeroUntouched)
{
    struct Case {
        void (*format)(uint32_t, char16_t*, uint32_t);
        uint32_t value;
        uint32_t capacity;
        const char16_t* expected;
    };
    const Case cases[] = {
        {FormatFsType, 36, 4, u"Bit"},
        {FormatFsType, 17, 3, u"0x"},
        {FormatFsType, 17, 4, u"0x1"},
        {FormatFsType, 17, 5, u"0x11"},
        {GetOperationCodeName, 0x42410001, 7, u"BACKUP"},
        {GetOperationCodeName, 0x1234, 5, u"OP_1"},
        {FormatBusType, 8, 6, u"Fibre"},
        {FormatBusType, 200, 1, u""},
    };
    for (const Case& c : cases) {
        char16_t buffer[16];
        for (char16_t& unit : buffer) unit = u'#';
        c.format(c.value, buffer, c.capacity);
        EXPECT_EQ(Text(buffer), c.expected) << c.value << " in " << c.capacity;
        EXPECT_EQ(buffer[c.capacity], u'#') << "wrote past the capacity";
    }

    void (*const formats[])(uint32_t, char16_t*, uint32_t) = {FormatFsType, GetOperationCodeName, FormatBusType};
    for (auto format : formats) {
        char16_t buffer[2] = {u'#', u'#'};
        format(1, buffer, 0);
        EXPECT_EQ(buffer[0], u'#');
        format(1, nullptr, 16);  // must not crash
    }
}

}  // namespace
