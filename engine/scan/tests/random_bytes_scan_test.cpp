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

class RandomBytesScan : public FileTypesScanTest {};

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

}  // namespace
