/*
 * Reads in-memory test files through CRStream and checks the position, byte count and result code
 * that come back. The stream keeps a position of its own, moved by SetPointer and by successful
 * reads, and bounded by the file's total length. A rate in bytes per millisecond decides how much
 * of the file counts as available and how long a read waits; most tests pass the largest rate so
 * that reads are not held up. The last tests cover the reference to the file and the lock shared
 * between threads.
 */
#include "viewer/app/media_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "viewer/app/tests/media_test_file.h"

namespace {

// Byte i holds i modulo 256, so a value read back tells where it came from: position 300 holds 44.
QByteArray Counting(int n)
{
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n; ++i) bytes[i] = char(i);
    return bytes;
}

// The file with one reference of the test's own, dropped at the end.
struct FileRef {
    explicit FileRef(MediaTestFile* f) : file(f) {}
    ~FileRef() { file->Release(); }
    MediaTestFile* file;
};

TEST(RStream, PositionsRunFromZeroToTheTotalLengthIncluded)
{
    FileRef f(new MediaTestFile(Counting(1000)));
    CRStream stream(f.file, 0xFFFFFFFF);
    struct Case {
        int64_t position;
        HRESULT result;
        int64_t after;
    };
    // The cases share one stream, so their order matters: the refused seeks to 1001 and -1 must
    // leave the position at 1000, where the case before put it.
    for (const Case c : {Case{0, S_OK, 0}, Case{1000, S_OK, 1000}, Case{1001, S_FALSE, 1000}, Case{-1, S_FALSE, 1000},
                         Case{999, S_OK, 999}}) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(stream.SetPointer(c.position), c.result);
        uint8_t byte = 0;
        DWORD read = 7;
        ASSERT_EQ(stream.Read(&byte, 1, FALSE, &read), S_OK);
        // The position is checked indirectly: a one-byte read succeeds below 1000 and gives 0
        // bytes at the end.
        EXPECT_EQ(read, c.after < 1000 ? 1u : 0u);
        // The read above may have moved the position, so it is put back before the next case.
        stream.SetPointer(c.after);
    }
}

TEST(RStream, ReadsAreCutAtTheTotalLengthAndAdvance)
{
    struct Case {
        int64_t position;
        DWORD count;
        DWORD read;
    };
    for (const Case c : {Case{990, 100, 10}, Case{1000, 100, 0}, Case{0, 1000, 1000}, Case{500, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.position << " + " << c.count);
        FileRef f(new MediaTestFile(Counting(1000)));
        CRStream stream(f.file, 0xFFFFFFFF);
        ASSERT_EQ(stream.SetPointer(c.position), S_OK);
        // The extra byte is a marker behind the requested range; it also keeps the buffer
        // non-empty when the count is 0.
        std::vector<uint8_t> buffer(c.count + 1, 0xEE);
        DWORD read = 12345;
        ASSERT_EQ(stream.Read(buffer.data(), c.count, TRUE, &read), S_OK);
        EXPECT_EQ(read, c.read);
        for (DWORD i = 0; i < c.read; ++i) EXPECT_EQ(buffer[i], uint8_t(c.position + i));
        EXPECT_EQ(buffer[c.read], 0xEE) << "nothing past the count is written";
        // The position advanced by the count: the next byte follows.
        if (c.position + c.read < 1000) {
            uint8_t next = 0;
            ASSERT_EQ(stream.Read(&next, 1, FALSE, &read), S_OK);
            EXPECT_EQ(next, uint8_t(c.position + c.read));
        }
    }
}

TEST(RStream, ANegativeCountReadsNothing)
{
    FileRef f(new MediaTestFile(Counting(100)));
    CRStream stream(f.file, 0xFFFFFFFF);
    DWORD read = 5;
    uint8_t buffer[4];
    // As a signed 32-bit number this count is negative. The call is refused before it touches the
    // file or the caller's read count.
    EXPECT_EQ(stream.Read(buffer, 0x80000000u, FALSE, &read), S_FALSE);
    EXPECT_EQ(read, 5u);
    EXPECT_EQ(f.file->reads.load(), 0);
}

TEST(RStream, AFailingFileReportsTheFailureAndAShortOneItsCount)
{
    // The file claims 1000 bytes but holds 600: a read over the edge is
    // short; with reads failing the stream fails and stays where it was.
    FileRef f(new MediaTestFile(Counting(600), 1000));
    CRStream stream(f.file, 0xFFFFFFFF);
    int64_t available = 0;
    EXPECT_EQ(stream.Size(&available), 1000);
    ASSERT_EQ(stream.SetPointer(550), S_OK);
    uint8_t buffer[100];
    DWORD read = 0;
    ASSERT_EQ(stream.Read(buffer, 100, FALSE, &read), S_OK);
    // The read asks for 550 to 650 but the data ends at 600, so 50 bytes arrive, and still with
    // S_OK.
    EXPECT_EQ(read, 50u);
    f.file->failReads = true;
    ASSERT_EQ(stream.SetPointer(100), S_OK);
    read = 77;
    EXPECT_TRUE(FAILED(stream.Read(buffer, 100, FALSE, &read)));
    // A failed read sets the count to 0, unlike a refused negative count, which leaves it alone.
    EXPECT_EQ(read, 0u);
    f.file->failReads = false;
    ASSERT_EQ(stream.Read(buffer, 1, FALSE, &read), S_OK);
    EXPECT_EQ(buffer[0], 100) << "the failed read did not move the position";
}

TEST(RStream, TheRateMakesReadsWaitAndLimitsWhatIsAvailable)
{
    FileRef f(new MediaTestFile(Counting(1000)));
    // 1 byte per millisecond: the 150th byte is due 150 ms after the start.
    CRStream slow(f.file, 1);
    const auto begin = std::chrono::steady_clock::now();
    int64_t available = -1;
    EXPECT_EQ(slow.Size(&available), 1000);
    EXPECT_LT(available, 150);
    uint8_t buffer[150];
    DWORD read = 0;
    ASSERT_EQ(slow.Read(buffer, 150, FALSE, &read), S_OK);
    // 150 bytes at 1 byte per millisecond take about 150 ms; the limit of 140 leaves some room for
    // timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(140));
    slow.Size(&available);
    EXPECT_GE(available, 140);

    CRStream fast(f.file, 0xFFFFFFFF);
    // Availability grows with the time since the stream was made, so a moment must pass before it
    // covers the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(fast.Size(&available), 1000);
    EXPECT_EQ(available, 1000) << "the whole file once a millisecond passed";
    EXPECT_EQ(fast.Alignment(), 1u);
}

TEST(RStream, HoldsOneReferenceToTheFile)
{
    FileRef f(new MediaTestFile(Counting(10)));
    {
        CRStream stream(f.file, 0xFFFFFFFF);
        // The counter leaves out the test's own reference, so it reads 1 with the stream alive and
        // 0 afterwards, while FileRef still has one to release.
        EXPECT_EQ(f.file->references, 1);
    }
    EXPECT_EQ(f.file->references, 0);
}

TEST(RStream, ALockedStreamHoldsOffOtherThreadsReads)
{
    FileRef f(new MediaTestFile(Counting(10)));
    CRStream stream(f.file, 0xFFFFFFFF);
    stream.Lock();
    std::atomic<bool> done{false};
    std::thread reader([&] {
        uint8_t byte;
        DWORD read;
        stream.Read(&byte, 1, FALSE, &read);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // From here to the join only EXPECT is used: a fatal assertion would return with the thread
    // still joinable, which ends the process.
    EXPECT_FALSE(done.load());
    // The owner reads through its own lock.
    uint8_t byte;
    DWORD read = 0;
    EXPECT_EQ(stream.Read(&byte, 1, FALSE, &read), S_OK);
    // Must come before the join, or the reader would wait for the lock and the join for the
    // reader.
    stream.Unlock();
    reader.join();
    EXPECT_TRUE(done.load());
}

}  // namespace
