/*
 * Checks how an NTFS boot sector becomes an SNtfsParams and how that record is then passed on.
 * Hand-built sectors cover the accepted encodings and the refusals, and volumes made by mkntfs are
 * compared with what ntfsinfo and fsstat print. The later tests take a filled record the other
 * way, into info objects and through the older binary record form that the importer turns into
 * current ids. The tests share no fixture, but the import test needs the library registered first
 * and clears the record writers when it ends.
 */
#include "engine/ntfs/ntfs_boot_sector.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/ntfs/ntfs_library.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/info_importer.h"
#include "engine/scan/tests/tool_support.h"
#include "testsupport/scratch_dir.h"

namespace {

// A boot sector with the given fields, everything else as mkntfs writes it.
std::vector<uint8_t> BootSector(uint16_t sectorSize, uint8_t sectorsPerCluster, uint8_t recordByte, uint8_t indexByte,
                                uint64_t totalSectors = 131071, int64_t mftCluster = 4, int64_t mirrorCluster = 8191)
{
    // The numeric fields are copied in host byte order, which equals the little-endian disk layout
    // only on a little-endian host.
    std::vector<uint8_t> s(512, 0);
    std::memcpy(&s[3], "NTFS    ", 8);
    std::memcpy(&s[0x0B], &sectorSize, 2);
    s[0x0D] = sectorsPerCluster;
    std::memcpy(&s[0x28], &totalSectors, 8);
    std::memcpy(&s[0x30], &mftCluster, 8);
    std::memcpy(&s[0x38], &mirrorCluster, 8);
    // Record and index bytes are signed: a positive value counts clusters, a negative one is a
    // power of two. So 0x02 with 4096-byte clusters gives 8192, while 0xF6 is -10 and gives 2^10 =
    // 1024 whatever the cluster size.
    s[0x40] = recordByte;
    s[0x44] = indexByte;
    s[0x1FE] = 0x55;
    s[0x1FF] = 0xAA;
    return s;
}

// The two sizes are compared only for accepted sectors, so refused cases carry zeros there.
struct BootCase {
    const char* what;
    std::vector<uint8_t> sector;
    bool accepted;
    uint32_t recordSize;
    uint32_t indexSize;
};

TEST(NtfsBootSector, FieldsAndRefusals)
{
    std::vector<uint8_t> badOem = BootSector(512, 8, 0xF6, 1);
    // Overwrites the four spaces after the name, giving "NTFS-FS ", so a test of the first four
    // letters alone would wrongly accept it.
    std::memcpy(&badOem[7], "-FS ", 4);
    std::vector<uint8_t> badSignature = BootSector(512, 8, 0xF6, 1);
    badSignature[0x1FE] = 0;
    // The limits are approached from both sides: 4 clusters of 4096 give a 16384-byte record and
    // pass, 8 give 32768 and fail; 128 sectors of 512 make a 64 KiB cluster and pass, 32 of 4096
    // make 128 KiB and fail. The overflow rows use values that fit their own field but not the
    // byte product, such as cluster 2^62 times 4096. An index byte of 0 is accepted and gives size
    // 0, unlike a record byte of 0, which gives 1024.
    const BootCase cases[] = {
        {"0xF6: 1024-byte records", BootSector(512, 8, 0xF6, 1), true, 1024, 4096},
        {"0x00: 1024-byte records", BootSector(512, 8, 0x00, 1), true, 1024, 4096},
        {"0x02 with 4 KiB clusters", BootSector(512, 8, 0x02, 1), true, 8192, 4096},
        {"0x04 with 4 KiB clusters", BootSector(512, 8, 0x04, 1), true, 16384, 4096},
        {"0x08 with 4 KiB clusters: too large", BootSector(512, 8, 0x08, 1), false, 0, 0},
        {"64 KiB clusters, 0xF4 index", BootSector(512, 128, 0xF6, 0xF4), true, 1024, 4096},
        {"index byte 0", BootSector(512, 8, 0xF6, 0), true, 1024, 0},
        {"cluster size 128", BootSector(128, 1, 0xF6, 1), false, 0, 0},
        {"cluster size not a power of two", BootSector(512, 3, 0xF6, 1), false, 0, 0},
        {"cluster size 128 KiB", BootSector(4096, 32, 0xF6, 1), false, 0, 0},
        {"record shift beyond 32 bits", BootSector(512, 8, 0x80, 1), false, 0, 0},
        {"index shift beyond 32 bits", BootSector(512, 8, 0xF6, 0x80), false, 0, 0},
        {"OEM name NTFS but not four spaces", badOem, false, 0, 0},
        {"no 0xAA55", badSignature, false, 0, 0},
        {"MFT position overflows", BootSector(512, 8, 0xF6, 1, 100, int64_t(1) << 62, 1), false, 0, 0},
        {"mirror position overflows", BootSector(512, 8, 0xF6, 1, 100, 1, INT64_MIN / 2), false, 0, 0},
        {"volume size overflows", BootSector(512, 8, 0xF6, 1, uint64_t(1) << 60), false, 0, 0},
        {"total sectors above int64", BootSector(512, 8, 0xF6, 1, ~uint64_t(0)), false, 0, 0},
    };
    for (const BootCase& c : cases) {
        SNtfsParams params;
        EXPECT_EQ(TestNtfsBootSector(c.sector.data(), c.sector.size(), &params), c.accepted) << c.what;
        // After a refusal the contents of params are left unchecked, so callers should not rely on
        // them.
        if (!c.accepted) continue;
        EXPECT_EQ(params.mftRecordSize, c.recordSize) << c.what;
        EXPECT_EQ(params.indexBlockSize, c.indexSize) << c.what;
    }
    const std::vector<uint8_t> good = BootSector(512, 8, 0xF6, 1);
    SNtfsParams params;
    EXPECT_FALSE(TestNtfsBootSector(nullptr, 512, &params));
    // One byte short of the 512 that hold the signature at 0x1FE, so the length must be refused
    // even though the data is good.
    EXPECT_FALSE(TestNtfsBootSector(good.data(), 511, &params));
    ASSERT_TRUE(TestNtfsBootSector(good.data(), 512, &params));
    EXPECT_EQ(params.clusterSize, 4096u);
    EXPECT_EQ(params.sectorSize, 512u);
    // Positions and volume size are in bytes, not in the clusters and sectors the boot sector
    // stores.
    EXPECT_EQ(params.mftPosition, 4 * 4096);
    EXPECT_EQ(params.mftMirrorPosition, 8191 * 4096);
    EXPECT_EQ(params.volumeSize, 131071 * 512);
}

using scan_tests::NumberAfter;
using scan_tests::RunTool;

// mkntfs at every cluster size from 512 to 65536 and both sector sizes;
// the test's reading matches ntfsinfo -m and fsstat.
TEST(NtfsBootSector, MatchesMkntfsImagesAsNtfsinfoAndFsstatReadThem)
{
    REQUIRE_TOOLS("mkntfs", "ntfsinfo", "fsstat");
    testsupport::ScratchDir dir("ntfs-boot");
    ASSERT_FALSE(dir.Path().empty());
    int checked = 0;
    for (uint32_t sectorSize : {512u, 4096u}) {
        for (uint32_t clusterSize = 512; clusterSize <= 65536; clusterSize *= 2) {
            // A cluster cannot be smaller than a sector, so the 4096-byte pass starts at 4096.
            if (clusterSize < sectorSize) continue;
            const std::string image =
                dir.Path() + "/ntfs-" + std::to_string(sectorSize) + "-" + std::to_string(clusterSize) + ".img";
            // The && makes the echoed status cover both commands: if truncate fails, mkntfs is not
            // run and the output is still not "0".
            ASSERT_EQ(RunTool("truncate -s 128M " + image + " && mkntfs -F -q -Q -s " + std::to_string(sectorSize) +
                              " -c " + std::to_string(clusterSize) + " " + image + " >/dev/null 2>&1; echo $?"),
                      "0\n")
                << image;
            std::ifstream in(image, std::ios::binary);
            // 512 bytes are enough for 4096-byte sectors too, since the fields and the signature
            // lie within them.
            std::vector<uint8_t> sector(512);
            in.read(reinterpret_cast<char*>(sector.data()), 512);
            SNtfsParams params;
            ASSERT_TRUE(TestNtfsBootSector(sector.data(), sector.size(), &params)) << image;
            const std::string info = RunTool("ntfsinfo -m " + image + " 2>/dev/null");
            const std::string stat = RunTool("fsstat " + image + " 2>/dev/null");
            EXPECT_EQ(params.sectorSize, NumberAfter(info, "Sector Size: ")) << image;
            EXPECT_EQ(params.clusterSize, NumberAfter(info, "Cluster Size: ")) << image;
            EXPECT_EQ(params.indexBlockSize, NumberAfter(info, "Index Block Size: ")) << image;
            EXPECT_EQ(params.mftRecordSize, NumberAfter(info, "MFT Record Size: ")) << image;
            // The tools print cluster numbers, so they are scaled to bytes before the comparison.
            EXPECT_EQ(params.mftPosition, NumberAfter(info, "LCN of Data Attribute for FILE_MFT: ") * clusterSize)
                << image;
            EXPECT_EQ(params.mftMirrorPosition,
                      NumberAfter(info, "LCN of Data Attribute for File_MFTMirr: ") * clusterSize)
                << image;
            EXPECT_EQ(params.mftPosition, NumberAfter(stat, "First Cluster of MFT: ") * clusterSize) << image;
            EXPECT_EQ(params.mftMirrorPosition, NumberAfter(stat, "First Cluster of MFT Mirror: ") * clusterSize)
                << image;
            EXPECT_EQ(params.mftRecordSize, NumberAfter(stat, "Size of MFT Entries: ")) << image;
            EXPECT_EQ(params.indexBlockSize, NumberAfter(stat, "Size of Index Records: ")) << image;
            // fsstat prints the last sector number counted from 0, hence the one added to get a
            // count.
            EXPECT_EQ(params.volumeSize, (NumberAfter(stat, "Total Sector Range: 0 - ") + 1) * sectorSize) << image;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 13);  // 8 cluster sizes on 512-byte sectors, 5 on 4096
}

TEST(NtfsParams, ExchangeCopiesInOrderAndStopsAtTheFirstMissingValue)
{
    SNtfsParams record;
    record.clusterSize = 4096;
    record.mftRecordSize = 1024;
    record.sectorSize = 512;
    record.mftPosition = 16384;
    record.mftMirrorPosition = 1 << 25;
    record.indexBlockSize = 4096;
    record.volumeSize = int64_t(1) << 30;
    // With neither a source nor a target there is nothing to fail on, and the exchange succeeds.
    EXPECT_TRUE(ExchangeNtfsParamsEx(record, nullptr, nullptr));

    IRInfosRW* target = CreateDynInfos();
    ASSERT_NE(target, nullptr);
    // A null source leaves the record as the origin of the values, so this call only writes.
    EXPECT_TRUE(ExchangeNtfsParamsEx(record, nullptr, target));
    uint32_t dword = 0;
    uint64_t qword = 0;
    EXPECT_TRUE(QueryInfoDword(target, DI_CLUSTER_SIZE, dword));
    EXPECT_EQ(dword, 4096u);
    EXPECT_TRUE(QueryInfoQword(target, DI_VOLUME_SIZE, qword));
    EXPECT_EQ(qword, uint64_t(1) << 30);
    EXPECT_EQ(target->GetInfoSize(DI_NTFS_IDX_BLOCK_SIZE), 4u);

    // A source without the mirror position: cluster size, record size and
    // MFT position are copied (and written on), then false.
    IRInfosRW* source = CreateDynInfos();
    IRInfosRW* copy = CreateDynInfos();
    ASSERT_NE(source, nullptr);
    ASSERT_NE(copy, nullptr);
    const uint32_t cluster = 8192, recordSize = 4096;
    const int64_t mft = 777;
    source->SetInfo(DI_CLUSTER_SIZE, CBufRef(&cluster, 4), 0, 0);
    source->SetInfo(DI_NTFS_MFT_REC_SIZE, CBufRef(&recordSize, 4), 0, 0);
    source->SetInfo(DI_NTFS_MFT_MAIN_POS, CBufRef(&mft, 8), 0, 0);
    SNtfsParams read;
    EXPECT_FALSE(ExchangeNtfsParams(read, source, copy));
    EXPECT_EQ(read.clusterSize, 8192u);
    EXPECT_EQ(read.mftRecordSize, 4096u);
    EXPECT_EQ(read.mftPosition, 777);
    EXPECT_TRUE(QueryInfoQword(copy, DI_NTFS_MFT_MAIN_POS, qword));
    // Shows that the stop also holds for the target: nothing is written for the value that was
    // missing.
    EXPECT_EQ(copy->GetInfoSize(DI_NTFS_MFT_MIRR_POS), kInfoSizeAbsent);
    // A value of another size fails too.
    const uint16_t shortMirror = 1;
    // Two bytes where the position takes eight.
    source->SetInfo(DI_NTFS_MFT_MIRR_POS, CBufRef(&shortMirror, 2), 0, 0);
    EXPECT_FALSE(ExchangeNtfsParams(read, source, nullptr));
    source->Release();
    copy->Release();
    target->Release();
}

// Old 'NTFS':1 and 'NTFS':2 records brought in through the info importer
// land as the current ids once the library has registered.
TEST(NtfsParams, OldParameterRecordsImportAsCurrentIds)
{
    // Must come before the import, as registration is what makes the old ids convertible.
    ASSERT_TRUE(RegisterNtfsLibrary());
    SNtfsParams record;
    record.clusterSize = 4096;
    record.mftRecordSize = 1024;
    record.sectorSize = 512;
    record.mftPosition = 4 * 4096;
    record.mftMirrorPosition = 8191 * 4096;
    record.indexBlockSize = 4096;
    record.volumeSize = 131071 * 512;
    struct OldCase {
        uint32_t index;
        bool extended;
    };
    for (const OldCase c : {OldCase{2, false}, OldCase{1, true}}) {
        const uint32_t size = c.extended ? kNtfsParamsExSize : kNtfsParamsSize;
        // Room for one header with its payload and a closing header. The zero fill supplies the
        // header bytes not set below, such as those at offset 12.
        std::vector<uint8_t> stream(kInfoRecordHeaderSize + size + kInfoRecordHeaderSize);
        uint8_t* p = stream.data();
        const uint32_t object = 0;
        const InfoId id = MakeInfoId("NTFS", c.index);
        std::memcpy(p, &object, 4);
        std::memcpy(p + 4, &id, 8);
        std::memcpy(p + 16, &size, 4);
        // The payload follows the header fields: object at 0, id at 4, size at 16, data at 20.
        ASSERT_TRUE(WriteNtfsParams(record, c.extended, p + 20, size));
        p += kInfoRecordHeaderSize + size;
        std::memcpy(p, &object, 4);
        const uint32_t end = kInfoRecordEndOfObject;
        // The closing record has no payload; this marker stands in its size field.
        std::memcpy(p + 16, &end, 4);
        // A new importer for each form, so values from the first cannot satisfy the checks of the
        // second.
        CRInfosImporter importer(4096);
        bool endOfObject = false;
        ASSERT_EQ(importer.ImportRecords(CBufRef(stream.data(), uint32_t(stream.size())), &endOfObject), 0);
        IRInfosRW* infos = importer.GetInfos(0);
        ASSERT_NE(infos, nullptr);
        uint64_t mirror = 0;
        uint32_t sector = 0;
        EXPECT_TRUE(QueryInfoQword(infos, DI_NTFS_MFT_MIRR_POS, mirror)) << c.index;
        EXPECT_EQ(mirror, uint64_t(8191) * 4096);
        EXPECT_TRUE(QueryInfoDword(infos, DI_NTFS_SEC_SIZE, sector));
        EXPECT_EQ(sector, 512u);
        EXPECT_EQ(infos->GetInfoSize(id), kInfoSizeAbsent) << "the old id is not kept";
        // Only the extended form carries the volume size, so it must be present for index 1 and
        // absent for index 2.
        EXPECT_EQ(infos->GetInfoSize(DI_VOLUME_SIZE) != kInfoSizeAbsent, c.extended);
    }
    // The writers are set outside any object and would otherwise stay in place for tests that run
    // later in the process.
    SetOldParamsRecordWriter(OldParamsRecordKind::Ntfs, nullptr);
    SetOldParamsRecordWriter(OldParamsRecordKind::NtfsEx, nullptr);
}

}  // namespace
