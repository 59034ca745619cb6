/*
 * Checks the text that DumpInfoValue and HexDumpLines append to a wide character array. Bytes
 * builds a value field by field, Dump and HexLines run the function and return its output as a
 * string, and RunCases compares a table of values with their expected lines. An expected line
 * starts with optional flag letters in braces, then has the id and the byte count in brackets,
 * then the value text. Where a value yields no text, some ids fall back to hex lines after a line
 * feed and others stop after the header, so both outcomes are pinned per id.
 */
#include "engine/objects/info_value_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/status_codes.h"

namespace {

// A value under construction, little-endian.
struct Bytes {
    // Its size becomes the size argument of the dump, so padding and stray bytes count in the
    // header too.
    std::vector<uint8_t> data;

    // Returns the object itself so that calls chain. The case tables start chains on a temporary
    // Bytes{}; the resulting reference is copied into Case::value before the temporary dies.
    Bytes& U8(uint8_t v)
    {
        data.push_back(v);
        return *this;
    }
    // Puts the low byte first, and U32 and U64 put the low half first, so the layout does not
    // depend on the host. U32(0x42410001) gives 01 00 41 42.
    Bytes& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    Bytes& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    Bytes& U64(uint64_t v) { return U32(uint32_t(v)).U32(uint32_t(v >> 32)); }
    // Narrow text in a field of `width` bytes (0: exactly the text).
    Bytes& Narrow(const char* text, size_t width = 0)
    {
        // Counts what the text took. A text longer than `width` is not cut, so callers keep it
        // within the field or the fields behind it would shift.
        size_t n = 0;
        for (; text[n] != '\0'; ++n) U8(uint8_t(text[n]));
        // Pads with zeros from where the text ended: "ATA" in 32 bytes gets 29 of them. A text
        // that fills its field, or a width of 0, gets no terminator.
        for (; n < width; ++n) U8(0);
        return *this;
    }
    // Writes the code units without a terminator; cases add U16(0) where a NUL belongs to the
    // value.
    Bytes& Wide(const std::u16string& text)
    {
        for (char16_t unit : text) U16(unit);
        return *this;
    }
    Bytes& Fill(size_t count, uint8_t v)
    {
        data.insert(data.end(), count, v);
        return *this;
    }
};

// Copies by count and does not stop at a NUL, so a stray NUL in the output makes the comparison
// fail instead of hiding what follows it.
std::u16string ToString(const CWideCharArray& array)
{
    std::u16string text;
    for (uint32_t i = 0; i < array.GetCount(); ++i) text += *array.ItemAt(i);
    return text;
}

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a failed call
// the text gathered so far is still returned and compared.
std::u16string Dump(InfoId id, const Bytes& value, uint32_t flags = 0)
{
    CWideCharArray out;
    EXPECT_TRUE(DumpInfoValue(id, flags, value.data.data(), uint32_t(value.data.size()), out));
    return ToString(out);
}

std::u16string HexLines(const Bytes& value)
{
    CWideCharArray out;
    EXPECT_TRUE(HexDumpLines(value.data.data(), uint32_t(value.data.size()), out));
    return ToString(out);
}

// One table row. `what` is printed on a mismatch. A row has no flags, so RunCases dumps it with
// flags 0 and the header starts with a single space.
struct Case {
    const char* what;
    InfoId id;
    Bytes value;
    std::u16string expected;
};

void RunCases(const std::vector<Case>& cases)
{
    // EXPECT lets the remaining rows run after a mismatch.
    for (const Case& c : cases) EXPECT_EQ(Dump(c.id, c.value), c.expected) << c.what;
}

// A full line has 8 offset digits, a space, 16 cells of three characters and 16 text characters: 8
// + 1 + 48 + 16 = 73. The second line fills its 12 missing cells with 36 spaces to keep the text
// column in place, and pads the text to 16 characters.
const std::u16string kTwentyBytesHex =
    u"00000000 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 ABCDEFGHIJKLMNOP\n"
    u"00000010 51 52 53 54                                     QRST            ";

// Gives 0x41 to 0x54, the letters A to T: one full line of sixteen and a short line of four.
Bytes TwentyBytes()
{
    Bytes b;
    for (uint8_t v = 0x41; v < 0x41 + 20; ++v) b.U8(v);
    return b;
}

// ---- Hex lines ---------------------------------------------------------------

TEST(HexDumpLinesTest, LinesOfSixteenBytesWithOffsetsAndCharacters)
{
    EXPECT_EQ(HexLines(TwentyBytes()), kTwentyBytesHex);

    Bytes controls;
    // Tries the edges of the character column: 0x00 and 0x1F become question marks, 0x20 and 0x7E
    // stand for themselves and 0xE9 comes out as U+00E9. The eleven dots complete a line of 16
    // bytes.
    controls.U8(0x00).U8(0x1F).U8(0x20).U8(0x7E).U8(0xE9).Fill(11, 0x2E);
    const std::u16string line = HexLines(controls);
    EXPECT_EQ(line, u"00000000 00 1F 20 7E E9 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E ?? ~\u00E9...........");
    EXPECT_EQ(line.size(), 73u);

    Bytes block32;
    block32.Fill(32, 0x61);
    const std::u16string two = HexLines(block32);
    EXPECT_EQ(two.size(), 73u * 2 + 1);  // one line feed between, none after
    // Index 73 lies right behind the first line, so this checks the line feed and the second
    // offset together.
    EXPECT_EQ(two.substr(73, 10), u"\n00000010 ");
    EXPECT_EQ(two.back(), u'a');

    EXPECT_EQ(HexLines(Bytes{}), u"");
}

// ---- Header and the plain rules ------------------------------------------------

TEST(DumpInfoValueTest, HeaderShowsFlagsNameAndSize)
{
    Bytes mib;
    // Sizes are followed by a count of 512-byte sectors: 1048576 / 512 = 2048.
    mib.U64(1048576);
    EXPECT_EQ(Dump(DI_SIZE, mib), u" [DI_SIZE:8]1048576 (2048 sec)");
    // Flags widen the leading space to two and add letters in the order R, P, S, C, which is not
    // bit order. 0x6 gives P and S and 0x8 gives C, so the remaining bit 0x10 of 0x1E is R,
    // although it is printed first.
    EXPECT_EQ(Dump(DI_SIZE, mib, 0x6), u"  {PS}[DI_SIZE:8]1048576 (2048 sec)");
    EXPECT_EQ(Dump(DI_SIZE, mib, 0x1E), u"  {RPSC}[DI_SIZE:8]1048576 (2048 sec)");
    EXPECT_EQ(Dump(DI_SIZE, mib, 0x8), u"  {C}[DI_SIZE:8]1048576 (2048 sec)");
    // Flags other than the four shown still open the braces.
    EXPECT_EQ(Dump(DI_SIZE, mib, 0x1), u"  {}[DI_SIZE:8]1048576 (2048 sec)");

    // The line is appended to what the text holds already.
    CWideCharArray out;
    // Seeds four characters without a terminator, so the dump has to continue directly behind the
    // colon.
    ASSERT_TRUE(out.InsertAt(u"obj:", 0, 4));
    ASSERT_TRUE(DumpInfoValue(DI_SIZE, 0, mib.data.data(), 8, out));
    EXPECT_EQ(ToString(out), u"obj: [DI_SIZE:8]1048576 (2048 sec)");
}

TEST(DumpInfoValueTest, NumbersSizesAndTheFirstRules)
{
    Bytes secret;
    secret.Narrow("password");
    Bytes negative;
    negative.U32(0xFFFFFFFF);
    Bytes big;
    // Its low 32 bits are 0, which tells the two number widths apart: a 32-bit format shows 0x0, a
    // 64-bit one 4294967296.
    big.U64(0x100000000ull);
    Bytes oneByte;
    oneByte.U8(0xAB);
    Bytes negativeSize;
    // The byte count prints signed, but the sector count is taken from the unsigned value: (2^64 -
    // 1024) / 512 = 2^55 - 2 = 36028797018963966.
    negativeSize.U64(uint64_t(-1024));
    // Hiding the account goes before the rule for empty values, as an empty account shows stars
    // and not "Present". Values shorter than their number are filled up with zero bytes: the
    // single byte 0xAB reads as 0xab.
    RunCases({
        {"empty value", DI_FLAGS, Bytes{}, u" [DI_FLAGS:0]Present"},
        {"empty unknown id", MakeInfoId("ZZZZ", 1), Bytes{}, u" [[ZZZZ:1]:0]Present"},
        {"account hidden", DI_COMP_ACCOUNT, secret, u" [DI_COMP_ACCOUNT:8]*****"},
        {"account hidden when empty", DI_COMP_ACCOUNT, Bytes{}, u" [DI_COMP_ACCOUNT:0]*****"},
        {"hexadecimal", DI_IO_TRIES, Bytes{}.U32(0x1F), u" [DI_IO_TRIES:4]0x1f"},
        {"hexadecimal, short value padded", DI_BOOTCRC32, oneByte, u" [DI_BOOTCRC32:1]0xab"},
        {"hexadecimal, first 32 bits", DI_DRV_OBJ_UID, big, u" [DI_DRV_OBJ_UID:8]0x0"},
        {"signed decimal", DI_SECSIZE, negative, u" [DI_SECSIZE:4]-1"},
        {"signed decimal", DI_ARR_IDX, Bytes{}.U32(7), u" [DI_ARR_IDX:4]7"},
        {"64-bit decimal", DI_VOL_USED_CLUSTERS, big, u" [DI_VOL_USED_CLUSTERS:8]4294967296"},
        {"64-bit decimal, id without a name", MakeInfoId("FSCO", 6), Bytes{}.U64(uint64_t(-2)), u" [[FSCO:6]:8]-2"},
        {"64-bit decimal, id without a name", MakeInfoId("FSNT", 8), Bytes{}.U64(12), u" [[FSNT:8]:8]12"},
        {"size, short value padded", DI_CLUSTER_SIZE, Bytes{}.U32(4096), u" [DI_CLUSTER_SIZE:4]4096 (8 sec)"},
        {"negative size", DI_PART_PAR_OFS, negativeSize, u" [DI_PART_PAR_OFS:8]-1024 (36028797018963966 sec)"},
    });
}

TEST(DumpInfoValueTest, Texts)
{
    Bytes ansi;
    // The expected U+00E9 needs an ANSI code page that maps byte 0xE9 to that letter, as
    // Windows-1252 does.
    ansi.Narrow("caf\xE9");
    // The header counts the stored bytes, including NULs and odd bytes that the text drops. In a
    // multi-string each NUL behind an entry turns into a semicolon and the closing one is dropped,
    // so the 7 units of C:, D: and their NULs give "C:;D:;". The 13-byte number list holds three
    // whole numbers, and the spare byte is ignored.
    RunCases({
        {"narrow, trailing NULs dropped", DI_UNIX_PHYS_DEV, Bytes{}.Narrow("sda").Fill(2, 0),
         u" [DI_UNIX_PHYS_DEV:5]sda"},
        {"narrow in the ANSI code page", DI_UNIX_PHYS_DEV, ansi, u" [DI_UNIX_PHYS_DEV:4]caf\u00E9"},
        {"narrow on a line of its own", DI_SYS_HARDWARE, Bytes{}.Narrow("cpu: 4\nram: 8").U8(0),
         u" [DI_SYS_HARDWARE:14]\ncpu: 4\nram: 8"},
        {"narrow, nothing but NULs: no hex lines", DI_UNIX_PHYS_DEV, Bytes{}.Fill(3, 0), u" [DI_UNIX_PHYS_DEV:3]"},
        {"UTF-16, trailing NULs dropped", DI_NAME, Bytes{}.Wide(u"Disk \u0416").U16(0).U16(0),
         u" [DI_NAME:16]Disk \u0416"},
        {"UTF-16, odd byte ignored", DI_OP_STATUS_TXT, Bytes{}.Wide(u"ok").U8(0x41), u" [DI_OP_STATUS_TXT:5]ok"},
        {"UTF-16 on a line of its own", DI_API_UNICODE, Bytes{}.Wide(u"yes"), u" [DI_API_UNICODE:6]\nyes"},
        {"UTF-16, nothing but NULs: no hex lines", DI_NAME, Bytes{}.U16(0), u" [DI_NAME:2]"},
        {"multi-string", DI_MOUNTPOINTS, Bytes{}.Wide(u"C:").U16(0).Wide(u"D:").U16(0).U16(0),
         u" [DI_MOUNTPOINTS:14]C:;D:;"},
        {"multi-string of one unit", DI_SWAP_NAMES, Bytes{}.U16(0), u" [DI_SWAP_NAMES:2]"},
        {"number list", DI_PARENTS, Bytes{}.U32(1).U32(uint32_t(-2)).U32(3).U8(9), u" [DI_PARENTS:13]1,-2,3"},
        {"number list, no whole number", DI_CHILDREN, Bytes{}.U16(1), u" [DI_CHILDREN:2]"},
    });
}

TEST(DumpInfoValueTest, GuidsTimesAndForks)
{
    Bytes guid;
    // Yields 00 11 22 up to FF. The first group is expected as 00112233; reading it as a
    // little-endian number would give 33221100.
    for (uint8_t v = 0; v < 16; ++v) guid.U8(v * 0x11);
    Bytes fork;
    // Size, clump size and block count come first, then pairs of start and length. The pair 99:1
    // stands behind an empty one and must not appear in the text.
    fork.U64(0x1000).U32(0x200).U32(8).U32(10).U32(4).U32(20).U32(4).U32(0).U32(0).U32(99).U32(1);
    // The record has 80 bytes, 16 of header and eight extents of 8. The subtraction is unsigned,
    // so the fields above must not exceed 80 bytes; they take 48, which leaves 32 zeros.
    fork.Fill(80 - fork.data.size(), 0);
    Bytes fullFork;
    fullFork.U64(0x100000001ull).U32(1).U32(2);
    // The first extent starts at 0 but has length 1 and is shown, so a start of 0 alone does not
    // end the list.
    for (uint32_t i = 0; i < 8; ++i) fullFork.U32(i).U32(1);
    // Times count units of 100 ns since 1601 and print without a zone shift. The second time ends
    // in 1234567 units, about 0.12 seconds, which the text drops.
    RunCases({
        {"GUID in stored order", DI_PART_GPT_GUID, guid, u" [DI_PART_GPT_GUID:16]00112233-4455-6677-8899-aabbccddeeff"},
        {"time", DI_EXT2_TIME_MOUNT, Bytes{}.U64(129967695300000000ull), u" [DI_EXT2_TIME_MOUNT:8]07.11.2012 13:45:30"},
        {"time below the second", DI_HFS_TIME_BACKUP, Bytes{}.U64(125597198451234567ull),
         u" [DI_HFS_TIME_BACKUP:8]02.01.1999 03:04:05"},
        {"HFS fork up to the first empty extent", DI_HFS_FORK_CATALOG, fork,
         u" [DI_HFS_FORK_CATALOG:80]Size=4096,Clump=512,Blocks=8 [10:4] [20:4] "},
        {"HFS fork, eight extents, low 32 bits of the size", DI_HFS_FORK_STARTUP, fullFork,
         u" [DI_HFS_FORK_STARTUP:80]Size=1,Clump=1,Blocks=2 [0:1] [1:1] [2:1] [3:1] [4:1] [5:1] [6:1] [7:1] "},
    });
}

TEST(DumpInfoValueTest, OwnFormatsOfSimpleValues)
{
    Bytes ide;
    // 0xDEAD has no counterpart in the expected text, so the case also shows that this field is
    // skipped.
    ide.U32(1000000).U32(0xDEAD).U16(3).U16(512).U16(4).U16(0x2F00).U16(0x7E).U16(0x1D);
    // In a mode byte bit n stands for mode n: 0x19 has bits 0, 3 and 4 and prints as 034. The
    // second byte of each group of four is not printed, which is why 0xFF leaves no trace.
    ide.U8(0x19).U8(0xFF).U8(0x05).U8(0x7F);  // supported: PIO 0,3,4; MW DMA 0,2; UDMA 0-6
    ide.U8(0x10).U8(0).U8(0).U8(0x20);        // current: PIO 4, UDMA 5
    Bytes identify;
    // The four fields add up to 144 bytes. The empty product field gives no line at all, not a
    // bare label.
    identify.Narrow("ATA", 32).Narrow("", 64).Narrow("1.0", 16).Narrow("XYZ", 32);
    Bytes fullProduct;
    // The 64 letters fill the product field without a NUL, so the field width has to end the text.
    fullProduct.Narrow("V", 32).Fill(64, 'P').Narrow("", 16).Narrow("", 32);
    Bytes chs;
    // Stored as sector, head, cylinder, but printed with the cylinder first; 0x300 is 768.
    chs.U8(1).U8(2).U16(0x300);
    // Flag names follow a list order, not bit order: 0x10000 is HaveWinPart, the lowest bit in
    // 0x190000, yet it prints second. Some 64-bit fields show just their low half: the region
    // length 0x100000200 prints as 512, and 0x100000000 + 1000 cylinders as 1000. The second
    // number of DI_CONTROL, 99, is left out. Incomplete records at the end are dropped, such as
    // the lone 2 behind two sessions.
    RunCases({
        {"object type", DI_OBJ_TYPE, Bytes{}.U32(16), u" [DI_OBJ_TYPE:4]Physical Drive"},
        {"object type unknown", DI_OBJ_TYPE, Bytes{}.U32(99), u" [DI_OBJ_TYPE:4]Unknown"},
        {"drive type", DI_OS_DRIVE_TYPE, Bytes{}.U32(3), u" [DI_OS_DRIVE_TYPE:4]CDROM"},
        {"computer type", DI_COMPUTER_TYPE, Bytes{}.U32(3), u" [DI_COMPUTER_TYPE:4]Image"},
        {"flags", DI_FLAGS, Bytes{}.U32(0x10005), u" [DI_FLAGS:4]Delayed,Constant,HaveWinPart,"},
        {"flags in their order", DI_FLAGS, Bytes{}.U32(0x190000), u" [DI_FLAGS:4]NoPartIfVol,HaveWinPart,HaveBSDPart,"},
        {"bus type", DI_BUS_TYPE, Bytes{}.U32(12), u" [DI_BUS_TYPE:4]SerialATA"},
        {"bus type above 14", DI_BUS_TYPE, Bytes{}.U32(15), u" [DI_BUS_TYPE:4]0xf"},
        {"fs type", DI_FS_TYPE, Bytes{}.U32(35), u" [DI_FS_TYPE:4]exFAT"},
        {"fs type without a name", DI_FS_TYPE, Bytes{}.U32(17), u" [DI_FS_TYPE:4]0x11"},
        {"access mode", DI_ACCESS_MODE, Bytes{}.U32(3), u" [DI_ACCESS_MODE:4]Read,Write,"},
        {"access mode write", DI_ACCESS_MODE, Bytes{}.U32(2), u" [DI_ACCESS_MODE:4]Write,"},
        {"control", DI_CONTROL, Bytes{}.U32(5).U32(99).U32(511).U32(12),
         u" [DI_CONTROL:16]MaxTrfDegree: 5, AlignMask: 511, IOUnitDegree: 12"},
        {"SCSI address", DI_SCSI_ADDR, Bytes{}.U8(1).U8(2).U8(3).U8(200),
         u" [DI_SCSI_ADDR:4]PortNumber: 1, PathId: 2, TargetId: 3, Lun: 200"},
        {"IDE identification", DI_IDE_IDENT, ide,
         u" [DI_IDE_IDENT:28]TotalSecs=1000000, BufferType=3, BufferSecSize=512, EccBytes=4, "
         u"Capabilities=0x2f00, MajRev=126, MinRev=29"
         u"\n    SupportedModes: PIO: 034, MW DMA: 02, UlraDMA: 0123456"
         u"\n    CurrentMode: PIO: 4, MW DMA: , UlraDMA: 5"},
        {"Linux address pairs", DI_LINUX_ADDR, Bytes{}.U16(8).U16(0).U16(8).U16(16).U16(1),
         u" [DI_LINUX_ADDR:10]MajorNum=8, MinorNum=0; MajorNum=8, MinorNum=16; "},
        {"layout regions", DI_PART_LAYOUT_REGS, Bytes{}.U64(1048576).U64(0x100000200ull).U64(0).U64(512),
         u" [DI_PART_LAYOUT_REGS:32]2048sec:512 0sec:512 "},
        {"layout regions, no whole region: no hex lines", DI_PART_LAYOUT_REGS, Bytes{}.U64(1),
         u" [DI_PART_LAYOUT_REGS:8]"},
        {"recognised", DI_RECOGNIZED, Bytes{}.U32(2).U32(100).U64(10485760),
         u" [DI_RECOGNIZED:16]BootRecs: 2, Files: 100, EstSize=10240KB"},
        {"identification texts", DI_IDENTIFY_SCSI, identify,
         u" [DI_IDENTIFY_SCSI:144]\n  Vendor: ATA\n  Firmware: 1.0\n  Serial: XYZ"},
        {"identification text of its full width", DI_IDENTIFY, fullProduct,
         u" [DI_IDENTIFY:144]\n  Vendor: V\n  Product: " + std::u16string(64, u'P')},
        {"geometry", DI_GEOMETRY_DEV, Bytes{}.U64(0x100000000ull + 1000).U32(255).U32(63).U32(512),
         u" [DI_GEOMETRY_DEV:20]Cylinders:1000, Heads:255, Sectors:63, SecSize:512"},
        {"geometry of an operation", DI_OP_COPYPART_MBR_GEOM_CALC, Bytes{}.U64(1).U32(16).U32(63).U32(4096),
         u" [DI_OP_COPYPART_MBR_GEOM_CALC:20]Cylinders:1, Heads:16, Sectors:63, SecSize:4096"},
        {"file-system binding", DI_VOLUME_FS_BINDING, Bytes{}.U16(255).U16(63).U32(2048),
         u" [DI_VOLUME_FS_BINDING:8]Heads:255, Sectors:63, HiddenSecs:2048"},
        {"CHS", DI_PART_MBR_CHS_BEG, chs, u" [DI_PART_MBR_CHS_BEG:4]Cyl:768, Head: 2, Sec:1"},
        {"NT disk number", DI_NT_DISK_NUM, Bytes{}.U32(7).U32(0x1A), u" [DI_NT_DISK_NUM:8]DevType:0x7, DevNum:0x1a"},
        {"partition kind", DI_PART_BASIC_TYPE, Bytes{}.U32(2), u" [DI_PART_BASIC_TYPE:4]Primary"},
        {"LDM object type", DI_LDM_OBJ_TYPE, Bytes{}.U32(4), u" [DI_LDM_OBJ_TYPE:4]LDM Disk"},
        {"old layout type", DI_OLD_PART_LAYOUT_TYPE, Bytes{}.U32(4), u" [DI_OLD_PART_LAYOUT_TYPE:4]GPT"},
        {"old layout type of two bits", DI_OLD_PART_LAYOUT_TYPE, Bytes{}.U32(3),
         u" [DI_OLD_PART_LAYOUT_TYPE:4]Unknown"},
        {"alignment", DI_PART_LOGICAL_ALIGN, Bytes{}.U32(0).U32(2048).U32(63),
         u" [DI_PART_LOGICAL_ALIGN:12]Shift=0secs, Begin=2048secs, End=63secs"},
        {"operation code", DI_OP_CODE, Bytes{}.U32(0x42410001), u" [DI_OP_CODE:4]BACKUP_PART"},
        {"operation code without a name", DI_OP_CODE, Bytes{}.U32(0x1234), u" [DI_OP_CODE:4]OP_1234"},
        {"session", DI_SESSION_INFO, Bytes{}.U32(1).U32(5), u" [DI_SESSION_INFO:8]Data:5"},
        {"session of an unknown type", DI_SESSION_INFO, Bytes{}.U32(9).U32(1), u" [DI_SESSION_INFO:8]Unknown:1"},
        {"sessions", DI_CD_SESSIONS, Bytes{}.U32(1).U32(1).U32(3).U32(170).U32(2),
         u" [DI_CD_SESSIONS:20]Data:1 LeadOut:170 "},
    });
}

TEST(DumpInfoValueTest, StatusTextsWithFallback)
{
    // The u suffix keeps the list elements of one type, which a braced list in a range-based for
    // requires.
    for (uint32_t code : {kStatusDiskFull, kStatusCancelled, 0x7E000000u, 0x12340005u}) {
        char16_t expected[256];
        // Taking the expectation from GetErrorText keeps the test independent of the wording.
        ASSERT_TRUE(GetErrorText(code, expected, 256, true));
        // With an empty text the comparison below would pass on a bare header.
        ASSERT_NE(expected[0], 0);
        EXPECT_EQ(Dump(DI_OP_STATUS, Bytes{}.U32(code)), u" [DI_OP_STATUS:4]" + std::u16string(expected));
    }
}

TEST(DumpInfoValueTest, RelationRulesInGroups)
{
    Bytes rules;
    // A rule takes 12 bytes, a 64-bit id and a 32-bit value. A record with the id DI_REL_RULES is
    // a marker that ends the group; the value 0xFFFFFFFF adds "Any, " first. The groups are
    // Parents, Equals and Children, in that order.
    rules.U64(DI_SIZE).U32(1).U64(DI_REL_RULES).U32(0xFFFFFFFF).U64(DI_NAME).U32(2);
    EXPECT_EQ(Dump(DI_REL_RULES, rules), u" [DI_REL_RULES:36]; Parents:[DI_SIZE]=0x1,Any, ; Equals:[DI_NAME]=0x2,");

    // A marker of another value closes its group quietly; a fourth group has
    // no heading.
    Bytes four;
    four.U64(DI_REL_RULES).U32(0).U64(DI_REL_RULES).U32(0xFFFFFFFF).U64(MakeInfoId("ZZZZ", 3)).U32(0x1F);
    // The rule behind the last marker is still printed, joined to the Children text.
    four.U64(DI_REL_RULES).U32(0).U64(DI_FLAGS).U32(4);
    EXPECT_EQ(Dump(DI_REL_RULES, four),
              u" [DI_REL_RULES:60]; Parents:; Equals:Any, ; Children:[[ZZZZ:3]]=0x1f,[DI_FLAGS]=0x4,");
}

TEST(DumpInfoValueTest, RaidMembersAndTable)
{
    Bytes members;
    // A member takes 16 bytes: index, disconnect value and a 64-bit byte offset. The offset is
    // divided as a signed number, so -512 gives sector -1, unlike the sector count of a negative
    // size. The trailing 7 is no whole member and is ignored.
    members.U32(0).U32(0).U64(1048576).U32(1).U32(1).U64(uint64_t(-512)).U32(7);
    EXPECT_EQ(Dump(MakeInfoId("RAID", 3), members),
              u" [[RAID:3]:36]Idx(0)=>[Disconnect(0),Sec(2048)],Idx(1)=>[Disconnect(1),Sec(-1)],");

    Bytes table;
    table.U32(2).U32(4).U32(3).U32(0);  // rows, columns, sequences
    // The high half of a cell picks its look: 0 a plain two-digit number, 0xFFF1 an A, 0xFFF2 a Q,
    // while 0xFFF3 and 0xFFFF get a blank. The digit behind it is the low half modulo 10, so 12
    // gives Q2 and 65535 gives 5. 0xFFF0FFF0 shows as PR.
    table.U32(0).U32(1).U32(0xFFF0FFF0).U32(0xFFF30007);
    table.U32(5).U32(0xFFF10003).U32(0xFFF2000C).U32(0xFFFFFFFF);
    // Each sequence has a start and a count, both in pairs. Sequence 1 starts at pair 1 and takes
    // two, 03:04 and 05:06. Sequence 2 would need pairs 2 to 6 where just three exist, so it gets
    // no line.
    table.U32(0).U32(1).U32(1).U32(2).U32(2).U32(5);  // sequence index; the third runs past the end
    table.U32(1).U32(2).U32(3).U32(4).U32(5).U32(6);  // pairs
    EXPECT_EQ(Dump(DI_BL_RAID_TABLE, table),
              u" [DI_BL_RAID_TABLE:96]\nColumns:4, Rows:2, Sequences:3\n"
              u"00 01 PR  7 \n"
              u"05 A3 Q2  5 \n"
              u"Seq[00] 01:02 \n"
              u"Seq[01] 03:04 05:06 \n");
}

TEST(DumpInfoValueTest, HexLinesWhenThereIsNoValueText)
{
    const std::u16string hex = u"\n" + kTwentyBytesHex;
    // Short values are not treated alike: these ids fall back to hex lines, while a layout region
    // list without a whole region stops after its header.
    RunCases({
        {"id in no list", MakeInfoId("ZZZZ", 1), TwentyBytes(), u" [[ZZZZ:1]:20]" + hex},
        {"known id in no list", DI_SEC_TOKEN, TwentyBytes(), u" [DI_SEC_TOKEN:20]" + hex},
        {"no flag with a name", DI_FLAGS, Bytes{}.U32(0x2),
         u" [DI_FLAGS:4]\n00000000 02 00 00 00                                     ????            "},
        {"flags of 0", DI_FLAGS, Bytes{}.U32(0),
         u" [DI_FLAGS:4]\n00000000 00 00 00 00                                     ????            "},
        {"access mode of 0", DI_ACCESS_MODE, Bytes{}.U8(0x40),
         u" [DI_ACCESS_MODE:1]\n00000000 40                                              @               "},
        {"sessions shorter than one record", DI_CD_SESSIONS, Bytes{}.U32(0x41414141),
         u" [DI_CD_SESSIONS:4]\n00000000 41 41 41 41                                     AAAA            "},
        {"RAID table shorter than its header", DI_BL_RAID_TABLE, Bytes{}.U32(1),
         u" [DI_BL_RAID_TABLE:4]\n00000000 01 00 00 00                                     ????            "},
        {"GUID shorter than 16 bytes", DI_LDM_DISK_GUID, Bytes{}.U32(0x41414141),
         u" [DI_LDM_DISK_GUID:4]\n00000000 41 41 41 41                                     AAAA            "},
        {"geometry shorter than its layout", DI_GEOMETRY_OS, Bytes{}.U32(0x41414141),
         u" [DI_GEOMETRY_OS:4]\n00000000 41 41 41 41                                     AAAA            "},
    });

    // Cells beyond the value, or rows of no columns, give no table.
    Bytes overrun;
    // The header promises far more cells than the 16 bytes hold. The product of both counts needs
    // 64 bits, as in 32 bits it would wrap to 1.
    overrun.U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(0).U32(0);
    // The first 24 characters end with the leading 0 of a hex offset, where a table would start
    // with "Columns".
    EXPECT_EQ(Dump(DI_BL_RAID_TABLE, overrun).substr(0, 24), u" [DI_BL_RAID_TABLE:16]\n0");
    Bytes noColumns;
    // Zero columns need no cell bytes, so the size check passes whatever the row count. The
    // summary line must then stand alone, without two billion empty rows.
    noColumns.U32(0x7FFFFFFF).U32(0).U32(0).U32(0);
    EXPECT_EQ(Dump(DI_BL_RAID_TABLE, noColumns), u" [DI_BL_RAID_TABLE:16]\nColumns:0, Rows:2147483647, Sequences:0\n");
}

TEST(DumpInfoValueTest, NullValueCountsAsEmpty)
{
    CWideCharArray out;
    // The size 8 is passed on purpose: a null pointer overrides it, and the header shows 0.
    ASSERT_TRUE(DumpInfoValue(DI_SIZE, 0, nullptr, 8, out));
    EXPECT_EQ(ToString(out), u" [DI_SIZE:0]Present");
    CWideCharArray hex;
    ASSERT_TRUE(HexDumpLines(nullptr, 16, hex));
    // No bytes is a success with no text, not a failure.
    EXPECT_EQ(hex.GetCount(), 0u);
}

}  // namespace
