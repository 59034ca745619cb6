/*
 * Runs ServePreviewCommands against scripted input and checks the bytes it sends back. Each test
 * builds a command list, hands it to a MemoryTransport and looks at the recorded writes and the
 * returned outcome. Serving stops at Finished, at Abort, at an unknown command or when the input
 * runs out, so no test needs a second process or a thread.
 */
#include "preview/preview_protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/io/irio.h"
#include "engine/io/memory_io.h"
#include "engine/objects/if_ptr.h"

namespace {

// Commands in from a byte list; replies out, one entry per write.
class MemoryTransport final : public PreviewTransport {
public:
    explicit MemoryTransport(std::vector<uint8_t> input) : m_input(std::move(input)) {}

    ChannelResult read(void* buffer, uint32_t length) noexcept override
    {
        // All or nothing: a remainder shorter than the request reports a broken channel and
        // consumes nothing. m_position never passes the input's size, so the subtraction cannot
        // wrap.
        if (m_input.size() - m_position < length) return kChannelBroken;
        std::memcpy(buffer, m_input.data() + m_position, length);
        m_position += length;
        return kChannelOk;
    }
    ChannelResult write(const void* data, uint32_t length) noexcept override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Keeps the boundaries between writes, because the tests check how a reply is split as
        // well as its bytes.
        writes.emplace_back(bytes, bytes + length);
        return kChannelOk;
    }

    std::vector<std::vector<uint8_t>> writes;

private:
    std::vector<uint8_t> m_input;
    size_t m_position = 0;
};

void AddWord(std::vector<uint8_t>& out, int32_t value)
{
    // Lowest byte first: 77 becomes 4D 00 00 00. The cast to unsigned keeps the shift well defined
    // for negative values.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}

void AddRead(std::vector<uint8_t>& out, int64_t offset, uint32_t length)
{
    uint8_t record[kPreviewHeaderSize];
    EncodePreviewRecord(record, kPreviewRead, offset, length);
    out.insert(out.end(), record, record + sizeof record);
}

std::vector<uint8_t> FileBytes(size_t size)
{
    std::vector<uint8_t> bytes(size);
    // The pattern starts 1, 14, 27 and wraps at a byte (index 20 gives 261, stored as 5). As 13 is
    // odd, it repeats only after 256 bytes, so data taken from a slightly wrong offset does not
    // match.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
    return bytes;
}

// One Read request and the reply it must get. A refused request expects offset -1, count 0 and no
// pieces; otherwise pieces lists the sizes of the data writes after the header, and they add up to
// replyCount.
struct ReadCase {
    const char* what;
    size_t fileSize;
    int64_t offset;
    uint32_t length;
    int64_t replyOffset;
    uint32_t replyCount;
    std::vector<size_t> pieces;
};

TEST(PreviewProtocol, ReadRepliesFollowTheFileAndRefuseWhatLiesOutside)
{
    // A request running past the end is cut to what the file has: 30000 from 0 gives 10240 + 10240
    // + 4520 = 25000, and the largest length from 24000 gives 1000. An offset equal to the size is
    // refused, not answered with an empty success. The last two rows use extreme values, where
    // careless adding of offset and length would overflow.
    const ReadCase cases[] = {
        {"more than the file", 25000, 0, 30000, 0, 25000, {10240, 10240, 4520}},
        {"inside", 25000, 100, 50, 100, 50, {50}},
        {"at the size", 25000, 25000, 10, -1, 0, {}},
        {"empty file", 0, 0, 10, -1, 0, {}},
        {"offset -1", 25000, -1, 100, -1, 0, {}},
        {"offset INT64_MIN", 25000, INT64_MIN, 0xFFFFFFFFu, -1, 0, {}},
        {"length 0xFFFFFFFF", 25000, 24000, 0xFFFFFFFFu, 24000, 1000, {1000}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = FileBytes(c.fileSize);
        if_ptr<IRIO> file(
            CreateMemStoreIo(CBufRef(const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())), false));
        ASSERT_TRUE(file);
        std::vector<uint8_t> input;
        AddRead(input, c.offset, c.length);
        // Ends serving after the one Read; without it the input would run dry and the outcome
        // would be channelLost.
        AddWord(input, kPreviewFinished);
        MemoryTransport transport(input);
        std::vector<uint8_t> buffer(kPreviewPieceSize);
        const PreviewServeOutcome outcome = ServePreviewCommands(transport, file.get(), u"x", buffer.data());
        EXPECT_TRUE(outcome.finished);
        EXPECT_FALSE(outcome.channelLost);
        // The header is a write of its own, followed by one write per piece: 4 writes for the
        // first case, 1 for a refused one.
        ASSERT_EQ(transport.writes.size(), 1 + c.pieces.size());
        ASSERT_EQ(transport.writes[0].size(), kPreviewHeaderSize);
        const PreviewReplyHeader header = DecodePreviewRecord(transport.writes[0].data());
        EXPECT_EQ(header.command, kPreviewRead);
        EXPECT_EQ(header.offset, c.replyOffset);
        EXPECT_EQ(header.count, c.replyCount);
        // Refused cases have no pieces, so the 0 used for a negative offset is never compared with
        // anything.
        size_t position = c.offset >= 0 ? static_cast<size_t>(c.offset) : 0;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            ASSERT_EQ(transport.writes[1 + i].size(), c.pieces[i]);
            EXPECT_EQ(0, std::memcmp(transport.writes[1 + i].data(), bytes.data() + position, c.pieces[i]));
            position += c.pieces[i];
        }
    }
}

// A file whose reads stop short: the rest of each piece must be zeros.
class ShortReadFile final : public IRIO {
public:
    IRInterface* QueryInterface(InterfaceId) noexcept override { return nullptr; }
    // Hands out the same object without counting, and Release does nothing, because the test keeps
    // the file on its stack.
    IRInterface* AddRefInterface(IRInterface* part) noexcept override { return part; }
    void Release() noexcept override {}
    uint32_t Read(void* buffer, int64_t, uint32_t length, CRIoStatus*) noexcept override
    {
        // Delivers half of what is asked and leaves the rest of the buffer untouched, so zeros
        // there can only come from the serving code.
        const uint32_t got = length / 2;
        std::memset(buffer, 0xAB, got);
        return got;
    }
    uint32_t Write(const void*, int64_t, uint32_t, CRIoStatus*) noexcept override { return 0; }
    uint32_t GetAccessMode() noexcept override { return kIoAccessRead; }
    // Larger than the 20000 bytes the test requests, so the request is not cut at the end of the
    // file.
    int64_t GetSize() noexcept override { return 30000; }
    uint32_t GetUid() noexcept override { return 1; }
    IRIO* MapRegion(void*, int64_t, int64_t, IoRegionMapping*) noexcept override { return nullptr; }
    int64_t CollectRegions(uint32_t, int64_t, int64_t, CRIoStatus*) noexcept override { return 0; }
};

// The 20000 bytes go out as pieces of 10240 and 9760, of which the file delivers 5120 and 4880.
// The second piece matters too: in a reused buffer, bytes 4880 to 5119 would still hold 0xAB from
// the first.
TEST(PreviewProtocol, BytesAShortReadDidNotDeliverAreZeros)
{
    ShortReadFile file;
    std::vector<uint8_t> input;
    AddRead(input, 0, 20000);
    MemoryTransport transport(input);
    // Filled with 0xEE so that bytes nobody wrote show up as neither file data nor zeros.
    std::vector<uint8_t> buffer(kPreviewPieceSize, 0xEE);
    ServePreviewCommands(transport, &file, u"x", buffer.data());
    ASSERT_EQ(transport.writes.size(), 3u);
    for (size_t piece = 1; piece < 3; ++piece) {
        const std::vector<uint8_t>& data = transport.writes[piece];
        const size_t half = data.size() / 2;
        for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(data[i], i < half ? 0xAB : 0x00) << piece << ":" << i;
    }
}

// The Info reply is a single write: the header, whose offset field carries the file size, then the
// name as 16-bit units, low byte first, with a terminating zero unit. The name here has 17 units,
// so count is 18 and the reply is 2 * 18 + 16 = 52 bytes.
TEST(PreviewProtocol, InfoCarriesTheSizeAndTheTerminatedName)
{
    const std::vector<uint8_t> bytes = FileBytes(1234);
    if_ptr<IRIO> file(
        CreateMemStoreIo(CBufRef(const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())), false));
    const std::u16string name = u"/found/p\u00e9ture.jpg";
    std::vector<uint8_t> input;
    AddWord(input, kPreviewInfo);
    AddWord(input, kPreviewAbort);
    MemoryTransport transport(input);
    std::vector<uint8_t> buffer(kPreviewPieceSize);
    const PreviewServeOutcome outcome = ServePreviewCommands(transport, file.get(), name, buffer.data());
    EXPECT_FALSE(outcome.finished);
    EXPECT_EQ(outcome.lastCommand, kPreviewAbort);
    ASSERT_EQ(transport.writes.size(), 1u);
    const std::vector<uint8_t>& info = transport.writes[0];
    const size_t n = name.size() + 1;
    ASSERT_EQ(info.size(), 2 * n + 16);
    const PreviewReplyHeader header = DecodePreviewRecord(info.data());
    EXPECT_EQ(header.offset, 1234);
    EXPECT_EQ(header.count, n);
    for (size_t i = 0; i < name.size(); ++i) EXPECT_EQ(info[16 + 2 * i] | (info[17 + 2 * i] << 8), name[i]);
    EXPECT_EQ(info[16 + 2 * name.size()], 0);
    EXPECT_EQ(info[17 + 2 * name.size()], 0);
}

// None of these inputs may produce a reply. An unknown command ends serving and is reported as
// lastCommand with the channel still counted as intact, while input that breaks off sets
// channelLost and leaves lastCommand at -1.
TEST(PreviewProtocol, CommandsEndServingAsTheyShould)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> input;
        bool finished;
        bool lost;
        int32_t lastCommand;
    };
    std::vector<uint8_t> finished, abort, unknown, cut, cutRead;
    AddWord(finished, kPreviewFinished);
    AddWord(abort, kPreviewAbort);
    AddWord(unknown, 77);
    cut = {1, 0};
    AddWord(cutRead, kPreviewRead);
    // One byte of the arguments after a complete command word: even though Read itself arrived,
    // lastCommand is expected to stay -1.
    cutRead.push_back(5);
    const Case cases[] = {
        {"Finished", finished, true, false, 0},
        {"Abort", abort, false, false, 3},
        {"an unknown command", unknown, false, false, 77},
        {"cut after 2 bytes", cut, false, true, -1},
        {"a Read cut short", cutRead, false, true, -1},
    };
    const std::vector<uint8_t> bytes = FileBytes(100);
    if_ptr<IRIO> file(
        CreateMemStoreIo(CBufRef(const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())), false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryTransport transport(c.input);
        std::vector<uint8_t> buffer(kPreviewPieceSize);
        const PreviewServeOutcome outcome = ServePreviewCommands(transport, file.get(), u"x", buffer.data());
        EXPECT_EQ(outcome.finished, c.finished);
        EXPECT_EQ(outcome.channelLost, c.lost);
        EXPECT_EQ(outcome.lastCommand, c.lastCommand);
        EXPECT_TRUE(transport.writes.empty());
    }
}

}  // namespace
