// The drive-operation queue's scan operations with the scan library
// registered: a scan of an image-file drive through SCAN_OBJ, its items
// saved by SCAN_INFO_SAVE and read into another drive by SCAN_INFO_OPEN,
// FIND_PARTS running the analysis, all on real drive objects.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/drives/drive_control.h"
#include "engine/drives/drive_operation.h"
#include "engine/drives/drive_wnt.h"
#include "engine/drives/ops_queue.h"
#include "engine/drives/simple_progress.h"
#include "engine/drives/tests/drive_array_test_support.h"
#include "engine/drives/tests/relations_test_support.h"
#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/io/io_from_description.h"
#include "engine/io/ops_queue_control.h"
#include "engine/objects/handler_registry.h"
#include "engine/objects/info_id.h"
#include "engine/scan/file_types_scanner.h"
#include "engine/scan/scan_interfaces.h"
#include "engine/scan/scan_library.h"
#include "engine/scan/subj_database.h"
#include "scan_test_support.h"
#include "testsupport/scratch_dir.h"

namespace {

using rel_test::ArrayFixture;
using rel_test::Def;

constexpr uint32_t kUserType = 0x80000077;

class ScanOperations : public ArrayFixture {
protected:
    void SetUp() override
    {
        ResetFileTypeRegistryForTest();
        ASSERT_TRUE(RegisterFileTypeGroups());
        ASSERT_TRUE(RegisterBuiltinFileTypes());
        // The images hold files of a user type beside their ZIP files.
        ASSERT_TRUE(BeginFileType(kUserType, 0x80000003, 0));
        ASSERT_TRUE(RegisterFileTypeGroup(0x80000003, 0, u"Quill group"));
        ASSERT_TRUE(AddFileTypeSignature(kUserType, 0, 8, scan_tests::kUserHead, kHeadTopSet));
        ASSERT_TRUE(CommitFileType(kUserType));
        GetScanHandlerDatabase().ClearForTest();
        RegisterFileTypesScanHandler();
        ASSERT_TRUE(RegisterScanLibrary());
        SetOpsQueueMaker(&CreateOpsQueue);
        SetDriveControlMaker(&CreateDriveControl);
        DriveOpeners openers{};
        openers.openNtDrive = [](IRInfos* infos, void*) noexcept { return CreateDriveWNTForInfos(infos); };
        SetDriveOpeners(&openers);
        ArrayFixture::SetUp();
        queue.attach(static_cast<IROpsQueue*>(array->QueryInterface(IID_IROpsQueue)));
        ASSERT_TRUE(queue);
        ASSERT_TRUE(dir.IsValid());
    }
    void TearDown() override
    {
        queue.reset();
        ArrayFixture::TearDown();
        SetDriveOpeners(nullptr);
        SetDriveControlMaker(nullptr);
        SetOpsQueueMaker(nullptr);
        SetScanOperationHooks(nullptr);
        SetFsRecognitionHooks(nullptr);
        GetScanHandlerDatabase().ClearForTest();
        ResetFileTypeRegistryForTest();
    }

    // A physical drive over an image file holding the bytes.
    uint32_t Disk(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = dir.File(name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        Def def(16, 0x20);
        const std::u16string wide(path.begin(), path.end());
        def.get()->SetInfo(DI_OS_OBJ_NAME, CBufRef(const_cast<char16_t*>(wide.c_str()), uint32_t(wide.size() + 1) * 2),
                           0, 0);
        def.Dword(DI_ACCESS_MODE, kIoAccessRead);
        return Add(def);
    }

    // Runs one operation alone; its status.
    uint32_t Run(uint32_t code, uint32_t target, const std::string& path = {})
    {
        IRInfosRW* out = nullptr;
        if_ptr<IRInfosRW> params(queue->AddOperation(&out, nullptr, code, int32_t(target)));
        EXPECT_TRUE(params);
        if (!params) return ~0u;
        if (!path.empty()) {
            const std::u16string wide(path.begin(), path.end());
            params->SetInfo(DI_OS_OBJ_NAME, CBufRef(const_cast<char16_t*>(wide.c_str()), uint32_t(wide.size() + 1) * 2),
                            0, 0);
        }
        EXPECT_TRUE(params->SetInfo(DI_OP_COMMIT, CBufRef(), 0, 0));
        // A run clears the operations of the one before it.
        const bool ran = queue->RunQueue();
        if_ptr<IRProgressSimple> progress(
            static_cast<IRProgressSimple*>(array->QueryInterface(IID_IRProgressOpsQueue)));
        const uint32_t state = progress ? progress->GetState() : ~0u;
        return ran || state != 0 ? state : ~0u;
    }

    // The number of known-file-type items the drive's scanner holds.
    uint32_t FileTypeItems(uint32_t drive)
    {
        if_ptr<IRScanItems> items(
            static_cast<IRScanItems*>(array->GetObject(nullptr, int32_t(drive), IID_IRScanItems)));
        if (!items) return 0;
        CScanGroupInt* group = items->FindGroup(kFileTypeGroupId);
        return group != nullptr ? group->GetCount() : 0;
    }

    testsupport::ScratchDir dir{"scan_ops"};
    if_ptr<IROpsQueue> queue;
};

TEST_F(ScanOperations, ScanSaveAndOpenGoThroughTheQueue)
{
    std::vector<int64_t> starts;
    const uint32_t source = Disk("source.img", scan_tests::MakeImage(3 << 20, 7, &starts));
    const uint32_t other = Disk("other.img", std::vector<uint8_t>(2 << 20));
    ASSERT_FALSE(starts.empty());

    EXPECT_EQ(Run(kOpScanObject, source), 0u);
    const uint32_t found = FileTypeItems(source);
    EXPECT_EQ(found, starts.size());

    const std::string scn = dir.File("saved.scn");
    EXPECT_EQ(Run(kOpScanInfoSave, source, scn), 0u);
    std::ifstream saved(scn, std::ios::binary | std::ios::ate);
    EXPECT_GT(int64_t(saved.tellg()), 0);

    // The scan items of a drive exist once its scanner was made (asking for
    // the scanning interface makes it); before, the open is not supported.
    EXPECT_EQ(Run(kOpScanInfoOpen, other, scn), 0x100000u);
    if_ptr<IRInterface> scanner(array->GetObject(nullptr, int32_t(other), IID_IRScanning));
    ASSERT_TRUE(scanner);
    EXPECT_EQ(FileTypeItems(other), 0u);
    EXPECT_EQ(Run(kOpScanInfoOpen, other, scn), 0u);
    EXPECT_EQ(FileTypeItems(other), found);

    // A file that is not a scan information file ends the open in failure.
    const std::string junk = dir.File("junk.scn");
    std::ofstream(junk, std::ios::binary) << "not a scan";
    EXPECT_NE(Run(kOpScanInfoOpen, other, junk), 0u);
}

TEST_F(ScanOperations, FindPartsRunsTheAnalysis)
{
    const uint32_t disk = Disk("disk.img", scan_tests::MakeImage(1 << 20, 2, nullptr, 80));
    EXPECT_EQ(Run(kOpFindParts, disk), 0u);
}

}  // namespace
