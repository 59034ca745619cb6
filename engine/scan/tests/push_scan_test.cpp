/*
 * Feeds images to a drive scan piece by piece through PushData and checks that the cutting does
 * not show: the items equal those of a scan that reads the same image, they survive saving and
 * loading, and a recording handler sees the pushed bytes once each. The tests share process-wide
 * registries, so each clears and fills what it needs before creating a scanner and clears it again
 * at the end. Results are read only after the push scanner is released.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/objects/if_ptr.h"
#include "engine/scan/drive_scanner.h"
#include "engine/scan/file_types_scanner.h"
#include "engine/scan/scan_info_file.h"
#include "scan_test_support.h"
#include "testsupport/scratch_dir.h"

using namespace scan_tests;

namespace {

// Copies the file type group's items into one byte vector of count times (record head + info size)
// bytes, so comparing two results also compares the item order and the info bytes. The group must
// exist.
std::vector<uint8_t> Items(IRInterface* scanner)
{
    if_ptr<IRScanItems> items(Part<IRScanItems>(scanner, IID_IRScanItems));
    CScanGroupInt* group = items->FindGroup(kFileTypeGroupId);
    std::vector<uint8_t> out(size_t(group->GetCount()) * (kScanItemRecordHead + group->GetInfoSize()));
    group->GetItems(0, group->GetCount(), CBufRef(out.data(), uint32_t(out.size())));
    return out;
}

TEST(PushScan, RandomPushesGiveTheItemsOfAReadScan)
{
    GetScanHandlerDatabase().ClearForTest();
    RegisterFileTypesScanHandler();
    ResetFileTypeRegistryForTest();
    ASSERT_TRUE(RegisterBuiltinFileTypes());
    std::vector<int64_t> starts;
    const std::vector<uint8_t> image = MakeImage(3 << 20, 21, &starts, 30);
    if_ptr<IRIO> io(new CTestIo(image));
    if_ptr<IRInterface> read(CreateDriveRecognize(nullptr));
    if_ptr<IRScanning> reading(Part<IRScanning>(read.get(), IID_IRScanning));
    ASSERT_TRUE(reading->ScanObject(io.get(), 0, -1, 0xFFFFFFFF, nullptr, nullptr));
    const std::vector<uint8_t> expected = Items(read.get());
    // The ZIP files (two thirds of the starts; the user type is not registered here).
    ASSERT_GT(expected.size() / (kScanItemRecordHead + kFileTypeInfoSize), starts.size() / 2);

    std::mt19937 random(5);
    for (int round = 0; round < 3; ++round) {
        if_ptr<IRInterface> pushed(CreateDriveRecognize(nullptr));
        if_ptr<IRScanning> scanning(Part<IRScanning>(pushed.get(), IID_IRScanning));
        if_ptr<IRProgressSimple> progress(Part<IRProgressSimple>(pushed.get(), IID_IRProgressScan));
        IRScanPure* pure = scanning->CreatePushScanner(0, int64_t(image.size()), 0xFFFFFFFF, nullptr, nullptr);
        ASSERT_NE(pure, nullptr);
        for (size_t at = 0; at < image.size();) {
            // Round 0 pushes 512 to 4096 bytes at a time, the later rounds 512 to 307200, so both
            // many small and few large pushes are tried.
            size_t n = 512 * (1 + random() % (round == 0 ? 8 : 600));
            if (n > image.size() - at) n = image.size() - at;
            ASSERT_TRUE(pure->PushData(image.data() + at, int64_t(at), uint32_t(n)));
            at += n;
        }
        // A null buffer with a length is refused, and the state and items checked next show that
        // the refusal leaves the scan intact.
        EXPECT_FALSE(pure->PushData(nullptr, 0, 5));
        pure->Release();
        EXPECT_EQ(progress->GetState(), 0u);
        EXPECT_EQ(Items(pushed.get()), expected) << "round " << round;
    }
    GetScanHandlerDatabase().ClearForTest();
    ResetFileTypeRegistryForTest();
}

TEST(PushScan, APushedScanSavesItsItems)
{
    GetScanHandlerDatabase().ClearForTest();
    RegisterFileTypesScanHandler();
    ResetFileTypeRegistryForTest();
    ASSERT_TRUE(RegisterBuiltinFileTypes());
    testsupport::ScratchDir scratch("pushscn");
    const std::string path = scratch.File("pushed.scn");
    const std::u16string wide(path.begin(), path.end());
    const std::vector<uint8_t> image = MakeImage(4 << 20, 8, nullptr, 30);
    if_ptr<IRInterface> pushed(CreateDriveRecognize(nullptr));
    if_ptr<IRScanning> scanning(Part<IRScanning>(pushed.get(), IID_IRScanning));
    IRScanPure* pure = scanning->CreatePushScanner(0, int64_t(image.size()), 0xFFFFFFFF, nullptr, wide.c_str());
    // The last push is not clamped, so the image length must be a multiple of 65536; 4 MiB makes
    // 64 pushes.
    for (size_t at = 0; at < image.size(); at += 65536)
        ASSERT_TRUE(pure->PushData(image.data() + at, int64_t(at), 65536));
    pure->Release();
    if_ptr<IRInterface> loaded(CreateDriveRecognize(nullptr));
    if_ptr<IRScanItemsImporterInt> importer(CreateScanItemsImporter(loaded.get()));
    EXPECT_EQ(importer->Load(nullptr, wide.c_str()), 0u);
    EXPECT_FALSE(Items(pushed.get()).empty());
    EXPECT_EQ(Items(loaded.get()), Items(pushed.get()));
    GetScanHandlerDatabase().ClearForTest();
    ResetFileTypeRegistryForTest();
}

TEST(PushScan, GapsAndShortPushesScanEveryByteOnceWithWhatFollows)
{
    GetScanHandlerDatabase().ClearForTest();
    CRecordingHandler recorder{u"Recorder", kScannerKindFat};
    GetScanHandlerDatabase().Add(&recorder, 0);
    std::vector<uint8_t> image(400000);
    // The (i >> 8) term keeps the pattern from repeating every 256 bytes: byte 0 is 1, byte 256 is
    // 2. Data shifted by 256 bytes therefore shows.
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13 + (i >> 8) + 1);
    // {position, length}: short pushes, a gap at 100000, an overlap-free
    // restart, a large push, short pushes at the end.
    const std::vector<std::pair<int64_t, uint32_t>> pushes = {
        {0, 512},      {512, 1024},     {1536, 4096},     {5632, 20000},  {25632, 74368},
        {120000, 512}, {120512, 60000}, {180512, 150000}, {330512, 1000}, {331512, 512},
    };
    if_ptr<IRInterface> object(CreateDriveRecognize(nullptr));
    if_ptr<IRScanning> scanning(Part<IRScanning>(object.get(), IID_IRScanning));
    IRScanPure* pure = scanning->CreatePushScanner(0, 400000, 0xFFFFFFFF, nullptr, nullptr);
    for (const auto& [at, n] : pushes) ASSERT_TRUE(pure->PushData(image.data() + at, at, n));
    EXPECT_TRUE(pure->PushData(image.data(), 332024, 0)) << "a push of 0 bytes flushes";
    pure->Release();

    // Which bytes were pushed, and where each contiguous run ends.
    std::vector<int> pushed(image.size(), 0);
    std::vector<int> scanned(image.size(), 0);
    for (const auto& [at, n] : pushes)
        for (uint32_t i = 0; i < n; ++i) pushed[size_t(at + i)] = 1;
    for (const RecordedBlock& block : recorder.last->blocks) {
        // A block is its data followed by `reserve` bytes of look-ahead; only the data part counts
        // as scanned.
        const uint32_t data = block.length - block.reserve;
        for (uint32_t i = 0; i < block.length; ++i) {
            const size_t at = size_t(block.position + i);
            if (i < data) {
                ++scanned[at];
                EXPECT_EQ(block.bytes[i], image[at]) << at;
            } else if (at < image.size() && pushed[at] != 0 && block.bytes[i] != 0) {
                EXPECT_EQ(block.bytes[i], image[at]) << "look-ahead at " << at;
            }
        }
        // Look-ahead holds the following pushed bytes when the push went on.
        const size_t next = size_t(block.position + data);
        // At 100000 the run stops: pushed[100000] is 0 and nothing is required. For a block whose
        // data ends at 512, the first look-ahead byte must be image[512], which is 3.
        if (next < image.size() && pushed[next] != 0 && pushed[next - 1] != 0) {
            EXPECT_EQ(block.bytes[data], image[next]) << "look-ahead after " << next;
        }
    }
    EXPECT_EQ(scanned, pushed) << "every pushed byte once as data, nothing else";
    // The database was given the address of a local, so it is emptied before `recorder` goes out
    // of scope.
    GetScanHandlerDatabase().ClearForTest();
}

}  // namespace
