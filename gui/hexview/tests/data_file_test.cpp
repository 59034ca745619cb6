/*
 * Checks how a viewed object answers for its size, units, kind, name and place on a drive, using
 * IO objects made in memory whose infos and parents the cases set by hand. CDataFile sits over one
 * such object and answers level questions by walking down its parents; CObjectStreams wraps an
 * object in entries that hand out data files. The test IO counts the calls it receives, which lets
 * cases show that a request was refused before it reached the engine. Many cases feed missing or
 * out-of-range infos and expect a fallback value.
 */
#include "gui/hexview/data_file.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/filetypes/builtin_file_types.h"
#include "engine/objects/if_ptr.h"
#include "gui/hexview/tests/hexview_test_io.h"

using HEXView::screenbuffer::CDataFile;
using hexview_test::CTestIo;

namespace {

constexpr InfoId kRecordSize = MakeInfoId("FSCO", 5);

// Each byte is the low 8 bits of its offset, so a read can be checked by where it came from.
if_ptr<CTestIo> makeIo(int64_t size, bool writable)
{
    if_ptr<CTestIo> io(CTestIo::make(size, writable));
    io->makeDense(static_cast<size_t>(size));
    for (int64_t i = 0; i < size; ++i) io->fill(i, {static_cast<uint8_t>(i)});
    return io;
}

TEST(DataFile, ReadsAreBoundedByTheCachedSizeAndNeverCallTheEngineOutsideIt)
{
    if_ptr<CTestIo> io = makeIo(1000, false);
    CDataFile file(io.get(), nullptr, 0, "x", 512, 0);
    uint8_t buffer[16] = {};
    struct Case {
        int64_t offset;
        int32_t count;
        uint32_t answer;
        bool calls;
    };
    // The size is 1000: ten bytes from 995 are cut to five, and offset 1000 is already outside.
    // Negative offsets and counts that are not positive answer 0 without a call.
    const Case cases[] = {{0, 16, 16, true}, {995, 10, 5, true}, {1000, 4, 0, false},
                          {-1, 4, 0, false}, {10, 0, 0, false},  {10, -3, 0, false}};
    for (const Case& c : cases) {
        const int64_t callsBefore = io->readCalls;
        EXPECT_EQ(file.read(c.offset, buffer, c.count), c.answer) << c.offset;
        EXPECT_EQ(io->readCalls > callsBefore, c.calls) << c.offset;
    }
    // The last read that delivered anything began at 995, so the buffer starts with 0xE3; the
    // refused reads after it left the buffer alone.
    EXPECT_EQ(buffer[0], static_cast<uint8_t>(995 & 0xFF));
}

// A search task refreshes the size on its thread while the view reads and
// refreshes it on the user-interface thread.
TEST(DataFile, TheSizeIsRefreshedOnTwoThreadsAtOnce)
{
    if_ptr<CTestIo> io = makeIo(1000, false);
    CDataFile file(io.get(), nullptr, 0, "x", 512, 0);
    // The lambda uses file by reference, so the thread has to be joined before file and io go out
    // of scope.
    std::thread search([&] {
        for (int i = 0; i < 100; ++i) EXPECT_EQ(file.refreshSize(), 1000);
    });
    uint8_t buffer[16] = {};
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(file.refreshSize(), 1000);
        // Five bytes are due every time: a refresh on the other thread must never let a read see a
        // size other than 1000.
        EXPECT_EQ(file.read(995, buffer, 10), 5u);
    }
    search.join();
}

TEST(DataFile, SectorAndRecordCountsRoundUpAndUnitsOutsideOneMiBBecome512)
{
    struct Case {
        int64_t size;
        int sector;
        uint32_t record;  // 0: no record info
        int64_t sectors;
        int recordSize;
        int64_t records;
    };
    // Counts round up: 1000 bytes make 2 sectors of 512, and 1001 bytes make 11 records of 100.
    // Sector sizes 0 and -4 and the record size 0x7FFFFFFF are replaced by 512, while exactly 1 <<
    // 20 is still accepted.
    const Case cases[] = {{1000, 512, 0, 2, 0, 0},
                          {1024, 512, 0, 2, 0, 0},
                          {1000, 0, 100, 2, 100, 10},
                          {1001, -4, 100, 2, 100, 11},
                          {4096, 512, 0x7FFFFFFF, 8, 512, 8},
                          {4096, 512, 1 << 20, 8, 1 << 20, 1}};
    for (const Case& c : cases) {
        if_ptr<CTestIo> io(CTestIo::make(c.size, false));
        io->setDword(DI_OBJ_TYPE, 48);
        // Left unset for 0, so that a missing info is tested and not a stored zero; recordSize()
        // and recordCount() then both answer 0.
        if (c.record != 0) io->setDword(kRecordSize, c.record);
        CDataFile file(io.get(), nullptr, 0, "x", c.sector, 0);
        EXPECT_EQ(file.sectorCount(), c.sectors) << c.size;
        EXPECT_EQ(file.recordSize(), c.recordSize) << c.record;
        EXPECT_EQ(file.recordCount(), c.records) << c.record;
        EXPECT_EQ(file.kind(), 0);
        // The unit is the record where there is one, otherwise the 512-byte sector.
        EXPECT_EQ(HEXView::screenbuffer::unitSizeOf(&file), static_cast<uint32_t>(c.recordSize ? c.recordSize : 512));
    }
}

// A stream marked not to be written (flag 2, from the engine's flag 8) is
// never written, even when its IRIO would allow it.
TEST(DataFile, WriteRefusesAReadOnlySourceWithoutCallingTheEngine)
{
    struct Case {
        bool writable;
        int flags;
        bool readOnly;
        uint32_t written;
    };
    const Case cases[] = {{true, 0, false, 4}, {true, 2, true, 0}, {false, 0, true, 0}};
    for (const Case& c : cases) {
        if_ptr<CTestIo> io = makeIo(100, c.writable);
        CDataFile file(io.get(), nullptr, c.flags, "x", 512, 0);
        EXPECT_EQ(file.isReadOnly(), c.readOnly);
        const uint8_t data[4] = {9, 9, 9, 9};
        EXPECT_EQ(file.write(10, data, 4), c.written);
        if (c.readOnly) {
            // The data file itself refuses; it does not pass the write on and rely on the source
            // to fail.
            EXPECT_EQ(io->writeCalls, 0);
        }
        EXPECT_EQ(io->byteAt(10), c.written ? 9 : 10);
    }
    // A data file over no object can still be built and asked: it is invalid, read-only and writes
    // nothing.
    CDataFile none(nullptr, nullptr, 0, "x", 512, 0);
    EXPECT_TRUE(none.isReadOnly());
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(none.write(0, "a", 1), 0u);
}

TEST(DataFile, KindAndNameComeFromTheInfos)
{
    struct Case {
        uint32_t type;  // 0xFFFFFFFF: no infos
        size_t nameUnits;
        int kind;
        bool named;
    };
    // Type 48 gives kind 0, type 16 gives kind 1, and an object without infos gives kind 2. A name
    // too long for the limit is not cut: the name falls back to "Unknown".
    const Case cases[] = {{48, 10, 0, true}, {16, 259, 1, true}, {16, 260, 1, false}, {0xFFFFFFFF, 0, 2, false}};
    for (const Case& c : cases) {
        if_ptr<CTestIo> io(CTestIo::make(10, false));
        if (c.type != 0xFFFFFFFF) io->setDword(DI_OBJ_TYPE, c.type);
        // nameUnits characters and the terminator: 259 give 520 bytes, 260 give 522.
        if (c.nameUnits > 0) io->setName(std::u16string(c.nameUnits, u'n'));
        CDataFile file(io.get(), nullptr, 0, QString(), 512, 0);
        EXPECT_EQ(file.kind(), c.kind);
        EXPECT_EQ(file.name() != QStringLiteral("Unknown"), c.named) << c.nameUnits;
    }
}

// A file inside a partition inside a disk: every level answers for the
// object reached, and the drive location is where the file starts on the
// disk.
TEST(DataFile, LevelsWalkDownTheObjectsBelow)
{
    if_ptr<CTestIo> disk(CTestIo::make(1 << 20, false));
    disk->setDword(DI_OBJ_TYPE, 16);
    disk->setDword(DI_ARR_IDX, 7);
    disk->setName(u"Disk");
    if_ptr<CTestIo> part(CTestIo::make(1 << 19, false));
    part->setDword(DI_OBJ_TYPE, 32);
    part->setName(u"Part");
    part->setDword(kRecordSize, 4096);
    // The second argument is where the object starts in its parent. The file lies at 0x2000 in the
    // partition and the partition at 0x10000 on the disk, so the file starts at 0x12000 of the
    // disk.
    part->setParent(disk.get(), 0x10000);
    if_ptr<CTestIo> file(CTestIo::make(8192, false));
    file->setDword(DI_OBJ_TYPE, 48);
    file->setName(u"file.txt");
    file->setParent(part.get(), 0x2000);
    CDataFile data(file.get(), nullptr, 0, QString(), 512, 0);
    EXPECT_TRUE(data.hasParent());
    QString name;
    EXPECT_TRUE(data.levelName(100, name, 0));
    EXPECT_EQ(name, "Part");
    EXPECT_TRUE(data.levelName(100, name, 1));
    EXPECT_EQ(name, "Disk");
    // There are only two objects below the file. The failed call also overwrites name, so the
    // "Disk" of the call before does not linger.
    EXPECT_FALSE(data.levelName(100, name, 2));
    EXPECT_EQ(name, "Unknown");
    int kind = -1;
    EXPECT_TRUE(data.levelKind(0, kind, 0));
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(data.levelOffset(100, 0), 0x2000 + 100);
    EXPECT_EQ(data.levelOffset(100, 1), 0x10000 + 0x2000 + 100);
    // 0x12000 + 100 is 73828, which lies in sector 144 of the disk.
    EXPECT_EQ(data.levelSector(100, 1), (0x12000 + 100) / 512);
    // Records are counted in the units of the object reached: 8192 + 5000 = 13192 lies in record 3
    // of the partition's 4096-byte records.
    EXPECT_EQ(data.levelRecord(5000, 0), (0x2000 + 5000) / 4096);
    EXPECT_EQ(data.levelRecordSize(0, 0), 4096);
    EXPECT_EQ(data.levelRecordSize(0, 1), 0);
    EXPECT_EQ(data.levelSize(0, 1), 1 << 20);
    // Passed by reference: parentObject turns the offset in the file into the offset in the object
    // it returns.
    int64_t offset = 10;
    int64_t length = 20;
    if_ptr<IRIO> top(data.parentObject(1, offset, length));
    // Both sides are compared as the IRIO part of the object; a CTestIo pointer taken directly
    // could have a different address.
    EXPECT_EQ(static_cast<void*>(top.get()), static_cast<void*>(static_cast<IRIO*>(disk.get())));
    EXPECT_EQ(offset, 0x12000 + 10);
    // A file's drive location is on the partition (kind 1) below it.
    int drive = -1;
    int64_t start = -1;
    if_ptr<CTestIo> inDisk(CTestIo::make(100, false));
    inDisk->setDword(DI_OBJ_TYPE, 48);
    inDisk->setParent(disk.get(), 0x300);
    CDataFile direct(inDisk.get(), nullptr, 0, "x", 512, 0);
    EXPECT_TRUE(direct.driveLocation(drive, start));
    EXPECT_EQ(drive, 7);
    EXPECT_EQ(start, 0x300);
    CDataFile diskFile(disk.get(), nullptr, 0, "x", 512, 0);
    EXPECT_TRUE(diskFile.driveLocation(drive, start));
    EXPECT_EQ(drive, 7);
    EXPECT_EQ(start, 0);
    if_ptr<CTestIo> bare(CTestIo::make(100, false));
    CDataFile bareFile(bare.get(), nullptr, 0, "x", 512, 0);
    EXPECT_FALSE(bareFile.driveLocation(drive, start));
    // A failed lookup resets drive to -1, so the 7 from the call before cannot be taken for an
    // answer.
    EXPECT_EQ(drive, -1);
}

TEST(DataFile, SectorSizeWalksDownToTheFirstObjectThatNamesOne)
{
    if_ptr<CTestIo> disk(CTestIo::make(1 << 20, false));
    disk->setDword(DI_SECSIZE, 4096);
    if_ptr<CTestIo> part(CTestIo::make(1 << 19, false));
    // The partition has infos but names no sector size, so the search goes on to the disk below.
    part->setInfosPresent();
    part->setParent(disk.get(), 0);
    EXPECT_EQ(HEXView::screenbuffer::viewedSectorSize(part.get()), 4096);
    // 3 << 30 is above the 1 MiB bound, so the value is rejected and the default of 512 is used.
    disk->setDword(DI_SECSIZE, 3u << 30);  // from a scanned structure: out of bounds
    EXPECT_EQ(HEXView::screenbuffer::viewedSectorSize(part.get()), 512);
    if_ptr<CTestIo> bare(CTestIo::make(10, false));
    EXPECT_EQ(HEXView::screenbuffer::viewedSectorSize(bare.get()), 512);
}

TEST(ObjectStreams, AnObjectWithoutStreamsIsOneDefaultEntryWithItsModes)
{
    if_ptr<CTestIo> io = makeIo(100, false);
    io->setDword(DI_SECSIZE, 2048);
    CObjectStreams streams(io.get(), nullptr, "Image");
    ASSERT_EQ(streams.count(), 1);
    EXPECT_EQ(streams.defaultStream(), 0);
    EXPECT_TRUE(streams.sectorSizeFound());
    CStreamEntry* entry = streams.stream(0);
    EXPECT_EQ(entry->label(), "Image");
    EXPECT_EQ(entry->flags(), HEXView::screenbuffer::kDataFileDefault);
    ASSERT_NE(entry->dataFile(0), nullptr);
    // This entry has a single mode, "Std", at index 0. Asking for a further mode, or below for a
    // further stream, gives null.
    EXPECT_EQ(entry->dataFile(1), nullptr);
    EXPECT_EQ(QString(entry->dataFile(0)->name()), "Std");
    EXPECT_EQ(entry->dataFile(0)->sectorSize(), 2048);
    EXPECT_EQ(streams.stream(1), nullptr);
}

}  // namespace

namespace {

TEST(DataFile, FileTypeAtAnOffsetComesFromTheKnownFileTypes)
{
    // The lookups below need the known types to be registered first.
    ASSERT_TRUE(RegisterBuiltinFileTypes());
    if_ptr<CTestIo> io(CTestIo::make(8192, false));
    io->makeDense(8192);
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D',
                                      'R',  0,   0,   0,   1,    0,    0,    0,    1, 8, 2, 0,    0,   0};
    io->fill(4096, png);
    CDataFile file(io.get(), nullptr, 0, "x", 512, 0);
    // Starts with a visible character, so the check for 0 proves that a lookup without a match
    // empties the name.
    char16_t name[128] = {u'?'};
    EXPECT_EQ(file.fileTypeAt(100, name), 0u);
    EXPECT_EQ(name[0], 0);
    const uint32_t type = file.fileTypeAt(4096, name);
    EXPECT_NE(type, 0u);
    EXPECT_EQ(QString::fromUtf16(name).left(3), "PNG") << QString::fromUtf16(name).toStdString();
    // Offset 8192 is the object's size, so there is nothing to read there; the 4-byte object below
    // likewise gets the answer 0.
    EXPECT_EQ(file.fileTypeAt(8192, name), 0u);
    if_ptr<CTestIo> tiny(CTestIo::make(4, false));
    CDataFile small(tiny.get(), nullptr, 0, "x", 512, 0);
    EXPECT_EQ(small.fileTypeAt(0, name), 0u);
}

}  // namespace
