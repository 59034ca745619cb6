/*
 * Each test writes a small framed image into a scratch directory, adds the infos of an image
 * computer to a drive array and checks which objects and which status come out. SetUp registers
 * the maker of image computers before it creates the array, and the tests share that array and the
 * file path through the fixture. Build has to run before a test adds a computer that is expected
 * to open the file. The array gives objects by index, so the helpers walk it and read infos to
 * tell sessions, drives and the computer apart.
 */
#include <string>
#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/images/archive_reader.h"
#include "engine/images/gost.h"
#include "engine/images/image_computer.h"
#include "engine/images/image_sessions.h"
#include "engine/images/tests/image_fixture.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "testsupport/scratch_dir.h"
#include <gtest/gtest.h>

using namespace img_test;

namespace {

// Ignores the infos it is given and only lends CreateImageComputer the signature that the maker
// slot takes.
IRInterface* MakeImageComputer(IRInfos*) noexcept { return CreateImageComputer(); }

// The division rounds down, so an info of 10 bytes gives 2 items and its last 2 bytes are dropped.
// An empty list skips the copy, as data() of an empty vector may be null.
std::vector<uint32_t> ListOf(IRInfos* infos, InfoId id)
{
    CInfoBytes bytes(infos, id);
    std::vector<uint32_t> list(bytes.Count() / 4);
    if (!list.empty()) std::memcpy(list.data(), bytes.Data(), list.size() * 4);
    return list;
}

uint32_t Dw(IRInfos* infos, InfoId id)
{
    // The preset shows through when the query leaves v alone, and it equals none of the small
    // values the tests expect.
    uint32_t v = 0xDEADBEEF;
    QueryInfoDword(infos, id, v);
    return v;
}

struct ImageComputerTest : ::testing::Test {
    testsupport::ScratchDir dir{"imgcomp"};
    IRDriveArray* array = nullptr;
    std::string path;

    void SetUp() override
    {
        SetComputerObjectMaker(ComputerMakerKind::Image, MakeImageComputer);
        array = CreateDriveArray();
        ASSERT_NE(array, nullptr);
        path = dir.Path() + "/disk.ksm";
    }
    // The array is released while the maker is still registered. Clearing the slot afterwards
    // keeps the registration from reaching past this test.
    void TearDown() override
    {
        array->Release();
        SetComputerObjectMaker(ComputerMakerKind::Image, nullptr);
    }

    // A session (optionally with a password verifier), a disk and a volume.
    void Build(const char* password = nullptr, bool twoSessions = false)
    {
        uint8_t key[40] = {};
        std::vector<InfoValue> session = SessionInfos(100);
        session.push_back(Text(DI_COMP_DESCR, u"nightly"));
        if (password != nullptr) {
            // Two derivations are made from one password. The verifier uses the key derived with
            // length -1, while the frames use a key derived with the terminator counted, so a
            // password of 6 characters is passed as 7 bytes. The verifier has to be made before
            // the second key overwrites the first.
            DeriveFrameKey(password, -1, key);
            uint8_t verifier[kImagePasswordVerifierSize];
            MakeImagePasswordVerifier(key, verifier);
            session.push_back(Bytes(DI_COMP_IMG_VERIFIER, std::vector<uint8_t>(verifier, verifier + sizeof verifier)));
            uint8_t zeroTerminated[40];
            std::string withZero = std::string(password) + '\0';
            DeriveFrameKey(withZero.data(), ptrdiff_t(withZero.size()), zeroTerminated);
            std::memcpy(key, zeroTerminated, 40);  // frames are read with the zero counted
        }
        // DI_COMPUTERS and DI_PARENTS name objects by the first field, the importer index, not by
        // the object number beside it. The volume's parent {1} is therefore the disk, although the
        // session has object number 1.
        std::vector<FixtureObject> objects = {
            {0, 1, 0, session},
            {1,
             2,
             0,
             {Dword(DI_OBJ_TYPE, 16), Dword(DI_FLAGS, 0x800), List(DI_COMPUTERS, {0}), Qword(DI_SIZE, 1 << 20),
              Text(DI_NAME, u"Disk")}},
            {2,
             3,
             0x90,
             {Dword(DI_OBJ_TYPE, 17), Dword(DI_FLAGS, 0x800), List(DI_COMPUTERS, {twoSessions ? 3u : 0u}),
              List(DI_PARENTS, {1}), Qword(DI_SIZE, 4096), Text(DI_NAME, u"Volume")}},
        };
        // Index 3 is the one the volume's computer list names in this case, so the disk belongs to
        // the first session and the volume to the second.
        if (twoSessions) objects.push_back({3, 4, 0, SessionInfos(200)});
        ASSERT_TRUE(BuildImageFile(path, objects, key));
    }

    IRInfosRW* ComputerInfos(const char16_t* account = nullptr)
    {
        const std::u16string wide(path.begin(), path.end());
        IRInfosRW* infos = CreateImageComputerInfos(wide.c_str(), nullptr);
        // The size counts the terminator, so "sesame" is stored as 14 bytes. An empty account
        // still sets an info of 2 bytes, which differs from nullptr, where the info stays absent.
        if (account != nullptr)
            infos->SetInfo(DI_COMP_ACCOUNT, CBufRef(account, uint32_t((std::u16string(account).size() + 1) * 2)), 0, 0);
        return infos;
    }

    // Takes over the caller's reference and gives it back whether or not the drive was added, so
    // callers must not use the infos afterwards.
    int32_t Add(IRInfosRW* infos, uint32_t* status)
    {
        const int32_t index = array->SetDrive(infos, -1, status);
        infos->Release();
        return index;
    }

    // The drives, partitions and volumes of the image (sessions and the
    // computer, which takes its session's infos when folded, left out).
    std::vector<int32_t> ImageObjects()
    {
        std::vector<int32_t> found;
        for (uint32_t i = 0; i < array->GetCount(); ++i) {
            if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
            if (infos && infos->GetInfoSize(DI_IMG_OBJ_NUM) != kInfoSizeAbsent &&
                infos->GetInfoSize(DI_COMPUTER_TYPE) == kInfoSizeAbsent)
                found.push_back(int32_t(i));
        }
        return found;
    }

    // Reads the id straight from the file with a separate reader, which gives the tests an
    // expected value that did not pass through the array.
    uint64_t ArchiveId()
    {
        ImgStatus status;
        const std::u16string wide(path.begin(), path.end());
        CRArchiveReader* reader = CreateArchiveReader(&status, CreateImgFsGetFiles(nullptr, wide.c_str()), nullptr);
        ArchiveInfo info;
        reader->GetArchiveInfo(&info);
        delete reader;
        return info.archiveId;
    }
};

TEST_F(ImageComputerTest, TheInfosOfAnImageComputer)
{
    IRInfosRW* infos = CreateImageComputerInfos(u"/x/disk.ksm", nullptr);
    ASSERT_NE(infos, nullptr);
    EXPECT_EQ(Dw(infos, DI_OBJ_TYPE), 8u);
    EXPECT_EQ(Dw(infos, DI_FLAGS), 0x890u);
    EXPECT_EQ(Dw(infos, DI_COMPUTER_TYPE), 3u);
    // The path has 11 characters, and with its terminator that makes 12 * 2 = 24 bytes.
    EXPECT_EQ(infos->GetInfoSize(DI_OS_OBJ_NAME), 24u);
    EXPECT_EQ(infos->GetInfoSize(DI_COMP_IMG_CALLBACK), kInfoSizeAbsent);
    infos->Release();
}

TEST_F(ImageComputerTest, ASingleSessionImageFoldsIntoTheComputer)
{
    Build();
    // Starting from 1 proves that the zero checked below was written by the call.
    uint32_t status = 1;
    const int32_t computer = Add(ComputerInfos(), &status);
    ASSERT_GE(computer, 0);
    EXPECT_EQ(status, 0u);
    const std::vector<int32_t> objects = ImageObjects();
    ASSERT_EQ(objects.size(), 2u) << "the session is folded into the image computer";
    for (int32_t i : objects) {
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, i, IID_IRInfos)));
        // In the file these objects name the session by importer index. After folding, the list
        // must hold the array index of the computer instead.
        EXPECT_EQ(ListOf(infos.get(), DI_COMPUTERS), std::vector<uint32_t>{uint32_t(computer)});
    }
    if_ptr<IRInfos> own(static_cast<IRInfos*>(array->GetObject(nullptr, computer, IID_IRInfos)));
    uint64_t id = 0;
    QueryInfoQword(own.get(), DI_COMP_IMG_UID, id);
    EXPECT_EQ(id, ArchiveId());
    EXPECT_EQ(ListOf(own.get(), DI_COMP_IMG_SESSIONS), std::vector<uint32_t>{100});
    // "nightly" with its terminator takes 8 * 2 = 16 bytes. Only the session carries this text in
    // the file, so its presence here shows that the session's infos reached the computer.
    EXPECT_EQ(own->GetInfoSize(DI_COMP_DESCR), 16u);

    // A later enumeration reuses the open image, opens nothing again, adds
    // nothing and keeps the archive id.
    if_ptr<IRComputerImgFramed> framed(
        static_cast<IRComputerImgFramed*>(array->GetObject(nullptr, computer, IID_IRComputerImgFramed)));
    ASSERT_TRUE(framed);
    CRFramedImageDataRead* data = framed->GetImageData();
    ASSERT_NE(data, nullptr);
    if_ptr<IRComputerInt> control(static_cast<IRComputerInt*>(array->GetObject(nullptr, computer, IID_IRComputerInt)));
    ASSERT_TRUE(control);
    const uint32_t count = array->GetCount();
    EXPECT_TRUE(control->Refresh(0));
    EXPECT_EQ(framed->GetImageData(), data);
    EXPECT_EQ(array->GetCount(), count);
    // Cleared so that the value from the first query cannot satisfy the check.
    id = 0;
    QueryInfoQword(own.get(), DI_COMP_IMG_UID, id);
    EXPECT_EQ(id, ArchiveId()) << "not 0 on a later enumeration";
}

TEST_F(ImageComputerTest, TwoSessionsBecomeComputersUnderTheImage)
{
    Build(nullptr, true);
    uint32_t status = 1;
    const int32_t computer = Add(ComputerInfos(), &status);
    ASSERT_GE(computer, 0);
    uint32_t sessions = 0;
    for (uint32_t i = 0; i < array->GetCount(); ++i) {
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
        // The image computer has type 3 as well, so it is left out by its index to count the
        // sessions alone.
        if (infos && int32_t(i) != computer && Dw(infos.get(), DI_COMPUTER_TYPE) == 3) {
            ++sessions;
            EXPECT_EQ(ListOf(infos.get(), DI_COMPUTERS), std::vector<uint32_t>{uint32_t(computer)});
        }
    }
    EXPECT_EQ(sessions, 2u);
    if_ptr<IRInfos> own(static_cast<IRInfos*>(array->GetObject(nullptr, computer, IID_IRInfos)));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(ListOf(own.get(), DI_COMP_IMG_SESSIONS), (std::vector<uint32_t>{100, 200}));
}

struct PasswordTry {
    const char16_t* account;
    uint32_t status;
};

TEST_F(ImageComputerTest, AWrongOrMissingPasswordAddsNothing)
{
    // The hex escape ends after e9 because the following s is not a hex digit.
    Build("s\xe9same");  // the ANSI bytes of the account below
    // The accepted password has to come last. All tries share one array, and the objects it adds
    // would break the check for an empty list in any try after it.
    const PasswordTry tries[] = {{nullptr, kStatusInvalidPassword},
                                 {u"sesame", kStatusInvalidPassword},
                                 {u"", kStatusInvalidPassword},
                                 {u"s\u00e9same", 0}};
    for (const PasswordTry& t : tries) {
        const uint32_t before = array->GetCount();
        uint32_t status = 1;
        const int32_t index = Add(ComputerInfos(t.account), &status);
        EXPECT_EQ(status, t.status);
        if (t.status != 0) {
            EXPECT_EQ(index, -1);
            EXPECT_TRUE(ImageObjects().empty());
            (void)before;
        } else {
            EXPECT_GE(index, 0);
            EXPECT_EQ(ImageObjects().size(), 2u);
        }
    }
}

TEST_F(ImageComputerTest, OpeningFailuresAreTheAttachStatus)
{
    Build();
    uint32_t status = 0;
    IRInfosRW* noPath = CreateImageComputerInfos(nullptr, nullptr);
    EXPECT_EQ(Add(noPath, &status), -1);
    EXPECT_EQ(status, 0x120000u);

    IRInfosRW* twoComputers = ComputerInfos();
    const uint32_t use = 3;
    SetInfoDword(twoComputers, DI_IMAGE_USE_VFS, &use);
    // The list names two computers where the choice of a file system needs one to be settled. The
    // computer itself is still added, but without any objects from the image.
    const uint32_t computers[2] = {0, 0};
    twoComputers->SetInfo(DI_COMPUTERS, CBufRef(computers, sizeof computers), 0, 0);
    status = 1;
    EXPECT_GE(Add(twoComputers, &status), 0) << "the file system choice failed: status 0";
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(ImageObjects().empty());

    const std::string missing = path + ".none";
    const std::u16string wide(missing.begin(), missing.end());
    // Reset to 0 here, so a nonzero value afterwards must come from the failed open.
    status = 0;
    EXPECT_EQ(Add(CreateImageComputerInfos(wide.c_str(), nullptr), &status), -1);
    EXPECT_NE(status, 0u) << "the archive reader's status";
}

}  // namespace
