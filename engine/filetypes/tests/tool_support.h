// Running outside tools from tests: their output, files under TEST_TMPDIR,
// and the rule for a missing tool (skip outside CI, fail under CI=true).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bytes_support.h"
#include "testsupport/file_bytes.h"
#include "testsupport/scratch_dir.h"

// The process's scratch folder with a '/' after it: the tests keep fixed
// file names in it, which other runs of the binary must not share.
inline std::string TestTmpDir() { return testsupport::ProcessScratchFolder() + "/"; }

// Output of a shell command and its exit status.
inline std::string RunCommand(const std::string& command, int* status = nullptr)
{
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int rc = pclose(pipe);
    if (status != nullptr) *status = WEXITSTATUS(rc);
    return output;
}

inline bool HaveTool(const std::string& check)
{
    int status = 1;
    RunCommand(check + " >/dev/null", &status);
    return status == 0;
}

// Skips the test (outside CI) or fails it (under CI=true) without the tool.
#define REQUIRE_TOOL(check, name)                                                         \
    do {                                                                                  \
        if (!HaveTool(check)) {                                                           \
            const char* ci = std::getenv("CI");                                           \
            if (ci != nullptr && std::string(ci) == "true") FAIL() << name " is missing"; \
            GTEST_SKIP() << name " is not installed";                                     \
        }                                                                                 \
    } while (0)

inline Bytes ReadFileBytes(const std::string& path) { return testsupport::ReadWholeFile<Bytes>(path); }

inline void WriteFileBytes(const std::string& path, const Bytes& bytes, size_t length = ~size_t(0))
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(std::min(length, bytes.size())));
}

inline Bytes RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes b(n);
    for (uint8_t& x : b) x = uint8_t(random());
    return b;
}
