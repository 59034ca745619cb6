// The known-file-type scanner handed its pretest's answers, and the scanner
// alone answering runs of equal sectors itself, against the scanner that
// recognises every sector, over the same blocks: the same items with the
// same fields, on the head of every built-in type, runs of equal sectors,
// text of both kinds, fills, random data and small files. (The carving
// disk test scans real samples through the drive scanner, which hands the
// answers on.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/filetypes/file_type_descriptor.h"
#include "engine/filetypes/file_type_recognizer.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/filetypes/tests/planted_heads.h"
#include "engine/scan/file_types_scanner.h"
#include "engine/scan/rec_filetype.h"
#include "file_types_scan_fixture.h"
#include "sample_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBlock = 1 << 20;
constexpr uint32_t kPiece = 131072;
constexpr uint32_t kLookAhead = 8192;

struct Item {
    int64_t position;
    int64_t length;
    uint8_t info[kFileTypeInfoSize];
    bool operator==(const Item& other) const
    {
        return position == other.position && length == other.length && std::memcmp(info, other.info, sizeof info) == 0;
    }
};

struct ScanOutcome {
    std::vector<Item> items;
    uint32_t settled = 0;  // sectors answered "no start"
    uint32_t sectors = 0;
};

// How the scanner is run: with the recogniser given (it then answers no
// sector itself: the reference), as the scan handler makes it, and so with
// its pretest's answers.
enum class Run { Reference, Alone, Answered };

// Scans the image as the drive scanner hands it on: blocks of 1 MiB (each
// answered by the scanner's pretest when asked), in pieces of 128 KiB with
// 8 KiB of look-ahead, the last piece of a block taking up to 136 KiB.
ScanOutcome ScanWith(const Bytes& image, Run run)
{
    ScanOutcome out;
    const bool answered = run == Run::Answered;
    CRFileTypesScanner* scanner = new CRFileTypesScanner(u"Known File Types", nullptr,
                                                         run == Run::Reference ? GetFileTypesRecognizer(1) : nullptr);
    std::unique_ptr<CRSectorPretest> pretest(scanner->CreatePretest());
    EXPECT_EQ(run != Run::Reference, pretest != nullptr);
    if (!answered) pretest.reset();
    Bytes buffer(image);
    buffer.resize(image.size() + kLookAhead, 0);
    std::vector<uint8_t> answers(kBlock / 512);
    scanner->Group().SetRunBoundary(true);
    for (uint64_t block = 0; block < image.size(); block += kBlock) {
        const uint32_t length = uint32_t(std::min<uint64_t>(kBlock, image.size() - block));
        if (pretest != nullptr) {
            pretest->Test(buffer.data() + block, length / 512, answers.data());
            scanner->SetPretestAnswers(int64_t(block), answers.data(), length / 512);
            for (uint32_t k = 0; k < length / 512; ++k)
                out.settled += answers[k] == CRFileTypesScanner::kSectorNoStart ? 1 : 0;
            out.sectors += length / 512;
        }
        for (uint32_t done = 0; done < length;) {
            const uint32_t left = length - done;
            const uint32_t piece = left > kPiece + kLookAhead ? kPiece : left;
            EXPECT_TRUE(
                scanner->Scan(int64_t(block + done), buffer.data() + block + done, piece + kLookAhead, kLookAhead));
            done += piece;
        }
        scanner->SetPretestAnswers(0, nullptr, 0);
    }
    scanner->Group().SetRunBoundary(false);
    CFileTypeArray& group = scanner->Group();
    for (uint32_t i = 0; i < group.GetCount(); ++i) {
        Item item{group.GetItemOffset(i), group.GetItemSize(i), {}};
        EXPECT_TRUE(group.GetItemInfo(i, CBufRef(item.info, sizeof item.info)));
        out.items.push_back(item);
    }
    scanner->Destroy();
    return out;
}

// The items of the three runs; the share of the sectors the answers settle.
void ExpectSameItems(const Bytes& image, uint32_t* settledPercent = nullptr)
{
    const ScanOutcome reference = ScanWith(image, Run::Reference);
    for (Run run : {Run::Alone, Run::Answered}) {
        const ScanOutcome other = ScanWith(image, run);
        ASSERT_EQ(other.items.size(), reference.items.size()) << int(run);
        for (size_t i = 0; i < reference.items.size(); ++i)
            ASSERT_TRUE(other.items[i] == reference.items[i])
                << int(run) << ": item " << i << " at " << reference.items[i].position;
        if (settledPercent != nullptr && run == Run::Answered)
            *settledPercent = other.sectors != 0 ? uint32_t(uint64_t(other.settled) * 100 / other.sectors) : 0;
    }
}

// Random sectors up to the next sector boundary and `sectors` more.
void Pad(Bytes& image, std::mt19937& random, size_t sectors)
{
    const size_t end = (image.size() + 511) / 512 * 512 + sectors * 512;
    while (image.size() < end) image.push_back(uint8_t(random()));
}

void Place(Bytes& image, const Bytes& bytes, bool zeroBefore)
{
    if (zeroBefore) std::fill(image.end() - 8, image.end(), 0);
    image.insert(image.end(), bytes.begin(), bytes.end());
}

class FileTypesPretest : public scan_tests::FileTypesScanTest {};

// Each type the scan recognises in an image of its own (a size its planted
// head states would hide the starts after it): its head after data and
// after zeros, then a run of four equal sectors holding it.
TEST_F(FileTypesPretest, SectorAnswersLeaveTheItemsOfEveryTypesHead)
{
    std::mt19937 random(2029);
    const CRFileTypesRecognizer* recognizer = GetFileTypesRecognizer(1);
    uint64_t cursor = 0;
    uint32_t types = 0;
    for (uint32_t id = 0; recognizer->NextType(&id, &cursor); ++types) {
        const SignatureList& head = FindFileTypeDescriptor(id)->HeadList();
        SCOPED_TRACE(std::to_string(id));
        Bytes image;
        Pad(image, random, 1);
        const Bytes planted = PlantHead(head, std::max<size_t>(head.NeededLength(), 16) + 32);
        Place(image, planted, types % 2 == 0);
        Pad(image, random, 2);
        Place(image, planted, types % 2 != 0);
        image.resize((image.size() + 511) / 512 * 512 + 3 * 512, 0);
        Bytes sector = PlantHead(head, std::max<size_t>(head.NeededLength(), 512));
        sector.resize((sector.size() + 511) / 512 * 512);
        for (size_t i = head.NeededLength(); i < sector.size(); ++i) sector[i] = uint8_t(random());
        for (int k = 0; k < 4; ++k) Place(image, sector, false);
        Pad(image, random, 2);
        ASSERT_NO_FATAL_FAILURE(ExpectSameItems(image));
    }
    ASSERT_GT(types, 300u);
}

// Text of both kinds, sectors at the text quota, runs of equal sectors,
// fills and small files over random data, more than a block of it: the
// answers settle most sectors, or they would save nothing.
TEST_F(FileTypesPretest, SectorAnswersLeaveTheItemsOfAMixedImage)
{
    std::mt19937 random(2030);
    Bytes image;
    Pad(image, random, 4);
    const std::string line = "Plain text lines for the scanner, the quick brown fox.\r\n";
    for (size_t size : {300u, 512u, 5000u, 40000u}) {
        Bytes ansi, wide;
        for (size_t k = 0; k < size; ++k) {
            ansi.push_back(uint8_t(line[k % line.size()]));
            wide.push_back(uint8_t(line[k % line.size()]));
            wide.push_back(0);
        }
        Place(image, ansi, true);
        image.resize((image.size() + 511) / 512 * 512, 0);
        Pad(image, random, 2);
        Place(image, wide, size % 2 == 0);
        Pad(image, random, 2);
    }
    for (uint32_t controls : {8u, 9u}) {
        Bytes sector(512, 'a');
        for (uint32_t k = 0; k < controls; ++k) sector[200 - k] = 0x01;
        Place(image, sector, true);
        Place(image, sector, false);
    }
    Pad(image, random, 2);
    image.resize(image.size() + 64 * 1024, 0);
    Pad(image, random, 2);
    image.resize(image.size() + 16 * 1024, 0xFF);
    image.resize(image.size() + 16 * 1024, 'A');
    Pad(image, random, 2);
    Place(image, scan_samples::Zip(Bytes(3000, 0x20), 0), true);
    Pad(image, random, 3);
    uint8_t pixel = 0;
    Place(image, scan_samples::Bmp(40, 30, [&] { return pixel += 7; }), true);
    Pad(image, random, 2048);
    ASSERT_GT(image.size(), size_t(kBlock) + kPiece);
    uint32_t settled = 0;
    ASSERT_NO_FATAL_FAILURE(ExpectSameItems(image, &settled));
    EXPECT_GE(settled, 75u);
}

}  // namespace
