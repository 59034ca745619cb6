#include "engine/fat/fat_rec_handler.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <vector>

#include "engine/runtime/byte_order.h"
#include "engine/fat/fat_handler.h"
#include "engine/fat/fat_layouts.h"
#include "engine/io/io_hook.h"
#include "engine/io/irio.h"
#include "engine/objects/if_ptr.h"
#include "engine/fat/fat_scan_items.h"
#include "engine/fat/fat_scanners.h"
#include "engine/objects/handler_registry.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/interface_ids.h"
#include "engine/scan/file_part_relations.h"
#include "engine/scan/fs_database.h"
#include "engine/scan/spin_rw_lock.h"
#include "engine/scan/subj_database.h"

namespace {

// Adds a new FAT scanner's groups to the scan's items.
template <class Scanner>
CRFsScanner* MakeFatScanner(const char16_t* name, IRInterface* owner) noexcept
{
    auto* scanner = new (std::nothrow) Scanner(name);
    if (scanner == nullptr || owner == nullptr) return scanner;
    if (IRInterface* part = owner->QueryInterface(IID_IRScanItemsWriter)) {
        for (uint32_t i = 0; i < scanner->GroupCount(); ++i)
            static_cast<IRScanItemsInt*>(part)->AddGroup(scanner->Group(i));
        part->Release();
    }
    return scanner;
}

}  // namespace

static CRFsScanner* CreateRecFatScanner(const char16_t* name, uint32_t index, IRInterface* owner) noexcept
{
    if (index == 0) return MakeFatScanner<CRFatScannerFat>(name, owner);
    if (index == 1) return MakeFatScanner<CRFatScannerDirAndBootRec>(name, owner);
    return nullptr;
}

static bool AcceptsRecFat(uint32_t fsType, bool recognized) noexcept
{
    return recognized && fsType >= kFsTypeFat12 && fsType <= kFsTypeBitLocker;
}

static CRFsAnalyzer* CreateRecFatAnalyzer(IRInterface* source, CRFsHandler* handler, const char16_t* name) noexcept
{
    return new (std::nothrow) CRFatAnalyzer(static_cast<IRScanItems*>(source), handler, name);
}

bool ReadFatCandidate(CFatRecPart& part, IRInfos* infos) noexcept
{
    return ExchangeFatParams(part.params, infos, nullptr);
}

uint32_t DirFitsVolume(const TRecFatVolume& volume, int64_t position, int64_t size) noexcept
{
    const CRecPart& own = volume.own.rec;
    if (position < own.start) return 0;
    const int64_t end = position + size;
    uint32_t r = 0;
    if (end <= own.start + own.sizeEstimate)
        r = 3;
    else if (end <= own.start + own.extent)
        r = 1;
    else
        return 0;
    for (const CFatRecPart& sibling : volume.siblings) {
        if (ComparePartCandidates(sibling, volume.own)) continue;
        if (position >= sibling.rec.start && end <= sibling.rec.start + sibling.rec.sizeEstimate) {
            r = r == 3 ? 2 : 0;
            break;
        }
    }
    return r;
}

namespace {

// Without a FAT, a folder's later cluster (one without a "." entry) is
// linked to the found folder it continues by the data written before it:
// a folder takes its next cluster when an entry is added to it, where the
// data written before ended. The run of files ending right before the
// cluster, each starting where the one before ended, is walked back to
// the first file listed elsewhere (writers put a file's data before or
// after its entry): that file's folder is continued. A cluster before
// which the files of two folders end stays apart.
void LinkFolderRuns(IRIO* io, const SFatParams& p, CADynArray<SFatDirRoot>& out,
                    const CADynArray<uint32_t>& ranks) noexcept
{
    const int64_t c = p.clusterSize;
    if (c <= 0) return;
    constexpr uint32_t kTwo = 0xFFFFFFFF;
    constexpr uint32_t kWalk = 64;  // the files walked back at most
    try {
        // The last cluster of each entry's data: (item, its first cluster).
        std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> ends;
        std::vector<uint8_t> bytes;
        for (uint32_t j = 0; j < out.Count(); ++j) {
            bytes.resize(std::min<uint32_t>(out[j].size, 65536));
            CRIoStatus status;
            status.hook = DefaultIoHook;
            if (bytes.empty() ||
                io->Read(bytes.data(), out[j].position, uint32_t(bytes.size()), &status) != bytes.size())
                continue;
            for (uint32_t at = 0; at + kFatDirEntrySize <= bytes.size(); at += kFatDirEntrySize) {
                const uint8_t* e = &bytes[at];
                if (e[kDeName] == 0) break;
                const uint8_t attributes = e[kDeAttributes];
                if (e[kDeName] == 0xE5 || e[kDeName] == '.' || attributes == kDeAttrLongName ||
                    (attributes & kDeAttrVolumeLabel) != 0)
                    continue;
                const uint64_t first =
                    Le16(e, kDeClusterLow) | (p.bits == 32 ? uint64_t(Le16(e, kDeClusterHigh)) << 16 : 0);
                const uint64_t clusters = (attributes & kDeAttrDirectory) != 0
                                              ? 1
                                              : (uint64_t(Le32(e, kDeFileSize)) + uint64_t(c) - 1) / uint64_t(c);
                if (first < 2 || clusters == 0 || first + clusters - 1 > 0x0FFFFFFF) continue;
                const auto [known, added] = ends.emplace(uint32_t(first + clusters - 1), std::pair{j, uint32_t(first)});
                if (!added && known->second.first != j) known->second.first = kTwo;
            }
        }
        for (uint32_t j = 0; j < out.Count() && j < ranks.Count(); ++j) {
            const int64_t rel = out[j].position - p.zeroClusterOffset;
            if (ranks[j] == 1 || rel < 3 * c || rel % c != 0) continue;
            uint32_t at = uint32_t(rel / c);
            uint32_t folder = j;
            for (uint32_t walked = 0; folder == j && walked < kWalk && at > 2; ++walked) {
                const auto before = ends.find(at - 1);
                if (before == ends.end() || before->second.first == kTwo) break;
                folder = before->second.first;
                at = before->second.second;
            }
            if (folder == j || folder == kTwo) continue;
            SFatDirRoot& continued = out[folder];
            if (continued.next != 0 || continued.position + int64_t(continued.size) > out[j].position) continue;
            continued.next = j + 1;
            out[j].continues = true;
        }
    } catch (...) {
        for (SFatDirRoot& dir : out) {
            dir.next = 0;
            dir.continues = false;
        }
    }
}

}  // namespace

void CollectLostFolders(const TRecFatVolume& volume, const SFatDirItem* items, uint32_t count,
                        CADynArray<SFatDirRoot>& out, IRIO* volumeIo) noexcept
{
    const SFatParams& p = volume.own.params;
    const bool exFat = p.bits == kFatBitsExFat;
    const int64_t start = volume.own.rec.start;
    // The root directory's own position, relative to the volume.
    int64_t rootPosition = -1;
    if (p.rootSize != 0)
        rootPosition = p.root;
    else if (p.root != 0)
        rootPosition = p.zeroClusterOffset + (p.root & 0x0FFFFFFF) * int64_t(p.clusterSize);
    bool rootFound = false;
    // The folder put first when the root is missing, of those whose ".."
    // names the root (or which have none): one without a "." entry at
    // cluster 2, where formatters put a FAT32 root; then one without a "."
    // entry elsewhere (the root has none, nor has a folder's later
    // cluster); then one with a "." entry, a found folder named by its
    // entry in the root, which taken as the root would lose that name.
    // The largest of a rank.
    const int64_t secondCluster = p.zeroClusterOffset + 2 * int64_t(p.clusterSize);
    uint32_t largest = 0xFFFFFFFF;
    uint32_t largestRank = 0;
    CADynArray<uint32_t> ranks;
    for (uint32_t j = 0; j < count; ++j) {
        const SFatDirItem& item = items[j];
        if ((item.bits == kFatBitsExFat) != exFat) continue;
        if (item.relation != kNoRelation) {
            if (item.relation != int32_t(volume.own.rec.id)) continue;
        } else if (DirFitsVolume(volume, item.position, item.size) == 0) {
            continue;
        }
        const int64_t relative = item.position - start;
        // Items before the cluster area are not folders of it; the root
        // directory itself is not a lost folder.
        if (relative < p.zeroClusterOffset + 2 * int64_t(p.clusterSize) && p.rootSize == 0) continue;
        if (relative == rootPosition) {
            rootFound = true;
            continue;
        }
        if (p.rootSize != 0 && relative < p.root + int64_t(p.rootSize)) continue;
        // A folder whose "." entry names a cluster this volume's geometry
        // does not put it at is another volume's: an older one the volume
        // was formatted over, of another width or cluster size.
        if (!exFat && item.selfCluster != 0 &&
            relative != p.zeroClusterOffset + int64_t(item.selfCluster) * int64_t(p.clusterSize))
            continue;
        // Every folder of a FAT12 or FAT16 volume but its root (which lies
        // before its clusters) has a "." entry: one without lies in its data
        // area only as another volume's root.
        if (!exFat && p.rootSize != 0 && item.selfCluster == 0) continue;
        SFatDirRoot dir;
        dir.position = relative;
        dir.size = item.size;
        dir.parentCluster = item.parentCluster;
        const bool dotless = exFat || item.selfCluster == 0;
        if (!out.Append(dir) || !ranks.Append(!dotless                                                 ? 1
                                              : !exFat && p.rootSize == 0 && relative == secondCluster ? 3
                                                                                                       : 2))
            return;
    }
    if (!exFat && p.fatSize == 0 && volumeIo != nullptr) LinkFolderRuns(volumeIo, p, out, ranks);
    for (uint32_t j = 0; j < out.Count() && j < ranks.Count(); ++j) {
        if (out[j].continues || out[j].parentCluster != 0) continue;
        if (largest == 0xFFFFFFFF || ranks[j] > largestRank ||
            (ranks[j] == largestRank && out[j].size > out[largest].size)) {
            largest = j;
            largestRank = ranks[j];
        }
    }
    if (!rootFound && largest != 0xFFFFFFFF && largest != 0 && largest < out.Count()) {
        const SFatDirRoot first = out[0];
        out[0] = out[largest];
        out[largest] = first;
        // The links that named either place name the other now.
        for (SFatDirRoot& dir : out)
            if (dir.next == 1 || dir.next == largest + 1) dir.next = dir.next == 1 ? largest + 1 : 1;
    }
}

static IRInterface* CreateRecFatFsObject(void*, IRInfos* infos) noexcept
{
    if (RecFsObjectRefused(infos)) return nullptr;
    TRecFatVolume volume;
    if (!ReadRecVolume(volume, infos, &ReadFatCandidate)) return nullptr;
    CScanGroupInt* dirs = volume.refs.parentItems->FindGroup(kFatDirsGroupId);
    if (dirs == nullptr) return nullptr;
    auto* relations =
        static_cast<CScanGroupFilePartRel*>(volume.refs.parentItems->FindGroup(kFilePartRelationsGroupId));
    uint32_t bits = 0;
    if (QueryInfoDword(infos, DI_FAT_BITS, bits) && bits == kFatBitsBitLocker) return nullptr;
    CADynArray<SFatDirItem> items;
    {
        auto* group = static_cast<CSGFatDirs*>(dirs);
        ScopedSharedLock lock(group->RWLock());
        for (uint32_t j = 0; j < group->GetCount(); ++j) {
            const CSEFatDir* dir = group->WriterItem(j);
            if (dir == nullptr) continue;
            SFatDirItem item{dir->position, dir->size, dir->bits, dir->parentCluster, kNoRelation, dir->selfCluster};
            if (relations != nullptr) item.relation = relations->GetItemRelation(kFatDirsGroupId, j);
            if (!items.Append(item)) return nullptr;
        }
    }
    CADynArray<SFatDirRoot> lost;
    if_ptr<IRIO> io(infos != nullptr ? static_cast<IRIO*>(infos->QueryInterface(IID_IRIO)) : nullptr);
    CollectLostFolders(volume, items.begin(), items.Count(), lost, io.get());
    return CreateFatEnumWithDirs(infos, lost.begin(), lost.Count());
}

CRRecFsPlugin& GetRecFatHandler() noexcept
{
    static constexpr SRecFsParts kParts{&CreateRecFatScanner, &AcceptsRecFat, &NameFatVolume, &CreateRecFatFsObject,
                                        &CreateRecFatAnalyzer};
    static CRRecFsPlugin handler(u"FAT/exFAT", 2, kParts);
    return handler;
}

bool RegisterFatStartup() noexcept { return AddFsStartup<&GetFatHandler, &GetRecFatHandler>(); }
