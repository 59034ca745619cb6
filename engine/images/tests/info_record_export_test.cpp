/*
 * Exports sets of id and value pairs as a stream of records and checks the bytes, the lengths and
 * the answer of each call. PrepareInfoRecordExporter lists the values first; ExportInfoRecords is
 * then called repeatedly, fills one buffer per call and returns true while another call is needed.
 * A record has a 20-byte head followed by its value, and an end record closes the stream. The
 * round trip feeds the buffers to the importer, while the edge tests read the heads directly.
 */
#include "engine/images/info_record_export.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/objects/dyn_infos.h"
#include "engine/objects/info_importer.h"

namespace {

constexpr InfoId kA = MakeInfoId("TEST", 1);
constexpr InfoId kB = MakeInfoId("TEST", 2);
constexpr InfoId kC = MakeInfoId("TEST", 3);

// Holds the reference that CreateDynInfos returns and gives it back at the end of the scope, so an
// exporter that reads from infos has to be done by then.
struct Set {
    Set() : infos(CreateDynInfos()) {}
    ~Set() { infos->Release(); }
    void Put(InfoId id, const std::string& value, uint32_t flags = 0)
    {
        // A failed ASSERT leaves only Put, not the test that called it; the failure is still
        // recorded.
        ASSERT_TRUE(infos->SetInfo(id, CBufRef(value.data(), static_cast<uint32_t>(value.size())), flags, 0));
    }
    IRInfosRW* infos;
};

// The buffers of a whole export with buffers of `capacity` bytes, and the
// answers of each call.
std::vector<std::pair<std::vector<uint8_t>, bool>> ExportAll(IRInfos* source, uint32_t objectIndex, uint32_t capacity)
{
    InfoRecordExporter exporter;
    EXPECT_TRUE(PrepareInfoRecordExporter(&exporter, objectIndex, source));
    std::vector<std::pair<std::vector<uint8_t>, bool>> out;
    // The limit keeps a test from hanging if the exporter goes on answering true, which it can do
    // without writing anything.
    for (int guard = 0; guard < 100; ++guard) {
        std::vector<uint8_t> buffer(capacity, 0xEE);
        // A junk value, so the exporter has to set the length in every call, even when it writes
        // nothing.
        uint32_t length = 12345;
        const bool more = ExportInfoRecords(&exporter, CBufRef(buffer.data(), capacity), &length);
        buffer.resize(length);
        out.emplace_back(buffer, more);
        if (!more) break;
    }
    return out;
}

// Reads low byte first. The top byte is widened to unsigned before the shift, because shifting it
// as an int could reach the sign bit.
uint32_t Get32(const uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24; }

TEST(ExportInfoRecords, RoundTripsThroughTheImporterInBuffersOfAnySize)
{
    Set set;
    set.Put(kA, "alpha", 0x2);
    set.Put(kB, std::string(300, 'b'));
    set.Put(kC, "");
    // The records take 25, 320 and 20 bytes and the end record 20, 385 in all, so 400 holds the
    // whole export and the other sizes split it. 340 is exactly the largest record plus the end
    // record, and 341 is one more.
    for (uint32_t capacity : {400u, 341u, 340u, 64u + 300u}) {
        SCOPED_TRACE(capacity);
        CRInfosImporter importer(16);
        const auto buffers = ExportAll(set.infos, 5, capacity);
        for (const auto& [bytes, more] : buffers) {
            bool end = false;
            // One importer takes all buffers in turn, so records spread over several buffers end
            // up in the same object. Empty buffers are left out.
            if (!bytes.empty()) importer.ImportRecords(CBufRef(bytes.data(), uint32_t(bytes.size())), &end);
        }
        EXPECT_FALSE(buffers.back().second);
        // However the export was split, the end record may appear just once in the whole stream.
        EXPECT_EQ(importer.GetEndRecordCount(), 1u);
        IRInfosRW* back = importer.FindInfos(5);
        ASSERT_NE(back, nullptr);
        char value[400] = {};
        ASSERT_EQ(back->GetInfoSize(kB), 300u);
        ASSERT_TRUE(back->GetInfo(kB, CBufRef(value, 300)));
        EXPECT_EQ(std::string(value, 300), std::string(300, 'b'));
        ASSERT_EQ(back->GetInfoSize(kA), 5u);
        ASSERT_TRUE(back->GetInfo(kA, CBufRef(value, 5)));
        EXPECT_EQ(std::string(value, 5), "alpha");
        EXPECT_EQ(back->GetInfoSize(kC), 0u);
    }
}

TEST(ExportInfoRecords, BufferEdges)
{
    // No descriptors: one buffer with the end record alone.
    {
        Set empty;
        const auto buffers = ExportAll(empty.infos, 7, 64);
        // The end record is a bare 20-byte head: the object index at offset 0 and 0xFFFFFFFF at
        // offset 16, which marks it as the end.
        ASSERT_EQ(buffers.size(), 1u);
        ASSERT_EQ(buffers[0].first.size(), 20u);
        EXPECT_FALSE(buffers[0].second);
        EXPECT_EQ(Get32(buffers[0].first.data()), 7u);
        EXPECT_EQ(Get32(buffers[0].first.data() + 16), 0xFFFFFFFFu);
    }
    Set one;
    // The 30-byte value makes a record of 20 + 30 = 50 bytes. Since 50 isn't enough and 51 is, a
    // record has to be smaller than the buffer, not equal to it.
    one.Put(kA, std::string(30, 'x'));
    // Exactly head + value: the record does not fit an empty buffer, is
    // passed over and the export ends with nothing written.
    {
        const auto buffers = ExportAll(one.infos, 1, 50);
        ASSERT_EQ(buffers.size(), 1u);
        EXPECT_TRUE(buffers[0].first.empty());
        EXPECT_FALSE(buffers[0].second);
    }
    // The value fits but the end record no longer does: true, then the end
    // record alone.
    {
        const auto buffers = ExportAll(one.infos, 1, 51);
        ASSERT_EQ(buffers.size(), 2u);
        EXPECT_EQ(buffers[0].first.size(), 50u);
        EXPECT_TRUE(buffers[0].second);
        EXPECT_EQ(buffers[1].first.size(), 20u);
        EXPECT_FALSE(buffers[1].second);
    }
    InfoRecordExporter exporter;
    uint32_t length = 9;
    std::vector<uint8_t> buffer(64);
    EXPECT_FALSE(PrepareInfoRecordExporter(&exporter, 0, nullptr));
    // After a failed prepare the exporter has nothing to read: the call returns false and sets the
    // length to 0 instead of leaving the 9.
    EXPECT_FALSE(ExportInfoRecords(&exporter, CBufRef(buffer.data(), 64), &length));
    EXPECT_EQ(length, 0u);
    ASSERT_TRUE(PrepareInfoRecordExporter(&exporter, 0, one.infos));
    // Counts the value without its head, so a buffer for any record of this set needs more than 20
    // + 30 bytes.
    EXPECT_EQ(exporter.LargestValueSize(), 30u);
    EXPECT_FALSE(ExportInfoRecords(&exporter, CBufRef(), &length));
    exporter.cursor = 5;  // beyond the end record
    // True with a length of 0: a caller can't take true alone as a sign that records were written.
    EXPECT_TRUE(ExportInfoRecords(&exporter, CBufRef(buffer.data(), 64), &length));
    EXPECT_EQ(length, 0u);
}

TEST(ExportInfoRecords, UnreadableValueLeavesNoGap)
{
    Set set;
    set.Put(kA, "aaaa");
    set.Put(kB, "bbbb");
    InfoRecordExporter exporter;
    ASSERT_TRUE(PrepareInfoRecordExporter(&exporter, 2, set.infos));
    ASSERT_EQ(exporter.descriptors.size(), 2u);
    // The first listed value is gone by the time it is exported.
    const InfoId gone = exporter.descriptors[0].id;
    const InfoId kept = exporter.descriptors[1].id;
    // Deleted after the prepare step, so the list still names a value that can no longer be read.
    ASSERT_TRUE(set.infos->DeleteInfo(gone, 0, 0));
    std::vector<uint8_t> buffer(256);
    uint32_t length = 0;
    EXPECT_FALSE(ExportInfoRecords(&exporter, CBufRef(buffer.data(), 256), &length));
    // One record of 20 + 4 bytes and the end record. The unreadable value is skipped whole, so the
    // kept record starts at offset 0, with its id at offset 4.
    ASSERT_EQ(length, 24u + 20u);
    uint64_t id = 0;
    std::memcpy(&id, buffer.data() + 4, 8);
    EXPECT_EQ(id, kept);
    EXPECT_EQ(Get32(buffer.data() + 24 + 16), 0xFFFFFFFFu);
}

}  // namespace
