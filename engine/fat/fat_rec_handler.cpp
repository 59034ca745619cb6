#include "engine/fat/fat_rec_handler.h"

#include <new>

#include "engine/fat/fat_handler.h"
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

void CollectLostFolders(const TRecFatVolume& volume, const SFatDirItem* items, uint32_t count,
                        CADynArray<SFatDirRoot>& out) noexcept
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
        if (!out.Append(dir)) return;
        const bool dotless = exFat || item.selfCluster == 0;
        const uint32_t rank = !dotless ? 1 : !exFat && p.rootSize == 0 && relative == secondCluster ? 3 : 2;
        if (item.parentCluster == 0 &&
            (largest == 0xFFFFFFFF || rank > largestRank || (rank == largestRank && item.size > out[largest].size))) {
            largest = out.Count() - 1;
            largestRank = rank;
        }
    }
    if (!rootFound && largest != 0xFFFFFFFF && largest != 0 && largest < out.Count()) {
        const SFatDirRoot first = out[0];
        out[0] = out[largest];
        out[largest] = first;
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
    CollectLostFolders(volume, items.begin(), items.Count(), lost);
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
