// Helpers shared by the image library's tests: a memory IImgIO that can be
// told to fail, and byte helpers.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/images/gost.h"
#include "engine/images/img_frame.h"
#include "engine/io/img_io.h"
#include "testsupport/file_bytes.h"
#include "testsupport/scratch_dir.h"
#include <gtest/gtest.h>

namespace img_test {

// Widens each char to one UTF-16 unit with no decoding, so names passed through here need to be
// plain ASCII; a two-byte UTF-8 letter would come out as two separate units.
inline std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// An empty folder of this name in the process's scratch folder (each test
// uses a name of its own: shards of the binary, and other runs of it, run at
// the same time).
inline std::string Folder(const char* name)
{
    const std::string folder = testsupport::ProcessScratchFolder() + "/" + name;
    // The old folder goes first, so files left by an earlier call with the same name can't reach
    // the test. The single quotes let the path hold spaces, but the name itself must not contain a
    // single quote.
    const std::string command = "rm -rf '" + folder + "' && mkdir -p '" + folder + "'";
    // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function
    // that returns void.
    EXPECT_EQ(0, std::system(command.c_str()));
    return folder;
}

inline bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline uint64_t FileSize(const std::string& path)
{
    struct stat st;
    // A missing file gives 0, the same as an empty one; a test that has to tell them apart also
    // calls Exists.
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

inline std::vector<uint8_t> FileBytes(const std::string& path) { return testsupport::ReadWholeFile(path); }

inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
    // The standard fixes the sequence of mt19937 for a given seed, so the same n and seed give the
    // same bytes in each run and a failure can be repeated.
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) b = uint8_t(rng());
    return bytes;
}

// Zeros, text and random bytes in turn, like the contents of a disk.
inline std::vector<uint8_t> MixedBytes(size_t n, uint32_t seed)
{
    std::vector<uint8_t> bytes(n, 0);
    std::mt19937 rng(seed);
    const char* words[] = {"sector ", "cluster ", "volume ", "record ", "index ", "\n"};
    for (size_t at = 0; at < n;) {
        // A run is 1 to 4096 bytes of one kind. The inner loop also stops at n, so the last run is
        // simply cut.
        const size_t run = 1 + rng() % 4096;
        const int kind = int(rng() % 3);
        for (size_t i = 0; i < run && at < n; ++at, ++i) {
            // The position alone picks the letter: word (at / 7) % 6, letter at % 7. A word
            // shorter than 7 chars repeats its first letter: at 34 gives word 4, "index ", and
            // letter 6, which is past its 6 chars, so 'i' is stored. Positions 35 to 41 all become
            // newlines.
            if (kind == 0)
                bytes[at] = 0;
            else if (kind == 1)
                bytes[at] = uint8_t(words[(at / 7) % 6][at % 7 < std::strlen(words[(at / 7) % 6]) ? at % 7 : 0]);
            else
                bytes[at] = uint8_t(rng());
        }
    }
    return bytes;
}

// A growable byte object; writes can be made to fail after a number of
// bytes, reads to come up short.
class MemoryImgIO : public IImgIO {
public:
    std::vector<uint8_t> bytes;
    // Compared with the bytes the object holds, not with the bytes of one call, so clearing the
    // vector between writes gives the full allowance again.
    uint64_t failAppendAfter = UINT64_MAX;  // total bytes accepted before appends fail
    uint32_t failCode = 0;                  // code set by a failing append (0: none)
    uint32_t appendCalls = 0;
    uint64_t maxSize = UINT64_MAX;

    uint64_t GetSize() noexcept override { return bytes.size(); }
    uint32_t Read(void* buffer, uint64_t offset, uint32_t size, ImgStatus* status) noexcept override
    {
        // An offset at or past the end reads nothing and sets the same code as a short read; the
        // returned count tells the two apart.
        if (offset >= bytes.size()) {
            status->Set(0x2B810000);
            return 0;
        }
        // With 100 bytes held, a read of 16 at offset 90 copies 10, returns 10 and sets the code
        // below. The status is cleared only when the whole size was delivered.
        const uint32_t n = uint32_t(std::min<uint64_t>(size, bytes.size() - offset));
        std::memcpy(buffer, bytes.data() + offset, n);
        if (n < size)
            status->Set(0x2B810000);
        else
            status->Clear();
        return n;
    }
    uint32_t GetPartCount() noexcept override { return 0; }
    IImgIO* GetPart(uint32_t) noexcept override { return nullptr; }
    uint32_t LocatePart(uint64_t*) noexcept override { return 0xFFFFFFFF; }
    CAbsFile* GetNativeFile() noexcept override { return nullptr; }
    uint64_t GetMaxSize() noexcept override { return maxSize; }
    uint32_t GetPendingSize() noexcept override { return 0; }
    uint32_t Append(const void* buffer, uint32_t size, ImgStatus* status) noexcept override
    {
        ++appendCalls;
        // Testing before subtracting keeps the unsigned difference from wrapping once the limit is
        // reached. With a limit of 10 and an empty object, a 12-byte append keeps 10 bytes and
        // returns 10; the next one keeps none.
        uint64_t room = failAppendAfter > bytes.size() ? failAppendAfter - bytes.size() : 0;
        const uint32_t n = uint32_t(std::min<uint64_t>(room, size));
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + n);
        if (n < size) {
            // With failCode 0 the status stays as the caller passed it, so the short count is the
            // only sign of the failure. That lets a test check which code the writer supplies by
            // itself.
            if (failCode != 0) status->Set(failCode);
        } else {
            status->Clear();
        }
        return n;
    }
    uint32_t Finish(void*, uint32_t, ImgStatus* status) noexcept override
    {
        status->Clear();
        return 0;
    }
    bool IsWritable() noexcept override { return true; }
    uint32_t WriteAt(const void* buffer, int64_t offset, uint32_t size, ImgStatus* status) noexcept override
    {
        // A write is done whole or not at all, and it never grows the object. The sign is tested
        // first because the cast would turn -1 into the largest 64-bit value, and adding a size of
        // 1 would wrap it to 0 and pass the range test.
        if (offset < 0 || uint64_t(offset) + size > bytes.size()) {
            status->Set(0x120000);
            return 0;
        }
        std::memcpy(bytes.data() + offset, buffer, size);
        status->Clear();
        return size;
    }
};

inline void SetKey(CImgFrame* frame, const char* password)
{
    uint8_t material[40];
    // The 40 derived bytes are split in order: the first 8 become the synchro and the other 32 the
    // key.
    DeriveFrameKey(password, -1, material);
    std::memcpy(frame->settings.synchro, material, 8);
    std::memcpy(frame->settings.key, material + 8, 32);
}

inline uint32_t WriteOne(MemoryImgIO* sink, uint8_t flags, const std::vector<uint8_t>& payload, uint8_t type = 0x20,
                         const std::vector<uint8_t>& extra = {})
{
    // A new frame for each call, so settings that WriteFrame changes, such as the flags it clears
    // for an empty payload, don't carry over to the next one.
    CImgFrame frame;
    SetKey(&frame, "pw");
    frame.settings.flags = flags;
    frame.settings.level = 1;
    frame.frameType = type;
    // The frame only borrows the payload and extra pointers. Both vectors belong to the caller and
    // outlive this local frame, the default extra included, since a temporary argument lives until
    // the full call expression ends.
    frame.data = payload.data();
    frame.dataSize = uint32_t(payload.size());
    frame.extra = extra.empty() ? nullptr : extra.data();
    frame.extraSize = uint32_t(extra.size());
    ImgStatus status;
    EXPECT_TRUE(frame.WriteFrame(sink, &status)) << std::hex << status.code;
    // The length of this frame alone, so a caller that writes several into one sink can find where
    // the next one starts.
    return frame.frameLength;
}

}  // namespace img_test
