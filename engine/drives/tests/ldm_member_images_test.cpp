// The members of Windows' dynamic disk groups (testdata/ldm) added to one
// drive array one after another, as images of no computer are: each later
// member joins the group the first built, so that each volume of the group
// exists once with the kind its records give, incomplete with the missing
// member named while one is absent, and whole, reading the volume's bytes,
// once all it needs are there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/drives/ldm_volume_facts.h"
#include "engine/drives/raid_io_factory.h"
#include "engine/drives/tests/partition_test_support.h"
#include "engine/io/irio.h"
#include "engine/io/os_file.h"

namespace {

struct Observed {
    int32_t index = -1;
    uint32_t count = 0;  // volumes of that name: one, never two
    LdmVolumeFacts facts;
};

class LdmMemberImagesTest : public part_test::PartitionFixture {
protected:
    void SetUp() override
    {
        RegisterRaidIo();
        PartitionFixture::SetUp();
    }
    // Unpacks the member into the scratch folder, once per test.
    std::string Member(const std::string& name)
    {
        const std::string path = part_test::ScratchPath(name);
        if (m_unpacked.count(name) == 0) {
            int status = 0;
            part_test::Run("tar xJOf '" QM_SOURCE_DIR "/testdata/ldm/ldm-data.tar.xz' '" + name + ".img' | dd of='" +
                               path + "' bs=64k conv=sparse status=none",
                           &status);
            EXPECT_EQ(status, 0) << name;
            m_files.push_back(path);
            m_unpacked[name] = path;
        }
        return path;
    }

    // Opens the member as the program opens an image file of no computer.
    void OpenImage(const std::string& path)
    {
        const std::u16string wide(path.begin(), path.end());
        if_ptr<IRInfosRW> image(OpenImageFileObject(nullptr, wide.c_str(), kImageOpenPlainFile, 0, nullptr));
        ASSERT_TRUE(image) << path;
        EXPECT_GE(array->SetDrive(image.get(), -1, nullptr), 0) << path;
    }

    // The group's volumes of each name in the array.
    std::map<std::u16string, Observed> Volumes()
    {
        std::map<std::u16string, Observed> out;
        for (uint32_t i = 0; i < array->GetCount(); ++i) {
            if_ptr<IRInfosRW> infos = Infos(i);
            if (!infos || array_test::Dword(infos.get(), DI_LDM_OBJ_TYPE, 0) != 3) continue;
            Observed& seen = out[array_test::Text(infos.get(), DI_NAME)];
            ++seen.count;
            seen.index = int32_t(i);
            seen.facts = LdmVolumeFacts();
            EXPECT_TRUE(ReadLdmVolumeFacts(array.get(), int32_t(i), &seen.facts));
        }
        return out;
    }

    // The names of the disks of the members a volume misses.
    std::vector<std::u16string> MissingDisks(const LdmVolumeFacts& facts)
    {
        std::vector<std::u16string> names;
        for (const LdmVolumeMember& m : facts.missing) names.push_back(array_test::Text(Infos(m.disk).get(), DI_NAME));
        return names;
    }

    std::vector<uint8_t> ReadVolume(int32_t index, uint64_t size)
    {
        std::vector<uint8_t> bytes(size);
        if_ptr<IRIO> io(static_cast<IRIO*>(array->GetObject(nullptr, index, IID_IRIO)));
        EXPECT_TRUE(io);
        if (!io) return {};
        for (uint64_t at = 0; at < size; at += 1u << 20) {
            const uint32_t n = uint32_t(std::min<uint64_t>(1u << 20, size - at));
            EXPECT_EQ(io->Read(bytes.data() + at, int64_t(at), n, nullptr), n) << at;
        }
        return bytes;
    }

    // Zeroes, in the member's database, the one-block record of the kind
    // (the low nibble of its type byte) and name: the record is lost.
    bool LoseRecord(const std::string& path, uint8_t kind, const std::string& name)
    {
        const std::vector<uint8_t> disk = part_test::ReadAt(path, 0, 50u << 20);
        const std::string text(disk.begin(), disk.end());
        size_t at = text.find("VMDB");
        if (at == std::string::npos) return false;
        for (at += 512; at + 128 <= disk.size() && text.compare(at, 4, "VBLK") == 0; at += 128) {
            const uint8_t n = disk[at + 24];
            if (disk[at + 12] != 0 || disk[at + 13] != 0 || (disk[at + 19] & 0x0F) != kind) continue;
            if (text.compare(at + 26 + n, disk[at + 25 + n], name) != 0 || disk[at + 25 + n] != name.size()) continue;
            const std::vector<uint8_t> zeros(128, 0);
            part_test::WriteAt(path, at, zeros.data(), zeros.size());
            return true;
        }
        return false;
    }

    std::map<std::string, std::string> m_unpacked;
};

// The 2008 R2 stripe as its records lay it out: 64 KiB chunks taken in
// turn from the first member's partition (at sector 128) and the
// second's (at sector 65664), as ldmtool shows them.
std::vector<uint8_t> StripeReference(const std::string& first, const std::string& second)
{
    std::vector<uint8_t> out;
    for (uint64_t k = 0; k < 512; ++k) {
        const bool even = k % 2 == 0;
        const std::vector<uint8_t> chunk =
            part_test::ReadAt(even ? first : second, ((even ? 128 : 65664) + k / 2 * 128) * 512, 65536);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

// Opening orders of the 2008 R2 stripe and the 2003 R2 RAID-5; after each
// member arrives, the disks the volume still misses.
struct OrderCase {
    const char* label;
    const char* volume;
    LdmVolumeKind kind;
    uint64_t sectors;
    std::vector<const char*> members;               // in the order they are added
    std::vector<std::vector<const char*>> missing;  // the disks missing after each
};

const OrderCase kOrders[] = {
    {"stripe, first then second",
     "Volume2",
     LdmVolumeKind::Striped,
     65536,
     {"ldm-2008r2-striped-1", "ldm-2008r2-striped-2"},
     {{"Disk4"}, {}}},
    {"stripe, second then first",
     "Volume2",
     LdmVolumeKind::Striped,
     65536,
     {"ldm-2008r2-striped-2", "ldm-2008r2-striped-1"},
     {{"Disk3"}, {}}},
    {"2008 R2 RAID-5, 1 and 2 then 3",
     "Volume4",
     LdmVolumeKind::Raid5,
     65536,
     {"ldm-2008r2-raid5-1", "ldm-2008r2-raid5-2", "ldm-2008r2-raid5-3"},
     {{"", ""}, {""}, {}}},
    {"2008 R2 RAID-5, 3 and 1 then 2",
     "Volume4",
     LdmVolumeKind::Raid5,
     65536,
     {"ldm-2008r2-raid5-3", "ldm-2008r2-raid5-1", "ldm-2008r2-raid5-2"},
     {{"", ""}, {""}, {}}},
    {"2008 R2 RAID-5, 2 and 3 then 1",
     "Volume4",
     LdmVolumeKind::Raid5,
     65536,
     {"ldm-2008r2-raid5-2", "ldm-2008r2-raid5-3", "ldm-2008r2-raid5-1"},
     {{"", ""}, {""}, {}}},
    {"2003 R2 RAID-5, 3 and 2 then 1",
     "Raid1",
     LdmVolumeKind::Raid5,
     192512,
     {"ldm-2003r2-raid5-3", "ldm-2003r2-raid5-2", "ldm-2003r2-raid5-1"},
     {{"", ""}, {""}, {}}},
};

}  // namespace

// Each volume of the group exists once whatever the order its members come
// in; the stripe reads as its reference, the RAID-5 the same from any two
// members as from all three and whatever their order.
TEST_F(LdmMemberImagesTest, EachLaterMemberJoinsTheGroupTheFirstBuilt)
{
    PART_REQUIRE_TOOL("xz");
    std::map<std::string, std::vector<uint8_t>> reference;
    reference["Volume2"] = StripeReference(Member("ldm-2008r2-striped-1"), Member("ldm-2008r2-striped-2"));
    for (const OrderCase& c : kOrders) {
        SCOPED_TRACE(c.label);
        array.attach(CreateDriveArray());
        ASSERT_TRUE(array);
        const std::u16string name(c.volume, c.volume + std::strlen(c.volume));
        for (size_t step = 0; step < c.members.size(); ++step) {
            SCOPED_TRACE(c.members[step]);
            OpenImage(Member(c.members[step]));
            const std::map<std::u16string, Observed> volumes = Volumes();
            for (const auto& [other, seen] : volumes) EXPECT_EQ(seen.count, 1u) << part_test::Narrow(other) << " once";
            const auto it = volumes.find(name);
            ASSERT_NE(it, volumes.end());
            const Observed& v = it->second;
            EXPECT_EQ(v.facts.kind, c.kind) << "the kind its records give";
            EXPECT_EQ(v.facts.present.Count(), step + 1);
            ASSERT_EQ(v.facts.missing.Count(), c.missing[step].size());
            for (size_t m = 0; m < c.missing[step].size(); ++m)
                if (*c.missing[step][m] != 0) {
                    EXPECT_EQ(part_test::Narrow(MissingDisks(v.facts)[m]), c.missing[step][m]);
                }
            const bool whole = c.missing[step].size() <= (c.kind == LdmVolumeKind::Raid5 ? 1u : 0u);
            EXPECT_EQ(v.facts.incomplete, !whole);
            if (!whole) continue;
            const std::vector<uint8_t> bytes = ReadVolume(v.index, c.sectors * 512);
            ASSERT_EQ(bytes.size(), c.sectors * 512);
            EXPECT_EQ(std::memcmp(bytes.data() + 3, "NTFS    ", 8), 0) << "the volume's NTFS";
            std::vector<uint8_t>& expected = reference[c.volume];
            if (expected.empty()) expected = bytes;  // the first whole read of the RAID-5
            EXPECT_TRUE(bytes == expected) << "the volume's bytes";
        }
    }
}

// A later member whose database lost the record of an earlier member's
// disk leaves that earlier member's image in the array: a drive the user
// opened is never taken away as a stale object of the group.
TEST_F(LdmMemberImagesTest, AnOpenedMemberStaysWhenALaterDatabaseLacksItsDisk)
{
    PART_REQUIRE_TOOL("xz");
    const std::string first = Member("ldm-2008r2-striped-1");
    const std::string second = Member("ldm-2008r2-striped-2");
    ASSERT_TRUE(LoseRecord(second, 4, "Disk3"));
    OpenImage(first);
    const std::u16string name(first.begin(), first.end());
    auto opened = [&] {
        for (uint32_t i = 0; i < array->GetCount(); ++i) {
            if_ptr<IRInfosRW> infos = Infos(i);
            if (infos && array_test::Text(infos.get(), DI_OS_OBJ_NAME) == name) return true;
        }
        return false;
    };
    ASSERT_TRUE(opened());
    OpenImage(second);
    EXPECT_TRUE(opened()) << "the first member's image is still open";
}
