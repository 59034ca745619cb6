// The "ExtraFiles" partition an analysis publishes and the lost-file
// listing of its enumerator over a scan of found ZIP files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "analysis_test_support.h"
#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/io/chunked_file.h"
#include "engine/scan/file_type_array.h"
#include "engine/scan/file_types_scanner.h"
#include "engine/scan/lost_files.h"
#include "engine/scan/subj_database.h"

using namespace analysis_tests;

namespace {

// A drive array of one entry, the parent drive, for the enumerator's
// partition object.
class CParentArray final : public CTRObjWithIfs<IRDriveArray> {
public:
    explicit CParentArray(IRInterface* parent) : m_parent(parent) {}
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        // Only the drive array interface is answered here; other ids go to the base class.
        return id == IID_IRDriveArray ? PartOf<IRDriveArray>() : CRObj::GetInterface(id);
    }
    // The count includes index 0, which holds nothing: the parent sits at index 1, and other
    // indexes give null.
    uint32_t GetCount() noexcept override { return 2; }
    IRInterface* GetObject(void*, int32_t index, InterfaceId id) noexcept override
    {
        return index == 1 ? m_parent->QueryInterface(id) : nullptr;
    }
    int32_t SetDrive(IRInterface*, int32_t, uint32_t*) noexcept override { return -1; }
    uint32_t GetCounter(uint32_t) noexcept override { return 0; }

private:
    // Held without a reference, so the parent has to be released after this array.
    IRInterface* m_parent;
};

// Answers chosen interfaces from other objects.
class CForwarder final : public CRObj {
public:
    // Sources are bare pointers and must outlive their use here. The first pair with a matching id
    // decides.
    std::vector<std::pair<InterfaceId, IRInterface*>> answers;
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override
    {
        // The size is checked before the cast, so a record of another shape goes to the base class
        // unread.
        if (type == kMsgQueryInterface && record.size == sizeof(SRInterfaceQuery)) {
            auto* query = static_cast<SRInterfaceQuery*>(record.data);
            for (const auto& [id, source] : answers) {
                if (id == query->id) {
                    query->result = source->QueryInterface(id);
                    // A source that returns null ends the search as not handled; neither later
                    // pairs nor the base class are asked.
                    return query->result != nullptr ? kMsgHandled : kMsgNotHandled;
                }
            }
        }
        return CRObj::HandleMessage(type, record);
    }
};

// Keeps by value what one step of the enumerator gave, so that entries can be compared after the
// walk.
struct Entry {
    uint32_t flags;
    int64_t id;
    int64_t parent;
    int64_t size;
    std::u16string name;
    uint32_t locator;
    uint64_t modified;
};

class LostFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These stores are reached through global getters, so leftovers of another test could add
        // handlers and upset the count of exactly one partition.
        GetScanHandlerDatabase().ClearForTest();
        GetAnalyzeHandlerDatabase().ClearForTest();
        ResetFileTypeRegistryForTest();
        ASSERT_TRUE(RegisterFileTypeGroups());
        ASSERT_TRUE(RegisterBuiltinFileTypes());
        RegisterFileTypesScanHandler();
        ASSERT_TRUE(RegisterLostFilesHandler());
    }
    void TearDown() override
    {
        // GoogleTest runs this even when an ASSERT in SetUp failed, so a half-done registration is
        // removed too.
        GetScanHandlerDatabase().ClearForTest();
        GetAnalyzeHandlerDatabase().ClearForTest();
        ResetFileTypeRegistryForTest();
    }
};

TEST_F(LostFiles, AnAnalysisPublishesOneExtraFilesPartition)
{
    // All zero bytes: the partition is published although the drive holds no files.
    DriveFixture drive(std::vector<uint8_t>(1 << 20));
    // The second analysis has to replace the partition of the first; adding to it would make two.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(drive.recognizer->Analyse(0));
        const std::vector<uint32_t> made = drive.Recognized();
        ASSERT_EQ(made.size(), 1u) << "round " << round;
        EXPECT_EQ(drive.Text(int32_t(made[0]), DI_NAME), u"Extra Found Files");
        EXPECT_EQ(drive.Text(int32_t(made[0]), DI_FSNAME), u"ExtraFiles");
        EXPECT_EQ(drive.Dword(int32_t(made[0]), DI_FS_TYPE), kFsTypeExtraFiles);
        EXPECT_EQ(drive.Qword(int32_t(made[0]), DI_SIZE), 1 << 20);
    }
    EXPECT_TRUE(GetLostFilesHandler().Accepts(kFsTypeExtraFiles, false));
    // Another file system type is refused whatever the second argument, here tried with true.
    EXPECT_FALSE(GetLostFilesHandler().Accepts(0x22, true));
}

TEST_F(LostFiles, ListsUnclaimedItemsByTypeAndOpensOnlyWhatItListed)
{
    // Three ZIP files; the second is claimed by a file system, the third
    // is cut by the partition's end: what the partition holds of it is
    // listed, its size marked as a guess.
    std::vector<uint8_t> bytes(1 << 20);
    const std::vector<uint8_t> zip = scan_tests::SampleZip();
    const int64_t starts[] = {0x10000, 0x20000, 0x70000};
    for (int64_t at : starts) std::memcpy(bytes.data() + at, zip.data(), zip.size());
    DriveFixture drive(bytes);
    ASSERT_TRUE(static_cast<IRScanning*>(drive.recognizer)->ScanAll());
    CScanGroupInt* group = drive.recognizer->FindGroup(kFileTypeGroupId);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetCount(), 3u);
    // Claims the file at 0x20000, which is item 1, so the listing has to leave it out.
    static_cast<CScanGroupFileTypes*>(group)->MarkFoundAt(starts[1]);
    // The last file has a date its content gave; the first has none.
    constexpr uint32_t kTime = 1577934245;
    static_cast<CFileTypeArray*>(group)->WriterItem(2)->SetCreationTime(kTime);

    // The partition [0x8000, 0x70010) of the scanned drive.
    if_ptr<IRInfosRW> parentInfos(CreateObjInfos(16, 0, u"Disk"));
    const uint64_t diskSize = bytes.size();
    SetInfoQword(parentInfos.get(), DI_SIZE, &diskSize);
    CForwarder* parent = new CForwarder;
    parent->answers = {{IID_IRInfos, parentInfos.get()},
                       {IID_IRScanItemsWriter, drive.recognizer->QueryInterface(IID_IRScanItemsWriter)}};
    parent->answers[1].second->Release();  // the recogniser outlives the test's objects
    if_ptr<IRObj> parentObject(static_cast<IRObj*>(parentInfos->QueryInterface(IID_IRObj)));
    // What the parent's infos cannot answer goes on to the forwarder, which also points back at
    // these infos. Neither side ends that link by itself, so it is undone by hand below.
    parentObject->SetRedirect(parent, 0, kRedirectLocalThenForward);
    CParentArray* array = new CParentArray(static_cast<IRObj*>(parent));
    // Starts at 0x8000 and is 0x68010 long, so it ends at 0x70010, only 16 bytes into the third
    // file.
    if_ptr<IRInfosRW> partInfos(CreatePartitionInfos(1, 0x8000, 0x68010, u"Extra Found Files", 0));
    const uint32_t uid = 7;
    SetInfoDword(partInfos.get(), DI_REC_PART_UID, &uid);
    // The partition's infos reach the drive array through their holder.
    CForwarder* fsObject = new CForwarder;
    fsObject->answers = {{IID_IRDriveArray, static_cast<IRObj*>(array)}};
    if_ptr<IRObj> infosObject(static_cast<IRObj*>(partInfos->QueryInterface(IID_IRObj)));
    // Completes the chain from the partition's infos through fsObject to the drive array, its
    // entry 1 (the parent), and from there to the recogniser's scan items.
    infosObject->SetRedirect(fsObject, 0, kRedirectLocalThenForward);

    // Created after the redirects are set, so the whole chain can already be followed from the
    // infos passed in.
    if_ptr<IRFsEnum> fsEnum(static_cast<IRFsEnum*>(GetLostFilesHandler().CreateFsObject(nullptr, partInfos.get())));
    ASSERT_TRUE(fsEnum);
    // The same range as the infos state; offset 0 in it is 0x8000 on the drive.
    if_ptr<IRIO> partitionIo(CreateChunkedFileRange(drive.io.get(), 0x8000, 0x68010));
    CForwarder* ioHost = new CForwarder;
    ioHost->answers = {{IID_IRIO, partitionIo.get()}};
    if_ptr<IRObj> enumObject(static_cast<IRObj*>(fsEnum->QueryInterface(IID_IRObj)));
    // The enumerator gets its partition data through this redirect, as CreateFsObject was given no
    // IO object.
    enumObject->SetRedirect(ioHost, 0, kRedirectLocalThenForward);

    const auto* info = static_cast<const SFsEnumInfo*>(fsEnum->GetEnumInfo());
    const uint32_t locatorSize = info->locatorSize;
    const int64_t rootId = info->rootId;
    const uint32_t infoFlags = info->flags;
    EXPECT_EQ(locatorSize, 4u);
    EXPECT_EQ(rootId, 16);
    EXPECT_NE(infoFlags & kFsEnumFlagLostFilesFs, 0u);
    std::vector<Entry> entries;
    // The second pass shows that Rewind restarts the whole listing; the entries checked below are
    // the ones it gathered.
    for (int pass = 0; pass < 2; ++pass) {
        entries.clear();
        fsEnum->Rewind();
        while (fsEnum->Next()) {
            const auto* e = static_cast<const SFsEnumEntry*>(fsEnum->GetEntry());
            const auto* n = static_cast<const SFsEnumName*>(fsEnum->GetName());
            uint32_t locator;
            // Copied as bytes, so nothing is assumed about the alignment of the locator.
            std::memcpy(&locator, fsEnum->GetLocator(), 4);
            entries.push_back(Entry{e->flags, e->id, e->parentId, e->size, std::u16string(n->chars, n->length), locator,
                                    e->modificationTime});
        }
        EXPECT_EQ(fsEnum->GetState(), 3u);
    }
    // Fatal on a mismatch, as indexes up to 3 are used below. The claimed file would have made a
    // fifth entry.
    ASSERT_EQ(entries.size(), 4u) << "root, the ZIP folder, two files";
    // The number in the name is the item's index in the group, not its place in the listing: there
    // is a 0.zip and a 2.zip but no 1.zip.
    EXPECT_EQ(entries[3].name, u"2.zip");
    // 0x70010 - 0x70000 leaves 16 bytes, the part of the file inside the partition.
    EXPECT_EQ(entries[3].size, 0x70010 - starts[2]);
    EXPECT_NE(entries[3].flags & kFsEntrySizeGuessed, 0u);
    EXPECT_EQ(entries[0].id, 16);
    EXPECT_EQ(entries[0].name, u".");
    EXPECT_EQ(entries[0].flags, 0x3u);
    EXPECT_EQ(entries[1].id, 17);
    EXPECT_EQ(entries[1].parent, 16);
    EXPECT_EQ(entries[1].flags, 0x10003u);
    EXPECT_EQ(entries[1].locator, kLostFileFolderLocator);
    EXPECT_EQ(entries[2].id, 18);
    EXPECT_EQ(entries[2].parent, 17);
    EXPECT_EQ(entries[2].name, u"0.zip");
    // Compared with the full mask, since a test for nonzero would pass with just one of these bits
    // set.
    EXPECT_EQ(entries[2].flags & 0x214001u, 0x214001u);
    EXPECT_EQ(entries[2].flags & 0x2000u, 0u);
    EXPECT_EQ(entries[2].size, group->GetItemSize(0));
    // Listed again after the dated one: no date of its own.
    EXPECT_EQ(entries[2].modified, 0u);
    EXPECT_NE(entries[3].flags & 0x80000u, 0u);
    EXPECT_NE(entries[3].modified, 0u);
    // Counted from the partition's start: 0x70000 - 0x8000 = 0x68000. It still answers for the
    // last file after Next has returned false.
    EXPECT_EQ(fsEnum->GetDataPos(), starts[2] - 0x8000) << "the last file listed";

    // Opened by locator alone, while the enumerator stands behind a different file.
    IRIO* data = fsEnum->OpenData(nullptr, nullptr, &entries[2].locator, 4, nullptr);
    ASSERT_NE(data, nullptr);
    std::vector<uint8_t> head(zip.size());
    EXPECT_EQ(data->Read(head.data(), 0, uint32_t(head.size()), nullptr), head.size());
    EXPECT_EQ(head, zip);
    data->Release();
    // Item 1 exists in the group and its locator is well formed; it is refused because the listing
    // left it out.
    const uint32_t claimed = 1;
    const uint32_t folder = kLostFileFolderLocator;
    EXPECT_EQ(fsEnum->OpenData(nullptr, nullptr, &claimed, 4, nullptr), nullptr) << "never listed";
    EXPECT_EQ(fsEnum->OpenData(nullptr, nullptr, &folder, 4, nullptr), nullptr);
    // The right locator with a length of 3 instead of 4 must be refused.
    EXPECT_EQ(fsEnum->OpenData(nullptr, nullptr, &entries[2].locator, 3, nullptr), nullptr);
    // After a rescan the index names another item: nothing is opened for it.
    drive.recognizer->RemoveItems(starts[0], 0x100);
    // With the item at 0x10000 removed, index 0 no longer stands for the file that was listed
    // under it.
    EXPECT_EQ(fsEnum->OpenData(nullptr, nullptr, &entries[2].locator, 4, nullptr), nullptr);

    // Each redirect is cut before its target is released, or the object would go on forwarding to
    // freed memory. The enumerator goes first, as it was built on the partition's infos.
    enumObject->SetRedirect(nullptr, -1, kRedirectLocalThenForward);
    fsEnum.reset();
    enumObject.reset();
    infosObject->SetRedirect(nullptr, -1, kRedirectLocalThenForward);
    infosObject.reset();
    parentObject->SetRedirect(nullptr, -1, kRedirectLocalThenForward);
    parentObject.reset();
    // These four were made with new and are in no smart pointer, so their references are dropped
    // by hand. Users go before what they point to: fsObject, then the array, then the parent.
    ioHost->Release();
    fsObject->Release();
    array->Release();
    parent->Release();
}

}  // namespace
