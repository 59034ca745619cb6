/*
 * Tests CAsyncReader through its QIODevice calls, over a memory stream whose contents are known.
 * Counting gives each byte the low eight bits of its offset, so a wrong position shows up in the
 * data. The stream also notes any read made without its lock, which the reading test checks
 * through a raw pointer.
 */
#include "platform/media/async_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A stream over bytes in memory that can be told to fail its reads, and
// that records whether every read ran under its lock.
class MemoryStream final : public IAsyncStream {
public:
    explicit MemoryStream(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    HRESULT SetPointer(int64_t position) noexcept override
    {
        // The end itself is a valid position, from which Read delivers 0 bytes. Beyond it the
        // answer is S_FALSE, which is a success code, so a caller must compare with S_OK to
        // notice.
        if (position < 0 || position > static_cast<int64_t>(m_bytes.size())) return S_FALSE;
        m_position = position;
        return S_OK;
    }
    HRESULT Read(uint8_t* buffer, DWORD count, BOOL, DWORD* read) noexcept override
    {
        // Stays set once a read has run unlocked, so one check after the reads is enough.
        if (m_locks == 0) unlockedRead = true;
        if (failReads) return E_FAIL;
        const int64_t left = static_cast<int64_t>(m_bytes.size()) - m_position;
        // Cuts the read at the end: at 990 of 1000 bytes, asking for 100 gives 10.
        const DWORD n = static_cast<DWORD>(std::min<int64_t>(count, left));
        std::memcpy(buffer, m_bytes.data() + m_position, n);
        m_position += n;
        *read = n;
        return S_OK;
    }
    int64_t Size(int64_t* available) noexcept override
    {
        *available = static_cast<int64_t>(m_bytes.size());
        return static_cast<int64_t>(m_bytes.size());
    }
    DWORD Alignment() noexcept override { return 1; }
    void Lock() noexcept override { ++m_locks; }
    void Unlock() noexcept override { --m_locks; }

    bool failReads = false;
    bool unlockedRead = false;

private:
    std::vector<uint8_t> m_bytes;
    int64_t m_position = 0;
    int m_locks = 0;
};

std::vector<uint8_t> Counting(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

TEST(AsyncReader, IsARandomAccessDeviceOfTheStreamsSize)
{
    // The reader is usable straight from its constructor; no test calls open().
    CAsyncReader reader(std::make_unique<MemoryStream>(Counting(1000)));
    EXPECT_TRUE(reader.isOpen());
    EXPECT_FALSE(reader.isSequential());
    EXPECT_EQ(reader.size(), 1000);
}

TEST(AsyncReader, ReadsAtTheDevicePositionAndCutsAtTheEnd)
{
    struct Case {
        qint64 seek;
        qint64 ask;
        qint64 got;
    };
    // The cases are a read inside the stream, one cut short by the end, a single byte, and one at
    // the very end, which gives no bytes.
    for (const Case c : {Case{0, 100, 100}, Case{990, 100, 10}, Case{500, 1, 1}, Case{1000, 100, 0}}) {
        SCOPED_TRACE(testing::Message() << "seek " << c.seek << " ask " << c.ask);
        auto stream = std::make_unique<MemoryStream>(Counting(1000));
        // The reader takes the stream over, so this pointer is good only while the reader lives.
        MemoryStream* raw = stream.get();
        CAsyncReader reader(std::move(stream));
        ASSERT_TRUE(reader.seek(c.seek));
        const QByteArray bytes = reader.read(c.ask);
        ASSERT_EQ(bytes.size(), c.got);
        // Both sides are reduced to eight bits: offset 990 must hold 222.
        for (qint64 i = 0; i < c.got; ++i) EXPECT_EQ(static_cast<uint8_t>(bytes[i]), static_cast<uint8_t>(c.seek + i));
        EXPECT_EQ(reader.pos(), c.seek + c.got);
        EXPECT_FALSE(raw->unlockedRead);
    }
}

TEST(AsyncReader, AFailingStreamFailsTheRead)
{
    auto stream = std::make_unique<MemoryStream>(Counting(1000));
    stream->failReads = true;
    CAsyncReader reader(std::move(stream));
    char buffer[64];
    // A stream failure must give -1, distinct from the 0 or short count of the end, and must leave
    // the position where it was.
    EXPECT_EQ(reader.read(buffer, sizeof buffer), -1);
    EXPECT_EQ(reader.pos(), 0);
}

TEST(AsyncReader, IsReadOnly)
{
    CAsyncReader reader(std::make_unique<MemoryStream>(Counting(10)));
    EXPECT_EQ(reader.write("x", 1), -1);
}

}  // namespace
