#include "engine/fat/fat_enum.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/drives/drive_info_copy.h"
#include "engine/fat/fat_dir_entry.h"
#include "engine/fat/fat_dir_parser.h"
#include "engine/fat/fat_dir_quality.h"
#include "engine/fat/fat_filler.h"
#include "engine/fat/fat_message_texts.h"
#include "engine/fat/smart_fat_file.h"
#include "engine/io/abs_attributes.h"
#include "engine/io/chunked_file.h"
#include "engine/io/file_chunks.h"
#include "engine/objects/engine_config.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/interface_ids.h"
#include "engine/runtime/log_format.h"
#include "engine/runtime/message_texts.h"
#include "platform/win32/time_api.h"

namespace {

constexpr uint32_t kKindChain = 0x0;
constexpr uint32_t kKindContiguous = 0x1;
constexpr uint32_t kKindBoot = 0x2;
constexpr uint32_t kKindFatFile = 0x3;
constexpr uint32_t kKindFatCopy = 0x4;
constexpr uint32_t kKindRootItem = 0x5;
constexpr uint32_t kKindLostFile = 0x6;
constexpr uint32_t kKindChainAlt = 0xF;
constexpr uint32_t kClusterMask = 0x0FFFFFFF;

constexpr uint32_t kFlagListedElsewhere = 0x10;
constexpr uint32_t kFlagFirstLive = 0x40;
constexpr uint32_t kFlagLostFirstChar = 0x400;
constexpr uint32_t kFlagUnparsed = 0x800;
constexpr uint32_t kFlagNoData = 0x1000;
constexpr uint32_t kFlagNotRepaired = 0x8000;
constexpr uint32_t kFlagAttributes = 0x20000;
constexpr uint32_t kFlagCreated = 0x40000;
constexpr uint32_t kFlagModified = 0x80000;
constexpr uint32_t kFlagAccessed = 0x100000;
constexpr uint32_t kFlagNotFolder = 0x200000;
constexpr uint32_t kMaxKeysPerDirectory = 65537;
// A FAT folder holds at most 65,536 entries.
constexpr uint32_t kMaxFolderBytes = 65536 * 32;
// How far past the last cluster found a deleted folder's later clusters are
// looked for: clusters read (free, in no other folder, in none of the
// folder's files) and clusters passed in all.
constexpr int64_t kLaterClusterReads = int64_t(32) << 20;
constexpr int64_t kLaterClusterPassed = int64_t(512) << 20;
// The score a later window of a folder needs (the parser's).
constexpr int32_t kLaterWindowThreshold = -100;

template <class T>
T* QueryPart(IRInterface* object, InterfaceId id) noexcept
{
    return object != nullptr ? static_cast<T*>(object->QueryInterface(id)) : nullptr;
}

SFatLocator MakeLocator(uint32_t kind, uint32_t cluster, int64_t value) noexcept
{
    SFatLocator l;
    l.word = kind << 28 | (cluster & kClusterMask);
    l.value = value;
    return l;
}

uint32_t KindOf(const SFatLocator& l) noexcept { return l.word >> 28; }

// The FAT attribute byte in the enumerator's form.
uint32_t TranslateAttributes(uint32_t fat) noexcept
{
    uint32_t out = kAbsAttrAlways;
    if ((fat & kDeAttrReadOnly) != 0) out |= kAbsAttrReadOnly;
    if ((fat & kDeAttrHidden) != 0) out |= kAbsAttrHidden;
    if ((fat & kDeAttrSystem) != 0) out |= kAbsAttrSystem;
    if ((fat & kDeAttrArchive) != 0) out |= kAbsAttrArchive;
    out |= (fat & kDeAttrDirectory) != 0 ? kAbsAttrFolder : kAbsAttrFile;
    return out;
}

// The volume position of the first byte of io, -1 when it maps to none.
int64_t FirstPosition(IRIO* io) noexcept
{
    IoRegionMapping mapping;
    IRIO* parent = io->MapRegion(nullptr, 0, io->GetSize(), &mapping);
    if (parent != nullptr) parent->Release();
    return mapping.kind == kIoMapByteForByte ? mapping.parentOffset : -1;
}

}  // namespace

CRFatEnumBase::~CRFatEnumBase()
{
    delete m_filler;
    if (m_fatFile != nullptr) m_fatFile->Release();
    if (m_volume != nullptr) m_volume->Release();
}

bool CRFatEnumBase::IsFsParamId(InfoId id) noexcept
{
    if (id == DI_FS_CREATE_OPTS || id == DI_CLUSTER_SIZE || id == DI_VOLUME_SIZE || id == DI_VOLUME_LABEL ||
        id == DI_VOLUME_UID || id == DI_ZERO_CLUSTER_OFS || id == DI_RECOGNIZED || id == DI_FAT_BITS)
        return true;
    for (uint32_t n = 5; n <= 0xE; ++n)
        if (id == MakeInfoId("FATX", n)) return true;
    return false;
}

CRFatEnum::CRFatEnum(bool& opened, IRInfos* fsObject, const SFatDirRoot* dirs, uint32_t dirCount,
                     bool reconstructed) noexcept
    : CRFatEnumBase(opened, fsObject)
{
    if (!opened) return;
    opened = false;
    if (fsObject == nullptr) return;
    const bool hasUid = fsObject->GetInfoSize(DI_REC_PART_UID) != 0xFFFFFFFF;
    if (hasUid != reconstructed) return;
    if (!reconstructed) {
        if (!ExchangeFatParamsEx(m_params, fsObject, nullptr)) return;
        m_bootCount = 1;
        SFatDirRoot root;
        root.position = m_params.root;
        root.size = m_params.rootSize;
        if (!m_roots.Append(root)) return;
    } else {
        if (!ExchangeFatParams(m_params, fsObject, nullptr)) return;
        uint32_t recognized[4] = {};
        if (fsObject->GetInfoSize(DI_RECOGNIZED) == 16 && fsObject->GetInfo(DI_RECOGNIZED, CBufRef(recognized, 16)))
            m_bootCount = recognized[0] != 0 ? 1 : 0;
        if (m_params.root != 0 || m_params.rootSize != 0) {
            SFatDirRoot root;
            root.position = m_params.root;
            root.size = m_params.rootSize;
            if (!m_roots.Append(root)) return;
        }
        const uint32_t base = m_roots.Count();
        for (uint32_t i = 0; dirs != nullptr && i < dirCount; ++i) {
            SFatDirRoot dir = dirs[i];
            dir.next = dir.next != 0 && dir.next <= dirCount ? dir.next + base : 0;
            if (!m_roots.Append(dir)) return;
            m_info.expectedEntries += dirs[i].size / 32;
        }
    }
    m_reconstructed = reconstructed;
    opened = Open(fsObject, reconstructed);
}

bool CRFatEnum::Open(IRInfos* fsObject, bool reconstructed) noexcept
{
    if (m_params.bits == kFatBitsBitLocker) return false;
    m_info.capabilities |= 0xA6;
    m_info.flags |= 2;
    m_info.locatorSize = 16;
    m_volume = QueryPart<IRIO>(fsObject, IID_IRIO);
    if (m_volume == nullptr) return false;
    m_volumeBytes = m_volume->GetSize();
    if (m_params.clusterSize == 0) m_params.clusterSize = 512;
    const uint32_t cs = m_params.clusterSize;
    const uint64_t clusters = m_volumeBytes > 0 ? uint64_t(m_volumeBytes) / cs : 0;
    m_largestCluster = uint32_t(clusters > kClusterMask ? kClusterMask : clusters);
    // The FATs must lie inside the volume (checked in 128 bits: outside data).
    const __int128 fatEnd = (__int128)m_params.fatPosition + (__int128)m_params.fatCount * m_params.fatSize;
    if (m_params.fatPosition < 0 || m_params.fatSize < 0 || fatEnd > m_volumeBytes) return false;
    if (!reconstructed) {
        if (m_params.rootSize != 0) {
            if ((__int128)m_params.root + cs > m_volumeBytes) return false;
        } else if ((__int128)m_params.zeroClusterOffset + ((__int128)(m_params.root & kClusterMask) - 1) * cs >
                   m_volumeBytes) {
            return false;
        }
    }
    int64_t expected = m_info.expectedEntries;
    if (expected < m_volumeBytes / 95324) expected = m_volumeBytes / 95324;
    m_info.expectedEntries = expected;
    m_info.expectedA = expected / 3400;
    m_info.expectedB = expected / 1650;
    uint64_t hint = uint64_t(expected) / (cs < 512 ? 16 : cs / 32) + uint64_t(expected) / 10 + 5;
    if (hint > (1u << 20)) hint = 1u << 20;  // the map grows past this as it fills
    m_visitedHint = hint;
    m_visited = new (std::nothrow) CGrowingHashMap<uint64_t, int64_t>(uint32_t(hint));
    m_rootFolders = new (std::nothrow) CGrowingHashMap<int64_t, uint32_t>(17);
    m_parentClusters = new (std::nothrow) CGrowingHashMap<uint32_t, int64_t>(17);
    m_rootEntries = new (std::nothrow) CGrowingHashMap<uint32_t, uint32_t>(17);
    m_rootCopies = new (std::nothrow) CGrowingHashMap<uint32_t, uint8_t>(17);
    if (m_visited == nullptr || m_rootFolders == nullptr || m_parentClusters == nullptr || m_rootEntries == nullptr ||
        m_rootCopies == nullptr)
        return false;
    for (const SFatDirRoot& r : m_roots)
        if (r.parentCluster != 0) m_parentClusters->Set(r.parentCluster, -1);
    if (m_params.fatCount > 128) m_params.fatCount = 128;
    if (m_params.activeFat >= m_params.fatCount + 2) m_params.activeFat = 1;
    if ((CreateOptions() & 0x1) != 0) m_params.activeFat = 2;
    if (m_params.fatSize > 0 && m_params.activeFat != 0) {
        m_fatFile = CreateFatFile(m_volume, m_params);
        if (m_fatFile == nullptr) return false;
        m_filler =
            CreateFatFiller(m_volume, cs, m_fatFile, m_params.zeroClusterOffset, m_params.bits, m_params.fatCount);
        const uint32_t width = m_params.bits == kFatBitsExFat ? 32 : m_params.bits;
        if (width != 0) {
            const uint64_t entries = uint64_t(m_fatFile->GetSize()) * 8 / width;
            if (entries < m_largestCluster) m_largestCluster = uint32_t(entries);
        }
    }
    m_rootId = m_bootCount;
    if (m_fatFile != nullptr) m_rootId += 1 + (m_params.fatSize >= 1 ? m_params.fatCount : 0);
    m_info.rootId = m_rootId;
    if (CRConfig* config = GetEngineConfig()) m_skipDotted = config->fatSkipDottedNames.load() != 0;
    if (reconstructed) FindRootCopies();
    return true;
}

CRFatEnum::~CRFatEnum()
{
    DropFrames();
    delete m_visited;
    delete m_rescanKeys;
    delete m_rootFolders;
    delete m_parentClusters;
    delete m_rootEntries;
    delete m_rootCopies;
    delete[] m_freeBitmap;
    delete[] m_notFolder;
    delete[] m_firstClusters;
}

IRInterface* CRFatEnum::GetInterface(InterfaceId id) noexcept
{
    if (id == IID_IRFsLabelInfo) return static_cast<IRFsLabelInfo*>(this);
    return CRFsEnum::GetInterface(id);
}

IRIO* CRFatEnum::RangeOfVolume(int64_t position, int64_t size) noexcept
{
    // Every range ends at the volume's end, whatever an entry claims.
    if (position < 0 || position >= m_volumeBytes || size <= 0) return nullptr;
    if (size > m_volumeBytes - position) size = m_volumeBytes - position;
    return CreateChunkedFileRange(m_volume, position, size);
}

IRIO* CRFatEnum::FolderRuns(uint32_t item) noexcept
{
    const SFatDirRoot& first = m_roots[item];
    if (first.next == 0) return RangeOfVolume(first.position, first.size);
    if_ptr<IRIO> file(CreateChunkedFile(m_volume, -1));
    if_ptr<IRInterface> part(file ? file->QueryInterface(IID_ChunksFile) : nullptr);
    auto* chunks = static_cast<ITChunksAp<CRFileChunk>*>(part.get());
    if (chunks == nullptr) return RangeOfVolume(first.position, first.size);
    // Each run lies after the one before it, so the walk ends.
    int64_t after = -1;
    for (uint32_t i = item + 1; i != 0 && i <= m_roots.Count();) {
        const SFatDirRoot& r = m_roots[i - 1];
        if (r.position <= after || r.position < 0 || r.position >= m_volumeBytes || r.size == 0) break;
        const int64_t size = std::min<int64_t>(r.size, m_volumeBytes - r.position);
        if (!chunks->AppendChunk(CRFileChunk{kChunkStored, r.position, size, size, 0, 0}))
            return RangeOfVolume(first.position, first.size);
        after = r.position;
        i = r.next;
    }
    return file.detach();
}

int64_t CRFatEnum::ClusterPosition(const SFatLocator& locator) const noexcept
{
    return int64_t(locator.word & kClusterMask) * m_params.clusterSize + m_params.zeroClusterOffset;
}

IRIO* CRFatEnum::ExtentOfVolume(int64_t position, int64_t size) noexcept
{
    if (position < 0 || position >= m_volumeBytes || size <= 0) return nullptr;
    const int64_t inside = size < m_volumeBytes - position ? size : m_volumeBytes - position;
    return CreateChunkedFileRange(m_volume, position, inside, size);
}

IRIO* CRFatEnum::OpenDirectoryData() noexcept
{
    // A directory's entries end where the volume does, whatever its size
    // field says; the walk reads no further.
    if (KindOf(m_locator) == kKindContiguous) {
        const uint32_t cluster = m_locator.word & kClusterMask;
        if (cluster < 2 || cluster > m_largestCluster) return nullptr;
        return RangeOfVolume(ClusterPosition(m_locator), m_locator.value);
    }
    return OpenData(nullptr, nullptr, &m_locator, sizeof m_locator, nullptr);
}

namespace {

// Clusters [start, end) that a file named in a folder holds.
struct SClusterRun {
    uint32_t start;
    uint32_t end;
};

// Notes the clusters the entries of a folder's cluster (dir) give their
// files, as their sizes count them from their first clusters (a deleted
// file's chain is free: it is taken as contiguous), and the first cluster
// of each subfolder in `folders`; answers false when no more can be noted.
bool NoteEntryClusters(IRIO* dir, uint32_t bits, uint32_t largest, uint32_t clusterSize, CADynArray<SClusterRun>* runs,
                       CGrowingHashMap<uint32_t, uint8_t>* folders) noexcept
{
    CRFatDirParserBase* parser = CreateFatDirParser(dir, bits, largest, -1000, kLaterWindowThreshold, 0);
    if (parser == nullptr) return true;
    bool room = true;
    while (room && parser->Next()) {
        const SFatDirEntry& e = parser->Entry();
        const uint32_t first = e.firstCluster & kClusterMask;
        if (first < 2 || first > largest || e.dotEntry != 0) continue;
        if ((e.attributes & kDeAttrDirectory) != 0) {
            room = folders->Set(first, 1) != nullptr;
            continue;
        }
        uint64_t count = (e.size + clusterSize - 1) / clusterSize;
        if (count > uint64_t(largest) + 1 - first) count = uint64_t(largest) + 1 - first;
        if (count != 0) room = runs->Append(SClusterRun{first, uint32_t(first + count)});
    }
    delete parser;
    std::sort(runs->begin(), runs->end(), [](const SClusterRun& a, const SClusterRun& b) { return a.start < b.start; });
    return room;
}

// The end of the noted run that holds the cluster, or the cluster itself.
uint32_t PastNotedRun(const CADynArray<SClusterRun>& runs, uint32_t cluster) noexcept
{
    const SClusterRun* at = std::upper_bound(runs.begin(), runs.end(), cluster,
                                             [](uint32_t c, const SClusterRun& r) { return c < r.start; });
    if (at == runs.begin()) return cluster;
    --at;
    return at->end > cluster ? at->end : cluster;
}

// Whether a cluster begins as a folder's first: its "." and ".." entries.
bool StartsAsFolder(const uint8_t* cluster) noexcept
{
    static constexpr char kDot[] = ".          ";
    static constexpr char kDotDot[] = "..         ";
    const uint8_t* dotDot = cluster + kFatDirEntrySize;
    return std::memcmp(cluster + kDeName, kDot, kDeNameSize) == 0 &&
           std::memcmp(dotDot + kDeName, kDotDot, kDeNameSize) == 0 &&
           (cluster[kDeAttributes] & (kDeAttrReserved | kDeAttrDirectory)) == kDeAttrDirectory &&
           (dotDot[kDeAttributes] & (kDeAttrReserved | kDeAttrDirectory)) == kDeAttrDirectory;
}

// Whether a folder's cluster holds its end: a slot never used (first byte
// 0). A folder is written slot after slot, so only a cluster without one
// can have a next.
bool HoldsFolderEnd(const uint8_t* cluster, uint32_t size) noexcept
{
    for (uint32_t at = 0; at + kFatDirEntrySize <= size; at += kFatDirEntrySize)
        if (cluster[at + kDeName] == 0) return true;
    return false;
}

}  // namespace

bool CRFatEnum::ClusterInUse(uint32_t cluster) noexcept
{
    if (cluster < m_inUseFirst || cluster - m_inUseFirst >= m_inUseCount) {
        std::memset(m_inUse, 0, sizeof m_inUse);
        m_inUseFirst = cluster;
        std::lock_guard<CriticalSection> guard(m_fillerSection);
        const int64_t done = m_filler->FillBitmap(0, cluster, kInUseBlock, CBufRef(m_inUse, sizeof m_inUse));
        m_inUseCount = done > 0 ? uint32_t(done) : 0;
        if (m_inUseCount == 0) return true;
    }
    const uint32_t bit = cluster - m_inUseFirst;
    return (m_inUse[bit / 8] >> (bit % 8) & 1) != 0;
}

uint32_t CRFatEnum::ChainedFoundFolder(const SFatDirRoot& r) noexcept
{
    const int64_t cs = m_params.clusterSize;
    const int64_t rel = r.position - m_params.zeroClusterOffset;
    if (!m_reconstructed || m_params.bits == kFatBitsExFat || cs <= 0 || rel < 2 * cs || rel % cs != 0) return 0;
    const int64_t cluster = rel / cs;
    if (cluster > int64_t(m_largestCluster)) return 0;
    uint8_t used = 0;
    std::lock_guard<CriticalSection> guard(m_fillerSection);
    if (m_filler == nullptr || m_filler->FillBitmap(0, uint32_t(cluster), 1, CBufRef(&used, 1)) != 1 || (used & 1) == 0)
        return 0;
    return uint32_t(cluster);
}

bool CRFatEnum::ClusterOfOtherFolder(uint32_t cluster) noexcept
{
    const uint64_t key = 2 * uint64_t(cluster) + 1;
    for (CGrowingHashMap<uint64_t, int64_t>* keys : {m_visited, m_rescanning ? m_rescanKeys : nullptr}) {
        const int64_t* seen = keys != nullptr ? keys->Find(key) : nullptr;
        if (seen != nullptr && *seen != m_entry.id) return true;
    }
    return false;
}

uint32_t CRFatEnum::ReadLaterFolderCluster(uint32_t cluster, uint8_t* buffer) noexcept
{
    const uint32_t cs = m_params.clusterSize;
    const int64_t position = int64_t(cluster) * cs + m_params.zeroClusterOffset;
    if (position < 0 || position > m_volumeBytes - int64_t(cs)) return 0;
    // The first sector tells most clusters apart; the rest is read only
    // for those that pass it.
    const uint32_t head = cs < 512 ? cs : 512;
    CRIoStatus status;
    if (m_volume->Read(buffer, position, head, &status) != head) return 0;
    // A folder grows by a cluster only when its clusters are full: its
    // later cluster starts with an entry, in use or deleted.
    if (buffer[kDeName] == 0) return 0;
    const bool folderStart = head >= 2 * kFatDirEntrySize && StartsAsFolder(buffer);
    for (uint32_t length = head;; length = cs) {
        CFatDirQuality quality(m_params.bits, m_largestCluster, false);
        quality.Evaluate(buffer, length, false, nullptr, nullptr, 0, nullptr, 0);
        if (!folderStart && quality.Quality() < kLaterWindowThreshold && !quality.HoldsOneFaultlessEntry()) return 0;
        if (length == cs) return folderStart ? 2 : 1;
        if (m_volume->Read(buffer + head, position + head, cs - head, &status) != cs - head) return 0;
    }
}

// Deleting a FAT folder frees its chain, so a deleted folder's data is its
// first cluster alone. Its later clusters are most often written after it:
// straight after it, after the files written before it grew, or after all
// its files and subfolders (as mtools writes a folder). They are looked for
// forward from the first one, while the last cluster taken is full,
// passing the clusters the FAT holds in use, those of other folders and
// those of the files the folder and its subfolders name. A cluster that
// reads as a folder's first is a subfolder's when its ".." names the
// folder or a subfolder (a full one's later clusters are the next that
// read as such: they are left to it), and otherwise ends the search, as
// does a bounded distance past the last cluster found.
IRIO* CRFatEnum::WithLaterClusters(IRIO* data) noexcept
{
    const uint32_t cs = m_params.clusterSize;
    const uint32_t first = m_locator.word & kClusterMask;
    if (m_filler == nullptr || m_params.bits == kFatBitsExFat || cs < kFatDirEntrySize ||
        data->GetSize() != int64_t(cs) || first < 2 || first >= m_largestCluster || ClusterInUse(first))
        return data;
    uint8_t* buffer = new (std::nothrow) uint8_t[cs];
    CRIoStatus status;
    if (buffer == nullptr || data->Read(buffer, 0, cs, &status) != cs || HoldsFolderEnd(buffer, cs)) {
        delete[] buffer;
        return data;
    }
    if (m_notFolder == nullptr && m_largestCluster / 8 < (64u << 20))
        m_notFolder = new (std::nothrow) uint8_t[m_largestCluster / 8 + 1]();
    CADynArray<uint32_t> clusters, open;  // open: full subfolders whose later clusters come first
    CADynArray<SClusterRun> named;
    CGrowingHashMap<uint32_t, uint8_t> subfolders(17);
    bool room =
        clusters.Append(first) && NoteEntryClusters(data, m_params.bits, m_largestCluster, cs, &named, &subfolders);
    const int64_t readLimit = std::max<int64_t>(16, kLaterClusterReads / cs);
    const int64_t passLimit = std::max<int64_t>(256, kLaterClusterPassed / cs);
    int64_t read = 0, passed = 0;
    for (uint32_t c = first + 1; room && c <= m_largestCluster && read < readLimit && passed < passLimit &&
                                 clusters.Count() < kMaxFolderBytes / cs;
         ++c, ++passed) {
        c = PastNotedRun(named, c);
        if (c > m_largestCluster) break;
        if (ClusterInUse(c) || ClusterOfOtherFolder(c)) continue;
        // A cluster noted as no folder's counts as read: the note spares the
        // read, not the limit, so that every pass finds the same clusters.
        ++read;
        if (m_notFolder != nullptr && (m_notFolder[c / 8] >> (c % 8) & 1) != 0) continue;
        const uint32_t kind = ReadLaterFolderCluster(c, buffer);
        if (kind == 0) {
            if (m_notFolder != nullptr) m_notFolder[c / 8] |= uint8_t(1u << (c % 8));
            continue;
        }
        const bool end = HoldsFolderEnd(buffer, cs);
        if (kind == 2) {
            SFatShortEntry parent;
            DecodeShortEntry(buffer + kFatDirEntrySize, &parent, m_params.bits == 32);
            const uint32_t up = parent.firstCluster & kClusterMask;
            if (subfolders.Find(c) == nullptr && up != first && subfolders.Find(up) == nullptr) break;
            room = subfolders.Set(c, 1) != nullptr && (end || open.Append(c));
        } else if (open.Count() != 0) {
            if (end) open.RemoveItems(open.Count() - 1, 1);
        } else {
            room = clusters.Append(c);
            read = 0;
        }
        if_ptr<IRIO> one(RangeOfVolume(int64_t(c) * cs + m_params.zeroClusterOffset, cs));
        room = room && one && NoteEntryClusters(one.get(), m_params.bits, m_largestCluster, cs, &named, &subfolders);
        if (end && kind == 1 && open.Count() == 0 && clusters[clusters.Count() - 1] == c) break;
    }
    delete[] buffer;
    if (clusters.Count() == 1) return data;
    if_ptr<IRIO> file(CreateChunkedFile(m_volume, -1));
    if_ptr<IRInterface> part(file ? file->QueryInterface(IID_ChunksFile) : nullptr);
    auto* chunks = static_cast<ITChunksAp<CRFileChunk>*>(part.get());
    for (uint32_t i = 0; chunks != nullptr && i < clusters.Count(); ++i) {
        const int64_t offset = int64_t(clusters[i]) * cs + m_params.zeroClusterOffset;
        if (!chunks->AppendChunk(CRFileChunk{kChunkStored, offset, cs, cs, 0, 0})) chunks = nullptr;
    }
    if (chunks == nullptr) return data;
    data->Release();
    return file.detach();
}

void CRFatEnum::NoteFirstCluster(uint32_t cluster, bool live) noexcept
{
    // Two bits a cluster: the first cluster of any entry, of a live one.
    if (m_firstClusters == nullptr && m_largestCluster / 4 < (64u << 20))
        m_firstClusters = new (std::nothrow) uint8_t[m_largestCluster / 4 + 1]();
    if (m_firstClusters != nullptr && cluster <= m_largestCluster)
        __atomic_fetch_or(&m_firstClusters[cluster / 4], uint8_t((live ? 3u : 1u) << (cluster % 4 * 2)),
                          __ATOMIC_RELAXED);
}

uint32_t CRFatEnum::FirstClusterBits(uint32_t cluster) const noexcept
{
    if (m_firstClusters == nullptr || cluster > m_largestCluster) return 0;
    return __atomic_load_n(&m_firstClusters[cluster / 4], __ATOMIC_RELAXED) >> (cluster % 4 * 2) & 3;
}

IRIO* CRFatEnum::CutAtOtherStarts(IRIO* data, uint32_t cluster) noexcept
{
    if_ptr<IRInterface> part(data->QueryInterface(IID_ChunksFile));
    auto* chunks = static_cast<ITChunksAp<CRFileChunk>*>(part.get());
    if (chunks == nullptr) return data;
    const int64_t cs = m_params.clusterSize;
    const int64_t own = int64_t(cluster) * cs + m_params.zeroClusterOffset;
    // A live file's run is cut by live files' starts only (a deleted
    // file's first cluster inside it may be one it took over), a deleted
    // file's by any entry's. A find's start inside a run is most often the
    // file's own part (a picture's thumbnail, a package's member): it cuts
    // nothing.
    const uint32_t by = (FirstClusterBits(cluster) & 2) != 0 ? 2 : 1;
    int64_t at = 0, cut = -1;
    for (uint32_t i = 0; cut < 0 && i < chunks->GetCount(); ++i) {
        CRFileChunk chunk{};
        if (!chunks->GetChunk(i, &chunk) || chunk.type != kChunkStored || chunk.parentOffset < 0) {
            at += chunk.length > 0 ? chunk.length : 0;
            continue;
        }
        const int64_t from = chunk.parentOffset, to = chunk.parentOffset + chunk.length;
        // Another entry's first cluster inside the run.
        for (int64_t c = (from - m_params.zeroClusterOffset + cs - 1) / cs;
             m_firstClusters != nullptr && c <= int64_t(m_largestCluster) && c * cs + m_params.zeroClusterOffset < to;
             ++c) {
            const int64_t p = c * cs + m_params.zeroClusterOffset;
            if (p <= own || c < 2) continue;
            if ((FirstClusterBits(uint32_t(c)) & by) != 0) {
                cut = at + (p - from);
                break;
            }
        }
        at += chunk.length;
    }
    if (cut <= 0 || cut >= data->GetSize()) return data;
    // The same chunks over the volume up to the cut, so that the data
    // still tells where on the volume it lies.
    if_ptr<IRIO> shorter(CreateChunkedFile(m_volume, cut));
    if_ptr<IRInterface> shorterPart(shorter ? shorter->QueryInterface(IID_ChunksFile) : nullptr);
    auto* kept = static_cast<ITChunksAp<CRFileChunk>*>(shorterPart.get());
    int64_t taken = 0;
    for (uint32_t i = 0; kept != nullptr && taken < cut && i < chunks->GetCount(); ++i) {
        CRFileChunk chunk{};
        if (!chunks->GetChunk(i, &chunk)) kept = nullptr;
        if (kept == nullptr) break;
        const int64_t length = std::min(chunk.length, cut - taken);
        const int64_t stored = chunk.type == kChunkStored ? length : chunk.storedLength;
        if (!kept->AppendChunk(CRFileChunk{chunk.type, chunk.parentOffset, stored, length, 0, 0})) kept = nullptr;
        taken += length;
    }
    if (kept == nullptr || taken != cut) return data;
    data->Release();
    return shorter.detach();
}

IRIO* CRFatEnum::OpenRoot(uint32_t item) noexcept
{
    SFatLocator l = MakeLocator(kKindRootItem, 0, item);
    return OpenData(nullptr, nullptr, &l, sizeof l, nullptr);
}

bool CRFatEnum::ReadDirectoryKeys(uint32_t item, CGrowingHashMap<uint32_t, uint32_t>* keys, uint32_t* count,
                                  uint32_t* matching, bool store) noexcept
{
    *count = 0;
    *matching = 0;
    if_ptr<IRIO> data(OpenRoot(item));
    if (!data || data->GetSize() <= 96 || data->GetSize() > 0x40000) return false;
    CRFatDirParserBase* parser =
        CreateFatDirParser(data.get(), m_params.bits, m_largestCluster, -1000, -100, uint32_t(item));
    if (parser == nullptr) return false;
    while (parser->Next()) {
        const SFatDirEntry& e = parser->Entry();
        const uint32_t key = FatEntryHash(e);
        ++*count;
        if (store) {
            keys->Set(key, e.firstCluster);
        } else {
            const uint32_t* cluster = keys->Find(key);
            if (cluster != nullptr && *cluster == e.firstCluster) ++*matching;
        }
    }
    delete parser;
    return true;
}

void CRFatEnum::FindRootCopies() noexcept
{
    if (m_roots.Count() < 2) return;
    uint32_t root = 0;
    if (m_roots[0].parentCluster != 0) {
        root = 0xFFFFFFFF;
        for (uint32_t i = 1; i < m_roots.Count() && root == 0xFFFFFFFF; ++i)
            if (m_roots[i].parentCluster == 0) root = i;
        if (root == 0xFFFFFFFF) return;
    }
    uint32_t j = 0, unused = 0;
    if (!ReadDirectoryKeys(root, m_rootEntries, &j, &unused, true) || j <= 3) return;
    for (uint32_t i = 1; i < m_roots.Count(); ++i) {
        if (i == root || m_roots[i].parentCluster != 0) continue;
        uint32_t k = 0, same = 0;
        if (!ReadDirectoryKeys(i, m_rootEntries, &k, &same, false)) continue;
        const uint32_t least = k < j ? k : j;
        if (least >= 4 && uint64_t(same) * 4 >= uint64_t(least) * 3) m_rootCopies->Set(i, 1);
    }
}

void CRFatEnum::SetEntryName(const char16_t* chars, uint32_t length) noexcept
{
    m_nameChars.RemoveAll();
    for (uint32_t i = 0; i < length; ++i) m_nameChars.Append(chars[i]);
    m_nameChars.Append(u'\0');
    m_name.chars = m_nameChars.begin();
    m_name.length = m_nameChars.Count() == length + 1 ? length : 0;
}

void CRFatEnum::SetGeneratedName(const char* format, uint32_t number) noexcept
{
    char text[64];
    const int n = std::snprintf(text, sizeof text, format, number);
    uint32_t length = 0;
    for (; n > 0 && length < uint32_t(n) && length < 63; ++length)
        m_generated[length] = char16_t(uint8_t(text[length]));
    SetEntryName(m_generated, length);
}

void CRFatEnum::TimesToUtc(const int64_t (&local)[3], const uint8_t (&offsetBytes)[3], uint64_t (&utc)[3]) noexcept
{
    uint64_t zoned[3];
    size_t zonedAt[3];
    size_t count = 0;
    for (size_t i = 0; i < 3; ++i) {
        utc[i] = 0;
        if (local[i] <= 0) continue;
        if ((offsetBytes[i] & 0x80) != 0) {
            // exFAT's own zone: a signed count of 15-minute steps in bits 0-6.
            const int32_t steps = int32_t(int8_t(uint8_t(offsetBytes[i] << 1))) / 2;
            const int64_t value = local[i] - int64_t(steps) * 15 * 60 * 10000000LL;
            utc[i] = value > 0 ? uint64_t(value) : 0;
            continue;
        }
        // FAT keeps local time: the zone's offset on that date gives UTC.
        zonedAt[count] = i;
        zoned[count++] = uint64_t(local[i]);
    }
    uint64_t converted[3];
    LocalFileTimeValuesToUtc(zoned, converted, count);
    for (size_t k = 0; k < count; ++k) utc[zonedAt[k]] = converted[k];
}

void CRFatEnum::PopFrame() noexcept
{
    if (m_frames.Count() == 0) return;
    Frame* f = m_frames[m_frames.Count() - 1];
    m_frames.RemoveItems(m_frames.Count() - 1, 1);
    delete f->parser;
    delete f->keys;
    delete f->liveFolders;
    if (f->data != nullptr) f->data->Release();
    delete f;
}

void CRFatEnum::DropFrames() noexcept
{
    while (m_frames.Count() != 0) PopFrame();
}

CRFatEnum::PushResult CRFatEnum::Push(bool fromWalk, int64_t* knownId, bool dotted) noexcept
{
    *knownId = -1;
    CGrowingHashMap<uint64_t, int64_t>* keys = m_rescanning && !dotted ? m_rescanKeys : m_visited;
    if (m_frames.Count() >= kFatMaxWalkDepth) return kPushUnparsed;  // deeper folders are listed, not entered
    IRIO* data = OpenDirectoryData();
    if (data == nullptr || data->GetSize() <= 0) {
        if (data != nullptr) data->Release();
        return kPushEmpty;
    }
    const uint32_t kind = KindOf(m_locator);
    if ((m_entry.flags & kFsEntryLive) == 0 && !dotted && (kind == kKindChain || kind == kKindChainAlt))
        data = WithLaterClusters(data);
    const uint32_t cs = m_params.clusterSize;
    const int64_t dataArea = m_params.zeroClusterOffset + 2 * int64_t(cs);
    const int64_t first = FirstPosition(data);
    // Data that maps to no volume bytes gets a key of its own kind.
    uint64_t key = first >= 0 ? 2 * uint64_t(first / 512) : (1ULL << 63) | m_locator.word;
    if (first >= dataArea && (first - m_params.zeroClusterOffset) % cs == 0) {
        const uint64_t odd = 2 * uint64_t((first - m_params.zeroClusterOffset) / cs) + 1;
        if (keys->Find(odd) != nullptr) key = odd;
    }
    if (const int64_t* seen = keys->Find(key)) {
        if (fromWalk) {
            *knownId = *seen;
            data->Release();
            return kPushKnown;
        }
    } else {
        keys->Set(key, m_entry.id);
    }
    const bool volumeRoot = !fromWalk || (KindOf(m_locator) == kKindRootItem && m_locator.value == 0);
    const int32_t firstThreshold = volumeRoot ? -1000 : -30;
    CRFatDirParserBase* parser =
        CreateFatDirParser(data, m_params.bits, m_largestCluster, firstThreshold, -100, uint32_t(m_entry.id));
    if (parser == nullptr) {
        data->Release();
        return kPushUnparsed;
    }
    // Register the directory's clusters (odd keys) and stray sectors (even).
    uint32_t registered = 0;
    const int64_t size = data->GetSize();
    for (int64_t at = 0; at < size && registered < kMaxKeysPerDirectory;) {
        IoRegionMapping mapping;
        IRIO* parent = data->MapRegion(nullptr, at, size - at, &mapping);
        if (parent != nullptr) parent->Release();
        if (mapping.length <= 0) break;
        if (mapping.kind == kIoMapByteForByte) {
            int64_t p = mapping.parentOffset;
            const int64_t end = p + mapping.length;
            while (p < end && registered < kMaxKeysPerDirectory) {
                const int64_t rel = p - m_params.zeroClusterOffset;
                if (p >= dataArea && rel % cs == 0 && p + cs <= end) {
                    keys->Set(2 * uint64_t(rel / cs) + 1, m_entry.id);
                    p += cs;
                } else {
                    keys->Set(2 * uint64_t(p / 512), m_entry.id);
                    p += 512;
                }
                ++registered;
            }
        }
        at += mapping.length;
    }
    Frame* frame = new (std::nothrow) Frame;
    const uint64_t slots = uint64_t(size) / 32;
    if (frame != nullptr)
        frame->keys = new (std::nothrow) CGrowingHashMap<uint32_t, uint32_t>(uint32_t(slots < 17      ? 17
                                                                                      : slots > 65536 ? 65536
                                                                                                      : slots));
    if (frame == nullptr || frame->keys == nullptr || !m_frames.Append(frame)) {
        if (frame != nullptr) {
            delete frame->keys;
            delete frame;
        }
        delete parser;
        data->Release();
        return kPushUnparsed;
    }
    frame->entry = m_entry;
    for (uint32_t i = 0; m_name.chars != nullptr && i < m_name.length; ++i) frame->name.Append(m_name.chars[i]);
    frame->locator = m_locator;
    frame->data = data;
    frame->parser = parser;
    frame->firstThreshold = firstThreshold;
    return kPushOpened;
}

bool CRFatEnum::NextVirtual() noexcept
{
    m_entry = SFsEnumEntry{};
    SetDataPos(-1);
    const int64_t n = m_counter;
    if (n < m_bootCount) {
        const uint32_t sector = m_params.sectorSize != 0 ? m_params.sectorSize : 512;
        SetEntryName(u"$BOOT", 5);
        m_entry.size = sector;
        m_locator = MakeLocator(kKindBoot, 0, sector);
    } else if (n == m_bootCount) {
        SetEntryName(u"$FAT", 4);
        m_entry.size = m_fatFile != nullptr ? m_fatFile->GetSize() : 0;
        m_locator = MakeLocator(kKindFatFile, 0, 0);
    } else {
        const uint32_t copy = uint32_t(n - m_bootCount - 1);
        SetGeneratedName("$FAT%d", copy);
        m_entry.size = m_params.fatSize;
        m_locator = MakeLocator(kKindFatCopy, 0, copy);
    }
    m_entry.id = m_counter++;
    m_entry.parentId = m_rootId;
    m_entry.flags = 0x200005 | kFsEntryParent;
    SetLinkId(-1);
    return true;
}

bool CRFatEnum::NextRootItem(bool* done) noexcept
{
    *done = false;
    while (m_nextRoot < m_roots.Count()) {
        const uint32_t i = m_nextRoot++;
        if (m_roots[i].continues) continue;
        m_entry = SFsEnumEntry{};
        SetDataPos(-1);
        SetLinkId(-1);
        m_entry.id = m_counter++;
        m_entry.parentId = m_entry.id;
        m_entry.flags = kFsEntryFolder;
        bool copy = false;
        if (i == 0) {
            m_entry.flags = (m_params.bits >= 32) ? 0x43 : 0x3;
            SetEntryName(u".", 1);
        } else {
            m_rootFolders->Set(m_entry.id, i);
            const int64_t* parent =
                m_roots[i].parentCluster != 0 ? m_parentClusters->Find(m_roots[i].parentCluster) : nullptr;
            if (parent != nullptr && *parent >= 0) {
                m_entry.parentId = *parent;
                m_entry.flags |= kFsEntryParent;
                SetGeneratedName("$LostFolder%.5d", i);
            } else {
                // No folder leads to it, and none was seen deleted: its
                // files keep their entries' states.
                m_entry.flags |= kFsEntryLive;
                SetGeneratedName("$ROOT%.5d", i);
                if (m_rootCopies->Find(i) != nullptr) {
                    copy = true;
                    m_entry.id = m_rootId;
                }
            }
        }
        m_locator = MakeLocator(kKindRootItem, 0, i);
        int64_t known = -1;
        const PushResult result = Push(true, &known);
        if (result == kPushOpened && copy) m_frames[m_frames.Count() - 1]->rootCopy = true;
        m_currentRootItem = i;
        if (result != kPushOpened || copy) continue;
        return true;
    }
    *done = true;
    return false;
}

uint32_t CRFatEnum::FolderCluster() noexcept
{
    if (m_frames.Count() == 0) return 0;
    const SFatLocator& l = m_frames[m_frames.Count() - 1]->locator;
    const uint32_t kind = KindOf(l);
    if (kind == kKindChain || kind == kKindChainAlt) return l.word & kClusterMask;
    if (kind != kKindRootItem || l.value < 0 || uint64_t(l.value) >= m_roots.Count()) return 0;
    const SFatDirRoot& r = m_roots[uint32_t(l.value)];
    if (r.size == 0) return uint32_t(r.position) & kClusterMask;
    const int64_t rel = r.position - m_params.zeroClusterOffset;
    if (rel < 0 || rel % m_params.clusterSize != 0) return 0xFFFFFFFF;
    return uint32_t(rel / m_params.clusterSize) & kClusterMask;
}

uint32_t CRFatEnum::RepairStartCluster(const SFatDirEntry& e, uint32_t* cluster) noexcept
{
    const uint32_t b = e.firstCluster & kClusterMask;
    // Nothing to move: a high word is there, or the FAT is too small to
    // have lost one; an entry without clusters keeps none.
    if (b > 0xFFFF || m_params.fatSize < 262144 || b < 2) return 1;
    if ((e.attributes & kDeAttrDirectory) != 0) {
        const uint32_t c = FolderCluster();
        if (c == 0xFFFFFFFF) return 3;
        if (c != 0)
            for (uint32_t i = 1; i < m_roots.Count(); ++i) {
                const SFatDirRoot& r = m_roots[i];
                uint32_t rc;
                if (r.size == 0) {
                    rc = uint32_t(r.position) & kClusterMask;
                } else {
                    const int64_t rel = r.position - m_params.zeroClusterOffset;
                    if (rel < 0 || rel % m_params.clusterSize != 0) continue;
                    rc = uint32_t(rel / m_params.clusterSize) & kClusterMask;
                }
                if (r.parentCluster == c && (rc & 0xFFFF) == b) {
                    *cluster = rc;
                    return 2;
                }
            }
        return 3;
    }
    {
        ScopedSpinLock lock(&m_bitmapLock);
        if (m_bitmapClusters < 0 && m_params.bits == 32 && m_filler != nullptr && m_params.fatSize >= 4 &&
            (CreateOptions() & 0x1) == 0) {
            const int64_t count = m_params.fatSize / 4;
            m_freeBitmap = new (std::nothrow) uint8_t[size_t(count / 8 + 1)]();
            if (m_freeBitmap != nullptr) {
                std::lock_guard<CriticalSection> guard(m_fillerSection);
                m_bitmapClusters = m_filler->FillBitmap(0, 0, count, CBufRef(m_freeBitmap, uint32_t(count / 8 + 1)));
            }
            if (m_bitmapClusters < 0) m_bitmapClusters = 0;
        }
    }
    // Only clusters the volume has: a FAT's last sector holds entries past
    // them, which read as free.
    int64_t limit = (m_volumeBytes - m_params.zeroClusterOffset) / int64_t(m_params.clusterSize);
    if (limit > m_bitmapClusters) limit = m_bitmapClusters;
    // A free candidate where the scan found a file start wins. Without
    // such evidence a free b itself is kept: a high word of zero is as
    // likely to be the truth as lost, and guessing the last alias moved
    // every deleted file of a large volume onto other data.
    int64_t chosen = -1;
    int64_t evidence = -1;
    bool baseFree = false;
    for (int64_t candidate = b; candidate < limit; candidate += 0x10000) {
        if ((m_freeBitmap[candidate / 8] >> (candidate % 8) & 1) != 0) continue;
        if (candidate == b) baseFree = true;
        chosen = candidate;
        if (HasScanItemAt(m_params.zeroClusterOffset + candidate * int64_t(m_params.clusterSize))) {
            evidence = candidate;
            break;
        }
    }
    if (evidence >= 0)
        chosen = evidence;
    else if (baseFree)
        chosen = b;
    if (chosen < 0) return 3;
    *cluster = uint32_t(chosen);
    return 2;
}

bool CRFatEnum::OwnsClusters(const SFatDirEntry& e) const noexcept
{
    const uint32_t cluster = e.firstCluster & kClusterMask;
    return e.size != 0 && cluster >= 2 && cluster <= m_largestCluster;
}

bool CRFatEnum::ListedBefore(Frame* frame, const SFatDirEntry& e, uint32_t key) noexcept
{
    uint32_t* last = frame->keys->Find(key);
    for (uint32_t at = last != nullptr ? *last : 0; at != 0 && at <= frame->listed.Count();) {
        const SListedEntry& l = frame->listed[at - 1];
        const bool sameName =
            l.nameLength == e.nameLength &&
            (e.nameLength == 0 || std::memcmp(&frame->listedNames[l.nameStart], e.name, e.nameLength * 2) == 0);
        if (sameName && l.firstCluster == e.firstCluster && l.size == e.size && l.attributes == e.attributes)
            return true;
        // Each entry points only to earlier ones: the walk ends.
        at = l.previous < at ? l.previous : 0;
    }
    SListedEntry noted{
        e.size, e.firstCluster, e.attributes, frame->listedNames.Count(), last != nullptr ? *last : 0, e.nameLength};
    if (frame->listedNames.InsertItems(e.name, frame->listedNames.Count(), e.nameLength) &&
        frame->listed.Append(noted) && frame->keys->Set(key, frame->listed.Count()) == nullptr)
        frame->listed.RemoveItems(frame->listed.Count() - 1, 1);
    return false;
}

bool CRFatEnum::HasLiveFolderAt(Frame* frame, uint32_t cluster) noexcept
{
    if (!frame->liveFoldersRead) {
        frame->liveFoldersRead = true;
        // The folder's entries read once more by a parser of their own, as
        // the walk's parser reads them.
        CRFatDirParserBase* parser = CreateFatDirParser(frame->data, m_params.bits, m_largestCluster,
                                                        frame->firstThreshold, -100, uint32_t(frame->entry.id));
        frame->liveFolders = parser != nullptr ? new (std::nothrow) CGrowingHashMap<uint32_t, uint8_t>(17) : nullptr;
        const bool exFat = m_params.bits == kFatBitsExFat;
        for (uint32_t read = 0; frame->liveFolders != nullptr && read < kMaxKeysPerDirectory && parser->Next();
             ++read) {
            const SFatDirEntry& e = parser->Entry();
            const uint32_t typeCode = e.exFatType & kExTypeCode;
            const bool live = exFat ? (e.exFatType & kExTypeInUse) != 0 : e.live != 0;
            const bool directory =
                (e.attributes & kDeAttrDirectory) != 0 && !(exFat && (typeCode == 1 || typeCode == 2));
            const uint32_t first = e.firstCluster & kClusterMask;
            if (live && directory && e.dotEntry == 0 && first != 0) frame->liveFolders->Set(first, 1);
        }
        delete parser;
    }
    return frame->liveFolders != nullptr && frame->liveFolders->Find(cluster) != nullptr;
}

bool CRFatEnum::NextInFrame() noexcept
{
    Frame* frame = m_frames[m_frames.Count() - 1];
    const bool exFat = m_params.bits == kFatBitsExFat;
    const bool fat32 = m_params.bits == 32;
    while (frame->parser->Next()) {
        const SFatDirEntry& e = frame->parser->Entry();
        const uint32_t typeCode = e.exFatType & kExTypeCode;
        // Volume labels are no files, but an entry with the label attribute
        // that owns clusters holds data the volume allocates and no other
        // entry names: it is listed as a file.
        if ((!exFat && e.attributes == 8 && !OwnsClusters(e)) || (exFat && typeCode == 3)) continue;
        bool live = exFat ? (e.exFatType & kExTypeInUse) != 0 : e.live != 0;
        // An entry's own state holds in a folder the scan found too: a
        // live entry there was live when the volume's upper folders were
        // lost. Only a copy of the root lists the entries the root no
        // longer holds, which are gone from it.
        if (frame->rootCopy) live = false;
        uint32_t cluster = e.firstCluster & kClusterMask;
        uint32_t repair = 0;
        if (fat32 && (CreateOptions() & 0x1) == 0) {
            if (live)
                ++(cluster <= 0xFFFF ? m_liveLow : m_liveHigh);
            else
                ++(cluster <= 0xFFFF ? m_deletedLow : m_deletedHigh);
            if (!live) {
                repair = RepairStartCluster(e, &cluster);
                ++m_repairs[repair];
            }
        }
        const uint32_t hash = FatEntryHash(e);
        if (frame->rootCopy) {
            const uint32_t* mapped = m_rootEntries->Find(hash);
            if (mapped != nullptr && *mapped == e.firstCluster) continue;
        }
        if ((CreateOptions() & 0x1) != 0 && !live) continue;
        // A deleted entry is dropped only as a repeat of one listed in
        // this folder (a folder whose data holds the same entries twice);
        // the key only finds the candidates: different files share it.
        const uint32_t key = hash ^ (e.attributes & kDeAttrDirectory);
        if (ListedBefore(frame, e, key) && !live) continue;
        const bool directory = (e.attributes & kDeAttrDirectory) != 0 && !(exFat && (typeCode == 1 || typeCode == 2));
        m_entry = SFsEnumEntry{};
        SetDataPos(-1);
        SetLinkId(-1);
        m_entry.id = m_counter++;
        m_entry.parentId = frame->entry.id;
        m_entry.flags = kFsEntryParent | kFlagAttributes;
        m_entry.attributes = TranslateAttributes(e.attributes);
        uint64_t times[3];
        uint8_t offsets[3] = {0, 0, 0};
        if (exFat) std::memcpy(offsets, e.utcOffsets, sizeof offsets);
        TimesToUtc({e.created, e.modified, e.accessed}, offsets, times);
        m_entry.creationTime = times[0];
        m_entry.modificationTime = times[1];
        m_entry.accessTime = times[2];
        m_entry.size = int64_t(e.size);
        if (exFat && typeCode == 1) {
            SetEntryName(u"$BITMAP", 7);
            m_entry.flags |= 0x200005;
        } else if (exFat && typeCode == 2) {
            SetEntryName(u"$UPCASE", 7);
            m_entry.flags |= 0x200005;
        } else {
            SetEntryName(e.name, e.nameLength);
        }
        if (m_name.length != 0 && m_name.chars[0] == 0) m_entry.flags |= kFlagLostFirstChar;
        if (live) m_entry.flags |= kFsEntryLive | kFlagFirstLive;
        if (repair == 3) m_entry.flags |= kFlagNotRepaired;
        m_entry.flags |= directory ? kFsEntryFolder : kFlagNotFolder;
        if (m_entry.creationTime != 0) m_entry.flags |= kFlagCreated;
        if (m_entry.modificationTime != 0) m_entry.flags |= kFlagModified;
        if (m_entry.accessTime != 0) m_entry.flags |= kFlagAccessed;
        const uint32_t kind = exFat && e.streamFlags == 3 ? kKindContiguous : kKindChain;
        m_locator = MakeLocator(kind, cluster, directory && kind == kKindChain ? -1 : int64_t(e.size));
        if (m_reconstructed && cluster >= 2 && cluster <= m_largestCluster && (e.size != 0 || directory))
            NoteFirstCluster(cluster, live);
        // A file of a rebuilt volume whose first cluster its FAT holds free
        // (no FAT, a wiped one, a deleted file) is read over the clusters
        // after it: its extent is a guess.
        if (!directory && m_reconstructed && e.size > m_params.clusterSize && cluster >= 2 &&
            cluster <= m_largestCluster && (m_filler == nullptr || !ClusterInUse(cluster)))
            m_entry.flags |= kFsEntrySizeGuessed;
        if (!directory) {
            // A file of size 0 holds no bytes at the cluster its entry names
            // (a card pulled out before the size was written): a file found
            // there is not this one's, so it gives no data place and claims
            // no find.
            const __int128 position = (__int128)cluster * m_params.clusterSize + m_params.zeroClusterOffset;
            if (e.size != 0 && position >= 0 && position <= INT64_MAX) {
                SetDataPos(int64_t(position));
                m_entry.flags |= kFsEntryDataPos;
                LookupScanFileType(int64_t(position));
            }
            return true;
        }
        const bool dotted = e.dotEntry != 0;
        if (dotted && m_skipDotted) {
            --m_counter;
            continue;
        }
        if (cluster == 0) {
            m_entry.flags |= kFlagNoData;
            return true;
        }
        // A deleted folder entry whose first cluster a live entry of the
        // same folder holds names the live folder: the live entry lists
        // its files, wherever it stands, and the deleted one is listed
        // elsewhere, as it is when it stands after the live one.
        if (!live && !dotted && m_currentRootItem == 0 &&
            (HasLiveFolderAt(frame, cluster) || HasLiveFolderAt(frame, e.firstCluster & kClusterMask))) {
            m_entry.flags |= kFlagListedElsewhere;
            return true;
        }
        if (int64_t* seen = m_parentClusters->Find(cluster)) *seen = m_entry.id;
        int64_t known = -1;
        const PushResult result = Push(true, &known, dotted);
        SetLinkId(result == kPushKnown ? known : int64_t(result));
        switch (result) {
        case kPushOpened:
            break;
        case kPushEmpty:
            m_entry.flags |= kFlagNoData;
            break;
        case kPushUnparsed:
            m_entry.flags |= kFlagUnparsed;
            break;
        case kPushKnown:
            if (m_rootFolders->Find(known) != nullptr)
                m_entry.id = known;
            else if (!dotted)
                m_entry.flags |= kFlagListedElsewhere;
            break;
        }
        return true;
    }
    PopFrame();
    return false;
}

bool CRFatEnum::NextLost() noexcept
{
    if (!m_lostStarted) {
        m_lostStarted = true;
        if (m_params.bits == 32 && (CreateOptions() & 0x1) == 0 && PartitionSize() == 0) {
            const uint64_t live = m_liveLow + m_liveHigh;
            const uint64_t deleted = m_deletedLow + m_deletedHigh;
            const uint64_t l = live != 0 ? 65536 * m_liveLow / live : 0;
            const uint64_t d = deleted != 0 ? 65536 * m_deletedLow / deleted : 0;
            if (l != 0 && d != 0 && 2 * l < d && m_repairs[3] != 0) m_info.capabilities |= 0x200;
        }
    }
    const int64_t last = m_counter - 1;
    m_entry = SFsEnumEntry{};
    m_entry.id = last;
    SetDataPos(-1);
    SetLinkId(-1);
    m_name = SFsEnumName{0, nullptr};
    uint32_t index = 0;
    if (!NextLostFile(m_rootId, &index)) return false;
    m_locator = MakeLocator(kKindLostFile, 0, index);
    m_counter = m_entry.id + 1;
    return true;
}

bool CRFatEnum::Next() noexcept
{
    SetDataPos(-1);
    ClearScanFileType();
    for (;;) {
        if (m_counter < m_rootId) return NextVirtual();
        if (m_frames.Count() == 0) {
            bool done = false;
            if (NextRootItem(&done)) return true;
            if (done) return NextLost();
            continue;
        }
        if (NextInFrame()) return true;
    }
}

void CRFatEnum::Rewind() noexcept
{
    SetState(1);
    DropFrames();
    m_visited->RemoveAll();
    m_rescanning = false;
    m_rootFolders->RemoveAll();
    m_parentClusters->RemoveAll();
    for (const SFatDirRoot& r : m_roots)
        if (r.parentCluster != 0) m_parentClusters->Set(r.parentCluster, -1);
    m_counter = 0;
    m_nextRoot = 0;
    m_currentRootItem = 0;
    m_lostStarted = false;
    RewindLostFiles();
    for (uint32_t& r : m_repairs) r = 0;
    m_liveLow = m_liveHigh = m_deletedLow = m_deletedHigh = 0;
    m_entry = SFsEnumEntry{};
    m_name = SFsEnumName{0, nullptr};
}

bool CRFatEnum::ScanFolder(const void* locator, uint32_t locatorSize, void* entry) noexcept
{
    if (locator == nullptr || locatorSize < 16 || entry == nullptr) return false;
    SFatLocator l;
    std::memcpy(&l, locator, sizeof l);
    const auto* given = static_cast<const SFsEnumEntry*>(entry);
    if (l.word == 0 || (given->attributes & kAbsAttrFolder) == 0) return false;
    if (m_rescanKeys == nullptr) m_rescanKeys = new (std::nothrow) CGrowingHashMap<uint64_t, int64_t>(64);
    if (m_rescanKeys == nullptr) return false;
    m_rescanKeys->RemoveAll();
    m_rescanning = true;
    m_locator = l;
    m_entry = *given;
    m_name = SFsEnumName{0, nullptr};
    int64_t known = -1;
    const PushResult result = Push(false, &known);
    SetLinkId(int64_t(result));
    return result == kPushOpened;
}

bool CRFatEnum::GotoEntry(int64_t id) noexcept
{
    for (uint32_t i = 0; i < m_frames.Count(); ++i) {
        Frame* f = m_frames[i];
        if (f->entry.id != id) continue;
        m_entry = f->entry;
        SetEntryName(f->name.begin(), f->name.Count());
        m_locator = f->locator;
        return true;
    }
    return false;
}

IRIO* CRFatEnum::OpenData(IRIO** out, void* context, const void* locator, uint32_t locatorSize,
                          CRIoStatus* status) noexcept
{
    if (out != nullptr) *out = nullptr;
    if (locator == nullptr || locatorSize < 16) return nullptr;
    SFatLocator l;
    std::memcpy(&l, locator, sizeof l);
    const uint32_t cluster = l.word & kClusterMask;
    const int64_t cs = m_params.clusterSize;
    IRIO* io = nullptr;
    switch (KindOf(l)) {
    case kKindRootItem: {
        if (l.value < 0 || uint64_t(l.value) >= m_roots.Count()) return nullptr;
        const SFatDirRoot& r = m_roots[uint32_t(l.value)];
        const uint32_t chained = r.size != 0 ? ChainedFoundFolder(r) : 0;
        if (r.size != 0 && chained == 0) {
            io = FolderRuns(uint32_t(l.value));
            break;
        }
        SFatLocator chain = MakeLocator(kKindChain, r.size != 0 ? chained : uint32_t(r.position), -1);
        return OpenData(out, context, &chain, sizeof chain, status);
    }
    case kKindLostFile:
        return OpenItemRange(out, context, uint32_t(l.value));
    case kKindChain:
    case kKindChainAlt: {
        std::unique_lock<CriticalSection> guard(m_fillerSection);
        if (m_filler != nullptr) {
            io = m_filler->CreateFileIO(cluster, l.value, false, status);
            uint8_t used = 1;
            if (io != nullptr && m_reconstructed && l.value > int64_t(cs) && cluster >= 2 &&
                cluster <= m_largestCluster && m_filler->FillBitmap(0, cluster, 1, CBufRef(&used, 1)) == 1 &&
                (used & 1) == 0) {
                guard.unlock();
                io = CutAtOtherStarts(io, cluster);
            }
            // A chain over FAT entries past the volume's clusters (a FAT
            // longer than its volume) gives no more than the volume holds.
            if (io != nullptr && io->GetSize() > m_volumeBytes) {
                IRIO* clipped = CreateChunkedFileRange(io, 0, m_volumeBytes);
                io->Release();
                io = clipped;
            }
            break;
        }
        const int64_t position = int64_t(cluster) * cs + m_params.zeroClusterOffset;
        if (l.value <= 0) {
            for (uint32_t i = 0; i < m_roots.Count(); ++i)
                if (m_roots[i].size != 0 && m_roots[i].position == position) {
                    io = FolderRuns(i);
                    break;
                }
            if (io != nullptr) break;
        }
        LogFormat(0x4002, u"%s\n", GetEngineText(kTextNoFatForFile));
        // A folder (value -1) without its FAT is read as its first cluster,
        // a file as its size: a file of size 0 holds no byte.
        io = l.value == 0 ? CreateChunkedFile(m_volume, 0) : RangeOfVolume(position, l.value > 0 ? l.value : cs);
        if (io != nullptr && m_reconstructed && l.value > int64_t(cs)) {
            guard.unlock();
            io = CutAtOtherStarts(io, cluster);
        }
        break;
    }
    case kKindContiguous:
        // Clusters 0 and 1 hold no data (their position is the boot region
        // or the FAT), nor do those past the volume's last.
        if (l.value > 0 && (cluster < 2 || cluster > m_largestCluster)) return nullptr;
        // A run longer than the volume's clusters from its first one on is
        // no file's (a length field of 2^40 on a card): its bytes up to the
        // volume's end are other files', and none is given for it.
        if (l.value > 0 && uint64_t(l.value - 1) / uint64_t(cs) > m_largestCluster - cluster) return nullptr;
        io = ExtentOfVolume(ClusterPosition(l), l.value);
        break;
    case kKindBoot:
        io = RangeOfVolume(0, l.value);
        break;
    case kKindFatFile:
        if (m_fatFile != nullptr) io = static_cast<IRIO*>(m_fatFile->AddRefInterface(m_fatFile));
        break;
    case kKindFatCopy:
        if (l.value < 0 || l.value >= int64_t(m_params.fatCount)) return nullptr;
        io = RangeOfVolume(m_params.fatPosition + l.value * m_params.fatSize, m_params.fatSize);
        break;
    default:
        return nullptr;
    }
    if (out != nullptr) *out = io;
    return io;
}

bool CRFatEnum::WriteVolumeLabel(IRInfosRW* infos) noexcept
{
    if (infos == nullptr) return false;
    if_ptr<IRIO> data(OpenRoot(0));
    if (!data) return false;
    CRFatDirParserBase* parser = CreateFatDirParser(data.get(), m_params.bits, m_largestCluster, -1000, -100, 0);
    if (parser == nullptr) return false;
    bool done = false;
    while (!done && parser->Next()) {
        const SFatDirEntry& e = parser->Entry();
        const bool label = m_params.bits == kFatBitsExFat
                               ? (e.exFatType & kExTypeCode) == 3 && (e.exFatType & kExTypeInUse) != 0
                               : e.attributes == 8 && e.live != 0;
        if (!label) continue;
        uint32_t length = e.nameLength;
        while (length > 0 && e.name[length - 1] <= 0x20) --length;
        if (length >= 1 && length <= 31) {
            char16_t text[32] = {};
            std::memcpy(text, e.name, length * 2);
            done = infos->SetInfo(DI_VOLUME_LABEL, CBufRef(text, (length + 1) * 2), 0, 0);
        }
        break;
    }
    delete parser;
    return done;
}

IRInterface* CreateFatEnum(void*, IRInfos* fsObject) noexcept
{
    bool opened = true;
    auto* enumerator = new (std::nothrow) CRFatEnum(opened, fsObject, nullptr, 0, false);
    return FsEnumFirst(nullptr, enumerator, IID_IRFsEnum, opened);
}

IRInterface* CreateFatEnumWithDirs(IRInfos* fsObject, const SFatDirRoot* dirs, uint32_t dirCount) noexcept
{
    bool opened = true;
    auto* enumerator = new (std::nothrow) CRFatEnum(opened, fsObject, dirs, dirCount, true);
    return FsEnumFirst(nullptr, enumerator, IID_IRFsEnum, opened);
}
