// The known-file-type scanner handed its pretest's answers against the
// scanner alone, over the same blocks: the same items with the same fields,
// on an image of every built-in type's head, text of both kinds, fills,
// random data and small files. (The carving disk test scans real samples
// through the drive scanner, which hands the answers on.)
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

// Scans the image as the drive scanner hands it on: blocks of 1 MiB (each
// answered by the scanner's pretest when asked), in pieces of 128 KiB with
// 8 KiB of look-ahead, the last piece of a block taking up to 136 KiB.
ScanOutcome ScanWith(const Bytes& image, bool answered)
{
    ScanOutcome out;
    CRFileTypesScanner* scanner = new CRFileTypesScanner(u"Known File Types", nullptr);
    std::unique_ptr<CRSectorPretest> pretest(answered ? scanner->CreatePretest() : nullptr);
    EXPECT_EQ(answered, pretest != nullptr);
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

void ExpectSameItems(const Bytes& image, uint32_t leastSettledPercent)
{
    const ScanOutcome alone = ScanWith(image, false);
    const ScanOutcome answered = ScanWith(image, true);
    ASSERT_EQ(answered.items.size(), alone.items.size());
    for (size_t i = 0; i < alone.items.size(); ++i)
        ASSERT_TRUE(answered.items[i] == alone.items[i]) << "item " << i << " at " << alone.items[i].position;
    // The answers settle most sectors, or they save nothing.
    EXPECT_GE(uint64_t(answered.settled) * 100, uint64_t(answered.sectors) * leastSettledPercent);
}

class FileTypesPretest : public scan_tests::FileTypesScanTest {};

TEST_F(FileTypesPretest, AnswersLeaveTheItemsOfAPlantedImage)
{
    std::mt19937 random(2029);
    Bytes image;
    auto pad = [&](size_t sectors) {
        // Random sectors up to the next sector boundary and `sectors` more.
        const size_t end = (image.size() + 511) / 512 * 512 + sectors * 512;
        while (image.size() < end) image.push_back(uint8_t(random()));
    };
    auto place = [&](const Bytes& bytes, bool zeroBefore) {
        if (zeroBefore) std::fill(image.end() - 8, image.end(), 0);
        image.insert(image.end(), bytes.begin(), bytes.end());
    };
    pad(4);
    // The head of every type the scan recognises, after zeros and after data.
    const CRFileTypesRecognizer* recognizer = GetFileTypesRecognizer(1);
    uint64_t cursor = 0;
    uint32_t types = 0;
    for (uint32_t id = 0; recognizer->NextType(&id, &cursor); ++types) {
        const SignatureList& head = FindFileTypeDescriptor(id)->HeadList();
        place(PlantHead(head, std::max<size_t>(head.NeededLength(), 16) + 32), types % 2 == 0);
        pad(1 + random() % 3);
    }
    ASSERT_GT(types, 300u);
    // Text of both kinds, long and short, ending in zeros or in other bytes.
    const std::string line = "Plain text lines for the scanner, the quick brown fox.\r\n";
    for (size_t size : {300u, 512u, 5000u, 40000u}) {
        Bytes ansi, wide;
        for (size_t k = 0; k < size; ++k) {
            ansi.push_back(uint8_t(line[k % line.size()]));
            wide.push_back(uint8_t(line[k % line.size()]));
            wide.push_back(0);
        }
        place(ansi, true);
        image.resize((image.size() + 511) / 512 * 512, 0);
        pad(2);
        place(wide, size % 2 == 0);
        pad(2);
    }
    // Sectors at the edge of the text quota: 8 and 9 control bytes.
    for (uint32_t controls : {8u, 9u}) {
        Bytes sector(512, 'a');
        for (uint32_t k = 0; k < controls; ++k) sector[200 - k] = 0x01;
        place(sector, true);
    }
    // Fills and small files.
    image.resize(image.size() + 64 * 1024, 0);
    image.resize(image.size() + 16 * 1024, 0xFF);
    image.resize(image.size() + 16 * 1024, 'A');
    place(scan_samples::Zip(Bytes(3000, 0x20), 0), true);
    pad(3);
    uint8_t pixel = 0;
    place(scan_samples::Bmp(40, 30, [&] { return pixel += 7; }), true);
    pad(1024);
    image.resize((image.size() + 511) / 512 * 512);
    ASSERT_GT(image.size(), size_t(kBlock) + kPiece);
    ExpectSameItems(image, 50);
}

}  // namespace
