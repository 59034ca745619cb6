// A detailed scan of random bytes (the free space of an enciphered or wiped
// disk) with the signatures of short-signature formats laid in it: a find
// is a file of its format or no find. A header whose fields its format does
// not allow starts none, a stream whose data breaks off after a header is
// none, and a find always has a type with a name.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "carved_finds.h"
#include "engine/filetypes/formats/tests/format_cases.h"
#include "file_types_scan_fixture.h"

using namespace scan_tests;

namespace {

constexpr size_t kDisk = 4 << 20;
constexpr size_t kLaid = 64 << 10;  // where the header is laid

std::vector<uint8_t> RandomDisk(uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> disk(kDisk);
    for (uint8_t& b : disk) b = uint8_t(random());
    return disk;
}

class RandomBytesScan : public FileTypesScanTest {
protected:
    struct Laid {
        const char* name;
        std::vector<uint8_t> file;
        const char* kind;
        bool length;  // the header or frames give the length
    };
    // The file laid on random bytes (and `after` right behind it) is found
    // where it lies, as its kind, at its length where it has one.
    void ExpectFoundAsLaid(const Laid& c, uint32_t seed, const std::vector<uint8_t>& after = {})
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> disk = RandomDisk(seed);
        std::copy(c.file.begin(), c.file.end(), disk.begin() + kLaid);
        std::copy(after.begin(), after.end(), disk.begin() + kLaid + ptrdiff_t(c.file.size()));
        const std::map<int64_t, Found> found = ScanFound(disk);
        const auto item = found.find(int64_t(kLaid));
        ASSERT_NE(item, found.end()) << "not found";
        EXPECT_EQ(TypeName(item->second.type), c.kind);
        if (c.length) {
            EXPECT_EQ(item->second.length, int64_t(c.file.size()));
        }
    }
};

TEST_F(RandomBytesScan, AHeaderItsFormatDoesNotAllowOrDataThatBreaksOffAfterItIsNoFind)
{
    const struct {
        const char* name;
        std::vector<uint8_t> head;
    } cases[] = {
        // A wiped disk's "GZip" find ran to the disk's end from this one.
        {"gzip, reserved flag bits set", {0x1F, 0x8B, 0x08, 0xC4, 0, 0, 0, 0, 0, 3}},
        {"gzip, a header and random bytes", {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0, 3}},
        {"Smacker, a signature and random bytes", {'S', 'M', 'K', '2'}},
        {"Smacker 4, a signature and random bytes", {'S', 'M', 'K', '4'}},
        // No TIFF field after the header: a find typed with no name.
        {"TIFF, a header and random bytes", {'I', 'I', 0x2A, 0x00, 0x08, 0, 0, 0, 0xFF, 0xFF}},
        // Its first IFD 1.3 GB on: a 4 GiB disk's find ran to the disk's end.
        {"Olympus raw, a header whose IFD lies far off", {'I', 'I', 'R', 'O', 0x00, 0x00, 0x00, 0x50}},
        // Video rows whose signature is all they had: a find from a chance
        // match ran to the disk's end.
        {"Nullsoft video, a signature and random bytes", {'N', 'S', 'V', 'f'}},
        {"Bink, a signature and random bytes", {'B', 'I', 'K', 'i'}},
        {"NEOchrome animation, a signature and random bytes", {0xEA, 0xEB, 0xBE, 0xBA}},
        {"DVM, a signature and random bytes", {'D', 'V', 'M', 'V'}},
        {"DVM quarter screen, a signature and random bytes", {'D', 'V', 'M', 'Q'}},
        // Audio rows of the same kind.
        {"Monkey's Audio, a signature and random bytes", {'M', 'A', 'C', ' ', 0x96, 0x0F}},
        {"Musepack, a signature and random bytes", {'M', 'P', '+', 0x17}},
        {"True Audio, a signature and random bytes", {'T', 'T', 'A', '1', 1, 0}},
        {"Digital Speech Standard, a signature and random bytes", {0x02, 'd', 's', 's'}},
        // 16 GiB of AES-CTR output held this one at a sector's start: a
        // "WordPerfect Document" of 6.36 GB ran to the next find.
        {"WordPerfect, a signature and random bytes",
         {0xFF, 'W', 'P', 'C', 0xB7, 0xB4, 0xD0, 0x3E, 0xEB, 0xAF, 0x5D, 0x7A, 0x4B, 0x27, 0xB9, 0x76}},
        // Rows whose parser refuses the header that follows the signature:
        // each find ran to the disk's end as a guess.
        {"7-Zip, a signature and random bytes", {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C}},
        {"Cabinet, a signature and random bytes", {'M', 'S', 'C', 'F'}},
        {"RIFF, a signature and random bytes", {'R', 'I', 'F', 'F'}},
        {"WAVE, a form whose first chunk is none", {'R', 'I', 'F', 'F', 0x00, 0x10, 0, 0, 'W', 'A', 'V', 'E'}},
        {"Ogg, a signature and random bytes", {'O', 'g', 'g', 'S'}},
        {"Flash video, a signature and random bytes", {'F', 'L', 'V', 0x01}},
        {"PDF, a signature and random bytes", {'%', 'P', 'D', 'F', '-'}},
        {"FLAC, a signature and random bytes", {'f', 'L', 'a', 'C'}},
        {"QuickTime, a movie box name and random bytes", {0x00, 0x00, 0x10, 0x00, 'm', 'o', 'o', 'v'}},
        {"Shockwave, a signature and random bytes", {'F', 'W', 'S', 0x05}},
        // Four-byte signatures that were all their rows had: a chance one
        // at a sector's start gave a guess to the next find.
        {"Sun raster, a signature and random bytes", {0x59, 0xA6, 0x6A, 0x95}},
        {"Sun audio, a signature and random bytes", {'.', 's', 'n', 'd'}},
        {"RealMedia, a signature and random bytes", {'.', 'R', 'M', 'F'}},
        {"RealAudio, a signature and random bytes", {'.', 'r', 'a', 0xFD}},
        {"colour profile, a signature and random bytes", {0x5A, 0x31, 0xC4, 0x07, 'L', 'i', 'n', 'o'}},
        {"WinHelp, a signature and random bytes", {0x3F, 0x5F, 0x03, 0x00}},
        {"Outlook Express, a signature and random bytes", {0xCF, 0xAD, 0x12, 0xFE}},
        {"Outlook folder, a signature and random bytes", {'!', 'B', 'D', 'N'}},
        {"AutoCAD, a signature and random bytes", {'A', 'C', '1', '0'}},
        {"DMX music, a signature and random bytes", {'M', 'U', 'S', 0x1A}},
        {"StuffIt, a signature and random bytes", {'S', 'I', 'T', '!'}},
        {"registry policy, a signature and random bytes", {'P', 'R', 'e', 'g'}},
        {"GRIB, a signature and random bytes", {'G', 'R', 'I', 'B'}},
        {"Minolta raw, a signature and random bytes", {0x00, 'M', 'R', 'M'}},
        {"Creative music, a signature and random bytes", {'C', 'T', 'M', 'F'}},
        {"AVR sound, a signature and random bytes", {'2', 'B', 'I', 'T'}},
        {"Microsoft Paint, a signature and random bytes", {'D', 'a', 'n', 'M'}},
        {"Microsoft Paint 2, a signature and random bytes", {'L', 'i', 'n', 'S'}},
        {"Animator picture, a signature and random bytes",
         {0x19, 0x91, 0x40, 0x01, 0xC8, 0x00, 0, 0, 0, 0, 0x08, 0x00}},
        {"EA audio, a signature and random bytes", {'S', 'C', 'H', 'l'}},
        {"InstallShield cabinet, a signature and random bytes", {'I', 'S', 'c', '('}},
        {"UltraCompressor, a signature and random bytes", {'U', 'C', '2', 0x1A}},
        {"Dr. Halo palette, a signature and random bytes", {'A', 'H', 0, 0, 0, 6, 0x0A, 0x00}},
        {"Windows cursor, a signature and random bytes", {0, 0, 2, 0, 0x37, 0x9B, 0x20, 0x20}},
        {"SGI image, a signature and random bytes",
         {0x01, 0xDA, 0x5C, 0x93, 0xE1, 0x07, 0x2B, 0x44, 0xC0, 0x18, 0x6F, 0xA2,
          0x3D, 0x90, 0x0B, 0x71, 0xD2, 0x3E, 0x85, 0x4A, 0,    0,    0,    0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> disk = RandomDisk(114);
        std::copy(c.head.begin(), c.head.end(), disk.begin() + kLaid);
        const std::map<int64_t, Found> found = ScanFound(disk);
        EXPECT_EQ(found.count(int64_t(kLaid)), 0u) << "a find of random bytes";
        for (const auto& [at, find] : found) {
            EXPECT_FALSE(TypeName(find.type).empty()) << "a find at " << at << " of no named type";
            EXPECT_LE(find.length, 1 << 20) << "a find at " << at;
        }
    }
}

// A TIFF header whose first directory lies past the disk's end (a 4 GiB
// stream held one, its directory 2.49 GB on, and gave a find of the rest of
// the disk): nothing of it can be checked, so it is a cut of at most 1 MiB,
// as a real picture cut by the disk's end before its directory is.
TEST_F(RandomBytesScan, ATiffHeaderWhoseDirectoryLiesPastTheDisksEndIsACutOfAtMostAMegabyte)
{
    std::vector<uint8_t> disk = RandomDisk(114);
    const uint8_t head[] = {'I', 'I', 0x2A, 0x00, 0, 0, 0, 0x43};
    std::copy(std::begin(head), std::end(head), disk.begin() + kLaid);
    const std::map<int64_t, Found> found = ScanFound(disk);
    const auto item = found.find(int64_t(kLaid));
    ASSERT_NE(item, found.end());
    EXPECT_EQ(item->second.length, 1 << 20);
    EXPECT_EQ(item->second.end, kFtCut) << "a guess";
}

// A find whose type has neither a check nor a parser, from a signature of
// about four bytes (random bytes hold one at a sector's start once in some
// four thousand million sectors), is a guess of at most 1 MiB, cut: nothing
// checked it, and it ran to the next find or the disk's end (a 16 GiB
// stream held a "ChArc Archive" of 6.39 GB). A longer signature, of which a
// random stream holds none, keeps its guess.
TEST_F(RandomBytesScan, AFindNothingChecksOfAFourByteSignatureIsACutOfAtMostAMegabyte)
{
    const struct {
        const char* name;
        std::vector<uint8_t> head;
        bool bounded;
    } cases[] = {
        {"ChArc", {'S', 'C', 'h', 'F'}, true},
        {"BlackHole", {'B', 'H', 0x05, 0x07}, true},
        // (its end is a tail signature, which random bytes hold nowhere)
        {"HPACK", {'H', 'P', 'A', 'K'}, true},
        {"BCS video", {'B', 'C', 'S', 'A'}, true},
        {"Kestrum image", {0x7C, 0xA0, 0x93, 0x2F}, true},
        {"Graphics Workshop thumbnail", {'T', 'H', 'N', 'L'}, true},
        {"ARJ, a header of eight bytes fixed",
         {0x60, 0xEA, 0x22, 0x1E, 0x22, 0x0B, 0x01, 0x00, 0x10, 0x00, 0x02},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> disk = RandomDisk(114);
        std::copy(c.head.begin(), c.head.end(), disk.begin() + kLaid);
        const std::map<int64_t, Found> found = ScanFound(disk);
        const auto item = found.find(int64_t(kLaid));
        ASSERT_NE(item, found.end());
        if (c.bounded) {
            EXPECT_EQ(item->second.length, 1 << 20);
            EXPECT_EQ(item->second.end, kFtCut) << "a guess";
        } else {
            EXPECT_GT(item->second.length, 1 << 20);
        }
    }
}

// A member whose later sectors random bytes overwrote is its decoded start,
// as a guess; it runs neither to the disk's end nor to the next find.
TEST_F(RandomBytesScan, AGzipMemberOverwrittenByRandomBytesEndsWhereItsDataBreaksOff)
{
    const std::vector<uint8_t> member = format_cases::GzipMember(format_cases::NumberedLines(40000));
    const size_t kept = 100000;
    ASSERT_GT(member.size(), kept + 4096);
    std::vector<uint8_t> disk = RandomDisk(115);
    std::copy(member.begin(), member.begin() + ptrdiff_t(kept), disk.begin() + kLaid);
    const std::map<int64_t, Found> found = ScanFound(disk);
    const auto item = found.find(int64_t(kLaid));
    ASSERT_NE(item, found.end()) << "not found";
    EXPECT_GE(item->second.length, int64_t(kept - 8192));
    EXPECT_LE(item->second.length, int64_t(kept + 16384));
    EXPECT_EQ(item->second.end, kFtCut) << "a guess";
    EXPECT_EQ(TypeName(item->second.type), "GZip Archive");
}

// A video of a row whose header now has a check is found at the length its
// header states or its frames walk to, typed as its kind; one whose header
// states none (DVM) is found where it starts.
TEST_F(RandomBytesScan, AVideoOfAShortSignatureIsFoundAtItsLength)
{
    using namespace format_cases;
    const std::vector<uint8_t> dvm = {'D', 'V', 'M', 'V', 0x40, 0x80, 100, 0};  // full screen, standard palette
    std::vector<uint8_t> dvmFrame = RandomDisk(4);
    dvmFrame.resize(64000);
    for (uint8_t& b : dvmFrame) b &= 0x0F;
    const Laid cases[] = {
        {"Nullsoft video", Nsv({}), "Nullsoft Video", true},
        {"Nullsoft video of unknown size", Nsv({.sizeKnown = false}), "Nullsoft Video", true},
        {"NEOchrome animation", Neochrome({}), "NEOchrome Animation", true},
        {"DVM movie", dvm, "DVM Video", false},
    };
    for (const Laid& c : cases) ExpectFoundAsLaid(c, 116, c.length ? std::vector<uint8_t>() : dvmFrame);
}

// An audio file of such a row is found at the length its header and seek
// table state (True Audio, Monkey's Audio, each with its tag), or where it
// starts when its header states none (Musepack, Digital Speech Standard).
TEST_F(RandomBytesScan, AnAudioFileOfAShortSignatureIsFoundAtItsLength)
{
    using namespace format_cases;
    const Laid cases[] = {
        {"True Audio", Tta({}), "TTA Audio", true},
        {"True Audio without a tag", Tta({.tag = false}), "TTA Audio", true},
        {"Monkey's Audio", MonkeysAudio({}), "Monkeys Audio", true},
        {"Monkey's Audio before version 3.98", MonkeysAudio({.version = 3970}), "Monkeys Audio", false},
        {"Musepack", MusepackHeader(), "Musepack Audio", false},
        {"Digital Speech Standard", DssHeader(), "Digital Speech File", false},
    };
    for (const Laid& c : cases) ExpectFoundAsLaid(c, 117);
}

}  // namespace
