// The record set's walk across a base record and the extension records of
// its attribute list.
#include "engine/ntfs/ntfs_record_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/io/memory_io.h"
#include "engine/ntfs/tests/ntfs_record_builder.h"
#include "engine/ntfs/tests/ntfs_log_capture.h"

using namespace ntfs_tests;

namespace {

std::vector<uint8_t> ListEntry(uint32_t type, uint64_t record, uint16_t id)
{
    std::vector<uint8_t> e(32, 0);
    PutLe32(&e[0], type);
    PutLe16(&e[4], 32);
    std::memcpy(&e[0x10], &record, 6);
    PutLe16(&e[0x18], id);
    return e;
}

std::vector<uint8_t> Extension(uint64_t base, RecordBuilder b)
{
    std::vector<uint8_t> r = b.Build(false);
    std::memcpy(&r[0x20], &base, 6);
    Protect(r.data(), 1024, 0x30);
    return r;
}

struct Mft {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(64 * 1024, 0);
    void Put(int64_t n, const std::vector<uint8_t>& r) { std::memcpy(&bytes[size_t(n) * 1024], r.data(), 1024); }
};

struct Walked {
    std::vector<std::pair<uint32_t, int64_t>> attributes;  // type, record
};

Walked Walk(Mft& mft, int64_t number)
{
    IRIO* io = CreateMemRefIo(CBufRef(mft.bytes.data(), uint32_t(mft.bytes.size())), false);
    SNtfsParams params;
    params.clusterSize = 4096;
    params.mftRecordSize = 1024;
    CNtfsRecordSet set(params, io, io);
    Walked w;
    if (set.OpenFile(number, nullptr))
        while (set.NextAttribute(nullptr, nullptr)) w.attributes.emplace_back(set.Current().type, set.CurrentRecord());
    io->Release();
    return w;
}

TEST(NtfsRecordSet, WalksTheListAndRefusesForeignExtensions)
{
    struct Case {
        const char* what;
        uint16_t baseUsa;  // 0x2A: the base record has no number of its own
        bool listStandardInfo;
        uint64_t thirdBase;
        std::vector<std::pair<uint32_t, int64_t>> walked;
        const char16_t* logged;
    };
    const Case cases[] = {
        {"own number, foreign extension refused",
         0x30,
         true,
         99,
         {{0x10, 30}, {0x20, 30}, {0x30, 31}},
         u"[FileId: 32] MFT record child's claimed parent mismatch, aborting"},
        {"own number, all extensions belong",
         0x30,
         true,
         30,
         {{0x10, 30}, {0x20, 30}, {0x30, 31}, {0x80, 32}},
         nullptr},
        {"no own number: the first extension sets it",
         0x2A,
         false,
         30,
         {{0x10, 30}, {0x20, 30}, {0x30, 31}, {0x80, 32}},
         u"[FileId: 31] Setting assumed MFT number by child"},
        {"no own number: the list's standard information sets it",
         0x2A,
         true,
         99,
         {{0x10, 30}, {0x20, 30}, {0x30, 31}},
         u"[FileId: 32] MFT record child's claimed parent mismatch"},
    };
    for (const Case& c : cases) {
        Mft mft;
        std::vector<uint8_t> list;
        auto add = [&](const std::vector<uint8_t>& e) { AppendBytes(list, e); };
        if (c.listStandardInfo) add(ListEntry(0x10, 30, 1));
        add(ListEntry(0x30, 31, 1));
        add(ListEntry(0x30, 31, 9));  // not in its record: passed over
        add(ListEntry(0x80, 32, 1));
        mft.Put(30, RecordBuilder(1024, c.baseUsa, 30)
                        .Resident(0x10, std::vector<uint8_t>(48, 0))
                        .Resident(0x20, list)
                        .Build());
        mft.Put(31, Extension(30, RecordBuilder(1024, 0x30, 31).Resident(0x30, FileNameValue(5, u"name"))));
        mft.Put(32, Extension(c.thirdBase, RecordBuilder(1024, 0x30, 32).Resident(0x80, std::vector<uint8_t>(10, 1))));
        LogCapture log;
        const Walked w = Walk(mft, 30);
        EXPECT_EQ(w.attributes, c.walked) << c.what;
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.Has(c.logged)) << c.what;
        }
    }
}

// An attribute list larger than NTFS writes (256 KiB) is not read: the walk
// ends at it.
TEST(NtfsRecordSet, AnAttributeListOver256KiBEndsTheWalk)
{
    struct Case {
        uint8_t clusters;
        std::vector<std::pair<uint32_t, int64_t>> walked;
    };
    // 64 clusters (256 KiB) are read, and the zeros they hold end the list
    // at once; 65 are not read.
    const Case cases[] = {{64, {{0x10, 30}, {0x20, 30}}}, {65, {{0x10, 30}}}};
    for (const Case& c : cases) {
        Mft mft;
        mft.bytes.resize(1 << 20, 0);
        mft.Put(30, RecordBuilder(1024, 0x30, 30)
                        .Resident(0x10, std::vector<uint8_t>(48, 0))
                        .NonResident(0x20, {0x11, c.clusters, 0x01, 0}, c.clusters - 1, c.clusters * 4096,
                                     c.clusters * 4096)
                        .Build());
        EXPECT_EQ(Walk(mft, 30).attributes, c.walked) << int(c.clusters);
    }
}

TEST(NtfsRecordSet, AnExtensionRecordIsNoFile)
{
    Mft mft;
    mft.Put(31, Extension(30, RecordBuilder(1024, 0x30, 31).Resident(0x30, FileNameValue(5, u"name"))));
    EXPECT_TRUE(Walk(mft, 31).attributes.empty());
    EXPECT_TRUE(Walk(mft, 40).attributes.empty());  // no record there
}

}  // namespace
