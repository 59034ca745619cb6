/*
 * Tests a parsed boot record against what it leads to on the volume. FoldersAgreeWithLayout picks
 * the test by FAT bits: FAT12/16/32 roots are read for subfolders whose "." and ".." entries must
 * match, exFAT roots for bitmap and up-case entries. Both tests place cluster n at
 * zeroClusterOffset + n * clusterSize, so a wrong field makes the reads land on other bytes. A
 * root that cannot be read contradicts nothing and passes. The two root scanners work on bytes
 * already in memory.
 */
#include "engine/fat/fat_layout_check.h"

#include <vector>

#include "engine/fat/fat_boot_sector.h"
#include "engine/runtime/byte_order.h"
#include "engine/fat/fat_layouts.h"
#include "engine/io/io_hook.h"
#include "engine/io/irio.h"

namespace {

constexpr uint32_t kRootReadLimit = 256 * 1024;  // the part of a root looked through

bool ReadAt(IRIO* io, int64_t at, std::vector<uint8_t>& out) noexcept
{
    CRIoStatus status;
    status.hook = DefaultIoHook;
    // The buffer's size is the request, so callers size it first; a short read counts as failure.
    return at >= 0 && io->Read(out.data(), at, uint32_t(out.size()), &status) == out.size();
}

bool IsDotEntry(const uint8_t* e, bool dotDot) noexcept
{
    if (e[kDeName] != '.' || e[kDeDotSecond] != (dotDot ? '.' : ' ') || (e[kDeAttributes] & kDeAttrDirectory) == 0)
        return false;
    for (uint32_t i = kDeDotPadding; i < kDeNameSize; ++i)
        if (e[i] != ' ') return false;
    return true;
}

uint32_t EntryCluster(const uint8_t* e, bool fat32) noexcept
{
    // On FAT32, high 0x0001 and low 0x0005 give cluster 0x10005; on FAT12/16 the high word is
    // ignored.
    return Le16(e, kDeClusterLow) | (fat32 ? uint32_t(Le16(e, kDeClusterHigh)) << 16 : 0);
}

bool FatFoldersAgree(IRIO* io, const SFatParams& p) noexcept
{
    const bool fat32 = p.bits == 32;
    const int64_t clusters = FatDataClusters(p);
    int64_t rootAt = p.root;
    uint32_t rootBytes = p.rootSize;
    if (fat32) {
        // Data clusters are numbered from 2, so 100 of them run from 2 to 101, which is clusters +
        // 1.
        if (p.root < 2 || p.root > clusters + 1) return false;  // a root outside the data area
        rootAt = p.zeroClusterOffset + p.root * int64_t(p.clusterSize);
        rootBytes = p.clusterSize;
    }
    if (rootBytes > kRootReadLimit) rootBytes = kRootReadLimit;
    rootBytes -= rootBytes % kFatDirEntrySize;
    std::vector<uint8_t> root(rootBytes);
    if (rootBytes == 0 || !ReadAt(io, rootAt, root)) return true;  // nothing to contradict the record
    uint32_t folders[kLayoutFoldersChecked];
    const uint32_t checked = RootSubfolderClusters(root.data(), rootBytes, fat32, folders, kLayoutFoldersChecked);
    uint32_t agreed = 0;
    std::vector<uint8_t> head(2 * kFatDirEntrySize);
    for (uint32_t i = 0; i < checked; ++i) {
        const uint32_t cluster = folders[i];
        // A folder skipped here or by a failed read still counts in checked, so two such folders
        // and no agreeing one reject the layout.
        if (cluster < 2 || cluster > clusters + 1) continue;
        if (!ReadAt(io, p.zeroClusterOffset + int64_t(cluster) * p.clusterSize, head)) continue;
        const uint32_t parent = EntryCluster(&head[kFatDirEntrySize], fat32);
        if (IsDotEntry(&head[0], false) && EntryCluster(&head[0], fat32) == cluster &&
            IsDotEntry(&head[kFatDirEntrySize], true) && (parent == 0 || (fat32 && parent == p.root)))
            ++agreed;
    }
    // One folder that disagrees may be one whose first cluster was
    // overwritten; two or more of which none agrees put the record wrong.
    return LayoutStands(checked, agreed);
}

bool ExFatRootAgrees(IRIO* io, const SFatParams& p) noexcept
{
    const int64_t heap = p.zeroClusterOffset + 2 * int64_t(p.clusterSize);
    const int64_t clusters = (p.volumeSize - heap) / p.clusterSize;
    if (p.root < 2 || p.root > clusters + 1) return false;
    // Only the root's first cluster is searched, at most 4096 bytes of it.
    std::vector<uint8_t> root(p.clusterSize < 4096 ? p.clusterSize : 4096);
    if (!ReadAt(io, p.zeroClusterOffset + p.root * int64_t(p.clusterSize), root)) return true;
    bool bitmap = false, upcase = false;
    for (uint32_t at = 0; at + kFatDirEntrySize <= root.size(); at += kFatDirEntrySize) {
        const uint8_t type = root[at + kExEntryType];
        if (type == 0) break;
        const uint32_t first = Le32(&root[at], kExFirstCluster);
        const uint64_t length = Le64(&root[at], kExDataLength);
        const bool allocated = first >= 2 && first <= clusters + 1 && length > 0;
        // The bitmap needs a bit per cluster: 1000 clusters take at least 125 bytes. Comparing the
        // whole type byte leaves out deleted entries.
        if (type == (kExTypeInUse | kExCodeBitmap)) bitmap = bitmap || (allocated && length * 8 >= uint64_t(clusters));
        if (type == (kExTypeInUse | kExCodeUpcase)) upcase = upcase || allocated;
    }
    return bitmap && upcase;
}

}  // namespace

// Stops at the first entry whose name begins with 0, or at the limit. Clusters are passed on
// unchecked, so the caller must test their range.
uint32_t RootSubfolderClusters(const uint8_t* root, uint32_t bytes, bool fat32, uint32_t* out, uint32_t limit) noexcept
{
    uint32_t n = 0;
    if (root == nullptr || out == nullptr) return 0;
    for (uint32_t at = 0; at + kFatDirEntrySize <= bytes && n < limit; at += kFatDirEntrySize) {
        const uint8_t* e = root + at;
        if (e[kDeName] == 0) break;
        if (e[kDeName] == 0xE5 || e[kDeName] == '.' || e[kDeAttributes] == kDeAttrLongName ||
            (e[kDeAttributes] & (kDeAttrVolumeLabel | kDeAttrDirectory)) != kDeAttrDirectory)
            continue;
        out[n++] = EntryCluster(e, fat32);
    }
    return n;
}

// Null bytes answer false, while an empty or immediately ended root answers true.
bool RootNamesNothing(const uint8_t* root, uint32_t bytes, bool exFat) noexcept
{
    if (root == nullptr) return false;
    for (uint32_t at = 0; at + kFatDirEntrySize <= bytes; at += kFatDirEntrySize) {
        const uint8_t* e = root + at;
        if (exFat) {
            const uint8_t type = e[kExEntryType];
            // The in-use bit is ignored: 0x85 and its deleted form 0x05 both count as a file,
            // while 0x81, 0x82 and 0x83 are passed over.
            if (type == 0) break;
            // A file set's entries, in use or deleted.
            if ((type & kExTypeSecondary) != 0 || (type & kExTypeCode) == kExCodeFile) return false;
            continue;
        }
        if (e[kDeName] == 0) break;
        // Long-name slots carry the label bit too, so they need their own test.
        if (e[kDeName] == 0xE5 || e[kDeAttributes] == kDeAttrLongName || (e[kDeAttributes] & kDeAttrVolumeLabel) == 0)
            return false;
    }
    return true;
}

bool FoldersAgreeWithLayout(IRIO* volume, const SFatParams& params) noexcept
{
    // The exFAT test divides by the cluster size, so zero must be refused first.
    if (volume == nullptr || params.clusterSize == 0) return false;
    if (params.bits == 12 || params.bits == 16 || params.bits == 32) return FatFoldersAgree(volume, params);
    if (params.bits == kFatBitsExFat) return ExFatRootAgrees(volume, params);
    return true;
}
