/*
 * Checks how one file item is packed into a REC_FILETYPE, and how CFileTypeArray stores, exports,
 * imports and marks such items. The fixture registers two types before each test and clears the
 * registry afterwards, because a record's compact form leans on the default Fid of its registered
 * type. Some tests drive a single record through its setters and use IsLong to see whether the
 * compact form was enough. The others fill a group, by appending under its writers lock or by
 * importing bytes, and read the items back through the 12-byte info record.
 */
#include "engine/scan/file_type_array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/filetypes/file_type_registry.h"

namespace {

constexpr uint32_t kAlpha = 0x41424344;  // registered, head "ABCD"
constexpr uint32_t kBeta = 0x42455441;   // registered, head "BETA!!"

class FileTypeItems : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clearing first keeps types registered by earlier code from mixing with the two added
        // here.
        ResetFileTypeRegistryForTest();
        Register(kAlpha, "ABCD", u"Alpha");
        Register(kBeta, "BETA!!", u"Beta");
    }
    void TearDown() override { ResetFileTypeRegistryForTest(); }

    static void Register(uint32_t id, const char* head, const char16_t* name)
    {
        ASSERT_TRUE(BeginFileType(id, 1, 0));
        SetFileTypeText(id, 0, name);
        // The length comes from strlen, so the terminating zero isn't part of the signature.
        ASSERT_TRUE(AddFileTypeSignature(id, 0, uint32_t(std::strlen(head)), reinterpret_cast<const uint8_t*>(head),
                                         kHeadTopSet));
        ASSERT_TRUE(CommitFileType(id));
    }
    // The entry is dereferenced unchecked, so the id must be registered; callers with other ids
    // have to supply their own Fid.
    static MatchWeight DefaultFid(uint32_t id) { return FindFileTypeEntry(id)->headWeight; }

    static REC_FILETYPE Empty()
    {
        REC_FILETYPE item;
        // The setters build on what the record already holds, so it must be zeroed before the
        // first of them runs.
        std::memset(&item, 0, sizeof item);
        return item;
    }
};

struct BoundaryCase {
    const char* what;
    int64_t position;
    int64_t length;
    bool expectLong;
};

TEST_F(FileTypeItems, CompactFormHoldsWhatFitsAndTheLongFormTheRest)
{
    // A default of 0 would let a record that lost its Fid pass the checks below.
    ASSERT_NE(DefaultFid(kAlpha), 0);
    // The compact form counts positions in 512-byte sectors: a 32-bit word plus one extension
    // byte. 513 is no multiple of 512 and goes long; 2^41 is sector 2^32, so word 0 and byte 1.
    // 2^49 - 1024 gives word 0xFFFFFFFE and byte 0xFF, the last that fits, since word 0xFFFFFFFF
    // forces the long form and 2^49 would need a ninth extra bit. Lengths have 24 bits plus the
    // other byte, so 2^32 - 1 fits and 2^32 doesn't.
    const BoundaryCase cases[] = {
        {"sector-aligned small", 1024, 4096, false},
        {"position 513", 513, 10, true},
        {"position 2^41", int64_t(1) << 41, 10, false},
        {"sector word 0xFFFFFFFF", 0x1FFFFFFFE00, 10, true},
        {"position 2^49 - 1024", (int64_t(1) << 49) - 1024, 10, false},
        {"position 2^49 - 512 (low word 0xFFFFFFFF)", (int64_t(1) << 49) - 512, 10, true},
        {"position 2^49", int64_t(1) << 49, 10, true},
        {"negative position", -512, 10, true},
        {"length 0x01000000", 0, 0x01000000, false},
        {"length 2^32 - 1", 0, 0xFFFFFFFF, false},
        {"length 2^32", 0, int64_t(1) << 32, true},
        {"negative length", 0, -1, true},
        {"both extension bytes", int64_t(1) << 41, 0x01000000, false},
    };
    for (const BoundaryCase& c : cases) {
        REC_FILETYPE item = Empty();
        item.SetPosition(c.position);
        item.SetLength(c.length);
        item.SetTypeId(kAlpha);
        item.SetFid(DefaultFid(kAlpha));  // a long record holds its Fid explicitly
        EXPECT_EQ(item.IsLong(), c.expectLong) << c.what;
        EXPECT_EQ(item.GetPosition(), c.position) << c.what;
        EXPECT_EQ(item.GetLength(), c.length) << c.what;
        EXPECT_EQ(item.GetTypeId(), kAlpha) << c.what;
        EXPECT_EQ(item.GetFid(), DefaultFid(kAlpha)) << c.what;
        item.Release();
    }
    REC_FILETYPE item = Empty();
    item.SetPosition(int64_t(1) << 41);
    // 2^41 / 512 is 2^32, whose part above 32 bits is 1.
    EXPECT_EQ(item.byteA, 1u);  // the kind-1 byte
    item.SetLength(0x01000000);
    // 0x01000000 >> 24 is 1, the part of the length above its low 24 bits.
    EXPECT_EQ(item.byteB, 1u);  // the kind-2 byte
    item.Release();
}

TEST_F(FileTypeItems, FidOverridesAndTypeChanges)
{
    const MatchWeight explicitFid = MakeWeight(3, 20);
    ASSERT_NE(explicitFid, DefaultFid(kAlpha));
    REC_FILETYPE item = Empty();
    item.SetPosition(512);
    item.SetTypeId(kAlpha);
    // A Fid has 16 bits and takes both extension bytes. Sector 1 and length 0 need neither, so the
    // record can stay compact.
    item.SetFid(explicitFid);
    EXPECT_FALSE(item.IsLong());
    EXPECT_EQ(item.GetFid(), explicitFid);
    // The default again: both selectors cleared, the bytes free.
    item.SetFid(DefaultFid(kAlpha));
    // The top four bits hold the selectors that say what each extension byte means; 0 marks both
    // as unused.
    EXPECT_EQ(item.sizeWord >> 28, 0u);
    EXPECT_EQ(item.GetFid(), DefaultFid(kAlpha));
    // A type change keeps the old type's default as an explicit Fid.
    item.SetTypeId(kBeta);
    ASSERT_NE(DefaultFid(kAlpha), DefaultFid(kBeta));
    EXPECT_EQ(item.GetTypeId(), kBeta);
    EXPECT_EQ(item.GetFid(), DefaultFid(kAlpha));
    EXPECT_FALSE(item.IsLong());
    // A position above 2^41 takes one byte: an explicit Fid needs the long form.
    item.SetPosition(int64_t(3) << 41);
    // The position is sector 3 * 2^32 and needs one extension byte for the 3, but the explicit Fid
    // occupies both.
    EXPECT_TRUE(item.IsLong());
    EXPECT_EQ(item.GetFid(), DefaultFid(kAlpha));
    EXPECT_EQ(item.GetPosition(), int64_t(3) << 41);
    item.Release();
    // An unregistered type takes the long form and keeps its Fid as given.
    REC_FILETYPE user = Empty();
    user.SetTypeId(0x80001234);
    user.SetFid(MakeWeight(1, 10));
    EXPECT_TRUE(user.IsLong());
    EXPECT_EQ(user.GetTypeId(), 0x80001234u);
    EXPECT_EQ(user.GetFid(), MakeWeight(1, 10));
    user.Release();
    // No type reads Fid 0 and stays compact.
    REC_FILETYPE none = Empty();
    none.SetTypeId(0);
    none.SetFid(0);
    // The record is still compact here, so the test ends without a Release.
    EXPECT_FALSE(none.IsLong());
    EXPECT_EQ(none.GetFid(), 0);
}

struct RoundTripCase {
    const char* what;
    int64_t position;
    int64_t length;
    uint32_t typeId;
    MatchWeight fid;  // 0: the type's default
    uint16_t flags;
    uint32_t creationTime;
};

TEST_F(FileTypeItems, BoundaryItemsSurviveExportAndImport)
{
    // Positions rise from case to case and no item reaches the next start: even the 2^32-byte one
    // at 6 * 2^41 ends well before 7 * 2^41.
    const RoundTripCase cases[] = {
        {"negative position", -4096, 100, kAlpha, 0, kFtHeader, 0},
        {"position 513", 513, 100, kAlpha, 0, kFtHeader, 0},
        {"position 0x1FFFFFFFE00", 0x1FFFFFFFE00, 100, kBeta, 0, kFtTail, 0},
        {"position 2^41", int64_t(1) << 41, 100, kAlpha, 0, kFtCut, 0},
        {"length 0x01000000", int64_t(5) << 41, 0x01000000, kAlpha, 0, kFtVerified, 0},
        {"length 2^32", int64_t(6) << 41, int64_t(1) << 32, kAlpha, 0, kFtOpen, 0},
        {"Fid override", int64_t(7) << 41, 512, kBeta, MakeWeight(9, 30), kFtHeader, 0},
        {"creation time", int64_t(8) << 41, 512, kAlpha, 0, kFtVerified, 0x5F000000},
        {"unregistered type", int64_t(9) << 41, 512, 0x80007777, MakeWeight(1, 10), kFtTail, 0},
        {"found mark is dropped", int64_t(10) << 41, 512, kAlpha, 0, kFtFound | kFtHeader, 0},
    };
    CFileTypeArray group;
    {
        ScopedSpinLock writers(group.WritersLock());
        for (const RoundTripCase& c : cases) {
            REC_FILETYPE item = Empty();
            item.SetPosition(c.position);
            item.SetLength(c.length);
            SFileTypeInfo info;
            info.typeId = c.typeId;
            // DefaultFid may be asked only for the two registered types, so the unregistered case
            // carries its own Fid.
            info.fid = c.fid != 0 ? c.fid : (c.typeId == kAlpha || c.typeId == kBeta ? DefaultFid(c.typeId) : 0);
            info.flags = c.flags;
            info.creationTime = c.creationTime;
            item.SetInfo(info, true);
            ASSERT_TRUE(group.AppendFileStart(item)) << c.what;
        }
    }
    std::vector<uint8_t> stream;
    SExportState state;
    // Room for three records means the ten cases need at least four Export calls, so the state has
    // to carry the place reached from one call to the next.
    uint8_t buffer[3 * kFileTypeItemStoredSize];
    for (;;) {
        // The view is rebuilt in each round because Export sets its size to the bytes written,
        // which the insert below relies on.
        CBufRef ref(buffer, sizeof buffer);
        if (group.Export(&ref, &state) == 0) break;
        stream.insert(stream.end(), buffer, buffer + ref.size);
    }
    ASSERT_EQ(stream.size(), std::size(cases) * kFileTypeItemStoredSize);
    CFileTypeArray loaded;
    ASSERT_EQ(loaded.Import(CBufRef(stream.data(), uint32_t(stream.size())), kFileTypeItemsFormat, 0), stream.size());
    ASSERT_EQ(loaded.GetCount(), std::size(cases));
    for (const RoundTripCase& c : cases) {
        // FindItem refuses negative offsets: the negative item is the first.
        const uint32_t index = c.position < 0 ? 0 : loaded.FindItem(c.position);
        ASSERT_NE(index, kNoIndex) << c.what;
        EXPECT_EQ(loaded.GetItemOffset(index), c.position) << c.what;
        EXPECT_EQ(loaded.GetItemSize(index), c.length) << c.what;
        uint8_t info[kFileTypeInfoSize];
        ASSERT_TRUE(loaded.GetItemInfo(index, CBufRef(info, sizeof info)));
        uint32_t typeId, creationTime;
        MatchWeight fid;
        uint16_t flags;
        // The info record is type (4 bytes), Fid (2), flags (2) and creation time (4), 12 bytes in
        // all.
        std::memcpy(&typeId, info, 4);
        std::memcpy(&fid, info + 4, 2);
        std::memcpy(&flags, info + 6, 2);
        std::memcpy(&creationTime, info + 8, 4);
        EXPECT_EQ(typeId, c.typeId) << c.what;
        EXPECT_EQ(fid, c.fid != 0 ? c.fid : (c.typeId == kAlpha || c.typeId == kBeta ? DefaultFid(c.typeId) : 0))
            << c.what;
        // The found mark lies outside the low three bits, so an item saved with kFtFound |
        // kFtHeader must come back with kFtHeader alone.
        EXPECT_EQ(flags, c.flags & 7) << c.what;
        EXPECT_EQ(creationTime, c.creationTime) << c.what;
    }
}

TEST_F(FileTypeItems, OldFormatFlagsAreTranslated)
{
    struct OldCase {
        uint16_t old;
        uint16_t now;
    };
    // Seen as bits, old 4 gives 1 whatever 1 or 2 is set beside it (5 and 6), old 2 gives 2 even
    // with 1 set (3), and 1 alone gives 3. Old 8 gives 4, and the 0x1000 bit has no effect.
    const OldCase cases[] = {{5, 1}, {8, 4}, {0x1008, 4}, {2, 2}, {1, 3}, {0, 0}, {6, 1}, {3, 2}};
    for (const OldCase& c : cases) {
        uint8_t record[kFileTypeItemOldStoredSize] = {};
        const int64_t position = 4096;
        const int64_t length = 700;
        // An old record has the position at byte 0, the length at 8, the type at 16 and the flags
        // at 22.
        std::memcpy(record, &position, 8);
        std::memcpy(record + 8, &length, 8);
        std::memcpy(record + 16, &kAlpha, 4);
        std::memcpy(record + 22, &c.old, 2);
        CFileTypeArray group;
        // An empty buffer only asks whether the format is supported: 1 for yes, and 0 for the
        // unknown format further down.
        EXPECT_EQ(group.Import(CBufRef(), kFileTypeItemsOldFormat, 0), 1u);
        // The last argument is a base added to stored positions, so 4096 + 512 gives the 4608
        // expected below.
        ASSERT_EQ(group.Import(CBufRef(record, sizeof record), kFileTypeItemsOldFormat, 512), sizeof record);
        ASSERT_EQ(group.GetCount(), 1u);
        EXPECT_EQ(group.GetItemOffset(0), 4608);
        uint8_t info[kFileTypeInfoSize];
        ASSERT_TRUE(group.GetItemInfo(0, CBufRef(info, sizeof info)));
        uint16_t flags;
        std::memcpy(&flags, info + 6, 2);
        EXPECT_EQ(flags, c.now) << "old flags " << c.old;
    }
    CFileTypeArray group;
    EXPECT_EQ(group.Import(CBufRef(), 0x46540002, 0), 0u);
    uint8_t junk[28] = {};
    EXPECT_EQ(group.Import(CBufRef(junk, sizeof junk), 0x46540002, 0), 0u);
}

TEST_F(FileTypeItems, DumpsNameFlagsFidAndCreationTime)
{
    char16_t text[256];
    REC_FILETYPE user = Empty();
    user.SetTypeId(0x12345678);
    user.SetFlags(2);
    user.SetFid(MakeWeight(1, 10));
    // The text has just 42 characters and would fit into 63, so Dump refuses by a minimum buffer
    // size and not by the length of this text.
    EXPECT_FALSE(user.Dump(text, 63));
    EXPECT_FALSE(user.Dump(nullptr, 256));
    ASSERT_TRUE(user.Dump(text, 256));
    // An unregistered type leaves the parentheses empty, and a creation time of 0 leaves out the
    // CTime part.
    EXPECT_EQ(std::u16string(text), u"FileType=0x12345678(),Flags=0x2,Fid=1*2^10");
    user.Release();

    REC_FILETYPE alpha = Empty();
    alpha.SetTypeId(kAlpha);
    alpha.SetFid(MakeWeight(7, 33));
    alpha.SetFlags(kFtVerified | kFtFound);
    alpha.SetCreationTime(1234);
    ASSERT_TRUE(alpha.Dump(text, 256));
    // 0xc is verified (4) with found (8): unlike an export, the dump shows the found mark.
    EXPECT_EQ(std::u16string(text), u"FileType=0x41424344(Alpha),Flags=0xc,Fid=7*2^33,CTime=1234");
    alpha.Release();
    EXPECT_EQ(alpha.GetPosition(), 0);
    EXPECT_FALSE(alpha.IsLong());
}

TEST_F(FileTypeItems, GroupNameAndFoundMarks)
{
    CFileTypeArray group;
    EXPECT_EQ(group.GetId(), 0x46540003u);
    EXPECT_EQ(std::u16string(group.GetName()), u"Specific File Documents");
    EXPECT_EQ(group.GetInfoSize(), 12u);
    {
        ScopedSpinLock writers(group.WritersLock());
        REC_FILETYPE item = Empty();
        item.SetPosition(1024);
        item.SetLength(2048);
        item.SetTypeId(kBeta);
        item.SetFlags(kFtHeader);
        group.AppendFileStart(item);
    }
    // Only an exact start matches: 1000 is just before the item and returns 0, while 1024 returns
    // the item's type.
    EXPECT_EQ(group.MarkFoundAt(1000), 0u);
    EXPECT_EQ(group.MarkFoundAt(1024), kBeta);
    uint8_t info[kFileTypeInfoSize];
    ASSERT_TRUE(group.GetItemInfo(0, CBufRef(info, sizeof info)));
    uint16_t flags;
    std::memcpy(&flags, info + 6, 2);
    // Marking adds its bit and keeps kFtHeader, and GetItemInfo reports both.
    EXPECT_EQ(flags, kFtFound | kFtHeader);
}

}  // namespace
