// A detailed scan of a FAT image made with mkfs.fat and mcopy, checked
// against the file starts The Sleuth Kit's fiwalk reports.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/objects/if_ptr.h"
#include "engine/scan/drive_scanner.h"
#include "engine/scan/file_types_scanner.h"
#include "engine/scan/object_file_type.h"
#include "sample_files.h"
#include "file_types_scan_fixture.h"
#include "scan_test_support.h"
#include "testsupport/file_bytes.h"
#include "testsupport/scratch_dir.h"
#include "tool_support.h"

using namespace scan_tests;

namespace {

// A ZIP archive with one stored member of random bytes.
std::vector<uint8_t> Zip(size_t payload, uint32_t seed)
{
    // A fixed seed makes the generator give the same bytes in each run, so a failing scan can be
    // repeated. The test passes the file's index as seed, which also keeps the files different
    // from one another.
    std::mt19937 random(seed);
    std::vector<uint8_t> body(payload);
    for (uint8_t& c : body) c = uint8_t(random());
    return scan_samples::Zip(body, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// A 24-bit BMP of random pixels.
std::vector<uint8_t> Bmp(uint32_t width, uint32_t height, uint32_t seed)
{
    std::mt19937 random(seed);
    // The lambda draws from the local generator by reference, so it may be used only while this
    // call lasts.
    return scan_samples::Bmp(width, height, [&] { return uint8_t(random()); });
}

// Offset and length are in bytes, and the offset counts from the start of the image rather than of
// a file.
struct FoundFile {
    std::string name;
    int64_t offset;
    int64_t length;
};

// fiwalk's files that lie in one run.
std::vector<FoundFile> Fiwalk(const std::string& image)
{
    const std::string xml = RunTool("fiwalk -x '" + image + "' 2>/dev/null");
    std::vector<FoundFile> files;
    // The closing tag must follow the single byte_run directly, and that run must begin at file
    // offset 0. Group 1 is the name, group 2 only its extension, group 3 the image offset and
    // group 4 the length, which is why the loop reads 1, 3 and 4.
    const std::regex entry(
        "<filename>([A-Z0-9_]+\\.(ZIP|BMP))</filename>[\\s\\S]*?<byte_runs>\\s*"
        "<byte_run file_offset='0' fs_offset='\\d+' img_offset='(\\d+)' len='(\\d+)'/>\\s*"
        "</byte_runs>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), entry); it != std::sregex_iterator(); ++it)
        files.push_back(FoundFile{(*it)[1], std::stoll((*it)[3]), std::stoll((*it)[4])});
    return files;
}

class FatImageScan : public scan_tests::FileTypesScanTest {
protected:
    void SetUp() override
    {
        // A missing tool fails the test under CI but skips it elsewhere. Both macros return from
        // SetUp, so the base set-up runs only once the tools are there.
        for (const char* tool : {"mkfs.fat", "mcopy", "fiwalk"}) {
            if (!HaveTool(tool)) {
                if (UnderCi()) FAIL() << tool << " is missing";
                GTEST_SKIP() << tool << " is not installed";
            }
        }
        FileTypesScanTest::SetUp();
    }

    struct Item {
        int64_t length;
        uint32_t type;
        uint16_t flags;
        bool operator==(const Item&) const = default;
    };
    static std::map<int64_t, Item> Items(IRInterface* scanner)
    {
        if_ptr<IRScanItems> items(Part<IRScanItems>(scanner, IID_IRScanItems));
        CScanGroupInt* group = items->FindGroup(kFileTypeGroupId);
        std::map<int64_t, Item> out;
        for (uint32_t i = 0; i < group->GetCount(); ++i) {
            uint8_t info[kFileTypeInfoSize];
            group->GetItemInfo(i, CBufRef(info, sizeof info));
            Item item{group->GetItemSize(i), 0, 0};
            // The info record has the type in bytes 0 to 3 and the flags in bytes 6 and 7; memcpy
            // avoids an unaligned read.
            std::memcpy(&item.type, info, 4);
            std::memcpy(&item.flags, info + 6, 2);
            // Only the low three bits are kept, so the found mark (8) can't upset the comparisons.
            item.flags &= 7;
            // Keying by offset makes the result independent of the order in which the scans added
            // their items.
            out[group->GetItemOffset(i)] = item;
        }
        return out;
    }

    testsupport::ScratchDir scratch{"fatscan"};
};

TEST_F(FatImageScan, EveryFileStartIsFoundWithItsTypeAndLength)
{
    const std::string image = scratch.File("fat.img");
    ASSERT_EQ(
        std::system(("truncate -s 16M '" + image + "' && mkfs.fat -F 16 -n QUILL '" + image + "' >/dev/null").c_str()),
        0);
    std::map<std::string, std::vector<uint8_t>> contents;
    const size_t sizes[] = {9000, 140000, 300000, 4000, 131072, 600000, 70000, 262144};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        const bool bmp = i % 3 == 2;
        const std::string name = "FILE" + std::to_string(i) + (bmp ? ".BMP" : ".ZIP");
        // The BMPs are indexes 2 and 5. For 300000 the width is 300000 / 600 = 500, and 500 * 200
        // pixels of 3 bytes give 300000 bytes again, before the headers.
        contents[name] = bmp ? Bmp(uint32_t(sizes[i] / 600), 200, uint32_t(i)) : Zip(sizes[i], uint32_t(i));
        const std::string local = scratch.File(name);
        // The temporary stream is closed at the end of this statement, so the data is on disk
        // before mcopy reads it.
        std::ofstream(local, std::ios::binary)
            .write(reinterpret_cast<const char*>(contents[name].data()), std::streamsize(contents[name].size()));
        ASSERT_EQ(std::system(("mcopy -i '" + image + "' '" + local + "' ::/" + name).c_str()), 0);
    }
    const std::vector<FoundFile> files = Fiwalk(image);
    ASSERT_EQ(files.size(), contents.size()) << "fiwalk lists every file in one run";

    std::vector<uint8_t> bytes = testsupport::ReadWholeFile(image);
    if_ptr<IRIO> io(new CTestIo(bytes));
    if_ptr<IRInterface> whole(CreateDriveRecognize(nullptr));
    if_ptr<IRScanning> scanning(Part<IRScanning>(whole.get(), IID_IRScanning));
    ASSERT_TRUE(scanning->ScanObject(io.get(), 0, -1, 0xFFFFFFFF, nullptr, nullptr));
    const std::map<int64_t, Item> items = Items(whole.get());

    bool crossing = false;
    for (const FoundFile& file : files) {
        SCOPED_TRACE(file.name);
        const auto found = items.find(file.offset);
        ASSERT_NE(found, items.end()) << "no item at " << file.offset;
        // The expected type comes from recognising the file's own bytes outside the image, so no
        // type id is written into the test. The check against 0 stops two unrecognised results
        // from passing as equal.
        if_ptr<IRIO> alone(new CTestIo(contents[file.name]));
        SObjectFileType detected;
        detected.level = 1;
        ASSERT_TRUE(RecognizeObjectFileType(alone.get(), &detected, nullptr));
        EXPECT_NE(found->second.type, 0u);
        EXPECT_EQ(found->second.type, detected.typeId);
        if (file.name.ends_with(".ZIP")) {
            EXPECT_EQ(found->second.length, file.length) << "the parsed length";
            EXPECT_EQ(found->second.flags, kFtVerified);
        } else {
            // No parser: the file is followed until the next start.
            EXPECT_GE(found->second.length, file.length);
        }
        // Subtracting 1 compares the block of the last byte. A file at 130000 with 9000 bytes ends
        // at 138999, so it spans blocks 0 and 1; one ending exactly on a boundary doesn't count.
        crossing = crossing || file.offset / 131072 != (file.offset + file.length - 1) / 131072;
    }
    EXPECT_TRUE(crossing) << "some file crosses a block boundary";

    // Two scans split where no file crosses give the items of one.
    std::vector<int64_t> offsets;
    for (const FoundFile& file : files) offsets.push_back(file.offset);
    std::sort(offsets.begin(), offsets.end());
    // With eight files this is the fifth start, so four files lie before the split and four from
    // it on.
    const int64_t split = offsets[offsets.size() / 2];
    if_ptr<IRInterface> parts(CreateDriveRecognize(nullptr));
    if_ptr<IRScanning> partScanning(Part<IRScanning>(parts.get(), IID_IRScanning));
    // The upper part is scanned first, so the lower items arrive later although their offsets are
    // smaller. Lengths and flags must match the single scan too, not just the starts.
    ASSERT_TRUE(partScanning->ScanObject(io.get(), split, -1, 0xFFFFFFFF, nullptr, nullptr));
    ASSERT_TRUE(partScanning->ScanObject(io.get(), 0, split, 0xFFFFFFFF, nullptr, nullptr));
    EXPECT_EQ(Items(parts.get()), items);
}

}  // namespace
