#include "engine/ntfs/ntfs_scan_items.h"

#include <cstring>
#include <new>

#include "engine/runtime/bounded_printf.h"
#include "engine/runtime/checked_math.h"
#include "engine/runtime/positional_format.h"

namespace {

CAFmtArg U64(uint64_t v) noexcept
{
    CAFmtArg a;
    a.SetInt64(int64_t(v), 0, kFmtUnsigned);
    return a;
}
CAFmtArg I64(int64_t v) noexcept
{
    CAFmtArg a;
    a.SetInt64(v, 0, kFmtSigned);
    return a;
}

template <class T>
bool MakeArray(CADynArray<T>** array, uint64_t count) noexcept
{
    if (count == 0) return true;
    *array = new (std::nothrow) CADynArray<T>;
    if (*array == nullptr) return false;
    if (count > UINT32_MAX || !(*array)->MakeRoom(0, uint32_t(count))) {
        delete *array;
        *array = nullptr;
        return false;
    }
    return true;
}

// Whether the format id has the field.
bool HasClusters(uint32_t id) noexcept
{
    return id == 0x4E540005 || id == 0x4E540006 || id == 0x4E540008 || id == 0x4E540009;
}
bool HasHashes(uint32_t id) noexcept { return id == 0x4E540006 || id == 0x4E540008 || id == 0x4E540009; }
bool HasLabel(uint32_t id) noexcept { return id == 0x4E540008 || id == 0x4E540009; }

}  // namespace

bool SSENtfsFiles::Serialize(uint32_t direction, CSerialCursor& cursor, int64_t baseOffset) noexcept
{
    const bool writing = cursor.IsWriting() || direction == kSerialWrite;
    const uint32_t id = writing ? kNtfsFilesGroupId : direction;
    uint32_t nIdx = IndexAllocCount(), nCl = ClusterCount(), nH = HashCount(), nL = LabelLength();
    SerialField32(cursor, &nIdx);
    if (HasClusters(id))
        SerialField32(cursor, &nCl);
    else
        nCl = 0;
    if (HasHashes(id))
        SerialField32(cursor, &nH);
    else
        nH = 0;
    if (HasLabel(id))
        SerialField32(cursor, &nL);
    else
        nL = 0;
    int64_t p = writing ? position : 0;
    uint32_t s = size, reserved = 0, r = recordSize;
    SerialField64(cursor, &p);
    SerialField32(cursor, &s);
    SerialField32(cursor, &reserved);
    SerialField32(cursor, &r);
    int64_t first = firstNumber;
    if (id == kNtfsFilesGroupId) {
        SerialField64(cursor, &first);
    } else {
        uint32_t first32 = 0;
        SerialField32(cursor, &first32);
        first = int64_t(first32);
    }
    int64_t largest = largestCluster;
    SerialField64(cursor, &largest);
    if (writing) {
        for (uint32_t i = 0; i < nIdx; ++i) {
            SNtfsIdxAllocEntry e = indexAllocs->Items()[i];
            uint32_t zero = 0;
            SerialField32(cursor, &e.recordIndex);
            SerialField32(cursor, &zero);
            SerialField64(cursor, &e.firstLcn);
        }
        for (uint32_t i = 0; i < nCl; ++i) SerialField32(cursor, &fileClusters->Items()[i]);
        for (uint32_t i = 0; i < nH; ++i) SerialField32(cursor, &hashes->Items()[i]);
        for (uint32_t i = 0; i < nL; ++i) {
            uint16_t u = uint16_t(label->Items()[i]);
            SerialField16(cursor, &u);
        }
        return cursor.AllFit();
    }
    if (!cursor.AllFit()) return false;
    // Every counted entry must be there before anything is allocated.
    const uint64_t need = uint64_t(nIdx) * 16 + uint64_t(nCl) * 4 + uint64_t(nH) * 4 + uint64_t(nL) * 2;
    // A stored position the base moves past 64 bits is no item.
    if (need > cursor.Left() || !CheckedAdd(p, baseOffset, &position)) return false;
    size = s;
    recordSize = r;
    firstNumber = first;
    largestCluster = largest;
    indexAllocs = nullptr;
    fileClusters = nullptr;
    hashes = nullptr;
    label = nullptr;
    if (!MakeArray(&indexAllocs, nIdx) || !MakeArray(&fileClusters, nCl) || !MakeArray(&hashes, nH) ||
        !MakeArray(&label, nL))
        return false;  // the caller releases what was made
    for (uint32_t i = 0; i < nIdx; ++i) {
        SNtfsIdxAllocEntry& e = indexAllocs->Items()[i];
        SerialField32(cursor, &e.recordIndex);
        SerialField32(cursor, &e.reserved);
        e.reserved = 0;
        SerialField64(cursor, &e.firstLcn);
    }
    for (uint32_t i = 0; i < nCl; ++i) SerialField32(cursor, &fileClusters->Items()[i]);
    for (uint32_t i = 0; i < nH; ++i) SerialField32(cursor, &hashes->Items()[i]);
    for (uint32_t i = 0; i < nL; ++i) {
        uint16_t u = 0;
        SerialField16(cursor, &u);
        label->Items()[i] = char16_t(u);
    }
    return cursor.AllFit();
}

bool SSENtfsFiles::Dump(char16_t* text, uint32_t capacity) const noexcept
{
    if (text == nullptr || capacity < 64) return false;
    const CAFmtArg a1 = U64(uint64_t(firstNumber)), a2 = U64(recordSize), a3 = I64(largestCluster),
                   a4 = U64(IndexAllocCount()), a5 = U64(ClusterCount()), a6 = U64(HashCount());
    const CAFmtArg* args[6] = {&a1, &a2, &a3, &a4, &a5, &a6};
    uint32_t c =
        uint32_t(FormatToBufferW(text, int32_t(capacity), false,
                                 u"MftNum=%1, MftRecSize=%2, MaxClust=%3, Idxs=%4, Clusters=%5, Hashes=%6", args, 6));
    auto put = [&](int n) {
        if (n > 0) c += uint32_t(n) < capacity - c ? uint32_t(n) : capacity - c - 1;
    };
    if (LabelLength() > 0 && c + 32 < capacity) {
        // The label is not terminated in the item.
        char16_t name[256];
        const uint32_t n = LabelLength() < 255 ? LabelLength() : 255;
        std::memcpy(name, label->Items(), n * 2);
        name[n] = 0;
        put(SnprintfW(text + c, capacity - c, u"\n Label: %s", name));
    }
    const uint32_t nCl = ClusterCount();
    for (uint32_t i = 0; i < nCl && c + 16 < capacity; ++i) {
        put(SnprintfW(text + c, capacity - c, u" [%d]", int(fileClusters->Items()[i])));
        if (i > 8 && i < nCl - 2) i = nCl - 2;
    }
    const uint32_t nH = HashCount();
    for (uint32_t i = 0; i < nH && c + 16 < capacity; ++i) {
        if (i % 16 == 0) put(SnprintfW(text + c, capacity - c, u"\n Hash %d: ", int(i)));
        if (c + 16 < capacity) put(SnprintfW(text + c, capacity - c, u"%X, ", hashes->Items()[i]));
    }
    const uint32_t nIdx = IndexAllocCount();
    for (uint32_t i = 0; i < nIdx && c + 16 < capacity; ++i) {
        if (i % 16 == 0) put(SnprintfW(text + c, capacity - c, u"\n IdxAlloc %d: ", int(i)));
        if (c + 16 < capacity)
            put(SnprintfW(text + c, capacity - c, u"[%d=>%d] ", int(indexAllocs->Items()[i].recordIndex),
                          int(uint32_t(indexAllocs->Items()[i].firstLcn))));
    }
    return true;
}

void SSENtfsFiles::Release() noexcept
{
    delete indexAllocs;
    delete fileClusters;
    delete hashes;
    delete label;
    indexAllocs = nullptr;
    fileClusters = nullptr;
    hashes = nullptr;
    label = nullptr;
}

void SSENtfsFiles::MakeRemoval(SSENtfsFiles* out, int64_t p) noexcept
{
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    out->position = p;
}

bool CSENtfsDiskIdxAlloc::Serialize(uint32_t direction, CSerialCursor& cursor, int64_t baseOffset) noexcept
{
    const bool writing = cursor.IsWriting() || direction == kSerialWrite;
    const uint32_t id = writing ? kNtfsIdxAllocsGroupId : direction;
    int64_t p = writing ? position : 0, dir = directory, v = vcn;
    uint32_t s = size;
    SerialField64(cursor, &p);
    if (id == kNtfsIdxAllocsGroupId) {
        SerialField64(cursor, &dir);
        SerialField32(cursor, &s);
        SerialField64(cursor, &v);
    } else {
        uint32_t dir32 = 0, ignored = 0;
        SerialField32(cursor, &dir32);
        dir = int64_t(dir32);
        if (id == 0x4E540007) {
            SerialField32(cursor, &s);
            SerialField64(cursor, &v);
        } else {
            SerialField32(cursor, &ignored);
            v = 0;
            s = 512;
        }
    }
    if (writing || !cursor.AllFit()) return cursor.AllFit();
    int64_t moved = 0;
    if (!CheckedAdd(p, baseOffset, &moved)) return false;
    *this = CSENtfsDiskIdxAlloc{moved, v, dir, s, 0};
    return true;
}

bool CSENtfsDiskIdxAlloc::Dump(char16_t* text, uint32_t capacity) const noexcept
{
    if (text == nullptr || capacity < 64) return false;
    FormatArgs2W(text, int32_t(capacity), u"MftNum=%1, StartVcn=%2", U64(uint64_t(directory)), U64(uint64_t(vcn)));
    return true;
}

bool CSENtfsPart::Serialize(uint32_t direction, CSerialCursor& cursor, int64_t baseOffset) noexcept
{
    const bool writing = cursor.IsWriting() || direction == kSerialWrite;
    SNtfsParams q = params;
    int64_t p = writing ? position : 0;
    SerialField32(cursor, &q.clusterSize);
    SerialField32(cursor, &q.mftRecordSize);
    SerialField64(cursor, &q.mftPosition);
    SerialField64(cursor, &q.mftMirrorPosition);
    SerialField32(cursor, &q.indexBlockSize);
    SerialField32(cursor, &q.sectorSize);
    SerialField64(cursor, &q.volumeSize);
    SerialField64(cursor, &p);
    if (writing || !cursor.AllFit()) return cursor.AllFit();
    int64_t moved = 0;
    if (!CheckedAdd(p, baseOffset, &moved)) return false;
    params = q;
    position = moved;
    return true;
}

bool CSENtfsPart::Dump(char16_t* text, uint32_t capacity) const noexcept
{
    if (text == nullptr || capacity < 64) return false;
    const CAFmtArg a1 = U64(params.clusterSize), a2 = U64(params.mftRecordSize), a3 = I64(params.mftPosition),
                   a4 = I64(params.mftMirrorPosition), a5 = U64(params.sectorSize), a6 = I64(params.volumeSize / 1024);
    const CAFmtArg* args[6] = {&a1, &a2, &a3, &a4, &a5, &a6};
    FormatToBufferW(text, int32_t(capacity), false,
                    u"ClustSize=%1, MftRecSize=%2, MftPos=%3, MirrPos=%4, SecSize=%5, VolSize=%6KB", args, 6);
    return true;
}

// ---- Groups ----

uint32_t CSGNtfsFiles::Import(CBufRef buffer, uint32_t formatId, int64_t baseOffset) noexcept
{
    const bool known = formatId == 0x4E540001 || formatId == 0x4E540005 || formatId == 0x4E540006 ||
                       formatId == 0x4E540008 || formatId == kNtfsFilesGroupId;
    if (buffer.data == nullptr) return known ? 1 : 0;
    if (!known || buffer.size == 0) return 0;
    return ImportStream(buffer, formatId, baseOffset);
}

void CSGNtfsFiles::SetRunBoundary(bool open) noexcept
{
    {
        ScopedSpinLock writers(WritersLock());
        m_pendingLength = 0;
        std::lock_guard<CriticalSection> tally(m_tallySection);
        m_tally.RemoveAll();
        m_stats = JumpStats{};
    }
    CTScanGroupStd::SetRunBoundary(open);
}

CClusterList* CSGNtfsFiles::GetFileClusters(uint32_t index) noexcept
{
    if (index >= GetCount()) return nullptr;
    return ViewItems()[index].fileClusters;
}

uint32_t CSGNtfsDiskIdxAllocs::Import(CBufRef buffer, uint32_t formatId, int64_t baseOffset) noexcept
{
    const bool known = formatId == 0x4E540002 || formatId == 0x4E540007 || formatId == kNtfsIdxAllocsGroupId;
    if (buffer.data == nullptr) return known ? 1 : 0;
    if (!known || buffer.size == 0) return 0;
    return ImportStream(buffer, formatId, baseOffset);
}
