// Real file-system images made by real tools (mkfs.fat + mtools, mkntfs +
// ntfscp, the committed mkntfs + ntfs-3g fixtures), read by the engine's
// FAT and NTFS handlers and imported into a real view the way the drive
// files task fills it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/fat/fat_handler.h"
#include "engine/io/memory_io.h"
#include "engine/ntfs/ntfs_handler.h"
#include "engine/objects/if_ptr.h"
#include "engine/scan/tests/fs_enum_listing.h"
#include "engine/scan/tests/tool_support.h"
#include "gui/fsview/real_fs.h"
#include "gui/fsview/tests/fake_fs_enum.h"

namespace fsview_test {

struct ImageCase {
    const char* name;
    const char* make;  // shell command that writes the image into "$OUT/<name>.img"
    bool ntfs;
};

// testdata/fsview/make_tree_images.sh makes the FAT16 and FAT32 images
// (nested folders, long and non-ASCII names, deleted files, a name without
// an extension) and a small mkntfs + ntfscp one; the committed NTFS
// fixtures (mkntfs + ntfs-3g) add nested folders, hard links, named
// streams, compressed and deleted files, at two record and cluster sizes.
inline const ImageCase kImages[] = {
    {"fat16", "\"" QM_FSVIEW_TESTDATA_DIR "/make_tree_images.sh\" \"$OUT\" fat16", false},
    {"fat32", "\"" QM_FSVIEW_TESTDATA_DIR "/make_tree_images.sh\" \"$OUT\" fat32", false},
    {"ntfs", "\"" QM_FSVIEW_TESTDATA_DIR "/make_tree_images.sh\" \"$OUT\" ntfs", true},
    {"ntfs-4096", "zcat \"" QM_NTFS_TESTDATA_DIR "/ntfs-4096.img.gz\" > \"$OUT/ntfs-4096.img\"", true},
    {"ntfs-512", "zcat \"" QM_NTFS_TESTDATA_DIR "/ntfs-512.img.gz\" > \"$OUT/ntfs-512.img\"", true},
};

inline std::vector<uint8_t> readBytes(const std::string& path)
{
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
    std::fclose(f);
    return out;
}

// One image made, recognised and enumerated; the enumerator and the bytes
// it reads live as long as this object.
struct RealImage {
    std::string path;
    std::vector<uint8_t> bytes;
    if_ptr<IRIO> volume;
    if_ptr<IRInfosRW> infos;
    if_ptr<IRFsEnum> source;
    int64_t sourceRoot = kNoItem;
    int recordSize = 0;

    // Makes the image in the scratch folder and opens its enumerator.
    bool open(const ImageCase& c, const std::string& scratch)
    {
        path = scratch + "/" + c.name + ".img";
        if (scan_tests::RunTool("OUT='" + scratch + "'; " + c.make + " && echo ok") != "ok\n") return false;
        bytes = readBytes(path);
        if (bytes.size() <= 512) return false;
        volume.attach(CreateMemRefIo(CBufRef(bytes.data(), uint32_t(bytes.size())), true));
        if (!volume) return false;
        infos.attach(new enum_tests::CVolumeInfos(volume.get()));
        CRFsHandler& handler = c.ntfs ? static_cast<CRFsHandler&>(GetNtfsHandler()) : GetFatHandler();
        if (!handler.Recognize(infos.get(), volume.get())) return false;
        handler.AfterRecognize(infos.get());
        source.attach(static_cast<IRFsEnum*>(handler.CreateFsObject(nullptr, infos.get())));
        if (!source) return false;
        const auto* enumInfo = static_cast<const SFsEnumInfo*>(source->GetEnumInfo());
        sourceRoot = enumInfo->rootId;
        recordSize = int(enumInfo->locatorSize);
        return true;
    }

    // A finished real view of the whole image.
    ViewPtr realView()
    {
        ViewPtr view = makeRealView(recordSize);
        importAll(*view, *source.get());
        return view;
    }
};

}  // namespace fsview_test
