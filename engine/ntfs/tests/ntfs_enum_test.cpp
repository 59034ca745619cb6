// The NTFS enumerator and handler over the ntfs-3g fixture images, compared
// with The Sleuth Kit: every live name fls lists (hard links and named
// streams too) with its size and bytes from icat, the deleted files that
// fls -d lists and icat recovers, and the records the walk leaves out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "engine/io/attr_file.h"
#include "engine/io/held_length.h"
#include "engine/io/io_hook.h"
#include "engine/io/tests/io_test_support.h"
#include "engine/ntfs/mft_record.h"
#include "engine/ntfs/ntfs_enum.h"
#include "engine/ntfs/ntfs_handler.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/byte_order.h"
#include "engine/scan/tests/fs_enum_listing.h"
#include "ntfs_image_fixture.h"

using namespace ntfs_tests;
using namespace enum_tests;

namespace {

class NtfsEnumImage : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (!scan_tests::HaveTool("fls") || !scan_tests::HaveTool("icat") || !scan_tests::HaveTool("tsk_recover")) {
            if (scan_tests::UnderCi()) FAIL() << "The Sleuth Kit is missing";
            GTEST_SKIP() << "The Sleuth Kit (fls, icat, tsk_recover) is not installed";
        }
        ASSERT_TRUE(Unpack(GetParam(), scratch.Path(), &image));
        infos.attach(new CVolumeInfos(image.volume));
        ASSERT_TRUE(GetNtfsHandler().Recognize(infos.get(), image.volume));
        GetNtfsHandler().AfterRecognize(infos.get());
        object.attach(static_cast<IRFsEnum*>(GetNtfsHandler().CreateFsObject(nullptr, infos.get())));
        ASSERT_TRUE(object);
    }
    std::string Icat(const std::string& address)
    {
        return scan_tests::RunTool("icat " + image.path + " " + address + " 2>/dev/null");
    }
    std::string Data(const Listed& l)
    {
        if_ptr<IRIO> io(object->OpenData(nullptr, nullptr, l.locator.data(), uint32_t(l.locator.size()), nullptr));
        return io ? ReadAll(io.get()) : std::string("<no data>");
    }

    testsupport::ScratchDir scratch;
    Image image;
    if_ptr<IRInfosRW> infos;
    if_ptr<IRFsEnum> object;
};

TEST_P(NtfsEnumImage, LiveNamesSizesAndBytesMatchTheSleuthKit)
{
    const std::vector<Listed> all = Walk(object.get());
    const auto byId = ById(all);
    // Our live names by path (system entries aside).
    std::map<std::string, const Listed*> live;
    for (const Listed& l : all) {
        if ((l.flags & 0x1) == 0 || (l.flags & 0x4) != 0 || l.state != 1 || l.id == 5) continue;
        const std::string path = PathOf(byId, l, 5);
        if (!path.empty()) live.emplace(path, &l);
    }
    std::set<std::string> expected;
    const SleuthKitStreams tsk(image.path, scratch.Path());
    for (const FlsEntry& e : Fls(image.path)) {
        if (e.path.rfind("$", 0) == 0 || e.path.find(':') != std::string::npos) continue;
        expected.insert(e.path);
        auto it = live.find(e.path);
        ASSERT_NE(it, live.end()) << e.path;
        const Listed& l = *it->second;
        EXPECT_EQ((l.flags & 0x2) != 0, e.kind == "d/d") << e.path;
        if (e.kind != "r/r") continue;
        const std::string bytes = tsk.Read(e);
        EXPECT_EQ(l.size, int64_t(bytes.size())) << e.path;
        EXPECT_TRUE(Data(l) == bytes) << e.path << ": bytes differ from icat";
    }
    for (const auto& [path, l] : live) EXPECT_TRUE(expected.count(path) == 1) << "listed but not in fls: " << path;
    EXPECT_GT(expected.size(), 100u);
}

TEST_P(NtfsEnumImage, NamedStreamsReadAsIcatReadsThem)
{
    const std::vector<Listed> all = Walk(object.get());
    std::map<int64_t, const Listed*> firstOfRecord;
    for (const Listed& l : all)
        if ((l.flags & 0x40) != 0) firstOfRecord.emplace(l.id, &l);
    int streams = 0;
    for (const FlsEntry& e : Fls(image.path)) {
        const size_t colon = e.path.find(':');
        if (colon == std::string::npos || e.path.rfind("$", 0) == 0 || e.type != 128) continue;
        const std::string streamName = e.path.substr(colon + 1);
        auto it = firstOfRecord.find(e.record);
        ASSERT_NE(it, firstOfRecord.end()) << e.path;
        if_ptr<IRIO> file(object->OpenData(nullptr, nullptr, it->second->locator.data(), 8, nullptr));
        ASSERT_TRUE(file) << e.path;
        if_ptr<IRFileAttr> attrs(static_cast<IRFileAttr*>(file->QueryInterface(IID_IRFileAttr)));
        ASSERT_TRUE(attrs);
        bool found = false;
        for (uint32_t i = 0; i < attrs->GetCount(); ++i) {
            AttrDescriptor d;
            if (!attrs->GetAttrInfo(i, &d) || d.kind != 0x80 || Utf8(d.name, d.nameLength) != streamName) continue;
            if_ptr<IRIO> stream(static_cast<IRIO*>(attrs->OpenAttr(nullptr, i, IID_IRIO)));
            ASSERT_TRUE(stream);
            EXPECT_TRUE(ReadAll(stream.get()) == Icat(std::to_string(e.record) + "-128-" + std::to_string(e.id)))
                << e.path;
            found = true;
        }
        EXPECT_TRUE(found) << e.path;
        ++streams;
    }
    EXPECT_GT(streams, 0);
}

// A listing that names named streams opens only the files the enumerator
// says may have one: every file fls shows with a named data stream is among
// them, and the plain files of the fixtures are not.
TEST_P(NtfsEnumImage, SaysWhichFilesMayHaveNamedStreams)
{
    if_ptr<IRFsEnumStreams> streams(static_cast<IRFsEnumStreams*>(object->QueryInterface(IID_IRFsEnumStreams)));
    ASSERT_TRUE(streams);
    std::set<int64_t> withStreams;
    for (const FlsEntry& e : Fls(image.path)) {
        if (e.path.find(':') != std::string::npos && e.path.rfind("$", 0) != 0 && e.type == 128)
            withStreams.insert(e.record);
    }
    ASSERT_FALSE(withStreams.empty());
    std::set<int64_t> may, mayNot;
    object->Rewind();
    while (object->Next()) {
        const auto* entry = static_cast<const SFsEnumEntry*>(object->GetEntry());
        if ((entry->flags & 0x2) != 0 || object->GetState() != 1) continue;
        (streams->CurrentMayHaveNamedStreams() ? may : mayNot).insert(entry->id);
    }
    for (int64_t record : withStreams) EXPECT_EQ(may.count(record), 1u) << "record " << record;
    EXPECT_GT(mayNot.size(), 100u);
    // Every file said to have none, deleted ones (read with the journal)
    // too, opens with no named data stream.
    uint32_t deleted = 0;
    object->Rewind();
    while (object->Next()) {
        const auto* entry = static_cast<const SFsEnumEntry*>(object->GetEntry());
        if ((entry->flags & 0x2) != 0 || streams->CurrentMayHaveNamedStreams()) continue;
        if_ptr<IRIO> file(object->OpenData(nullptr, nullptr, object->GetLocator(), 8, nullptr));
        if_ptr<IRFileAttr> attrs(file ? static_cast<IRFileAttr*>(file->QueryInterface(IID_IRFileAttr)) : nullptr);
        if (!attrs) continue;
        deleted += (entry->flags & 0x1) == 0 ? 1 : 0;
        for (uint32_t i = 0; i < attrs->GetCount(); ++i) {
            AttrDescriptor d;
            EXPECT_FALSE(attrs->GetAttrInfo(i, &d) && d.kind == 0x80 && d.nameLength != 0)
                << "entry " << entry->id << ": " << Utf8(d.name, d.nameLength);
        }
    }
    EXPECT_GT(deleted, 0u);
}

// What the enumerator says of a file's data held whole, against what the
// file's opened data says (HeldLength) for every file of a volume: a listing
// that trusts the word opens no file, so a word given wrongly would list a
// file as whole that its recovery writes short. `cut` counts the files whose
// data the disk does not hold whole.
void ExpectHeldWholeAsTheDataSays(IRIO* volume, int64_t* said, int64_t* cut, std::vector<int64_t>* starts)
{
    if_ptr<IRInfosRW> infos(new CVolumeInfos(volume));
    ASSERT_TRUE(GetNtfsHandler().Recognize(infos.get(), volume));
    GetNtfsHandler().AfterRecognize(infos.get());
    if_ptr<IRFsEnum> fs(static_cast<IRFsEnum*>(GetNtfsHandler().CreateFsObject(nullptr, infos.get())));
    ASSERT_TRUE(fs);
    if_ptr<IRFsEnumStreams> streams(static_cast<IRFsEnumStreams*>(fs->QueryInterface(IID_IRFsEnumStreams)));
    ASSERT_TRUE(streams);
    fs->Rewind();
    while (fs->Next()) {
        const auto* entry = static_cast<const SFsEnumEntry*>(fs->GetEntry());
        if ((entry->flags & 0x2) != 0 || entry->size <= 0) continue;
        const bool whole = streams->CurrentDataHeldWhole();
        if (starts != nullptr && fs->GetDataPos() > 0) starts->push_back(fs->GetDataPos());
        if_ptr<IRIO> data(fs->OpenData(nullptr, nullptr, fs->GetLocator(), 8, nullptr));
        const int64_t size = data ? data->GetSize() : -1, held = data ? HeldLength(data.get()) : -2;
        if (held < size) ++*cut;
        if (!whole) continue;
        ++*said;
        EXPECT_EQ(held, size) << "entry " << entry->id << ", state " << fs->GetState();
    }
}

TEST_P(NtfsEnumImage, SaysWhoseDataTheDiskHoldsWholeAsTheOpenedDataDoes)
{
    int64_t said = 0, cut = 0;
    std::vector<int64_t> starts;
    ExpectHeldWholeAsTheDataSays(image.volume, &said, &cut, &starts);
    EXPECT_GT(said, 100);
    EXPECT_EQ(cut, 0);
    // The volume cut where the last file's data starts (its $MFT before
    // that): the files whose clusters lie past the end are no longer held
    // whole, and the enumerator says so of none of them.
    const int64_t mftEnd = image.params.mftPosition + 64 * int64_t(image.params.mftRecordSize);
    int64_t at = 0;
    for (int64_t start : starts)
        if (start > mftEnd) at = std::max(at, start);
    ASSERT_GT(at, 0);
    if_ptr<IRIO> shorter(CreateMemRefIo(CBufRef(image.bytes.data(), uint32_t(at)), false));
    ASSERT_TRUE(shorter);
    said = cut = 0;
    ExpectHeldWholeAsTheDataSays(shorter.get(), &said, &cut, nullptr);
    EXPECT_GT(said, 10);
    EXPECT_GT(cut, 0);
}

TEST_P(NtfsEnumImage, DeletedFilesThatIcatRecoversComeBackByteIdentical)
{
    const std::vector<Listed> all = Walk(object.get());
    const auto byId = ById(all);
    std::map<std::string, const Listed*> deleted;
    for (const Listed& l : all)
        if ((l.flags & 0x1) == 0 && l.state == 1) {
            const std::string path = PathOf(byId, l, 5);
            if (!path.empty()) deleted.emplace(path, &l);
        }
    std::istringstream in(scan_tests::RunTool("fls -r -p -d " + image.path + " 2>/dev/null"));
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        const size_t colon = line.find(":\t");
        if (line.size() < 6 || line.compare(1, 5, "/r * ") != 0 || colon == std::string::npos) continue;
        const std::string record = line.substr(6, colon - 6);
        const std::string path = line.substr(colon + 2);
        if (path.find("$OrphanFiles") != std::string::npos) continue;
        const std::string bytes = Icat(record);
        auto it = deleted.find(path);
        ASSERT_NE(it, deleted.end()) << path;
        EXPECT_TRUE(Data(*it->second) == bytes) << path;
        ++checked;
    }
    EXPECT_GE(checked, 2);
}

// A file's data position comes from its first data run; a run whose
// cluster offset is negative (the first offset is relative to cluster 0)
// or whose header ends the run list gives the file no position.
TEST_P(NtfsEnumImage, AFirstDataRunBeforeClusterZeroGivesNoDataPosition)
{
    // The first live file whose unnamed $DATA is non-resident and has a
    // data position, with the byte of its first run to change.
    std::vector<uint8_t> bytes = image.bytes;
    int64_t id = -1;
    size_t header = 0;
    object->Rewind();
    while (id == -1 && object->Next()) {
        const auto* entry = static_cast<const SFsEnumEntry*>(object->GetEntry());
        if ((entry->flags & kFsEntryDataPos) == 0 || entry->id < 16) continue;
        const size_t record = size_t(image.params.mftPosition + entry->id * int64_t(image.params.mftRecordSize));
        if (record + image.params.mftRecordSize > bytes.size() || std::memcmp(&bytes[record], "FILE", 4) != 0) continue;
        size_t at = record + Le16(&bytes[record + kFrFirstAttribute]);
        while (at + kAhCommonSize <= record + image.params.mftRecordSize && Le32(&bytes[at + kAhType]) != kAttrEnd) {
            if (Le32(&bytes[at + kAhType]) == kAttrData && bytes[at + kAhNonResident] != 0 &&
                bytes[at + kAhNameLength] == 0) {
                const size_t pairs = at + Le16(&bytes[at + kAhCommonSize + kNrPairsOffset]);
                const uint32_t l = bytes[pairs] & 0xF, o = bytes[pairs] >> 4;
                if (o >= 1 && o < 8 && (pairs + l + o) % 512 < 510) {
                    id = entry->id;
                    header = pairs;
                }
                break;
            }
            at += Le32(&bytes[at + kAhLength]);
        }
    }
    ASSERT_NE(id, -1);
    const uint8_t runHeader = bytes[header];
    const uint32_t l = runHeader & 0xF, o = runHeader >> 4;
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    };
    const Case cases[] = {{"a negative first offset", header + l + o, 0xFF},
                          {"a header that ends the run list", header, uint8_t(runHeader & 0xF0)}};
    for (const Case& c : cases) {
        std::vector<uint8_t> changed = bytes;
        changed[c.at] = c.value;
        if_ptr<IRIO> volume(CreateMemRefIo(CBufRef(changed.data(), uint32_t(changed.size())), false));
        ASSERT_TRUE(volume);
        if_ptr<IRInfosRW> volumeInfos(new CVolumeInfos(volume.get()));
        ASSERT_TRUE(GetNtfsHandler().Recognize(volumeInfos.get(), volume.get()));
        GetNtfsHandler().AfterRecognize(volumeInfos.get());
        if_ptr<IRFsEnum> fs(static_cast<IRFsEnum*>(GetNtfsHandler().CreateFsObject(nullptr, volumeInfos.get())));
        ASSERT_TRUE(fs);
        bool seen = false;
        fs->Rewind();
        while (fs->Next()) {
            const auto* entry = static_cast<const SFsEnumEntry*>(fs->GetEntry());
            if (entry->id != id) continue;
            seen = true;
            EXPECT_EQ(entry->flags & kFsEntryDataPos, 0u) << c.what << ": at " << fs->GetDataPos();
        }
        EXPECT_TRUE(seen) << c.what;
    }
}

// Once a file has been opened the walk keeps the records it read clean, and
// later opens are built from those copies: every file opened so, in an order
// unlike the walk's, is the file a fresh enumerator opens by reading its
// record (its streams, their sizes and bytes, its name).
TEST_P(NtfsEnumImage, FilesOpenedFromTheWalksRecordsAreTheFilesTheirReadsGive)
{
    std::vector<Listed> files;
    for (const Listed& l : Walk(object.get()))
        if ((l.flags & 0x40) != 0 && l.size < (4 << 20)) files.push_back(l);
    ASSERT_GT(files.size(), 10u);
    if_ptr<IRIO> first(object->OpenData(nullptr, nullptr, files[0].locator.data(), 8, nullptr));
    ASSERT_TRUE(first);
    files.clear();
    for (const Listed& l : Walk(object.get()))
        if ((l.flags & 0x40) != 0 && l.size < (4 << 20)) files.push_back(l);
    if_ptr<IRFsEnum> fresh(static_cast<IRFsEnum*>(GetNtfsHandler().CreateFsObject(nullptr, infos.get())));
    ASSERT_TRUE(fresh);
    const auto describe = [](IRIO* io) {
        std::string text = std::to_string(io->GetSize()) + ":" + ReadAll(io);
        if_ptr<IRFileAttr> attrs(static_cast<IRFileAttr*>(io->QueryInterface(IID_IRFileAttr)));
        for (uint32_t i = 0; attrs && i < attrs->GetCount(); ++i) {
            AttrDescriptor d;
            if (!attrs->GetAttrInfo(i, &d)) continue;
            text += "|" + std::to_string(d.kind) + "," + std::to_string(d.flags) + "," + std::to_string(d.size) + "," +
                    Utf8(d.name, d.nameLength);
            if_ptr<IRIO> stream(static_cast<IRIO*>(attrs->OpenAttr(nullptr, i, IID_IRIO)));
            if (stream && stream->GetSize() < (1 << 20)) text += "=" + ReadAll(stream.get());
        }
        CWideCharArray name;
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(io->QueryInterface(IID_IRInfos)));
        if (infos && ReadStringProperty(name, infos.get(), DI_NAME))
            text += "|" + Utf8(name.ItemAt(0), name.GetCount());
        return text;
    };
    uint32_t compared = 0;
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        if_ptr<IRIO> kept(object->OpenData(nullptr, nullptr, it->locator.data(), 8, nullptr));
        if_ptr<IRIO> read(fresh->OpenData(nullptr, nullptr, it->locator.data(), 8, nullptr));
        ASSERT_EQ(bool(kept), bool(read)) << it->name;
        if (!kept) continue;
        EXPECT_EQ(describe(kept.get()), describe(read.get())) << it->name;
        ++compared;
    }
    EXPECT_GT(compared, 10u);
    // A cancelled open stops as the record's read stops it, copy or not.
    CRIoStatus cancelled;
    CRIoStatus::RequestCancel(&cancelled);
    for (IRFsEnum* fs : {object.get(), fresh.get()}) {
        if_ptr<IRIO> none(fs->OpenData(nullptr, nullptr, files.back().locator.data(), 8, &cancelled));
        EXPECT_FALSE(none);
    }
}

TEST_P(NtfsEnumImage, SystemRecordsRootAndVolumeLabel)
{
    const std::vector<Listed> all = Walk(object.get());
    const auto byId = ById(all);
    ASSERT_TRUE(byId.count(5));
    EXPECT_EQ(byId.at(5)->flags & 0x10000, 0u) << "the root has no parent";
    EXPECT_EQ(byId.at(5)->name, ".");
    ASSERT_TRUE(byId.count(0));
    EXPECT_EQ(byId.at(0)->name, "$MFT");
    EXPECT_NE(byId.at(0)->flags & 0x4, 0u);
    for (const Listed& l : all) {
        if (l.id < 24 && l.state == 1 && (l.flags & 0x8) == 0) {
            EXPECT_FALSE(l.size == 0 && l.parent == 0) << "record " << l.id;
        }
    }
    EXPECT_TRUE(object->GotoEntry(5));
    EXPECT_EQ(Current(object.get()).name, ".");
    if_ptr<IRFsLabelInfo> label(static_cast<IRFsLabelInfo*>(object->QueryInterface(IID_IRFsLabelInfo)));
    ASSERT_TRUE(label);
    if_ptr<IRInfosRW> target(CreateDynInfos());
    ASSERT_TRUE(label->WriteVolumeLabel(target.get()));
    CWideCharArray text;
    ASSERT_TRUE(ReadStringProperty(text, target.get(), DI_VOLUME_LABEL));
    const std::string expected = std::string("QM") + std::to_string(image.params.clusterSize);
    EXPECT_EQ(Utf8(text.ItemAt(0), uint32_t(expected.size())), expected);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NtfsEnumImage, ::testing::Values("ntfs-512", "ntfs-4096", "ntfs-65536"));

// The parent links of testdata/make_ntfs_links_image.sh: deleted files of a
// folder whose record a later file or folder took, a deleted folder still
// holding its deleted file, two folders patched to name each other, and a
// chain of 120 nested folders.
class NtfsEnumLinks : public NtfsEnumImage {
protected:
    void SetUp() override
    {
        NtfsEnumImage::SetUp();
        if (!HasFatalFailure() && !IsSkipped()) {
            all = Walk(object.get());
            byId = ById(all);
        }
    }
    const Listed& Named(const std::string& name)
    {
        for (const Listed& l : all)
            if (l.name == name && l.state == 1 && (l.flags & 0x8) == 0) return l;
        ADD_FAILURE() << name << " is not listed";
        static const Listed none;
        return none;
    }

    std::vector<Listed> all;
    std::map<int64_t, const Listed*> byId;
};

// The files fls puts under $OrphanFiles (other than its stand-ins for the
// reserved records) are exactly the ones listed without a parent; each
// names a parent id no entry has, one per lost folder, and reads as icat
// reads it. A deleted file whose folder was deleted after it, and not
// reused, stays in that folder, as fls has it.
TEST_P(NtfsEnumLinks, FilesOfAReusedFolderRecordAreOrphansAsForTheSleuthKit)
{
    std::map<std::string, std::string> tskOrphans;  // name -> record
    std::set<std::string> tskPaths;
    std::istringstream in(scan_tests::RunTool("fls -r -p -d " + image.path + " 2>/dev/null"));
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(":\t");
        if (line.size() < 6 || line.compare(1, 5, "/r * ") != 0 || colon == std::string::npos) continue;
        const std::string path = line.substr(colon + 2);
        if (path.rfind("$OrphanFiles/", 0) == 0 && path.find("OrphanFile-") == std::string::npos)
            tskOrphans.emplace(path.substr(13), line.substr(6, colon - 6));
        tskPaths.insert(path);
    }
    ASSERT_EQ(tskOrphans.size(), 3u);
    std::map<std::string, const Listed*> orphans;
    for (const Listed& l : all)
        if ((l.flags & 0x10000) == 0 && (l.flags & 0x2) == 0 && l.state == 1 && l.id >= 24) orphans.emplace(l.name, &l);
    ASSERT_EQ(orphans.size(), tskOrphans.size());
    std::set<int64_t> lostFolders;
    for (const auto& [name, record] : tskOrphans) {
        auto it = orphans.find(name);
        ASSERT_NE(it, orphans.end()) << name;
        const Listed& l = *it->second;
        EXPECT_EQ(l.flags & 0x1, 0u) << name;
        EXPECT_GE(l.parent, kNtfsOrphanParentBase) << name;
        EXPECT_EQ(byId.count(l.parent), 0u) << name << " names a listed entry as its parent";
        lostFolders.insert(l.parent);
        EXPECT_TRUE(Data(l) == Icat(record)) << name << ": bytes differ from icat";
    }
    EXPECT_EQ(lostFolders.size(), 2u) << "lost1.bin and lost2.txt shared a folder, lost3.bin had its own";
    EXPECT_EQ(lostFolders.count(Named("reused.txt").id + kNtfsOrphanParentBase), 1u);
    EXPECT_EQ(lostFolders.count(Named("reuseddir").id + kNtfsOrphanParentBase), 1u);
    const Listed& stays = Named("stays.bin");
    ASSERT_NE(stays.flags & 0x10000, 0u);
    EXPECT_EQ(PathOf(byId, stays, 5), "kept/stays.bin");
    EXPECT_EQ(tskPaths.count("kept/stays.bin"), 1u);
}

// dir1 (the lower record) and dir2 name each other: the walk from dir1
// comes back to it, so dir1 loses its parent and everything else keeps its
// own; the folder above every file of the cycle stays a folder.
TEST_P(NtfsEnumLinks, AParentCycleIsCutWhereItComesBack)
{
    const Listed& dir1 = Named("dir1");
    const Listed& dir2 = Named("dir2");
    const Listed& c = Named("c.txt");
    ASSERT_LT(dir1.id, dir2.id);
    EXPECT_EQ(dir1.flags & 0x10000, 0u);
    EXPECT_EQ(dir1.parent, dir2.id + kNtfsOrphanParentBase);
    EXPECT_NE(dir2.flags & 0x10000, 0u);
    EXPECT_EQ(dir2.parent, dir1.id);
    EXPECT_NE(c.flags & 0x10000, 0u);
    EXPECT_EQ(c.parent, dir1.id);
    // The same answers when the folders are asked for alone.
    ASSERT_TRUE(object->GotoEntry(dir2.id));
    EXPECT_EQ(Current(object.get()).parent, dir1.id);
    ASSERT_TRUE(object->GotoEntry(dir1.id));
    EXPECT_EQ(Current(object.get()).flags & 0x10000, 0u);
}

// Every folder's link is checked once: the checks of the whole listing,
// the chain of 120 nested folders included, take fewer steps than two per
// listed entry (checking each folder's chain up to the root anew took
// about 120 * 121 / 2).
TEST_P(NtfsEnumLinks, ParentChecksAreLinearInTheChains)
{
    const Listed& deep = Named("deep.txt");
    std::string path = PathOf(byId, deep, 5);
    EXPECT_EQ(path.size(), 120 * 2 + 8) << path;
    const uint64_t steps = static_cast<CRNtfsEnum*>(object.get())->LinkSteps();
    EXPECT_GT(steps, 120u * 2);
    EXPECT_LT(steps, 2 * all.size());
    // A second listing asks nothing again.
    Walk(object.get());
    EXPECT_EQ(static_cast<CRNtfsEnum*>(object.get())->LinkSteps(), steps);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NtfsEnumLinks, ::testing::Values("ntfs-links"));

// A damaged boot sector (zeroed, or still named NTFS with a broken field)
// gives way to the copy NTFS keeps in the volume's last sector, when that
// copy passes the test, lies in the last sector of its size and right
// after the sectors it counts; another file system's boot sector in sector 0
// keeps the old copy out.
TEST(NtfsHandler, ADamagedBootSectorGivesWayToTheBackupInTheLastSector)
{
    struct Case {
        const char* name;
        void (*damage)(std::vector<uint8_t>& bytes);
        bool recognised;
    };
    const Case cases[] = {
        {"sector 0 intact", [](std::vector<uint8_t>&) {}, true},
        {"sector 0 zeroed", [](std::vector<uint8_t>& b) { std::fill(b.begin(), b.begin() + 512, 0); }, true},
        {"both zeroed",
         [](std::vector<uint8_t>& b) {
             std::fill(b.begin(), b.begin() + 512, 0);
             std::fill(b.end() - 512, b.end(), 0);
         },
         false},
        {"sector 0 another file system's", [](std::vector<uint8_t>& b) { std::memcpy(&b[3], "mkfs.fat", 8); }, false},
        {"sector 0 named NTFS, its cluster size broken", [](std::vector<uint8_t>& b) { b[0x0D] = 0; }, true},
        {"the backup counts fewer sectors than lie before it",
         [](std::vector<uint8_t>& b) {
             std::fill(b.begin(), b.begin() + 512, 0);
             const uint64_t sectors = b.size() / 512 - 9;
             std::memcpy(&b[b.size() - 512 + 0x28], &sectors, 8);
         },
         false},
        {"the backup counts its own sector",
         [](std::vector<uint8_t>& b) {
             std::fill(b.begin(), b.begin() + 512, 0);
             const uint64_t sectors = b.size() / 512;
             std::memcpy(&b[b.size() - 512 + 0x28], &sectors, 8);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScratchDir scratch;
        Image image;
        ASSERT_TRUE(Unpack("ntfs-4096", scratch.Path(), &image));
        SNtfsParams backup;
        ASSERT_TRUE(TestNtfsBootSector(&image.bytes[image.bytes.size() - 512], 512, &backup)) << "mkntfs wrote it";
        c.damage(image.bytes);
        if_ptr<IRInfosRW> infos(CreateDynInfos());
        ASSERT_EQ(GetNtfsHandler().Recognize(infos.get(), image.volume), c.recognised);
        if (!c.recognised) continue;
        uint64_t mft = 0, mirror = 0, volume = 0;
        uint32_t cluster = 0;
        EXPECT_TRUE(QueryInfoQword(infos.get(), DI_NTFS_MFT_MAIN_POS, mft));
        EXPECT_TRUE(QueryInfoQword(infos.get(), DI_NTFS_MFT_MIRR_POS, mirror));
        EXPECT_TRUE(QueryInfoQword(infos.get(), DI_VOLUME_SIZE, volume));
        EXPECT_TRUE(QueryInfoDword(infos.get(), DI_CLUSTER_SIZE, cluster));
        EXPECT_EQ(int64_t(mft), image.params.mftPosition);
        EXPECT_EQ(int64_t(mirror), image.params.mftMirrorPosition);
        EXPECT_EQ(int64_t(volume), image.params.volumeSize);
        EXPECT_EQ(cluster, image.params.clusterSize);
    }
}

TEST(NtfsHandler, AcceptsRecognisesAndNames)
{
    CRNtfsHandler& h = GetNtfsHandler();
    EXPECT_TRUE(h.Accepts(16, false));
    EXPECT_FALSE(h.Accepts(16, true));
    EXPECT_FALSE(h.Accepts(32, false));
    // 100 bytes: too short for a boot sector.
    std::vector<uint8_t> small(100);
    if_ptr<IRIO> io(CreateMemRefIo(CBufRef(small.data(), uint32_t(small.size())), false));
    if_ptr<IRInfosRW> infos(CreateDynInfos());
    EXPECT_FALSE(h.Recognize(infos.get(), io.get()));
    // A boot sector with 0xF6 clusters per record: 1024-byte records.
    testsupport::ScratchDir scratch;
    Image image;
    ASSERT_TRUE(Unpack("ntfs-4096", scratch.Path(), &image));
    image.bytes[0x40] = 0xF6;
    if_ptr<IRInfosRW> described(CreateDynInfos());
    ASSERT_TRUE(h.Recognize(described.get(), image.volume));
    uint32_t recordSize = 0;
    EXPECT_TRUE(QueryInfoDword(described.get(), DI_NTFS_MFT_REC_SIZE, recordSize));
    EXPECT_EQ(recordSize, 1024u);
    h.AfterRecognize(described.get());
    uint32_t type = 0;
    EXPECT_TRUE(QueryInfoDword(described.get(), DI_FS_TYPE, type));
    EXPECT_EQ(type, 16u);
    EXPECT_EQ(described->GetInfoSize(DI_FSNAME), 10u);
    uint32_t count = 0;
    const InfoId* ids = GetNtfsInfoIds(&count);
    ASSERT_EQ(count, 5u);
    EXPECT_EQ(ids[0], DI_NTFS_MFT_REC_SIZE);
    EXPECT_EQ(ids[4], DI_NTFS_SEC_SIZE);
    // Boot geometry read and written back.
    uint8_t geometry[8] = {};
    ASSERT_TRUE(h.BootFields(0, CBufRef(geometry, 8), image.volume, nullptr));
    EXPECT_EQ(std::memcmp(geometry, image.bytes.data() + 0x18 + 2, 2), 0);
    EXPECT_FALSE(h.BootFields(2, CBufRef(geometry, 8), image.volume, nullptr));
}

}  // namespace

namespace {

// An enumerator of the NTFS volume `volume` holds, as the handler makes it.
if_ptr<IRFsEnum> EnumOver(IRIO* volume)
{
    if_ptr<IRInfosRW> infos(new CVolumeInfos(volume));
    EXPECT_TRUE(GetNtfsHandler().Recognize(infos.get(), volume));
    return if_ptr<IRFsEnum>(static_cast<IRFsEnum*>(GetNtfsHandler().CreateFsObject(nullptr, infos.get())));
}

// The process-wide I/O hook of a test that counts the times it is asked.
uint32_t g_sharedHookCalls = 0;
uint32_t CountingSharedHook(IoRequest*) noexcept
{
    ++g_sharedHookCalls;
    return kIoHookFail;
}

// A source that reports parts of its reads (here every read's part read at
// the first attempt, as a failing disk's reader does) gives no copies: the
// files of such a walk read their records themselves, and the parts their
// records' reads report reach the readers of their values as before.
TEST(NtfsEnumHeldRecords, AWindowWhoseReadReportsPartsGivesNoCopies)
{
    testsupport::ScratchDir scratch;
    Image image;
    ASSERT_TRUE(Unpack("ntfs-4096", scratch.Path(), &image));
    io_test::FaultySource* faulty = nullptr;
    if_ptr<IRIO> volume(io_test::NewFaultySource(image.bytes, 512, &faulty));
    ASSERT_TRUE(volume);
    if_ptr<IRFsEnum> walked = EnumOver(volume.get());
    if_ptr<IRFsEnum> fresh = EnumOver(volume.get());
    ASSERT_TRUE(walked && fresh);
    std::vector<Listed> files;
    for (const Listed& l : Walk(walked.get()))
        if ((l.flags & 0x42) == 0x40 && l.size > 0 && l.size < 700) files.push_back(l);
    ASSERT_GT(files.size(), 5u);
    if_ptr<IRIO> first(walked->OpenData(nullptr, nullptr, files[0].locator.data(), 8, nullptr));
    Walk(walked.get());
    // The data with the parts its read reports, in the file's offsets.
    const auto read = [](IRIO* io) {
        CRIoStatus status;
        IoRegionsByKind parts;
        status.tracker = &parts;
        std::string text(size_t(io->GetSize()), '\0');
        text.resize(io->Read(text.data(), 0, uint32_t(text.size()), &status));
        for (uint32_t i = 0; i < parts.Count(); ++i)
            for (uint32_t j = 0; j < parts.ListAt(i).Count(); ++j)
                text += "|" + std::to_string(parts.KindAt(i)) + "@" + std::to_string(parts.ListAt(i).At(j).start) +
                        "+" + std::to_string(parts.ListAt(i).At(j).length);
        return text;
    };
    uint32_t reported = 0;
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        if_ptr<IRIO> kept(walked->OpenData(nullptr, nullptr, it->locator.data(), 8, nullptr));
        if_ptr<IRIO> own(fresh->OpenData(nullptr, nullptr, it->locator.data(), 8, nullptr));
        ASSERT_TRUE(kept && own) << it->name;
        const std::string text = read(own.get());
        EXPECT_EQ(read(kept.get()), text) << it->name;
        reported += text.find('|') != std::string::npos ? 1 : 0;
    }
    EXPECT_GT(reported, 0u);
}

// Files opened long after the walk (as a recovery of marked files opens
// them) take their records from windows read ahead: files listed together
// cost one read of the source for many of them, not one read each, and
// each is the file a fresh enumerator builds from its own record's read.
// A window holding a sector that does not read (here in the record of a
// file not opened) gives no copies and asks nothing: the files around it
// read their records themselves, as before, and are whole.
TEST(NtfsEnumHeldRecords, OpensAfterTheWalkReadTheirRecordsInWindows)
{
    testsupport::ScratchDir scratch;
    Image image;
    ASSERT_TRUE(Unpack("ntfs-4096", scratch.Path(), &image));
    for (const bool unreadable : {false, true}) {
        SCOPED_TRACE(unreadable ? "a window with an unreadable sector" : "a clean volume");
        io_test::FaultySource* faulty = nullptr;
        if_ptr<IRIO> volume(io_test::NewFaultySource(image.bytes, 512, &faulty));
        ASSERT_TRUE(volume);
        // A disk that reads well reports no parts.
        faulty->reportFirstAttempt = false;
        if_ptr<IRFsEnum> walked = EnumOver(volume.get());
        if_ptr<IRFsEnum> fresh = EnumOver(volume.get());
        ASSERT_TRUE(walked && fresh);
        std::vector<Listed> files;
        for (const Listed& l : Walk(walked.get()))
            if ((l.flags & 0x42) == 0x40 && l.size > 0 && l.size < (4 << 20)) files.push_back(l);
        ASSERT_GT(files.size(), 10u);
        const auto recordOf = [](const Listed& l) { return int64_t(Le48(l.locator.data())); };
        std::sort(files.begin(), files.end(),
                  [&](const Listed& a, const Listed& b) { return recordOf(a) < recordOf(b); });
        if (unreadable) {
            // The sector of a record in the middle of the files, whose file
            // is then not opened.
            const size_t skipped = files.size() / 2;
            const int64_t record = recordOf(files[skipped]);
            int64_t at = -1;
            for (int64_t offset = 0; offset + 1024 <= int64_t(image.bytes.size()); offset += 512)
                if (std::memcmp(image.bytes.data() + offset, "FILE", 4) == 0 &&
                    Le32(image.bytes.data() + offset + 0x2C) == uint32_t(record)) {
                    at = offset;
                    break;
                }
            ASSERT_GE(at, 0) << "record " << record;
            faulty->failures[uint64_t(at) / 512] = 1000;
            files.erase(files.begin() + std::ptrdiff_t(skipped));
        }
        const IoHookRoutine before = GetIoHook();
        SetIoHook(CountingSharedHook);
        g_sharedHookCalls = 0;
        const uint32_t readsBefore = faulty->reads, hooksBefore = faulty->hookCalls;
        std::vector<if_ptr<IRIO>> kept;
        for (const Listed& l : files)
            kept.emplace_back(walked->OpenData(nullptr, nullptr, l.locator.data(), 8, nullptr));
        const uint32_t opensRead = faulty->reads - readsBefore;
        const uint32_t asked = g_sharedHookCalls;
        SetIoHook(before);
        EXPECT_EQ(asked, 0u);
        if (unreadable) {
            // A window reached the sector, and only its own hook was asked.
            EXPECT_GT(faulty->hookCalls - hooksBefore, 0u);
        } else {
            EXPECT_LT(opensRead * 4, files.size()) << opensRead << " reads for " << files.size();
        }
        for (size_t i = 0; i < files.size(); ++i) {
            if_ptr<IRIO> own(fresh->OpenData(nullptr, nullptr, files[i].locator.data(), 8, nullptr));
            ASSERT_TRUE(kept[i] && own) << files[i].name;
            EXPECT_EQ(kept[i]->GetSize(), own->GetSize()) << files[i].name;
            EXPECT_EQ(ReadAll(kept[i].get()), ReadAll(own.get())) << files[i].name;
        }
    }
}

TEST(NtfsEnumThreads, OpenDataOnASecondThreadDuringNext)
{
    testsupport::ScratchDir scratch;
    Image image;
    ASSERT_TRUE(Unpack("ntfs-4096", scratch.Path(), &image));
    if_ptr<IRInfosRW> infos(new CVolumeInfos(image.volume));
    ASSERT_TRUE(GetNtfsHandler().Recognize(infos.get(), image.volume));
    if_ptr<IRFsEnum> object(static_cast<IRFsEnum*>(GetNtfsHandler().CreateFsObject(nullptr, infos.get())));
    ASSERT_TRUE(object);
    std::vector<Listed> files;
    for (const Listed& l : Walk(object.get()))
        if ((l.flags & 0x42) == 0x40 && l.size > 0 && l.size < (4 << 20)) files.push_back(l);
    ASSERT_GT(files.size(), 10u);
    auto read = [&](const Listed& l) {
        if_ptr<IRIO> io(object->OpenData(nullptr, nullptr, l.locator.data(), 8, nullptr));
        return io ? ReadAll(io.get()) : std::string();
    };
    EXPECT_EQ(enum_tests::ReadsThatDifferDuringWalks(object.get(), files, read, 3), 0);
}

}  // namespace
