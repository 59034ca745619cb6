/*
 * Checks CRInfosImporter by building record streams in memory, importing them and comparing what
 * the object sets hold afterwards. Stream lays out the records, ImportOne runs a single record
 * through a fresh importer, and DumpOf reads a set back into a map. Comparing entire maps, flags
 * included, makes a leftover old value fail a test just as a missing new one does. Tests that need
 * several records, several objects or overridden hooks drive an importer directly. The registered
 * parameter writer and g_writerSawNtfs outlive a single import, so the test using them removes its
 * writer again.
 */
#include "engine/objects/info_importer.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One stored value: its bytes and value flags.
struct Stored {
    Bytes bytes;
    uint32_t flags;
    // Flags count towards equality because they show whether a value was carried over from the
    // record or written anew by a translation.
    bool operator==(const Stored& other) const { return bytes == other.bytes && flags == other.flags; }
};
using Dump = std::map<InfoId, Stored>;

// Appends the low width bytes of value, least significant first, whatever the host's byte order:
// 0x1234 with width 4 becomes 34 12 00 00. The width must not exceed 8, since a shift by 64 bits
// or more is undefined.
void Put(Bytes& out, uint64_t value, unsigned width)
{
    for (unsigned i = 0; i < width; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

Bytes U32(std::initializer_list<uint32_t> values)
{
    Bytes out;
    for (uint32_t v : values) Put(out, v, 4);
    return out;
}

Bytes U64(uint64_t value)
{
    Bytes out;
    Put(out, value, 8);
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Writes each code unit as two bytes and adds a zero terminator, so u"disk" takes 10 bytes, not 8.
Bytes Utf16(const std::u16string& text)
{
    Bytes out;
    for (char16_t unit : text) Put(out, unit, 2);
    Put(out, 0, 2);
    return out;
}

// Builds a record stream.
class Stream {
public:
    // The header takes 20 bytes: index at 0, id at 4, flags at 12 and value size at 16, with the
    // value directly behind it. TruncatedStreamsImportWholeRecordsOnly relies on these offsets.
    Stream& Record(uint32_t index, InfoId id, const Bytes& value, uint32_t flags = 0)
    {
        Put(m_bytes, index, 4);
        Put(m_bytes, id, 8);
        Put(m_bytes, flags, 4);
        Put(m_bytes, value.size(), 4);
        m_bytes.insert(m_bytes.end(), value.begin(), value.end());
        return *this;
    }
    // Has the same 20-byte header as a value record, but the size field holds a marker instead of
    // a length and no value bytes follow.
    Stream& End(uint32_t index)
    {
        Put(m_bytes, index, 4);
        Put(m_bytes, 0, 8);
        Put(m_bytes, 0, 4);
        Put(m_bytes, kInfoRecordEndOfObject, 4);
        return *this;
    }
    const Bytes& Data() const { return m_bytes; }
    // Takes a size of its own so that a test can present a shortened stream. The reference points
    // into m_bytes, so the stream must outlive it and must not grow meanwhile.
    CBufRef Ref(size_t size) const { return CBufRef(m_bytes.data(), uint32_t(size)); }
    CBufRef Ref() const { return Ref(m_bytes.size()); }

private:
    Bytes m_bytes;
};

// Every value of a set with its flags, from the set's own 'DESC':3 list.
Dump DumpOf(IRInfos* infos)
{
    Dump dump;
    // An object without a set compares equal to Dump{}.
    if (!infos) return dump;
    const uint32_t size = infos->GetInfoSize(kInfoDescIdsFlagsSizes);
    Bytes list(size);
    EXPECT_TRUE(infos->GetInfo(kInfoDescIdsFlagsSizes, CBufRef(list.data(), size)));
    // Each list entry is 16 bytes: id at 0, flags at 8, value size at 12. The bound keeps the
    // three copies below inside the list.
    for (size_t at = 0; at + 16 <= list.size(); at += 16) {
        InfoId id = 0;
        uint32_t flags = 0;
        uint32_t valueSize = 0;
        std::memcpy(&id, &list[at], 8);
        std::memcpy(&flags, &list[at + 8], 4);
        std::memcpy(&valueSize, &list[at + 12], 4);
        Bytes value(valueSize);
        // A stored value of size 0 must also answer true here; the "empty value" case depends on
        // that.
        EXPECT_TRUE(infos->GetInfo(id, CBufRef(value.data(), valueSize)));
        dump[id] = Stored{value, flags};
    }
    return dump;
}

// Imports one record for object 0 and answers what its set holds.
Dump ImportOne(InfoId id, const Bytes& value, uint32_t flags)
{
    CRInfosImporter importer(1);
    // Starts as true so that the check below proves the import cleared it.
    bool end = true;
    // The temporary stream lives until the end of this full expression, so its bytes stay valid
    // during the call. The result is 0 even when the value is dropped, because the record itself
    // was still read for object 0.
    EXPECT_EQ(importer.ImportRecords(Stream().Record(0, id, value, flags).Ref(), &end), 0);
    EXPECT_FALSE(end);
    return DumpOf(importer.GetInfos(0));
}

// Turns the upper four bytes into characters and prints the lower half in decimal. Case names use
// hexadecimal, so a case called RAID:10, made with 0x10, is traced with the number 16.
std::string IdText(InfoId id)
{
    std::string text;
    for (int shift = 56; shift >= 32; shift -= 8) text.push_back(char(id >> shift));
    return text + ":" + std::to_string(uint32_t(id));
}

// The record's own flags (value flags 0x04 and a write flag that SetInfo
// takes without effect here), told apart from translations that write with
// flags 0.
constexpr uint32_t kRecordFlags = 0x04 | kInfoWriteReportChange;
// The flags a carried-over value ends up with: kRecordFlags goes in, and 0x04 alone is left in the
// set.
constexpr uint32_t kF = 0x04;

// Each case gets its own importer, so no case sees values of another and the order of the table
// does not matter.
TEST(CRInfosImporter, TranslatesOlderIdsAndLayouts)
{
    // Cells for the RAID:2 case, 3 columns by 2 rows. The old header holds columns, an ignored
    // field, rows, an ignored field; the new one holds rows, columns and two zeros, so 3, 0xEE, 2,
    // 0xEE becomes 2, 3, 0, 0. The cell 0xFFFFFFFF turns into 0xFFF0FFF0 and the other cells keep
    // their values.
    const Bytes raidCells = U32({3, 1, 0, 0xFFFFFFFF, 2, 7});
    // PART:320 is a list of 512-byte sector numbers that may be unsorted and repeat. 7, 5, 6, 9, 6
    // becomes the runs 5 to 7 and 9, stored as byte offset and byte length: 2560 with 1536, then
    // 4608 with 512.
    const struct {
        const char* name;
        // One id can lead to several values, and translations chain. DI_TYPE 0x00130024 splits
        // into halves: the upper one gives DI_LDM_OBJ_TYPE 4, and the lower one, 0x24, is then
        // translated like a DI_OBJ_TYPE of 0x24 into RAID type 2 and object type 40. A lower half
        // of 0xFFFF yields no object type.
        InfoId id;
        // Widening to 64 bits depends on the id. FSNT:0 and FSNT:2 turn 0xFFFFFFFF into 64 one
        // bits, while 0x80000000 in FSNT:1 and 0xFFFFFFFE at the start of the old IDE ident are
        // extended with zeros.
        Bytes value;
        // An empty map means that nothing is stored, not even under the old id. A wrong size is
        // handled per id: a 19-byte BASE:10 is dropped, whereas a one-byte RAID:1 stays untouched
        // under its own id.
        Dump expected;
    } cases[] = {
        // Handles and pointers of the saving process are dropped.
        {"DI_CREATE", DI_CREATE, U32({1}), {}},
        {"DI_SEC_TOKEN", DI_SEC_TOKEN, U64(0x1234), {}},
        {"DI_DRV_ARRAY", DI_DRV_ARRAY, U64(1), {}},
        {"DI_FSHNDL", DI_FSHNDL, U64(1), {}},
        {"NETC:2", MakeInfoId("NETC", 2), U32({1}), {}},
        {"DI_COMP_FLAGS", DI_COMP_FLAGS, U32({1}), {}},
        // DI_FLAGS stays and brings its old meanings along.
        {"flags plain", DI_FLAGS, U32({0x1}), {{DI_FLAGS, {U32({0x1}), kF}}}},
        {"flags rel rules",
         DI_FLAGS,
         U32({0x200}),
         {{DI_FLAGS, {U32({0x200}), kF}},
          {DI_REL_RULES,
           {Concat({U64(DI_REL_RULES), U32({0xFFFFFFFF}), U64(DI_REL_RULES), U32({0xFFFFFFFF}), U64(DI_REL_RULES),
                    U32({0xFFFFFFFF})}),
            0}}}},
        {"flags rel rules equals none",
         DI_FLAGS,
         U32({0x2200}),
         {{DI_FLAGS, {U32({0x2200}), kF}},
          {DI_REL_RULES,
           {Concat({U64(DI_REL_RULES), U32({0xFFFFFFFF}), U64(DI_REL_RULES), U32({0}), U64(DI_REL_RULES),
                    U32({0xFFFFFFFF})}),
            0}}}},
        {"flags detect a",
         DI_FLAGS,
         U32({0x10000}),
         {{DI_FLAGS, {U32({0x10000}), kF}}, {DI_PART_LAYOUT_DETECT, {U32({uint32_t(-3)}), 0}}}},
        {"flags detect b",
         DI_FLAGS,
         U32({0x100000}),
         {{DI_FLAGS, {U32({0x100000}), kF}}, {DI_PART_LAYOUT_DETECT, {U32({2}), 0}}}},
        {"flags detect both",
         DI_FLAGS,
         U32({0x110000}),
         {{DI_FLAGS, {U32({0x110000}), kF}}, {DI_PART_LAYOUT_DETECT, {U32({0xFFFFFFFF}), 0}}}},
        {"flags of another size", DI_FLAGS, Bytes{0x00, 0x02}, {{DI_FLAGS, {Bytes{0x00, 0x02}, kF}}}},
        {"COMP:30", MakeInfoId("COMP", 0x30), U32({0x89ABCDEF}), {{DI_COMP_IMG_UID, {U64(0x89ABCDEF), 0}}}},
        {"old layout 1", DI_OLD_PART_LAYOUT_TYPE, U32({1}), {{DI_PART_LAYOUTS, {U32({1}), 0}}}},
        {"old layout 2", DI_OLD_PART_LAYOUT_TYPE, U32({2}), {{DI_PART_LAYOUTS, {U32({16}), 0}}}},
        {"old layout 3", DI_OLD_PART_LAYOUT_TYPE, U32({3}), {{DI_PART_LAYOUTS, {U32({2}), 0}}}},
        {"old layout 4", DI_OLD_PART_LAYOUT_TYPE, U32({4}), {}},
        {"obj type #", DI_OBJ_TYPE, U32({0x23}), {{DI_BL_RAID_TYPE, {U32({0}), 0}}, {DI_OBJ_TYPE, {U32({40}), kF}}}},
        {"obj type $", DI_OBJ_TYPE, U32({0x24}), {{DI_BL_RAID_TYPE, {U32({2}), 0}}, {DI_OBJ_TYPE, {U32({40}), kF}}}},
        {"obj type plain", DI_OBJ_TYPE, U32({17}), {{DI_OBJ_TYPE, {U32({17}), kF}}}},
        {"type 00050003",
         DI_TYPE,
         U32({0x00050003}),
         {{DI_OBJ_TYPE, {U32({3}), kF}}, {DI_OS_DRIVE_TYPE, {U32({6}), kF}}}},
        {"type 00100000",
         DI_TYPE,
         U32({0x00100000}),
         {{DI_OBJ_TYPE, {U32({0}), kF}}, {DI_OS_DRIVE_TYPE, {U32({1}), kF}}}},
        {"type 0011FFFF", DI_TYPE, U32({0x0011FFFF}), {{DI_LDM_OBJ_TYPE, {U32({2}), kF}}}},
        {"type 0014FFFF", DI_TYPE, U32({0x0014FFFF}), {}},
        {"type 00130024",
         DI_TYPE,
         U32({0x00130024}),
         {{DI_BL_RAID_TYPE, {U32({2}), 0}}, {DI_OBJ_TYPE, {U32({40}), kF}}, {DI_LDM_OBJ_TYPE, {U32({4}), kF}}}},
        {"BASE:10",
         MakeInfoId("BASE", 0x10),
         Concat({Bytes(16, 0xAB), U32({9}), Bytes{1}}),
         {{DI_CONTROL, {Bytes(16, 0xAB), kF}}, {DI_IO_TRIES, {U32({9}), kF}}}},
        {"BASE:10 short", MakeInfoId("BASE", 0x10), Bytes(19, 1), {}},
        {"IDE ident v1",
         DI_IDE_IDENT_V1,
         Concat({U32({0xFFFFFFFE}), Bytes(20, 0x5A)}),
         {{DI_IDE_IDENT, {Concat({U64(0xFFFFFFFE), Bytes(20, 0x5A)}), kF}}}},
        {"IDE ident v1 short", DI_IDE_IDENT_V1, Bytes(23, 1), {}},
        {"NCLT info", DI_NCLT_INFO, U32({1, 42}), {{DI_NCLT_REM_NUM, {U32({42}), kF}}}},
        {"NCLT info short", DI_NCLT_INFO, Bytes(7, 1), {}},
        {"IDE port",
         MakeInfoId("IDE ", 1),
         Concat({U32({0x170}), Bytes{9, 9, 5, 0}}),
         {{DI_IDE_ADDR, {Bytes{1, 0, 5, 0}, kF}}}},
        {"IDE port unknown", MakeInfoId("IDE ", 1), U32({0x300, 0}), {}},
        {"IDE port short", MakeInfoId("IDE ", 1), Bytes(7, 0), {}},
        {"basic strict", DI_PART_BASIC_STRICT, U32({1}), {{DI_PART_CREATE_ALIGN, {U32({3}), 0}}}},
        {"PART:320",
         MakeInfoId("PART", 0x320),
         U32({7, 5, 6, 9, 6}),
         {{DI_PART_LAYOUT_REGS, {Concat({U64(2560), U64(1536), U64(4608), U64(512)}), 0}}}},
        {"RAID:0", MakeInfoId("RAID", 0), U32({2}), {{DI_BL_RAID_56RS_ORDER, {U32({2}), kF}}}},
        {"RAID:1", MakeInfoId("RAID", 1), U32({3}), {{DI_BL_RAID_56RS_ORDER, {U32({3}), 0}}}},
        {"RAID:1 too large", MakeInfoId("RAID", 1), U32({4}), {}},
        {"RAID:1 other size", MakeInfoId("RAID", 1), Bytes{3}, {{MakeInfoId("RAID", 1), {Bytes{3}, kF}}}},
        {"RAID:2",
         MakeInfoId("RAID", 2),
         Concat({U32({3, 0xEE, 2, 0xEE}), raidCells}),
         {{DI_BL_RAID_TABLE, {Concat({U32({2, 3, 0, 0}), U32({3, 1, 0, 0xFFF0FFF0, 2, 7})}), kF}}}},
        {"RAID:10 3", MakeInfoId("RAID", 0x10), U32({3}), {{DI_BL_RAID_TYPE, {U32({4}), 0}}}},
        {"RAID:10 4", MakeInfoId("RAID", 0x10), U32({4}), {{DI_BL_RAID_TYPE, {U32({4}), 0}}}},
        {"RAID:10 1", MakeInfoId("RAID", 0x10), U32({1}), {{DI_BL_RAID_TYPE, {U32({1}), 0}}}},
        {"RAID:10 5", MakeInfoId("RAID", 0x10), U32({5}), {}},
        {"SIZE:3", MakeInfoId("SIZE", 3), Bytes(24, 3), {{DI_GEOMETRY_OS, {Bytes(24, 3), kF}}}},
        {"SIZE:4", MakeInfoId("SIZE", 4), Bytes(24, 4), {{DI_GEOMETRY_OS, {Bytes(24, 4), kF}}}},
        {"old BIOS geometry",
         DI_OLD_GEOMETRY_BIOS,
         Bytes(24, 8),
         {{DI_GEOMETRY_BIOS, {Bytes(24, 8), kF}}, {DI_OLD_GEOMETRY_BIOS, {Bytes(24, 8), kF}}}},
        {"WIN9:2", MakeInfoId("WIN9", 2), U32({0x80}), {{DI_INT13_DEV_NUM, {U32({0x80}), kF}}}},
        {"FSCO:4", MakeInfoId("FSCO", 4), U32({5}), {{MakeInfoId("FSCO", 6), {U64(5), 0}}}},
        {"FSNT:0", MakeInfoId("FSNT", 0), U32({0xFFFFFFFF}), {{MakeInfoId("FSNT", 8), {U64(~0ull), 0}}}},
        {"FSNT:1", MakeInfoId("FSNT", 1), U32({0x80000000}), {{DI_NTFS_XP_SELF_NUM, {U64(0x80000000), 0}}}},
        {"FSNT:2", MakeInfoId("FSNT", 2), U32({0xFFFFFFFF}), {{DI_NTFS_ASSUMED_NUM, {U64(~0ull), 0}}}},
        {"FSNT:3", MakeInfoId("FSNT", 3), U32({11}), {{DI_NTFS_PARENT_NUM, {U64(11), 0}}}},
        {"FSNT:3 other size", MakeInfoId("FSNT", 3), U64(11), {{MakeInfoId("FSNT", 3), {U64(11), kF}}}},
        {"FATX:4", MakeInfoId("FATX", 4), U64(0x7E00), {{DI_ZERO_CLUSTER_OFS, {U64(0x7E00), kF}}}},
        {"unknown id", MakeInfoId("ZZZZ", 77), Bytes{1, 2, 3}, {{MakeInfoId("ZZZZ", 77), {Bytes{1, 2, 3}, kF}}}},
        {"empty value", DI_NAME, Bytes{}, {{DI_NAME, {Bytes{}, kF}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + IdText(c.id));
        EXPECT_EQ(ImportOne(c.id, c.value, kRecordFlags), c.expected);
    }
}

// The expected values have bits 1 and 2 cleared and the others kept: 5 (binary 101) becomes 1, and
// 2 becomes 0. This holds for a one-byte value too, and an empty value is stored as it is.
TEST(CRInfosImporter, ImportedAccessModeNeverGrantsWriting)
{
    const struct {
        Bytes value;
        Bytes stored;
    } cases[] = {
        {U32({1}), U32({1})},
        {U32({2}), U32({0})},
        {U32({3}), U32({1})},
        {U32({5}), U32({1})},
        {U32({0xFFFFFFFF}), U32({0xFFFFFFF9})},
        {Bytes{0x07}, Bytes{0x01}},
        {Bytes{}, Bytes{}},
    };
    for (const auto& c : cases) {
        const Dump dump = ImportOne(DI_ACCESS_MODE, c.value, 0);
        // Must be fatal, since at() below throws when the id is missing.
        ASSERT_EQ(dump.count(DI_ACCESS_MODE), 1u);
        EXPECT_EQ(dump.at(DI_ACCESS_MODE).bytes, c.stored);
    }
}

TEST(CRInfosImporter, AnImageCallbackAddressIsNeverImported)
{
    // Exactly pointer-sized, so the value cannot have been turned away for its size.
    const Bytes address(sizeof(void*), 0x41);
    const Dump dump = ImportOne(DI_COMP_IMG_CALLBACK, address, 0);
    EXPECT_EQ(dump.count(DI_COMP_IMG_CALLBACK), 0u);
}

// The outcome must not depend on record order. When the driver name comes last, the import has to
// take back both the old geometry and the DI_GEOMETRY_BIOS value already derived from it. The name
// is matched by its start and by case: "WinNT disk driver" counts, "winnt disk" and "WinN" do not.
TEST(CRInfosImporter, BiosGeometryOfNtDriversIsDropped)
{
    const Bytes geometry(24, 8);
    const struct {
        const char* name;
        bool driverFirst;
        std::u16string driver;
        bool geometryKept;
    } cases[] = {
        {"WinNT driver after the geometry", false, u"WinNT disk driver", false},
        {"WinNT driver before the geometry", true, u"WinNT", false},
        {"other driver", false, u"Win9x ios", true},
        {"lower case", true, u"winnt disk", true},
        {"too short", false, u"WinN", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stream stream;
        if (c.driverFirst) stream.Record(0, DI_DRIVER_NAME, Utf16(c.driver));
        stream.Record(0, DI_OLD_GEOMETRY_BIOS, geometry);
        // With its terminator "WinN" takes 10 bytes, as many as "WinNT" without one, so the size
        // alone cannot tell the two apart.
        if (!c.driverFirst) stream.Record(0, DI_DRIVER_NAME, Utf16(c.driver));
        CRInfosImporter importer(1);
        bool end = false;
        ASSERT_EQ(importer.ImportRecords(stream.Ref(), &end), 0);
        const Dump dump = DumpOf(importer.GetInfos(0));
        EXPECT_EQ(dump.count(DI_OLD_GEOMETRY_BIOS), c.geometryKept ? 1u : 0u);
        EXPECT_EQ(dump.count(DI_GEOMETRY_BIOS), c.geometryKept ? 1u : 0u);
        EXPECT_EQ(dump.count(DI_DRIVER_NAME), 1u);
    }
}

// The id is derived once both an MBR layout and a full sector are present, whichever arrives
// first. An old layout type of 1 serves as well, because it is translated to DI_PART_LAYOUTS 1. An
// id that was imported earlier wins over the one in the sector.
TEST(CRInfosImporter, DiskIdComesFromTheSavedMasterBootRecord)
{
    Bytes sector(512, 0);
    // The disk signature of a master boot record sits at offset 440, low byte first, so 78 56 34
    // 12 reads as 0x12345678.
    sector[440] = 0x78;
    sector[441] = 0x56;
    sector[442] = 0x34;
    sector[443] = 0x12;
    const struct {
        const char* name;
        // Held by value: Record returns a reference to a temporary, and the initializer copies the
        // stream out before that temporary dies.
        Stream stream;
        bool hasId;
        uint32_t id;
    } cases[] = {
        {"layouts then sector", Stream().Record(0, DI_PART_LAYOUTS, U32({1})).Record(0, DI_BOOT_SEC_BIN_HDD, sector),
         true, 0x12345678},
        {"sector then old layout type",
         Stream().Record(0, DI_BOOT_SEC_BIN_HDD, sector).Record(0, DI_OLD_PART_LAYOUT_TYPE, U32({1})), true,
         0x12345678},
        {"not an MBR layout", Stream().Record(0, DI_PART_LAYOUTS, U32({4})).Record(0, DI_BOOT_SEC_BIN_HDD, sector),
         false, 0},
        {"sector too short",
         Stream().Record(0, DI_PART_LAYOUTS, U32({1})).Record(0, DI_BOOT_SEC_BIN_HDD, Bytes(511, 0x11)), false, 0},
        {"id already there",
         Stream()
             .Record(0, DI_BASIC_DISK_ID, U32({0xCAFE}))
             .Record(0, DI_PART_LAYOUTS, U32({1}))
             .Record(0, DI_BOOT_SEC_BIN_HDD, sector),
         true, 0xCAFE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRInfosImporter importer(1);
        bool end = false;
        ASSERT_EQ(importer.ImportRecords(c.stream.Ref(), &end), 0);
        // Stays 0 when the query fails, which is what the cases without an id expect.
        uint32_t id = 0;
        EXPECT_EQ(QueryInfoDword(importer.GetInfos(0), DI_BASIC_DISK_ID, id), c.hasId);
        EXPECT_EQ(id, c.id);
    }
}

// A table is accepted when its size is 16 + 4 x columns x rows. Three columns and two rows need 24
// bytes of cells, so the first case with 20 falls short.
TEST(CRInfosImporter, RaidTableWhoseSizeDoesNotAddUpStoresNothing)
{
    const struct {
        const char* name;
        Bytes value;
    } cases[] = {
        {"one cell missing", Concat({U32({3, 0, 2, 0}), U32({1, 2, 3, 4, 5})})},
        {"header cut", U32({3, 0, 2})},
        // 4 x rows x columns wraps to 0 in 32 bits: the 16-byte header alone
        // must not pass for a whole table.
        {"product wraps", U32({0x10000, 0, 0x10000, 0})},
        {"four times product wraps", Concat({U32({2, 0, 0x80000000, 0}), U32({1, 2})})},
        {"sides out of bounds", Concat({U32({0xFFFFFFFF, 0, 1, 0}), U32({1})})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A malformed table is not kept under its old id either, unlike a RAID:1 value of
        // unexpected size.
        EXPECT_EQ(ImportOne(MakeInfoId("RAID", 2), c.value, 0), Dump{});
    }
    // Zero rows: an empty table is well formed.
    EXPECT_EQ(ImportOne(MakeInfoId("RAID", 2), U32({4, 0, 0, 0}), 0),
              (Dump{{DI_BL_RAID_TABLE, {U32({0, 4, 0, 0}), 0}}}));
}

TEST(CRInfosImporter, StreamStructure)
{
    // A buffer shorter than a record header imports nothing.
    {
        const Stream stream = Stream().Record(0, DI_NAME, U32({1}));
        CRInfosImporter importer(4);
        bool end = true;
        // 19 bytes is one short of a header. The result -1 means that no object received a record,
        // and end is cleared even then.
        EXPECT_EQ(importer.ImportRecords(stream.Ref(19), &end), -1);
        EXPECT_FALSE(end);
        EXPECT_EQ(importer.ImportRecords(CBufRef(), &end), -1);
        // The end flag is optional, and an importer that has returned -1 can still be used.
        EXPECT_EQ(importer.ImportRecords(stream.Ref(), nullptr), 0);
    }
    // One value and the end of its object.
    {
        // The import stops at the first end record, so the DI_SIZE record behind it must not show
        // up in the set.
        const Stream stream = Stream().Record(0, DI_NAME, U32({0x41}), 0).End(0).Record(0, DI_SIZE, U64(1));
        CRInfosImporter importer(4);
        bool end = false;
        EXPECT_EQ(importer.ImportRecords(stream.Ref(), &end), 0);
        EXPECT_TRUE(end);
        EXPECT_EQ(importer.GetEndRecordCount(), 1u);
        EXPECT_EQ(DumpOf(importer.GetInfos(0)), (Dump{{DI_NAME, {U32({0x41}), 0}}}));
    }
    // An object index at the maximum stops the import; what came before stays.
    {
        const Stream stream = Stream()
                                  .Record(2, DI_NAME, U32({2}))
                                  .Record(1, DI_NAME, U32({1}))
                                  .Record(3, DI_NAME, U32({3}))
                                  .Record(0, DI_NAME, U32({0}));
        // With a maximum of 3 the valid indexes are 0 to 2.
        CRInfosImporter importer(3);
        bool end = true;
        // The result is 2 although object 1 was filled last, so it is not simply the index of the
        // latest record.
        EXPECT_EQ(importer.ImportRecords(stream.Ref(), &end), 2);
        EXPECT_FALSE(end);
        EXPECT_EQ(DumpOf(importer.GetInfos(2)), (Dump{{DI_NAME, {U32({2}), 0}}}));
        EXPECT_EQ(DumpOf(importer.GetInfos(1)), (Dump{{DI_NAME, {U32({1}), 0}}}));
        // Object 0 stays empty because its record lies behind the one that stopped the import.
        EXPECT_EQ(DumpOf(importer.GetInfos(0)), Dump{});
        EXPECT_EQ(importer.GetInfos(3), nullptr);
    }
    // An end record is counted whatever object it names; nothing is taken.
    {
        CRInfosImporter importer(1);
        bool end = false;
        // Index 9 is beyond the maximum of 1, yet the end record still counts; the index limit
        // applies to value records.
        EXPECT_EQ(importer.ImportRecords(Stream().End(9).Ref(), &end), -1);
        EXPECT_TRUE(end);
        EXPECT_EQ(importer.GetEndRecordCount(), 1u);
    }
}

// Cuts the stream at every possible length. The first record takes 20 + 10 bytes, so cuts 0 to 29
// store nothing and cut 30 stores the first value.
TEST(CRInfosImporter, TruncatedStreamsImportWholeRecordsOnly)
{
    const Stream stream = Stream()
                              .Record(0, DI_NAME, Utf16(u"disk"))
                              .Record(0, MakeInfoId("RAID", 2), Concat({U32({2, 0, 2, 0}), U32({1, 2, 3, 4})}))
                              .Record(1, DI_TYPE, U32({0x00050003}))
                              .Record(1, MakeInfoId("PART", 0x320), U32({1, 2, 3}))
                              .Record(1, DI_OLD_GEOMETRY_BIOS, Bytes(24, 1))
                              .End(1);
    // Record boundaries: a prefix imports exactly the records it holds whole.
    std::vector<size_t> ends;
    {
        size_t at = 0;
        const Bytes& data = stream.Data();
        while (at + 20 <= data.size()) {
            uint32_t size = 0;
            std::memcpy(&size, &data[at + 16], 4);
            // The end marker is not a length and must count as 0, or the walk would leave the
            // stream.
            at += 20 + (size == kInfoRecordEndOfObject ? 0 : size);
            ends.push_back(at);
        }
    }
    // Counts stored values, not records: DI_TYPE splits into two and the old BIOS geometry is
    // stored under two ids, so each adds 2. The end record adds none, hence the repeated 7.
    const size_t values[] = {1, 2, 4, 5, 7, 7};  // values stored after each whole record
    for (size_t cut = 0; cut <= stream.Data().size(); ++cut) {
        SCOPED_TRACE(cut);
        // A copy of exactly the cut length, so any read past it is caught.
        const Bytes prefix(stream.Data().begin(), stream.Data().begin() + cut);
        // Sets keep their values between imports, so every cut needs a new importer.
        CRInfosImporter importer(2);
        bool end = false;
        importer.ImportRecords(CBufRef(prefix.data(), uint32_t(prefix.size())), &end);
        size_t whole = 0;
        while (whole < ends.size() && ends[whole] <= cut) ++whole;
        // A cut inside the first record leaves whole at 0, where values[whole - 1] would read
        // before the array.
        const size_t expected = whole == 0 ? 0 : values[whole - 1];
        const size_t got = DumpOf(importer.GetInfos(0)).size() + DumpOf(importer.GetInfos(1)).size();
        EXPECT_EQ(got, expected);
        // The end record is the last one, so the flag may be set just when the entire stream is
        // there.
        EXPECT_EQ(end, whole == ends.size());
    }
}

// A derived importer sees every set it creates and may take values over.
class CWatchingImporter : public CRInfosImporter {
public:
    using CRInfosImporter::CRInfosImporter;
    std::vector<uint32_t> created;
    // Every value offered to ImportInfo, in stream order, including those that are not stored.
    std::vector<std::pair<InfoId, Bytes>> seen;

protected:
    void OnObjectCreated(uint32_t objectIndex, IRInfosRW* infos) noexcept override
    {
        created.push_back(objectIndex);
        EXPECT_NE(infos, nullptr);
    }
    // Records the value, then decides about storing it. Returning without calling the base method
    // keeps the value out of the set; calling it brings the usual translation and storage.
    void ImportInfo(IRInfosRW* infos, InfoId id, CBufRef value, uint32_t flags) noexcept override
    {
        const auto* bytes = static_cast<const uint8_t*>(value.data);
        // Copies the bytes so that later comparisons do not depend on the stream's buffer.
        seen.emplace_back(id, Bytes(bytes, bytes + value.size));
        if (id == MakeInfoId("TEST", 1)) return;  // taken over: not stored
        CRInfosImporter::ImportInfo(infos, id, value, flags);
    }
};

TEST(CRInfosImporter, DerivedImportersWatchAndOverride)
{
    const Stream stream = Stream()
                              .Record(1, MakeInfoId("TEST", 1), U32({1}))
                              .Record(1, DI_ACCESS_MODE, U32({5}))
                              .Record(0, MakeInfoId("TEST", 2), U32({2}));
    CWatchingImporter importer(2);
    bool end = false;
    EXPECT_EQ(importer.ImportRecords(stream.Ref(), &end), 1);
    // Sets are created as their objects first appear in the stream, not in index order, and the
    // second record for object 1 causes no second notice.
    EXPECT_EQ(importer.created, (std::vector<uint32_t>{1, 0}));
    // Must be fatal, because the next check indexes into seen.
    ASSERT_EQ(importer.seen.size(), 3u);
    // The access mode reaches derived importers already read-only.
    EXPECT_EQ(importer.seen[1], std::make_pair(DI_ACCESS_MODE, U32({1})));
    // TEST:1 is absent here although it was seen: the override took it over.
    EXPECT_EQ(DumpOf(importer.GetInfos(1)), (Dump{{DI_ACCESS_MODE, {U32({1}), 0}}}));
    EXPECT_EQ(DumpOf(importer.GetInfos(0)), (Dump{{MakeInfoId("TEST", 2), {U32({2}), 0}}}));
    // A set asked for later is created once, and told about once.
    IRInfosRW* later = importer.GetInfos(1);
    EXPECT_EQ(later, importer.GetInfos(1));
    EXPECT_EQ(importer.created.size(), 2u);
}

// A writer is registered as a plain function pointer and cannot carry state, so it reports through
// this global.
bool g_writerSawNtfs = false;
bool WriteTestNtfsParams(CBufRef record, IRInfosRW* target) noexcept
{
    // Four bytes is the size of the whole saved value, so this shows that the writer got the
    // record's content uncut.
    g_writerSawNtfs = record.size == 4;
    const uint32_t value = 0x600;
    return SetInfoDword(target, MakeInfoId("NTFS", 7), &value);
}

// A registered writer replaces the old record: NTFS:7 appears and NTFS:2 is gone. The Ntfs writer
// does not take every id of that group, as NTFS:1 is stored unchanged while it is registered.
TEST(CRInfosImporter, OldParameterRecordsGoToTheirFileSystemWriters)
{
    const Bytes record = U32({0x200});
    // Without a writer the record stays as it was saved.
    EXPECT_EQ(ImportOne(MakeInfoId("NTFS", 2), record, 0), (Dump{{MakeInfoId("NTFS", 2), {record, 0}}}));

    SetOldParamsRecordWriter(OldParamsRecordKind::Ntfs, &WriteTestNtfsParams);
    const Dump dump = ImportOne(MakeInfoId("NTFS", 2), record, 0);
    const Dump other = ImportOne(MakeInfoId("NTFS", 1), record, 0);
    // Unregisters before the results are checked, so the test writer cannot affect imports in
    // later tests.
    SetOldParamsRecordWriter(OldParamsRecordKind::Ntfs, nullptr);
    EXPECT_TRUE(g_writerSawNtfs);
    EXPECT_EQ(dump, (Dump{{MakeInfoId("NTFS", 7), {U32({0x600}), 0}}}));
    EXPECT_EQ(other, (Dump{{MakeInfoId("NTFS", 1), {record, 0}}}));
}

}  // namespace
