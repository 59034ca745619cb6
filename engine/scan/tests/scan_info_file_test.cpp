/*
 * Tests saving scanned items into scan info files, loading and checking such files, and building a
 * drive from the items. In a typical case a Scanner, redirected to a CHost for its drive array,
 * infos and IO, scans a generated image into a file, and a second Scanner loads that file so that
 * the group bytes can be compared. Damaged input comes from FileBuilder, which writes records by
 * hand, or from cutting and flipping a saved file. Scan handlers and file types sit in registries
 * shared by the whole process, so the fixture resets them around its tests, and handlers must be
 * registered before a Scanner is built. The kill test starts this same program as a child, where
 * CCountingSaver logs progress and halts the scan.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/scan/auto_export.h"
#include "engine/scan/drive_scanner.h"
#include "engine/scan/file_types_scanner.h"
#include "engine/scan/scan_info_file.h"
#include "engine/scan/scan_source_check.h"
#include "platform/win32/win_errors.h"
#include "scan_test_support.h"
#include "test_group.h"
#include "testsupport/file_bytes.h"
#include "testsupport/scratch_dir.h"

// POSIX leaves the declaration of environ to the program; the kill test copies the list for its
// child.
extern char** environ;

using namespace scan_tests;

namespace {

// Id of a type that RegisterTypes adds on request, so a registry that lacks it can be made as
// well.
constexpr uint32_t kUserType = 0x80000077;

// Turns each char into one UTF-16 unit without decoding, which is correct for ASCII text only.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::vector<uint8_t> ReadFile(const std::string& path) { return testsupport::ReadWholeFile(path); }

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The stream is a temporary, so it is closed at the end of this statement and the file can be
    // read as soon as the function returns. An earlier file of the name is truncated.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The object a scanner belongs to: answers the drive array, the drive's
// infos and its IRIO, as a drive's container does.
class CHost final : public CRObj {
public:
    // The three pointers are kept without taking a reference, so the caller's if_ptr objects must
    // outlive the host's use. Any of them may be null; a query for that interface then goes to the
    // base class.
    CHost(IRDriveArray* array, IRInfosRW* infos, IRIO* io) : m_array(array), m_infos(infos), m_io(io) {}
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override
    {
        // The size is checked before the record is read as an SRInterfaceQuery; a message of
        // another shape goes to the base class.
        if (type == kMsgQueryInterface && record.size == sizeof(SRInterfaceQuery)) {
            auto* query = static_cast<SRInterfaceQuery*>(record.data);
            IRInterface* source = nullptr;
            if (query->id == IID_IRDriveArray)
                source = m_array;
            else if (query->id == IID_IRInfos || query->id == IID_IRInfosRW)
                source = m_infos;
            else if (query->id == IID_IRIO)
                source = m_io;
            if (source != nullptr) {
                // The source is asked for the very id in the query, so IRInfos and IRInfosRW both
                // come from m_infos, but each as its own interface.
                query->result = source->QueryInterface(query->id);
                return query->result != nullptr ? kMsgHandled : kMsgNotHandled;
            }
        }
        return CRObj::HandleMessage(type, record);
    }

private:
    IRDriveArray* m_array;
    IRInfosRW* m_infos;
    IRIO* m_io;
};

// A drive recognizer and four of its interfaces, taken once in the constructor. The destructor's
// body gives them back while object is still alive, since members are destroyed after the body.
struct Scanner {
    if_ptr<IRInterface> object;
    IRScanning* scanning;
    IRProgressSimple* progress;
    IRScanItems* items;
    IRScanItemsInt* writer;
    Scanner() : object(CreateDriveRecognize(nullptr))
    {
        scanning = Part<IRScanning>(object.get(), IID_IRScanning);
        progress = Part<IRProgressSimple>(object.get(), IID_IRProgressScan);
        items = Part<IRScanItems>(object.get(), IID_IRScanItems);
        writer = Part<IRScanItemsInt>(object.get(), IID_IRScanItemsWriter);
    }
    ~Scanner()
    {
        // The redirect is removed before the interfaces are released, so the teardown no longer
        // goes through the host.
        static_cast<IRObj*>(object.get())->SetRedirect(nullptr, -1, kRedirectLocalThenForward);
        scanning->Release();
        progress->Release();
        items->Release();
        writer->Release();
    }
    // Needed before ScanRange, which is given no IO and reaches its source through the host.
    // ScanObject takes the IO as an argument and works without a host.
    void Attach(CRObj* host) { static_cast<IRObj*>(object.get())->SetRedirect(host, 0, kRedirectLocalThenForward); }
    // The records {position, length, info} of every item of a group.
    std::vector<uint8_t> Group(uint32_t id)
    {
        // An unknown group gives an empty vector, just like a group without items. Comparing two
        // results therefore needs a Count check beside it to show that anything was stored.
        CScanGroupInt* group = items->FindGroup(id);
        if (group == nullptr) return {};
        const uint32_t size = kScanItemRecordHead + group->GetInfoSize();
        std::vector<uint8_t> out(size_t(group->GetCount()) * size);
        group->GetItems(0, group->GetCount(), CBufRef(out.data(), uint32_t(out.size())));
        return out;
    }
    // A group that does not exist counts as 0, so callers need no null check.
    uint32_t Count(uint32_t id)
    {
        CScanGroupInt* group = items->FindGroup(id);
        return group != nullptr ? group->GetCount() : 0;
    }
};

class ScanInfoFile : public ::testing::Test {
protected:
    // The database is cleared first, so handlers left by an earlier test create no scanners here.
    // GoogleTest does not run the test body when SetUp fails fatally, which covers the ASSERTs
    // inside RegisterTypes.
    void SetUp() override
    {
        GetScanHandlerDatabase().ClearForTest();
        RegisterFileTypesScanHandler();
        RegisterTypes(true);
    }
    // Both registries outlive the fixture object; emptying them keeps this test's handlers and
    // types out of later ones.
    void TearDown() override
    {
        GetScanHandlerDatabase().ClearForTest();
        ResetFileTypeRegistryForTest();
    }
    // An ASSERT here returns from this helper alone. A test body that calls it goes on, so it has
    // to check the registry itself.
    static void RegisterTypes(bool withUserType)
    {
        ResetFileTypeRegistryForTest();
        ASSERT_TRUE(RegisterFileTypeGroups());
        ASSERT_TRUE(RegisterBuiltinFileTypes());
        if (withUserType) {
            // The type is described between BeginFileType and CommitFileType. It names group
            // 0x80000003, which is registered before the commit.
            ASSERT_TRUE(BeginFileType(kUserType, 0x80000003, 0));
            SetFileTypeText(kUserType, 0, u"Quill test type");
            AddFileTypeExtension(kUserType, u"qmu", 10);
            ASSERT_TRUE(RegisterFileTypeGroup(0x80000003, 0, u"Quill group"));
            // The signature is eight bytes long; the large-group test copies the same eight bytes
            // of kUserHead into its image to plant item starts.
            ASSERT_TRUE(AddFileTypeSignature(kUserType, 0, 8, kUserHead, kHeadTopSet));
            ASSERT_TRUE(CommitFileType(kUserType));
        }
    }
    // The importer is made on the target's object, so the items land in the target's groups. With
    // keep, the importer is handed out even after a failed load and the caller must release it;
    // without keep it is released before the status is returned.
    uint32_t Load(Scanner& target, const std::string& path, IRScanItemsImporterInt** keep = nullptr)
    {
        IRScanItemsImporterInt* importer = CreateScanItemsImporter(target.object.get());
        const uint32_t status = importer->Load(nullptr, Wide(path).c_str());
        if (keep != nullptr)
            *keep = importer;
        else
            importer->Release();
        return status;
    }

    testsupport::ScratchDir scratch{"scn"};
};

TEST_F(ScanInfoFile, SaveAndLoadGiveTheSameItemsTypesAndDrives)
{
    std::vector<int64_t> starts;
    if_ptr<IRIO> io(new CTestIo(MakeImage(3 << 20, 7, &starts)));
    if_ptr<IRDriveArray> array(CreateDriveArray());
    if_ptr<IRInfosRW> computer(CreateObjInfos(8, 0, u"Computer"));
    // An index of -1 lets the array choose the slot: the computer gets 0 and the disk below gets
    // 1. The disk's DI_COMPUTERS list holds that 0 and so ties it to the computer.
    ASSERT_EQ(array->SetDrive(computer.get(), -1, nullptr), 0);
    if_ptr<IRInfosRW> disk(CreateObjInfos(16, 0, u"Disk One"));
    const uint32_t computers[1] = {0};
    disk->SetInfo(DI_COMPUTERS, CBufRef(const_cast<uint32_t*>(computers), 4), 0, 0);
    const int32_t diskIndex = array->SetDrive(disk.get(), -1, nullptr);
    ASSERT_EQ(diskIndex, 1);
    if_ptr<IRInfosRW> own(CreateObjInfos(16, 0, u"Disk One"));
    // The scanned drive's infos carry its index in the array; the same 1 must come back from the
    // importer's GetSelectedIndex.
    const uint32_t selected = 1;
    SetInfoDword(own.get(), DI_ARR_IDX, &selected);
    CHost* host = new CHost(array.get(), own.get(), io.get());
    Scanner source;
    source.Attach(host);
    const std::string path = scratch.File("scan.scn");
    // An end of -1 means the end of the source: the file loaded below reports the range 0 to 3
    // MiB.
    ASSERT_TRUE(source.scanning->ScanRange(0, -1, 0xFFFFFFFF, nullptr, Wide(path).c_str()));
    ASSERT_EQ(source.progress->GetState(), 0u);
    ASSERT_EQ(source.Count(kFileTypeGroupId), starts.size());

    // A second, complete file from the exporter alone.
    const std::string whole = scratch.File("whole.scn");
    {
        // The exporter is confined to this block, so it is released before its file is read.
        if_ptr<IRScanItemsExporterInt> exporter(CreateScanItemsExporter(nullptr, Wide(whole).c_str()));
        ASSERT_TRUE(exporter);
        EXPECT_EQ(exporter->ExportAll(source.writer), 0u);
    }
    for (const std::string& file : {path, whole}) {
        SCOPED_TRACE(file);
        Scanner target;
        if_ptr<IRDriveArray> other(CreateDriveArray());
        // This host offers an empty drive array and nothing else. BuildVirtualComputer fills that
        // array, and the names are then looked up in it.
        CHost* otherHost = new CHost(other.get(), nullptr, nullptr);
        target.Attach(otherHost);
        IRScanItemsImporterInt* importer = nullptr;
        EXPECT_EQ(Load(target, file, &importer), 0u);
        EXPECT_EQ(target.Group(kFileTypeGroupId), source.Group(kFileTypeGroupId));
        EXPECT_EQ(target.Group(kRegionsGroupId), source.Group(kRegionsGroupId));
        // Two infos were saved: the computer at index 0 and the disk at index 1.
        EXPECT_EQ(importer->GetImportedCount(), 2u);
        EXPECT_EQ(importer->GetSelectedIndex(), 1);
        int64_t from = -1, to = -1;
        importer->GetScannedRange(&from, &to);
        // The range is compared for the file the scan wrote; nothing is asked of the range in the
        // file from ExportAll.
        if (file == path) {
            EXPECT_EQ(from, 0);
            EXPECT_EQ(to, 3 << 20);
        }
        if_ptr<IRInfos> saved(importer->GetImportedInfos(1));
        ASSERT_TRUE(saved);
        CWideCharArray name;
        ASSERT_TRUE(ReadStringProperty(name, saved.get(), DI_NAME));
        EXPECT_EQ(std::u16string_view(name.ItemAt(0)), u"Disk One");
        EXPECT_TRUE(importer->BuildVirtualComputer());
        std::vector<std::u16string> names;
        for (uint32_t i = 0; i < other->GetCount(); ++i) {
            if_ptr<IRInfos> entry(static_cast<IRInfos*>(other->GetObject(nullptr, int32_t(i), IID_IRInfos)));
            CWideCharArray text;
            // A slot that gives no infos or no name is passed over.
            if (entry && ReadStringProperty(text, entry.get(), DI_NAME)) names.emplace_back(text.ItemAt(0));
        }
        EXPECT_NE(std::find(names.begin(), names.end(), u"Virtual Computer"), names.end());
        EXPECT_NE(std::find(names.begin(), names.end(), u"Disk One"), names.end());
        importer->Release();
        otherHost->Release();
    }
    host->Release();

    // A reader that does not know the user type learns it from 'FITY'.
    RegisterTypes(false);
    // Shows that the type is unknown before the load; otherwise the lookup after it would pass
    // without anything read from the file.
    ASSERT_EQ(FindFileType(kUserType), nullptr);
    Scanner reader;
    EXPECT_EQ(Load(reader, whole), 0u);
    const CRFileType* type = FindFileType(kUserType);
    ASSERT_NE(type, nullptr);
    char16_t name[64];
    type->GetName(name, 64);
    EXPECT_EQ(std::u16string_view(name), u"Quill test type");
    ASSERT_EQ(type->GetExtensionCount(), 1u);
    EXPECT_EQ(std::u16string_view(type->GetExtension(0)), u"qmu");
}

// A named group, as the structure scanners' groups are.
class CNamedGroup final : public CTScanGroupStd<CScanGroupInt, STestItem, kTestGroupId, 46713> {
public:
    void Add(int64_t position, uint32_t length)
    {
        // The writers lock is held until the method returns, so the item is appended under it.
        ScopedSpinLock writers(WritersLock());
        AppendItem(STestItem{position, length, 0});
    }
};

// The names in a folder.
std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives names in no fixed order; sorting makes the result comparable with a
    // written list.
    std::sort(names.begin(), names.end());
    return names;
}

// A file written whole or not at all: a write that fails (no scan object)
// or is abandoned leaves the earlier file of the name byte for byte and
// nothing beside it; one that ends well replaces it with a file that
// loads the same items.
TEST_F(ScanInfoFile, AWholeFileReplacesAnEarlierOneOnlyWhenComplete)
{
    std::vector<int64_t> starts;
    if_ptr<IRIO> io(new CTestIo(MakeImage(1 << 20, 3, &starts)));
    Scanner source;
    // The IO is passed directly and no file is named, so this scan only fills the scanner's
    // groups.
    ASSERT_TRUE(source.scanning->ScanObject(io.get(), 0, -1, 0xFFFFFFFF, nullptr, nullptr));
    ASSERT_EQ(source.Count(kFileTypeGroupId), starts.size());
    const std::string folder = scratch.File("whole");
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/keep.scn";
    const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    WriteFile(path, earlier);
    {
        // The file object is confined to a block because its destructor removes the unfinished new
        // file. The folder is checked after that.
        CScanInfoFileWhole file;
        ASSERT_EQ(file.Begin(nullptr, Wide(folder).c_str()), 0u);
        EXPECT_EQ(FolderNames(folder).size(), 2u) << "the new file is made beside the old one";
        EXPECT_NE(file.Write(nullptr), 0u);
        // A replacement after a failed write is refused with a status, and keep.scn must still
        // hold its seven bytes.
        EXPECT_EQ(file.ReplaceOver(Wide(path).c_str()), uint32_t(ERROR_INVALID_PARAMETER));
    }
    EXPECT_EQ(ReadFile(path), earlier);
    EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"keep.scn"});
    {
        CScanInfoFileWhole file;
        ASSERT_EQ(file.Begin(nullptr, Wide(folder).c_str()), 0u);
        ASSERT_EQ(file.Write(source.writer), 0u);
        // Destroyed before ReplaceOver: abandoned.
    }
    EXPECT_EQ(ReadFile(path), earlier);
    EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"keep.scn"});
    // A folder that does not exist makes the save fail. It is not created on the way, as the next
    // folder listing shows.
    EXPECT_NE(SaveScanInfoFileWhole(nullptr, Wide(folder + "/missing/keep.scn").c_str(), source.writer), 0u);

    ASSERT_EQ(SaveScanInfoFileWhole(nullptr, Wide(path).c_str(), source.writer), 0u);
    EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"keep.scn"});
    // The structure check comes before the load because it is the stricter one; a load alone would
    // also accept some damaged files.
    EXPECT_EQ(CheckScanInfoFile(nullptr, Wide(path).c_str(), nullptr), 0u);
    Scanner target;
    EXPECT_EQ(Load(target, path), 0u);
    EXPECT_EQ(target.Group(kFileTypeGroupId), source.Group(kFileTypeGroupId));
}

// What a scan recorded is looked for on a source's bytes: found on the
// image it was made of and on a copy, not on another image of the same
// size, whose difference is named.
TEST_F(ScanInfoFile, ScannedItemsAreLookedForWhereTheyWereFound)
{
    const std::vector<uint8_t> image = MakeImage(2 << 20, 11);
    if_ptr<IRIO> io(new CTestIo(image));
    if_ptr<IRIO> copy(new CTestIo(image));
    // The size is the same and only the seed differs, so the content must decide the answer.
    if_ptr<IRIO> other(new CTestIo(MakeImage(2 << 20, 12)));
    Scanner source;
    ASSERT_TRUE(source.scanning->ScanObject(io.get(), 0, -1, 0xFFFFFFFF, nullptr, nullptr));
    // Makes sure there are items to look for, so that the answers below rest on more than an empty
    // scan.
    ASSERT_GT(source.Count(kFileTypeGroupId), 4u);
    std::string difference;
    EXPECT_TRUE(ScanItemsStillOnSource(source.items, io.get(), &difference)) << difference;
    EXPECT_TRUE(ScanItemsStillOnSource(source.items, copy.get(), &difference)) << difference;
    EXPECT_FALSE(ScanItemsStillOnSource(source.items, other.get(), &difference));
    // rfind with position 0 tests for a prefix: the group's name is fixed and the byte position
    // after it is left open.
    EXPECT_EQ(difference.rfind("Specific File Documents at byte ", 0), 0u) << difference;
}

// A scanner whose group has no name and which finds nothing again.
class CUnnamedGroupScanner final : public CRFsScanner {
public:
    // Asks the owner for its item writer and adds this scanner's group to it, so a test can put
    // items into the group of a live scanner. The reference from QueryInterface is given back at
    // once. With a null owner the group stays unattached.
    explicit CUnnamedGroupScanner(IRInterface* owner) : CRFsScanner(u"Unnamed")
    {
        if (IRInterface* part = owner != nullptr ? owner->QueryInterface(IID_IRScanItemsWriter) : nullptr) {
            static_cast<IRScanItemsInt*>(part)->AddGroup(&group);
            part->Release();
        }
    }
    uint32_t GetKind() noexcept override { return kScannerKindFat; }
    // Adds no item, so the group holds just what a test puts there. The result is true when the
    // block is at least as long as the reserve.
    bool Scan(int64_t, const uint8_t*, uint32_t length, uint32_t reserve) noexcept override
    {
        return length >= reserve;
    }
    // A member of the scanner that registers it, so it must not be used after that scanner is
    // gone.
    CTestGroup group;
};

class CUnnamedGroupHandler final : public CRScanHandler {
public:
    const char16_t* GetName() noexcept override { return u"Unnamed"; }
    uint32_t GetScannerCount() noexcept override { return 1; }
    CRFsScanner* CreateScanner(uint32_t, IRInterface* owner) noexcept override
    {
        // Remembers the newest scanner without owning it, so the test can reach its group; the
        // pointer is good while that scanner lives.
        last = new CUnnamedGroupScanner(owner);
        return last;
    }
    CUnnamedGroupScanner* last = nullptr;
};

// A group without a name is named by its whole id in the difference; a
// group without an identity check decides nothing.
TEST_F(ScanInfoFile, AMissingItemOfAnUnnamedGroupIsNamedByTheGroupsWholeId)
{
    // Declared before the Scanner and so destroyed after it. It must also be in the database
    // before the Scanner is built, because building one is what calls CreateScanner and sets last.
    CUnnamedGroupHandler handler;
    GetScanHandlerDatabase().Add(&handler, 0);
    if_ptr<IRIO> io(new CTestIo(MakeImage(1 << 20, 3)));
    Scanner loaded;
    ASSERT_NE(handler.last, nullptr);
    ASSERT_TRUE(handler.last->group.Add(65536, 512));
    std::string difference;
    EXPECT_TRUE(ScanItemsStillOnSource(loaded.items, io.get(), &difference)) << difference;
    const uint32_t id = handler.last->group.GetId();
    // The first function answers true and the second false whatever the bytes are, so the item at
    // 65536 must be reported as missing.
    SetScanItemIdentityCheck(
        id, ScanItemIdentityCheck{[](CScanGroupInt*, uint32_t) noexcept { return true; },
                                  [](CScanGroupInt*, uint32_t, const uint8_t*, uint32_t) noexcept { return false; }});
    EXPECT_FALSE(ScanItemsStillOnSource(loaded.items, io.get(), &difference));
    // The check is registered under the group's id and not tied to this scanner, so an empty one
    // is put back for later tests.
    SetScanItemIdentityCheck(id, ScanItemIdentityCheck{});
    EXPECT_EQ(difference, "group 0x54530001 at byte 65536");
}

TEST_F(ScanInfoFile, TheScannedStructuresBecomeADriveOfTheirOwn)
{
    std::vector<uint8_t> image(1 << 20);
    // The bytes run from 1 to 251 and are never 0, so a zero read back later means a gap. The
    // period 251 is prime and fits no power-of-two block size, so data taken from a wrong block
    // shows as well.
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i % 251 + 1);
    if_ptr<IRIO> io(new CTestIo(image));
    if_ptr<IRDriveArray> array(CreateDriveArray());
    if_ptr<IRInfosRW> computer(CreateObjInfos(8, 0, u"Computer"));
    ASSERT_EQ(array->SetDrive(computer.get(), -1, nullptr), 0);
    if_ptr<IRInfosRW> own(CreateObjInfos(16, 0, u"Disk One"));
    const uint32_t selected = 0;
    SetInfoDword(own.get(), DI_ARR_IDX, &selected);
    CHost* host = new CHost(array.get(), own.get(), io.get());
    CNamedGroup group;  // outlives the scanner, which clears its groups
    Scanner scanner;
    scanner.Attach(host);
    EXPECT_EQ(CreateScanItemsIoObject(scanner.writer), -1) << "no named group holds items";
    group.Add(4096, 1024);
    group.Add(4608, 1024);  // overlaps the first
    group.Add(100000, 100);
    scanner.writer->AddGroup(&group);
    const int32_t index = CreateScanItemsIoObject(scanner.writer);
    // Slot 0 holds the computer, so the new drive must get 1 or more.
    ASSERT_GE(index, 1);
    if_ptr<IRInfos> drive(static_cast<IRInfos*>(array->GetObject(nullptr, index, IID_IRInfos)));
    ASSERT_TRUE(drive);
    CWideCharArray name;
    ASSERT_TRUE(ReadStringProperty(name, drive.get(), DI_NAME));
    EXPECT_EQ(std::u16string_view(name.ItemAt(0)), u"ScanItemsIoObj");
    uint64_t size = 0;
    EXPECT_TRUE(QueryInfoQword(drive.get(), DI_SIZE, size));
    // The drive is as large as the whole source although the items cover little of it, because the
    // items keep their original positions.
    EXPECT_EQ(size, image.size());
    if_ptr<IRIO> data(static_cast<IRIO*>(array->GetObject(nullptr, index, IID_IRIO)));
    ASSERT_TRUE(data);
    {
        std::vector<uint8_t> read(image.size());
        CRIoStatus status;
        ASSERT_EQ(data->Read(read.data(), 0, uint32_t(read.size()), &status), read.size());
        for (size_t i = 0; i < read.size(); ++i) {
            // The first two items, 4096 to 5120 and 4608 to 5632, join into 4096 to 5632; the
            // third covers 100000 to 100100. Bytes outside these ranges must read as zero.
            const bool kept = (i >= 4096 && i < 5632) || (i >= 100000 && i < 100100);
            if (read[i] != (kept ? image[i] : 0)) {
                ADD_FAILURE() << "byte " << i;
                // One wrong byte is enough; without the break a shift could report up to a million
                // failures.
                break;
            }
        }
    }
    host->Release();
}

// Builds files record by record.
struct FileBuilder {
    std::vector<uint8_t> bytes;
    // The header is the signature, a 32-bit version of 1 and zeros up to kScanFileHeaderSize. The
    // first record follows at byte 128.
    FileBuilder()
    {
        bytes.assign(kScanFileSignature, kScanFileSignature + kScanFileSignatureSize);
        const uint32_t version = 1;
        Append(&version, 4);
        bytes.resize(kScanFileHeaderSize, 0);
    }
    // Adds raw bytes without a head or a check, so tests can also write heads that Record would
    // not produce.
    void Append(const void* data, size_t size)
    {
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    }
    // A record is a 16-byte head and its payload. The size in the head counts the head too, so a
    // 16-byte range payload gives 32. The CRC covers the payload alone; goodCrc false flips its
    // lowest bit, which makes it wrong for certain.
    FileBuilder& Record(uint32_t kind, uint32_t group, const std::vector<uint8_t>& payload, bool goodCrc = true)
    {
        uint32_t head[4] = {uint32_t(payload.size() + 16), kind, group,
                            ScanRecordCrc(payload.data(), uint32_t(payload.size())) ^ (goodCrc ? 0u : 1u)};
        Append(head, 16);
        Append(payload.data(), payload.size());
        return *this;
    }
    // Two 64-bit values, start and end, in the machine's byte order. They are not checked, so a
    // reversed range can be written on purpose.
    static std::vector<uint8_t> Range(int64_t from, int64_t to)
    {
        std::vector<uint8_t> p(16);
        std::memcpy(p.data(), &from, 8);
        std::memcpy(p.data() + 8, &to, 8);
        return p;
    }
    // One region item of 24 bytes: position, length and eight zero bytes. The second value is a
    // length, not an end, so Regions(4096, 8192) reaches to 12288.
    static std::vector<uint8_t> Regions(int64_t position, int64_t length)
    {
        std::vector<uint8_t> p(24, 0);
        std::memcpy(p.data(), &position, 8);
        std::memcpy(p.data() + 8, &length, 8);
        return p;
    }
};

// The records {kind, group, payload size} of a saved file.
std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> FileRecords(const std::vector<uint8_t>& bytes)
{
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> out;
    // Walks from head to head without checking any CRC. A size below 16 ends the walk, since a
    // size of 0 would keep it on the same spot forever. A size that points past the end also ends
    // it, but after that record has been listed.
    for (size_t at = kScanFileHeaderSize; at + 16 <= bytes.size();) {
        uint32_t head[3];
        std::memcpy(head, bytes.data() + at, 12);
        if (head[0] < 16) break;
        out.emplace_back(head[1], head[2], head[0] - 16);
        at += head[0];
    }
    return out;
}

// Calls the saver's steps by hand: 0 for the head, 1 for a block of finished records and 2 at the
// end. The first half uses a scanner without a host, the second a host that has infos but no drive
// array.
TEST_F(ScanInfoFile, SaverStepsInformationSetsAndLargeGroups)
{
    std::vector<uint8_t> image(6 << 20, 0x99);
    for (size_t at = 0; at < image.size(); at += 2048) std::memcpy(&image[at], kUserHead, 8);  // 3072 starts
    if_ptr<IRIO> io(new CTestIo(image));
    Scanner source;
    ASSERT_TRUE(source.scanning->ScanObject(io.get(), 0, -1, 0xFFFFFFFF, nullptr, nullptr));
    ASSERT_EQ(source.Count(kFileTypeGroupId), 3072u);

    // No drive array and no DI_ARR_IDX: no information records; the items
    // need several 'SH' records.
    const std::string plain = scratch.File("plain.scn");
    {
        if_ptr<IRScanInfoSaver> saver(CreateScanInfoFileSaver(source.writer, nullptr, Wide(plain).c_str()));
        ASSERT_TRUE(saver->Save(0, CBufRef()));
        ASSERT_TRUE(saver->Save(0, CBufRef())) << "the head is written once";
        // FileBuilder begins with a file header, so the block given to the saver skips the first
        // kScanFileHeaderSize bytes and holds one bare record.
        FileBuilder block;
        block.Record(kRangeRecordKind, 0, FileBuilder::Range(0, 6 << 20));
        ASSERT_TRUE(saver->Save(
            1, CBufRef(block.bytes.data() + kScanFileHeaderSize, uint32_t(block.bytes.size() - kScanFileHeaderSize))));
        ASSERT_TRUE(saver->Save(2, CBufRef()));
    }
    const auto records = FileRecords(ReadFile(plain));
    uint32_t groupRecords = 0, itemBytes = 0, ranges = 0, sets = 0;
    for (const auto& [kind, group, size] : records) {
        if (kind == kGroupRecordKind && group == kFileTypeGroupId) {
            ++groupRecords;
            itemBytes += size;
            // With its 16-byte head such a record stays within 65536 bytes.
            EXPECT_LE(size, 65520u);
        }
        ranges += kind == kRangeRecordKind ? 1 : 0;
        // Here || binds tighter than ?:, so either of the two kinds adds 1.
        sets += kind == kInfoSetRecordKind || kind == kOtherInfoRecordKind ? 1 : 0;
    }
    EXPECT_GE(groupRecords, 2u);
    // The payloads add up to exactly 3072 stored items, so none is lost or doubled where one
    // record ends and the next begins.
    EXPECT_EQ(itemBytes, 3072u * kFileTypeItemStoredSize);
    EXPECT_EQ(ranges, 1u) << "the head once, then the block";
    EXPECT_EQ(sets, 0u);
    Scanner target;
    EXPECT_EQ(Load(target, plain), 0u);
    EXPECT_EQ(target.Group(kFileTypeGroupId), source.Group(kFileTypeGroupId));

    // Step 1 alone on a fresh saver writes the head first; DI_ARR_IDX 3
    // without a drive array gives one 'INSE' set with object index 3.
    if_ptr<IRInfosRW> own(CreateObjInfos(16, 0, u"Lone disk"));
    const uint32_t three = 3;
    SetInfoDword(own.get(), DI_ARR_IDX, &three);
    CHost* host = new CHost(nullptr, own.get(), io.get());
    Scanner attached;
    attached.Attach(host);
    const std::string lone = scratch.File("lone.scn");
    {
        if_ptr<IRScanInfoSaver> saver(CreateScanInfoFileSaver(attached.writer, nullptr, Wide(lone).c_str()));
        FileBuilder block;
        block.Record(kRangeRecordKind, 0, FileBuilder::Range(5, 6));
        // Neither step 0 nor step 2 is called on this saver; the file it leaves when released must
        // still load with status 0.
        ASSERT_TRUE(saver->Save(
            1, CBufRef(block.bytes.data() + kScanFileHeaderSize, uint32_t(block.bytes.size() - kScanFileHeaderSize))));
    }
    const std::vector<uint8_t> loneBytes = ReadFile(lone);
    ASSERT_GT(loneBytes.size(), kScanFileHeaderSize);
    EXPECT_EQ(std::memcmp(loneBytes.data(), kScanFileSignature, kScanFileSignatureSize), 0);
    const auto loneRecords = FileRecords(loneBytes);
    ASSERT_FALSE(loneRecords.empty());
    // The information set belongs to the head and comes first; the range record of the block comes
    // last.
    EXPECT_EQ(std::get<0>(loneRecords.front()), kInfoSetRecordKind);
    EXPECT_EQ(std::get<0>(loneRecords.back()), kRangeRecordKind);
    IRScanItemsImporterInt* importer = nullptr;
    Scanner reader;
    EXPECT_EQ(Load(reader, lone, &importer), 0u);
    EXPECT_EQ(importer->GetSelectedIndex(), 3);
    importer->Release();
    host->Release();
}

TEST_F(ScanInfoFile, BrokenFilesEndInTheirStatuses)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t status;
    };
    FileBuilder good;
    good.Record(kRangeRecordKind, 0, FileBuilder::Range(0, 4096));
    std::vector<Case> cases;
    cases.push_back({"header only", FileBuilder().bytes, kStatusScanFileTooShort});
    {
        FileBuilder b;
        // One byte past the header is enough to avoid the too-short status, although it is far
        // less than a 16-byte record head.
        b.bytes.push_back(0);
        cases.push_back({"header and one byte", b.bytes, 0});
    }
    {
        FileBuilder b = good;
        // Fifteen bytes are one short of a record head, so a load takes them as the end of the
        // file and not as an error.
        b.bytes.insert(b.bytes.end(), 15, 0xEE);
        cases.push_back({"trailing fragment", b.bytes, 0});
    }
    {
        FileBuilder b = good;
        // A size of 15 cannot hold even the head it stands in.
        const uint32_t head[4] = {15, kRangeRecordKind, 0, 0};
        b.Append(head, 16);
        cases.push_back({"record below 16", b.bytes, kStatusScanRecordTooSmall});
    }
    {
        FileBuilder b = good;
        // The size is close to 2^32. Added to the record's offset of 160 in 32 bits it would wrap
        // to 144 and seem to lie inside the file, so the load must not be misled by such a sum.
        const uint32_t head[4] = {0xFFFFFFF0u, kGroupRecordKind, kFileTypeGroupId, 0};
        b.Append(head, 16);
        b.bytes.resize(b.bytes.size() + 100, 0);
        cases.push_back({"size beyond the file", b.bytes, kStatusScanRecordCut});
    }
    {
        std::vector<uint8_t> bytes = good.bytes;
        // Flips one bit inside the signature, which fills the start of the header.
        bytes[5] ^= 0x40;
        cases.push_back({"signature", bytes, kStatusScanFileSignature});
    }
    {
        std::vector<uint8_t> bytes = good.bytes;
        // The version follows the signature, and byte 112 is its low byte on a little-endian
        // machine.
        bytes[112] = 2;
        cases.push_back({"version", bytes, kStatusScanFileVersion});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch.File("broken.scn");
        WriteFile(path, c.bytes);
        // A new scanner for each case, so nothing loaded from an earlier file carries over; the
        // file itself is overwritten.
        Scanner target;
        EXPECT_EQ(Load(target, path), c.status);
    }
    Scanner target;
    EXPECT_EQ(Load(target, scratch.File("missing.scn")), kStatusFileNotFound);
    // The fixture's Load builds its path from a std::string and cannot pass null, so the importer
    // is used directly here.
    IRScanItemsImporterInt* importer = CreateScanItemsImporter(target.object.get());
    EXPECT_EQ(importer->Load(nullptr, nullptr), kStatusInvalidParameter);
    importer->Release();
}

// The structure check refuses what a load takes with a warning or ends
// quietly: a trailing fragment, a header alone and one byte, a bad CRC.
TEST_F(ScanInfoFile, TheStructureCheckRefusesCutAndCorruptedFiles)
{
    FileBuilder good;
    good.Record(kRangeRecordKind, 0, FileBuilder::Range(0, 4096))
        .Record(kGroupRecordKind, kRegionsGroupId, FileBuilder::Regions(4096, 8192));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t status;
        // Offset at which the refused record starts, not the byte where the damage lies.
        int64_t where;
    };
    std::vector<Case> cases;
    cases.push_back({"whole", good.bytes, 0, 0});
    {
        FileBuilder b;
        b.bytes.push_back(0);
        cases.push_back({"header and one byte", b.bytes, kStatusScanRecordCut, 128});
    }
    {
        std::vector<uint8_t> bytes = good.bytes;
        bytes.insert(bytes.end(), 15, 0xEE);
        // A header of 128 bytes, a range record of 32 and a region record of 40 put the fragment
        // at byte 200.
        cases.push_back({"trailing fragment", bytes, kStatusScanRecordCut, int64_t(good.bytes.size())});
    }
    {
        // Three bytes are missing from the end of the region record. The check must report the
        // record's start, 128 + 32 = 160.
        std::vector<uint8_t> bytes(good.bytes.begin(), good.bytes.end() - 3);
        cases.push_back({"last record cut", bytes, kStatusScanRecordCut, 128 + 32});
    }
    {
        FileBuilder b;
        b.Record(kRangeRecordKind, 0, FileBuilder::Range(0, 4096))
            .Record(kGroupRecordKind, kRegionsGroupId, FileBuilder::Regions(4096, 8192), false);
        cases.push_back({"bad CRC", b.bytes, kStatusScanRecordRejected, 128 + 32});
    }
    cases.push_back({"header only", FileBuilder().bytes, kStatusScanFileTooShort, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch.File("checked.scn");
        WriteFile(path, c.bytes);
        int64_t where = -1;
        EXPECT_EQ(CheckScanInfoFile(nullptr, Wide(path).c_str(), &where), c.status);
        // For a sound file and for a header alone the position is not compared, so the 0 in those
        // rows carries no meaning.
        if (c.status != 0 && c.status != kStatusScanFileTooShort) {
            EXPECT_EQ(where, c.where);
        }
    }
}

TEST_F(ScanInfoFile, DamagedRecordsCostAWarningAndNothingElse)
{
    // Sound records stand between and after the damaged ones, which shows that the load goes on
    // past each kind of damage.
    FileBuilder b;
    b.Record(kRangeRecordKind, 0, FileBuilder::Range(0, 100))
        .Record(kGroupRecordKind, kRegionsGroupId, FileBuilder::Regions(4096, 8192), false)  // bad CRC
        .Record(kGroupRecordKind, 0x4142ABCD, {1, 2, 3, 4})                                  // unknown group
        .Record(kGroupRecordKind, 0x46540010, {1, 2, 3})                                     // never read
        .Record(kGroupRecordKind, 0x4E540004, {1, 2, 3})                                     // skipped
        .Record(kGroupRecordKind, kRegionsGroupId,
                [] {
                    std::vector<uint8_t> p = FileBuilder::Regions(65536, 512);
                    p.push_back(9);  // a partial item after a whole one
                    return p;
                }())
        .Record(0x12345678, 0, {5, 5})
        .Record(kRangeRecordKind, 0, FileBuilder::Range(1000, 50000))  // the last sound range wins
        .Record(kRangeRecordKind, 0, FileBuilder::Range(INT64_MAX, INT64_MIN))
        .Record(kRangeRecordKind, 0, FileBuilder::Range(-4096, 4096));
    const std::string path = scratch.File("damaged.scn");
    WriteFile(path, b.bytes);
    // Must exist before the load, whose warnings it counts.
    LogCapture log;
    Scanner target;
    IRScanItemsImporterInt* importer = nullptr;
    EXPECT_EQ(Load(target, path, &importer), 0u);
    EXPECT_EQ(log.Count("CRC check failed"), 1u);
    EXPECT_EQ(log.Count("Unknown scanned item type: 0x4142abcd"), 1u);
    // This counts the message for any group id. Together with the line above it shows that
    // 0x4142abcd is the one group reported.
    EXPECT_EQ(log.Count("Unknown scanned item type"), 1u) << "'FT'0010 and 'NT'0004 are silent";
    // Comes from the 25-byte region payload: one whole item of 24 bytes and one byte left over.
    EXPECT_EQ(log.Count("Not all items imported"), 1u);
    // Dropped are the range that runs backwards and the one with a negative start. Both follow the
    // range 1000 to 50000 in the file and must not replace it.
    EXPECT_EQ(log.Count("Scan range record dropped"), 2u);
    int64_t from = 0, to = 0;
    importer->GetScannedRange(&from, &to);
    EXPECT_EQ(from, 1000);
    EXPECT_EQ(to, 50000);
    importer->Release();
    // The regions: the two stored ones, then the scanned range the load adds.
    CScanGroupInt* regions = target.items->FindGroup(kRegionsGroupId);
    ASSERT_NE(regions, nullptr);
    // The region at 4096 ends at 12288, inside the scanned 1000 to 50000, and gives one region of
    // 49000 bytes with it. The region at 65536 starts beyond 50000 and stays apart.
    ASSERT_EQ(regions->GetCount(), 2u);
    EXPECT_EQ(regions->GetItemOffset(0), 1000);
    EXPECT_EQ(regions->GetItemSize(0), 49000) << "the stored [4096, 12288) joined the scanned range";
    EXPECT_EQ(regions->GetItemOffset(1), 65536);
}

TEST_F(ScanInfoFile, TruncatedAndBitFlippedFilesEndInAStatedStatus)
{
    if_ptr<IRIO> io(new CTestIo(MakeImage(1 << 20, 3, nullptr, 20)));
    Scanner source;
    const std::string path = scratch.File("source.scn");
    ASSERT_TRUE(source.scanning->ScanObject(io.get(), 0, -1, 0xFFFFFFFF, nullptr, Wide(path).c_str()));
    const std::vector<uint8_t> bytes = ReadFile(path);
    ASSERT_GT(bytes.size(), 1000u);
    // Status 0 is allowed because damage can fall where a load tolerates it, such as in a payload
    // whose bad CRC costs a warning. The test asks for a known status and makes no claim about the
    // items.
    const uint32_t allowed[] = {0,
                                kStatusScanFileTooShort,
                                kStatusScanFileSignature,
                                kStatusScanFileVersion,
                                kStatusScanRecordTooSmall,
                                kStatusScanRecordCut,
                                kStatusScanRecordRejected};
    // A fixed seed gives the same damage on every run, so a failure can be repeated.
    std::mt19937 random(11);
    for (int round = 0; round < 60; ++round) {
        std::vector<uint8_t> broken = bytes;
        // Even rounds cut the file to some shorter length, possibly to nothing. Odd rounds flip
        // four bits, of which two may hit the same place and cancel out.
        if (round % 2 == 0) {
            broken.resize(random() % bytes.size());
        } else {
            for (int flips = 0; flips < 4; ++flips) broken[random() % broken.size()] ^= uint8_t(1u << (random() % 8));
        }
        const std::string brokenPath = scratch.File("broken.scn");
        WriteFile(brokenPath, broken);
        Scanner target;
        const uint32_t status = Load(target, brokenPath);
        EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), status), std::end(allowed)) << std::hex << status;
    }
}

TEST_F(ScanInfoFile, AFileThatRefusesWritesEndsTheScanWithAWriteFailure)
{
    if_ptr<IRIO> io(new CTestIo(MakeImage(1 << 20, 5)));
    LogCapture log;
    Scanner source;
    // /dev/full is a Linux device that can be opened but fails writes with a no-space error. The
    // scan call still returns true; the failure shows in the progress state.
    ASSERT_TRUE(source.scanning->ScanObject(io.get(), 0, -1, 0xFFFFFFFF, nullptr, u"/dev/full"));
    EXPECT_EQ(source.progress->GetState(), kStatusWriteFailed);
    EXPECT_EQ(log.Count("misses items"), 1u);
    EXPECT_GT(source.Count(kFileTypeGroupId), 0u) << "the items themselves are kept";
}

// The child of the kill test: scans slowly into the file named by the
// environment, appending after every block written the items it held.
class CCountingSaver final : public CTRObjWithIfs<IRScanInfoSaver> {
public:
    // Takes over the caller's reference to inner; the destructor releases it.
    CCountingSaver(IRScanInfoSaver* inner, std::string log) : m_inner(inner), m_log(std::move(log)) {}
    ~CCountingSaver() override { m_inner->Release(); }
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        return id == IID_IRScanInfoSaver ? PartOf<IRScanInfoSaver>() : CRObj::GetInterface(id);
    }
    bool Save(uint32_t step, CBufRef block) noexcept override
    {
        // The block goes to the real saver first and is counted only if that succeeds, so the log
        // does not run ahead of the file.
        const bool ok = m_inner->Save(step, block);
        if (step == 1 && ok) {
            const auto* b = static_cast<const uint8_t*>(block.data);
            for (uint32_t at = 0; at + 16 <= block.size;) {
                uint32_t head[3];
                std::memcpy(head, b + at, 12);
                // Turns payload bytes into items: a size of 16 plus three stored items adds 3. The
                // sum runs on over all blocks, so each log line holds the total so far.
                if (head[1] == kGroupRecordKind && head[2] == kFileTypeGroupId)
                    m_items += (head[0] - 16) / kFileTypeItemStoredSize;
                at += head[0];
            }
            // Opened and closed for each line, because fclose hands the buffered text to the
            // system. A line still in the stdio buffer would be lost when SIGKILL ends the
            // process.
            FILE* f = std::fopen(m_log.c_str(), "a");
            std::fprintf(f, "%u\n", m_items);
            std::fclose(f);
            // After the third export the scan stops here until the parent
            // kills it: the child is killed in the middle of its scan
            // however fast or slow the machine runs it.
            if (++m_lines == 3)
                for (;;) pause();
        }
        return ok;
    }

private:
    IRScanInfoSaver* m_inner;
    std::string m_log;
    uint32_t m_items = 0;
    int m_lines = 0;
};

TEST(ScanInfoFileChild, ScanIntoTheNamedFileUntilKilled)
{
    const char* target = std::getenv("QM_SCN_CHILD_FILE");
    if (target == nullptr) GTEST_SKIP() << "run by ScanInfoFile.AKilledScanLeavesEveryExportedItem";
    // This test has no fixture, so it fills both registries itself before it builds the Scanner.
    GetScanHandlerDatabase().ClearForTest();
    RegisterFileTypesScanHandler();
    ResetFileTypeRegistryForTest();
    ASSERT_TRUE(RegisterFileTypeGroups());
    ASSERT_TRUE(RegisterBuiltinFileTypes());
    // 8 MiB: an export follows each MiB scanned, and the child stops at the
    // third, well before the end.
    auto* io = new CTestIo(MakeImage(8 << 20, 9, nullptr, 40));
    // Owns the object; the plain pointer above is kept for setting delayMs and for the call to
    // Scan.
    if_ptr<IRIO> held(io);
    io->delayMs = 10;
    Scanner source;
    CCountingSaver* saver = new CCountingSaver(CreateScanInfoFileSaver(source.writer, nullptr, Wide(target).c_str()),
                                               std::string(target) + ".log");
    if_ptr<IRScanningInt> scan(Part<IRScanningInt>(source.object.get(), IID_IRScanningInt));
    // Does not return in the expected run, because Save stops inside the third export.
    scan->Scan(io, 0, -1, 0xFFFFFFFF, saver);
    saver->Release();
}

TEST_F(ScanInfoFile, AKilledScanLeavesEveryExportedItem)
{
    const std::string file = scratch.File("killed.scn");
    const std::string log = file + ".log";
    const std::string variable = "QM_SCN_CHILD_FILE=" + file;
    std::vector<char*> env;
    // Variables that begin with GTEST_ are left out, so a filter, shard or output setting of the
    // parent run does not reach the child.
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "GTEST_", 6) != 0) env.push_back(*e);
    // The list holds plain pointers, so variable must live until posix_spawn has returned. The
    // null entry after it marks the end of the list.
    env.push_back(const_cast<char*>(variable.c_str()));
    env.push_back(nullptr);
    std::string filter = "--gtest_filter=ScanInfoFileChild.*";
    // /proc/self/exe is the running program, so the child is this same test binary, limited by the
    // filter to the child test.
    char* argv[] = {const_cast<char*>("/proc/self/exe"), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, env.data()), 0);
    // Wait for a few exports, then kill the child in the middle of its scan
    // (it stops after the third export): the time bound only keeps a broken
    // child from hanging the test, so it is generous for a loaded machine.
    uint32_t exported = 0;
    int lines = 0;
    const auto patience = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (lines < 3 && std::chrono::steady_clock::now() < patience) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The log is read from its beginning on each round, which is why lines is reset. While the
        // child has not yet made the file, nothing is read and the count stays 0.
        std::ifstream in(log);
        lines = 0;
        for (uint32_t n; in >> n;) {
            exported = n;
            ++lines;
        }
    }
    // Sent after the time bound has run out too, so a stuck child is ended as well. A child that
    // has already ended keeps its pid until waitpid collects it.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Checked after waitpid, so a failing ASSERT leaves no child behind.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended before it was killed";
    ASSERT_GE(lines, 3) << "the child wrote too few exports";
    {
        // Read once more now that the child can write nothing further, since a line may have been
        // added after the last poll.
        std::ifstream in(log);
        for (uint32_t n; in >> n;) exported = n;
    }
    Scanner target;
    const uint32_t loaded = Load(target, file);
    // The kill may cut the last record short; a load reports that but keeps the items of the
    // records before it.
    EXPECT_TRUE(loaded == 0 || loaded == kStatusScanRecordCut) << std::hex << loaded;
    // At least, not exactly: a block reaches the file before its line reaches the log.
    EXPECT_GE(target.Count(kFileTypeGroupId), exported);
    EXPECT_GT(exported, 0u);
}

}  // namespace
