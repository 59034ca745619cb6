// The MFT record parser, the scan summary and the file-type checks.
#include "engine/ntfs/mft_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ntfs/tests/ntfs_record_builder.h"
#include "engine/ntfs/tests/ntfs_log_capture.h"

using namespace ntfs_tests;

namespace {

TEST(MftRecord, FixupsRestoreTheSavedWordsAndReportMismatchesAndOverruns)
{
    std::vector<uint8_t> record = RecordBuilder().Resident(0x10, std::vector<uint8_t>(48, 7)).Build();
    // Offset 1022 holds the last two bytes of the second 512-byte stride, where the sequence
    // number 0x102 should stand.
    PutLe16(&record[1022], 0x4444);  // the second stride's word was torn
    {
        LogCapture log;
        CSingleMftRecParser parser;
        // A torn stride doesn't make Init fail; the caller learns of it from VerifiedMask and the
        // log.
        ASSERT_TRUE(parser.Init(40, record.data(), uint32_t(record.size())));
        // Bit 0 stands for the first stride and bit 1 for the second, so one good and one torn
        // stride give 0x1. The log counts the same strides from 1.
        EXPECT_EQ(parser.VerifiedMask() & 0x3, 0x1u);
        EXPECT_EQ(Le16(&record[510]), 0);  // the saved word is back
        EXPECT_TRUE(log.Has(u"[FileId: 40] Fixup 2 is 0x4444, but should be 0x102"));
    }
    // A count of 9 in 1024 bytes: strides 3 and on lie outside.
    std::vector<uint8_t> over = RecordBuilder().Resident(0x10, std::vector<uint8_t>(48, 7)).Build();
    // The count at offset 6 includes the sequence number itself, so 9 claims 8 strides or 4096
    // bytes, where 1024 bytes hold just 2.
    PutLe16(&over[6], 9);
    {
        LogCapture log;
        CSingleMftRecParser parser;
        EXPECT_TRUE(parser.Init(41, over.data(), uint32_t(over.size())));
        EXPECT_TRUE(log.Has(u"[FileId: 41] Fixup out of bounds"));
        // The strides that do exist are still usable, so the attribute walk goes on after the
        // overrun.
        EXPECT_TRUE(parser.NextAttribute(nullptr));
    }
    // Silent without an id.
    {
        LogCapture log;
        CSingleMftRecParser parser;
        std::vector<uint8_t> again = RecordBuilder().Build();
        // This spoils the first stride's last word, which would be logged as a mismatch if the
        // record had an id other than -1.
        PutLe16(&again[510], 1);
        EXPECT_TRUE(parser.Init(-1, again.data(), uint32_t(again.size())));
        EXPECT_TRUE(log.Empty());
    }
}

// A hostile header may put the saved words where the stride's own last word
// lies: the copy reads the saved word before it writes, as if apart.
TEST(MftRecord, FixupArrayOverlappingTheStrideEnd)
{
    std::vector<uint8_t> block(1024, 0);
    PutLe32(&block[0], 0x58444E49);  // "INDX"
    PutLe16(&block[4], 509);         // the array starts 3 bytes before the stride's end
    // A count of 2 is the sequence number and one saved word, so only the first 512 bytes are
    // covered.
    PutLe16(&block[6], 2);
    block[509] = 0x11;  // sequence number 0x2211, also the stride's last word
    block[510] = 0x22;
    block[511] = 0x33;  // saved word 0x4433 at 511..512
    block[512] = 0x44;
    SFixupState state;
    ASSERT_TRUE(CheckMultiSectorHeader(&state, block.data(), 1024, 0x58444E49, 40, 1024));
    ASSERT_TRUE(ApplyFixups(&state, 1024, 1024, -1));
    // The stride's last word is at 510..511 and the saved one at 511..512. Storing the high byte
    // first would overwrite 511 before it was read and leave 0x4444.
    EXPECT_EQ(Le16(&block[510]), 0x4433);
    EXPECT_EQ(block[512], 0x44);
}

TEST(MftRecord, AttributesCutToTheRegionOrEndingTheWalk)
{
    struct Case {
        const char* what;
        bool nonResident;
        uint32_t inUseCut;  // bytes in use set to first attribute + this
        int attributes;
    };
    // A resident attribute's header takes 24 bytes, so a cut at 40 leaves 16 bytes of value, while
    // a cut at 20 ends inside the header. The non-resident pair lies on either side of 72 bytes in
    // the same way.
    const Case cases[] = {
        {"resident whole", false, 200, 1},
        {"resident cut to 40 bytes", false, 40, 1},
        {"resident cut to 20 bytes: too short to hold its value fields", false, 20, 0},
        {"non-resident cut to 80", true, 80, 1},
        {"non-resident cut below 72", true, 70, 0},
    };
    for (const Case& c : cases) {
        RecordBuilder b;
        if (c.nonResident)
            b.NonResident(0x80, {0x11, 0x04, 0x10, 0}, 3, 16384, 16000);
        else
            b.Resident(0x30, FileNameValue(5, u"name"));
        std::vector<uint8_t> record = b.Build(false);
        const uint32_t first = Le16(&record[0x14]);
        // The bytes-in-use field at 0x18 bounds the walk, so lowering it cuts the attribute
        // without touching the attribute's own length.
        PutLe32(&record[0x18], first + c.inUseCut);
        Protect(record.data(), 1024, 0x30);
        CSingleMftRecParser parser;
        ASSERT_TRUE(parser.Init(-1, record.data(), 1024)) << c.what;
        int n = 0;
        while (parser.NextAttribute(nullptr)) {
            ++n;
            // Value offsets count from the record's start, so a value that was cut must end by the
            // bytes in use and not by its stored length.
            EXPECT_LE(parser.Current().valueOffset + parser.Current().valueLength, first + c.inUseCut) << c.what;
        }
        EXPECT_EQ(n, c.attributes) << c.what;
    }
}

TEST(MftRecord, ScanAcceptanceBySizes)
{
    struct Case {
        uint32_t allocated;
        uint32_t buffer;
        uint32_t inUseExtra;
        bool accepted;
    };
    // The refused cases are a size of 32768 even with the whole buffer present, 1536 although it
    // fits in 2048, bytes in use beyond the 1024 allocated, and a 4096-byte record in a 2048-byte
    // buffer.
    const Case cases[] = {{1024, 1024, 0, true},  {512, 1024, 0, true},      {32768, 32768, 0, false},
                          {1536, 2048, 0, false}, {1024, 1024, 2000, false}, {4096, 2048, 0, false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> record =
            RecordBuilder(c.allocated > 16384 ? 16384 : (c.allocated == 1536 ? 2048 : c.allocated))
                .Resident(0x10, std::vector<uint8_t>(48, 1))
                .Build(false);
        // The builder made at most 16384 bytes, so the 32768 case is filled up with zeros to give
        // the parser the full buffer it is told of.
        record.resize(std::max<size_t>(record.size(), c.buffer), 0);
        // The sizes are patched after building, because the builder is given 2048 and 16384 in
        // place of 1536 and 32768.
        PutLe32(&record[0x1C], c.allocated);
        PutLe32(&record[0x18], Le32(&record[0x18]) + c.inUseExtra);
        // Each record gets the same fixup offset and count, so a refusal comes from the sizes.
        PutLe16(&record[4], 0x30);
        PutLe16(&record[6], 2);
        CMftRecScanParser parser;
        EXPECT_EQ(parser.AcceptForScan(record.data(), c.buffer), c.accepted) << c.allocated << " in " << c.buffer;
    }
}

TEST(MftRecord, ScanSummaryNumbersFromHeaderNamesIndexRootAndList)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> record;
        int64_t number;
    };
    // An index root value: 16 bytes of root header, 16 of index header, then an entry of 84 bytes
    // and an end entry of 16.
    std::vector<uint8_t> rootValue(16 + 16 + 84 + 16, 0);
    PutLe32(&rootValue[0], 0x30);
    // The entry offset counts from the index header at 16, so the first entry starts at 16 + 16 =
    // 32.
    PutLe32(&rootValue[0x10], 16);
    // The index claims 200 bytes where 116 remain in the value; the first entry must be read all
    // the same.
    PutLe32(&rootValue[0x14], 200);
    const uint64_t self = 77;
    // The entry's file name begins at +0x10 with the reference to its parent, which is the folder
    // that owns this index. The record number is the low 6 bytes of a reference; the upper 2 are a
    // sequence number.
    std::memcpy(&rootValue[32 + 0x10], &self, 6);
    std::vector<uint8_t> listValue(64, 0);
    PutLe32(&listValue[0], 0x30);
    PutLe16(&listValue[4], 32);
    // The second entry, type 0x10, holds the number to be found. The first keeps reference 0, so a
    // result of 0 would show that the wrong entry was used.
    PutLe32(&listValue[32], 0x10);
    PutLe16(&listValue[36], 32);
    const uint64_t listed = 91;
    std::memcpy(&listValue[32 + 0x10], &listed, 6);
    // With the fixup array at 0x2A there is no room for the record number that newer headers keep
    // at 0x2C, so it has to come from the contents. A system file's name counts only in its exact
    // case and with namespace 3; otherwise the number stays -1. An attribute list wins over a
    // header number, 91 over 5.
    Case cases[] = {
        {"header number", RecordBuilder(1024, 0x30, 1234).Build(), 1234},
        {"old layout, $MFT", RecordBuilder(1024, 0x2A).Resident(0x30, FileNameValue(5, u"$MFT", 3)).Build(), 0},
        {"old layout, $Volume", RecordBuilder(1024, 0x2A).Resident(0x30, FileNameValue(5, u"$Volume", 3)).Build(), 3},
        {"old layout, .", RecordBuilder(1024, 0x2A).Resident(0x30, FileNameValue(5, u".", 3)).Build(), 5},
        {"old layout, wrong case", RecordBuilder(1024, 0x2A).Resident(0x30, FileNameValue(5, u"$mft", 3)).Build(), -1},
        {"old layout, Win32 namespace", RecordBuilder(1024, 0x2A).Resident(0x30, FileNameValue(5, u"$MFT", 1)).Build(),
         -1},
        {"index root", RecordBuilder(1024, 0x2A).Resident(0x90, rootValue).Build(), 77},
        {"attribute list over the header", RecordBuilder(1024, 0x30, 5).Resident(0x20, listValue).Build(), 91},
        {"short file name: no name", RecordBuilder(1024, 0x2A).Resident(0x30, std::vector<uint8_t>(60, 0)).Build(), -1},
    };
    for (Case& c : cases) {
        CMftRecScanParser parser;
        ASSERT_TRUE(parser.ParseForScan(c.record.data(), uint32_t(c.record.size()))) << c.what;
        EXPECT_EQ(parser.Summary().recordNumber, c.number) << c.what;
    }
}

TEST(MftRecord, ScanSummaryClustersLabelAndWords)
{
    // 300 UTF-16 units, more than the 255 the summary keeps.
    std::vector<uint8_t> label;
    for (int i = 0; i < 300; ++i) {
        label.push_back('A' + i % 26);
        label.push_back(0);
    }
    std::vector<uint8_t> record = RecordBuilder(4096)
                                      .Resident(0x30, FileNameValue(9, u"file.txt"))
                                      .Resident(0x60, label)
                                      // first pair sparse, then 8 clusters at LCN 100
                                      .NonResident(0x80, {0x01, 0x10, 0x11, 0x08, 0x64, 0x00}, 23, 24 * 4096, 90000)
                                      .NonResident(0xA0, {0x11, 0x02, 0x20, 0x00}, 1, 8192, 8192, 0, 0, u"$I30")
                                      .Build();
    CMftRecScanParser parser;
    ASSERT_TRUE(parser.ParseForScan(record.data(), uint32_t(record.size())));
    const SMftScanSummary& s = parser.Summary();
    EXPECT_EQ(s.attributes, 4u);
    EXPECT_EQ(s.fileNames, 1u);
    EXPECT_EQ(s.parentWord, 9u);
    // The checksum runs over the name's bytes: 8 UTF-16 units make 16.
    EXPECT_EQ(s.nameWord, NtfsAdler32(Utf16(u"file.txt").data(), 16));
    EXPECT_EQ(s.labelLength, 255u);
    // The sparse pair covers 16 clusters and has no place on disk, so the first LCN comes from the
    // second pair: 0x64 = 100.
    EXPECT_EQ(s.dataLcn, 100);
    EXPECT_EQ(s.indexAllocLcn, 32);
    // The data run takes clusters 100-107 and the index run 32-33, so 107 is the last one used by
    // either.
    EXPECT_EQ(s.largestCluster, 107);
    EXPECT_NE(s.runListWord, 0u);
    EXPECT_EQ(s.Hash(), s.parentWord ^ s.nameWord ^ s.runListWord ^ s.residentDataWord);
    // An empty record hashes to 0.
    std::vector<uint8_t> empty = RecordBuilder().Build();
    // The same parser is used again, so these zeros also prove that a new parse clears the
    // previous summary.
    ASSERT_TRUE(parser.ParseForScan(empty.data(), 1024));
    EXPECT_EQ(parser.Summary().Hash(), 0u);
    EXPECT_EQ(parser.Summary().attributes, 0u);
}

// The scan block is shared with other scanners, so the scan parser may not restore fixup words in
// it, unlike CSingleMftRecParser, which writes them into the caller's buffer.
TEST(MftRecord, TheScanParserLeavesTheSharedBufferAsItWas)
{
    std::vector<uint8_t> record = RecordBuilder().Resident(0x30, FileNameValue(5, u"x")).Build();
    const std::vector<uint8_t> copy = record;
    CMftRecScanParser parser;
    ASSERT_TRUE(parser.ParseForScan(record.data(), 1024));
    EXPECT_EQ(record, copy);
}

TEST(MftRecord, FileTypeChecks)
{
    std::vector<uint8_t> record = RecordBuilder().Resident(0x10, std::vector<uint8_t>(48, 0)).Build();
    FileTypeMatch match;
    EXPECT_TRUE(CheckMftRecord(CBufRef(record.data(), 1024), &match, true));
    EXPECT_EQ(match.typeId, 0x5F524544u);
    EXPECT_EQ(match.weight, MatchWeight(10 << 8 | 1));
    // The same intact record is refused once the last argument is false.
    EXPECT_FALSE(CheckMftRecord(CBufRef(record.data(), 1024), &match, false));
    std::vector<uint8_t> indx(40, 0);
    std::memcpy(indx.data(), "INDX", 4);
    EXPECT_TRUE(CheckIndexRecord(CBufRef(indx.data(), 40), &match, true));
    EXPECT_EQ(match.typeId, 0x4E545259u);
    // 40 bytes are the least an index block needs to be recognised; at 39 the signature alone
    // doesn't help.
    EXPECT_FALSE(CheckIndexRecord(CBufRef(indx.data(), 39), &match, true));
    EXPECT_FALSE(CheckNtfsBootSector(CBufRef(indx.data(), 40), &match, true));
    // The length claims a full sector, so the null pointer itself has to be tested before the
    // bytes are read.
    EXPECT_FALSE(CheckNtfsBootSector(CBufRef(static_cast<void*>(nullptr), 512), &match, true));
}

TEST(MftRecord, AttributeListEntriesShorterThanTheirHeaderEndTheList)
{
    std::vector<uint8_t> list(96, 0);
    PutLe16(&list[4], 32);
    // 20 is below the 26 bytes of an entry's header, so Next stops here although 64 bytes of the
    // list remain.
    PutLe16(&list[36], 20);  // the second entry claims 20 bytes
    CNtfsAttrListParser parser;
    ASSERT_TRUE(parser.Init(-1, list.data(), uint32_t(list.size())));
    EXPECT_TRUE(parser.Next());
    EXPECT_FALSE(parser.Next());
}

// Both bounds are inclusive: an entry may be exactly as long as its header, and it may end exactly
// where the list does.
TEST(MftRecord, AttributeListEntryOfJustItsHeaderAtTheListEnd)
{
    // An entry's header is 26 bytes (type, length, name length and offset,
    // starting VCN, reference, attribute id); an unnamed entry may be no
    // longer. A 32-byte entry, then a second of `second` bytes in a list
    // that leaves `left` bytes for it.
    struct Case {
        uint16_t second;
        uint32_t left;
        int entries;
    } cases[] = {
        {26, 26, 2},  // exactly the header, at the very end
        {26, 27, 2},  // one byte to spare after it
        {26, 25, 1},  // the header does not fit
        {25, 26, 1},  // shorter than its header
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> list(32 + c.left, 0);
        PutLe16(&list[4], 32);
        PutLe32(&list[32], 0x80);
        // The length field takes bytes 4 and 5 of the entry, so it can be written only if at least
        // 6 bytes are left.
        if (c.left >= 6) PutLe16(&list[36], c.second);
        CNtfsAttrListParser parser;
        ASSERT_TRUE(parser.Init(-1, list.data(), uint32_t(list.size())));
        int entries = 0;
        while (parser.Next()) {
            ++entries;
            EXPECT_GE(parser.EntryLength(), 26u);
        }
        // In the 27-byte case one byte follows the second entry; it is too short for a header and
        // must not count as a third.
        EXPECT_EQ(entries, c.entries) << c.second << " in " << c.left;
    }
}

}  // namespace

#include "engine/filetypes/builtin_check_slots.h"
#include "engine/ntfs/ntfs_library.h"

namespace {

TEST(MftRecord, TheLibraryHandsItsChecksToTheBuiltinRows)
{
    // Registration fills the slots, so it has to come before the lookups. They compare function
    // addresses, which shows that each row gets its own check and not that of another structure.
    ASSERT_TRUE(RegisterNtfsLibrary());
    EXPECT_EQ(GetBuiltinFileTypeCheck(FileTypeId("_SEE")), &CheckNtfsBootSector);
    EXPECT_EQ(GetBuiltinFileTypeCheck(FileTypeId("_RED")), &CheckMftRecord);
    EXPECT_EQ(GetBuiltinFileTypeCheck(FileTypeId("NTRY")), &CheckIndexRecord);
}

}  // namespace
