// The real-tool fixtures of the FAT library's tests: images made by
// testdata/fat/make_fat_fixtures.sh (mkfs.fat + mtools, exfat-fuse, mke2fs,
// makefs, hformat, sfdisk) once per test process below TEST_TMPDIR, and the
// volume helpers the tests share.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fat/fat_boot_sector.h"
#include "engine/fat/fat_filler.h"
#include "engine/fat/smart_fat_file.h"
#include "engine/io/chunked_file.h"
#include "engine/io/irio.h"
#include "engine/io/memory_io.h"
#include "engine/objects/if_ptr.h"
#include "engine/scan/tests/tool_support.h"

namespace fat_tests {

inline std::string SourceDir() { return QM_SOURCE_DIR; }

inline std::string Shell(const std::string& command) { return scan_tests::RunTool(command); }

// Makes the fixtures once for all test processes of the binary (they share
// TEST_TMPDIR; a lock keeps parallel processes from making them twice);
// "" when the script failed.
inline const std::string& FixtureDir()
{
    static const std::string dir = [] {
        const char* tmp = std::getenv("TEST_TMPDIR");
        std::string d = std::string(tmp != nullptr ? tmp : "/tmp") + "/fat-fixtures";
        const std::string make = "bash " + SourceDir() + "/testdata/fat/make_fat_fixtures.sh " + d;
        const std::string cmd = "mkdir -p " + d + " && flock " + d + ".lock sh -c '[ -f " + d + "/.done ] || (" +
                                make + " && touch " + d + "/.done)' >/dev/null 2>&1 && echo ok";
        return Shell(cmd).find("ok") != std::string::npos ? d : std::string();
    }();
    return dir;
}

// "fat16.img" -> "fat16", the name of a test over that image.
inline std::string ImageTestName(const ::testing::TestParamInfo<const char*>& info)
{
    const std::string name = info.param;
    return name.substr(0, name.find('.'));
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes;
    if (!in)
        return bytes;
    bytes.resize(size_t(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

// A volume in memory: its bytes, the IRIO over them and its parameters.
struct Volume {
    std::vector<uint8_t> bytes;
    if_ptr<IRIO> io;
    SFatParams params;
    uint32_t largestCluster = 0;

    bool Load(const std::string& path)
    {
        bytes = ReadFileBytes(path);
        if (bytes.size() < 512)
            return false;
        io.attach(CreateMemRefIo(CBufRef(bytes.data(), uint32_t(bytes.size())), true));
        if (!io || !ParseFatBootSector(&params, CBufRef(bytes.data(), 512), false))
            return false;
        largestCluster = uint32_t((params.volumeSize - params.zeroClusterOffset) / params.clusterSize - 1);
        return true;
    }
    IRIO* FatFile() const { return CreateFatFile(io.get(), params); }
    CFatFiller* Filler() const
    {
        if_ptr<IRIO> fat(FatFile());
        return CreateFatFiller(io.get(), params.clusterSize, fat.get(), params.zeroClusterOffset, params.bits,
                               params.fatCount);
    }
    uint32_t DirBits() const { return params.bits == 64 ? 64 : params.bits; }
};

inline std::string Utf8(const char16_t* text, uint32_t n)
{
    std::string out;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 63));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 63));
            out += char(0x80 | (c & 63));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 63));
            out += char(0x80 | (c >> 6 & 63));
            out += char(0x80 | (c & 63));
        }
    }
    return out;
}

inline std::vector<uint8_t> ReadAll(IRIO* io)
{
    std::vector<uint8_t> out;
    if (io == nullptr || io->GetSize() < 0)
        return out;
    out.resize(size_t(io->GetSize()));
    CRIoStatus status;
    const uint32_t got = out.empty() ? 0 : io->Read(out.data(), 0, uint32_t(out.size()), &status);
    out.resize(got);
    return out;
}

}  // namespace fat_tests

#define REQUIRE_FAT_FIXTURES()                                                                   \
    REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mdel", "mshowfat", "fls", "icat", "istat", "blkid", \
                  "mke2fs", "sfdisk", "python3");                                                \
    if (fat_tests::FixtureDir().empty())                                                         \
        FAIL() << "testdata/fat/make_fat_fixtures.sh failed";
