/*
 * Builds small framed images in memory, runs ImportImageObjects over them and checks the
 * properties the importer ends up holding: the added session, the marks that pass from data to
 * parents, and what a damaged info frame leaves behind. The session tests call the stamp, password
 * and verifier functions directly, on infos made by CreateDynInfos or on raw key material. Has, Dw
 * and Name turn a property into a plain value, so that an expectation fits on one line.
 */
#include <cstring>
#include <string>
#include <vector>

#include "engine/images/gost.h"
#include "engine/images/image_objects_import.h"
#include "engine/images/image_sessions.h"
#include "engine/images/tests/image_fixture.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/info_accessors.h"
#include <gtest/gtest.h>

using namespace img_test;

namespace {

// A property stored with no bytes still counts as present; only kInfoSizeAbsent means missing. A
// null object answers false too, so EXPECT_FALSE on Has cannot tell an unmarked object from a
// missing one.
bool Has(IRInfos* infos, InfoId id) { return infos != nullptr && infos->GetInfoSize(id) != kInfoSizeAbsent; }

// The result starts at 0xDEADBEEF, a value no test expects, so a query that leaves it alone fails
// the comparison instead of passing as 0.
uint32_t Dw(IRInfos* infos, InfoId id)
{
    uint32_t v = 0xDEADBEEF;
    QueryInfoDword(infos, id, v);
    return v;
}

// Stops at the first zero or at GetCount, whichever comes first, so a stored terminator does not
// end up in the string that is compared.
std::u16string Name(IRInfos* infos)
{
    CWideCharArray text;
    ReadStringProperty(text, infos, DI_NAME);
    std::u16string s;
    for (uint32_t i = 0; i < text.GetCount() && *text.ItemAt(i) != 0; ++i) s += *text.ItemAt(i);
    return s;
}

// The objects of an image, imported.
struct Imported {
    // The archive is handed this vector's address, so the buffer has to outlive the reader; the
    // destructor body deletes the reader before the members go.
    std::vector<uint8_t> bytes;
    CRFramedImageDataReaderImp* data = nullptr;
    CRInfosImporter importer{4096};
    CADynArray<uint32_t> sessions;

    explicit Imported(const std::vector<FixtureObject>& objects) : bytes(BuildImage(objects))
    {
        ImgStatus status;
        static const uint8_t key[40] = {};
        data = CreateImageDataReader(&status, new MemoryArchive(&bytes), key);
        EXPECT_NE(data, nullptr) << std::hex << status.code;
        ImportImageObjects(data, &importer, data->GetCodingSettings(), &sessions);
    }
    ~Imported() { delete data; }
    IRInfosRW* At(uint32_t i) { return importer.FindInfos(i); }
};

TEST(ImageObjects, AnObjectWithASparseIndexBecomesAReadOnlyImageObject)
{
    Imported image({{0, 4, 0x91, {Dword(DI_OBJ_TYPE, 17), Dword(DI_FLAGS, 0x8D02), Dword(DI_IMG_OBJ_NUM, 99)}}});
    IRInfosRW* object = image.At(0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Dw(object, DI_IMG_OBJ_NUM), 4u) << "the stale number is replaced";
    EXPECT_EQ(Dw(object, DI_IMG_IO_OBJ_TYPE), 3u);
    EXPECT_EQ(Dw(object, DI_ACCESS_MODE), 1u);
    // 0x8D02 without the 0x8D00 bits is 0x2, and with 0x5 it becomes 0x7, so the stored 0x2
    // survives the import.
    EXPECT_EQ(Dw(object, DI_FLAGS), 0x7u) << "0x8D00 cleared, 0x5 set";
    ASSERT_EQ(image.sessions.Count(), 1u) << "the default session";
    IRInfosRW* session = image.At(image.sessions[0]);
    EXPECT_EQ(image.sessions[0], 1u);
    EXPECT_EQ(Name(session), u"Session");
    EXPECT_EQ(Dw(session, DI_COMP_IMG_SESSIONS), 0u);
    EXPECT_EQ(Dw(session, DI_COMPUTER_TYPE), 3u);
    EXPECT_EQ(Dw(session, DI_FLAGS), 0x8F0u);
}

TEST(ImageObjects, MarksClimbFromDataThroughParentsWithoutCompleteData)
{
    // 0 computer, 1 disk, 2 partition, 3 volume with data, 4 a disk with its
    // own data and a partition with data, 5 that partition; 6 a disk with
    // data only.
    Imported image({
        {0, 10, 0, {Dword(DI_OBJ_TYPE, 8), Dword(DI_COMPUTER_TYPE, 1)}},
        {1, 11, 0, {Dword(DI_OBJ_TYPE, 16), List(DI_PARENTS, {0})}},
        {2, 12, 0, {Dword(DI_OBJ_TYPE, 32), List(DI_PARENTS, {1})}},
        {3, 13, 0x90, {Dword(DI_OBJ_TYPE, 17), List(DI_PARENTS, {2})}},
        {4, 14, 0x92, {Dword(DI_OBJ_TYPE, 16), List(DI_PARENTS, {0})}},
        {5, 15, 0x90, {Dword(DI_OBJ_TYPE, 32), List(DI_PARENTS, {4})}},
        {6, 16, 0x90, {Dword(DI_OBJ_TYPE, 16), List(DI_PARENTS, {0})}},
    });
    // Object 3 has data and 2 does not, so 2 is marked; the climb goes on to 1, which has none
    // either, and ends at computer 0.
    for (uint32_t i : {1u, 2u}) {
        EXPECT_TRUE(Has(image.At(i), DI_IMG_IO_LIMITED)) << i;
        EXPECT_TRUE(Has(image.At(i), DI_IMG_IO_CHILDREN)) << i;
        EXPECT_EQ(Dw(image.At(i), DI_ACCESS_MODE), 1u) << i;
    }
    EXPECT_FALSE(Has(image.At(0), DI_IMG_IO_CHILDREN)) << "a computer is never marked";
    EXPECT_FALSE(Has(image.At(4), DI_IMG_IO_CHILDREN)) << "a parent with its own data";
    EXPECT_FALSE(Has(image.At(3), DI_IMG_IO_LIMITED));
    EXPECT_EQ(Dw(image.At(6), DI_FLAGS) & 0x5, 0x4u) << "a disk with data gets 0x4, not 0x1";
    EXPECT_EQ(Dw(image.At(5), DI_FLAGS) & 0x5, 0x5u) << "a partition with data gets both";
    EXPECT_EQ(Dw(image.At(3), DI_IMG_IO_OBJ_TYPE), 1u);
    EXPECT_EQ(Dw(image.At(4), DI_IMG_IO_OBJ_TYPE), 1u) << "a MAC index is plain data too";
}

TEST(ImageObjects, ComputersOfTypeThreeWithAStampAreTheSessions)
{
    Imported image({
        {0, 1, 0, {Dword(DI_OBJ_TYPE, 8), Dword(DI_COMPUTER_TYPE, 3), Dword(DI_COMP_IMG_SESSIONS, 100)}},
        {1, 2, 0, {Dword(DI_OBJ_TYPE, 8), Dword(DI_COMPUTER_TYPE, 3)}},
        {2, 3, 0, {Dword(DI_OBJ_TYPE, 8), Dword(DI_COMPUTER_TYPE, 3), Dword(DI_COMP_IMG_SESSIONS, 200)}},
        {3, 4, 0x90, {Dword(DI_OBJ_TYPE, 17), List(DI_COMPUTERS, {0})}},
    });
    // Object 1 has the type but no stamp, so it is passed over and the list holds indices 0 and 2.
    // With real sessions found, no default one is added.
    ASSERT_EQ(image.sessions.Count(), 2u);
    EXPECT_EQ(image.sessions[0], 0u);
    EXPECT_EQ(image.sessions[1], 2u);
    EXPECT_FALSE(Has(image.At(0), DI_IMG_IO_OBJ_TYPE));
    EXPECT_EQ(Dw(image.At(3), DI_FLAGS) & 0x5, 0x5u);
}

TEST(ImageObjects, UnreadableInfoFramesAreSkipped)
{
    std::vector<uint8_t> bytes = BuildImage({{0, 4, 0x90, {Dword(DI_OBJ_TYPE, 17)}}});
    bytes[20] ^= 0xFF;  // inside the first info frame
    ImgStatus status;
    const uint8_t key[40] = {};
    CRFramedImageDataReaderImp* data = CreateImageDataReader(&status, new MemoryArchive(&bytes), key);
    ASSERT_NE(data, nullptr);
    CRInfosImporter importer(4096);
    CADynArray<uint32_t> sessions;
    ImportImageObjects(data, &importer, data->GetCodingSettings(), &sessions);
    // Had the object been imported, it would take index 0 and push the default session to 1, as in
    // the first test; an empty index 1 shows that it was dropped.
    EXPECT_EQ(importer.FindInfos(1), nullptr);
    ASSERT_EQ(sessions.Count(), 1u) << "only the default session";
    delete data;
}

TEST(ImageSessions, StampZeroIsTheStartOf1970)
{
    IRInfosRW* infos = CreateDynInfos();
    SetSessionStamp(infos, 0);
    EXPECT_EQ(Name(infos), u"01/01/1970 00:00:00");
    SetSessionStamp(infos, 1700000000);
    EXPECT_EQ(Name(infos), u"11/14/2023 22:13:20");
    EXPECT_EQ(Dw(infos, DI_COMP_IMG_SESSIONS), 1700000000u);
    // A null object has to be tolerated; the call only needs to return.
    SetSessionStamp(nullptr, 1);
    infos->Release();
}

struct PasswordCase {
    const char* name;
    const char* stored;  // password whose material is stored; null: none
    int verifier;        // 0 none, 40 the material, 56 the one-way verifier, 12 an unknown size
    bool keyCheck;
    const char* tried;  // null: no password
    bool withZero;
    bool expected;
};

TEST(ImageSessions, PasswordsAreCheckedAgainstEveryVerifier)
{
    const PasswordCase cases[] = {
        {"no verifiers, no password", nullptr, 0, false, nullptr, false, true},
        {"no verifiers, any password", nullptr, 0, false, "x", false, true},
        {"material, right", "secret", 40, false, "secret", false, true},
        {"material, right with its zero", "secret", 40, false, "secret", true, true},
        {"material, wrong", "secret", 40, false, "Secret", false, false},
        {"material, none", "secret", 40, false, nullptr, false, false},
        {"one-way, right", "secret", 56, false, "secret", true, true},
        {"one-way, wrong", "secret", 56, false, "secreT", true, false},
        {"unknown size", "secret", 12, false, "secret", false, false},
        {"key check, right", "pw", 0, true, "pw", true, true},
        {"key check, wrong", "pw", 0, true, "px", true, false},
        {"both, right", "pw", 40, true, "pw", false, true},
    };
    for (const PasswordCase& c : cases) {
        IRInfosRW* session = CreateDynInfos();
        if (c.stored != nullptr) {
            uint8_t material[40];
            DeriveFrameKey(c.stored, -1, material);
            if (c.verifier == 40) {
                session->SetInfo(DI_COMP_IMG_VERIFIER, CBufRef(material, 40), 0, 0);
            } else if (c.verifier == 56) {
                uint8_t verifier[kImagePasswordVerifierSize];
                ASSERT_TRUE(MakeImagePasswordVerifier(material, verifier));
                session->SetInfo(DI_COMP_IMG_VERIFIER, CBufRef(verifier, sizeof verifier), 0, 0);
            } else if (c.verifier == 12) {
                // This is a truncated copy of the right material: even the right password is
                // refused, since a verifier of unfamiliar size must not count as a match.
                session->SetInfo(DI_COMP_IMG_VERIFIER, CBufRef(material, 12), 0, 0);
            }
            if (c.keyCheck) {
                const uint8_t magic[4] = {0x33, 0xDA, 0x54, 0xD7};
                uint8_t check[4];
                // The first 8 bytes of the material go in as the synchro and the other 32 as the
                // key. Only the first two enciphered bytes are kept, low byte first: 0x34, 0x12
                // would be stored as 0x1234.
                GostGammaCrypt(magic, check, 4, material, material + 8);
                const uint16_t stored = uint16_t(check[0] | check[1] << 8);
                session->SetInfo(DI_COMP_IMG_KEY_CHECK, CBufRef(&stored, 2), 0, 0);
            }
        }
        std::string tried = c.tried != nullptr ? c.tried : "";
        const size_t length = tried.size() + (c.withZero ? 1 : 0);
        EXPECT_EQ(
            CheckImagePassword(session, c.tried != nullptr ? reinterpret_cast<const uint8_t*>(tried.c_str()) : nullptr,
                               c.tried != nullptr ? length : 0),
            c.expected)
            << c.name;
        session->Release();
    }
    // No session at all is refused, unlike a session without verifiers, which accepts whatever is
    // tried.
    EXPECT_FALSE(CheckImagePassword(nullptr, nullptr, 0));
}

TEST(ImageSessions, TheVerifierIsSaltedAndCountsItsIterations)
{
    uint8_t material[40];
    DeriveFrameKey("pw", -1, material);
    uint8_t a[kImagePasswordVerifierSize], b[kImagePasswordVerifierSize];
    ASSERT_TRUE(MakeImagePasswordVerifier(material, a));
    ASSERT_TRUE(MakeImagePasswordVerifier(material, b));
    // The same material gives two results whose 16 bytes from offset 8 differ; the iteration count
    // sits in the 4 bytes before them.
    EXPECT_NE(0, std::memcmp(a + 8, b + 8, 16)) << "a fresh salt each time";
    uint32_t iterations;
    std::memcpy(&iterations, a + 4, 4);
    EXPECT_GE(iterations, 600000u);
}

TEST(ImageSessions, PasswordTextsGoToTheAnsiCodePageWithTheirZero)
{
    ImagePasswordBytes plain(u"p\u00e4ss");
    // Four characters give four bytes plus the zero, and the second one takes a single byte, 0xE4,
    // not the two it has in UTF-8.
    ASSERT_EQ(plain.Length(), 5u);
    EXPECT_EQ(plain.Bytes()[1], 0xE4);
    EXPECT_EQ(plain.Bytes()[4], 0);
    ImagePasswordBytes missing(u"\u4e2d\u6587");
    // Each character the code page lacks becomes one question mark, so two of them and the zero
    // make 3 bytes.
    ASSERT_EQ(missing.Length(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(missing.Bytes())), "??") << "such passwords collide";
    ImagePasswordBytes empty(u"");
    EXPECT_EQ(empty.Length(), 0u);
}

}  // namespace
