/*
 * Drives the file-system database with fake handlers that recognise a volume by its first byte, so
 * the tests need no real disk image. A recognition offers the infos and the IRIO to the registered
 * handlers; the one that matches records its type, then creates an object that writes a volume
 * label into the same infos. The tests read the results back from the infos and from call counters
 * in the fakes, which show who was asked and how often. The database outlives a single test, so
 * handlers are registered at the start and cleared before they are destroyed. The last test covers
 * the library's registration and the hooks that lead from the drive code to the same database.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <set>
#include <vector>

#include "engine/objects/dyn_infos.h"
#include "engine/objects/handler_registry.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/scan/file_types_scanner.h"
#include "engine/scan/fs_database.h"
#include "engine/scan/scan_library.h"
#include "engine/drives/drive_control.h"
#include "engine/scan/tests/fs_enum_listing.h"
#include "scan_test_support.h"

using namespace scan_tests;

namespace {

// The object the fake handler creates. It answers the label interface itself and leaves other ids
// to CRObj.
class CLabelObject final : public CTRObjWithIfs<IRFsLabelInfo> {
public:
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        return id == IID_IRFsLabelInfo ? PartOf<IRFsLabelInfo>() : CRObj::GetInterface(id);
    }
    bool WriteVolumeLabel(IRInfosRW* infos) noexcept override
    {
        uint32_t options = 0;
        // Options missing from the infos leave the 0 set above.
        QueryInfoDword(infos, DI_FS_CREATE_OPTS, options);
        seenOptions = options;
        const char16_t label[] = u"LBL";
        // The size counts the terminating null: four char16_t make the 8 bytes the recognition
        // test expects.
        return infos->SetInfo(DI_VOLUME_LABEL, CBufRef(const_cast<char16_t*>(label), sizeof label), 0, 0);
    }
    // Static because the object created during a recognition is never handed to the test, which
    // can still read here what that object saw.
    static inline uint32_t seenOptions = 0;
};

// Recognises an object whose first byte is its marker and records its type.
class CFakeHandler final : public CRFsHandler {
public:
    CFakeHandler(uint8_t marker, uint32_t type, std::set<uint32_t> accepts, bool forRecognized = false)
        : m_marker(marker), m_type(type), m_accepts(std::move(accepts)), m_forRecognized(forRecognized)
    {
    }
    bool Accepts(uint32_t fsType, bool recognized) noexcept override
    {
        // The flag must match exactly, so one fake serves either plain volumes or already
        // recognised partitions, never both.
        return recognized == m_forRecognized && m_accepts.count(fsType) != 0;
    }
    bool Recognize(IRInfosRW* infos, IRIO* io) noexcept override
    {
        // Counted before the read, so a refused sector also shows that the handler was asked.
        ++recognizeCalls;
        uint8_t first = 0;
        CRIoStatus status;
        // A failed read or a foreign marker returns before the infos are touched.
        if (io->Read(&first, 0, 1, &status) != 1 || first != m_marker) return false;
        SetInfoDword(infos, DI_FS_TYPE, &m_type);
        return true;
    }
    void AfterRecognize(IRInfosRW*) noexcept override { ++afterCalls; }
    bool ClearFsInfos(IRInfosRW*) noexcept override
    {
        ++clearCalls;
        return true;
    }
    IRInterface* CreateFsObject(void*, IRInfos*) noexcept override
    {
        ++createCalls;
        return static_cast<IRObj*>(new CLabelObject);
    }
    bool BootFields(uint32_t operation, CBufRef data, IRIO*, IRInfos*) noexcept override
    {
        // Takes operation 0 with an 8-byte buffer only; for anything else the buffer stays
        // unchanged.
        if (operation != 0 || data.size != 8) return false;
        // Adding the type shows which handler answered: type 0x22 gives 0x11223344556677AA, type
        // 0x10 gives 0x1122334455667798.
        const uint64_t binding = 0x1122334455667788ull + m_type;
        std::memcpy(data.data, &binding, 8);
        return true;
    }
    int recognizeCalls = 0, afterCalls = 0, clearCalls = 0, createCalls = 0;

private:
    uint8_t m_marker;
    uint32_t m_type;
    std::set<uint32_t> m_accepts;
    bool m_forRecognized;
};

// The handlers are members registered by address, so TearDown must clear the database before they
// go. GoogleTest builds a new fixture for each test, which starts the counters at zero.
class FsDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetFsDatabase()->ClearForTest();
        // Order matters: ntfs comes first, so it is asked and declines before fat matches, and it
        // wins when several could answer.
        GetFsDatabase()->AddHandler(&ntfs);
        GetFsDatabase()->AddHandler(&fat);
        GetFsDatabase()->AddHandler(&recognizedFat);
    }
    void TearDown() override { GetFsDatabase()->ClearForTest(); }

    static std::vector<uint8_t> Sector(uint8_t first)
    {
        std::vector<uint8_t> bytes(4096);
        // Varied bytes make the CRC depend on the range read: offsets 1 and 2 hold 10 and 17, and
        // the values wrap at 256.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 3);
        bytes[0] = first;
        return bytes;
    }

    CFakeHandler ntfs{'N', 0x10, {0x10}};
    CFakeHandler fat{'F', 0x22, {0x20, 0x21, 0x22}};
    // Same marker and type as fat, but for recognised partitions only, so the two createCalls
    // counters tell which route was taken.
    CFakeHandler recognizedFat{'F', 0x22, {0x22}, true};
};

TEST_F(FsDatabase, RecognitionRecordsTheFileSystemAndTheFirstSector)
{
    const std::vector<uint8_t> bytes = Sector('F');
    if_ptr<IRIO> io(new CTestIo(bytes));
    if_ptr<IRInfosRW> infos(CreateDynInfos());
    const uint32_t options = 0x400;
    // Both rounds use the same infos, so the second starts with the first one's results in place.
    for (bool withOptions : {false, true}) {
        SCOPED_TRACE(withOptions);
        if (withOptions) SetInfoDword(infos.get(), DI_FS_CREATE_OPTS, &options);
        ASSERT_TRUE(GetFsDatabase()->RecognizeFs(infos.get(), io.get(), nullptr));
        uint32_t type = 0, crc = 0;
        EXPECT_TRUE(QueryInfoDword(infos.get(), DI_FS_TYPE, type));
        EXPECT_EQ(type, 0x22u);
        EXPECT_TRUE(QueryInfoDword(infos.get(), DI_BOOTCRC32, crc));
        // Only 512 of the 4096 bytes count.
        EXPECT_EQ(crc, uint32_t(crc32(0, bytes.data(), 512))) << "zlib's CRC-32 of the first sector";
        EXPECT_EQ(infos->GetInfoSize(DI_BOOT_SEC_BIN_VOL), 512u);
        uint64_t binding = 0;
        EXPECT_TRUE(QueryInfoQword(infos.get(), DI_VOLUME_FS_BINDING, binding));
        EXPECT_EQ(binding, 0x1122334455667788ull + 0x22);
        EXPECT_EQ(infos->GetInfoSize(DI_VOLUME_LABEL), 8u) << "the file-system object wrote its label";
        EXPECT_EQ(CLabelObject::seenOptions & 2, 2u) << "created with the recognition option";
        uint32_t after = 0;
        // The query's result tells whether the options exist: in the first round they must be
        // absent again, not left behind with the recognition bit.
        EXPECT_EQ(QueryInfoDword(infos.get(), DI_FS_CREATE_OPTS, after), withOptions);
        if (withOptions) {
            EXPECT_EQ(after, options) << "the options are restored";
        }
        // A marker left here would make the next recognition fail as nested.
        EXPECT_EQ(infos->GetInfoSize(DI_FS_RECOG_NOW), kInfoSizeAbsent);
    }
    EXPECT_EQ(fat.clearCalls, 1) << "the second recognition cleared the first one's description";
    EXPECT_EQ(ntfs.recognizeCalls, 2);
    EXPECT_EQ(fat.afterCalls, 2);
}

TEST_F(FsDatabase, FiltersNestingAndFailures)
{
    if_ptr<IRIO> io(new CTestIo(Sector('F')));
    if_ptr<IRInfosRW> infos(CreateDynInfos());
    const uint32_t filter = 0x10;
    // With filter 0x10 only ntfs qualifies, and it finds 'F' instead of 'N'.
    EXPECT_FALSE(GetFsDatabase()->RecognizeFs(infos.get(), io.get(), &filter));
    EXPECT_EQ(fat.recognizeCalls, 0) << "a handler not accepting the filter is not asked";
    EXPECT_EQ(ntfs.recognizeCalls, 1);
    EXPECT_NE(infos->GetInfoSize(DI_BOOTCRC32), kInfoSizeAbsent) << "the sector is stored when nothing is recognised";

    // An empty value is enough; the marker's presence alone blocks the call.
    infos->SetInfo(DI_FS_RECOG_NOW, CBufRef(), 0, 0);
    EXPECT_FALSE(GetFsDatabase()->RecognizeFs(infos.get(), io.get(), nullptr)) << "a nested recognition";
    EXPECT_EQ(ntfs.recognizeCalls, 1);
    infos->DeleteInfo(DI_FS_RECOG_NOW, 0, 0);

    if_ptr<IRInfosRW> fresh(CreateDynInfos());
    EXPECT_FALSE(GetFsDatabase()->RecognizeFs(fresh.get(), nullptr, nullptr)) << "no IRIO";
    EXPECT_EQ(fresh->GetInfoSize(DI_BOOTCRC32), kInfoSizeAbsent);
    EXPECT_FALSE(GetFsDatabase()->RecognizeFs(nullptr, io.get(), nullptr));

    // A short first sector stores neither the CRC nor the copy.
    if_ptr<IRIO> tiny(new CTestIo(std::vector<uint8_t>(100, 'F')));
    if_ptr<IRInfosRW> small(CreateDynInfos());
    // Recognition still succeeds on 100 bytes because the fake reads just one.
    EXPECT_TRUE(GetFsDatabase()->RecognizeFs(small.get(), tiny.get(), nullptr));
    EXPECT_EQ(small->GetInfoSize(DI_BOOTCRC32), kInfoSizeAbsent);
    EXPECT_EQ(small->GetInfoSize(DI_BOOT_SEC_BIN_VOL), kInfoSizeAbsent);
}

TEST_F(FsDatabase, FileSystemObjects)
{
    auto* test = new CTestIo(Sector('F'));
    if_ptr<IRIO> io(test);
    // An object without a type is recognised first, through its own IRIO.
    {
        // CVolumeInfos keeps a plain pointer to the IRIO and hands it out on query, so io is
        // declared outside these blocks to outlive them.
        auto* own = new enum_tests::CVolumeInfos(io.get());
        if_ptr<IRInfosRW> infos(own);
        if_ptr<IRInterface> object(GetFsDatabase()->CreateFsObject(nullptr, infos.get()));
        EXPECT_TRUE(object);
        EXPECT_EQ(fat.recognizeCalls, 1);
        EXPECT_EQ(fat.createCalls, 2) << "once while recognising, once for the caller";
    }
    // A partition an analysis published is served by handlers for (type,
    // true) only, and never recognised again.
    {
        if_ptr<IRInfosRW> infos(new enum_tests::CVolumeInfos(io.get()));
        const uint32_t type = 0x22;
        const uint64_t uid = 5;
        SetInfoDword(infos.get(), DI_FS_TYPE, &type);
        // This entry marks the partition as recognised; fat also takes 0x22, but not with that
        // flag.
        SetInfoQword(infos.get(), DI_REC_PART_UID, &uid);
        if_ptr<IRInterface> object(GetFsDatabase()->CreateFsObject(nullptr, infos.get()));
        EXPECT_TRUE(object);
        EXPECT_EQ(recognizedFat.createCalls, 1);
        EXPECT_EQ(fat.recognizeCalls, 1);
        const uint32_t other = 0x10;
        // ntfs takes 0x10 only for unrecognised volumes, so no handler is left and the result is
        // null.
        SetInfoDword(infos.get(), DI_FS_TYPE, &other);
        EXPECT_FALSE(if_ptr<IRInterface>(GetFsDatabase()->CreateFsObject(nullptr, infos.get())));
        // The single call dates from the first block, where ntfs was asked before fat.
        EXPECT_EQ(ntfs.recognizeCalls, 1) << "no second pass for a recognised partition";
    }
    // A type no handler takes: a second pass recognises with that type.
    {
        if_ptr<IRInfosRW> infos(new enum_tests::CVolumeInfos(io.get()));
        const uint32_t type = 0x30;
        SetInfoDword(infos.get(), DI_FS_TYPE, &type);
        // No fake accepts 0x30, so the result is null although the sector carries fat's marker.
        EXPECT_FALSE(if_ptr<IRInterface>(GetFsDatabase()->CreateFsObject(nullptr, infos.get())));
    }
    EXPECT_EQ(GetFsDatabase()->CreateFsObject(nullptr, nullptr), nullptr);
    uint64_t binding = 0;
    EXPECT_TRUE(GetFsDatabase()->BootFieldsOp(0, CBufRef(&binding, 8), io.get(), nullptr));
    EXPECT_EQ(binding, 0x1122334455667788ull + 0x10) << "the first handler answering wins";
    EXPECT_FALSE(GetFsDatabase()->BootFieldsOp(1, CBufRef(&binding, 8), io.get(), nullptr));
}

TEST(ScanLibrary, RegistersTheFileTypeScannerAndTheDriveHooks)
{
    ResetStartupRegistrationsForTest();
    GetScanHandlerDatabase().ClearForTest();
    ASSERT_TRUE(RegisterScanLibrary());
    // Registering again must succeed without adding a second startup step, as the count below
    // checks.
    ASSERT_TRUE(RegisterScanLibrary());
    EXPECT_EQ(GetStartupRegistrationStepCount(StartupRegistrationList::ScanHandlers), 1u);
    EXPECT_TRUE(RegisterScanHandlers());
    ASSERT_EQ(GetScanHandlerDatabase().GetCount(), 1u);
    EXPECT_EQ(GetScanHandlerDatabase().Get(0), &GetFileTypesScanHandler());
    EXPECT_EQ(std::u16string_view(GetFileTypesScanHandler().GetName()), u"Known File Types");
    // The drive objects' hooks reach the database.
    GetFsDatabase()->ClearForTest();
    CFakeHandler fat{'F', 0x22, {0x22}};
    GetFsDatabase()->AddHandler(&fat);
    if_ptr<IRIO> io(new CTestIo(std::vector<uint8_t>(1024, 'F')));
    if_ptr<IRInfosRW> infos(CreateDynInfos());
    // Called through the drive code's free function, this succeeds only if the hooks lead to the
    // database holding the local handler.
    EXPECT_TRUE(RecognizeFs(infos.get(), io.get()));
    // Cleared while the local handler still exists; the following calls undo the other global
    // registrations for later tests.
    GetFsDatabase()->ClearForTest();
    SetFsRecognitionHooks(nullptr);
    ResetStartupRegistrationsForTest();
    GetScanHandlerDatabase().ClearForTest();
}

}  // namespace
