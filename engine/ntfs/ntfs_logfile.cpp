/*
 * Turns a $LogFile into per-record change lists and uses them to rebuild lost run lists.
 * CNtfsLogReader yields one log record per call of Next, whose pointers hold until the following
 * call. CNtfsLogFileSource drives a reader to the end inside its constructor, copying what it
 * files under an MFT record number, and afterwards answers lookups alone. RestoreRunList takes one
 * such list, replays it backwards with the undo data and forwards with the redo data, and writes
 * the better result into the attribute.
 */
#include "engine/ntfs/ntfs_logfile.h"

#include <cstring>
#include <new>

#include "engine/io/held_length.h"
#include "engine/runtime/byte_order.h"
#include "engine/ntfs/run_pair.h"
#include "engine/runtime/checked_math.h"

namespace {

constexpr uint32_t kDefaultPageSize = 4096;

// Rounds up to a multiple of 8, so 13 gives 16 and 16 stays 16. Callers widen a 32-bit length
// first, so adding 7 cannot wrap.
uint64_t RoundUp8(uint64_t v) noexcept { return (v + 7) & ~uint64_t(7); }

// Operations whose target position Build turns into an MFT record number. One match, in either the
// redo or the undo half, is enough to have the log record filed.
bool IsIndexingOperation(uint32_t op) noexcept
{
    switch (op) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 9:
    case 11:
    case 12:
    case 17:
    case 19:
        return true;
    default:
        return false;
    }
}

}  // namespace

// ---- Log reader ----

CNtfsLogReader::CNtfsLogReader(IRIO* log) noexcept
{
    // Without a log the cache stays null, and Next then returns false at once.
    if (log == nullptr) return;
    // The pages are those the log's allocation holds, not what its size
    // field claims: a data size of 2^63 over a few runs would otherwise be
    // walked page by page to the end of the 64-bit range.
    m_log = log;
    m_dataSize = HeldLength(log);
    if (m_dataSize <= 0) return;
    // Counted in default-size pages for now, because the real page size is known only after a
    // restart page has been read.
    m_pageCount = m_dataSize / kDefaultPageSize;
    m_cache = new (std::nothrow) CIoBlockCache(log, kDefaultPageSize, uint64_t(m_pageCount), 64);
    if (m_cache == nullptr) return;
    // The first restart page that passes the header check decides the format and page size; the
    // second is a fallback. If both fail, the 4096-byte pages and the old format stay in force and
    // the walk still goes ahead.
    for (uint64_t restart = 0; restart < 2; ++restart) {
        uint32_t status = 0, available = 0;
        uint8_t* page = m_cache->GetBlock(restart, &status, nullptr, &available);
        SFixupState state;
        if (page == nullptr ||
            !CheckMultiSectorHeader(&state, page, kDefaultPageSize, kSigRstr, kRpHeaderSize, kDefaultPageSize))
            continue;
        const int16_t minor = int16_t(Le16(page + kRpMinorVersion));
        const int16_t major = int16_t(Le16(page + kRpMajorVersion));
        // Version 1.0 is the old format; 1.1 and 2.0 both count as new, which turns on the
        // skipping of leading pages in Next.
        m_newFormat = major > 1 || (major == 1 && minor > 0);
        const uint32_t pageSize = Le32(page + kRpLogPageSize);
        // A size outside 513 to 65535 is ignored and the default kept. When it is taken, page
        // size, page count and cache block size must change together, since Next multiplies page
        // indexes by the size to get byte positions.
        if (pageSize > 512 && pageSize < 65536) {
            m_pageSize = pageSize;
            m_pageCount = m_dataSize / pageSize;
            m_cache->SetBlockSize(pageSize, uint64_t(m_pageCount));
        }
        break;
    }
}

CNtfsLogReader::~CNtfsLogReader() { delete m_cache; }

uint64_t CNtfsLogReader::Lsn() const noexcept { return m_record != nullptr ? Le64(m_record + kLrThisLsn) : 0; }
uint32_t CNtfsLogReader::RecordType() const noexcept
{
    return m_record != nullptr ? Le32(m_record + kLrRecordType) : 0;
}

uint8_t* CNtfsLogReader::ReadPage(int64_t pageIndex) noexcept
{
    uint32_t status = 0, available = 0;
    return m_cache->GetBlock(uint64_t(pageIndex), &status, nullptr, &available);
}

// Offset 0 and the null page pointer make Next load and check a page before using it. The LSN
// floor restarts because it orders records within one page. The spanning state is left alone, so a
// record being collected survives the step.
void CNtfsLogReader::NextPage() noexcept
{
    ++m_page;
    m_offset = 0;
    m_lsnFloor = 0;
    m_pageBytes = nullptr;
}

// Finishes a record that Next has placed in m_record: moves off a used-up page, checks the
// operation header and updates the marks for the wrap-around. The result is always true, so Next
// can return it directly.
bool CNtfsLogReader::Deliver() noexcept
{
    if (m_offset >= m_pageSize) NextPage();
    const uint32_t clientLength = Le32(m_record + kLrClientDataLength);
    m_client = nullptr;
    m_clientLength = clientLength;
    // ClientData is non-null only if the 36 header bytes are there and both the redo and undo
    // ranges end inside the client data. Build and the replay rely on this and read those ranges
    // without checking again.
    if (clientLength >= 36) {
        const uint8_t* c = m_record + kLogRecordHeaderSize;
        const uint64_t redoEnd = uint64_t(Le16(c + kLcRedoOffset)) + Le16(c + kLcRedoLength);
        const uint64_t undoEnd = uint64_t(Le16(c + kLcUndoOffset)) + Le16(c + kLcUndoLength);
        if (redoEnd <= clientLength && undoEnd <= clientLength) m_client = c;
    }
    if (Le32(m_record + kLrRecordType) != 0) {
        const uint64_t lsn = Le64(m_record + kLrThisLsn);
        // m_recordPage is the page the record began on, which m_page may have left by now. Pages
        // of the second lap are numbered from m_pageCount up, so records that begin there do not
        // move the latest LSN.
        if (m_recordPage < m_pageCount) m_latestLsn = lsn;
        if (m_firstLsn == 0) {
            m_firstLsn = lsn;
            m_firstPage = m_recordPage;
        }
    }
    return true;
}

// Loops until a record is complete or the pages run out. Each pass loads a page if needed, then
// either feeds a spanning record or tests the record at m_offset; whatever fails a test costs the
// rest of its page, not the whole walk.
bool CNtfsLogReader::Next() noexcept
{
    m_record = nullptr;
    m_client = nullptr;
    m_clientLength = 0;
    // Pages 0 and 1 are the restart pages, so a log of two pages or fewer has no record pages.
    if (m_cache == nullptr || m_pageCount <= 2) return false;
    const int64_t N = m_pageCount;
    for (;;) {
        int64_t end = N;
        // If the last record of the lap is older than the first one found, the log has wrapped,
        // and the pages before that first record are read again after the last page. With N = 100,
        // first page 5 and no skipped pages, end is 103, and m_page 100 to 102 read pages 2 to 4.
        // A record begun on page 99 can so be completed from page 2.
        if (m_firstLsn != 0 && m_firstPage > m_skippedTail + 2 && m_latestLsn != 0 && m_latestLsn < m_firstLsn)
            end = N + m_firstPage - m_skippedTail - 2;
        if (m_page >= end) return false;
        const int64_t readIndex = m_page < N ? m_page : m_skippedTail + 2 + (m_page - N);
        if (m_offset == 0 || m_pageBytes == nullptr) {
            // Pages no data stands behind (a sparse run, bytes never
            // written) hold no record: they are passed in one step, as
            // many as a run list states, up to the end of this lap.
            const int64_t left = end - m_page < N - readIndex ? end - m_page : N - readIndex;
            const int64_t hole = HoleLengthAt(m_log, readIndex * int64_t(m_pageSize), left * int64_t(m_pageSize));
            // A hole shorter than a page may have data behind it, so the page is read normally.
            // Otherwise whole pages are passed: a hole of 10000 bytes with 4096-byte pages skips
            // two, one by NextPage and one by the addition.
            if (hole >= int64_t(m_pageSize)) {
                NextPage();
                m_page += hole / m_pageSize - 1;
                m_neverWritten = 0;
                continue;
            }
            uint8_t* page = ReadPage(readIndex);
            if (page == nullptr) {
                NextPage();
                continue;
            }
            if (m_pageSize < kRpHeaderSize) return false;
            if (Le32(page + kMsSignature) == kLpNeverWritten) {
                // Up to eight never-written pages are stepped over; the ninth ends the walk. A
                // hole or a page with another signature starts the count again.
                if (++m_neverWritten > 8) return false;
                NextPage();
                continue;
            }
            m_neverWritten = 0;
            SFixupState state;
            // The fixups must be applied before any field past the header is used, because they
            // put back the bytes at the sector ends.
            if (!CheckMultiSectorHeader(&state, page, m_pageSize, kSigRcrd, kRpHeaderSize, m_pageSize) ||
                !ApplyFixups(&state, m_pageSize, m_pageSize, -1)) {
                NextPage();
                continue;
            }
            m_pageBytes = page;
            m_pageLastLsn = Le64(page + kLpLastLsn);
            m_nextFree = Le16(page + kLpNextRecord);
            m_pageLastEndLsn = Le64(page + kLpLastEndLsn);
            // Records begin after the fixup array, at the next multiple of 8: an array at 40 with
            // 9 entries of 2 bytes ends at 58, so the first record is at 64.
            m_offset = (uint32_t(state.offset) + 2u * state.count + 7) & ~7u;
        }
        uint8_t* page = m_pageBytes;
        // The rest of a spanning record comes first on the page, so it is taken before any record
        // header is looked for. When it ends here, m_offset stands just behind it and the next
        // call goes on from there in the same page.
        if (m_spanning) {
            const uint32_t missing = m_spanWant - m_spanHave;
            const uint32_t here = m_offset < m_pageSize ? m_pageSize - m_offset : 0;
            const uint32_t n = missing < here ? missing : here;
            std::memcpy(m_span.Items() + m_spanHave, page + m_offset, n);
            m_spanHave += n;
            m_offset += n;
            if (m_spanHave == m_spanWant) {
                m_spanning = false;
                m_record = m_span.Items();
                return Deliver();
            }
            NextPage();
            continue;
        }
        const uint64_t o = m_offset;
        if (o + kLogRecordHeaderSize > m_pageSize) {
            NextPage();
            continue;
        }
        // Counts leading pages of the new format to leave out. The test against m_skippedTail + 2
        // holds only for an unbroken run from page 2: if pages 2 and 3 match, the count is 2 and a
        // second lap starts at page 4.
        if (m_newFormat && m_pageLastEndLsn > m_pageLastLsn && m_page == m_skippedTail + 2) {
            ++m_skippedTail;
            NextPage();
            continue;
        }
        const uint8_t* record = page + o;
        const uint64_t lsn = Le64(record + kLrThisLsn);
        // A record counts as placed if it lies below the page's free space or its LSN fits between
        // the floor and the page's last LSN. Leftovers of earlier use beyond the free space
        // usually fail both.
        const bool placed = o < m_nextFree || (lsn <= m_pageLastLsn && lsn >= m_lsnFloor);
        // An LSN carries its own position: eight times its value, modulo the page size, must be
        // the offset. LSN 520 gives 4160, which in a 4096-byte page is offset 64. LSNs must also
        // rise within a page.
        if (!placed || (lsn * 8) % m_pageSize != o || lsn < m_lsnFloor) {
            NextPage();
            continue;
        }
        const uint64_t a = RoundUp8(Le32(record + kLrClientDataLength));
        m_recordPage = m_page;
        m_recordOffset = uint32_t(o);
        // The sum is 64-bit, so a client length near 4 GiB cannot wrap and look as if it fitted.
        if (o + kLogRecordHeaderSize + a > m_pageSize) {
            // A record that overruns its page without the goes-on bit has a length that cannot be
            // believed, so the rest of the page is dropped.
            if ((Le16(record + kLrFlags) & 1) == 0) {
                NextPage();
                continue;
            }
            m_lsnFloor = lsn + 1;
            const uint64_t total = kLogRecordHeaderSize + a;
            if (total > kMaxSpanningRecord) {
                NextPage();
                continue;
            }
            m_span.RemoveAll();
            if (!m_span.MakeRoom(0, uint32_t(total))) {
                NextPage();
                continue;
            }
            std::memset(m_span.Items(), 0, size_t(total));
            // The header was checked to fit on this page, so the first part has at least its 48
            // bytes, and the later pages supply client data only.
            const uint32_t here = uint32_t(m_pageSize - o);
            std::memcpy(m_span.Items(), record, here);
            m_spanHave = here;
            m_spanWant = uint32_t(total);
            m_spanning = true;
            NextPage();
            continue;
        }
        m_lsnFloor = lsn + 1;
        m_record = record;
        // Steps over the padded client data, which keeps m_offset a multiple of 8 for the next
        // header.
        m_offset = uint32_t(o + kLogRecordHeaderSize + a);
        return Deliver();
    }
}

// ---- Source ----

namespace {

struct LowWordRule {
    static uint32_t Hash(uint64_t key) noexcept { return uint32_t(key); }
    static bool Equal(uint64_t a, uint64_t b) noexcept { return a == b; }
};

}  // namespace

using LogIndexMap = CTHashMap<uint64_t, CADynArray<CNtfsLogFileSource::Entry>*>;

// The whole log is read here, so construction can take long and later calls do no I/O. Record size
// 0 must not reach Build, which divides by it; the source then stays empty but usable.
CNtfsLogFileSource::CNtfsLogFileSource(IRIO* log, uint32_t clusterSize, uint32_t recordSize,
                                       uint32_t sectorSize) noexcept
    : m_clusterSize(clusterSize)
{
    m_index = new (std::nothrow) LogIndexMap(7069, 10);
    if (m_index != nullptr && log != nullptr && recordSize != 0 && sectorSize != 0) Build(log, recordSize, sectorSize);
}

// Entry data and name values come from malloc and are freed one by one; the lists come from new
// and are deleted after their entries.
CNtfsLogFileSource::~CNtfsLogFileSource()
{
    if (m_index != nullptr) {
        HashMapPos position = kHashMapStart;
        uint64_t key = 0;
        while (CADynArray<Entry>** list = m_index->Next(position, &key)) {
            for (Entry& e : **list) std::free(e.data);
            delete *list;
        }
        delete m_index;
    }
    for (SLogNameItem& item : m_names) std::free(item.value);
}

// The list stays owned by the source. It no longer changes once the constructor is done, so entry
// pointers hold for the source's lifetime.
CADynArray<CNtfsLogFileSource::Entry>* CNtfsLogFileSource::ListOf(uint64_t recordNumber) noexcept
{
    if (m_index == nullptr) return nullptr;
    CADynArray<Entry>** list = m_index->Find(recordNumber);
    return list != nullptr ? *list : nullptr;
}

uint32_t CNtfsLogFileSource::EntryCount(uint64_t recordNumber) noexcept
{
    CADynArray<Entry>* list = ListOf(recordNumber);
    return list != nullptr ? list->Count() : 0;
}

void CNtfsLogFileSource::Build(IRIO* log, uint32_t recordSize, uint32_t sectorSize) noexcept
{
    CNtfsLogReader* reader = new (std::nothrow) CNtfsLogReader(log);
    if (reader == nullptr) return;
    while (reader->Next()) {
        const uint8_t* c = reader->ClientData();
        if (c == nullptr) continue;
        const uint32_t length = reader->ClientLength();
        const uint32_t redo = Le16(c + kLcRedoOp), undo = Le16(c + kLcUndoOp);
        int64_t key = -1;
        // A target VCN whose position leaves the 64-bit range names no
        // record: wrapped, it would file the entry under another one.
        uint64_t position = 0;
        // The target's byte position divided by the record size gives the record number. With
        // 4096-byte clusters, VCN 3, block 2, 512-byte sectors and 1024-byte records: 12288 + 1024
        // = 13312, record 13.
        if ((IsIndexingOperation(redo) || IsIndexingOperation(undo)) &&
            CheckedMul(uint64_t(m_clusterSize), Le64(c + kLcTargetVcn), &position) &&
            CheckedAdd(position, uint64_t(sectorSize) * Le16(c + kLcClusterBlock), &position))
            key = int64_t(position / recordSize);
        // Done before the key is tested, because the name in an index entry carries its own file
        // reference and needs no record number.
        CaptureNames(c, length, key);
        if (key == -1 || m_index == nullptr) continue;
        // A copy is needed: the client data lies in the reader's page or span buffer, which is
        // gone when the reader is deleted.
        Entry entry{reader->Lsn(), static_cast<uint8_t*>(std::malloc(length)), length};
        if (entry.data == nullptr) continue;
        std::memcpy(entry.data, c, length);
        CADynArray<Entry>** slot = m_index->Find(uint64_t(key));
        CADynArray<Entry>* list = slot != nullptr ? *slot : nullptr;
        if (list == nullptr) {
            list = new (std::nothrow) CADynArray<Entry>;
            // A new list that cannot be entered in the map has no owner, so it and the copied data
            // are released here and the log record is given up.
            if (list == nullptr || m_index->Set(uint64_t(key), list) == nullptr) {
                delete list;
                std::free(entry.data);
                continue;
            }
        }
        // Searches from the back, as records mostly arrive in rising LSN order. Equal LSNs keep
        // their order of arrival: a second 20 put into 10, 20, 30 lands behind the first.
        uint32_t at = list->Count();
        while (at > 0 && list->Items()[at - 1].lsn > entry.lsn) --at;
        // On success the list owns the data; on failure nobody does, so it is freed.
        if (!list->InsertItems(&entry, at, 1)) std::free(entry.data);
    }
    delete reader;
}

// Stores its own copy of the value. If memory runs out the name is dropped and the scan goes on.
void CNtfsLogFileSource::AddName(uint32_t origin, uint64_t reference, const uint8_t* value, uint32_t length) noexcept
{
    SLogNameItem item{origin, reference, static_cast<uint8_t*>(std::malloc(length)), length};
    if (item.value == nullptr) return;
    std::memcpy(item.value, value, length);
    if (!m_names.Append(item)) std::free(item.value);
}

// Looks at redo data alone: operation 14 brings an index entry with a file name as its key,
// operation 2 a file record image, of which directories are used. Each call adds at most one name.
void CNtfsLogFileSource::CaptureNames(const uint8_t* c, uint32_t length, int64_t key) noexcept
{
    const uint32_t redoOp = Le16(c + kLcRedoOp);
    const uint64_t redoOffset = Le16(c + kLcRedoOffset), redoLength = Le16(c + kLcRedoLength);
    if (redoLength == 0 || redoOffset + redoLength > length) return;
    const uint8_t* r = c + redoOffset;
    if (redoOp == 14) {
        if (redoLength < kIeMinimumFileName) return;
        const uint32_t entryLength = Le16(r + kIeLength), keyLength = Le16(r + kIeKeyLength);
        // The entry must fit the redo data, the key the entry, and the name the key. Names are
        // counted in 2-byte units, so a name of 5 needs kFnName + 10 bytes. Namespace 2 is passed
        // over.
        if (entryLength < kIeMinimumFileName || entryLength > redoLength || (r[kIeFlags] & 0x2) != 0 ||
            uint32_t(keyLength) + kIeKey > entryLength || keyLength < kFnName + 2u * r[kIeKey + kFnNameLength] ||
            r[kIeKey + kFnNamespace] == 2)
            return;
        // The record number is 48 bits wide, joined from 16 high and 32 low bits: high 1 and low 5
        // give 4294967301.
        AddName(1, uint64_t(Le16(r + kIeReferenceHigh)) << 32 | Le32(r + kIeReference), r + kIeKey, keyLength);
        return;
    }
    if (redoOp != 2 || redoLength < kFrShortHeaderSize || (Le16(r + kFrFlags) & kFrFlagDirectory) == 0) return;
    const uint64_t first = Le16(r + kFrFirstAttribute);
    if (first >= redoLength) return;
    const uint64_t inUse = Le32(r + kFrUsedSize);
    // The smaller of the bytes present and the used size bounds the walk, so a large used size
    // cannot lead past the redo data.
    uint64_t left = redoLength - first < inUse ? redoLength - first : inUse;
    const uint8_t* a = r + first;
    while (left >= kAhCommonSize) {
        const uint32_t type = Le32(a + kAhType), L = Le32(a + kAhLength);
        // The minimum length guarantees progress, since a length of 0 would loop forever, and the
        // upper bound keeps the next attribute inside the data.
        if (L < kAhCommonSize || L > left || type > kAttrTypeMax) return;
        if (a[kAhNonResident] == 0 && type == kAttrFileName && L >= kAhMinimumSize) {
            const uint64_t vl = Le32(a + kAhValueLength), vo = Le16(a + kAhValueOffset);
            // A value that fails these tests or has namespace 2 does not end the walk; a later
            // file-name attribute may still give the name.
            if (vl != 0 && vo + vl <= L && vl >= kFnName && vl >= kFnName + 2u * a[vo + kFnNameLength] &&
                a[vo + kFnNamespace] != 2) {
                AddName(0, uint64_t(key), a + vo, uint32_t(vl));
                return;
            }
        }
        a += L;
        left -= L;
    }
}

// ---- Run-list restoring ----

namespace {

// The attribute as it stands at one point of a replay.
struct AttrState {
    // Where the run list starts inside the attribute; it turns a logged offset into an index into
    // runs.
    uint16_t pairsOffset = 0;
    CADynArray<uint8_t> runs;
    int64_t sizes[4] = {};  // allocated, initialized, data, compressed
    // Clusters of all decoded pairs, sparse ones included.
    uint64_t totalClusters = 0;
    // Byte index in runs of the last pair, or -1 if that pair is sparse, the list is empty or a
    // pair is malformed.
    int64_t lastPair = -1;
};

// The best state a replay has passed through, kept because later steps may shrink or empty the
// list again.
struct AttrCopy {
    CADynArray<uint8_t> runs;
    int64_t sizes[4] = {};
    uint64_t totalClusters = 0;
    int64_t lastPair = -1;
};

// Decodes up to the end mark. Two 3-byte pairs of 4 and 6 clusters give total 10 and last pair 3.
// A malformed pair stops the count but keeps the clusters so far; the last pair becomes -1, so
// that RestoreRunList will not lengthen it.
void Recompute(uint8_t* runs, uint32_t length, uint64_t* total, int64_t* lastPair) noexcept
{
    *total = 0;
    *lastPair = -1;
    uint64_t at = 0;
    while (at < length) {
        SRunPair pair;
        const int8_t size = DecodeRunPair(SRunCursor{runs + at, length - at}, &pair);
        if (size == 0) return;
        if (size < 0 || pair.overLong || uint64_t(size) > length - at) {
            *lastPair = -1;
            return;
        }
        *total += pair.length;
        *lastPair = pair.sparse ? -1 : int64_t(at);
        at += uint64_t(size);
    }
}

// Ranks by clusters, then by initialized, allocated and data size; the compressed size is not
// compared. Full equality gives false, so the state already held wins a tie.
bool Better(uint64_t totalA, const int64_t* a, uint64_t totalB, const int64_t* b) noexcept
{
    if (totalA != totalB) return totalA > totalB;
    for (int i : {1, 0, 2}) {
        if (a[i] != b[i]) return a[i] > b[i];
    }
    return false;
}

bool SetRuns(CADynArray<uint8_t>* runs, const uint8_t* bytes, uint32_t length) noexcept
{
    runs->RemoveAll();
    return length == 0 || runs->InsertItems(bytes, 0, length);
}

void TakeBest(const AttrState& s, AttrCopy* best) noexcept
{
    if (!Better(s.totalClusters, s.sizes, best->totalClusters, best->sizes)) return;
    if (!SetRuns(&best->runs, s.runs.Items(), s.runs.Count())) return;
    std::memcpy(best->sizes, s.sizes, sizeof best->sizes);
    best->totalClusters = s.totalClusters;
    best->lastPair = s.lastPair;
}

// Carries out one logged change: operation 5 replaces the whole attribute, 9 overwrites part of
// the run list, 11 sets the sizes. Others leave the state as it is. After a change the state is
// offered to TakeBest.
void Apply(AttrState* s, AttrCopy* best, uint32_t op, uint32_t offset, const uint8_t* data, uint32_t length) noexcept
{
    if (length == 0) return;
    bool changed = false;
    if (op == 5) {
        if (length < kNonResidentMinimum || data[kAhNonResident] == 0) return;
        s->runs.RemoveAll();
        const uint64_t recordLength = Le32(data + kAhLength);
        // The attribute may claim more than was logged or be followed by other bytes, so the runs
        // end at the smaller length.
        const uint64_t e = length < recordLength ? length : recordLength;
        const uint16_t mo = Le16(data + kAhCommonSize + kNrPairsOffset);
        if (mo < e) SetRuns(&s->runs, data + mo, uint32_t(e - mo));
        s->pairsOffset = mo;
        s->sizes[0] = LeI64(data + kAhCommonSize + kNrAllocated);
        s->sizes[1] = LeI64(data + kAhCommonSize + kNrInitialized);
        s->sizes[2] = LeI64(data + kAhCommonSize + kNrDataSize);
        // The compressed size exists only if the header is long enough and the pairs begin behind
        // it; otherwise those bytes belong to the run list.
        s->sizes[3] = e >= kNonResidentWithCompressed && mo >= kNonResidentWithCompressed
                          ? LeI64(data + kAhCommonSize + kNrCompressed)
                          : 0;
        changed = true;
    } else if (op == 9) {
        // A change that starts before the run list touches the attribute header, not the pairs.
        if (offset < s->pairsOffset) return;
        const uint64_t at = offset - s->pairsOffset;
        const uint64_t end = at + length;
        if (end > kMaxSpanningRecord) return;
        // With pairs at 64, 4 bytes at offset 70 go to index 6 and end at 10; a list of 8 bytes
        // grows by 2. A gap is zeroed, and a zero byte ends the decoding there.
        if (end > s->runs.Count()) {
            const uint32_t old = s->runs.Count();
            if (!s->runs.MakeRoom(old, uint32_t(end - old))) return;
            std::memset(s->runs.Items() + old, 0, size_t(end - old));
        }
        std::memcpy(s->runs.Items() + at, data, length);
        changed = true;
    } else if (op == 11) {
        if (length < 24) return;
        const uint32_t n = length < 32 ? length : 32;
        uint8_t sizes[32] = {};
        std::memcpy(sizes, s->sizes, 32);
        std::memcpy(sizes, data, n);
        // The short form has no compressed size, so the earlier one is cleared.
        if (n < 32) std::memset(sizes + 24, 0, 8);
        std::memcpy(s->sizes, sizes, 32);
    } else {
        return;
    }
    // New sizes leave the pairs alone and need no decoding, yet they can still decide a tie in
    // TakeBest.
    if (changed) Recompute(s->runs.Items(), s->runs.Count(), &s->totalClusters, &s->lastPair);
    TakeBest(*s, best);
}

// Both the working state and the best copy start from the attribute as found, so a replayed state
// must beat it to be chosen.
void InitState(AttrState* s, AttrCopy* best, const SNtfsAttrDesc& d, const SNtfsNonResHeader& h) noexcept
{
    s->pairsOffset = h.pairsOffset;
    SetRuns(&s->runs, d.value, d.valueLength);
    s->sizes[0] = h.allocatedSize;
    s->sizes[1] = h.initializedSize;
    s->sizes[2] = h.dataSize;
    s->sizes[3] = h.pairsOffset >= kNonResidentWithCompressed ? h.compressedSize : 0;
    Recompute(s->runs.Items(), s->runs.Count(), &s->totalClusters, &s->lastPair);
    SetRuns(&best->runs, s->runs.Items(), s->runs.Count());
    std::memcpy(best->sizes, s->sizes, sizeof best->sizes);
    best->totalClusters = s->totalClusters;
    best->lastPair = s->lastPair;
}

// One half of a log record; data points into the entry and is not owned.
struct OpView {
    uint32_t op;
    uint32_t offset;  // within the attribute
    const uint8_t* data;
    uint32_t length;
};

// Needs no range checks, because Build stores only records whose redo and undo ranges the reader
// has verified.
OpView Redo(const CNtfsLogFileSource::Entry& e) noexcept
{
    const uint8_t* c = e.data;
    return OpView{Le16(c + kLcRedoOp), Le16(c + kLcAttributeOffset), c + Le16(c + kLcRedoOffset),
                  Le16(c + kLcRedoLength)};
}
OpView Undo(const CNtfsLogFileSource::Entry& e) noexcept
{
    const uint8_t* c = e.data;
    return OpView{Le16(c + kLcUndoOp), Le16(c + kLcAttributeOffset), c + Le16(c + kLcUndoOffset),
                  Le16(c + kLcUndoLength)};
}

}  // namespace

// Picks the stretch of log records that belongs to the attribute's latest life with run-list
// updates, replays it both ways and writes the winner. Every refusal comes before the first write
// to the attribute.
bool RestoreRunList(CNtfsLogFileSource* source, SNtfsAttrDesc* attribute, int64_t recordNumber,
                    uint32_t attributeOffset, uint32_t* room) noexcept
{
    if (source == nullptr || attribute == nullptr || room == nullptr || recordNumber < 0) return false;
    SNtfsNonResHeader h;
    if (!ReadNonResHeader(*attribute, &h) || attribute->valueLength == 0) return false;
    // A first byte other than 0 means that pairs are still there, so an attribute with data is
    // left alone.
    if (h.dataSize > 0 && attribute->value[0] != 0) return false;
    CADynArray<CNtfsLogFileSource::Entry>* list = source->ListOf(uint64_t(recordNumber));
    if (list == nullptr || list->Count() == 0) return false;
    const CNtfsLogFileSource::Entry* entries = list->Items();
    auto concerns = [&](const CNtfsLogFileSource::Entry& e) {
        return e.length >= kLcRecordOffset + sizeof(uint16_t) && Le16(e.data + kLcRecordOffset) == attributeOffset;
    };
    // Entries were stored only with a valid operation header (36 bytes).
    int64_t upper = int64_t(list->Count()) - 1, lower = 0;
    uint32_t updates = 0;
    // Walks from the newest record back. An operation 5 or 6 with no update after it moves the
    // upper end below itself; the first one met after an update becomes the lower end. For
    // operations 5, 9, 9, 6 at 0 to 3, the window is 0 to 2.
    for (int64_t i = upper; i >= 0; --i) {
        if (!concerns(entries[i])) continue;
        const uint32_t redo = Le16(entries[i].data + kLcRedoOp), undo = Le16(entries[i].data + kLcUndoOp);
        if (redo == 9 || undo == 9) ++updates;
        if (redo == 5 || undo == 5 || redo == 6 || undo == 6) {
            if (updates > 0) {
                lower = i;
                break;
            }
            upper = i - 1;
        }
    }
    if (updates == 0 || upper < lower) return false;
    AttrState undoState, redoState;
    AttrCopy undoBest, redoBest;
    InitState(&undoState, &undoBest, *attribute, h);
    InitState(&redoState, &redoBest, *attribute, h);
    // Undo data restores earlier states, so it must be applied newest first; the redo pass below
    // runs oldest first. Each has its own state, so neither disturbs the other.
    for (int64_t i = upper; i >= lower; --i) {
        if (!concerns(entries[i])) continue;
        const OpView v = Undo(entries[i]);
        Apply(&undoState, &undoBest, v.op, v.offset, v.data, v.length);
    }
    for (int64_t i = lower; i <= upper; ++i) {
        if (!concerns(entries[i])) continue;
        const OpView v = Redo(entries[i]);
        Apply(&redoState, &redoBest, v.op, v.offset, v.data, v.length);
    }
    // On a tie the undo result is taken.
    AttrCopy& chosen =
        Better(redoBest.totalClusters, redoBest.sizes, undoBest.totalClusters, undoBest.sizes) ? redoBest : undoBest;
    if (chosen.totalClusters == 0 || chosen.sizes[2] <= 0) return false;
    const uint32_t clusterSize = source->ClusterSize();
    const uint64_t b = clusterSize != 0 && chosen.sizes[0] > 0 ? uint64_t(chosen.sizes[0]) / clusterSize : 0;
    // If the allocated size calls for more clusters than the runs hold, the last run is
    // lengthened. With 4096-byte clusters, 65536 allocated bytes need 16; if the runs hold 12, a
    // last run of 5 becomes 9. A sparse last pair is left as it is.
    if (b > chosen.totalClusters && chosen.lastPair >= 0 && uint64_t(chosen.lastPair) < chosen.runs.Count()) {
        const uint64_t at = uint64_t(chosen.lastPair);
        SRunPair pair;
        const int8_t size = DecodeRunPair(SRunCursor{chosen.runs.Items() + at, chosen.runs.Count() - at}, &pair);
        if (size > 0 && !pair.overLong && !pair.sparse) {
            uint8_t encoded[24];
            const uint32_t n = EncodeRunPair(SRunWriteCursor{encoded, sizeof encoded}, pair.delta,
                                             pair.length + (b - chosen.totalClusters), false);
            if (n > 0) {
                // The longer run may need more bytes, as when a length of 100 becomes 300, so the
                // list is resized at the pair to keep what follows it.
                if (n > uint32_t(size)) {
                    chosen.runs.MakeRoom(uint32_t(at) + uint32_t(size), n - uint32_t(size));
                } else if (n < uint32_t(size)) {
                    chosen.runs.RemoveItems(uint32_t(at) + n, uint32_t(size) - n);
                }
                if (chosen.runs.Count() >= at + n) {
                    std::memcpy(chosen.runs.Items() + at, encoded, n);
                    chosen.totalClusters = b;
                }
            }
        }
    }
    const uint32_t length = chosen.runs.Count();
    // The last refusal: the attribute's buffer must hold the whole list, as a cut one would lose
    // clusters.
    if (length > *room) return false;
    std::memcpy(attribute->value, chosen.runs.Items(), length);
    // Clears the old bytes behind the list, where a zero also serves as its end mark.
    std::memset(attribute->value + length, 0, *room - length);
    uint8_t* nr = attribute->nonResHeader;
    PutLe64(nr + kNrAllocated, chosen.sizes[0]);
    PutLe64(nr + kNrDataSize, chosen.sizes[2]);
    PutLe64(nr + kNrInitialized, chosen.sizes[1]);
    // In a shorter header this field's place is taken by the pairs just written.
    if (h.pairsOffset >= kNonResidentWithCompressed && attribute->headerLength >= kNonResidentWithCompressed)
        PutLe64(nr + kNrCompressed, chosen.sizes[3]);
    // A last VCN above 0 is kept. Otherwise it is derived: 16 clusters from VCN 0 end at VCN 15.
    if (h.lastVcn <= 0) PutLe64(nr + kNrLastVcn, int64_t(chosen.totalClusters) + h.startVcn - 1);
    attribute->size = chosen.sizes[2];
    *room = length;
    return true;
}
