/*
 * Drives CAbsFile against real files in a temporary folder and compares both the answers and what
 * ends up on disk. GetError belongs to the file object and is rewritten by later calls, so the
 * tests ask for it directly after the call they judge. Contents are read back with ReadText after
 * the writing object has left its scope. One case shares a single open file between threads, which
 * works because WriteAt and ReadAt take the position from the caller.
 */
#include "engine/io/abs_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/abs_attributes.h"
#include "engine/io/abs_os_api.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "platform/win32/win_errors.h"

namespace {

using file_test::ModeOf;
using file_test::ReadText;
using file_test::TempFolder;
using file_test::W;
using file_test::WriteText;

class AbsFileTest : public ::testing::Test {
protected:
    // Passes the byte count without a terminator, so a full write of "one" answers 3.
    uint32_t WriteString(CAbsFile& file, const std::string& text)
    {
        return file.Write(text.data(), static_cast<uint32_t>(text.size()));
    }

    // GoogleTest builds the fixture anew for every test, so file names may repeat between tests
    // without meeting each other.
    TempFolder dir;
};

TEST_F(AbsFileTest, InitialStateAndMissingFiles)
{
    CAbsFile file;
    EXPECT_FALSE(file.IsOpen());
    // An object that has opened nothing reports an error already, so 0 can't be taken as the
    // starting value.
    EXPECT_EQ(file.GetError(), ERROR_FILE_NOT_FOUND);

    EXPECT_FALSE(file.Open(W(dir / "missing").c_str(), kAbsOpenRead));
    EXPECT_EQ(file.GetError(), ERROR_FILE_NOT_FOUND);
    // A missing last name gives ERROR_FILE_NOT_FOUND, while a missing folder on the way to it
    // gives ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(file.Open(W(dir / "no/missing").c_str(), kAbsOpenRead));
    EXPECT_EQ(file.GetError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(file.Open(u"", kAbsOpenRead));
    EXPECT_EQ(file.GetError(), ERROR_FILE_NOT_FOUND);
    // The cast gives the null argument the UTF-16 pointer type, which a bare nullptr doesn't
    // carry. Null is answered like the empty path above.
    EXPECT_FALSE(file.Open(static_cast<const char16_t*>(nullptr), kAbsOpenRead));
    EXPECT_EQ(file.GetError(), ERROR_FILE_NOT_FOUND);
    // Native NT paths are refused; a native POSIX path opens.
    EXPECT_FALSE(file.Open(u"\\??\\C:\\x", kAbsOpenRead | kAbsOpenNative));
    EXPECT_EQ(file.GetError(), ERROR_NOT_SUPPORTED);
    WriteText(dir / "native", "n");
    EXPECT_TRUE(file.Open(W(dir / "native").c_str(), kAbsOpenRead | kAbsOpenNative));
    EXPECT_EQ(file.GetError(), 0u);
}

TEST_F(AbsFileTest, CreateReplacesAndAppendAppends)
{
    const std::u16string path = W(dir / "f.txt");
    {
        CAbsFile file(path.c_str(), kAbsOpenWrite | kAbsOpenAppend);  // a missing file is created
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(file.GetError(), 0u);
        EXPECT_EQ(WriteString(file, "one"), 3u);
    }
    {
        CAbsFile file(path.c_str(), kAbsOpenWrite | kAbsOpenAppend);
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(file.GetError(), 0u);  // not ERROR_ALREADY_EXISTS
        // An append open starts at the end: "one" is 3 bytes long, so the position is 3 before
        // anything is written.
        EXPECT_EQ(file.Tell(), 3);
        WriteString(file, "two");
    }
    EXPECT_EQ(ReadText(dir / "f.txt"), "onetwo");
    {
        // Read, write, create and append (15): an existing file is appended to.
        CAbsFile file(path.c_str(), 15);
        ASSERT_TRUE(file.IsOpen());
        WriteString(file, "three");
    }
    EXPECT_EQ(ReadText(dir / "f.txt"), "onetwothree");
    {
        // Create without append drops the old content. Were it merely overwritten from the start,
        // the 11 bytes "onetwothree" would read "newtwothree" afterwards.
        CAbsFile file(path.c_str(), kAbsOpenWrite | kAbsOpenCreate);
        ASSERT_TRUE(file.IsOpen());
        WriteString(file, "new");
    }
    EXPECT_EQ(ReadText(dir / "f.txt"), "new");

    // The attribute word applies to a created file.
    const uint32_t readOnly = kAbsAttrReadOnly;
    CAbsFile made(W(dir / "ro.txt").c_str(), kAbsOpenWrite | kAbsOpenCreate, &readOnly);
    ASSERT_TRUE(made.IsOpen());
    // The read-only attribute doesn't bind the handle that created the file, so this write still
    // succeeds.
    EXPECT_EQ(WriteString(made, "x"), 1u);
    // The mask 0222 picks the write bits of owner, group and others; all three must be off.
    EXPECT_EQ(ModeOf(dir / "ro.txt") & 0222, 0u);
}

TEST_F(AbsFileTest, ShortReadAtTheEndGivesError30)
{
    WriteText(dir / "hundred", std::string(100, 'h'));
    CAbsFile file(W(dir / "hundred").c_str(), kAbsOpenRead);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetSize(), 100u);
    EXPECT_EQ(file.GetError(), 0u);
    std::vector<char> buffer(512);
    // A short read still delivers its data: 512 bytes are asked for, 100 exist, and 100 are
    // returned along with the error. Callers must look at the count, not just at the error.
    EXPECT_EQ(file.Read(buffer.data(), 512), 100u);
    EXPECT_EQ(file.GetError(), kAbsShortReadError);
    EXPECT_EQ(file.Seek(10, kAbsSeekBegin), 10);
    // Bytes 10 to 29 lie inside the 100, so the read is complete and the error goes back to 0.
    EXPECT_EQ(file.Read(buffer.data(), 20), 20u);
    EXPECT_EQ(file.GetError(), 0u);
    // 100 - 5 = 95. The next seek would land at 95 - 200 = -105 and is refused with -1.
    EXPECT_EQ(file.Seek(-5, kAbsSeekEnd), 95);
    EXPECT_EQ(file.Seek(-200, kAbsSeekCurrent), -1);
    EXPECT_EQ(file.GetError(), ERROR_NEGATIVE_SEEK);
    // No writing through a handle opened for reading.
    EXPECT_EQ(file.Write("x", 1), 0u);
    EXPECT_EQ(file.GetError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(file.Flush());
    file.Close();
    // Close clears the error of the failed Flush, so the errors checked below come from using the
    // closed object.
    EXPECT_EQ(file.GetError(), 0u);
    EXPECT_EQ(file.Read(buffer.data(), 1), 0u);
    EXPECT_EQ(file.GetError(), ERROR_INVALID_HANDLE);
    // A size of 0 is also what an empty file would have; GetError tells the two apart.
    EXPECT_EQ(file.GetSize(), 0u);
    EXPECT_EQ(file.GetError(), ERROR_INVALID_HANDLE);
}

TEST_F(AbsFileTest, PositionedTransfersFromManyThreads)
{
    constexpr int kThreads = 8;
    constexpr int kBlocks = 64;
    constexpr uint32_t kBlockSize = 256;
    CAbsFile file(W(dir / "blocks").c_str(), kAbsOpenRead | kAbsOpenWrite | kAbsOpenCreate);
    ASSERT_TRUE(file.IsOpen());
    std::vector<std::thread> threads;
    // Worker threads count their failures here and the main thread checks the sum after joining,
    // so the counter has to be atomic.
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<uint8_t> block(kBlockSize);
            // Thread t takes blocks t, t + 8, t + 16 and so on, so no block has two writers.
            // Thread 3 writes blocks 3, 11, ... 59.
            for (int b = t; b < kBlocks; b += kThreads) {
                std::fill(block.begin(), block.end(), static_cast<uint8_t>(b));
                int64_t position = static_cast<int64_t>(b) * kBlockSize;
                // The call must also move the caller's position past the data: block 3 starts at
                // 768 and leaves 1024.
                if (file.WriteAt(block.data(), kBlockSize, &position) != kBlockSize ||
                    position != static_cast<int64_t>(b + 1) * kBlockSize) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Joined threads must go before the vector is filled again, because joining them a second time
    // would throw.
    threads.clear();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<uint8_t> block(kBlockSize);
            // Reading runs backwards from block 63 - t, so thread 0 starts with block 63, which
            // thread 7 wrote. Data is thereby checked by a different thread than its writer.
            for (int b = kBlocks - 1 - t; b >= 0; b -= kThreads) {
                int64_t position = static_cast<int64_t>(b) * kBlockSize;
                if (file.ReadAt(block.data(), kBlockSize, &position) != kBlockSize) ++failures;
                for (uint8_t byte : block) {
                    if (byte != static_cast<uint8_t>(b)) {
                        ++failures;
                        break;
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);

    int64_t position = 0;
    uint8_t byte = 0;
    EXPECT_EQ(file.ReadAt(&byte, 1, nullptr), 0u);
    EXPECT_EQ(file.ReadAt(&byte, 0, &position), 0u);
    // The file holds 64 * 256 = 16384 bytes, so position 16383 leaves one byte of the ten
    // requested. The position advances by the byte delivered, not by the request.
    position = kBlocks * kBlockSize - 1;
    EXPECT_EQ(file.ReadAt(&byte, 10, &position), 1u);
    EXPECT_EQ(position, kBlocks * kBlockSize);
    EXPECT_EQ(file.GetError(), kAbsShortReadError);
    position = -4;
    EXPECT_EQ(file.ReadAt(&byte, 1, &position), 0u);  // a failed seek transfers nothing
    EXPECT_EQ(position, -4);
}

TEST_F(AbsFileTest, NarrowEntryPoints)
{
    const std::string narrowPath = dir.path() + "/n\xe4rrow.txt";  // "ä" in code page 1252
    {
        CAbsFile file(narrowPath.c_str(), kAbsOpenWrite | kAbsOpenCreate);
        ASSERT_TRUE(file.IsOpen());
        WriteString(file, "A");
    }
    // The disk name is UTF-8, so the single byte E4 of the narrow path has become the two bytes C3
    // A4.
    EXPECT_EQ(ReadText(dir / "n\xc3\xa4rrow.txt"), "A");

    // An attribute-only open of the narrow twin works as the UTF-16 one does.
    CAbsFile attributes(narrowPath.c_str(), 0);
    EXPECT_TRUE(attributes.IsOpen());
}

TEST_F(AbsFileTest, IoControlAnswersMinusOneOnFailure)
{
    WriteText(dir / "plain", "p");
    CAbsFile file(W(dir / "plain").c_str(), kAbsOpenRead);
    ASSERT_TRUE(file.IsOpen());
    uint8_t out[64];
    EXPECT_EQ(file.IoControl(0x12345, nullptr, 0, out, sizeof(out)), -1);
    EXPECT_EQ(file.GetError(), ERROR_INVALID_FUNCTION);
}

}  // namespace
