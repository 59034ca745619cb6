// A detailed scan with the known-file-type scanner over small random disks
// that hold a file whose length field was raised (its chunk, box, tag or
// section running on over the files laid after it), then a GIF, a WAV and
// a PNG: the files after it come back exact, and the damaged file is cut at
// the first of them, as a guess. The files are made by real tools
// (testdata/filetypes/make_claim_samples.sh).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/filetypes/tests/sample_expectations.h"
#include "engine/objects/if_ptr.h"
#include "engine/scan/drive_scanner.h"
#include "engine/scan/file_type_array.h"
#include "carved_finds.h"
#include "file_types_scan_fixture.h"
#include "scan_test_support.h"
#include "testsupport/file_bytes.h"
#include "testsupport/made_once.h"
#include "tool_support.h"

using namespace scan_tests;

namespace {

uint32_t Be32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

void SetBe(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * (bytes - 1 - i)));
}

// Where each format keeps the length to raise.
enum class Field {
    None,
    PngChunk,    // IDAT's length
    Box,         // an ISO media or JPEG 2000 box's size, found by walking the top-level boxes
    MidiChunk,   // the track chunk's length
    FlvTag,      // the first tag's data size
    PsdSection,  // the colour mode data section's length
    FlacBlock,   // the last metadata block's length
};

// The offset of the length field, or 0 when the file has none where looked.
size_t LengthAt(const std::vector<uint8_t>& b, Field field, const char* name, int* bytes)
{
    *bytes = 4;
    switch (field) {
    case Field::PngChunk:
        for (size_t at = 8; at + 8 <= b.size(); at += 12 + size_t(Be32(b, at)))
            if (std::memcmp(&b[at + 4], name, 4) == 0) return at;
        return 0;
    case Field::Box:
        for (size_t at = 0; at + 8 <= b.size() && Be32(b, at) >= 8; at += Be32(b, at))
            if (std::memcmp(&b[at + 4], name, 4) == 0) return at;
        return 0;
    case Field::MidiChunk:
        return 18;
    case Field::FlvTag:
        *bytes = 3;
        return 14;
    case Field::PsdSection:
        return 26;
    case Field::FlacBlock:
        *bytes = 3;
        for (size_t at = 4; at + 4 <= b.size(); at += 4 + (Be32(b, at) & 0xFFFFFF))
            if ((b[at] & 0x80) != 0) return at + 1;
        return 0;
    case Field::None:
        break;
    }
    return 0;
}

constexpr size_t kDisk = 1 << 20;
constexpr uint32_t kRaise = 512 << 10;  // lands between the WAV and the last PNG

struct Laid {
    const char* name;
    size_t offset;
};
constexpr Laid kAfter[] = {{"next.gif", 256 << 10}, {"next.wav", 320 << 10}, {"next.png", 896 << 10}};

class ClaimedLengthScan : public FileTypesScanTest {};

TEST_F(ClaimedLengthScan, FilesInsideARaisedLengthComeBackExactAndTheDamagedFileIsCutAtTheFirst)
{
    REQUIRE_TOOLS("convert", "ffmpeg", "sox");
    const std::string script = std::string(QM_SOURCE_DIR) + "/testdata/filetypes/make_claim_samples.sh";
    const std::string folder = testsupport::MadeOnce("claim-samples", "bash " + script + " \"$1\"", {script});
    ASSERT_FALSE(folder.empty()) << "make_claim_samples.sh failed";
    const struct {
        const char* file;
        Field field;
        const char* name;
        bool toMost;  // the field set to its largest value instead of raised
    } cases[] = {
        {"first.png", Field::PngChunk, "IDAT", false}, {"first.png", Field::PngChunk, "IDAT", true},
        {"first.flv", Field::FlvTag, "", false},       {"first.psd", Field::PsdSection, "", false},
        {"first.flac", Field::FlacBlock, "", false},   {"first.mp4", Field::Box, "mdat", false},
        {"first.mov", Field::Box, "mdat", false},      {"first.m4a", Field::Box, "mdat", false},
        {"first.3gp", Field::Box, "mdat", false},      {"first.heic", Field::Box, "mdat", false},
        {"first.jp2", Field::Box, "jp2c", false},      {"first.mid", Field::MidiChunk, "", false},
        {"first.mid", Field::MidiChunk, "", true},     {"first.png", Field::None, "", false},
        {"first.mp4", Field::None, "", false},         {"first.jp2", Field::None, "", false},
        {"first.mid", Field::None, "", false},
    };
    std::mt19937 random(108);
    std::vector<uint8_t> noise(kDisk);
    for (uint8_t& b : noise) b = uint8_t(random());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.field == Field::None ? " whole" : c.toMost ? " at most" : " raised"));
        std::vector<uint8_t> first = testsupport::ReadWholeFile(folder + "/" + c.file);
        ASSERT_LT(first.size(), kAfter[0].offset);
        if (c.field != Field::None) {
            int bytes = 0;
            const size_t at = LengthAt(first, c.field, c.name, &bytes);
            ASSERT_NE(at, 0u) << "no length field";
            const uint32_t most = bytes == 3 ? 0xFFFFFF : 0x7FFFFFFF;
            const uint32_t old = bytes == 3 ? Be32(first, at - 1) & 0xFFFFFF : Be32(first, at);
            SetBe(first, at, c.toMost ? most : old + kRaise, bytes);
        }
        std::vector<uint8_t> disk(noise);
        std::copy(first.begin(), first.end(), disk.begin());
        for (const Laid& laid : kAfter) {
            const std::vector<uint8_t> file = testsupport::ReadWholeFile(folder + "/" + laid.name);
            std::copy(file.begin(), file.end(), disk.begin() + ptrdiff_t(laid.offset));
        }
        const std::map<int64_t, Found> found = ScanFound(disk);
        for (const Laid& laid : kAfter) {
            SCOPED_TRACE(laid.name);
            const auto item = found.find(int64_t(laid.offset));
            const int64_t size = int64_t(testsupport::ReadWholeFile(folder + "/" + laid.name).size());
            EXPECT_EQ(item != found.end() ? item->second.length : -1, size);
        }
        const auto item = found.find(0);
        if (item == found.end()) {
            ADD_FAILURE() << "the first file is not found";
        } else if (c.field == Field::None) {
            EXPECT_EQ(item->second.length, int64_t(first.size()));
        } else {
            EXPECT_EQ(item->second.length, int64_t(kAfter[0].offset)) << "cut at the next file";
            EXPECT_LE(item->second.end, kFtCut) << "a guess";
        }
    }
}

}  // namespace

// A file the disk's end cuts is a guess whatever its format: its structure
// ran on past the data (the zeros after the disk's end are no part of it),
// so it gets what the disk holds of it, cut, or a stated size past the end.
TEST_F(ClaimedLengthScan, AFileTheDisksEndCutsIsAGuess)
{
    REQUIRE_TOOLS("convert", "ffmpeg", "sox");
    const std::string script = std::string(QM_SOURCE_DIR) + "/testdata/filetypes/make_claim_samples.sh";
    const std::string folder = testsupport::MadeOnce("claim-samples", "bash " + script + " \"$1\"", {script});
    ASSERT_FALSE(folder.empty()) << "make_claim_samples.sh failed";
    std::mt19937 random(5015);
    for (const char* name : {"first.flv", "first.png", "first.mp4", "first.psd", "first.flac", "first.jp2"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = testsupport::ReadWholeFile(folder + "/" + name);
        const size_t held = (file.size() / 2 + 511) / 512 * 512;  // the disk ends inside the file
        std::vector<uint8_t> disk(64 << 10);
        for (uint8_t& b : disk) b = uint8_t(random());
        disk.insert(disk.end(), file.begin(), file.begin() + ptrdiff_t(held));
        const std::map<int64_t, Found> found = ScanFound(disk);
        const auto item = found.find(64 << 10);
        ASSERT_NE(item, found.end()) << "not found";
        EXPECT_GE(item->second.length, int64_t(held));
        if (item->second.length == int64_t(held)) {
            EXPECT_LE(item->second.end, kFtCut) << "a guess";
        }
    }
}

// A RIFF form whose chunks end where its size says is walked to that
// length: a picture laid inside an AVI's frames is a part of it, no find.
// A BMP's size that agrees with its pixels' and a WAVE form's size are
// only stated where the bytes are pixels or samples (no walk checks them,
// and neither holds another file): a picture found inside them overwrote
// them, and the file is cut there, as a guess.
TEST_F(ClaimedLengthScan, AFileInsideAWalkedFormIsNoFindAndInsideStatedPixelsOrSamplesCutsIt)
{
    REQUIRE_TOOLS("convert", "ffmpeg", "sox");
    const std::string script = std::string(QM_SOURCE_DIR) + "/testdata/filetypes/make_claim_samples.sh";
    const std::string folder = testsupport::MadeOnce("claim-samples", "bash " + script + " \"$1\"", {script});
    ASSERT_FALSE(folder.empty()) << "make_claim_samples.sh failed";
    const std::vector<uint8_t> inner = testsupport::ReadWholeFile(folder + "/next.gif");
    std::mt19937 random(7);
    for (const char* name : {"host.bmp", "next.wav", "host.avi"}) {
        SCOPED_TRACE(name);
        const bool walked = std::string(name) == "host.avi";
        std::vector<uint8_t> host = testsupport::ReadWholeFile(folder + "/" + name);
        const size_t at = host.size() / 2 / 512 * 512;  // in the pixels, samples or frames
        ASSERT_GT(host.size(), at + inner.size());
        std::copy(inner.begin(), inner.end(), host.begin() + ptrdiff_t(at));
        std::vector<uint8_t> disk(256 << 10);
        for (uint8_t& b : disk) b = uint8_t(random());
        std::copy(host.begin(), host.end(), disk.begin() + (64 << 10));
        const std::map<int64_t, Found> found = ScanFound(disk);
        const auto item = found.find(64 << 10);
        ASSERT_NE(item, found.end()) << "not found";
        const auto picture = found.find((64 << 10) + int64_t(at));
        if (walked) {
            EXPECT_EQ(item->second.length, int64_t(host.size()));
            EXPECT_EQ(picture, found.end()) << "the picture inside is a find";
        } else {
            EXPECT_EQ(item->second.length, int64_t(at));
            EXPECT_EQ(item->second.end, kFtCut) << "a guess";
            ASSERT_NE(picture, found.end()) << "the picture inside is no find";
            EXPECT_EQ(picture->second.length, int64_t(inner.size()));
        }
    }
}
