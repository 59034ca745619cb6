// The FAT enumerator over volumes patched to hold what real tools never
// write: cross-linked and cyclic folders, a folder chain deeper than the
// walk goes, sizes past the volume, exFAT zone bytes, dotted names kept,
// deleted entries that repeat or share a key with a listed one, label
// entries that own clusters, and the FAT32 start-cluster repair; the
// handler's recognition from backup boot sectors and its naming.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "engine/fat/fat_enum.h"
#include "engine/fat/fat_handler.h"
#include "engine/io/held_length.h"
#include "engine/objects/engine_config.h"
#include "engine/objects/info_accessors.h"
#include "engine/scan/tests/fs_enum_listing.h"
#include "fat_fixtures.h"
#include "testsupport/scratch_dir.h"

using namespace enum_tests;

namespace {

// A FAT16 volume made by mkfs.fat, held in memory, with helpers that write
// directory entries and chains straight into it.
struct Crafted {
    fat_tests::Volume volume;
    if_ptr<IRInfosRW> infos;
    if_ptr<IRFsEnum> object;

    bool Make(const std::string& name, const std::string& mkfs, const std::string& blocks)
    {
        const std::string path = testsupport::ProcessScratchFolder() + "/" + name;
        if (fat_tests::Shell("rm -f " + path + " && " + mkfs + " -C " + path + " " + blocks +
                             " >/dev/null 2>&1 && echo ok") != "ok\n")
            return false;
        return volume.Load(path);
    }
    uint8_t* Cluster(uint32_t c)
    {
        return volume.bytes.data() + volume.params.zeroClusterOffset + int64_t(c) * volume.params.clusterSize;
    }
    uint8_t* Root() { return volume.bytes.data() + volume.params.root; }
    void EndChain(uint32_t c)
    {
        for (uint32_t copy = 0; copy < volume.params.fatCount; ++copy) {
            uint8_t* fat = volume.bytes.data() + volume.params.fatPosition + copy * volume.params.fatSize;
            if (volume.params.bits == 16) {
                fat[2 * c] = 0xFF;
                fat[2 * c + 1] = 0xFF;
            } else {
                std::memset(fat + 4 * c, 0xFF, 3);
                fat[4 * c + 3] = 0x0F;
            }
        }
    }
    static void Entry(uint8_t* at, const char* name11, uint8_t attributes, uint32_t cluster, uint32_t size)
    {
        std::memset(at, 0, 32);
        std::memcpy(at, name11, 11);
        at[11] = attributes;
        at[20] = uint8_t(cluster >> 16);
        at[21] = uint8_t(cluster >> 24);
        at[26] = uint8_t(cluster);
        at[27] = uint8_t(cluster >> 8);
        std::memcpy(at + 28, &size, 4);
        at[24] = 0x21;  // 1980-01-01
    }
    bool Open()
    {
        infos.attach(new CVolumeInfos(volume.io.get()));
        if (!GetFatHandler().Recognize(infos.get(), volume.io.get())) return false;
        GetFatHandler().AfterRecognize(infos.get());
        object.attach(static_cast<IRFsEnum*>(GetFatHandler().CreateFsObject(nullptr, infos.get())));
        return bool(object);
    }
};

const Listed* Named(const std::vector<Listed>& all, const std::string& name)
{
    for (const Listed& l : all)
        if (l.name == name) return &l;
    return nullptr;
}

size_t ChildrenOf(const std::vector<Listed>& all, int64_t id)
{
    size_t n = 0;
    for (const Listed& l : all) n += l.parent == id && l.id != id ? 1 : 0;
    return n;
}

TEST(FatEnumCrafted, CrossLinksAndCyclesAreListedOnceEntered)
{
    REQUIRE_TOOLS("mkfs.fat");
    Crafted v;
    ASSERT_TRUE(v.Make("cross.img", "mkfs.fat -F 16 -s 2 -n CROSS", "16384"));
    // ROOT: A (cluster 2) and B, cross-linked onto A's cluster. A holds a
    // file and C, which points back at A: a cycle.
    Crafted::Entry(v.Root(), "A          ", 0x10, 2, 0);
    Crafted::Entry(v.Root() + 32, "B          ", 0x10, 2, 0);
    std::memset(v.Cluster(2), 0, v.volume.params.clusterSize);
    Crafted::Entry(v.Cluster(2), ".          ", 0x10, 2, 0);
    Crafted::Entry(v.Cluster(2) + 32, "..         ", 0x10, 0, 0);
    Crafted::Entry(v.Cluster(2) + 64, "FILE    TXT", 0x20, 3, 5);
    Crafted::Entry(v.Cluster(2) + 96, "C          ", 0x10, 2, 0);
    std::memcpy(v.Cluster(3), "hello", 5);
    v.EndChain(2);
    v.EndChain(3);
    ASSERT_TRUE(v.Open());
    const std::vector<Listed> all = Walk(v.object.get());
    const Listed* a = Named(all, "A");
    const Listed* b = Named(all, "B");
    const Listed* c = Named(all, "C");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->flags & 0x10, 0u);
    EXPECT_EQ(ChildrenOf(all, a->id), 2u);
    EXPECT_NE(b->flags & 0x10, 0u) << "the second folder on one cluster";
    EXPECT_EQ(ChildrenOf(all, b->id), 0u);
    EXPECT_NE(c->flags & 0x10, 0u) << "the cycle is cut";
    EXPECT_EQ(ChildrenOf(all, c->id), 0u);
}

// A deleted entry is dropped only as a repeat of one listed before it in
// its folder (the same first cluster, size, attributes and name), never for
// a key alone: A.TXT (cluster 3, 100 bytes) and the deleted B.TXT (cluster
// 4, 1,119 bytes) have the same entry hash; the deleted C.TXT stands twice.
TEST(FatEnumCrafted, ADeletedEntryIsDroppedOnlyAsARepeat)
{
    REQUIRE_TOOLS("mkfs.fat");
    Crafted v;
    ASSERT_TRUE(v.Make("repeats.img", "mkfs.fat -F 16 -s 2 -n REPEATS", "16384"));
    Crafted::Entry(v.Root(), "A       TXT", 0x20, 3, 100);
    Crafted::Entry(v.Root() + 32, "\xE5       TXT", 0x20, 4, 1119);
    Crafted::Entry(v.Root() + 64, "\xE5       TXT", 0x20, 10, 50);
    Crafted::Entry(v.Root() + 96, "\xE5       TXT", 0x20, 10, 50);
    Crafted::Entry(v.Root() + 128, "\xE5       TXT", 0x21, 10, 50);  // read-only: another entry
    ASSERT_TRUE(v.Open());
    std::map<std::pair<bool, int64_t>, int> bySize;  // (live, size) -> entries
    for (const Listed& l : Walk(v.object.get()))
        if ((l.flags & 0x200000) != 0 && (l.flags & 0x4) == 0) ++bySize[{(l.flags & 0x1) != 0, l.size}];
    const std::map<std::pair<bool, int64_t>, int> expected = {{{true, 100}, 1}, {{false, 1119}, 1}, {{false, 50}, 2}};
    EXPECT_EQ(bySize, expected);
}

// An entry with the volume-label attribute that owns clusters is listed as
// a file with its data; the volume's label, and label entries whose
// clusters lie outside the volume or that hold no bytes, are not.
TEST(FatEnumCrafted, LabelEntriesThatOwnClustersAreFiles)
{
    REQUIRE_TOOLS("mkfs.fat");
    Crafted v;
    ASSERT_TRUE(v.Make("labels.img", "mkfs.fat -F 16 -s 2 -n LABELS", "16384"));
    // HIDDEN: a cluster of 'h' then 100 bytes of 'i' in the next.
    const uint32_t cs = v.volume.params.clusterSize;
    Crafted::Entry(v.Root() + 32, "HIDDEN  BIN", 0x08, 5, cs + 100);
    Crafted::Entry(v.Root() + 64, "OUTSIDE BIN", 0x08, 0xFFF0, 3000);
    Crafted::Entry(v.Root() + 96, "EMPTY   BIN", 0x08, 6, 0);
    std::memset(v.Cluster(5), 'h', cs);
    std::memset(v.Cluster(6), 'i', 100);
    for (uint32_t copy = 0; copy < v.volume.params.fatCount; ++copy) {
        uint8_t* fat = v.volume.bytes.data() + v.volume.params.fatPosition + copy * v.volume.params.fatSize;
        fat[10] = 6;  // 5 -> 6
        fat[11] = 0;
    }
    v.EndChain(6);
    ASSERT_TRUE(v.Open());
    const std::string data = std::string(cs, 'h') + std::string(100, 'i');
    std::vector<std::string> files;
    for (const Listed& l : Walk(v.object.get()))
        if ((l.flags & 0x200000) != 0 && (l.flags & 0x4) == 0) {
            files.push_back(l.name);
            if_ptr<IRIO> io(
                v.object->OpenData(nullptr, nullptr, l.locator.data(), uint32_t(l.locator.size()), nullptr));
            EXPECT_EQ(fat_tests::ReadAll(io.get()), std::vector<uint8_t>(data.begin(), data.end())) << l.name;
        }
    EXPECT_EQ(files, std::vector<std::string>{"HIDDEN  BIN"});
}

// "Rescan folder" of A lists A's whole subtree again, though the first walk
// has entered every folder of it already; a folder pointing back into the
// subtree is still cut, and "." and ".." are never entered.
TEST(FatEnumCrafted, AFolderRescanListsItsWholeSubtreeAgain)
{
    REQUIRE_TOOLS("mkfs.fat");
    Crafted v;
    ASSERT_TRUE(v.Make("rescan.img", "mkfs.fat -F 16 -s 2 -n RESCAN", "16384"));
    // ROOT: A (cluster 2) holding ".", "..", FILE, D (cluster 4) and C, which
    // points back at A; D holds ".", ".." and INNER.
    Crafted::Entry(v.Root(), "A          ", 0x10, 2, 0);
    std::memset(v.Cluster(2), 0, v.volume.params.clusterSize);
    Crafted::Entry(v.Cluster(2), ".          ", 0x10, 2, 0);
    Crafted::Entry(v.Cluster(2) + 32, "..         ", 0x10, 0, 0);
    Crafted::Entry(v.Cluster(2) + 64, "FILE    TXT", 0x20, 3, 5);
    Crafted::Entry(v.Cluster(2) + 96, "D          ", 0x10, 4, 0);
    Crafted::Entry(v.Cluster(2) + 128, "C          ", 0x10, 2, 0);
    std::memset(v.Cluster(4), 0, v.volume.params.clusterSize);
    Crafted::Entry(v.Cluster(4), ".          ", 0x10, 4, 0);
    Crafted::Entry(v.Cluster(4) + 32, "..         ", 0x10, 2, 0);
    Crafted::Entry(v.Cluster(4) + 64, "INNER   TXT", 0x20, 5, 5);
    std::memcpy(v.Cluster(3), "hello", 5);
    std::memcpy(v.Cluster(5), "inner", 5);
    for (uint32_t c : {2u, 3u, 4u, 5u}) v.EndChain(c);
    ASSERT_TRUE(v.Open());
    IRFsEnum* e = v.object.get();
    e->Rewind();
    SFsEnumEntry folder{};
    std::vector<uint8_t> locator;
    size_t first = 0;
    for (; first < 1000 && e->Next(); ++first) {
        const Listed l = Current(e);
        if (l.name == "A") {
            folder = *static_cast<const SFsEnumEntry*>(e->GetEntry());
            locator = l.locator;
        }
    }
    ASSERT_FALSE(locator.empty());
    ASSERT_TRUE(e->ScanFolder(locator.data(), uint32_t(locator.size()), &folder));
    std::vector<Listed> again;
    while (again.size() < 1000 && e->Next()) again.push_back(Current(e));
    ASSERT_LT(again.size(), 1000u) << "the rescan ends";
    const Listed* d = Named(again, "D");
    const Listed* c = Named(again, "C");
    const Listed* inner = Named(again, "INNER.TXT");
    ASSERT_TRUE(d && c && Named(again, "FILE.TXT"));
    ASSERT_NE(inner, nullptr) << "the subfolder's file is listed again";
    EXPECT_EQ(inner->parent, d->id);
    EXPECT_EQ(d->flags & 0x10, 0u) << "the subfolder is entered, not taken as listed elsewhere";
    EXPECT_NE(c->flags & 0x10, 0u) << "the folder pointing back at A is cut";
    EXPECT_EQ(ChildrenOf(again, c->id), 0u);
    for (const Listed& l : again)
        EXPECT_EQ(ChildrenOf(again, l.id) != 0 && (l.name == "." || l.name == ".."), false)
            << "dotted entries are not entered";
}

TEST(FatEnumCrafted, FoldersDeeperThanTheWalkAreListedUnentered)
{
    REQUIRE_TOOLS("mkfs.fat");
    Crafted v;
    ASSERT_TRUE(v.Make("deep.img", "mkfs.fat -F 32 -s 1 -n DEEP", "60000"));
    // 100,000 folders, each one cluster holding the next, under the root
    // (cluster 2).
    const uint32_t depth = 100000;
    const uint32_t first = 3;
    ASSERT_EQ(v.volume.params.root, 2);
    ASSERT_GT((v.volume.params.volumeSize - v.volume.params.zeroClusterOffset) / v.volume.params.clusterSize,
              int64_t(first + depth));
    Crafted::Entry(v.Cluster(2) + 32, "D          ", 0x10, first, 0);
    for (uint32_t i = 0; i < depth; ++i) {
        uint8_t* dir = v.Cluster(first + i);
        std::memset(dir, 0, v.volume.params.clusterSize);
        Crafted::Entry(dir, ".          ", 0x10, first + i, 0);
        Crafted::Entry(dir + 32, "..         ", 0x10, i == 0 ? 0 : first + i - 1, 0);
        if (i + 1 < depth) Crafted::Entry(dir + 64, "D          ", 0x10, first + i + 1, 0);
        v.EndChain(first + i);
    }
    ASSERT_TRUE(v.Open());
    const std::vector<Listed> all = Walk(v.object.get(), 200000);
    size_t folders = 0;
    const Listed* unparsed = nullptr;
    for (const Listed& l : all)
        if (l.name == "D") {
            ++folders;
            if ((l.flags & 0x800) != 0 && unparsed == nullptr) unparsed = &l;
        }
    ASSERT_NE(unparsed, nullptr);
    EXPECT_EQ(folders, size_t(kFatMaxWalkDepth)) << "the deepest folder listed is the first left unentered";
    EXPECT_EQ(ChildrenOf(all, unparsed->id), 0u);
}

TEST(FatEnumCrafted, DottedNamesAreListedButNotEnteredWhenKept)
{
    REQUIRE_FAT_FIXTURES();
    CRConfig* config = GetEngineConfig();
    ASSERT_NE(config, nullptr);
    const uint32_t saved = config->fatSkipDottedNames.load();
    config->fatSkipDottedNames.store(0);
    Crafted v;
    ASSERT_TRUE(v.volume.Load(fat_tests::FixtureDir() + "/fat16.img"));
    ASSERT_TRUE(v.Open());
    const std::vector<Listed> all = Walk(v.object.get());
    config->fatSkipDottedNames.store(saved);
    const Listed* docs = Named(all, "Docs");
    ASSERT_NE(docs, nullptr);
    int dotted = 0;
    for (const Listed& l : all)
        if (l.parent == docs->id && (l.name == "." || l.name == "..")) {
            ++dotted;
            EXPECT_EQ(l.flags & 0x10, 0u) << l.name;
            EXPECT_EQ(ChildrenOf(all, l.id), 0u) << l.name;
        }
    EXPECT_EQ(dotted, 2);
    // With the default they are not listed.
    if_ptr<IRFsEnum> plain(static_cast<IRFsEnum*>(GetFatHandler().CreateFsObject(nullptr, v.infos.get())));
    for (const Listed& l : Walk(plain.get())) EXPECT_TRUE(l.name != "..") << "parent " << l.parent;
}

TEST(FatEnumCrafted, ExFatRangesEndAtTheVolumeAndZoneBytesCount)
{
    REQUIRE_FAT_FIXTURES();
    Crafted v;
    ASSERT_TRUE(v.volume.Load(fat_tests::FixtureDir() + "/exfat.img"));
    ASSERT_TRUE(v.Open());
    const std::vector<Listed> before = Walk(v.object.get());
    // The first file entry set of the root: its file entry (0x85) and
    // stream extension (0xC0).
    uint8_t* dir = v.volume.bytes.data() + v.volume.params.zeroClusterOffset +
                   int64_t(v.volume.params.root) * v.volume.params.clusterSize;
    uint8_t* file = nullptr;
    for (uint32_t i = 0; i < v.volume.params.clusterSize / 32; ++i)
        if (dir[32 * i] == 0x85 && dir[32 * (i + 1)] == 0xC0 && (dir[32 * i + 4] & 0x10) == 0) {
            file = dir + 32 * i;
            break;
        }
    ASSERT_NE(file, nullptr);
    uint8_t* stream = file + 32;
    // Modification zone +1:00 (4 steps of 15 minutes), no FAT chain and a
    // length of 2^62.
    file[23] = 0x84;
    stream[1] = 0x03;
    const uint64_t huge = 1ull << 62;
    std::memcpy(stream + 8, &huge, 8);
    std::memcpy(stream + 24, &huge, 8);
    ASSERT_TRUE(v.Open());
    const std::vector<Listed> after = Walk(v.object.get());
    const Listed* patched = nullptr;
    const Listed* original = nullptr;
    for (const Listed& l : after)
        if (l.size == int64_t(huge)) patched = &l;
    ASSERT_NE(patched, nullptr);
    for (const Listed& l : before)
        if (l.name == patched->name) original = &l;
    ASSERT_NE(original, nullptr);
    // The size stays as stated; an extent longer than the volume's clusters
    // from its first one on is no file's, and gives no data (its bytes up
    // to the volume's end are other files').
    if_ptr<IRIO> io(v.object->OpenData(nullptr, nullptr, patched->locator.data(), 16, nullptr));
    EXPECT_FALSE(io);
    // Of a length the clusters from its first one to the volume's last
    // hold, the range is the file's.
    const uint64_t held = 3 * uint64_t(v.volume.params.clusterSize) + 5;
    std::memcpy(stream + 8, &held, 8);
    std::memcpy(stream + 24, &held, 8);
    ASSERT_TRUE(v.Open());
    int fitting = 0;
    for (const Listed& l : Walk(v.object.get()))
        if (l.size == int64_t(held)) {
            ++fitting;
            if_ptr<IRIO> fits(v.object->OpenData(nullptr, nullptr, l.locator.data(), 16, nullptr));
            ASSERT_TRUE(fits);
            EXPECT_EQ(HeldLength(fits.get()), int64_t(held));
        }
    EXPECT_EQ(fitting, 1);
    const uint64_t hour = 3600ull * 10000000ull;
    // The fixture's own zone byte (UTC or none) against +1:00.
    const uint64_t delta = original->modified - patched->modified;
    EXPECT_EQ(delta, hour);
}

TEST(FatEnumCrafted, DeletedFat32StartClustersMoveToAFreeAlias)
{
    REQUIRE_FAT_FIXTURES();
    Crafted v;
    ASSERT_TRUE(v.volume.Load(fat_tests::FixtureDir() + "/fat32.img"));
    ASSERT_GT((v.volume.params.volumeSize - v.volume.params.zeroClusterOffset) / v.volume.params.clusterSize, 0x10000);
    ASSERT_GE(v.volume.params.fatSize, 262144);
    auto clusterOf = [](const Listed& l) {
        uint32_t word;
        std::memcpy(&word, l.locator.data(), 4);
        return word & 0x0FFFFFFF;
    };
    ASSERT_TRUE(v.Open());
    std::vector<Listed> all = Walk(v.object.get());
    const Listed* contiguous = Named(all, "deleted contiguous.bin");
    ASSERT_NE(contiguous, nullptr);
    const uint32_t b = clusterOf(*contiguous);
    ASSERT_LT(b, 0x10000u) << "a free start cluster is kept";
    // Another file takes that cluster: the deleted entry's start moves to
    // its alias 0x10000 higher, which is free.
    v.EndChain(b);
    ASSERT_TRUE(v.Open());
    all = Walk(v.object.get());
    contiguous = Named(all, "deleted contiguous.bin");
    ASSERT_NE(contiguous, nullptr);
    EXPECT_EQ(clusterOf(*contiguous), b + 0x10000);
    EXPECT_EQ(contiguous->flags & 0x8000, 0u);
    // Every alias taken: not repaired.
    for (uint32_t alias = b; alias < 0x40000; alias += 0x10000) v.EndChain(alias);
    ASSERT_TRUE(v.Open());
    all = Walk(v.object.get());
    contiguous = Named(all, "deleted contiguous.bin");
    ASSERT_NE(contiguous, nullptr);
    EXPECT_NE(contiguous->flags & 0x8000, 0u);
}

TEST(FatHandler, RecognisesFromBackupsAndNames)
{
    REQUIRE_FAT_FIXTURES();
    CRFatHandler& h = GetFatHandler();
    EXPECT_TRUE(h.Accepts(34, false));
    EXPECT_FALSE(h.Accepts(34, true));
    EXPECT_TRUE(h.Accepts(35, false));
    EXPECT_FALSE(h.Accepts(16, false));
    struct Case {
        const char* image;
        uint32_t copyTo;  // sector the boot sector is copied to, 0 none
        bool recognised;
        uint32_t bits;
    };
    const Case cases[] = {
        {"fat32.img", 0, true, 32},  // its own backup at sector 6
        {"exfat.img", 0, true, 64},  // its backup region at sector 12
        {"fat16.img", 6, false, 0},  // a FAT16 sector at 6 does not count
        {"fat12.img", 0, false, 0},
    };
    for (const Case& c : cases) {
        fat_tests::Volume volume;
        ASSERT_TRUE(volume.Load(fat_tests::FixtureDir() + "/" + c.image));
        if (c.copyTo != 0) std::memcpy(volume.bytes.data() + 512 * c.copyTo, volume.bytes.data(), 512);
        std::memset(volume.bytes.data(), 0, 512);
        if_ptr<IRInfosRW> infos(CreateDynInfos());
        EXPECT_EQ(h.Recognize(infos.get(), volume.io.get()), c.recognised) << c.image;
        uint32_t bits = 0;
        QueryInfoDword(infos.get(), DI_FAT_BITS, bits);
        EXPECT_EQ(bits, c.bits) << c.image;
    }
    struct Name {
        uint32_t bits;
        uint32_t type;
        const char16_t* name;
    };
    const Name names[] = {
        {12, 32, u"FAT12"}, {16, 33, u"FAT16"}, {32, 34, u"FAT32"}, {64, 35, u"exFAT"}, {11, 36, u"BitLocker"}};
    for (const Name& n : names) {
        if_ptr<IRInfosRW> infos(CreateDynInfos());
        SetInfoDword(infos.get(), DI_FAT_BITS, &n.bits);
        h.AfterRecognize(infos.get());
        uint32_t type = 0;
        EXPECT_TRUE(QueryInfoDword(infos.get(), DI_FS_TYPE, type));
        EXPECT_EQ(type, n.type);
        CWideCharArray text;
        ASSERT_TRUE(ReadStringProperty(text, infos.get(), DI_FSNAME));
        EXPECT_EQ(std::u16string(text.ItemAt(0)), std::u16string(n.name));
    }
    // A BitLocker volume has no enumerator.
    if_ptr<IRInfosRW> locked(CreateDynInfos());
    SFatParams params;
    params.bits = 11;
    params.clusterSize = 512;
    ExchangeFatParamsEx(params, nullptr, locked.get());
    EXPECT_EQ(h.CreateFsObject(nullptr, locked.get()), nullptr);
}

}  // namespace
