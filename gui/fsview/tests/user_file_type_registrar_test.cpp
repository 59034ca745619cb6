/*
 * Drives user-defined file types from XML through the registrar into the engine's file type
 * registry, then checks the result by registry lookups, signature matches and scans of in-memory
 * disks. The registry, the scan handler database and the registrar are shared by the whole
 * process, so the fixture resets them before each test and puts the built-in types back after it.
 * A typical test writes XML to a scratch file, registers it, looks the type up by its id with the
 * top bit set, and compares the type count with the built-in count taken at set-up. Registering
 * again, successfully or not, must first drop the user types of the previous registration.
 */
#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_recognizer.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/scan/drive_scanner.h"
#include "engine/scan/file_type_array.h"
#include "engine/scan/file_types_scanner.h"
#include "engine/objects/if_ptr.h"
#include "engine/scan/tests/scan_test_support.h"

#include "gui/app/param_store.h"
#include "gui/app/known_file_types_store.h"
#include "gui/fsview/user_file_type_registrar.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstring>
#include <random>

#include "testsupport/scratch_dir.h"

namespace {

using namespace FileTypeParser;

// The XML says id 50001; the registered type is found under that number with the top bit set, so
// the bare 50001 would not find it.
constexpr uint32_t kUserId = 50001u | 0x80000000u;

class UserFileTypeRegistrarTest : public ::testing::Test {
protected:
    // Order matters: the registry is emptied first, then the registrar refills it with the
    // built-in types, and only then is the baseline counted. A user type left in at that point
    // would shift each later comparison with builtinCount.
    void SetUp() override
    {
        GetScanHandlerDatabase().ClearForTest();
        RegisterFileTypesScanHandler();
        ResetFileTypeRegistryForTest();
        registrar().resetToBuiltinFileTypes();
        builtinCount = typeCount();
        // Guards the baseline itself: with an almost empty registry the later count comparisons
        // would pass without proving anything.
        ASSERT_GT(builtinCount, 100u);
    }
    void TearDown() override
    {
        GetScanHandlerDatabase().ClearForTest();
        ResetFileTypeRegistryForTest();
        registrar().resetGroups();
        // The built-in file types back, as a started engine has them: a
        // later detailed scan of the process found no pictures without.
        EXPECT_TRUE(RegisterFileTypeGroups());
        EXPECT_TRUE(RegisterBuiltinFileTypes());
    }
    static CUserFileTypeRegistrar& registrar() { return CUserFileTypeRegistrar::instance(); }
    // Walks the registry with a cursor that starts at 0 and is advanced by NextFileType until it
    // returns false, so the count covers built-in and user types together.
    static uint32_t typeCount()
    {
        uint32_t id = 0, count = 0;
        uint64_t cursor = 0;
        while (NextFileType(&id, &cursor)) ++count;
        return count;
    }
    // WriteOnly truncates, so writing the same name again replaces the old content. The QFile
    // closes when the function returns, which puts the bytes on disk before the caller hands the
    // path on.
    VirtualPathPtr write(const char* name, const QByteArray& xml) const
    {
        const QString path = QString::fromStdString(dir.File(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml);
        return VirtualPath::make(path);
    }
    // Reuses one file name, so a second call in a test overwrites the first XML and registers from
    // the same path.
    bool registerXml(const QByteArray& xml) { return registrar().registerUserFileTypes(write("types.xml", xml)); }

    testsupport::ScratchDir dir{"qm-user-types"};
    uint32_t builtinCount = 0;
};

// In this raw string the \x01\x02 stays as backslash text; the signature parser has to turn it
// into two bytes. The pattern is therefore 10 bytes long: 8 letters plus 2.
const char kScanType[] = R"(<FileTypeList version="2.0">
 <FileType id="50001" group="Scans" description="Quill scan" extension="qsc" features="">
  <Begin combine="AND"><Signature offset="0">QMUSRSIG\x01\x02</Signature></Begin>
 </FileType>
</FileTypeList>)";

// The user type's ids found by a detailed scan of the bytes.
std::vector<int64_t> foundAt(const std::vector<uint8_t>& bytes, uint32_t typeId)
{
    // Each call builds a fresh scan object, so the result depends on the types registered at this
    // moment and not on an earlier scan.
    if_ptr<IRIO> io(new scan_tests::CTestIo(bytes));
    if_ptr<IRInterface> object(CreateDriveRecognize(nullptr));
    if_ptr<IRScanning> scanning(scan_tests::Part<IRScanning>(object.get(), IID_IRScanning));
    EXPECT_TRUE(scanning->ScanObject(io.get(), 0, -1, kScannerKindFileTypes, nullptr, nullptr));
    if_ptr<IRScanItems> items(scan_tests::Part<IRScanItems>(object.get(), IID_IRScanItems));
    std::vector<int64_t> offsets;
    CScanGroupInt* group = items->FindGroup(kFileTypeGroupId);
    // No file type group means the scan found no typed file, which counts as an empty result and
    // not as a failure.
    if (group == nullptr) return offsets;
    for (uint32_t i = 0; i < group->GetCount(); ++i) {
        uint8_t info[kFileTypeInfoSize];
        EXPECT_TRUE(group->GetItemInfo(i, CBufRef(info, sizeof info)));
        uint32_t type = 0;
        // The type id is the first four bytes of the item info; memcpy reads it without assuming
        // the byte buffer is aligned for a uint32_t.
        std::memcpy(&type, info, 4);
        if (type == typeId) offsets.push_back(group->GetItemOffset(i));
    }
    return offsets;
}

TEST_F(UserFileTypeRegistrarTest, ADetailedScanFindsTheUserTypeUntilTheReset)
{
    // A fixed seed gives the same noise on each run, so a chance match cannot come and go.
    std::mt19937 random(47);
    std::vector<uint8_t> image(4u << 20);
    for (auto& b : image) b = uint8_t(random());
    std::vector<int64_t> planted;
    // 4 MiB is 8192 sectors of 512 bytes. Starting at sector 3 and stepping 517 plants 16
    // signatures, the first at byte 1536 and the last in sector 7758, all on sector boundaries.
    for (int64_t sector = 3; sector < 8192; sector += 517) {
        // Copies 10 bytes, leaving out the literal's terminating zero, which is not part of the
        // pattern.
        std::memcpy(&image[size_t(sector * 512)], "QMUSRSIG\x01\x02", 10);
        planted.push_back(sector * 512);
    }
    // The planted bytes must mean nothing before registration, so that the hits found later can
    // only come from the user type.
    EXPECT_TRUE(foundAt(image, kUserId).empty());

    ASSERT_TRUE(registerXml(kScanType));
    const CRFileType* type = FindFileType(kUserId);
    ASSERT_NE(type, nullptr);
    // "Scans" is not a built-in group, so it gets the first user group number: 1 with the top bit
    // set.
    EXPECT_EQ(type->GetGroup(), 0x80000001u);
    char16_t name[128] = {};
    type->GetName(name, 128);
    EXPECT_EQ(QString::fromUtf16(name), QStringLiteral("Quill scan"));
    ASSERT_EQ(type->GetExtensionCount(), 1u);
    EXPECT_EQ(QString::fromUtf16(type->GetExtension(0)), QStringLiteral("qsc"));
    char16_t groupName[128] = {};
    ASSERT_TRUE(GetFileTypeGroupName(0x80000001u, groupName, 128));
    EXPECT_EQ(QString::fromUtf16(groupName), QStringLiteral("Scans"));
    EXPECT_EQ(registrar().groups().at(QStringLiteral("Scans")), 0x80000001u);

    const std::vector<int64_t> found = foundAt(image, kUserId);
    // Comparing whole vectors checks the order too, and fails on an extra hit in the noise as well
    // as on a missed one.
    EXPECT_EQ(found, planted);

    // The reset has to undo the type, its group name and its effect on scanning; the last scan
    // shows that no stale signature is still searched for.
    registrar().resetToBuiltinFileTypes();
    EXPECT_EQ(FindFileType(kUserId), nullptr);
    EXPECT_EQ(typeCount(), builtinCount);
    EXPECT_EQ(registrar().groups().count(QStringLiteral("Scans")), 0u);
    EXPECT_TRUE(foundAt(image, kUserId).empty());
}

// A type with a begin and an end signature, the end one at the offset the
// editor gives a new signature (0): the end signature is the file's last
// bytes, so the find ends where it is found, not at the disk's end.
TEST_F(UserFileTypeRegistrarTest, TheEndSignatureEndsTheFileWhereItIsFound)
{
    ASSERT_TRUE(registerXml(R"(<FileTypeList version="2.0">
 <FileType id="50001" group="Tests" description="Quill test" extension="qmt" features="">
  <Begin combine="AND"><Signature offset="0">QMTEST01</Signature></Begin>
  <End combine="AND"><Signature offset="0">QMENDXX</Signature></End>
 </FileType>
</FileTypeList>)"));
    std::mt19937 random(5);
    // An odd length on purpose: the file starts at 8192 and ends at 13207, which is not a sector
    // boundary, so a size rounded to sectors would not pass.
    std::vector<uint8_t> file(5015);
    for (auto& b : file) b = uint8_t(random());
    std::memcpy(file.data(), "QMTEST01", 8);
    // The signature's 7 bytes occupy file offsets 5008 to 5014, the very end of the file.
    std::memcpy(file.data() + file.size() - 7, "QMENDXX", 7);
    // Zeros fill the rest of the 3 MiB disk, so nothing after the file could end it; a missed end
    // signature would show up as a wrong size.
    std::vector<uint8_t> disk(3u << 20, 0);
    std::memcpy(disk.data() + 8192, file.data(), file.size());

    if_ptr<IRIO> io(new scan_tests::CTestIo(disk));
    if_ptr<IRInterface> object(CreateDriveRecognize(nullptr));
    if_ptr<IRScanning> scanning(scan_tests::Part<IRScanning>(object.get(), IID_IRScanning));
    ASSERT_TRUE(scanning->ScanObject(io.get(), 0, -1, kScannerKindFileTypes, nullptr, nullptr));
    if_ptr<IRScanItems> items(scan_tests::Part<IRScanItems>(object.get(), IID_IRScanItems));
    CScanGroupInt* group = items->FindGroup(kFileTypeGroupId);
    ASSERT_NE(group, nullptr);
    std::vector<std::pair<int64_t, int64_t>> found;
    for (uint32_t i = 0; i < group->GetCount(); ++i) {
        uint8_t info[kFileTypeInfoSize];
        ASSERT_TRUE(group->GetItemInfo(i, CBufRef(info, sizeof info)));
        uint32_t type = 0;
        std::memcpy(&type, info, 4);
        if (type == kUserId) found.emplace_back(group->GetItemOffset(i), group->GetItemSize(i));
    }
    // Exactly one find is expected, with its size counted through the last byte of the end
    // signature: 5008 + 7 = 5015.
    EXPECT_EQ(found, (std::vector<std::pair<int64_t, int64_t>>{{8192, 5015}}));
}

TEST_F(UserFileTypeRegistrarTest, FailuresLeaveOnlyTheBuiltinTypes)
{
    // A good type is registered first, so that the failing call has something to remove; a failure
    // must not leave the earlier types in place.
    ASSERT_TRUE(registerXml(kScanType));
    ASSERT_NE(FindFileType(kUserId), nullptr);
    EXPECT_FALSE(registrar().registerUserFileTypes(VirtualPath::make(QString::fromStdString(dir.File("none.xml")))));
    EXPECT_EQ(FindFileType(kUserId), nullptr);
    EXPECT_EQ(typeCount(), builtinCount);

    // The four inputs fail at different depths: XML that breaks off, a wrong root element, a
    // version that is not accepted, and a type with neither id nor signatures.
    for (const char* bad : {"<FileTypeList", "<Other/>", "<FileTypeList version=\"9\"/>",
                            "<FileTypeList version=\"2.0\"><FileType group=\"g\"/></FileTypeList>"}) {
        // Registers the good type again on each round, because the previous bad input has already
        // removed it.
        ASSERT_TRUE(registerXml(kScanType));
        EXPECT_FALSE(registerXml(bad)) << bad;
        EXPECT_EQ(registrar().list(), nullptr);
        EXPECT_EQ(typeCount(), builtinCount) << bad;
    }
    EXPECT_FALSE(registrar().registerUserFileTypes(nullptr));
}

// Reads back the engine descriptor's start and end lists through matches:
// the recogniser of known types names a span when its signature fits.
TEST_F(UserFileTypeRegistrarTest, HandlesRangesAndGroupsReachTheEngine)
{
    const QByteArray xml = R"(<FileTypeList version="2.0">
 <FileType id="50001" group="Scans" description="a"><Begin combine="OR"><Signature>AAAA</Signature><Signature offset="2">BBBB</Signature></Begin></FileType>
 <FileType id="50001" group="Other" description="duplicate"><Begin><Signature>ZZZZ</Signature></Begin></FileType>
 <FileType id="50002" group="Scans" description="b"><Begin><Signature from="0" to="512">CCCC</Signature></Begin>
  <End combine="AND"><Signature offset="4">DDDD</Signature><Signature offset="2">EEEE</Signature>
   <Signature from="8" to="100">FFFF</Signature><Signature offset="-2147483648">GGGG</Signature>
   <Signature from="-2147483648" to="4">HHHH</Signature><OR><Signature offset="10">IIII</Signature><Signature offset="20">KKKK</Signature></OR></End></FileType>
 <FileType id="50003" group="Tapes" description="c" features="NO_SCAN | 0x40000000"><Begin><Signature>JJJJ</Signature></Begin></FileType>
</FileTypeList>)";
    ASSERT_TRUE(registerXml(xml));
    const CRFileTypeDescriptor* a = FindFileTypeDescriptor(50001u | 0x80000000u);
    const CRFileTypeDescriptor* b = FindFileTypeDescriptor(50002u | 0x80000000u);
    const CRFileTypeDescriptor* c = FindFileTypeDescriptor(50003u | 0x80000000u);
    ASSERT_TRUE(a && b && c);
    char16_t name[128] = {};
    a->GetName(name, 128);
    EXPECT_EQ(QString::fromUtf16(name), QStringLiteral("a"));  // the duplicate id was skipped
    // The OR in a's Begin shows as flag 0x100000. For b, whose Begin names no combine and whose
    // End says AND, both bits of 0x300000 stay clear.
    EXPECT_NE(a->GetFlags() & 0x100000u, 0u);
    EXPECT_EQ(b->GetFlags() & 0x300000u, 0u);
    // The features text mixes a name and a number: NO_SCAN gives 0x10, and the hexadecimal value
    // is ORed in as it stands.
    EXPECT_EQ(c->GetFlags() & (0x10u | 0x40000000u), 0x10u | 0x40000000u);
    EXPECT_EQ(a->GetGroup(), 0x80000001u);
    EXPECT_EQ(b->GetGroup(), 0x80000001u);
    // "Tapes" gets number 2, not 3, so the skipped duplicate's group "Other" did not use up a
    // number.
    EXPECT_EQ(c->GetGroup(), 0x80000002u);

    // Start side: 0..512 is a range; end side: -4 fits, -2 with 4 bytes
    // does not, 8..100 becomes -8..-100, the two extreme offsets whose
    // negation leaves 32 bits are skipped, the nested OR has its own set.
    EXPECT_EQ(b->GetWindowEnd(true), 512u + 4u);
    // The end window is measured backwards from the end of the file, and the range 8..100 reaches
    // farthest; the single offsets 4, 10 and 20 lie inside it.
    EXPECT_EQ(b->GetWindowEnd(false), 100u);

    // The head flag picks the side: true tests the bytes as the start of a file, false as its end.
    // The const_cast only satisfies CBufRef, which takes a writable pointer.
    auto matches = [](const CRFileType* type, const QByteArray& bytes, bool head) {
        FileTypeMatch match;
        return type->Match(CBufRef(const_cast<char*>(bytes.constData()), uint32_t(bytes.size())), &match, head);
    };
    QByteArray head(1024, '.');
    // Offset 300 lies inside the allowed 0..512, away from both bounds, so a match needs the range
    // and not just a fixed offset.
    head.replace(300, 4, "CCCC");
    QByteArray tail(200, '.');
    // Every end-side member the AND needs: DDDD 4 before the end, FFFF
    // within 8..100 before it, and IIII 10 or KKKK 20 before it.
    tail.replace(200 - 50, 4, "FFFF");
    tail.replace(200 - 4, 4, "DDDD");
    QByteArray withI = tail, withK = tail;
    withI.replace(200 - 10, 4, "IIII");
    withK.replace(200 - 20, 4, "KKKK");
    EXPECT_TRUE(matches(b, head, true));
    EXPECT_FALSE(matches(b, QByteArray(1024, '.'), true));
    // The tail holds no EEEE, GGGG or HHHH, so this AND can only match if those three signatures
    // were really dropped at registration.
    EXPECT_TRUE(matches(b, withI, false));
    EXPECT_TRUE(matches(b, withK, false));
    EXPECT_FALSE(matches(b, tail, false));  // the nested OR is missing
    // Starts from the tail that matched with IIII, so the missing FFFF is the only reason left for
    // the mismatch.
    QByteArray withoutF = withI;
    withoutF.replace(200 - 50, 4, "....");
    EXPECT_FALSE(matches(b, withoutF, false));

    // Negative offsets count from the end and the pattern must not pass it: -4 + 4 = 0 just fits,
    // -2 + 4 = 2 does not. An empty pattern is refused, as is 2147483648, one above the largest
    // signed 32-bit value.
    EXPECT_FALSE(CUserFileTypeRegistrar::offsetFits(-2, 4));
    EXPECT_TRUE(CUserFileTypeRegistrar::offsetFits(-4, 4));
    EXPECT_FALSE(CUserFileTypeRegistrar::offsetFits(0, 0));
    EXPECT_FALSE(CUserFileTypeRegistrar::offsetFits(2147483648LL, 4));
    // An end-side range runs from the bound nearest the end to the farthest, so -8 to -100 is
    // accepted and the reverse is not. The nearest bound must also leave room for the pattern,
    // which -2 does not for 4 bytes.
    EXPECT_TRUE(CUserFileTypeRegistrar::rangeFits(-8, -100, 4));
    EXPECT_FALSE(CUserFileTypeRegistrar::rangeFits(-100, -8, 4));
    EXPECT_FALSE(CUserFileTypeRegistrar::rangeFits(-2, -100, 4));
    EXPECT_FALSE(CUserFileTypeRegistrar::rangeFits(-8, 2147483648LL, 4));
}

TEST_F(UserFileTypeRegistrarTest, BuiltinGroupNamesMapToTheirNumbers)
{
    const auto& groups = registrar().groups();
    // The size check together with the lookups of numbers 1 to 14 shows that the map holds the
    // built-in names and nothing else.
    EXPECT_EQ(groups.size(), 14u);
    for (uint32_t number = 1; number <= 14; ++number) {
        char16_t buffer[128] = {};
        ASSERT_TRUE(GetFileTypeGroupName(number, buffer, 128));
        EXPECT_EQ(groups.at(QString::fromUtf16(buffer)), number);
    }
    // An unknown name gets the next user number, and asking again returns the same one. Names are
    // case-sensitive, so "New" and "new" are two groups.
    EXPECT_EQ(registrar().groupNumber(QStringLiteral("New")), 0x80000001u);
    EXPECT_EQ(registrar().groupNumber(QStringLiteral("new")), 0x80000002u);
    EXPECT_EQ(registrar().groupNumber(QStringLiteral("New")), 0x80000001u);
    // Numbering starts over after a reset, so a group number is only meaningful until the next
    // one.
    registrar().resetGroups();
    EXPECT_EQ(registrar().groupNumber(QStringLiteral("Again")), 0x80000001u);
}

// A length set apart from the bytes (setLength) never makes the engine read
// past the pattern: the registration gives the engine the bytes it has.
TEST_F(UserFileTypeRegistrarTest, ALengthBeyondTheBytesIsCut)
{
    // Builds the type through the list's own methods instead of XML. No id is set, and the lookup
    // below relies on the first type added after clear() getting 50001.
    CFileTypeList list;
    list.clear();
    auto type = list.addFileType();
    type->setGroup(QStringLiteral("Scans"));
    auto signature = type->createBeginGroup()->addSignature();
    signature->setText(QStringLiteral("QMLN"));
    signature->setLength(200);
    registrar().registerFileType(*type);
    const CRFileTypeDescriptor* registered = FindFileTypeDescriptor(50001u | 0x80000000u);
    ASSERT_NE(registered, nullptr);
    // The window ends at 4, offset 0 plus the four bytes of "QMLN"; an uncut length would have
    // given 200.
    EXPECT_EQ(registered->GetWindowEnd(true), 4u);
}

// Parameter 179 names the file whose types the program registers; a second
// registration (after the editor saved) replaces the first one's types, and
// the raw-scan recogniser looks for the new ones.
TEST_F(UserFileTypeRegistrarTest, TheParameterNamesTheFileWhoseTypesReplaceTheRegisteredOnes)
{
    constexpr uint32_t kSecondId = 50002u | 0x80000000u;
    CParamStore::instance().resetForTest();
    // Fetches the recogniser on each call instead of keeping a pointer across registrations, and
    // treats a missing one as not recognising the type.
    const auto recognized = [](uint32_t wanted) {
        const CRFileTypesRecognizer* recognizer = GetFileTypesRecognizer(1);
        uint32_t id = 0;
        uint64_t cursor = 0;
        while (recognizer != nullptr && recognizer->NextType(&id, &cursor))
            if (id == wanted) return true;
        return false;
    };
    // The recogniser and the default choices are set up before a user type exists, so the checks
    // below cover types that arrive later.
    ASSERT_NE(GetFileTypesRecognizer(1), nullptr);
    CKnownFileTypesStore::instance().initDefaults();

    EXPECT_FALSE(registerUserFileTypesFromParameters()) << "no file named";
    EXPECT_EQ(typeCount(), builtinCount);

    const VirtualPathPtr file = write("types.xml", kScanType);
    CParamStore::instance().setString(kUserFileTypesFileParam, virtualPathString(file));
    EXPECT_TRUE(registerUserFileTypesFromParameters());
    EXPECT_NE(FindFileType(kUserId), nullptr);
    EXPECT_EQ(typeCount(), builtinCount + 1);
    EXPECT_TRUE(recognized(kUserId)) << "a type registered after the defaults counts as on";

    // Only the id changes and the file name stays the same, so the parameter needs no update, as
    // when the file is edited in place.
    QByteArray edited(kScanType);
    edited.replace("50001", "50002");
    write("types.xml", edited);
    EXPECT_TRUE(registerUserFileTypesFromParameters());
    EXPECT_EQ(FindFileType(kUserId), nullptr) << "the earlier registration's type went";
    EXPECT_NE(FindFileType(kSecondId), nullptr);
    // One above the baseline, not two: the new type replaced the old one instead of joining it.
    EXPECT_EQ(typeCount(), builtinCount + 1);
    EXPECT_TRUE(recognized(kSecondId));

    // A parameter naming a missing file is not the same as no change: the call fails and the types
    // registered before are removed too.
    CParamStore::instance().setString(kUserFileTypesFileParam, QString::fromStdString(dir.File("missing.xml")));
    EXPECT_FALSE(registerUserFileTypesFromParameters());
    EXPECT_EQ(FindFileType(kSecondId), nullptr);
    EXPECT_EQ(typeCount(), builtinCount);

    // These two stores are also process-wide, and the fixture's TearDown does not touch them, so
    // the test clears them itself.
    CKnownFileTypesStore::instance().resetForTest();
    CParamStore::instance().resetForTest();
}

}  // namespace
