// The built-in table's NTFS rows ('_SEE', '_RED', 'NTRY') through the
// general recogniser, at the sectors where mkntfs and ntfs-3g put the
// structures in the fixture images: the NTFS library's checks reach the
// rows through their slots, as a program registers them before the engine
// runs. The Sleuth Kit says where the records and index blocks lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_recognizer.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/filetypes/tests/sample_expectations.h"
#include "engine/ntfs/ntfs_library.h"
#include "engine/ntfs/tests/ntfs_image_fixture.h"
#include "testsupport/scratch_dir.h"

namespace {

using namespace ntfs_tests;

class NtfsMetadataRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterNtfsLibrary();
        ResetFileTypeRegistryForTest();
        ASSERT_TRUE(RegisterBuiltinFileTypes());
    }
    void TearDown() override { ResetFileTypeRegistryForTest(); }
};

// What the general recogniser names at an offset, the span running 64 KiB
// (or to the image's end) as a scan's block gives it.
std::string TypeAt(const std::vector<uint8_t>& image, int64_t offset)
{
    if (offset < 0 || uint64_t(offset) >= image.size()) return "<beyond the image>";
    const uint32_t n = uint32_t(std::min<uint64_t>(65536, image.size() - uint64_t(offset)));
    FileTypeMatch match;
    const CRFileType* type = GetFileTypesRecognizer(0)->Recognize(CBufRef(&image[size_t(offset)], n), &match);
    if (type == nullptr) return "";
    return sample_expectations::TypeIdText(match.typeId != 0 ? match.typeId : type->GetId());
}

TEST_F(NtfsMetadataRows, BootSectorsRecordsAndIndexBlocksWhereTheToolsPutThem)
{
    REQUIRE_TOOLS("istat", "ifind");
    testsupport::ScratchDir dir("ntfs-metadata-rows");
    for (const char* name : {"ntfs-512", "ntfs-4096", "ntfs-65536"}) {
        Image image;
        ASSERT_TRUE(Unpack(name, dir.Path(), &image)) << name;
        const int64_t cluster = image.params.clusterSize;
        auto firstCluster = [&](int64_t record, const std::string& attribute) {
            const std::vector<int64_t> clusters = IstatClusters(image.path, record, attribute);
            return clusters.empty() ? int64_t(-1) : clusters[0] * cluster;
        };
        auto recordOf = [&](const std::string& path) {
            return std::atoll(scan_tests::RunTool("ifind -n " + path + " " + image.path).c_str());
        };
        const int64_t mft = firstCluster(0, "Type: $DATA (128-");
        const int64_t recordSize = image.params.mftRecordSize;
        struct Row {
            int64_t offset;
            const char* type;
            const char* what;
        };
        const std::vector<Row> rows = {
            {0, "_SEE", "boot sector"},
            {int64_t(image.bytes.size()) - 512, "_SEE", "backup boot sector in the last sector"},
            {mft, "_RED", "$MFT record 0"},
            {mft + 5 * recordSize, "_RED", "the root folder's record"},
            {mft + recordOf("/many") * recordSize, "_RED", "a folder's record"},
            {firstCluster(1, "Type: $DATA (128-"), "_RED", "$MFTMirr's first record"},
            {firstCluster(5, "Type: $INDEX_ALLOCATION"), "NTRY", "the root folder's index block"},
            {firstCluster(recordOf("/many"), "Type: $INDEX_ALLOCATION"), "NTRY", "a big folder's index block"},
            {firstCluster(recordOf("/plain.bin"), "Type: $DATA (128-"), "", "file data"},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(name) + " @" + std::to_string(row.offset) + ": " + row.what);
            EXPECT_EQ(TypeAt(image.bytes, row.offset), row.type);
        }
    }
}

}  // namespace
