// The detailed scan's results pinned: every scanner a program registers
// (known file types, NTFS, the two FAT scanners) over the fixture disks of
// the tests and over a generated image of FAT table pieces, FAT and exFAT
// directory sectors, boot sectors and noise, each slightly damaged here and
// there. Each scan must give the same items (group, position, length, info
// record) and a byte-equal saved scan as the scanners did when these
// figures were recorded, so a faster scanner is known to decide as the old
// one did. The fixture scripts fix the tool times, so they make the same
// bytes on every run.
//
// The per-sector tests are pinned separately as well: TestFatPiece and the
// directory evaluator's counters (checksums on, as the directory parsers
// use it) over the same generated sectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/fat/fat_dir_quality.h"
#include "engine/fat/fat_library.h"
#include "engine/fat/fat_rec_handler.h"
#include "engine/fat/fat_scanners.h"
#include "engine/fat/fat_table.h"
#include "engine/fat/tests/fat_fixtures.h"
#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/filetypes/tests/carving_fixture.h"
#include "engine/ntfs/ntfs_library.h"
#include "engine/ntfs/ntfs_rec_handler.h"
#include "engine/scan/drive_scanner.h"
#include "engine/scan/file_types_scanner.h"
#include "engine/scan/scan_info_file.h"
#include "engine/scan/subj_database.h"
#include "engine/scan/tests/scan_test_support.h"
#include "testsupport/scratch_dir.h"

using namespace fat_tests;

namespace {

// Under the address sanitizer the scan of the largest disk (74 MiB, the
// three-file-system one) is left out: its volumes' kinds are in the
// smaller fixtures, and the sanitizer build would spend minutes on it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// FNV-1a, 64 bits.
struct Digest {
    uint64_t value = 0xCBF29CE484222325ull;
    void Add(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) value = (value ^ p[i]) * 0x100000001B3ull;
    }
    template <class T>
    void Add(const T& v)
    {
        Add(&v, sizeof v);
    }
};

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
// Entry i of a FAT12 table that starts at `at`.
void PutFat12(std::vector<uint8_t>& b, size_t at, uint32_t i, uint32_t v)
{
    const size_t byte = at + 3 * i / 2;
    if ((i & 1) == 0) {
        b[byte] = uint8_t(v);
        b[byte + 1] = uint8_t((b[byte + 1] & 0xF0) | (v >> 8));
    } else {
        b[byte] = uint8_t((b[byte] & 0x0F) | (v << 4));
        b[byte + 1] = uint8_t(v >> 4);
    }
}

// An image of 512-byte sectors in runs of one kind: FAT32, FAT16 and FAT12
// table pieces (chains of random lengths, free entries, end marks),
// FAT directory sectors (short entries, long-name slots, "." and ".."),
// exFAT directory sectors (file sets, bitmap, up-case, label), FAT boot
// sectors, zeros and noise; about one sector in four then has a few bytes
// changed at random.
std::vector<uint8_t> GeneratedImage(uint32_t sectors, uint32_t seed)
{
    std::mt19937 random(seed);
    auto below = [&](uint32_t n) { return uint32_t(random() % n); };
    std::vector<uint8_t> image(size_t(sectors) * 512, 0);
    // Table pieces describe the clusters from a multiple of their entry
    // count on, as the pieces of a real table do.
    uint32_t cluster32 = 0, cluster16 = 0, cluster12 = 0;
    auto tableEntry = [&](uint32_t k, uint32_t endMark) {
        const uint32_t r = below(100);
        return r < 6 ? endMark : r < 12 ? 0u : r < 14 ? below(1u << 20) : k + 1;
    };
    for (uint32_t s = 0; s < sectors;) {
        const uint32_t kind = below(9);
        const uint32_t run = 1 + below(kind == 8 ? 2 : 12);
        for (uint32_t r = 0; r < run && s < sectors; ++r, ++s) {
            const size_t at = size_t(s) * 512;
            uint8_t* sector = &image[at];
            switch (kind) {
            case 0:  // FAT32 piece, continuing the clusters of the last one
                for (uint32_t i = 0; i < 128; ++i, ++cluster32)
                    Put32(image, at + 4 * i, tableEntry(cluster32, 0x0FFFFFFF));
                break;
            case 1:
                for (uint32_t i = 0; i < 256; ++i, ++cluster16)
                    Put16(image, at + 2 * i, tableEntry(cluster16, 0xFFFF) & 0xFFFF);
                break;
            case 2:  // FAT12: 1024 entries in three sectors
                if (r % 3 != 0 || at + 1536 > image.size()) break;
                for (uint32_t i = 0; i < 1024; ++i, ++cluster12)
                    PutFat12(image, at, i, tableEntry(cluster12, 0xFFF) & 0xFFF);
                break;
            case 3: {  // FAT directory
                for (uint32_t e = 0; e < 16; ++e) {
                    uint8_t* entry = sector + 32 * e;
                    if (r == 0 && e < 2) {
                        std::memcpy(entry, e == 0 ? ".          " : "..         ", 11);
                        entry[11] = 0x10;
                        Put16(image, at + 32 * e + 26, 2 + below(5000));
                        continue;
                    }
                    const uint32_t what = below(10);
                    if (what == 0) continue;  // free slot
                    if (what <= 2) {
                        entry[0] = uint8_t(0x41 + below(3));
                        for (uint32_t i = 1; i < 32; i += 2) entry[i] = uint8_t('a' + below(26));
                        entry[11] = 0x0F;
                        entry[13] = uint8_t(below(256));
                        entry[26] = entry[27] = 0;
                        continue;
                    }
                    for (uint32_t i = 0; i < 11; ++i) entry[i] = uint8_t(i < 6 + below(3) ? 'A' + below(26) : ' ');
                    if (below(8) == 0) entry[0] = 0xE5;
                    entry[11] = uint8_t(below(4) == 0 ? 0x10 : 0x20);
                    Put16(image, at + 32 * e + 22, below(24) << 11 | below(60) << 5 | below(30));
                    Put16(image, at + 32 * e + 24, (20 + below(20)) << 9 | (1 + below(12)) << 5 | (1 + below(28)));
                    Put16(image, at + 32 * e + 26, 2 + below(60000));
                    Put16(image, at + 32 * e + 20, below(4));
                    Put32(image, at + 32 * e + 28, entry[11] == 0x10 ? 0 : below(1 << 20));
                }
                break;
            }
            case 4: {  // exFAT directory
                uint32_t e = 0;
                if (r == 0 && below(2) == 0) {
                    const uint8_t label[] = {0x83, 4, 'Q', 0, 'M', 0, 'E', 0, 'X', 0};
                    std::memcpy(sector, label, sizeof label);
                    sector[32] = 0x81;
                    Put32(image, at + 32 + 20, 2);
                    Put32(image, at + 32 + 24, 4096);
                    sector[64] = 0x82;
                    Put32(image, at + 64 + 20, 3);
                    Put32(image, at + 64 + 24, 5836);
                    e = 3;
                }
                while (e + 3 <= 16) {
                    uint8_t* file = sector + 32 * e;
                    const uint8_t live = below(5) == 0 ? 0 : 0x80;
                    file[0] = uint8_t(0x05 | live);
                    file[1] = 2;
                    file[4] = uint8_t(below(3) == 0 ? 0x10 : 0x20);
                    for (uint32_t t = 8; t < 20; t += 4) {
                        Put16(image, at + 32 * e + t, below(24) << 11 | below(60) << 5 | below(30));
                        Put16(image, at + 32 * e + t + 2,
                              (40 + below(10)) << 9 | (1 + below(12)) << 5 | (1 + below(28)));
                    }
                    uint8_t* stream = file + 32;
                    stream[0] = uint8_t(0x40 | live);
                    stream[1] = uint8_t(below(2) == 0 ? 1 : 3);
                    stream[3] = uint8_t(1 + below(15));
                    Put32(image, at + 32 * (e + 1) + 20, 2 + below(100000));
                    Put32(image, at + 32 * (e + 1) + 24, below(1 << 24));
                    uint8_t* name = file + 64;
                    name[0] = uint8_t(0x41 | live);
                    for (uint32_t i = 0; i < stream[3]; ++i) name[2 + 2 * i] = uint8_t('a' + below(26));
                    e += 3;
                }
                break;
            }
            case 5: {  // FAT boot sector
                static const uint8_t boot[] = {0xEB, 0x3C, 0x90, 'M',  'S',  'D',  'O',  'S',  '5',  '.',  '0',  0x00,
                                               0x02, 0x04, 0x04, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0xF8, 0x20, 0x00};
                std::memcpy(sector, boot, sizeof boot);
                Put32(image, at + 32, 65536 + below(100000));
                sector[38] = 0x29;
                std::memcpy(sector + 54, "FAT16   ", 8);
                sector[510] = 0x55;
                sector[511] = 0xAA;
                break;
            }
            case 6:
                break;  // zeros
            default:
                for (uint32_t i = 0; i < 512; ++i) sector[i] = uint8_t(random());
                break;
            }
            if (below(4) == 0)
                for (uint32_t n = 1 + below(6); n > 0; --n) sector[below(512)] = uint8_t(random());
        }
    }
    return image;
}

std::vector<uint32_t> CounterValues(const SFatDirCounters& c)
{
    return {c.slotCount,
            c.entries,
            c.gaps,
            c.attributeFaults,
            c.nameFaults,
            c.timeFaults,
            c.clusterFaults,
            c.maxCluster,
            c.longNameSlots,
            c.dotsInPlace,
            uint32_t(c.dotRecorded),
            c.dotCluster,
            c.dotOffset,
            uint32_t(c.dotDotRecorded),
            c.dotDotCluster,
            c.bitmapEntries,
            c.upcaseEntries,
            c.labelEntries,
            c.fileEntries,
            c.secondaryEntries,
            c.completeSets,
            c.checkedSets,
            c.unknownEntries,
            c.setFaults,
            c.setLengthFaults,
            c.reservedFaults,
            c.fileListed,
            c.dirListed};
}

struct ScanFigures {
    std::map<uint32_t, uint32_t> counts;  // group id -> items
    uint64_t items = 0;                   // digest of every item
    uint64_t saved = 0;                   // digest of the saved scan
    size_t savedSize = 0;
};

// Scans the bytes with every registered scanner and saves the scan.
ScanFigures ScanAndSave(std::vector<uint8_t> bytes, const std::string& scnPath)
{
    ScanFigures figures;
    if_ptr<IRIO> io(new scan_tests::CTestIo(std::move(bytes)));
    if_ptr<IRInterface> object(CreateDriveRecognize(nullptr));
    if_ptr<IRScanning> scanning(static_cast<IRScanning*>(object->QueryInterface(IID_IRScanning)));
    EXPECT_TRUE(scanning->ScanObject(io.get(), 0, -1, 0xFFFFFFFFu, nullptr, nullptr));
    if_ptr<IRScanItems> items(static_cast<IRScanItems*>(object->QueryInterface(IID_IRScanItems)));
    Digest digest;
    for (uint32_t g = 0; g < items->GetGroupCount(); ++g) {
        CScanGroupInt* group = items->GetGroup(g);
        const uint32_t id = group->GetId();
        const uint32_t count = group->GetCount();
        figures.counts[id] = count;
        digest.Add(id);
        digest.Add(count);
        std::vector<uint8_t> info(group->GetInfoSize());
        for (uint32_t i = 0; i < count; ++i) {
            digest.Add(group->GetItemOffset(i));
            digest.Add(group->GetItemSize(i));
            if (!info.empty() && group->GetItemInfo(i, CBufRef(info.data(), uint32_t(info.size()))))
                digest.Add(info.data(), info.size());
        }
    }
    figures.items = digest.value;
    const std::u16string path(scnPath.begin(), scnPath.end());
    if_ptr<IRScanItemsExporterInt> exporter(CreateScanItemsExporter(nullptr, path.c_str()));
    EXPECT_TRUE(exporter);
    if (exporter) {
        EXPECT_EQ(exporter->ExportAll(object.get()), 0u);
    }
    exporter.reset();
    const std::vector<uint8_t> saved = ReadFileBytes(scnPath);
    Digest file;
    file.Add(saved.data(), saved.size());
    figures.saved = file.value;
    figures.savedSize = saved.size();
    return figures;
}

std::string CountsText(const ScanFigures& f)
{
    std::string text;
    char row[64];
    for (const auto& [id, count] : f.counts) {
        std::snprintf(row, sizeof row, " %08X:%u", id, count);
        text += row;
    }
    return text;
}

class DetailedScanRegression : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new testsupport::ScratchDir("scan-regression");
        s_made = Shell("gzip -d -c " + SourceDir() + "/testdata/ntfs/ntfs-512.img.gz > " + s_dir->File("ntfs512.img") +
                       " && echo made")
                     .find("made") != std::string::npos;
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        GetScanHandlerDatabase().ClearForTest();
        ResetFileTypeRegistryForTest();
        RegisterNtfsLibrary();
        RegisterFatLibrary();
        ASSERT_TRUE(RegisterFileTypeGroups());
        ASSERT_TRUE(RegisterBuiltinFileTypes());
        // By priority, as the engine start-up leaves them: NTFS, FAT, file types.
        RegisterFileTypesScanHandler();
        GetScanHandlerDatabase().Add(&GetRecNtfsHandler(), kScanPriorityFileSystems);
        GetScanHandlerDatabase().Add(&GetRecFatHandler(), kScanPriorityFileSystems);
    }
    void TearDown() override
    {
        GetScanHandlerDatabase().ClearForTest();
        ResetFileTypeRegistryForTest();
    }

    static testsupport::ScratchDir* s_dir;
    static bool s_made;
};
testsupport::ScratchDir* DetailedScanRegression::s_dir = nullptr;
bool DetailedScanRegression::s_made = false;

struct Expected {
    const char* image;  // a fixture file, or "" for the generated image
    uint64_t items;
    uint64_t saved;
    size_t savedSize;
};

TEST_F(DetailedScanRegression, FixtureDisksGiveTheRecordedItemsAndSavedScan)
{
    REQUIRE_TOOLS("mkfs.fat", "mcopy", "sfdisk", "mke2fs");
    ASSERT_TRUE(s_made);
    ASSERT_FALSE(ThreeFsDisk().empty()) << "make_three_fs_disk.sh failed";
    ASSERT_FALSE(FixtureDir().empty()) << "make_fat_fixtures.sh failed";
    static const Expected kCases[] = {
        // The TrueVision check takes a false find off the NTFS volume of
        // each of these two (the zeros of an NTFS structure); nothing else
        // changed.
        {"three-fs-disk", 0xA11AB7C6A07FA42Eull, 0xE305EEB6E11AA468ull, 5030},
        {"fat12.img", 0x115D01B38DFF2995ull, 0x7ECF7252DC917EB7ull, 554},
        {"fat16.img", 0x08561F0711BBBDE2ull, 0xAFD81BF6DE8A9959ull, 554},
        {"fat32.img", 0x7894BEDFC6E73C89ull, 0x26349109161F3077ull, 714},
        {"exfat.img", 0x80F886F864398B09ull, 0x549A528134750E9Dull, 534},
        {"ntfs512.img", 0xC9C292129A731E54ull, 0x0DAA1BEA8899A3F0ull, 3536},
        // The generated image's guessed finds end at the next start after
        // random bytes as after zeros: their lengths changed. Then again at
        // the starts their own checks accept (a checked start, one its
        // parser accepts, a weak checked one inside a claim). Its boot
        // records are 24, not 5: a FAT16 record whose changed byte gives it
        // another cluster size or size is taken where its FAT holds its
        // clusters (FAT12 by the count), no longer refused by the FAT's
        // bits per cluster.
        {"", 0x62ECECCAAEA87265ull, 0x364C99A2240165D9ull, 479448},
    };
    for (const Expected& c : kCases) {
        const std::string name = c.image;
        if (kSanitized && name == "three-fs-disk") continue;
        SCOPED_TRACE(!name.empty() ? name : "generated");
        std::vector<uint8_t> bytes = name == "three-fs-disk" ? ReadFileBytes(ThreeFsDisk())
                                     : name == "ntfs512.img" ? ReadFileBytes(s_dir->File(name))
                                     : !name.empty()         ? ReadFileBytes(FixtureDir() + "/" + name)
                                                             : GeneratedImage(24 * 2048, 68);
        ASSERT_FALSE(bytes.empty());
        const ScanFigures f = ScanAndSave(std::move(bytes), s_dir->File("scan.scn"));
        char row[160];
        std::snprintf(row, sizeof row, "{\"%s\", 0x%016llXull, 0x%016llXull, %zu}", c.image,
                      static_cast<unsigned long long>(f.items), static_cast<unsigned long long>(f.saved), f.savedSize);
        std::printf("ROW %s %s\n", row, CountsText(f).c_str());
        EXPECT_EQ(f.items, c.items) << row << " items:" << CountsText(f);
        EXPECT_EQ(f.saved, c.saved) << row;
        EXPECT_EQ(f.savedSize, c.savedSize) << row;
    }
}

// The carving disk of the file-type tests (the sample corpus laid out with
// random and zero runs between the files) through every scanner: its
// makers fix every time, seed and id, so it is the same disk on every run.
constexpr uint64_t kCarvingDiskDigest = 0x1B01ADC557C31462ull;

TEST_F(DetailedScanRegression, TheCarvingDiskGivesTheRecordedItemsAndSavedScan)
{
    REQUIRE_TOOLS("convert", "ffmpeg", "lame", "sox", "zip", "7z", "cpio", "arj", "lzop", "gcab", "rpmbuild", "gs",
                  "qpdf", "gcc", "ld", "javac", "exiftool");
    ASSERT_FALSE(carving_fixture::Folder().empty()) << "make_corpus.py or make_carving_disk.py failed";
    std::vector<uint8_t> bytes = ReadFileBytes(carving_fixture::Disk());
    ASSERT_EQ(bytes.size(), 24u << 20);
    // The pins below hold for the disk these tools made when they were
    // recorded. Another release of one of the tools (a Debian update of
    // ffmpeg, ImageMagick, Ghostscript, ...) may write other bytes; then the
    // disk is another one and the pins say nothing about the scanners.
    Digest made;
    made.Add(bytes.data(), bytes.size());
    if (made.value != kCarvingDiskDigest)
        GTEST_SKIP() << "the sample tools made another carving disk than the recorded one (digest 0x" << std::hex
                     << made.value << "); its scan is not pinned";
    const ScanFigures f = ScanAndSave(std::move(bytes), s_dir->File("carving.scn"));
    char row[160];
    std::snprintf(row, sizeof row, "0x%016llXull, 0x%016llXull, %zu", static_cast<unsigned long long>(f.items),
                  static_cast<unsigned long long>(f.saved), f.savedSize);
    // The PNG, GIF, BMP, PDF, GZip, RIFF, IFF, Cabinet and 7-Zip finds end
    // where their structure says and the uncompressed TrueVision ones where
    // their header says (their lengths and length flags changed), and the
    // eight text starts that lay inside the files now parsed and the ten
    // inside the PDF documents are gone with them. The three LDM private
    // headers read as 16-byte texts and the Outlook folder's header as a
    // 13-byte one are no text (zeros inside a short text): the three finds
    // are gone, and the Outlook folder runs to the next start as one
    // without parser. No other item changed. Then the ISO media, Ogg, ASF,
    // FLV, MPEG program stream, icon, Photoshop, TAR, FLAC and BZip2 rows
    // got their length parsers: their finds end where their structure says,
    // and starts inside the stretches the parsers walked are gone (with
    // those rows' parsers left out, the pins before held). Then guessed
    // finds end at the next start whatever bytes precede it, text ends at
    // its last character, and no start is recorded inside a file its
    // structure sized (text none inside one its header sized): lengths
    // changed and the starts inside such files are gone. Then the JPEG 2000
    // row got its length parser (the corpus's picture ends where its boxes
    // say, and the starts inside it are gone) and the MPEG row's starts must
    // carry the header they begin. Then the ELF, TrueType, WordPerfect and
    // PCX rows got their length parsers (the corpus's program and picture
    // end where their structure says, and the starts inside them are gone),
    // a compound file ends at the last sector its FAT allocates, a PDF at
    // the last end mark of its chain of updates (no longer at its first
    // part's linearized length), a text start needs 16 characters, 8 of them
    // letters, a camera RAW a main IFD of TIFF field types, a VP6 find coded
    // data after its header, and a walk still going at the data's end runs
    // to it as a guess: lengths changed and the short texts are gone. Then
    // a size a structure stated but did not check up to (a header's size,
    // a last chunk's length) is flagged as stated, not verified, and holds
    // unless a start turns up inside it: the flags of those finds changed,
    // their lengths did not. Then a start its type's check accepts ends
    // the guesses before it however little its signature weighs: seven
    // guesses (Sun and Creative sounds, LHA archives, a minidump) end
    // nearer their files' ends. Then a BMP's size that agrees with its
    // pixels' and a RIFF form whose chunks end where its size says count
    // as checked: their flags are verified again. Then a length a header
    // states is cut at a start its own parser accepts, a BMP at a file
    // found inside its pixels, a gzip member at deflate data that breaks
    // off, and a JPEG walk at a reserved marker or another picture's start:
    // lengths and flags changed. Then a WAV's samples became a stated length,
    // a broken structure ends at the first start its format accepts, and a
    // gzip member counts as checked only by its trailer: lengths and flags
    // changed again. Then a ZIP that stops before its central directory is
    // cut, a walk that broke off after 2 KiB of checked bytes is a checked
    // start, a WebM ends after its last whole block, an RTF start cuts what
    // runs over it, a PNG walk stops at a critical chunk no decoder knows
    // and JPEG scan data at a marker no picture has there: lengths and
    // flags changed. Then the Sun raster, Sun audio and FLAC rows got
    // header checks (the raster's and the sound's stating their sizes): the
    // corpus's Sun picture and sound end where their headers say. Then the
    // SGI row got a header check stating the size: the corpus's SGI
    // picture (seven copies) ends where its header says, and the 21 text
    // starts inside its pixels are gone; no other item changed.
    EXPECT_EQ(f.items, 0x77816ABE4217F034ull) << row << " items:" << CountsText(f);
    EXPECT_EQ(f.saved, 0x3D7068E22737F18Full) << row;
    EXPECT_EQ(f.savedSize, 16076u) << row;
}

// What the directory parsers and the raw checks take from the two
// per-sector tests: TestFatPiece's answer and record, and every counter,
// score, label and list of a checksumming evaluator (the exFAT one carries
// its set state from sector to sector, as over a directory's buffers).
TEST(FatSectorTests, GeneratedSectorsGiveTheRecordedAnswers)
{
    const std::vector<uint8_t> image = GeneratedImage(16 * 2048, 123);
    Digest pieces, dirs;
    SFatPieceResult piece;
    CFatDirQuality fat(32, 0x0FFFFFFF, false), exFat(64, 0x0FFFFFFF, false);
    CClusterList files, folders;
    uint32_t accepted = 0;
    for (size_t at = 0; at + 1536 <= image.size(); at += 512) {
        for (const bool strict : {true, false}) {
            const uint32_t length = strict ? 512 : 1536;
            const bool ok = TestFatPiece(&piece, &image[at], length, strict);
            pieces.Add(ok);
            if (ok) {
                ++accepted;
                pieces.Add(piece.stats);
                pieces.Add(piece.bits);
                pieces.Add(piece.firstCluster);
                pieces.Add(piece.tally);
            }
        }
        for (CFatDirQuality* evaluator : {&fat, &exFat}) {
            uint8_t label[kFatLabelOutSize] = {};
            files.RemoveAll();
            folders.RemoveAll();
            evaluator->Evaluate(&image[at], 512, false, label, &files, 256, &folders, 256);
            for (uint32_t v : CounterValues(evaluator->Counters())) dirs.Add(v);
            dirs.Add(evaluator->Quality());
            dirs.Add(label);
            for (uint32_t i = 0; i < files.Count(); ++i) dirs.Add(files.Items()[i]);
            for (uint32_t i = 0; i < folders.Count(); ++i) dirs.Add(folders.Items()[i]);
        }
    }
    EXPECT_GT(accepted, 0u);
    EXPECT_EQ(pieces.value, 0x9A4B39BF855F4CD7ull);
    EXPECT_EQ(dirs.value, 0x741B56A42F235320ull);
}

// Sectors where exFAT name entries run on: fills that read as name
// entries ('A' is 0x41, 0xC1 a name entry in use) and fills that do not,
// file sets whose names end inside an entry, at its end or in the next
// sector, names with a unit under 0x100, a free unit inside or at the end,
// and noise whose slots all carry the name entry's type. Each sector, in
// this order, goes through the evaluators as the scanner runs them (the
// exFAT one carrying its set state on) and as the directory parsers do;
// their counters, scores, labels and lists, the exFAT pre-check's answer
// and the scanner's items over the sectors are pinned.
std::vector<uint8_t> NameRunSectors()
{
    std::mt19937 random(41);
    std::vector<uint8_t> sectors;
    auto sector = [&]() -> uint8_t* {
        sectors.resize(sectors.size() + 512, 0);
        return &sectors[sectors.size() - 512];
    };
    auto fill = [&](std::initializer_list<uint8_t> pattern, uint32_t count) {
        for (uint32_t n = 0; n < count; ++n) {
            uint8_t* s = sector();
            uint32_t i = 0;
            for (; i < 512; ++i) s[i] = *(pattern.begin() + i % pattern.size());
        }
    };
    fill({'A'}, 3);
    fill({0xC1}, 2);
    fill({'A', 'B'}, 2);
    fill({0xC1, 0x00, 0x41, 0x4E}, 2);
    for (const uint8_t other : {uint8_t(' '), uint8_t('a'), uint8_t(0xFF), uint8_t(0x81), uint8_t(0x85), uint8_t(0xC0),
                                uint8_t(0x40), uint8_t(0x01)})
        fill({other}, 1);
    // A fill with one unit's high byte cleared, in each place of a name
    // entry and in the type byte.
    for (const uint32_t at : {0u, 1u, 2u, 3u, 5u, 17u, 29u, 31u}) {
        fill({'A'}, 1);
        sectors[sectors.size() - 512 + 32 * 7 + at] = 0;
        fill({'A'}, 1);
        sectors[sectors.size() - 512 + 32 * 9 + at] = 0x20;
    }
    // File sets: the file entry, the stream with the name's length and the
    // name entries; starting in any slot, so that some run into the next
    // sector.
    struct Set {
        uint32_t slot, length, names;
        uint16_t unit;    // the name's units
        uint32_t low;     // the unit index given 0x003A (a character no name takes), or 99
        uint32_t free;    // the unit index left 0, or 99
        bool fileOpened;  // with its file entry
        bool pastEnd;     // units after the name's length in its last entry
        bool thenFill;    // a fill of 'A' after it, whose names the set takes
    };
    const Set sets[] = {
        {0, 14, 1, 0x4E2D, 99, 99, true, false, false},  {0, 15, 1, 0x4E2D, 99, 99, true, false, false},
        {0, 16, 2, 0x4E2D, 99, 99, true, false, false},  {2, 30, 2, 0x0641, 99, 99, true, false, false},
        {3, 31, 3, 0x0641, 99, 99, true, false, false},  {0, 15, 2, 0x4E2D, 99, 99, true, false, false},
        {0, 20, 1, 0x4E2D, 99, 99, true, false, false},  {5, 15, 1, 0x0041, 99, 99, true, false, false},
        {0, 15, 1, 0x4E2D, 0, 99, true, false, false},   {0, 15, 1, 0x4E2D, 14, 99, true, false, false},
        {0, 15, 1, 0x4E2D, 99, 7, true, false, false},   {0, 15, 1, 0x4E2D, 99, 14, true, false, false},
        {0, 10, 1, 0x4E2D, 99, 12, true, false, false},  {13, 20, 2, 0x4E2D, 99, 99, true, false, false},
        {14, 45, 3, 0x4E2D, 99, 99, true, false, false}, {15, 15, 1, 0x4E2D, 99, 99, true, false, false},
        {0, 15, 3, 0x4E2D, 99, 99, false, false, false}, {4, 0, 2, 0x4E2D, 99, 99, false, false, false},
        {0, 10, 1, 0x4E2D, 99, 99, true, true, false},   {13, 5, 1, 0x4E2D, 99, 99, true, true, true},
        {13, 40, 1, 0x4E2D, 99, 99, true, true, true},   {14, 200, 0, 0x4E2D, 99, 99, true, false, true},
    };
    for (const Set& set : sets) {
        uint8_t* s = sector();
        std::vector<uint8_t> entries(32 * (2 + set.names), 0);
        uint32_t e = 0;
        if (set.fileOpened) {
            entries[0] = 0x85;
            entries[1] = uint8_t(1 + set.names);
            entries[4] = 0x20;
            for (uint32_t t = 8; t < 20; t += 4) Put16(entries, t + 2, 45 << 9 | 3 << 5 | 7);
            e = 1;
        }
        entries[32 * e] = 0xC0;
        entries[32 * e + 1] = 1;
        entries[32 * e + 3] = uint8_t(set.length);
        Put32(entries, 32 * e + 20, 100);
        Put32(entries, 32 * e + 24, 5000);
        for (uint32_t n = 0; n < set.names; ++n) {
            const size_t at = 32 * (e + 1 + n);
            entries[at] = 0xC1;
            for (uint32_t u = 0; u < 15; ++u) {
                const uint32_t index = 15 * n + u;
                if (index >= set.length && !set.pastEnd) break;
                Put16(entries, at + 2 + 2 * u,
                      index == set.free  ? 0
                      : index == set.low ? 0x003A
                                         : uint16_t(set.unit + index));
            }
        }
        entries.resize(32 * (e + 2 + set.names));
        // The set from its slot on; what runs past the sector goes into the
        // next one, which the names of a fill follow.
        const size_t start = size_t(s - sectors.data()) + 32 * set.slot;
        if (start + entries.size() > sectors.size()) {
            const size_t extra = start + entries.size() - sectors.size();
            sectors.resize(sectors.size() + (extra + 511) / 512 * 512, 0);
        }
        std::memcpy(&sectors[start], entries.data(), entries.size());
        if (set.thenFill) fill({'A'}, 2);
    }
    fill({0xC1, 0x00, 0x2D, 0x4E}, 2);
    for (uint32_t n = 0; n < 24; ++n) {
        uint8_t* s = sector();
        for (uint32_t i = 0; i < 512; ++i) s[i] = uint8_t(random());
        for (uint32_t slot = 0; slot < 16; ++slot) {
            s[32 * slot] = n % 2 == 0 ? 0xC1 : 0x41;
            if (n % 3 == 0)
                for (uint32_t u = 0; u < 15; ++u) s[32 * slot + 3 + 2 * u] |= uint8_t(n % 4 == 0 ? 0x01 : 0x80);
        }
    }
    return sectors;
}

TEST(FatSectorTests, NameRunsAndFillsGiveTheRecordedAnswers)
{
    std::vector<uint8_t> sectors = NameRunSectors();
    Digest evaluations;
    CFatDirQuality fastFat(32, 0x0FFFFFFF, true), fastExFat(64, 0x0FFFFFFF, true);
    CFatDirQuality fat(32, 0x0FFFFFFF, false), exFat(64, 0x0FFFFFFF, false);
    for (size_t at = 0; at + 512 <= sectors.size(); at += 512) {
        evaluations.Add(CFatDirQuality::ExFatFastRefuses(&sectors[at], 512));
        evaluations.Add(fastFat.EvaluateAtLeast(&sectors[at], 512, -100, false, nullptr, nullptr, 0, nullptr, 0));
        evaluations.Add(fastFat.Counters().entries);
        for (CFatDirQuality* evaluator : {&fastExFat, &fat, &exFat}) {
            uint8_t label[kFatLabelOutSize] = {};
            CClusterList files, folders;
            evaluator->Evaluate(&sectors[at], 512, false, label, &files, 256, &folders, 256);
            for (uint32_t v : CounterValues(evaluator->Counters())) evaluations.Add(v);
            evaluations.Add(evaluator->Quality());
            evaluations.Add(label);
            for (uint32_t i = 0; i < files.Count(); ++i) evaluations.Add(files.Items()[i]);
            for (uint32_t i = 0; i < folders.Count(); ++i) evaluations.Add(folders.Items()[i]);
        }
    }
    sectors.resize(sectors.size() + 8192, 0);
    CRFatScannerDirAndBootRec scanner(u"FAT");
    ASSERT_TRUE(scanner.Scan(0, sectors.data(), uint32_t(sectors.size()), 8192));
    Digest items;
    for (uint32_t i = 0; i < scanner.Dirs().GetCount(); ++i) {
        char16_t line[1024] = {};
        scanner.Dirs().WriterItem(i)->Dump(line, 1024);
        items.Add(scanner.Dirs().GetItemOffset(i));
        items.Add(scanner.Dirs().GetItemSize(i));
        items.Add(line, sizeof line);
    }
    EXPECT_EQ(scanner.Dirs().GetCount(), 3u);
    EXPECT_EQ(evaluations.value, 0x3D650946C42C5AA8ull) << std::hex << evaluations.value;
    EXPECT_EQ(items.value, 0x5F0765A87C765C4Full) << std::hex << items.value;
}

// A FAT directory buffer longer than one window of 64 slots is scored
// window by window, a free slot at the end of one making a gap of the next
// one's first slot in use: buffers of 4 KiB at every sector of the
// generated image give the recorded counters, scores, labels and lists.
TEST(FatSectorTests, BuffersOfSeveralWindowsGiveTheRecordedAnswers)
{
    const std::vector<uint8_t> image = GeneratedImage(2048, 77);
    Digest dirs;
    CFatDirQuality fat(32, 0x0FFFFFFF, false);
    for (size_t at = 0; at + 4096 <= image.size(); at += 512) {
        uint8_t label[kFatLabelOutSize] = {};
        CClusterList files, folders;
        fat.Evaluate(&image[at], 4096, false, label, &files, 256, &folders, 256);
        for (uint32_t v : CounterValues(fat.Counters())) dirs.Add(v);
        dirs.Add(fat.Quality());
        dirs.Add(label);
        for (uint32_t i = 0; i < files.Count(); ++i) dirs.Add(files.Items()[i]);
        for (uint32_t i = 0; i < folders.Count(); ++i) dirs.Add(folders.Items()[i]);
    }
    EXPECT_EQ(dirs.value, 0xF24C74055F575890ull) << std::hex << dirs.value;
}

// Table pieces on both sides of the 30 % of linked and reserved pairs the
// table test asks of a piece's first segment, in all three widths: a piece
// is a run of forward jumps (as between fragments) followed by one linked
// run to its end, with an end mark here and there, and where the linked run
// starts sweeps across the limit of the first segment (85 FAT12 entries,
// 128 FAT16 or FAT32 ones). A quick count that misses a pair in a few
// shows in the answers.
TEST(FatSectorTests, TablePiecesAtTheShareLimitGiveTheRecordedAnswers)
{
    std::mt19937 random(30);
    Digest answers;
    uint32_t accepted = 0, refused = 0;
    std::vector<uint8_t> piece(1536);
    SFatPieceResult result;
    for (uint32_t n = 0; n < 3 * 200; ++n) {
        const uint32_t bits = n % 3 == 0 ? 12 : n % 3 == 1 ? 16 : 32;
        const uint32_t mask = bits == 32 ? 0x0FFFFFFF : (1u << bits) - 1;
        const uint32_t count = uint32_t(piece.size() * 8 / bits);
        const uint32_t segment = bits == 12 ? 85 : 128;
        const uint32_t start = segment * 55 / 100 + (n / 3) % (segment * 30 / 100);
        const uint32_t distance = 2 + random() % 1000;
        std::fill(piece.begin(), piece.end(), 0);
        uint32_t previous = 2;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t v = i >= start ? i + distance : previous + 2 + random() % 5;
            previous = v;
            if (random() % 16 == 0) v = mask;
            v &= mask;
            if (bits == 32) {
                Put32(piece, 4 * i, v);
            } else if (bits == 16) {
                Put16(piece, 2 * i, v);
            } else {
                PutFat12(piece, 0, i, v);
            }
        }
        for (const bool strict : {true, false}) {
            const bool ok = TestFatPiece(&result, piece.data(), strict ? 512 : 1536, strict);
            answers.Add(ok);
            ++(ok ? accepted : refused);
            if (ok) {
                answers.Add(result.stats);
                answers.Add(result.bits);
                answers.Add(result.firstCluster);
                answers.Add(result.tally);
            }
        }
    }
    EXPECT_GT(accepted, 100u);
    EXPECT_GT(refused, 100u);
    EXPECT_EQ(answers.value, 0x1A1EB47F0A0F6C7Bull) << "accepted " << accepted << ", refused " << refused;
}

// The scanner's FAT test leaves a sector at the floor only when the whole
// evaluation scores below it, and otherwise gives the whole evaluation's
// counters, score, label and list; the pretest's refusal on the slots'
// first bytes and attributes alone holds only for a sector the whole
// evaluation scores below the floor, every slot an entry. Besides fixed
// floors each sector is tried at its own score and one above it, where a
// bound that rounds the wrong way shows. Beside the generated sectors: a
// sector whose "." and ".." lift it above the floor though its other
// slots' attributes are faulty, one whose attribute faults keep it just at
// the floor (neither refused ahead), and noise whose slots look free or
// long-name by those two bytes but are named (refused ahead). A sector
// refused ahead gets the exFAT pre-check's answer from the same pass.
TEST(FatSectorTests, EvaluationLeftAtTheFloorOnlyBelowIt)
{
    std::vector<uint8_t> image = GeneratedImage(4 * 2048, 99);
    const size_t dots = image.size(), nearFloor = dots + 512, namedNoise = dots + 1024;
    image.resize(image.size() + 1536, 0);
    for (uint32_t e = 0; e < 16; ++e) {
        uint8_t* slot = &image[dots + 32 * e];
        std::memcpy(slot, e == 0 ? ".          " : e == 1 ? "..         " : "FILE    TXT", 11);
        slot[11] = e < 2 ? 0x10 : 0x4C;  // reserved bits and a label's bit with others: two faults
        Put16(image, dots + 32 * e + 26, 2 + e);
        // Fourteen slots with one attribute fault each score -100, just at
        // the scanner's floor, their faults' weights just under its stop.
        slot = &image[nearFloor + 32 * e];
        std::memcpy(slot, "FILE    TXT", 11);
        slot[11] = e < 14 ? 0x40 : 0x20;
        Put16(image, nearFloor + 32 * e + 22, 12 << 11 | 30 << 5 | 10);
        Put16(image, nearFloor + 32 * e + 24, 45 << 9 | 6 << 5 | 15);
        Put16(image, nearFloor + 32 * e + 26, 2 + e);
    }
    std::mt19937 random(7);
    for (size_t i = namedNoise; i < namedNoise + 512; ++i) image[i] = uint8_t(0xC0 | random());
    for (uint32_t e = 0; e < 16; e += 3) image[namedNoise + 32 * e] = e % 2 == 0 ? 0 : '.';
    image[namedNoise + 32 * 4 + 11] = 0x0F;  // long-name attributes with a cluster: named
    CFatDirQuality whole(32, 0x0FFFFFFF, true), floored(32, 0x0FFFFFFF, true);
    uint32_t left = 0, scored = 0, refusedAhead = 0, exFatRefusedAhead = 0;
    for (size_t at = 0; at + 512 <= image.size(); at += 512) {
        whole.Evaluate(&image[at], 512, false, nullptr, nullptr, 0, nullptr, 0);
        const int32_t own = whole.Quality();
        if (at == dots || at == nearFloor) {
            EXPECT_GE(own, -100) << "sector " << at / 512;
        } else if (at == namedNoise) {
            EXPECT_TRUE(floored.RefusesNamedSlots(&image[at], 512, -100));
        }
        for (const int32_t floor : {-100, -10, 50, own, own + 1}) {
            uint8_t label[kFatLabelOutSize] = {}, floorLabel[kFatLabelOutSize] = {};
            CClusterList files, floorFiles;
            whole.Evaluate(&image[at], 512, false, label, &files, 256, nullptr, 0);
            bool exFatRefused = false;
            if (floored.RefusesNamedSlots(&image[at], 512, floor, &exFatRefused)) {
                ++refusedAhead;
                exFatRefusedAhead += exFatRefused ? 1 : 0;
                EXPECT_EQ(exFatRefused, CFatDirQuality::ExFatFastRefuses(&image[at], 512)) << "sector " << at / 512;
                EXPECT_LT(whole.Quality(), floor) << "sector " << at / 512;
                EXPECT_EQ(whole.Counters().entries, 16u) << "sector " << at / 512;
            }
            if (!floored.EvaluateAtLeast(&image[at], 512, floor, false, floorLabel, &floorFiles, 256, nullptr, 0)) {
                ++left;
                EXPECT_LT(whole.Quality(), floor) << "sector " << at / 512;
                EXPECT_EQ(floored.Counters().entries, whole.Counters().entries);
                continue;
            }
            ++scored;
            EXPECT_EQ(floored.Quality(), whole.Quality()) << "sector " << at / 512;
            EXPECT_EQ(CounterValues(floored.Counters()), CounterValues(whole.Counters()));
            EXPECT_EQ(std::memcmp(label, floorLabel, sizeof label), 0);
            ASSERT_EQ(files.Count(), floorFiles.Count());
            EXPECT_TRUE(std::equal(files.Items(), files.Items() + files.Count(), floorFiles.Items()));
        }
    }
    EXPECT_GT(left, 0u);
    EXPECT_GT(scored, 0u);
    EXPECT_GT(refusedAhead, 0u);
    EXPECT_GT(exFatRefusedAhead, 0u);
    EXPECT_LT(exFatRefusedAhead, refusedAhead);
}

}  // namespace
