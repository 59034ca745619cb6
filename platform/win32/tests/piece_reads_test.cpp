#include "platform/win32/piece_reads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/file_api.h"
#include "platform/win32/unbuffered_disk_api.h"
#include "testsupport/loop_device.h"
#include "testsupport/scratch_dir.h"

namespace {

constexpr uint32_t kPiece = 65536;

std::vector<uint8_t> Pattern(size_t bytes)
{
    std::vector<uint8_t> data(bytes);
    uint32_t seed = 5;
    for (uint8_t& b : data) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    return data;
}

// A buffer at a 4096-byte boundary, as unbuffered transfers need.
struct Aligned {
    explicit Aligned(size_t bytes) : storage(bytes + 4096) {}
    uint8_t* data()
    {
        return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 4095) & ~uintptr_t(4095));
    }
    std::vector<uint8_t> storage;
};

class PieceReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = testsupport::MakeScratchFolder("pieces");
        ASSERT_FALSE(m_folder.empty());
        m_path = m_folder + "/file.bin";
        m_bytes = Pattern(10 * kPiece + 1000);  // ten whole pieces and part of one
        std::ofstream(m_path, std::ios::binary).write(reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size());
    }
    void TearDown() override
    {
        SetFilePiecesOneByOneForTest(false);
        std::filesystem::remove_all(m_folder);
    }

    std::string m_folder, m_path;
    std::vector<uint8_t> m_bytes;
};

// The pieces come back as pread gives them, side by side or one by one: the
// whole ones counted from the first, the count ending at the piece the
// file's end cuts; every piece of a call in flight together where the
// system offers that.
TEST_F(PieceReads, WholePiecesAreCountedFromTheFirstUpToTheFileEnd)
{
    HANDLE file = CreateFileA(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    struct Case {
        uint64_t offset;
        uint32_t pieces;
        uint32_t whole;
    };
    const Case cases[] = {{0, 4, 4}, {kPiece * 3, 7, 7}, {kPiece * 8, 4, 2}, {kPiece * 11, 2, 0}, {100, 3, 3}};
    for (const bool oneByOne : {false, true}) {
        SetFilePiecesOneByOneForTest(oneByOne);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.offset) + (oneByOne ? " one by one" : " together"));
            std::vector<uint8_t> buffer(size_t(c.pieces) * kPiece, 0xEE);
            TakeFilePiecesTogetherPeak();
            ASSERT_EQ(ReadFilePieces(file, buffer.data(), c.offset, kPiece, c.pieces), c.whole);
            const uint32_t peak = TakeFilePiecesTogetherPeak();
            if (oneByOne) {
                EXPECT_EQ(peak, 1u);
            }
            EXPECT_GE(peak, 1u);
            if (c.whole != 0) {
                EXPECT_EQ(std::memcmp(buffer.data(), m_bytes.data() + c.offset, size_t(c.whole) * kPiece), 0);
            }
        }
    }
    // Out of bounds: no piece, more pieces than one call takes, no buffer.
    std::vector<uint8_t> buffer(size_t(kMaxFilePieces + 1) * 512);
    EXPECT_EQ(ReadFilePieces(file, buffer.data(), 0, 0, 1), 0u);
    EXPECT_EQ(ReadFilePieces(file, buffer.data(), 0, 512, kMaxFilePieces + 1), 0u);
    EXPECT_EQ(ReadFilePieces(file, nullptr, 0, 512, 1), 0u);
    CloseHandle(file);
    EXPECT_EQ(ReadFilePieces(file, buffer.data(), 0, 512, 1), 0u) << "a closed handle";
}

// On an unbuffered block device every piece goes to the device together
// with the others, and the bytes are the device's.
TEST_F(PieceReads, ABlockDeviceReadsItsPiecesSideBySide)
{
    QM_REQUIRE_LOOP_DEVICES();
    testsupport::LoopDevice loop;
    ASSERT_TRUE(loop.Attach(m_path, m_bytes.size()));
    HANDLE device = CreateFileA(loop.Path().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    DWORD alignment = 0;
    ASSERT_TRUE(MakeDiskHandleUnbuffered(device, &alignment));
    Aligned buffer(8 * kPiece);
    TakeFilePiecesTogetherPeak();
    EXPECT_EQ(ReadFilePieces(device, buffer.data(), kPiece, kPiece, 8), 8u);
    const uint32_t peak = TakeFilePiecesTogetherPeak();
    EXPECT_TRUE(peak == 8 || peak == 1) << peak;  // 1 where the system offers no io_uring
    EXPECT_EQ(std::memcmp(buffer.data(), m_bytes.data() + kPiece, 8 * kPiece), 0);
    CloseHandle(device);
}

}  // namespace
