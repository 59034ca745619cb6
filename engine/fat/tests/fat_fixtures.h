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
#include "testsupport/file_bytes.h"
#include "testsupport/made_once.h"

namespace fat_tests {

inline std::string SourceDir() { return QM_SOURCE_DIR; }

inline std::string Shell(const std::string& command) { return scan_tests::RunTool(command); }

// The folder of the FAT library's fixtures, made once for the build's test
// processes (testsupport/made_once.h).
inline const std::string& FixtureDir()
{
    static const std::string dir =
        testsupport::MadeOnceByScript("fat-fixtures", SourceDir(), "testdata/fat/make_fat_fixtures.sh",
                                      {"testdata/fat/exfat.img.gz", "testdata/write_pattern_files.py"});
    return dir;
}

// The disk with an MBR and an NTFS, a FAT32 and an exFAT partition.
inline const std::string& ThreeFsDisk()
{
    static const std::string image = testsupport::DiskMadeOnce(SourceDir(), "make_three_fs_disk.sh");
    return image;
}

// "fat16.img" -> "fat16", the name of a test over that image.
inline std::string ImageTestName(const ::testing::TestParamInfo<const char*>& info)
{
    const std::string name = info.param;
    return name.substr(0, name.find('.'));
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) { return testsupport::ReadWholeFile(path); }

// A volume in memory: its bytes, the IRIO over them and its parameters.
struct Volume {
    std::vector<uint8_t> bytes;
    if_ptr<IRIO> io;
    SFatParams params;
    uint32_t largestCluster = 0;

    bool Load(const std::string& path)
    {
        bytes = ReadFileBytes(path);
        if (bytes.size() < 512) return false;
        io.attach(CreateMemRefIo(CBufRef(bytes.data(), uint32_t(bytes.size())), true));
        if (!io || !ParseFatBootSector(&params, CBufRef(bytes.data(), 512), false)) return false;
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
    if (io == nullptr || io->GetSize() < 0) return out;
    out.resize(size_t(io->GetSize()));
    CRIoStatus status;
    const uint32_t got = out.empty() ? 0 : io->Read(out.data(), 0, uint32_t(out.size()), &status);
    out.resize(got);
    return out;
}

}  // namespace fat_tests

#define REQUIRE_FAT_FIXTURES()                                                                                         \
    REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mdel", "mshowfat", "fls", "icat", "istat", "blkid", "mke2fs", "sfdisk", \
                  "python3");                                                                                          \
    if (fat_tests::FixtureDir().empty()) FAIL() << "testdata/fat/make_fat_fixtures.sh failed";
