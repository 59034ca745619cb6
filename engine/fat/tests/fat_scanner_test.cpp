#include "engine/fat/fat_scanners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

#include "engine/fat/tests/fat_fixtures.h"
#include "testsupport/scratch_dir.h"

namespace {

using namespace fat_tests;

constexpr uint32_t kBlock = 131072;
constexpr uint32_t kReserve = 8192;

// Feeds the bytes as the drive scanner does: blocks of 128 KiB with 8 KiB
// of look-ahead that the next block scans again; or as one buffer.
void ScanAll(CRFatScannerBase* scanner, const std::vector<uint8_t>& bytes, bool blocks)
{
    if (!blocks) {
        ASSERT_TRUE(scanner->Scan(0, bytes.data(), uint32_t(bytes.size()), 0));
        return;
    }
    for (size_t pos = 0; pos < bytes.size(); pos += kBlock) {
        const size_t left = bytes.size() - pos;
        const uint32_t length = uint32_t(left < kBlock + kReserve ? left : kBlock + kReserve);
        const uint32_t reserve = length > kBlock ? length - kBlock : 0;
        ASSERT_TRUE(scanner->Scan(int64_t(pos), bytes.data() + pos, length, reserve));
    }
}

// A copy of a fixture with a 600 KB file added, so that FAT sectors are
// full enough to look like a FAT.
std::string FilledImage(const std::string& name)
{
    const std::string tmp = testsupport::ProcessScratchFolder();
    const std::string image = tmp + "/scan-" + name;
    Shell("cp " + FixtureDir() + "/" + name + " " + image + " && head -c 600000 /dev/urandom > " + tmp +
          "/scan-large.bin && MTOOLS_SKIP_CHECK=1 mcopy -o -i " + image + " " + tmp + "/scan-large.bin ::/");
    return image;
}

// Directory first sectors by istat, with their parents'.
struct Folder {
    int64_t position;
    int64_t parent;  // -1: the root's parent
};

std::vector<Folder> Folders(const std::string& image)
{
    std::vector<Folder> out;
    std::map<int, int64_t> atDepth;
    std::istringstream lines(Shell("fls -r -D " + image));
    std::string line;
    const std::string rootMeta = Shell("istat " + image + " $(ifind -n / " + image + ")");
    atDepth[-1] = scan_tests::NumberAfter(rootMeta, "Sectors:\n") * 512;
    out.push_back({atDepth[-1], -1});
    while (std::getline(lines, line)) {
        if (line.find("* ") != std::string::npos) continue;
        int depth = 0;
        while (line[size_t(depth)] == '+') ++depth;
        if (line.find("d/d", size_t(depth)) == std::string::npos) continue;
        const size_t colon = line.find(':');
        const size_t space = line.rfind(' ', colon);
        const std::string inode = line.substr(space + 1, colon - space - 1);
        const int64_t at = scan_tests::NumberAfter(Shell("istat " + image + " " + inode), "Sectors:\n") * 512;
        atDepth[depth] = at;
        out.push_back({at, atDepth[depth - 1]});
    }
    return out;
}

class ScanFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(ScanFixture, ItemsAtTheStructures)
{
    REQUIRE_FAT_FIXTURES();
    const std::string name = GetParam();
    const bool exFat = name == "exfat.img";
    const std::string image = exFat ? FixtureDir() + "/" + name : FilledImage(name);
    Volume v;
    ASSERT_TRUE(v.Load(image));
    for (const bool blocks : {true, false}) {
        SCOPED_TRACE(blocks ? "blocks" : "whole buffer");
        CRFatScannerFat fats(u"FAT");
        CRFatScannerDirAndBootRec dirs(u"FAT");
        ScanAll(&fats, v.bytes, blocks);
        ScanAll(&dirs, v.bytes, blocks);
        // Boot records: sector 0 and the backups.
        std::vector<int64_t> boots;
        for (uint32_t i = 0; i < dirs.Parts().GetCount(); ++i) boots.push_back(dirs.Parts().GetItemOffset(i));
        std::vector<int64_t> expected{0};
        if (v.params.bits == 32) expected.push_back(6 * 512);
        if (exFat) expected.push_back(12 * 512);
        EXPECT_EQ(boots, expected);
        CSEFatPart* first = dirs.Parts().WriterItem(0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->Params().zeroClusterOffset, v.params.zeroClusterOffset);
        // FAT pieces: inside a copy, naming the clusters they describe.
        const double bytesPerEntry = v.params.bits == 12 ? 1.5 : v.params.bits == 16 ? 2 : 4;
        std::vector<bool> copyHit(v.params.fatCount, false);
        for (uint32_t i = 0; i < fats.Fats().GetCount(); ++i) {
            const SSEFatFat* item = fats.Fats().WriterItem(i);
            const int64_t inFats = item->position - v.params.fatPosition;
            ASSERT_GE(inFats, 0);
            const uint32_t copy = uint32_t(inFats / v.params.fatSize);
            ASSERT_LT(copy, v.params.fatCount) << item->position;
            const int64_t offset = inFats - int64_t(copy) * v.params.fatSize;
            EXPECT_LE(offset + item->length, v.params.fatSize);
            EXPECT_EQ(item->cluster, uint32_t(double(offset) / bytesPerEntry));
            EXPECT_EQ(item->fatBits, int32_t(exFat ? 32 : v.params.bits));
            if (v.params.bits == 12) {
                EXPECT_EQ(item->length % 1536, 0u);
            }
            copyHit[copy] = true;
        }
        if (!exFat) {
            for (uint32_t c = 0; c < v.params.fatCount; ++c) EXPECT_TRUE(copyHit[c]) << "copy " << c;
        }
        // Directories: an item at each folder's first sector.
        std::map<int64_t, const CSEFatDir*> byPosition;
        for (uint32_t i = 0; i < dirs.Dirs().GetCount(); ++i) {
            const CSEFatDir* d = dirs.Dirs().WriterItem(i);
            byPosition[d->position] = d;
        }
        auto clusterAt = [&](int64_t position) {
            return uint32_t((position - v.params.zeroClusterOffset) / v.params.clusterSize);
        };
        for (const Folder& f : Folders(image)) {
            SCOPED_TRACE(f.position);
            ASSERT_EQ(byPosition.count(f.position), 1u);
            const CSEFatDir* d = byPosition[f.position];
            EXPECT_EQ(d->bits, exFat ? 64u : 32u);
            if (exFat || f.parent < 0) {
                EXPECT_EQ(d->selfCluster, 0u);
                EXPECT_EQ(d->parentCluster, 0u);
            } else {
                EXPECT_EQ(d->selfCluster, clusterAt(f.position));
                const bool parentIsRoot = f.parent == Folders(image)[0].position;
                EXPECT_EQ(d->parentCluster, parentIsRoot ? 0u : clusterAt(f.parent));
            }
        }
        if (exFat) {
            // The root's cluster lists name its folder and its files.
            const CSEFatDir* root = byPosition[Folders(image)[0].position];
            ASSERT_NE(root, nullptr);
            EXPECT_GE(root->DirCount(), 1u);
            EXPECT_GE(root->FileCount(), 2u);
            ASSERT_NE(root->label, nullptr);
            EXPECT_EQ(std::u16string(root->label, root->labelLength), u"QMEXFAT");
        } else {
            EXPECT_EQ(dirs.Dirs().GetDirClusters(0)->Count(), 0u);
        }
        EXPECT_EQ(dirs.Dirs().GetDirClusters(dirs.Dirs().GetCount()), nullptr);
        EXPECT_EQ(dirs.Dirs().GetFileClusters(dirs.Dirs().GetCount()), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Images, ScanFixture, ::testing::Values("fat12.img", "fat16.img", "fat32.img", "exfat.img"),
                         ImageTestName);

// The dumps of a group's items, one a line.
template <class Group>
std::string DumpItems(Group& group)
{
    std::string text;
    for (uint32_t i = 0; i < group.GetCount(); ++i) {
        char16_t line[1024] = {};
        group.WriterItem(i)->Dump(line, 1024);
        for (const char16_t* c = line; *c != 0; ++c) text += char(*c < 0x80 ? *c : '?');
        text += '\n';
    }
    return text;
}

// The volume's bytes, then noise and lines of text to a multiple of 64 KiB,
// then the scan's look-ahead of zeros.
std::vector<uint8_t> WithNoiseAndText(std::vector<uint8_t> bytes)
{
    uint32_t seed = 7;
    for (int i = 0; i < 262144; ++i) bytes.push_back(uint8_t((seed = seed * 1103515245u + 12345u) >> 24));
    const std::string text = "Lines of text, one after the other.\r\n";
    while (bytes.size() % 65536 != 0) bytes.push_back(uint8_t(text[bytes.size() % text.size()]));
    bytes.resize(bytes.size() + kReserve, 0);
    return bytes;
}

// The answers of the scanner's pretest for every sector before the
// look-ahead, handed to the scanner.
template <class Scanner>
std::vector<uint8_t> AnswerAhead(Scanner* scanner, const std::vector<uint8_t>& bytes)
{
    std::unique_ptr<CRSectorPretest> pretest(scanner->CreatePretest());
    std::vector<uint8_t> answers((bytes.size() - kReserve) / 512);
    if (pretest == nullptr) return answers;
    pretest->Test(bytes.data(), uint32_t(answers.size()), answers.data());
    scanner->SetPretestAnswers(0, answers.data(), uint32_t(answers.size()));
    return answers;
}

// The directory pretest answers each sector from its bytes alone, ahead
// and on another thread; the scanner given its answers skips what they
// settle and finds the very items it finds without them: the FAT
// directories, the exFAT entry sets that run on from sector to sector, the
// boot records (the pretest answers which sectors hold none). Noise and
// text after the volume give the other answers.
TEST(FatScanner, PretestAnswersLeaveTheItemsAsTheyAre)
{
    REQUIRE_FAT_FIXTURES();
    struct Case {
        const char* image;
        uint8_t directories;  // the answer its directory sectors get
    };
    for (const Case& c : {Case{"fat16.img", kFatDirPretestFat}, Case{"exfat.img", kFatDirPretestExFat}}) {
        SCOPED_TRACE(c.image);
        Volume v;
        ASSERT_TRUE(v.Load(FixtureDir() + "/" + c.image));
        const std::vector<uint8_t> bytes = WithNoiseAndText(v.bytes);

        CRFatScannerDirAndBootRec plain(u"FAT");
        CRFatScannerDirAndBootRec answered(u"FAT");
        const std::vector<uint8_t> answers = AnswerAhead(&answered, bytes);
        auto count = [&](uint8_t mask, uint8_t answer) {
            return std::count_if(answers.begin(), answers.end(), [&](uint8_t a) { return (a & mask) == answer; });
        };
        EXPECT_GT(count(kFatDirPretestMask, kFatDirPretestNothing), 0);
        EXPECT_GT(count(kFatDirPretestMask, c.directories), 0);
        EXPECT_GT(count(kFatBootPretestNone, kFatBootPretestNone), 0);
        EXPECT_GT(count(kFatBootPretestNone, 0), 0);  // the boot records
        EXPECT_EQ(count(0xFF, 0), 0);
        ScanAll(&plain, bytes, true);
        ScanAll(&answered, bytes, true);
        EXPECT_GT(plain.Dirs().GetCount(), 0u);
        EXPECT_GT(plain.Parts().GetCount(), 0u);
        EXPECT_EQ(DumpItems(answered.Dirs()), DumpItems(plain.Dirs()));
        EXPECT_EQ(DumpItems(answered.Parts()), DumpItems(plain.Parts()));
    }
}

// The table pretest answers the first table test of each sector; the
// scanner given its answers tests again only the sectors it took and finds
// the pieces it finds alone, in every width (FAT12 pieces reach 1024 bytes
// past their first sector), with the noise and text after the volume
// refused.
TEST(FatScanner, TablePretestAnswersLeaveThePiecesAsTheyAre)
{
    REQUIRE_FAT_FIXTURES();
    for (const char* name : {"fat12.img", "fat16.img", "fat32.img"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = WithNoiseAndText(ReadFileBytes(FilledImage(name)));
        CRFatScannerFat plain(u"FAT");
        CRFatScannerFat answered(u"FAT");
        const std::vector<uint8_t> answers = AnswerAhead(&answered, bytes);
        EXPECT_GT(std::count(answers.begin(), answers.end(), kFatTablePretestNothing), 0);
        EXPECT_GT(std::count(answers.begin(), answers.end(), kFatTablePretestPiece), 0);
        EXPECT_EQ(std::count(answers.begin(), answers.end(), 0), 0);
        ScanAll(&plain, bytes, true);
        ScanAll(&answered, bytes, true);
        EXPECT_GT(plain.Fats().GetCount(), 0u);
        EXPECT_EQ(DumpItems(answered.Fats()), DumpItems(plain.Fats()));
        // The answers are taken: a scanner told that every sector is
        // refused finds nothing.
        CRFatScannerFat refused(u"FAT");
        std::vector<uint8_t> none(answers.size(), kFatTablePretestNothing);
        refused.SetPretestAnswers(0, none.data(), uint32_t(none.size()));
        ScanAll(&refused, bytes, true);
        EXPECT_EQ(refused.Fats().GetCount(), 0u);
    }
}

// ---- Synthetic sectors ----

std::vector<uint8_t> Fat32Sectors(uint32_t firstCluster, uint32_t sectors)
{
    std::vector<uint8_t> bytes(size_t(sectors) * 512 + kReserve, 0);
    for (uint32_t i = 0; i < sectors * 128; ++i) {
        const uint32_t v = (i % 64 == 63) ? 0x0FFFFFFF : firstCluster + i + 1;
        std::memcpy(&bytes[4 * size_t(i)], &v, 4);
    }
    return bytes;
}

TEST(FatScanner, ConsecutiveFat32SectorsMerge)
{
    CRFatScannerFat scanner(u"FAT");
    std::vector<uint8_t> bytes = Fat32Sectors(1024, 4);
    ASSERT_TRUE(scanner.Scan(0, bytes.data(), uint32_t(bytes.size()), kReserve));
    ASSERT_EQ(scanner.Fats().GetCount(), 1u);
    const SSEFatFat* item = scanner.Fats().WriterItem(0);
    EXPECT_EQ(item->length, 2048u);
    EXPECT_EQ(item->cluster, 1024u);
    EXPECT_EQ(item->clustNum, 512u);
    EXPECT_EQ(item->entriesNum, 4u);
    // A gap in the numbering starts a new item.
    std::vector<uint8_t> other = Fat32Sectors(4096, 1);
    ASSERT_TRUE(scanner.Scan(2048, other.data(), uint32_t(other.size()), kReserve));
    EXPECT_EQ(scanner.Fats().GetCount(), 2u);
    // A start that is not a multiple of the entries counted: no hit.
    std::vector<uint8_t> odd = Fat32Sectors(1000, 1);
    ASSERT_TRUE(scanner.Scan(1 << 20, odd.data(), uint32_t(odd.size()), kReserve));
    EXPECT_EQ(scanner.Fats().GetCount(), 2u);
}

TEST(FatScanner, ReserveAndCarry)
{
    CRFatScannerDirAndBootRec scanner(u"FAT");
    std::vector<uint8_t> zeros(kReserve + 4096, 0);
    EXPECT_FALSE(scanner.Scan(0, zeros.data(), kReserve - 1, kReserve));
    EXPECT_TRUE(scanner.Scan(0, zeros.data(), kReserve, kReserve));
    EXPECT_TRUE(scanner.Scan(0, zeros.data(), uint32_t(zeros.size()), kReserve));
    EXPECT_EQ(scanner.Dirs().GetCount(), 0u);
    EXPECT_EQ(scanner.Parts().GetCount(), 0u);
    // A stop request ends the scan between sectors.
    scanner.RequestStop();
    EXPECT_TRUE(scanner.Scan(4096, zeros.data(), uint32_t(zeros.size()), kReserve));
    EXPECT_EQ(scanner.GetCarryLength(), 0u);
}

TEST(FatScanner, SubdirectoryStartsNewItemAndContinuationExtends)
{
    // Sector 1: a subdirectory's first sector; sector 0 a plain directory
    // sector before it.
    std::vector<uint8_t> bytes(2 * 512 + kReserve, 0);
    auto entry = [&](uint32_t at, const char* name11, uint8_t attr, uint16_t cluster, uint32_t size) {
        std::memcpy(&bytes[at], name11, 11);
        bytes[at + 11] = attr;
        std::memcpy(&bytes[at + 26], &cluster, 2);
        std::memcpy(&bytes[at + 28], &size, 4);
        const uint16_t date = (45 << 9) | (3 << 5) | 7, time = (10 << 11) | (20 << 5);
        std::memcpy(&bytes[at + 24], &date, 2);
        std::memcpy(&bytes[at + 22], &time, 2);
    };
    for (uint32_t i = 0; i < 16; ++i) entry(32 * i, "FILE    TXT", 0x20, uint16_t(100 + i), 1000);
    entry(512, ".          ", 0x10, 50, 0);
    entry(544, "..         ", 0x10, 0, 0);
    for (uint32_t i = 2; i < 16; ++i) entry(512 + 32 * i, "OTHER   BIN", 0x20, uint16_t(200 + i), 10);
    CRFatScannerDirAndBootRec scanner(u"FAT");
    ASSERT_TRUE(scanner.Scan(0, bytes.data(), uint32_t(bytes.size()), kReserve));
    ASSERT_EQ(scanner.Dirs().GetCount(), 2u);
    const CSEFatDir* sub = scanner.Dirs().WriterItem(1);
    EXPECT_EQ(sub->position, 512);
    EXPECT_EQ(sub->selfCluster, 50u);
    EXPECT_EQ(sub->parentCluster, 0u);
    EXPECT_EQ(sub->maxCluster, 215u);
    EXPECT_EQ(scanner.Dirs().GetFileClusters(0)->Count(), 16u);
    EXPECT_EQ(scanner.Dirs().GetDirClusters(0)->Count(), 0u);
}

}  // namespace
