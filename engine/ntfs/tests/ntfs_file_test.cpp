// The NTFS file object over synthetic records: the name it chooses, the
// streams it lists and the infos it sets.
#include "engine/ntfs/ntfs_file.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/io/memory_io.h"
#include "engine/objects/info_accessors.h"
#include "engine/ntfs/tests/ntfs_record_builder.h"

using namespace ntfs_tests;

namespace {

// Tests OpenNtfsFile on hand-built MFT records held in memory. Opened places one record at its
// number's slot in a zeroed 64 KiB MFT, opens it, and answers questions about the result through
// the object's info and attribute interfaces. The tests build a record, open it and compare name,
// parent, sizes and stream bytes with what went in. Interfaces come back with a reference, so each
// helper releases what it queried. The last test uses a source with a failing sector instead, to
// follow how read trouble in a record reaches its streams.
struct Opened {
    std::vector<uint8_t> mft = std::vector<uint8_t>(64 * 1024, 0);
    IRIO* io = nullptr;
    IRIO* file = nullptr;
    Opened(int64_t number, const std::vector<uint8_t>& record, bool all)
    {
        // The slot must lie inside the 64 KiB, so number may be 0 to 63, and the record must hold
        // at least 1024 bytes. Record 40, for example, goes to offset 40960.
        std::memcpy(&mft[size_t(number) * 1024], record.data(), 1024);
        io = CreateMemRefIo(CBufRef(mft.data(), uint32_t(mft.size())), false);
        SNtfsOpenParams open;
        open.params.clusterSize = 4096;
        open.params.mftRecordSize = 1024;
        // One object serves as volume and as MFT data. That is enough here because the records
        // hold only resident values, so no cluster of the volume is needed.
        open.volume = io;
        open.mftData = io;
        file = OpenNtfsFile(open, number, 3, nullptr, nullptr, all);
    }
    ~Opened()
    {
        // The file is null when the record could not be opened, as in
        // AnUnparsableRecordGivesNoFile. The bytes in mft outlive both releases, since members are
        // destroyed after this body.
        if (file != nullptr) file->Release();
        io->Release();
    }
    std::u16string Name() const
    {
        auto* infos = static_cast<IRInfos*>(file->QueryInterface(IID_IRInfos));
        std::u16string name;
        const uint32_t size = infos->GetInfoSize(DI_NAME);
        // An absent name leaves the string empty. Otherwise the size is in bytes, two for each
        // UTF-16 unit: 26 bytes for the 13 units of "long name.txt".
        if (size != kInfoSizeAbsent) {
            name.resize(size / 2);
            infos->GetInfo(DI_NAME, CBufRef(name.data(), size));
        }
        infos->Release();
        return name;
    }
    uint64_t Qword(InfoId id) const
    {
        auto* infos = static_cast<IRInfos*>(file->QueryInterface(IID_IRInfos));
        // All ones stands for "no value": a query that leaves v alone returns it, and
        // AFileNameUnder66BytesGivesNoName compares with it.
        uint64_t v = ~uint64_t(0);
        QueryInfoQword(infos, id, v);
        infos->Release();
        return v;
    }
    uint32_t Streams(uint32_t kind) const
    {
        auto* attrs = static_cast<IRFileAttr*>(file->QueryInterface(IID_IRFileAttr));
        uint32_t n = 0;
        for (uint32_t i = 0; i < attrs->GetCount(); ++i) {
            AttrDescriptor d;
            // The condition adds 0 or 1. The kind is looked at only after GetAttrInfo has
            // succeeded, so an unfilled descriptor is not counted.
            n += attrs->GetAttrInfo(i, &d) && d.kind == kind;
        }
        attrs->Release();
        return n;
    }
};

// The DOS name comes first in the record and a second Win32 name comes last, so taking simply the
// first or the last name would fail. The first Win32 name must win.
TEST(NtfsFile, ChoosesTheWin32NameOverTheDosName)
{
    const std::vector<uint8_t> record = RecordBuilder(1024, 0x30, 40)
                                            .Resident(0x10, std::vector<uint8_t>(48, 0))
                                            .Resident(0x30, FileNameValue(5, u"LONGNA~1.TXT", 2))
                                            .Resident(0x30, FileNameValue(77, u"long name.txt", 1))
                                            .Resident(0x30, FileNameValue(5, u"later.txt", 1))
                                            .Resident(0x80, std::vector<uint8_t>(100, 0x41))
                                            .Resident(0x80, std::vector<uint8_t>(7, 0x42), u"stream")
                                            .Build();
    // Opening with or without all attributes must not change the chosen name, the numbers or the
    // size, only the list of streams.
    for (bool all : {false, true}) {
        Opened o(40, record, all);
        ASSERT_NE(o.file, nullptr);
        EXPECT_EQ(o.Name(), u"long name.txt");
        // The parent comes from the same attribute as the name. The other two names carry parent
        // 5, so 77 shows that name and parent were not mixed.
        EXPECT_EQ(o.Qword(DI_NTFS_PARENT_NUM), 77u);
        EXPECT_EQ(o.Qword(MakeInfoId("FSCO", 6)), 40u);
        EXPECT_EQ(o.Qword(DI_NTFS_XP_SELF_NUM), 40u);
        // All three names are listed in both modes, including the two that were not chosen.
        EXPECT_EQ(o.Streams(0x30), 3u);
        // Named streams and other attributes only with all attributes.
        EXPECT_EQ(o.Streams(0x80), all ? 2u : 1u);
        EXPECT_EQ(o.Streams(0x10), all ? 1u : 0u);
        // The file's size is that of its unnamed data, 100 bytes; the 7 bytes of the named stream
        // do not count.
        EXPECT_EQ(o.file->GetSize(), 100);
    }
}

// Makes test bytes that differ by seed, so a stream that returned another attribute's value would
// be noticed. Pattern(9, 6) gives 6, 13, 20 and so on up to 62; larger sums wrap at 256.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 7);
    return bytes;
}

// The streams of every attribute kind, whether made with the file or when
// first opened: each lists its kind, name and size and reads its value; a
// stream opened again, or from several threads at once, is one object.
TEST(NtfsFile, EveryListedStreamReadsItsAttributeAndOpensAsOneObject)
{
    struct Attribute {
        uint32_t type;
        std::vector<uint8_t> value;
        std::u16string name;
    };
    // The position in this list is also the expected stream index. The entries ascend by type, as
    // attributes do in an NTFS record, and the last has an empty value to cover a stream of size
    // 0.
    const std::vector<Attribute> attributes = {
        {0x10, Pattern(72, 1), u""},
        {0x30, FileNameValue(5, u"name.txt", 1), u""},
        {0x40, Pattern(16, 3), u""},
        {0x50, Pattern(80, 4), u""},
        {0x80, Pattern(33, 5), u""},
        {0x80, Pattern(9, 6), u"side"},
        {0x90, Pattern(48, 7), u"$I30"},
        {0xD0, Pattern(8, 8), u""},
        {0xF0, {}, u""},
    };
    RecordBuilder builder(1024, 0x30, 44);
    for (const Attribute& a : attributes) builder.Resident(a.type, a.value, a.name);
    Opened o(44, builder.Build(), true);
    ASSERT_NE(o.file, nullptr);
    EXPECT_EQ(o.Name(), u"name.txt");
    auto* attrs = static_cast<IRFileAttr*>(o.file->QueryInterface(IID_IRFileAttr));
    ASSERT_NE(attrs, nullptr);
    // The counts must agree before the loop, which uses i for both lists.
    ASSERT_EQ(attrs->GetCount(), attributes.size());
    for (uint32_t i = 0; i < attrs->GetCount(); ++i) {
        const Attribute& a = attributes[i];
        SCOPED_TRACE(testing::Message() << "attribute " << i << " of type 0x" << std::hex << a.type);
        AttrDescriptor d;
        ASSERT_TRUE(attrs->GetAttrInfo(i, &d));
        EXPECT_EQ(d.kind, a.type);
        EXPECT_EQ(d.flags, kAttrFlagResident);
        EXPECT_EQ(d.size, a.value.size());
        // An unnamed attribute may have a null name pointer, from which a string must not be
        // built, so an empty literal takes its place.
        EXPECT_EQ(std::u16string(d.name != nullptr ? d.name : u"", d.nameLength), a.name);
        std::vector<IRIO*> opened(4, nullptr);
        std::vector<std::thread> threads;
        // Each thread writes only its own slot of opened, so the slots need no lock. The lambda
        // also refers to i, which stays unchanged until the threads are joined.
        for (IRIO*& stream : opened)
            threads.emplace_back([&] { stream = static_cast<IRIO*>(attrs->OpenAttr(nullptr, i, IID_IRIO)); });
        for (std::thread& t : threads) t.join();
        ASSERT_NE(opened[0], nullptr);
        // Equal pointers show that the four racing calls got one object, not four equal ones.
        for (IRIO* stream : opened) EXPECT_EQ(stream, opened[0]);
        EXPECT_EQ(opened[0]->GetSize(), int64_t(a.value.size()));
        // The buffer is 4 bytes longer than the value, so the read must stop at the stream's end:
        // for the 33-byte value 37 bytes are asked for and 33 returned.
        std::vector<uint8_t> read(a.value.size() + 4, 0xEE);
        EXPECT_EQ(opened[0]->Read(read.data(), 0, uint32_t(read.size()), nullptr), a.value.size());
        read.resize(a.value.size());
        EXPECT_EQ(read, a.value);
        // What the stream does not answer itself, the file answers.
        auto* infos = static_cast<IRInfos*>(opened[0]->QueryInterface(IID_IRInfos));
        ASSERT_NE(infos, nullptr);
        uint64_t number = 0;
        EXPECT_TRUE(QueryInfoQword(infos, MakeInfoId("FSCO", 6), number));
        EXPECT_EQ(number, 44u);
        infos->Release();
        // Each OpenAttr call handed out its own reference, even to the same object, so there are
        // four to give back.
        for (IRIO* stream : opened) stream->Release();
    }
    // The first index past the end gives null.
    EXPECT_EQ(attrs->OpenAttr(nullptr, attrs->GetCount(), IID_IRIO), nullptr);
    attrs->Release();
}

// The fixed part of a $FILE_NAME value takes 0x42 = 66 bytes before the name's characters. A value
// of 60 bytes cannot hold it, so neither name nor parent is taken from it, yet the file still
// opens and its data is readable.
TEST(NtfsFile, AFileNameUnder66BytesGivesNoName)
{
    const std::vector<uint8_t> record =
        RecordBuilder(1024, 0x30, 41).Resident(0x30, std::vector<uint8_t>(60, 0)).Resident(0x80, {1, 2, 3}).Build();
    Opened o(41, record, false);
    ASSERT_NE(o.file, nullptr);
    EXPECT_EQ(o.Name(), u"");
    EXPECT_EQ(o.Qword(DI_NTFS_PARENT_NUM), ~uint64_t(0));
    EXPECT_EQ(o.file->GetSize(), 3);
}

TEST(NtfsFile, AnUnparsableRecordGivesNoFile)
{
    std::vector<uint8_t> record = RecordBuilder(1024, 0x30, 42).Build();
    // Turns the signature "FILE" into "BILE", which is enough for the open to give null.
    record[0] = 'B';
    Opened o(42, record, false);
    EXPECT_EQ(o.file, nullptr);
}

}  // namespace

#include "engine/io/tests/io_test_support.h"

namespace {

// Record 3's second sector reads only on a retry: the resident value that
// lies there reports it, in the file's offsets, whether it is the file's
// data or another attribute's stream, made when it is opened.
TEST(NtfsFile, AResidentValueReportsTheUnreadablePartsOfItsRecord)
{
    // With 0x80 the value is the file's own data; with 0x10 it is reached as a separate stream.
    // Both must report the same region.
    for (const uint32_t type : {0x80u, 0x10u}) {
        SCOPED_TRACE(testing::Message() << "attribute type 0x" << std::hex << type);
        // 0x1F0 is 496 bytes. Starting at record offset 80, the value ends at 576 and so crosses
        // the sector boundary at 512.
        std::vector<uint8_t> value(0x1F0);
        for (size_t i = 0; i < value.size(); ++i) value[i] = uint8_t(i);
        const std::vector<uint8_t> record = RecordBuilder(1024, 0x30, 3).Resident(type, value).Build();
        std::vector<uint8_t> mft(8 * 1024, 0);
        std::memcpy(&mft[3 * 1024], record.data(), 1024);
        io_test::FaultySource* source;
        IRIO* mftData = io_test::NewFaultySource(mft, 512, &source);
        // Record 3 starts at byte 3072, which is sector 6, so its second half is sector 7. One
        // failure is set for it.
        source->failures[7] = 1;
        SNtfsOpenParams open;
        open.params.clusterSize = 4096;
        open.params.mftRecordSize = 1024;
        open.volume = mftData;
        open.mftData = mftData;
        IRIO* file = OpenNtfsFile(open, 3, -1, nullptr, nullptr, true);
        ASSERT_NE(file, nullptr);
        IRIO* stream = file;
        // Here stream and file are the same object. The extra reference lets the end of the loop
        // release both names alike; the branch below gives it back before it opens another stream.
        file->AddRefInterface(file);
        if (type != 0x80) {
            stream->Release();
            auto* attrs = static_cast<IRFileAttr*>(file->QueryInterface(IID_IRFileAttr));
            ASSERT_NE(attrs, nullptr);
            // Index 0 is the record's only attribute.
            stream = static_cast<IRIO*>(attrs->OpenAttr(nullptr, 0, IID_IRIO));
            attrs->Release();
            ASSERT_NE(stream, nullptr);
        }
        // 0x38 + 0x18 is 80, already a multiple of 8, so rounding leaves it at 80.
        const uint32_t valueOffset = (0x38 + 0x18 + 7) & ~7u;  // the builder's first attribute and value
        CRIoStatus status;
        IoRegionsByKind tracker;
        status.tracker = &tracker;
        std::vector<uint8_t> read(value.size());
        ASSERT_EQ(stream->Read(read.data(), 0, uint32_t(read.size()), &status), read.size());
        EXPECT_EQ(read, value);
        const RegionList* retried = tracker.Find(kIoRegionReadOnRetry);
        ASSERT_NE(retried, nullptr);
        // One region is expected, because the part of the value in the second sector is
        // contiguous.
        ASSERT_EQ(retried->Count(), 1u);
        // Offsets count from the start of the value: 512 - 80 = 432, and 80 + 496 - 512 = 64
        // bytes, which is exactly the value's tail.
        EXPECT_EQ(retried->At(0).start, int64_t(512 - valueOffset));
        EXPECT_EQ(retried->At(0).length, int64_t(valueOffset + value.size() - 512));
        // Without a tracker nothing is reported, and the value reads the same.
        ASSERT_EQ(stream->Read(read.data(), 0, uint32_t(read.size()), nullptr), read.size());
        EXPECT_EQ(read, value);
        stream->Release();
        file->Release();
        mftData->Release();
    }
}

}  // namespace
