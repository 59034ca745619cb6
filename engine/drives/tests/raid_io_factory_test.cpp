/*
 * Opens RAID and mirror definitions the way the engine does, as drive array entries that refer to
 * other entries, and checks the bytes read back. The fixture writes member images to scratch files
 * and adds them as entries; their indexes become the parents of a RAID definition, which Open adds
 * in turn and resolves through CreateIoFromInfos. Members therefore have to be added before the
 * set that names them. Further tests export I/O objects to records and rebuild them, and run the
 * detector that finds where each member's data starts.
 */
#include "engine/drives/drive_control.h"
#include "engine/drives/raid_io_factory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_container.h"
#include "engine/drives/obj_defs_rebuild.h"
#include "engine/drives/raid_block_io.h"
#include "engine/drives/raid_mirror_io.h"
#include "engine/drives/raid_reconstructor.h"
#include "engine/drives/tests/raid_set_images.h"
#include "engine/drives/tests/raid_test_support.h"
#include "engine/io/io_from_description.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/byte_writer.h"
#include "engine/runtime/text_conversion.h"

using namespace raid_test;

namespace {

constexpr uint32_t kBlock = 4096;
constexpr InfoId kMemberEntries = MakeInfoId("RAID", 3);

// The drive control member of the test array: an entry's I/O is what its
// property set describes (image files, RAID sets).
class CIoControl : public CTRObjWithIfs<IRDrvArrObjCtrl> {
public:
    // Adds the drive control interface to those of the base class, which answers every other id.
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRDrvArrObjCtrl) return PartOf<IRDrvArrObjCtrl>();
        return CRObj::GetInterface(id);
    }
    // Answers a request for IRIO by building the I/O from the entry's own properties. Other
    // requests, and those where no I/O could be made, fall through to the base class.
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override
    {
        // The size is compared before the cast, so a record of another shape is never read as a
        // query.
        if (type == kMsgCreateInterfaceObject && record.size == sizeof(SRInterfaceQuery)) {
            auto* query = static_cast<SRInterfaceQuery*>(record.data);
            if (query->id == IID_IRIO) {
                if_ptr<IRInfos> infos(static_cast<IRInfos*>(QueryInterface(IID_IRInfos)));
                IRIO* io = infos ? CreateIoFromInfos(infos.get(), nullptr) : nullptr;
                if (io != nullptr) {
                    // The query receives its own reference before the local one is released. In
                    // the opposite order, the release could destroy the object that is about to be
                    // handed out.
                    query->result = static_cast<IRInterface*>(io->QueryInterface(IID_IRObj));
                    io->Release();
                    return kMsgHandled;
                }
            }
        }
        return CRObj::HandleMessage(type, record);
    }
    uint32_t GetAttachStatus() noexcept override { return 0; }
};

// The function is noexcept, so it uses the non-throwing new and returns null when memory runs out.
IRInterface* MakeIoControl() noexcept { return static_cast<IRObj*>(new (std::nothrow) CIoControl()); }

// The process id keeps test processes running side by side from sharing files: name m0 in process
// 1234 gives /tmp/raid_factory_1234_m0 when TEST_TMPDIR is unset.
std::string ScratchPath(const std::string& name)
{
    const char* base = std::getenv("TEST_TMPDIR");
    return std::string(base != nullptr ? base : "/tmp") + "/raid_factory_" + std::to_string(getpid()) + "_" + name;
}

// Widens one char at a time, which is correct for ASCII text only; the paths and names used here
// must stay within that.
std::u16string Utf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class RaidFactory : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterRaidIo();
        SetDriveControlMaker(&MakeIoControl);
        array = if_ptr<IRDriveArray>(CreateDriveArray());
        ASSERT_TRUE(array);
    }
    // The array goes first, so its entries are released before the maker is cleared and the image
    // files are deleted.
    void TearDown() override
    {
        array = if_ptr<IRDriveArray>();
        SetDriveControlMaker(nullptr);
        for (const std::string& path : files) std::remove(path.c_str());
    }

    // An image file entry; its index.
    int32_t AddImage(const std::vector<uint8_t>& bytes, const std::string& name, int32_t volumeNumber = -1)
    {
        const std::string path = ScratchPath(name);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before an entry refers to it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        files.push_back(path);
        const std::u16string path16 = Utf16(path);
        if_ptr<IRInfosRW> infos(CreateObjInfos(kObjTypeOsFile, 0, Utf16(name).c_str()));
        // The length is in bytes and includes the terminating zero: a path of 30 characters gives
        // 62.
        infos->SetInfo(DI_OS_OBJ_NAME,
                       CBufRef(const_cast<char16_t*>(path16.c_str()), uint32_t((path16.size() + 1) * 2)), 0, 0);
        const uint32_t one = 1;
        SetInfoDword(infos.get(), DI_IMAGE_USE_VFS, &one);
        SetInfoDword(infos.get(), DI_ACCESS_MODE, &one);
        // Zero is a valid volume number, so a negative value is what leaves the property out.
        if (volumeNumber >= 0) {
            const uint32_t number = uint32_t(volumeNumber);
            SetInfoDword(infos.get(), DI_PART_VOL_NUM, &number);
        }
        // The index returned is what a RAID definition lists as a parent.
        return array->SetDrive(infos.get(), -1, nullptr);
    }

    // Parents are array indexes, stored as packed 32-bit integers. Without volume numbers in play,
    // their order is the slot order, so callers must pass them in member order.
    if_ptr<IRInfosRW> RaidInfos(bool mirror, std::vector<int32_t> parents)
    {
        if_ptr<IRInfosRW> infos(mirror ? CreateMirrorInfos(u"mirror", 0)
                                       : CreateBlockRaidInfos(u"raid", kRaidType5, kBlock, 0, 0));
        infos->SetInfo(DI_PARENTS, CBufRef(parents.data(), uint32_t(parents.size() * 4)), 0, 0);
        return infos;
    }

    // Adds the RAID entry and opens its I/O through the general entry point.
    if_ptr<IRIO> Open(IRInfosRW* definition)
    {
        const int32_t index = array->SetDrive(definition, -1, nullptr);
        // A negative index means that the array refused the entry; callers then see the same null
        // as for an I/O that could not be built.
        if (index < 0) return if_ptr<IRIO>();
        // The properties are read back from the array entry instead of from the definition passed
        // in, so the test covers what the array hands out.
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, index, IID_IRInfos)));
        return if_ptr<IRIO>(infos ? CreateIoFromInfos(infos.get(), nullptr) : nullptr);
    }

    if_ptr<IRDriveArray> array;
    // Paths written by AddImage, kept so that TearDown can delete them.
    std::vector<std::string> files;
};

// Makes four RAID 5 member images and returns through payload the data a correct set must read
// back.
std::vector<std::vector<uint8_t>> Raid5Images(std::vector<uint8_t>* payload, uint32_t rows = 8)
{
    const SetLayout layout{kRaidType5, 0, 4, 1, "RAID5"};
    *payload = Pattern(size_t(rows) * 4 * kBlock, 17);
    auto images = MakeMemberImages(layout, kBlock, rows, *payload);
    // One block per row is parity, so only three of the four generated per row are data. For 8
    // rows, 32 blocks shrink to 24, or 98304 bytes, the readable size of the set.
    payload->resize(size_t(rows) * 3 * kBlock);
    return images;
}

TEST_F(RaidFactory, BlockRaidAndMirrorDefinitionsOpenThroughCreateIoFromInfos)
{
    std::vector<uint8_t> payload;
    const auto images = Raid5Images(&payload);
    std::vector<int32_t> members;
    for (uint32_t m = 0; m < 4; ++m) members.push_back(AddImage(images[m], "m" + std::to_string(m)));
    // The temporary definition lives until the end of this statement, which is long enough for
    // Open to add it and read it back.
    if_ptr<IRIO> raid = Open(RaidInfos(false, members).get());
    ASSERT_TRUE(raid);
    EXPECT_EQ(ReadBytes(raid.get(), 0, uint32_t(payload.size())), payload);

    const auto copy = Pattern(64 * 1024, 3);
    const int32_t a = AddImage(copy, "copy_a"), b = AddImage(copy, "copy_b");
    if_ptr<IRIO> mirror = Open(RaidInfos(true, {a, b}).get());
    ASSERT_TRUE(mirror);
    // A mirror is as large as one copy, 65536 bytes here, not the sum of both.
    EXPECT_EQ(mirror->GetSize(), int64_t(copy.size()));
    EXPECT_EQ(ReadBytes(mirror.get(), 0, uint32_t(copy.size())), copy);
}

// DI_PAR_USE_POS: slots follow DI_PART_VOL_NUM, not the parents' order; a
// second member claiming a slot is dropped.
TEST_F(RaidFactory, MembersArePlacedByTheirVolumeNumbers)
{
    std::vector<uint8_t> payload;
    const auto images = Raid5Images(&payload);
    // Member 0 is missing; the duplicate of slot 2 must not take its place.
    std::vector<int32_t> parents;
    // Added in the order 3, 2, 1, so placing members by list position would put them in the wrong
    // slots and garble the data.
    for (int32_t m = 3; m >= 1; --m) parents.push_back(AddImage(images[uint32_t(m)], "v" + std::to_string(m), m));
    parents.push_back(AddImage(images[0], "dup", 2));
    auto infos = RaidInfos(false, parents);
    // The property carries no data; its presence alone turns on placement by number.
    infos->SetInfo(DI_PAR_USE_POS, CBufRef(), 0, 0);
    if_ptr<IRIO> raid = Open(infos.get());
    ASSERT_TRUE(raid);
    // Slot 0 is empty, so its blocks have to be computed from slots 1 to 3. Had the duplicate
    // replaced the real member 2, the XOR would use the wrong bytes.
    EXPECT_EQ(ReadBytes(raid.get(), 0, uint32_t(payload.size())), payload);
}

TEST_F(RaidFactory, SlotCountAboveTheParentsLeavesAbsentMembers)
{
    std::vector<uint8_t> payload;
    const auto images = Raid5Images(&payload);
    std::vector<int32_t> parents;
    for (uint32_t m = 0; m < 3; ++m) parents.push_back(AddImage(images[m], "p" + std::to_string(m)));
    auto infos = RaidInfos(false, parents);
    const uint32_t four = 4;
    // Four slots for three parents: slot 3 stays in the layout without a member. Ignoring the
    // count would give a three-member RAID 5 with a different block order.
    SetInfoDword(infos.get(), DI_PAR_COUNT, &four);
    if_ptr<IRIO> raid = Open(infos.get());
    ASSERT_TRUE(raid);
    auto chunks = ChunksOf(raid.get());
    EXPECT_EQ(chunks->GetChunkCount(), 4u);
    EXPECT_EQ(ReadBytes(raid.get(), 0, uint32_t(payload.size())), payload);  // by regeneration

    auto mirrorInfos = RaidInfos(true, parents);
    SetInfoDword(mirrorInfos.get(), DI_PAR_COUNT, &four);
    if_ptr<IRIO> mirror = Open(mirrorInfos.get());
    ASSERT_TRUE(mirror);
    // An absent copy adds nothing to a mirror, so the same count leaves just the three real
    // parents. These images differ from one another, so only the chunk count is checked.
    EXPECT_EQ(ChunksOf(mirror.get())->GetChunkCount(), 3u);
}

// 'RAID':3 entries: a start offset of 1 MiB on one member, and an absent flag.
TEST_F(RaidFactory, MemberEntriesGiveStartOffsetsAndAbsentMembers)
{
    std::vector<uint8_t> payload;
    auto images = Raid5Images(&payload);
    // Puts 1 MiB of filler before member 2's data. Read without the start offset, the member would
    // deliver 0xEE bytes.
    images[2].insert(images[2].begin(), 1 << 20, 0xEE);
    std::vector<int32_t> parents;
    for (uint32_t m = 0; m < 4; ++m) parents.push_back(AddImage(images[m], "o" + std::to_string(m)));
    // Mirrors the stored record: two 32-bit fields and a 64-bit one, 16 bytes without padding. The
    // index is the member's array index, not its slot.
    struct Entry {
        uint32_t index;
        uint32_t absent;
        int64_t start;
    };
    // 99 stands for no absent member, so the first pass tests the offset alone; the second also
    // marks member 1 absent and needs regeneration that reads member 2 at its offset.
    for (uint32_t absentMember : {99u, 1u}) {
        std::vector<Entry> entries = {{uint32_t(parents[2]), 0, 1 << 20}};
        if (absentMember != 99) entries.push_back({uint32_t(parents[absentMember]), 1, 0});
        auto infos = RaidInfos(false, parents);
        infos->SetInfo(kMemberEntries, CBufRef(entries.data(), uint32_t(entries.size() * sizeof(Entry))), 0, 0);
        if_ptr<IRIO> raid = Open(infos.get());
        ASSERT_TRUE(raid);
        EXPECT_EQ(ReadBytes(raid.get(), 0, uint32_t(payload.size())), payload);
        if (absentMember != 99) {
            CRRaidChunk chunk{};
            ASSERT_TRUE(ChunksOf(raid.get())->GetChunk(absentMember, &chunk));
            // The slot is still there but has no member, so there is no reference to release.
            EXPECT_EQ(chunk.member, nullptr);
        }
    }
}

TEST_F(RaidFactory, NoParentsOrAnUnusableLayoutGiveNothing)
{
    EXPECT_FALSE(Open(RaidInfos(false, {}).get()));
    // 1000 bytes do not fill a single 4096-byte block, so the set has no rows to read.
    const int32_t small = AddImage(Pattern(1000, 1), "small");
    EXPECT_FALSE(Open(RaidInfos(false, {small, small, small}).get()));  // smaller than one block
    auto bad = RaidInfos(false, {});
    const uint32_t seven = 7;
    SetInfoDword(bad.get(), DI_BL_RAID_TYPE, &seven);
    EXPECT_FALSE(CreateBlockRaidIo(nullptr));
}

TEST(RaidInfoSets, NewRaidDriveObjects)
{
    if_ptr<IRInfosRW> mirror(CreateMirrorInfos(u"m", 0x4));
    uint32_t value = 0;
    ASSERT_TRUE(QueryInfoDword(mirror.get(), DI_OBJ_TYPE, value));
    EXPECT_EQ(value, 34u);
    ASSERT_TRUE(QueryInfoDword(mirror.get(), DI_FLAGS, value));
    // The caller's 0x4 is kept and 0x100 is added to it.
    EXPECT_EQ(value, 0x104u);

    if_ptr<IRInfosRW> six(CreateBlockRaidInfos(u"r", kRaidType6Xor, 0, 2, 0));
    ASSERT_TRUE(QueryInfoDword(six.get(), DI_OBJ_TYPE, value));
    EXPECT_EQ(value, 40u);
    // A block size of 0 is left out, not stored as zero. The order goes only under the key for the
    // XOR variant of RAID 6, so the key shared by RAID 5 and the Reed-Solomon variant stays unset.
    EXPECT_FALSE(QueryInfoDword(six.get(), DI_BL_RAID_BLOCK_SIZE, value));
    EXPECT_FALSE(QueryInfoDword(six.get(), DI_BL_RAID_56RS_ORDER, value));
    ASSERT_TRUE(QueryInfoDword(six.get(), DI_BL_RAID_6XOR_ORDER, value));
    EXPECT_EQ(value, 2u);
}

// ---- Records 20 and 21 --------------------------------------------------------------------

std::vector<uint8_t> Export(IRIO* root)
{
    CTypedArray<> stream;
    // EXPECT is used because ASSERT returns from the function without a value, which a function
    // returning a vector does not allow.
    EXPECT_TRUE(ExportObjectDefinitions(root, stream));
    return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Count());
}

TEST(RaidRecords, MirrorAndBlockRaidRoundTrip)
{
    RegisterRaidIo();
    std::vector<uint8_t> payload;
    const auto images = Raid5Images(&payload);
    std::vector<std::unique_ptr<Member>> members;
    if_ptr<IRIO> raid(NewBlockRaidIo(kRaidType5, kBlock, 0, CBufRef()));
    for (uint32_t m = 0; m < 4; ++m) {
        members.push_back(std::make_unique<Member>(images[m]));
        // The last slot is appended without a member, so the round trip has to preserve an absent
        // slot, and reading the rebuilt set depends on parity.
        ASSERT_TRUE(Append(raid.get(), m == 3 ? nullptr : members.back()->io));
    }
    const auto stream = Export(raid.get());
    if_ptr<IRIO> rebuilt(RebuildFromObjectDefinitions(stream.data(), stream.size(), nullptr));
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->GetSize(), raid->GetSize());
    EXPECT_EQ(ReadBytes(rebuilt.get(), 0, uint32_t(payload.size())), payload);
    // Compares the length of the second export only, not its bytes.
    EXPECT_EQ(Export(rebuilt.get()).size(), stream.size());

    Member a(Pattern(8192, 4)), b(Pattern(8192 + 512, 4));
    if_ptr<IRIO> mirror(NewMirrorIo());
    ASSERT_TRUE(Append(mirror.get(), a.io));
    ASSERT_TRUE(Append(mirror.get(), b.io, 512));
    const auto mirrorStream = Export(mirror.get());
    if_ptr<IRIO> mirrorBack(RebuildFromObjectDefinitions(mirrorStream.data(), mirrorStream.size(), nullptr));
    ASSERT_TRUE(mirrorBack);
    CRRaidChunk chunk{};
    ASSERT_TRUE(ChunksOf(mirrorBack.get())->GetChunk(1, &chunk));
    // The second copy starts 512 bytes into its member, and that offset has to survive the round
    // trip.
    EXPECT_EQ(chunk.start, 512);
    // GetChunk handed out a counted reference to the member, which has to be given back here.
    chunk.member->Release();
    EXPECT_EQ(ReadBytes(mirrorBack.get(), 0, 8192), a.object->data);
}

TEST(RaidRecords, MalformedRecordsRebuildNothing)
{
    RegisterRaidIo();
    Member a(Pattern(3 * kBlock, 1));
    if_ptr<IRIO> raid(NewBlockRaidIo(kRaidType0, kBlock, -1, CBufRef()));
    ASSERT_TRUE(Append(raid.get(), a.io));
    ASSERT_TRUE(Append(raid.get(), a.io));
    const auto good = Export(raid.get());
    // The last record is the RAID: its table length sits 24 bytes into it.
    size_t at = 0, last = 0;
    // Walks the records: a 12-byte header with the body length at offset 4, then the body. A body
    // of 40 bytes puts the next record at 52. When the loop ends, last is the start of the final
    // record.
    while (at + 12 <= good.size()) {
        uint32_t length;
        std::memcpy(&length, good.data() + at + 4, 4);
        last = at;
        at += 12 + length;
    }
    // The first two lengths are so close to 2^32 that adding a few bytes in 32 bits wraps to a
    // small number: 0xFFFFFFF0 + 0x20 gives 0x10. The third is too long without any wrapping.
    for (uint32_t tableLength : {0xFFFFFFF0u, 0xFFFFFFFFu, 100000u}) {
        auto bad = good;
        std::memcpy(bad.data() + last + 24, &tableLength, 4);
        EXPECT_EQ(RebuildFromObjectDefinitions(bad.data(), bad.size(), nullptr), nullptr) << tableLength;
    }
    // A member that was never defined.
    auto unknown = good;
    uint32_t table = 0;
    // The member list follows the table, so its position depends on the true table length, read
    // from the intact copy.
    std::memcpy(&table, unknown.data() + last + 24, 4);
    const uint32_t missingUid = 0x7777;
    // The table starts at offset 28 and the first member's id lies 4 bytes past its end; an empty
    // table would put it at offset 32.
    std::memcpy(unknown.data() + last + 28 + table + 4, &missingUid, 4);
    EXPECT_EQ(RebuildFromObjectDefinitions(unknown.data(), unknown.size(), nullptr), nullptr);
}

}  // namespace

// ---- Member offset detection ------------------------------------------------------------------

namespace {

// A RAID 5 of three members whose only data lies in sector 0 of rows 0 to
// 19; member 2's data starts `shift` bytes later.
std::vector<std::vector<uint8_t>> SparseRaid5(size_t shift)
{
    const SetLayout layout{kRaidType5, 0, 3, 1, "RAID5"};
    const uint32_t rows = 64;
    std::vector<uint8_t> payload(size_t(rows) * 2 * kBlock, 0);
    const auto noise = Pattern(payload.size(), 99);
    // 40 blocks at two per row fill rows 0 to 19. Copying only the first 512 bytes of each leaves
    // the rest zero, so little in the image can hint at the alignment.
    for (uint32_t block = 0; block < 40; ++block)
        std::memcpy(payload.data() + size_t(block) * kBlock, noise.data() + size_t(block) * kBlock, 512);
    auto images = MakeMemberImages(layout, kBlock, rows, payload);
    images[2].insert(images[2].begin(), shift, 0);
    // Pads the other members with zeros to the length of the shifted one. With a shift of 1 MiB,
    // the 256 KiB images all become 1310720 bytes.
    for (auto& image : images) image.resize(images[2].size(), 0);
    return images;
}

// The progress part's DI_SIZE: the bytes of each member scanned so far.
uint64_t ScannedBytes(IRProgressSimple* progress)
{
    EXPECT_EQ(progress->GetInfoSize(DI_SIZE), 8u);
    // A value no scan can reach, so a query that succeeds without writing would show.
    uint64_t bytes = UINT64_MAX;
    EXPECT_TRUE(progress->GetInfo(DI_SIZE, CBufRef(&bytes, 8)));
    uint32_t small = 0;
    // A buffer of 4 bytes cannot hold the 64-bit count; the query has to fail, not truncate it.
    EXPECT_FALSE(progress->GetInfo(DI_SIZE, CBufRef(&small, 4)));
    return bytes;
}

}  // namespace

TEST_F(RaidFactory, OffsetDetectionFindsAShiftedMember)
{
    // The unshifted pass checks that no offset is invented where there is none.
    for (size_t shift : {size_t(0), size_t(1) << 20}) {
        const auto images = SparseRaid5(shift);
        std::vector<int32_t> parents;
        // The shift is part of the file name, because the first pass's images are still array
        // entries while the second pass writes its own.
        for (uint32_t m = 0; m < 3; ++m)
            parents.push_back(AddImage(images[m], "s" + std::to_string(shift) + "_" + std::to_string(m)));
        const int32_t raidIndex = array->SetDrive(RaidInfos(false, parents).get(), -1, nullptr);
        ASSERT_GE(raidIndex, 0);
        if_ptr<IRObj> drive(static_cast<IRObj*>(array->GetObject(nullptr, raidIndex, IID_IRObj)));
        ASSERT_TRUE(drive);
        if_ptr<IRRaidReconstructor> finder(CreateRaidReconstructor(drive.get()));
        ASSERT_TRUE(finder);
        // The return value is the second parameter as accepted, not a status.
        EXPECT_EQ(finder->SetScanParams(RaidScanParams{2 << 20, 16}), 16u);
        if_ptr<IRProgressSimple> progress(
            static_cast<IRProgressSimple*>(finder->QueryInterface(IID_IRProgressRaidReconstructor)));
        ASSERT_TRUE(progress);
        EXPECT_EQ(ScannedBytes(progress.get()), 0u);
        // Starts at a nonzero value, so that reading 0 afterwards proves Run stored its result.
        uint32_t status = 1;
        finder->Run(&status);
        EXPECT_EQ(status, 0u) << shift;
        // The run stopped once the alignment dominated, after whole 128 KiB chunks.
        const uint64_t scanned = ScannedBytes(progress.get());
        EXPECT_GT(scanned, 0u) << shift;
        EXPECT_LT(scanned, uint64_t(2) << 20) << shift;
        EXPECT_EQ(scanned % (128 * 1024), 0u) << shift;
        if_ptr<IRRaidRecognizedOffsets> offsets(
            static_cast<IRRaidRecognizedOffsets*>(finder->QueryInterface(IID_IRRaidRecognizedOffsets)));
        ASSERT_TRUE(offsets);
        EXPECT_EQ(offsets->GetMemberCount(), 3u);
        // ASSERT stops the test here if there is no candidate, since candidate 0 is read next.
        ASSERT_GE(offsets->GetCandidateCount(), 1u);
        uint32_t hits = 0;
        RaidMemberOffset entries[3] = {};
        // The last argument is the room in the array; the result is the number of entries written.
        ASSERT_EQ(offsets->GetCandidate(0, &hits, entries, 3), 3u);
        EXPECT_GE(hits, 16u);
        EXPECT_EQ(entries[0].startOffset, 0);
        EXPECT_EQ(entries[1].startOffset, 0);
        // The offset is in bytes from the start of the member image, so the second pass expects
        // 1048576.
        EXPECT_EQ(entries[2].startOffset, int64_t(shift));
        // A member is identified by its array index, which lets a caller copy the result into
        // member entries such as those tested above.
        EXPECT_EQ(entries[2].arrayIndex, uint32_t(parents[2]));
        EXPECT_EQ(progress->GetState(), 0u);
    }
}

// Run itself reports the refusal through its status; creating the detector still succeeds. Sets of
// 3 and 11 members do run in the neighbouring tests.
TEST_F(RaidFactory, OffsetDetectionRefusesTwoOr32Members)
{
    const int32_t member = AddImage(Pattern(64 * 1024, 1), "lone");
    for (uint32_t count : {2u, 32u}) {
        // One image serves as every parent, since only the number of members matters here.
        const int32_t raidIndex =
            array->SetDrive(RaidInfos(false, std::vector<int32_t>(count, member)).get(), -1, nullptr);
        ASSERT_GE(raidIndex, 0);
        if_ptr<IRObj> drive(static_cast<IRObj*>(array->GetObject(nullptr, raidIndex, IID_IRObj)));
        if_ptr<IRRaidReconstructor> finder(CreateRaidReconstructor(drive.get()));
        uint32_t status = 0;
        finder->Run(&status);
        EXPECT_EQ(status, 0x120000u) << count;
    }
}

// With the real drive control, asking a RAID entry for the detector makes
// one that reads the members through the entry.
TEST_F(RaidFactory, DriveControlMakesTheOffsetDetectorOfARaidEntry)
{
    // Replaces the maker installed by SetUp. This comes before the first entry is added, so that
    // the entries get the real drive control.
    SetDriveControlMaker(&CreateDriveControl);
    const auto images = SparseRaid5(0);
    std::vector<int32_t> parents;
    for (uint32_t m = 0; m < 3; ++m) parents.push_back(AddImage(images[m], "ctl_" + std::to_string(m)));
    const int32_t raidIndex = array->SetDrive(RaidInfos(false, parents).get(), -1, nullptr);
    ASSERT_GE(raidIndex, 0);
    // With a null first argument, the entry at the given index is itself the set to examine.
    if_ptr<IRRaidReconstructor> finder(
        static_cast<IRRaidReconstructor*>(array->GetObject(nullptr, raidIndex, IID_IRRaidReconstructor)));
    ASSERT_TRUE(finder);
    EXPECT_EQ(finder->SetScanParams(RaidScanParams{2 << 20, 16}), 16u);
    uint32_t status = 1;
    finder->Run(&status);
    EXPECT_EQ(status, 0u);
    if_ptr<IRRaidRecognizedOffsets> offsets(
        static_cast<IRRaidRecognizedOffsets*>(finder->QueryInterface(IID_IRRaidRecognizedOffsets)));
    ASSERT_TRUE(offsets);
    EXPECT_EQ(offsets->GetMemberCount(), 3u);
    EXPECT_GE(offsets->GetCandidateCount(), 1u);

    // A drive object in the parameter: any entry makes the detector for
    // that object, which cannot join the entry and is handed out alone.
    if_ptr<IRObj> drive(static_cast<IRObj*>(array->GetObject(nullptr, raidIndex, IID_IRObj)));
    ASSERT_TRUE(drive);
    // The entry asked is a plain image file; the detector works on the RAID passed as the first
    // argument, so Run succeeds all the same.
    if_ptr<IRRaidReconstructor> forDrive(
        static_cast<IRRaidReconstructor*>(array->GetObject(drive.get(), parents[0], IID_IRRaidReconstructor)));
    ASSERT_TRUE(forDrive);
    // Set back to nonzero so that the earlier success cannot pass for this one.
    status = 1;
    forDrive->Run(&status);
    EXPECT_EQ(status, 0u);
}

// The progress total S^(n-1) + 1000 n saturates instead of wrapping.
TEST_F(RaidFactory, OffsetDetectionProgressTotalSaturates)
{
    std::vector<int32_t> parents;
    const auto blank = std::vector<uint8_t>(64 * 1024, 0);
    // Eleven members put the exponent at 10. Nine would still fit, as 128^8 is 2^56, below the
    // signed limit of 2^63 - 1.
    for (uint32_t m = 0; m < 11; ++m) parents.push_back(AddImage(blank, "blank" + std::to_string(m)));
    const int32_t raidIndex = array->SetDrive(RaidInfos(false, parents).get(), -1, nullptr);
    if_ptr<IRObj> drive(static_cast<IRObj*>(array->GetObject(nullptr, raidIndex, IID_IRObj)));
    // SetScanParams is not called, so this run uses the detector's default parameters.
    if_ptr<IRRaidReconstructor> finder(CreateRaidReconstructor(drive.get()));
    uint32_t status = 0;
    finder->Run(&status);
    EXPECT_EQ(status, 0x10000u);  // scanned to the end, nothing found
    if_ptr<IRProgressSimple> progress(
        static_cast<IRProgressSimple*>(finder->QueryInterface(IID_IRProgressRaidReconstructor)));
    // 128 sectors ^ 10 = 2^70 does not fit: the signed total stops at its ceiling.
    EXPECT_EQ(progress->GetTotal(), INT64_MAX);
    // Progress must not overtake the total even where the total is capped.
    EXPECT_LE(progress->GetDone(), progress->GetTotal());
    // The members are shorter than one 128 KiB chunk, so the count has to follow the bytes present
    // and not whole chunks.
    EXPECT_EQ(ScannedBytes(progress.get()), 64u * 1024);  // every member scanned to its end
}
