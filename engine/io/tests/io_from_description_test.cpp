#include "engine/io/io_from_description.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/io/image_openers.h"
#include "engine/io/memory_io.h"
#include "engine/io/tests/io_test_support.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/info_accessors.h"
#include "platform/win32/tests/file_api_test_support.h"

namespace {

using file_test::TempFolder;
using file_test::W;
using file_test::WriteText;

// Which opener was asked; each answers a small memory object named by its
// first byte, so the test sees that the opener's answer comes back as it
// is.
std::vector<std::string> g_calls;
uint8_t g_bytes[5] = {'N', 'I', 'T', 'L', 'M'};

IRIO* Answer(const char* name, uint8_t* byte, bool null)
{
    g_calls.push_back(name);
    return null ? nullptr : CreateMemRefIo(CBufRef(byte, 1), false);
}

bool g_nullAnswers = false;

IRIO* Nt(IRInfos*, void*) noexcept { return Answer("nt", &g_bytes[0], g_nullAnswers); }
IRIO* Ios(IRInfos*, void*) noexcept { return Answer("ios", &g_bytes[1], g_nullAnswers); }
IRIO* Int13(IRInfos*, void*) noexcept { return Answer("int13", &g_bytes[2], g_nullAnswers); }
IRIO* Log(IRInfos*, void*) noexcept { return Answer("log", &g_bytes[3], g_nullAnswers); }
IRIO* Image(IRInfos*, void*) noexcept { return Answer("image", &g_bytes[4], g_nullAnswers); }

uint8_t ExpectedByte(const std::string& opener)
{
    const char* names[] = {"nt", "ios", "int13", "log", "image"};
    for (int i = 0; i < 5; ++i)
        if (opener == names[i]) return g_bytes[i];
    return 0;
}

constexpr uint32_t kAbsent = 0xFFFFFFFF;

struct Description {
    const char* what;
    uint32_t objectType;  // kAbsent: not stored
    uint32_t osDriveType;
    bool imageObject;
    bool osName;
    bool hbw9;
    bool int13;
    bool logNum;
    const char* opener;  // expected; "virtual" for CreateVirtualObjectIo
};

class IoFromDescriptionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const DriveOpeners drives{&Nt, &Ios, &Int13, &Log, nullptr};
        SetDriveOpeners(&drives);
        const ImageOpeners images{&Image, nullptr, nullptr};
        SetImageOpeners(&images);
        g_calls.clear();
        g_nullAnswers = false;
    }
    void TearDown() override
    {
        SetDriveOpeners(nullptr);
        SetImageOpeners(nullptr);
    }

    static IRInfosRW* Build(const Description& d)
    {
        IRInfosRW* infos = CreateDynInfos();
        const uint32_t one = 1;
        // Every set also describes an empty object, which the virtual
        // objects build as a filled one: so a rule that applies is seen to
        // come first, and the virtual path is seen when none does.
        const uint64_t size = 1;
        SetInfoQword(infos, DI_PART_SIZE, &size);
        infos->SetInfo(DI_IS_EMPTY_OBJ, CBufRef(), 0, 0);
        if (d.objectType != kAbsent) SetInfoDword(infos, DI_OBJ_TYPE, &d.objectType);
        if (d.osDriveType != kAbsent) SetInfoDword(infos, DI_OS_DRIVE_TYPE, &d.osDriveType);
        if (d.imageObject) SetInfoDword(infos, DI_IMG_OBJ_NUM, &one);
        if (d.osName) {
            const std::u16string name = u"/dev/null";
            infos->SetInfo(DI_OS_OBJ_NAME, CBufRef(name.c_str(), uint32_t((name.size() + 1) * 2)), 0, 0);
        }
        if (d.hbw9) SetInfoDword(infos, DI_W9X_HBW9_NUM, &one);
        if (d.int13) SetInfoDword(infos, DI_INT13_DEV_NUM, &one);
        if (d.logNum) SetInfoDword(infos, DI_W9X_LOG_NUM, &one);
        return infos;
    }
};

TEST_F(IoFromDescriptionTest, TheFirstRuleThatAppliesPicksTheOpener)
{
    const Description cases[] = {
        {"image object of any type", 16, kAbsent, true, true, false, false, false, "image"},
        {"image object without type", kAbsent, kAbsent, true, false, false, false, false, "image"},
        {"physical drive by name", 16, kAbsent, false, true, true, true, false, "nt"},
        {"volume by name", 17, 3, false, true, false, false, true, "nt"},
        {"physical drive by 9x number", 16, kAbsent, false, false, true, true, false, "ios"},
        {"volume by 9x number", 17, 2, false, false, true, false, true, "ios"},
        {"physical drive by INT 13h", 16, kAbsent, false, false, false, true, false, "int13"},
        {"removable 9x logical drive", 17, 2, false, false, false, false, true, "log"},
        {"unknown drive type 9x logical drive", 17, kAbsent, false, false, false, false, true, "log"},
        {"fixed 9x logical drive", 17, 3, false, false, false, false, true, "virtual"},
        {"CD 9x logical drive", 17, 5, false, false, false, false, true, "virtual"},
        {"INT 13h number on a volume", 17, 2, false, false, false, true, false, "virtual"},
        {"logical number on a physical drive", 16, kAbsent, false, false, false, false, true, "virtual"},
        {"RAID set", 34, kAbsent, false, true, true, true, true, "virtual"},
    };
    for (const Description& d : cases) {
        SCOPED_TRACE(d.what);
        g_calls.clear();
        IRInfosRW* infos = Build(d);
        IRIO* io = CreateIoFromInfos(infos, nullptr);
        const bool isVirtual = std::string(d.opener) == "virtual";
        EXPECT_EQ(g_calls, isVirtual ? std::vector<std::string>{} : std::vector<std::string>{d.opener});
        ASSERT_NE(io, nullptr);
        uint8_t byte = 0xEE;
        EXPECT_EQ(io->Read(&byte, 0, 1, nullptr), 1u);
        if (!isVirtual) {
            EXPECT_EQ(byte, ExpectedByte(d.opener));
        }
        io->Release();
        infos->Release();
    }
}

TEST_F(IoFromDescriptionTest, AnOpenersNullIsFinal)
{
    g_nullAnswers = true;
    // The NT opener refuses; the 9x openers the set also names are not
    // tried.
    const Description d{"drive", 16, kAbsent, false, true, true, true, false, "nt"};
    IRInfosRW* infos = Build(d);
    EXPECT_EQ(CreateIoFromInfos(infos, nullptr), nullptr);
    EXPECT_EQ(g_calls, std::vector<std::string>{"nt"});
    infos->Release();
}

TEST_F(IoFromDescriptionTest, EmptyNullAndUnregistered)
{
    EXPECT_EQ(CreateIoFromInfos(nullptr, nullptr), nullptr);
    EXPECT_TRUE(g_calls.empty());

    // An empty set goes to the virtual objects, which know nothing to build
    // from it.
    IRInfosRW* empty = CreateDynInfos();
    EXPECT_EQ(CreateIoFromInfos(empty, nullptr), nullptr);
    EXPECT_TRUE(g_calls.empty());
    empty->Release();

    // Without the drive subsystem a drive description opens nothing.
    SetDriveOpeners(nullptr);
    const Description d{"drive", 16, kAbsent, false, true, false, false, false, "nt"};
    IRInfosRW* drive = Build(d);
    EXPECT_EQ(CreateIoFromInfos(drive, nullptr), nullptr);
    EXPECT_TRUE(g_calls.empty());
    drive->Release();
}

TEST_F(IoFromDescriptionTest, AnOsFileOpensAsTheFileItNames)
{
    TempFolder dir;
    const std::string path = dir / "f.bin";
    WriteText(path, "described bytes");
    IRInfosRW* infos = CreateObjInfos(kObjTypeOsFile, 0, nullptr);
    const uint32_t mode = 1;
    SetInfoDword(infos, DI_ACCESS_MODE, &mode);
    const std::u16string name = W(path);
    infos->SetInfo(DI_OS_OBJ_NAME, CBufRef(name.c_str(), uint32_t((name.size() + 1) * 2)), 0, 0);
    IRIO* io = CreateIoFromInfos(infos, nullptr);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->GetSize(), 15);
    const std::vector<uint8_t> bytes = io_test::ReadAll(io, 0, 15);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "described bytes");
    EXPECT_EQ(io->GetAccessMode(), 1u);
    io->Release();
    // The same description through the drive subsystem's entry point.
    IRIO* again = CreateFileObjForInfos(infos);
    ASSERT_NE(again, nullptr);
    again->Release();
    infos->Release();
    EXPECT_TRUE(g_calls.empty());
}

}  // namespace
