/*
 * Checks the helpers that copy, compare and delete values in info sets, and those that derive a
 * sector size and a disk geometry from stored values. The table-driven tests build fresh sets for
 * each case, so that no case feeds the next. NewSet fills a set with 32-bit values and Dword reads
 * them back, with 0xDEADBEEF standing for an absent id. The geometry tests store packed records
 * through PutGeometry and add DI_SIZE or DI_OS_DRIVE_TYPE to reach the fallback rules.
 */
#include "engine/drives/drive_info_copy.h"

#include <gtest/gtest.h>

#include "engine/drives/tests/drive_array_test_support.h"

using namespace array_test;

namespace {

constexpr InfoId kIdX = MakeInfoId("TEST", 1);
constexpr InfoId kIdY = MakeInfoId("TEST", 2);
constexpr InfoId kIdZ = MakeInfoId("TEST", 3);

if_ptr<IRInfosRW> NewSet(std::initializer_list<std::pair<InfoId, uint32_t>> values)
{
    if_ptr<IRInfosRW> set(CreateDynInfos());
    for (const auto& [id, value] : values) PutDword(set.get(), id, value);
    return set;
}

// Scans the kInfoDescIdsFlags listing, whose records are 12 bytes: an 8-byte id, then 4 bytes of
// flags. The second record starts at offset 12, which is not a multiple of 8, so the fields are
// copied out rather than read through a cast pointer. An id that is not listed gives 0xFFFFFFFF.
uint32_t ValueFlags(IRInfos* infos, InfoId id)
{
    const uint32_t size = infos->GetInfoSize(kInfoDescIdsFlags);
    std::vector<unsigned char> bytes(size);
    infos->GetInfo(kInfoDescIdsFlags, CBufRef(bytes.data(), size));
    for (uint32_t at = 0; at + 12 <= size; at += 12) {
        InfoId stored;
        uint32_t flags;
        std::memcpy(&stored, &bytes[at], 8);
        std::memcpy(&flags, &bytes[at + 8], 4);
        if (stored == id) return flags;
    }
    return 0xFFFFFFFF;
}

TEST(CopyInfosTest, FlagsDecideOverwriteFilterAndDeletion)
{
    constexpr InfoId kOnlyY[] = {kIdY, 0};
    struct Case {
        const char* what;
        uint32_t flags;
        const InfoId* list;
        uint32_t x, y, z;  // expected target values, 0xDEADBEEF absent
    };
    // The source holds X=1 and Y=2, the target Y=20 and Z=30, so X shows copying, Y overwriting
    // and Z deletion. With the list {Y}, only-listed changes Y to 2 and leaves X out, while
    // skip-listed copies X and leaves Y at 20.
    const Case cases[] = {
        {"existing target values stay", 0, nullptr, 1, 20, 30},
        {"overwrite", kCopyInfosOverwrite, nullptr, 1, 2, 30},
        {"only listed, null list: nothing", kCopyInfosOnlyListed | kCopyInfosOverwrite, nullptr, 0xDEADBEEF, 20, 30},
        {"only listed", kCopyInfosOnlyListed | kCopyInfosOverwrite, kOnlyY, 0xDEADBEEF, 2, 30},
        {"skip listed", kCopyInfosSkipListed | kCopyInfosOverwrite, kOnlyY, 1, 20, 30},
        {"delete missing", kCopyInfosDeleteMissing | kCopyInfosOverwrite, nullptr, 1, 2, 0xDEADBEEF},
        {"delete missing spares excluded ids", kCopyInfosDeleteMissing | kCopyInfosSkipListed, kOnlyY, 1, 20,
         0xDEADBEEF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if_ptr<IRInfosRW> source = NewSet({{kIdX, 1}, {kIdY, 2}});
        if_ptr<IRInfosRW> target = NewSet({{kIdY, 20}, {kIdZ, 30}});
        EXPECT_TRUE(CopyInfos(source.get(), target.get(), c.flags, c.list));
        EXPECT_EQ(Dword(target.get(), kIdX), c.x);
        EXPECT_EQ(Dword(target.get(), kIdY), c.y);
        EXPECT_EQ(Dword(target.get(), kIdZ), c.z);
    }
}

TEST(CopyInfosTest, CopiesArePlainValuesThatKeepKeyBits)
{
    if_ptr<IRInfosRW> source(CreateDynInfos());
    const uint32_t value = 7;
    source->SetInfo(kIdX, CBufRef(const_cast<uint32_t*>(&value), 4), 0x5, 0);  // dynamic + equality key
    source->SetInfo(kIdY, CBufRef(), 0, 0);                                    // empty value
    if_ptr<IRInfosRW> target(CreateDynInfos());
    ASSERT_TRUE(CopyInfos(source.get(), target.get(), 0, nullptr));
    // Of the flags 0x5 only the equality key bit 0x4 survives; the dynamic bit 0x1 is dropped.
    EXPECT_EQ(ValueFlags(target.get(), kIdX), 0x4u);
    EXPECT_EQ(Dword(target.get(), kIdX), 7u);
    // Size 0 means the empty value was copied as present; an absent id would report
    // kInfoSizeAbsent.
    EXPECT_EQ(target->GetInfoSize(kIdY), 0u);
    EXPECT_FALSE(CopyInfos(nullptr, target.get(), 0, nullptr));
    EXPECT_FALSE(CopyInfos(source.get(), nullptr, 0, nullptr));
}

TEST(CompareInfosTest, FlagsAndComputersDecide)
{
    constexpr InfoId kSkipZ[] = {kIdZ, 0};
    struct Case {
        const char* what;
        // The arrays behind these lists live as long as cases, because brace initialisation of an
        // aggregate extends them. If Case gained a constructor taking the lists, they would dangle
        // by the time the loop reads them.
        std::initializer_list<std::pair<InfoId, uint32_t>> a, b;
        uint32_t flags;
        const InfoId* list;
        bool equal;
    };
    // By default only ids present in both sets are compared; kCompareInfosExact also rejects extra
    // ids in b, and kCompareInfosAllPresent rejects ids that b lacks. DI_COMPUTERS is the
    // exception: its absence in b makes the sets differ even with flags 0.
    const Case cases[] = {
        {"b has more ids", {{kIdX, 1}}, {{kIdX, 1}, {kIdY, 2}}, 0, nullptr, true},
        {"exact: b has more ids", {{kIdX, 1}}, {{kIdX, 1}, {kIdY, 2}}, kCompareInfosExact, nullptr, false},
        {"b lacks an id", {{kIdX, 1}, {kIdY, 2}}, {{kIdX, 1}}, 0, nullptr, true},
        {"all present: b lacks an id", {{kIdX, 1}, {kIdY, 2}}, {{kIdX, 1}}, kCompareInfosAllPresent, nullptr, false},
        {"different value", {{kIdX, 1}}, {{kIdX, 2}}, 0, nullptr, false},
        {"different value of a skipped id",
         {{kIdX, 1}, {kIdZ, 1}},
         {{kIdX, 1}, {kIdZ, 2}},
         kCopyInfosSkipListed,
         kSkipZ,
         true},
        {"b lacks DI_COMPUTERS", {{DI_COMPUTERS, 0}}, {}, 0, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if_ptr<IRInfosRW> a = NewSet(c.a);
        if_ptr<IRInfosRW> b = NewSet(c.b);
        EXPECT_EQ(CompareInfos(a.get(), b.get(), c.flags, c.list), c.equal);
    }
}

TEST(CompareInfosTest, SizesDecideBeforeBytes)
{
    if_ptr<IRInfosRW> a(CreateDynInfos());
    if_ptr<IRInfosRW> b(CreateDynInfos());
    a->SetInfo(kIdX, CBufRef(), 0, 0);
    b->SetInfo(kIdX, CBufRef(), 0, 0);
    EXPECT_TRUE(CompareInfos(a.get(), b.get(), 0, nullptr));
    // b now holds 8 zero bytes against an empty value in a, so the sizes 8 and 0 already settle
    // the answer.
    PutQword(b.get(), kIdX, 0);
    EXPECT_FALSE(CompareInfos(a.get(), b.get(), 0, nullptr));
}

TEST(DeleteInfosTest, DeletesTheListedIds)
{
    constexpr InfoId kList[] = {kIdX, kIdZ, 0};
    if_ptr<IRInfosRW> set = NewSet({{kIdX, 1}, {kIdY, 2}, {kIdZ, 3}});
    DeleteInfos(set.get(), kList);
    EXPECT_EQ(Dword(set.get(), kIdX), 0xDEADBEEFu);
    EXPECT_EQ(Dword(set.get(), kIdY), 2u);
    EXPECT_EQ(Dword(set.get(), kIdZ), 0xDEADBEEFu);
    DeleteInfos(nullptr, kList);
}

TEST(SectorSizeTest, SectorSizeAndDriveTypeDefaults)
{
    struct Case {
        int64_t sectorSize;  // -1 absent
        int64_t driveType;
        uint32_t expected;
    };
    // A stored size counts only within limits: 65536 passes, while 100 and 70000 are discarded.
    // The default then follows the drive type, 2048 for types 3 and 5, otherwise 512 in these
    // cases. A usable stored size beats the type, so 512 with type 3 stays 512.
    const Case cases[] = {
        {4096, -1, 4096}, {100, 3, 2048}, {70000, -1, 512},   {-1, 5, 2048},
        {-1, 1, 512},     {512, 3, 512},  {65536, -1, 65536}, {-1, 0, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sectorSize << " " << c.driveType);
        if_ptr<IRInfosRW> set(CreateDynInfos());
        if (c.sectorSize >= 0) PutDword(set.get(), DI_SECSIZE, uint32_t(c.sectorSize));
        if (c.driveType >= 0) PutDword(set.get(), DI_OS_DRIVE_TYPE, uint32_t(c.driveType));
        EXPECT_EQ(GetDriveSectorSize(set.get()), c.expected);
    }
    EXPECT_EQ(GetDriveSectorSize(nullptr), 512u);
}

// Packs the record into 20 bytes, cylinders as 8 bytes and then three 4-byte fields. They are
// copied one by one so that padding in DriveGeometry cannot get into the stored value.
void PutGeometry(IRInfosRW* set, InfoId id, DriveGeometry g)
{
    unsigned char bytes[20];
    std::memcpy(bytes, &g.cylinders, 8);
    std::memcpy(bytes + 8, &g.heads, 4);
    std::memcpy(bytes + 12, &g.sectorsPerTrack, 4);
    std::memcpy(bytes + 16, &g.bytesPerSector, 4);
    set->SetInfo(id, CBufRef(bytes, 20), 0, 0);
}

TEST(DriveGeometryTest, TranslationsOfStoredGeometries)
{
    struct Case {
        const char* what;
        InfoId id;
        DriveGeometry stored;
        uint64_t sectors;
        DriveGeometry expected;
    };
    // Device geometry with 16 heads gets 63 sectors per track: 1000000 / (16 * 63) gives 992
    // cylinders. For 100000000 sectors even 128 heads would need 12400 cylinders, so 255 heads are
    // used and 100000000 / 16065 gives 6224. Zero heads or 64 sectors per track also lead to 255 x
    // 63. The last case divides to 5000 cylinders, capped at 1024.
    const Case cases[] = {
        {"device, 16 heads", DI_GEOMETRY_DEV, {0, 16, 32, 512}, 1000000, {992, 16, 63, 512}},
        {"device, too big for 128 heads", DI_GEOMETRY_DEV, {0, 16, 32, 512}, 100000000, {6224, 255, 63, 512}},
        {"device, no size: its own CHS", DI_GEOMETRY_DEV, {1000, 16, 63, 512}, 0, {1000, 16, 63, 512}},
        {"BIOS kept", DI_GEOMETRY_BIOS, {500, 64, 32, 512}, 1000000, {500, 64, 32, 512}},
        {"OS with 0 heads", DI_GEOMETRY_OS, {500, 0, 63, 512}, 16065 * 10, {10, 255, 63, 512}},
        {"OS with 64 sectors", DI_GEOMETRY_OS, {500, 16, 64, 0}, 16065 * 3, {3, 255, 63, 512}},
        {"BIOS without cylinders", DI_GEOMETRY_BIOS, {0, 16, 63, 512}, 16 * 63 * 5000, {1024, 16, 63, 512}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if_ptr<IRInfosRW> set(CreateDynInfos());
        PutGeometry(set.get(), c.id, c.stored);
        PutQword(set.get(), DI_SIZE, c.sectors * 512);
        DriveGeometry g{};
        bool found = false;
        GetDriveGeometry(set.get(), &g, &found);
        EXPECT_TRUE(found);
        EXPECT_EQ(g.cylinders, c.expected.cylinders);
        EXPECT_EQ(g.heads, c.expected.heads);
        EXPECT_EQ(g.sectorsPerTrack, c.expected.sectorsPerTrack);
        EXPECT_EQ(g.bytesPerSector, c.expected.bytesPerSector);
    }
}

TEST(DriveGeometryTest, DefaultsWithoutGeometryAndBiosFirst)
{
    DriveGeometry g{};
    bool found = true;
    GetDriveGeometry(nullptr, &g, &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(g.cylinders, 1024u);
    EXPECT_EQ(g.bytesPerSector, 512u);

    if_ptr<IRInfosRW> set(CreateDynInfos());
    PutDword(set.get(), DI_OS_DRIVE_TYPE, 3);
    GetDriveGeometry(set.get(), &g, &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(g.heads, 255u);
    EXPECT_EQ(g.bytesPerSector, 2048u);

    PutGeometry(set.get(), DI_GEOMETRY_OS, {7, 2, 3, 2048});
    PutGeometry(set.get(), DI_GEOMETRY_BIOS, {9, 4, 5, 2048});
    // Both records are present and the BIOS one is used, although the OS one was stored first.
    GetDriveGeometry(set.get(), &g, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(g.cylinders, 9u);
}

TEST(CheckGeometryTest, KeepsUsableRecordsAndTranslatesOthers)
{
    // 1000 x 16 x 63 is 1008000 sectors, under 0x1000000, so the record is kept although it does
    // not match the 64260 sectors passed in.
    DriveGeometry usable{1000, 16, 63, 512};
    CheckGeometry(&usable, 16065 * 4, false);
    EXPECT_EQ(usable.heads, 16u);
    // 1100 x 255 x 63 is more than 0x1000000 sectors.
    DriveGeometry large{1100, 255, 63, 512};
    CheckGeometry(&large, 16065 * 4, true);
    EXPECT_EQ(large.cylinders, 4u);
    // 300 heads are out of range, so 255 x 63 is used and 16065 * 8 sectors give 8 cylinders.
    DriveGeometry bad{1000, 300, 63, 512};
    CheckGeometry(&bad, 16065 * 8, false);
    EXPECT_EQ(bad.heads, 255u);
    EXPECT_EQ(bad.cylinders, 8u);
}

}  // namespace
