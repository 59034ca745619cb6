// The NTFS fixture images of testdata/make_ntfs_images.sh, unpacked into
// memory, and the Sleuth Kit answers the tests compare with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/io/chunked_file.h"
#include "engine/io/memory_io.h"
#include "engine/ntfs/ntfs_boot_sector.h"
#include "engine/ntfs/ntfs_file.h"
#include "engine/scan/tests/tool_support.h"
#include "testsupport/file_bytes.h"
#include "testsupport/scratch_dir.h"

namespace ntfs_tests {

inline std::string FixturePath(const std::string& name)
{
    return std::string(QM_NTFS_TESTDATA_DIR) + "/" + name + ".img.gz";
}

// An unpacked image: its bytes, its path under the scratch folder (for the
// tools) and the volume as an IRIO over the bytes.
struct Image {
    std::string path;
    std::vector<uint8_t> bytes;
    SNtfsParams params;
    IRIO* volume = nullptr;
    IRIO* mft = nullptr;  // $MFT's data, opened from record 0
    ~Image()
    {
        if (mft != nullptr) mft->Release();
        if (volume != nullptr) volume->Release();
    }
};

inline bool Unpack(const std::string& name, const std::string& folder, Image* image)
{
    image->path = folder + "/" + name + ".img";
    if (scan_tests::RunTool("zcat " + FixturePath(name) + " > " + image->path + " && echo ok") != "ok\n") return false;
    image->bytes.clear();
    FILE* f = std::fopen(image->path.c_str(), "rb");
    if (f == nullptr) return false;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) image->bytes.insert(image->bytes.end(), chunk, chunk + n);
    std::fclose(f);
    if (!TestNtfsBootSector(image->bytes.data(), image->bytes.size(), &image->params)) return false;
    image->volume = CreateMemRefIo(CBufRef(image->bytes.data(), uint32_t(image->bytes.size())), false);
    if (image->volume == nullptr) return false;
    // $MFT from record 0: its first records are read from where the boot
    // sector puts them, then through its own data.
    IRIO* head = CreateChunkedFileRange(image->volume, image->params.mftPosition, 16 * image->params.mftRecordSize);
    SNtfsOpenParams open{image->params, image->volume, head};
    IRIO* file = OpenNtfsFile(open, 0, -1, nullptr, nullptr, false);
    head->Release();
    if (file == nullptr) return false;
    image->mft = file;
    return true;
}

inline SNtfsOpenParams OpenParams(const Image& image) { return SNtfsOpenParams{image.params, image.volume, image.mft}; }

// Every byte of a stream.
inline std::string ReadAll(IRIO* io)
{
    std::string out;
    const int64_t size = io->GetSize();
    out.resize(size_t(size));
    int64_t at = 0;
    while (at < size) {
        const uint32_t piece = uint32_t(size - at < (1 << 20) ? size - at : (1 << 20));
        if (io->Read(&out[size_t(at)], at, piece, nullptr) != piece)
            return "<short read at " + std::to_string(at) + ">";
        at += piece;
    }
    return out;
}

// fls -r -p: the allocated entries "type inode-type-id path".
struct FlsEntry {
    std::string kind;  // "r/r", "d/d", ...
    int64_t record;
    uint32_t type;
    uint32_t id;
    std::string path;
};
inline std::vector<FlsEntry> Fls(const std::string& image, const std::string& args = "-r -p")
{
    std::vector<FlsEntry> out;
    std::istringstream in(scan_tests::RunTool("fls " + args + " " + image + " 2>/dev/null"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.find('*') != std::string::npos) continue;  // deleted
        FlsEntry e;
        e.kind = line.substr(0, 3);
        const size_t space = line.find(' ');
        const size_t colon = line.find(":\t");
        if (space == std::string::npos || colon == std::string::npos) continue;
        const std::string address = line.substr(space + 1, colon - space - 1);
        e.type = 128;
        e.id = 0;
        if (std::sscanf(address.c_str(), "%lld-%u-%u", reinterpret_cast<long long*>(&e.record), &e.type, &e.id) < 1)
            continue;
        e.path = line.substr(colon + 2);
        out.push_back(e);
    }
    return out;
}

// The numbers istat lists under the attribute line that starts with the prefix.
inline std::vector<int64_t> IstatClusters(const std::string& image, int64_t record, const std::string& prefix)
{
    std::istringstream in(scan_tests::RunTool("istat " + image + " " + std::to_string(record) + " 2>/dev/null"));
    std::string line;
    std::vector<int64_t> out;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("Type: ", 0) == 0) {
            inside = line.rfind(prefix, 0) == 0;
            continue;
        }
        if (!inside) continue;
        std::istringstream numbers(line);
        long long v;
        while (numbers >> v) out.push_back(v);
    }
    return out;
}

// The bytes The Sleuth Kit reads from the streams of an image: the default
// data stream of every allocated file as one tsk_recover run writes it
// (icat costs a process and a walk of the MFT per stream, hundreds of them
// in these images), the named streams and the system files by icat.
class SleuthKitStreams {
public:
    SleuthKitStreams(const std::string& image, const std::string& folder)
        : m_image(image), m_files(folder + "/tsk-" + image.substr(image.rfind('/') + 1))
    {
        scan_tests::RunTool("rm -rf " + m_files + " && mkdir -p " + m_files + " && tsk_recover -a " + image + " " +
                            m_files + " >/dev/null 2>&1");
    }
    // What icat gives for the entry's stream.
    std::string Read(const FlsEntry& e) const
    {
        const std::string written = m_files + "/" + e.path;
        std::error_code error;
        if (e.type == 128 && e.path.find(':') == std::string::npos && e.path.rfind("$", 0) != 0 &&
            std::filesystem::is_regular_file(written, error))
            return testsupport::ReadWholeFile<std::string>(written);
        return scan_tests::RunTool("icat " + m_image + " " + std::to_string(e.record) + "-" + std::to_string(e.type) +
                                   "-" + std::to_string(e.id) + " 2>/dev/null");
    }

private:
    std::string m_image, m_files;
};

}  // namespace ntfs_tests
