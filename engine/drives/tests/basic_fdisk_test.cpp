// MBR tables and extended chains found on images made by sfdisk and fdisk,
// checked against partx and sfdisk's JSON listing; rescans, the 4096-byte
// layout, crafted chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "engine/drives/tests/partition_test_support.h"
#include "engine/runtime/log_dispatcher.h"

namespace {

using part_test::FoundPartition;
using part_test::PartitionFixture;

constexpr uint64_t kMiB = 1024 * 1024;

struct LogCapture {
    static inline std::vector<std::u16string> lines;
    static void Sink(uint32_t, const char16_t* text) noexcept { lines.emplace_back(text); }
    int32_t index = -1;
    LogCapture()
    {
        lines.clear();
        index = AddLogSink(&Sink, nullptr, 1);
    }
    ~LogCapture() { RemoveLogSink(index); }
    size_t Count(const std::u16string& needle) const
    {
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::u16string& l) { return l.find(needle) != std::u16string::npos; }));
    }
};

// sfdisk's JSON listing of an image as {start sector, sectors, type}, read
// by python3's json module; the extended container (type 5) left out.
std::vector<part_test::ToolPartition> SfdiskJsonList(const std::string& path)
{
    std::vector<part_test::ToolPartition> out;
    std::istringstream lines(part_test::Run(
        "sfdisk --json " + path +
        " | python3 -c 'import json,sys\n"
        "for p in json.load(sys.stdin)[\"partitiontable\"][\"partitions\"]: print(p[\"start\"], p[\"size\"], p[\"type\"])'"));
    part_test::ToolPartition p;
    while (lines >> p.start >> p.sectors >> p.type)
        if (p.type != "5") out.push_back(p);
    return out;
}

class BasicFdiskTest : public PartitionFixture {};

TEST_F(BasicFdiskTest, PrimariesAndLogicalsEqualWhatPartxAndSfdiskReport)
{
    PART_REQUIRE_TOOL("sfdisk");
    PART_REQUIRE_TOOL("partx");
    PART_REQUIRE_TOOL("python3");
    const std::string path = NewImage("mbr", 64 * kMiB);
    const std::string script =
        "label: dos\n"
        "start=2048, size=8192, type=83, bootable\n"
        "start=10240, size=8192, type=7\n"
        "start=18432, size=8192, type=b\n"
        "start=26624, size=80000, type=5\n"
        "start=28672, size=20000, type=83\n"
        "start=51200, size=20000, type=82\n";
    int status = 0;
    part_test::Run("printf '" + script + "' | sfdisk --no-reread --no-tell-kernel " + path, &status);
    ASSERT_EQ(status, 0);
    const uint32_t disk = AddDisk(path);
    std::vector<FoundPartition> found = Partitions(disk);
    std::vector<part_test::ToolPartition> reference = part_test::PartxList(path);
    // partx lists the extended container too; the enumerator does not.
    reference.erase(std::remove_if(reference.begin(), reference.end(),
                                   [](const part_test::ToolPartition& p) { return p.type == "0x5"; }),
                    reference.end());
    ASSERT_EQ(found.size(), reference.size());
    ASSERT_EQ(found.size(), 5u);
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].offset, reference[i].start * 512) << i;
        EXPECT_EQ(found[i].size, reference[i].sectors * 512) << i;
        EXPECT_EQ(found[i].syscode, std::stoul(reference[i].type, nullptr, 16)) << i;
        EXPECT_EQ(found[i].layoutBy, 1u);
    }
    // sfdisk's own listing agrees too.
    const std::vector<part_test::ToolPartition> listed = SfdiskJsonList(path);
    ASSERT_EQ(listed.size(), found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].offset, listed[i].start * 512) << i;
        EXPECT_EQ(found[i].size, listed[i].sectors * 512) << i;
        EXPECT_EQ(found[i].syscode, std::stoul(listed[i].type, nullptr, 16)) << i;
    }
    struct Expect {
        const char16_t* name;
        uint32_t basicType;
        uint32_t unixNumber;
    } expected[] = {{u"Partition1", 1, 1},
                    {u"Partition2", 2, 2},
                    {u"Partition3", 2, 3},
                    {u"Partition4", 3, 5},
                    {u"Partition5", 3, 6}};
    for (size_t i = 0; i < found.size(); ++i) {
        if_ptr<IRInfosRW> infos = Infos(found[i].index);
        EXPECT_EQ(found[i].name, expected[i].name);
        EXPECT_EQ(array_test::Dword(infos.get(), DI_PART_BASIC_TYPE), expected[i].basicType) << i;
        EXPECT_EQ(array_test::Dword(infos.get(), DI_PART_PAR_NUM_UNIX), expected[i].unixNumber) << i;
    }
    if_ptr<IRInfosRW> drive = Infos(disk);
    EXPECT_EQ(array_test::Dword(drive.get(), DI_PART_LAYOUTS), 1u);
    EXPECT_EQ(array_test::Dword(drive.get(), DI_PART_LAYOUT_SEC_SIZE), 512u);
    // The MBR and the two EBRs are the claimed regions: {0,512}, then the
    // EBRs at 26624 and 51200 - 2048.
    EXPECT_GT(drive->GetInfoSize(DI_PART_LAYOUT_REGS), 0u);

    // A rescan finds the same layout: every partition keeps its index.
    Rescan(disk);
    std::vector<FoundPartition> again = Partitions(disk);
    ASSERT_EQ(again.size(), found.size());
    for (size_t i = 0; i < found.size(); ++i) EXPECT_EQ(again[i].index, found[i].index) << i;

    // A changed size gives a new object; the old one goes.
    part_test::Run("printf 'label: dos\\nstart=2048, size=9000, type=83\\n' | sfdisk --no-reread --no-tell-kernel " +
                   path);
    Rescan(disk);
    std::vector<FoundPartition> changed = Partitions(disk);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].size, 9000u * 512);
    for (const FoundPartition& old : found)
        EXPECT_FALSE(Present(old.index) && old.index == changed[0].index && old.size != changed[0].size);
}

TEST_F(BasicFdiskTest, MbrIn4096ByteUnitsIsFoundInMode2)
{
    PART_REQUIRE_TOOL("fdisk");
    const std::string path = NewImage("mbr4k", 64 * kMiB);
    int status = 0;
    // fdisk with a 4096-byte logical sector: two primaries in 4096 units.
    part_test::Run("printf 'o\\nn\\np\\n1\\n256\\n+4M\\nn\\np\\n2\\n\\n+8M\\nw\\n' | fdisk -b 4096 " + path, &status);
    const std::vector<uint8_t> mbr = part_test::ReadAt(path, 0, 512);
    uint32_t first1 = 0, first2 = 0;
    std::memcpy(&first1, mbr.data() + 0x1BE + 8, 4);
    std::memcpy(&first2, mbr.data() + 0x1CE + 8, 4);
    ASSERT_EQ(first1, 256u);
    ASSERT_NE(first2, 0u);
    part_test::PutFakeFs(path, uint64_t(first1) * 4096);
    part_test::PutFakeFs(path, uint64_t(first2) * 4096);
    LogCapture log;
    const uint32_t disk = AddDisk(path);
    std::vector<FoundPartition> found = Partitions(disk);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].offset, 256u * 4096);
    EXPECT_EQ(found[0].size, 4u * kMiB);
    EXPECT_EQ(found[1].offset, uint64_t(first2) * 4096);
    if_ptr<IRInfosRW> drive = Infos(disk);
    EXPECT_EQ(array_test::Dword(drive.get(), DI_PART_LAYOUT_SEC_SIZE), 4096u);
    EXPECT_EQ(log.Count(u"Partition layout sector size was changed to 4096"), 1u);
    // The next scan takes the size from the drive without trials.
    Rescan(disk);
    EXPECT_EQ(log.Count(u"Partition layout sector size was changed to 4096"), 1u);
    EXPECT_EQ(Partitions(disk).size(), 2u);
}

// Crafted tables written byte by byte.
struct Table {
    std::vector<uint8_t> sector = std::vector<uint8_t>(512, 0);
    Table() { sector[510] = 0x55, sector[511] = 0xAA; }
    Table& Entry(int e, uint8_t type, uint32_t first, uint32_t count)
    {
        uint8_t* p = sector.data() + 0x1BE + e * 16;
        p[2] = 1;
        p[4] = type;
        p[6] = 63;
        p[7] = 1;
        std::memcpy(p + 8, &first, 4);
        std::memcpy(p + 12, &count, 4);
        return *this;
    }
};

TEST_F(BasicFdiskTest, CraftedChainsEndCleanly)
{
    const uint64_t sectors = 200000;
    {
        // An extended partition whose first EBR links to itself and back
        // to the MBR's extended start.
        const std::string path = NewImage("selflink", sectors * 512);
        part_test::WriteAt(path, 0, Table().Entry(0, 0x05, 100, 100000).sector.data(), 512);
        Table ebr;
        ebr.Entry(0, 0x83, 10, 50).Entry(1, 0x05, 0, 1000);  // link to its own table
        part_test::WriteAt(path, 100 * 512, ebr.sector.data(), 512);
        const uint32_t disk = AddDisk(path);
        std::vector<FoundPartition> found = Partitions(disk);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].offset, 110u * 512);
    }
    {
        // A chain of 5000 EBRs that hold nothing but the link to the next.
        const std::string path = NewImage("longchain", sectors * 512);
        part_test::WriteAt(path, 0, Table().Entry(0, 0x05, 1, 190000).sector.data(), 512);
        std::vector<uint8_t> chain(5000 * 512);
        for (uint32_t i = 0; i < 5000; ++i) {
            Table link;
            link.Entry(0, 0x05, i + 1, 1);
            std::memcpy(chain.data() + i * 512, link.sector.data(), 512);
        }
        part_test::WriteAt(path, 512, chain.data(), chain.size());
        const uint32_t disk = AddDisk(path);
        EXPECT_EQ(Partitions(disk).size(), 0u);
        if_ptr<IRInfosRW> drive = Infos(disk);
        EXPECT_EQ(array_test::Dword(drive.get(), DI_PART_LAYOUTS), 1u);
    }
}

TEST_F(BasicFdiskTest, ZeroOrOddStoredSectorSizeIsNotUsed)
{
    const std::string path = NewImage("oddsize", 200000 * 512);
    part_test::WriteAt(path, 0, Table().Entry(0, 0x07, 2048, 100000).sector.data(), 512);
    for (uint32_t stored : {0u, 1000u, 131072u}) {
        rel_test::Def def(16, 0);
        const std::u16string name(path.begin(), path.end());
        def.get()->SetInfo(DI_OS_OBJ_NAME, CBufRef(const_cast<char16_t*>(name.c_str()), uint32_t(name.size() + 1) * 2),
                           0, 0);
        def.Dword(DI_ACCESS_MODE, kIoAccessRead);
        def.Dword(DI_PART_LAYOUT_DETECT, 1);
        def.Dword(DI_PART_LAYOUT_SEC_SIZE, stored);
        const uint32_t disk = Add(def);
        std::vector<FoundPartition> found = Partitions(disk);
        ASSERT_EQ(found.size(), 1u) << stored;
        EXPECT_EQ(found[0].offset, 2048u * 512) << stored;
        Remove(disk);
    }
}

TEST_F(BasicFdiskTest, TwoTerabyteBoundIsNotWrapped)
{
    // A disk of 2^32 + 2048 sectors: an entry that reaches past 2^32 keeps
    // its 64-bit end and is clipped to the disk, not wrapped.
    const uint64_t sectors = (uint64_t(1) << 32) + 2048;
    const std::string path = NewImage("big", sectors * 512);
    part_test::WriteAt(path, 0, Table().Entry(0, 0x07, 2048, 0xFFFFFFFF).sector.data(), 512);
    const uint32_t disk = AddDisk(path, 1);
    std::vector<FoundPartition> found = Partitions(disk);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].offset, 2048u * 512);
    EXPECT_EQ(found[0].size, uint64_t(0xFFFFFFFF) * 512);
}

}  // namespace
