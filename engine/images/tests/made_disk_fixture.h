// The disk tests of the image builder and the image opener: a disk that
// real tools make once for a suite (its tests only read it), and the
// helpers both use.
#pragma once

#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/drives/drive_array.h"
#include "engine/io/irio.h"
#include "engine/objects/if_ptr.h"
#include "engine/runtime/io_status.h"
#include "testsupport/scratch_dir.h"

namespace img_disk_test {

inline bool InCi()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// Runs a shell command, its output dropped; its exit status.
inline int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

inline std::string Sha256(const uint8_t* data, size_t n)
{
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(data, n, digest);
    char text[2 * SHA256_DIGEST_LENGTH + 1];
    for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

// Every byte of an array entry's IRIO; empty when it cannot be read whole
// (*code, when given, the failed read's status).
inline std::vector<uint8_t> ReadEntry(IRDriveArray* array, int32_t index, uint32_t* code = nullptr)
{
    if_ptr<IRIO> io(static_cast<IRIO*>(array->GetObject(nullptr, index, IID_IRIO)));
    if (!io) return {};
    std::vector<uint8_t> bytes(size_t(io->GetSize()));
    CRIoStatus status;
    for (size_t at = 0; at < bytes.size(); at += 1 << 20) {
        const uint32_t n = uint32_t(std::min<size_t>(1 << 20, bytes.size() - at));
        if (io->Read(bytes.data() + at, int64_t(at), n, &status) != n) {
            if (code != nullptr) *code = status.statusCode;
            return {};
        }
    }
    return bytes;
}

// The suite's disk. Disk gives: static bool HaveTools(), whether the tools
// that make it are there; static bool MakeDisk(), which makes `disk` in
// *diskDir and reads it into `source` (false when a tool failed);
// kDiskName, the scratch folder's name; kDiskSize; kToolsNeeded and
// kToolsMissing, the reasons a run under CI fails and one elsewhere skips
// without the tools. Every test fails when the disk was not made.
template <class Disk>
struct MadeDiskFixture : ::testing::Test {
    static inline std::unique_ptr<testsupport::ScratchDir> diskDir;
    static inline std::string disk;
    static inline std::vector<uint8_t> source;

    static void SetUpTestSuite()
    {
        if (!Disk::HaveTools()) return;
        diskDir = std::make_unique<testsupport::ScratchDir>(Disk::kDiskName);
        if (!Disk::MakeDisk()) source.clear();
    }
    static void TearDownTestSuite()
    {
        diskDir.reset();
        source.clear();
    }

    void SetUp() override
    {
        if (!Disk::HaveTools()) {
            if (InCi()) FAIL() << Disk::kToolsNeeded;
            GTEST_SKIP() << Disk::kToolsMissing;
        }
        ASSERT_EQ(source.size(), Disk::kDiskSize) << "the disk was not made";
    }
};

}  // namespace img_disk_test
