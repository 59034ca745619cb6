// The collection of MFT records, index blocks and boot sectors into the
// NTFS scan groups (see ntfs_scan_items.h).
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/ntfs/mft_record.h"
#include "engine/ntfs/ntfs_boot_sector.h"
#include "engine/runtime/byte_order.h"
#include "engine/ntfs/ntfs_message_texts.h"
#include "engine/ntfs/ntfs_scan_items.h"
#include "engine/runtime/log_format.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/string_routines.h"
#include "engine/scan/scan_source_check.h"

namespace {

// A run's byte count is 32-bit: a run stops growing before it would wrap,
// and the stretch goes on in a new item.
bool RoomFor(uint32_t size, uint64_t more) noexcept { return uint64_t(size) + more <= UINT32_MAX; }

template <class T>
bool AppendTo(CADynArray<T>** array, const T& value) noexcept
{
    if (*array == nullptr) {
        *array = new (std::nothrow) CADynArray<T>;
        if (*array == nullptr) return false;
    }
    return (*array)->Append(value);
}

}  // namespace

bool CSGNtfsFiles::LastIsOpen() noexcept
{
    const uint32_t count = Array().Count();
    if (count == 0) return false;
    const int32_t boundary = GetRunBoundary();
    return boundary < 0 || uint32_t(boundary) < count;
}

void CSGNtfsFiles::TallyJump(int64_t shift, const SMftScanSummary& record, int64_t position) noexcept
{
    std::lock_guard<CriticalSection> lock(m_tallySection);
    ++m_stats.jumps;
    const uint64_t magnitude = shift < 0 ? 0 - uint64_t(shift) : uint64_t(shift);
    if (magnitude % 16384 != 0 || magnitude > 262144) return;
    const uint32_t key = uint32_t(uint64_t(shift));
    if (uint32_t* count = m_tally.Find(key)) {
        ++*count;
        const int64_t w = *count == 2 ? 2 : 1;
        m_stats.repeated += uint32_t(w);
        m_stats.signedSum += w * (shift / 16384);
        m_stats.magnitudeSum += w * int64_t(magnitude / 16384);
    } else {
        m_tally.Set(key, 1);
    }
    if (m_stats.jumps != 0 && m_stats.magnitudeSum != 0 && uint64_t(m_stats.repeated) * 256 / m_stats.jumps >= 192 &&
        uint64_t(std::llabs(m_stats.signedSum)) * 256 / uint64_t(m_stats.magnitudeSum) <= 128) {
        char16_t where[24];
        UInt64ToTextW(uint64_t(position), where, 10, 24);
        CAFmtArg a1, a2;
        a1.SetInt64(record.recordNumber, 0, kFmtSigned);
        a2.SetWStr(where, 0, 0, 0);
        TraceW2(0x2002, GetEngineText(kTextUnexpectedRecord), a1, a2);
    }
}

bool CSGNtfsFiles::ExtendLast(int64_t position, const SMftScanSummary& record, bool* open) noexcept
{
    *open = LastIsOpen();
    if (!*open) return false;
    SSENtfsFiles* last = WriterItem(Array().Count() - 1);
    const uint32_t r = record.recordSize;
    if (last->position + int64_t(last->size) != position || last->recordSize != r) return false;
    const int64_t n = record.recordNumber;
    const int64_t f = last->firstNumber;
    const int64_t count = int64_t(last->size / r);
    if (n != -1 && f != -1 && n != f + count) {
        const int64_t shift = int64_t(r) * n - int64_t(r) * f - int64_t(last->size);
        TallyJump(shift, record, position);
        return false;
    }
    if (!RoomFor(last->size, r)) return false;
    ScopedExclusiveLock exclusive(RWLock());
    if (n != -1) last->firstNumber = n - count;
    if (record.largestCluster > last->largestCluster) last->largestCluster = record.largestCluster;
    last->size += r;
    return true;
}

void CSGNtfsFiles::AddRecordData(SSENtfsFiles* run, uint32_t emptyBefore, const SMftScanSummary& record) noexcept
{
    ScopedExclusiveLock exclusive(RWLock());
    for (uint32_t i = 0; i < emptyBefore; ++i) AppendTo(&run->hashes, uint32_t(0));
    AppendTo(&run->hashes, record.Hash());
    if (record.indexAllocLcn != -1)
        AppendTo(&run->indexAllocs, SNtfsIdxAllocEntry{run->size / run->recordSize - 1, 0, record.indexAllocLcn});
    if ((record.flags & kFrFlagDirectory) == 0 && record.dataLcn >= 0 && record.dataLcn <= 0xFFFFFFFF)
        AppendTo(&run->fileClusters, uint32_t(record.dataLcn));
    if (record.labelLength > run->LabelLength()) {
        if (run->label == nullptr) run->label = new (std::nothrow) CADynArray<char16_t>;
        if (run->label != nullptr) {
            run->label->RemoveAll();
            run->label->InsertItems(record.label, 0, record.labelLength);
        }
    }
}

uint32_t CollectMftRecord(CSGNtfsFiles* group, int64_t position, const uint8_t* bytes, uint32_t available) noexcept
{
    if (group == nullptr) return 0;
    ScopedSpinLock writers(group->WritersLock());
    if (!group->m_parser.ParseForScan(bytes, available)) return 0;
    const SMftScanSummary& record = group->m_parser.Summary();
    bool open = false;
    uint32_t emptyBefore = 0;
    bool created = false;
    if (!group->ExtendLast(position, record, &open)) {
        const uint32_t s = record.recordSize != 0 ? record.recordSize : 1024;
        if (record.attributes == 0) {
            if (group->m_pendingLength != 0 && position == group->m_pendingPosition + group->m_pendingLength) {
                group->m_pendingLength += s;
            } else {
                group->m_pendingPosition = position;
                group->m_pendingLength = s;
            }
            return s / 512 * 512;
        }
        SSENtfsFiles run{};
        run.position = position;
        run.size = record.recordSize;
        run.recordSize = record.recordSize;
        run.firstNumber = record.recordNumber;
        run.largestCluster = record.largestCluster;
        // A new run that continues a full one keeps counting its numbers.
        if (run.firstNumber == -1 && open) {
            const SSENtfsFiles* last = group->WriterItem(group->Array().Count() - 1);
            if (last->firstNumber != -1 && last->position + int64_t(last->size) == position &&
                last->recordSize == record.recordSize)
                run.firstNumber = last->firstNumber + last->size / last->recordSize;
        }
        if (group->m_pendingLength != 0 && position == group->m_pendingPosition + group->m_pendingLength) {
            const int64_t b = group->m_pendingLength / int64_t(s);
            if (uint64_t(record.recordNumber) >= uint64_t(b) && RoomFor(run.size, uint64_t(group->m_pendingLength))) {
                run.position -= group->m_pendingLength;
                run.size += uint32_t(group->m_pendingLength);
                if (run.firstNumber != -1) run.firstNumber -= b;
                emptyBefore = uint32_t(b);
            }
        }
        group->AppendItem(run);
        created = true;
    }
    group->m_pendingLength = 0;
    if (group->LastIsOpen()) {
        SSENtfsFiles* last = group->WriterItem(group->Array().Count() - 1);
        group->AddRecordData(last, created ? emptyBefore : 0, record);
        if (!created) group->RecordChange(last->position, kScanChangeChanged);
    }
    return record.recordSize;
}

namespace {

// An index block's size and number, of a block whose first entry lies
// inside it: a stray "INDX" never makes the scan skip more than one block.
bool IndexBlockHeader(const uint8_t* bytes, uint32_t available, uint32_t* size, int64_t* vcn) noexcept
{
    if (bytes == nullptr || available < kIbMinimumSize) return false;
    const uint64_t e = uint64_t(Le32(bytes + kIbNode + kInEntriesOffset)) + kIbNode;
    const uint32_t count = Le16(bytes + kMsFixupCount);
    const uint64_t k = count >= 2 ? (uint64_t(count) - 1) * 512 : 512;
    if ((k & (k - 1)) != 0 || k < 512 || k > 65536 || e + kIeMinimumFileName > k || e + kIeMinimumFileName > available)
        return false;
    *size = uint32_t(k);
    *vcn = LeI64(bytes + kIbVcn);
    return true;
}

// The folder the block's first entry names, of a block that opens an item.
bool IndexBlockDirectory(const uint8_t* bytes, int64_t* directory) noexcept
{
    const uint8_t* entry = bytes + Le32(bytes + kIbNode + kInEntriesOffset) + kIbNode;
    if (Le16(entry + kIeKeyLength) < kFnName || (entry[kIeFlags] & 0x2) != 0) return false;
    *directory = int64_t(uint64_t(Le16(entry + kIeKey + kFnParentHigh)) << 32 | Le32(entry + kIeKey + kFnParent));
    return true;
}

}  // namespace

uint32_t CollectIndexBlock(CSGNtfsDiskIdxAllocs* group, int64_t position, const uint8_t* bytes,
                           uint32_t available) noexcept
{
    uint32_t k = 0;
    int64_t vcn = 0;
    if (group == nullptr || !IndexBlockHeader(bytes, available, &k, &vcn)) return 0;
    ScopedSpinLock writers(group->WritersLock());
    const uint32_t n = group->Array().Count();
    const int32_t boundary = group->GetRunBoundary();
    if (n > 0 && (boundary < 0 || uint32_t(boundary) < n)) {
        CSENtfsDiskIdxAlloc* last = group->WriterItem(n - 1);
        if (last->position + int64_t(last->size) == position && uint64_t(last->vcn) + last->size / k == uint64_t(vcn) &&
            uint64_t(last->size) + k <= UINT32_MAX) {
            {
                ScopedExclusiveLock exclusive(group->RWLock());
                last->size += k;
            }
            group->RecordChange(last->position, kScanChangeChanged);
            return k;
        }
    }
    int64_t directory = 0;
    if (!IndexBlockDirectory(bytes, &directory)) return 0;
    group->AppendItem(CSENtfsDiskIdxAlloc{position, vcn, directory, k, 0});
    return k;
}

uint32_t CollectBootSector(CSGNtfsParts* group, int64_t position, const uint8_t* bytes, uint32_t available) noexcept
{
    if (group == nullptr) return 0;
    CSENtfsPart item{};
    if (!TestNtfsBootSector(bytes, available, &item.params)) return 0;
    item.position = position;
    ScopedSpinLock writers(group->WritersLock());
    group->AppendItem(item);
    return 512;
}

namespace {

// Every NTFS item stands on its own bytes: a run's first record, a run's
// first index block and a boot sector are read again as the scan read them.
bool NtfsItemSound(CScanGroupInt*, uint32_t) noexcept { return true; }

bool MftRunSame(CScanGroupInt* group, uint32_t index, const uint8_t* bytes, uint32_t length) noexcept
{
    auto* files = dynamic_cast<CSGNtfsFiles*>(group);
    SSENtfsFiles run{};
    if (files == nullptr || !files->ItemAt(index, &run) || length < 4 || Le32(bytes) != kSigFile) return false;
    auto* parser = new (std::nothrow) CMftRecScanParser;
    if (parser == nullptr) return true;  // nothing to compare with: it decides nothing
    bool same = parser->ParseForScan(bytes, length);
    if (same) {
        const SMftScanSummary& record = parser->Summary();
        same = record.recordSize == run.recordSize && (run.HashCount() == 0 || (*run.hashes)[0] == record.Hash());
    }
    delete parser;
    return same;
}

bool IndexRunSame(CScanGroupInt* group, uint32_t index, const uint8_t* bytes, uint32_t length) noexcept
{
    auto* blocks = dynamic_cast<CSGNtfsDiskIdxAllocs*>(group);
    CSENtfsDiskIdxAlloc item{};
    uint32_t size = 0;
    int64_t vcn = 0, directory = 0;
    return blocks != nullptr && blocks->ItemAt(index, &item) && length >= 4 && Le32(bytes) == kSigIndx &&
           IndexBlockHeader(bytes, length, &size, &vcn) && IndexBlockDirectory(bytes, &directory) && vcn == item.vcn &&
           directory == item.directory && item.size % size == 0;
}

bool NtfsBootSame(CScanGroupInt* group, uint32_t index, const uint8_t* bytes, uint32_t length) noexcept
{
    auto* parts = dynamic_cast<CSGNtfsParts*>(group);
    CSENtfsPart item{};
    SNtfsParams p;
    if (parts == nullptr || !parts->ItemAt(index, &item) || !TestNtfsBootSector(bytes, length, &p)) return false;
    const SNtfsParams& q = item.params;
    return p.clusterSize == q.clusterSize && p.mftRecordSize == q.mftRecordSize && p.mftPosition == q.mftPosition &&
           p.mftMirrorPosition == q.mftMirrorPosition && p.indexBlockSize == q.indexBlockSize &&
           p.sectorSize == q.sectorSize && p.volumeSize == q.volumeSize;
}

}  // namespace

void RegisterNtfsScanIdentityChecks() noexcept
{
    SetScanItemIdentityCheck(kNtfsFilesGroupId, ScanItemIdentityCheck{&NtfsItemSound, &MftRunSame});
    SetScanItemIdentityCheck(kNtfsIdxAllocsGroupId, ScanItemIdentityCheck{&NtfsItemSound, &IndexRunSame});
    SetScanItemIdentityCheck(kNtfsPartsGroupId, ScanItemIdentityCheck{&NtfsItemSound, &NtfsBootSame});
}
