// Scanning while imaging: the scan-information file written through the
// pushed scan holds the items of a separate scan of the source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/images/image_builder.h"
#include "engine/images/tests/one_object_list.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/scan/drive_scanner.h"
#include "engine/scan/file_types_scanner.h"
#include "engine/scan/scan_info_file.h"
#include "engine/scan/tests/scan_test_support.h"
#include "testsupport/scratch_dir.h"

using namespace scan_tests;

namespace {

// Returns the file type group's records as raw bytes, so that two scanners can be compared with
// one vector comparison. Each record takes kScanItemRecordHead plus the group's info size; a
// scanner without the group gives an empty vector.
std::vector<uint8_t> Items(IRInterface* scanner)
{
    if_ptr<IRScanItems> items(Part<IRScanItems>(scanner, IID_IRScanItems));
    CScanGroupInt* group = items->FindGroup(kFileTypeGroupId);
    if (group == nullptr) return {};
    std::vector<uint8_t> out(size_t(group->GetCount()) * (kScanItemRecordHead + group->GetInfoSize()));
    group->GetItems(0, group->GetCount(), CBufRef(out.data(), uint32_t(out.size())));
    return out;
}

TEST(ImageBuilderScan, ScanFileOfTheImagedDataMatchesASeparateScan)
{
    // Handlers and file types are registered process-wide, so the test starts from a cleared state
    // and clears it again at its end for the tests that follow.
    GetScanHandlerDatabase().ClearForTest();
    RegisterFileTypesScanHandler();
    ResetFileTypeRegistryForTest();
    ASSERT_TRUE(RegisterBuiltinFileTypes());
    testsupport::ScratchDir dir("image_scan");
    const std::vector<uint8_t> bytes = MakeImage(4 << 20, 8, nullptr, 30);

    if_ptr<IRIO> io(new CTestIo(bytes));
    if_ptr<IRInterface> separate(CreateDriveRecognize(nullptr));
    if_ptr<IRScanning> reading(Part<IRScanning>(separate.get(), IID_IRScanning));
    ASSERT_TRUE(reading->ScanObject(io.get(), 0, -1, 0xFFFFFFFF, nullptr, nullptr));
    const std::vector<uint8_t> expected = Items(separate.get());
    // Without this check two empty results would compare equal and the test would prove nothing.
    ASSERT_FALSE(expected.empty());

    IRInfosRW* infos = CreateObjInfos(16, 0, u"Disk");
    auto* list = new img_test::OneObjectList(io.get(), infos);
    // The list was given a bare pointer, so a reference is added for it beside the one that io
    // keeps.
    io.get()->AddRefInterface(io.get());
    const std::string path = dir.File("image.qmi");
    const std::string scan = dir.File("image.scn");
    const std::u16string widePath(path.begin(), path.end()), wideScan(scan.begin(), scan.end());
    ImageArchiveSettings settings;
    settings.path = widePath.c_str();
    ImgStatus status;
    {
        // The builder is destroyed at the end of this scope, before the list is released and the
        // scan file is read back.
        std::unique_ptr<CKsiImageBuilder> builder(CreateImageBuilder(list, settings, ImgFsMakeSettings{}, &status));
        ASSERT_NE(builder, nullptr);
        ASSERT_TRUE(builder->AddObject(kImageItemAllData, 0, nullptr, wideScan.c_str(), 0xFFFFFFFF));
        ASSERT_EQ(builder->Build(), 0u) << std::hex << builder->Progress()->GetState();
    }
    static_cast<IRIfsContainer*>(list)->Release();

    if_ptr<IRInterface> loaded(CreateDriveRecognize(nullptr));
    // The file is loaded into a fresh scanner, so the items compared below do not come from the
    // first scan's memory.
    if_ptr<IRScanItemsImporterInt> importer(CreateScanItemsImporter(loaded.get()));
    EXPECT_EQ(importer->Load(nullptr, wideScan.c_str()), 0u);
    EXPECT_EQ(Items(loaded.get()), expected);
    GetScanHandlerDatabase().ClearForTest();
    ResetFileTypeRegistryForTest();
}

}  // namespace
