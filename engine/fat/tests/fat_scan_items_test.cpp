/*
 * Checks that the three kinds of FAT scan items, table pieces, boot records and directories,
 * survive being saved and loaded. Items are appended to one group under its writers' lock,
 * exported to a byte stream, and imported into a second group, whose getters, dumps or second
 * export are compared with what went in. Hand-built streams cover the older directory formats, and
 * cut or corrupted ones have to be refused. The last test decodes volume labels by themselves.
 */
#include "engine/fat/fat_scan_items.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/fat/fat_scanners.h"

namespace {

template <class Group>
std::vector<uint8_t> ExportAll(Group& group)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(4096);
    SExportState state;
    for (;;) {
        // The reference is made anew each round: Export sets its size from the 4096 bytes offered
        // to the bytes written, while the state carries the place reached to the next call.
        CBufRef ref(buffer.data(), uint32_t(buffer.size()));
        if (group.Export(&ref, &state) == 0 || ref.size == 0) break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + ref.size);
    }
    return out;
}

void Put32(std::vector<uint8_t>& s, uint32_t v)
{
    s.insert(s.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
}
void Put64(std::vector<uint8_t>& s, uint64_t v)
{
    s.insert(s.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 8);
}

CClusterList* List(std::initializer_list<uint32_t> values)
{
    auto* list = new CClusterList;
    for (uint32_t v : values) list->Append(v);
    return list;
}

std::u16string DumpOf(CScanGroup& group, uint32_t index)
{
    char16_t text[512] = {};
    EXPECT_TRUE(group.DumpItem(index, text, 512));
    return text;
}

TEST(FatScanItems, FatPiecesRoundTrip)
{
    CSGFatFats group;
    {
        // The block ends the lock before the export starts.
        ScopedSpinLock writers(group.WritersLock());
        // The numbers agree with one another: 1536 bytes are 3 sectors, and at 12 bits an entry
        // they hold 1024 clusters.
        group.AppendItem(SSEFatFat{4096, 1536, 12, 1024, 1024, 3, 0});
        group.AppendItem(SSEFatFat{9000, 512, 32, 128, 128, 1, 0});
    }
    const std::vector<uint8_t> stream = ExportAll(group);
    ASSERT_EQ(stream.size(), 64u);
    CSGFatFats loaded;
    EXPECT_EQ(loaded.Import(CBufRef(stream.data(), uint32_t(stream.size())), kFatFatsGroupId, 100), 64u);
    ASSERT_EQ(loaded.GetCount(), 2u);
    EXPECT_EQ(loaded.GetItemOffset(0), 4196);
    EXPECT_EQ(loaded.GetItemSize(0), 1536);
    EXPECT_EQ(DumpOf(loaded, 0), u"FATBits=12, Cluster=1024, ClustNum=1024, EntriesNum=3");
    // An empty buffer asks only whether the group takes the format: 1 for yes, 0 for no.
    EXPECT_EQ(loaded.Import(CBufRef(), kFatFatsGroupId, 0), 1u);
    EXPECT_EQ(loaded.Import(CBufRef(), kFatDirsGroupId, 0), 0u);
    // A stream cut inside an item fails.
    EXPECT_EQ(loaded.Import(CBufRef(stream.data(), 31), kFatFatsGroupId, 0), 0u);
}

TEST(FatScanItems, BootRecordsRoundTrip)
{
    CSGFatParts group;
    SFatParams p;
    p.bits = 32;
    p.clusterSize = 4096;
    p.zeroClusterOffset = 0x1234000;
    p.root = 2;
    p.fatPosition = 0x4000;
    p.fatSize = 0x200000;
    p.fatCount = 2;
    p.activeFat = 1;
    p.sectorSize = 512;
    // Above 32 bits, so a volume size cut to 32 bits would come back as 0.
    p.volumeSize = int64_t(1) << 33;
    CSEFatPart item{};
    WriteFatParams(p, true, item.params, kFatParamsSize);
    item.position = 1 << 20;
    {
        ScopedSpinLock writers(group.WritersLock());
        group.AppendItem(item);
    }
    const std::vector<uint8_t> stream = ExportAll(group);
    ASSERT_EQ(stream.size(), 80u);
    EXPECT_EQ(0, std::memcmp(stream.data(), item.params, kFatParamsSize));
    CSGFatParts loaded;
    EXPECT_EQ(loaded.Import(CBufRef(stream.data(), 80), kFatPartsGroupId, 512), 80u);
    ASSERT_EQ(loaded.GetCount(), 1u);
    // The shift moves the record's position only; the offset of cluster 0 inside the parameters
    // comes back unchanged below.
    EXPECT_EQ(loaded.GetItemOffset(0), (1 << 20) + 512);
    EXPECT_EQ(loaded.GetItemSize(0), 512);
    const SFatParams back = loaded.WriterItem(0)->Params();
    EXPECT_EQ(back.volumeSize, p.volumeSize);
    EXPECT_EQ(back.zeroClusterOffset, p.zeroClusterOffset);
    EXPECT_EQ(DumpOf(loaded, 0), u"Bits=32, SecSize=512, ClustSize=4096, FatSize=2097152");
}

TEST(FatScanItems, DirectoriesRoundTripInEveryFormat)
{
    CSGFatDirs group;
    CSEFatDir item{};
    item.position = 8192;
    item.bits = 64;
    item.size = 1024;
    item.selfCluster = 0;
    item.maxCluster = 77;
    item.quality = -5;
    item.dirClust = List({5, 6});
    item.fileClust = List({10, 11, 12, 13, 14, 15, 16, 17, 18});
    item.label = static_cast<char16_t*>(std::malloc(8));
    std::memcpy(item.label, u"LBL1", 8);
    item.labelLength = 4;
    {
        ScopedSpinLock writers(group.WritersLock());
        group.AppendItem(item);
    }
    // Of the nine file clusters the dump gives the first six and the last; 16 and 17 are left out.
    EXPECT_EQ(DumpOf(group, 0),
              u"Bits=64, SelfCluster=0, ParentCluster=0, MaxCluster=77, Quality=-5, DirClust=2, FileClust=9\n Label: "
              u"LBL1 {5} {6} [10] [11] [12] [13] [14] [15] [18]");
    const std::vector<uint8_t> stream = ExportAll(group);
    // A fixed part of 44 bytes, then 2 + 9 cluster numbers of 4 bytes and 4 characters of 2, 96 in
    // all.
    ASSERT_EQ(stream.size(), 44u + 4 * 11 + 8);
    CSGFatDirs loaded;
    EXPECT_EQ(loaded.Import(CBufRef(stream.data(), uint32_t(stream.size())), kFatDirsGroupId, 0), stream.size());
    ASSERT_EQ(loaded.GetCount(), 1u);
    EXPECT_EQ(ExportAll(loaded), stream);
    uint32_t bits = 0;
    EXPECT_TRUE(loaded.GetItemInfo(0, CBufRef(&bits, 4)));
    EXPECT_EQ(bits, 64u);
    EXPECT_EQ(loaded.GetDirClusters(0)->Count(), 2u);

    // The older forms: 5 without label, 4 with file clusters only, 2 with
    // neither; missing fields take their defaults.
    std::vector<uint8_t> v5, v4, v2;
    // In order: the directory and file cluster counts, the position, bits, size, own cluster,
    // parent, highest cluster and quality, then the two lists.
    Put32(v5, 1), Put32(v5, 1), Put64(v5, 100), Put32(v5, 64), Put32(v5, 512), Put32(v5, 9), Put32(v5, 8);
    Put32(v5, 50), Put32(v5, 3), Put32(v5, 30), Put32(v5, 40);
    // No bits, parent or directory count here, so the import has to fill in 32, 0 and an empty
    // list.
    Put32(v4, 2), Put64(v4, 200), Put32(v4, 512), Put32(v4, 7), Put32(v4, 60), Put32(v4, 4), Put32(v4, 41),
        Put32(v4, 42);
    Put64(v2, 300), Put32(v2, 512), Put32(v2, 3), Put32(v2, 70), Put32(v2, 5);
    struct Case {
        uint32_t format;
        const std::vector<uint8_t>* bytes;
        uint32_t bits, parent, dirs, files, self;
    } cases[] = {{kFatDirsFormat5, &v5, 64, 8, 1, 1, 9},
                 {kFatDirsFormat4, &v4, 32, 0, 0, 2, 7},
                 {kFatDirsFormat2, &v2, 32, 0, 0, 0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        CSGFatDirs old;
        EXPECT_EQ(old.Import(CBufRef(), c.format, 0), 1u);
        EXPECT_EQ(old.Import(CBufRef(c.bytes->data(), uint32_t(c.bytes->size())), c.format, 0), c.bytes->size());
        ASSERT_EQ(old.GetCount(), 1u);
        const CSEFatDir* d = old.WriterItem(0);
        EXPECT_EQ(d->bits, c.bits);
        EXPECT_EQ(d->parentCluster, c.parent);
        EXPECT_EQ(d->selfCluster, c.self);
        EXPECT_EQ(d->DirCount(), c.dirs);
        EXPECT_EQ(d->FileCount(), c.files);
        EXPECT_EQ(d->labelLength, 0u);
    }
    // Counts beyond the bytes left fail the item before anything is
    // allocated for them (a 4 GiB list would abort under ASan).
    for (const uint32_t field : {0u, 4u, 8u}) {
        std::vector<uint8_t> bad = stream;
        // As 4-byte clusters this is 4294967292 bytes, which still fits 32 bits, so the refusal
        // cannot hang on a wrapped product.
        const uint32_t huge = 0x3FFFFFFF;
        std::memcpy(&bad[field], &huge, 4);
        CSGFatDirs refused;
        EXPECT_EQ(refused.Import(CBufRef(bad.data(), uint32_t(bad.size())), kFatDirsGroupId, 0), 0u) << field;
        EXPECT_EQ(refused.GetCount(), 0u);
    }
}

TEST(FatScanItems, LabelsFromTheEvaluatorOutput)
{
    char16_t label[32];
    // The first byte gives the character width, 0 for one byte and 1 for two, and the second the
    // length in bytes. The inner space stays; the space, 0xFF and space at the end go.
    const uint8_t eight[13] = {0, 11, 'D', 'A', 'T', 'A', ' ', 'V', 'O', 'L', ' ', 0xFF, 0x20};
    EXPECT_EQ(std::u16string(label, FatLabelFromOutput(eight, label)), u"DATA VOL");
    const uint8_t wide[10] = {1, 8, 'Q', 0, 'M', 0, 'X', 0, 0, 0};
    EXPECT_EQ(std::u16string(label, FatLabelFromOutput(wide, label)), u"QMX");
    const uint8_t blank[13] = {0, 11, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    EXPECT_EQ(FatLabelFromOutput(blank, label), 0u);
}

}  // namespace
