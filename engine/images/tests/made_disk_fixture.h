// The disk tests of the image builder and the image opener: a disk that
// real tools make once for a suite (its tests only read it), and the
// helpers both use.
#pragma once

#include <openssl/sha.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
