// The change-journal reader over a synthetic $J: a sparse head, runs of
// zero words, a garbled area, a record across the buffer's end.
#include "engine/ntfs/ntfs_journal_readers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/io/chunked_file.h"
#include "engine/io/memory_io.h"
#include "engine/ntfs/tests/ntfs_record_builder.h"

using namespace ntfs_tests;

namespace {

// Builds journal bytes in memory and checks which records CUsnRecordReader returns and where it
// places them. The first test chains records, zero runs and garbage behind a sparse chunk, then
// compares names and stream positions. The second puts one hand-made header at offset 0 and checks
// whether Next accepts it. The last gives CIndexBlockReader a block that starts too far into the
// data.
std::vector<uint8_t> UsnRecord(const std::u16string& name)
{
    const std::vector<uint8_t> units = Utf16(name);
    std::vector<uint8_t> r(0x3C, 0);
    AppendBytes(r, units);
    // Padding to 8 bytes counts in the record length but not in the name length: a.txt takes 60 +
    // 10 = 70 bytes, padded to 72.
    r.resize((r.size() + 7) & ~size_t(7), 0);
    PutLe32(&r[0], uint32_t(r.size()));
    PutLe16(&r[4], 2);
    PutLe16(&r[0x38], uint16_t(units.size()));
    PutLe16(&r[0x3A], 0x3C);
    return r;
}

std::string NameOf(const uint8_t* r)
{
    std::string n;
    // The name length is in bytes, hence the step of 2; the low byte of each UTF-16 unit is enough
    // for ASCII names.
    for (uint32_t i = 0; i < Le16(r + 0x38); i += 2) n += char(r[Le16(r + 0x3A) + i]);
    return n;
}

TEST(UsnRecordReader, SparseHeadZeroRunsAndGarbage)
{
    std::vector<uint8_t> stored;
    auto add = [&](const std::vector<uint8_t>& b) { AppendBytes(stored, b); };
    add(UsnRecord(u"a.txt"));
    add(std::vector<uint8_t>(4096, 0));
    add(UsnRecord(u"b.txt"));
    add({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04});  // garbage
    add(UsnRecord(u"hidden.txt"));  // still inside the damaged area: no two zero words yet
    add(std::vector<uint8_t>(8, 0));
    add(UsnRecord(u"c.txt"));
    std::vector<uint8_t> tooLong = UsnRecord(u"x");
    PutLe32(&tooLong[0], 4097);
    add(std::vector<uint8_t>(8, 0));
    // A record of 1000 bytes that straddles the end of the first 256 KiB
    // buffer: read again from its start after a refill.
    stored.resize(262144 - 600, 0);
    // 470 characters make 940 bytes, and the 60 bytes before the name bring the record to exactly
    // 1000, with no padding.
    const std::u16string longName = u"straddling" + std::u16string(460, u'x');
    add(UsnRecord(longName));
    add(std::vector<uint8_t>(1024, 0));
    IRIO* memory = CreateMemRefIo(CBufRef(stored.data(), uint32_t(stored.size())), false);
    // The stream: 64 KiB sparse, then the stored bytes.
    IRIO* stream = CreateChunkedFile(memory, -1);
    auto* chunks = static_cast<ITChunksAp<CRFileChunk>*>(stream->QueryInterface(IID_ChunksFile));
    ASSERT_TRUE(chunks->AppendChunk(CRFileChunk{kChunkZeroFilled, 0, 0, 65536, 0, 0}));
    ASSERT_TRUE(
        chunks->AppendChunk(CRFileChunk{kChunkStored, 0, int64_t(stored.size()), int64_t(stored.size()), 0, 0}));
    // Gives up the chunk interface only; the stream stays referenced until the reader is done.
    chunks->Release();
    std::vector<std::string> names;
    std::vector<int64_t> positions;
    CUsnRecordReader reader(stream);
    while (reader.Next()) {
        names.push_back(NameOf(reader.Current()));
        positions.push_back(reader.CurrentPosition());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "straddling" + std::string(460, 'x')}));
    ASSERT_EQ(positions.size(), 4u);
    EXPECT_EQ(positions[0], 65536);
    // Positions count from the stream's start, sparse head included: 65536 + 262144 - 600 =
    // 327080.
    EXPECT_EQ(positions[3], 65536 + 262144 - 600);
    stream->Release();
    memory->Release();
}

TEST(UsnRecordReader, RecordChecks)
{
    struct Case {
        const char* what;
        uint32_t length;
        uint16_t nameOffset, nameLength;
        bool read;
    };
    // The name must lie inside the record: 60 + 40 = 100 runs past 72. Offset 0 passes with length
    // 0 but not with length 2.
    const Case cases[] = {
        {"plain", 72, 0x3C, 8, true},
        {"4097 bytes", 4097, 0x3C, 8, false},
        {"59 bytes", 59, 0x3C, 0, false},
        {"no name", 64, 0, 0, true},
        {"offset 0, length 2", 64, 0, 2, false},
        {"odd name", 72, 0x3C, 3, false},
        {"name past the end", 72, 0x3C, 40, false},
    };
    for (const Case& c : cases) {
        // Larger than the longest case, so a length of 4097 still fits the stream and is refused
        // for its own value.
        std::vector<uint8_t> bytes(8192, 0);
        PutLe32(&bytes[0], c.length);
        PutLe16(&bytes[0x38], c.nameLength);
        PutLe16(&bytes[0x3A], c.nameOffset);
        IRIO* io = CreateMemRefIo(CBufRef(bytes.data(), uint32_t(bytes.size())), false);
        CUsnRecordReader reader(io);
        EXPECT_EQ(reader.Next(), c.read) << c.what;
        io->Release();
    }
}

TEST(IndexBlockReader, NoIndexBlockInTheFirstSectorsYieldsNothing)
{
    std::vector<uint8_t> bytes(300 * 512, 0);
    // The signature sits in sector 290 of 300, past the sectors searched for a first block, so the
    // block size stays 0.
    std::memcpy(&bytes[290 * 512], "INDX", 4);
    PutLe16(&bytes[290 * 512 + 6], 9);
    IRIO* io = CreateMemRefIo(CBufRef(bytes.data(), uint32_t(bytes.size())), false);
    CIndexBlockReader reader(io);
    EXPECT_EQ(reader.BlockSize(), 0u);
    EXPECT_FALSE(reader.Next());
    io->Release();
}

}  // namespace
