// Inner loops: every sector a scan reads passes through the pretests here.
#include "engine/fat/fat_scanners.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/fat/fat_boot_sector.h"
#include "engine/fat/fat_bytes.h"
#include "engine/runtime/text_conversion.h"
#include "engine/scan/scan_source_check.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kFat12Hit = 1536;
constexpr uint32_t kListCapacity = 256;
constexpr int32_t kFatHitQuality = -100;

// Whether the group's last item belongs to the run a scan appends to.
template <class Group>
bool LastInCurrentRun(Group& group, uint32_t count) noexcept
{
    const int32_t boundary = group.GetRunBoundary();
    return boundary < 0 || uint32_t(boundary) <= count - 1;
}

// The FAT evaluation of one sector with the scanner's floor: a FAT hit
// (the evaluator then holds its counters, label and file clusters), an
// exFAT candidate (the FAT score is below the floor and the exFAT
// pre-check does not refuse it), or nothing (no slot in use, or both
// refuse). It depends on the sector's bytes alone, so the pretest can
// answer it ahead, on another thread, with an evaluator of its own.
uint8_t ClassifyDirSector(CFatDirQuality& fat, const uint8_t* data, uint8_t* label, CClusterList* files) noexcept
{
    // A zero sector holds no slot in use, which the evaluation finds slot by
    // slot.
    if (fat_bytes::AllZero(data, kSector)) return kFatDirPretestNothing;
    // Most sectors of noise are left by the evaluation's first pass, every
    // slot in use: that pass alone answers them, the exFAT pre-check too.
    bool exFatRefused = false;
    if (fat.RefusesNamedSlots(data, kSector, kFatHitQuality, &exFatRefused))
        return exFatRefused ? kFatDirPretestNothing : kFatDirPretestExFat;
    const bool scored =
        fat.EvaluateAtLeast(data, kSector, kFatHitQuality, false, label, files, kListCapacity, nullptr, 0);
    if (fat.Counters().entries == 0) return kFatDirPretestNothing;  // nothing in use: exFAT is not tried either
    if (scored && fat.Quality() >= kFatHitQuality) return kFatDirPretestFat;
    return CFatDirQuality::ExFatFastRefuses(data, kSector) ? kFatDirPretestNothing : kFatDirPretestExFat;
}

// The directory pretest: the FAT part of the directory test, whose
// evaluator starts afresh at every sector. The exFAT part carries its
// entry-set state from sector to sector and stays with the scanner; so do
// the FAT hits, which the scanner evaluates again for their label and
// clusters (they are rare: a sector of a real directory). The boot test
// reads at most the sector's first 113 bytes, so its refusals are
// answered too; the scanner parses again the boot records it takes.
class CFatDirPretest final : public CRSectorPretest {
public:
    explicit CFatDirPretest(const CFatDirQuality& fat) noexcept : m_fat(fat) {}
    void Test(const uint8_t* data, uint32_t sectors, uint8_t* answers) noexcept override
    {
        for (uint32_t k = 0; k < sectors; ++k) {
            const uint8_t* sector = data + size_t(k) * kSector;
            SFatParams params;
            answers[k] =
                uint8_t(ClassifyDirSector(m_fat, sector, nullptr, nullptr) |
                        (ParseFatBootSector(&params, CBufRef(sector, kSector), true) ? 0 : kFatBootPretestNone));
        }
    }

private:
    CFatDirQuality m_fat;
};

// The table pretest: the first test of the table scanner, over the
// sector's 512 bytes, refuses most sectors; the scanner tests again only
// the sectors it takes (their FAT12 test reads 1536 bytes, and the
// scanner needs the piece's numbers).
class CFatTablePretest final : public CRSectorPretest {
public:
    void Test(const uint8_t* data, uint32_t sectors, uint8_t* answers) noexcept override
    {
        for (uint32_t k = 0; k < sectors; ++k) {
            const uint8_t* sector = data + size_t(k) * kSector;
            answers[k] = !FatSectorQuickRefused(sector) && TestFatPiece(&m_result, sector, kSector, true)
                             ? kFatTablePretestPiece
                             : kFatTablePretestNothing;
        }
    }

private:
    SFatPieceResult m_result;
};

// The floor of a directory sector's score that opens an item.
constexpr int32_t kFatDirItemQuality = -10;

bool FatDirSound(CScanGroupInt* group, uint32_t index) noexcept
{
    auto* dirs = dynamic_cast<CSGFatDirs*>(group);
    CSEFatDir item{};
    return dirs != nullptr && dirs->ItemAt(index, &item) && item.bits == 32 && item.size >= kSector;
}

bool FatDirSame(CScanGroupInt* group, uint32_t index, const uint8_t* bytes, uint32_t length) noexcept
{
    auto* dirs = dynamic_cast<CSGFatDirs*>(group);
    CSEFatDir item{};
    if (dirs == nullptr || !dirs->ItemAt(index, &item) || length < kSector) return false;
    CFatDirQuality fat(32, 0x0FFFFFFF, true);
    uint8_t label[kFatLabelOutSize] = {};
    if (ClassifyDirSector(fat, bytes, label, nullptr) != kFatDirPretestFat || fat.Quality() < kFatDirItemQuality)
        return false;
    const SFatDirCounters& c = fat.Counters();
    const uint32_t self = c.dotRecorded && c.dotOffset == 0 ? c.dotCluster : 0;
    return self == item.selfCluster;
}

bool FatPartSound(CScanGroupInt* group, uint32_t) noexcept { return dynamic_cast<CSGFatParts*>(group) != nullptr; }

bool FatPartSame(CScanGroupInt* group, uint32_t index, const uint8_t* bytes, uint32_t length) noexcept
{
    auto* parts = dynamic_cast<CSGFatParts*>(group);
    CSEFatPart item{};
    SFatParams params;
    if (parts == nullptr || !parts->ItemAt(index, &item) || !ParseFatBootSector(&params, CBufRef(bytes, length), true))
        return false;
    uint8_t stored[kFatParamsSize] = {};
    WriteFatParams(params, true, stored, kFatParamsSize);
    return std::memcmp(stored, item.params, kFatParamsSize) == 0;
}

bool AppendList(CClusterList** target, const CClusterList& source) noexcept
{
    if (source.Count() == 0) return true;
    if (*target == nullptr) {
        *target = new (std::nothrow) CClusterList;
        if (*target == nullptr) return false;
    }
    return (*target)->InsertItems(source.Items(), (*target)->Count(), source.Count());
}

}  // namespace

uint32_t FatLabelFromOutput(const uint8_t* output, char16_t* label) noexcept
{
    const uint32_t room = kFatLabelOutSize - kFatLabelOutText;
    const uint32_t length = output[kFatLabelOutLength] < room ? output[kFatLabelOutLength] : room;
    const uint8_t* text = output + kFatLabelOutText;
    uint32_t n = 0;
    if (output[kFatLabelOutKind] == kFatLabelOutUtf16) {
        n = length / 2;
        for (uint32_t i = 0; i < n; ++i) label[i] = char16_t(text[2 * i] | text[2 * i + 1] << 8);
    } else {
        uint32_t bytes = length;
        while (bytes > 0 && int8_t(text[bytes - 1]) <= 32) --bytes;
        for (uint32_t i = 0; i < bytes; ++i) {
            const char narrow = char(text[i]);
            char16_t unit = u'?';
            if (NarrowToWide(&narrow, 1, &unit, 1, kCodePageOem) != 1) unit = u'?';
            label[n++] = unit;
        }
    }
    while (n > 0 && label[n - 1] == 0) --n;
    return n;
}

bool CRFatScannerBase::Scan(int64_t position, const uint8_t* buffer, uint32_t length, uint32_t reserve) noexcept
{
    if (length < reserve) return false;
    const uint32_t end = length - reserve;
    const uint32_t start = ConsumeCarry(position, end);
    uint32_t offset = start;
    const uint8_t nothing = NothingAnswer();
    while (offset < end) {
        if (IsStopRequested()) return true;
        // The sectors the pretest found nothing in are passed by at once.
        const uint32_t passed = SectorsAnswered(position + offset, (end - offset + kSector - 1) / kSector, nothing);
        if (passed != 0) {
            offset += passed * kSector;
            continue;
        }
        TestSector(position + offset, buffer + offset, length - offset);
        offset += kSector;
    }
    SetCarry(position, end, offset);
    return true;
}

CRSectorPretest* CRFatScannerFat::CreatePretest() noexcept { return new (std::nothrow) CFatTablePretest; }

void CRFatScannerFat::TestSector(int64_t position, const uint8_t* data, uint32_t bytes) noexcept
{
    if (bytes < kSector || PretestAnswer(position) == kFatTablePretestNothing) return;
    // The test needs the sector and the scanner's own scratch only; the
    // writers' lock (which a save or a removal on another thread takes) is
    // taken for a sector that is recorded, not for every sector tested.
    SFatPieceResult& result = m_fats.test;
    if (!TestFatPiece(&result, data, kSector, true)) return;
    uint32_t hit = kSector;
    if (result.bits == 12) {
        if (bytes < kFat12Hit || !TestFatPiece(&result, data, kFat12Hit, false)) return;
        hit = kFat12Hit;
    }
    const uint32_t n = result.stats.examined;
    const uint32_t b = result.firstCluster;
    if (n == 0 || b % n != 0) return;
    const uint32_t sectors = hit / kSector;
    ScopedSpinLock writers(m_fats.WritersLock());
    const uint32_t count = m_fats.GetCount();
    if (count != 0 && LastInCurrentRun(m_fats, count)) {
        SSEFatFat* last = m_fats.WriterItem(count - 1);
        if (last != nullptr && last->position + int64_t(last->length) == position &&
            last->fatBits == int32_t(result.bits) && uint64_t(last->cluster) + last->clustNum == b) {
            ScopedExclusiveLock exclusive(m_fats.RWLock());
            last->length += hit;
            last->clustNum += n;
            last->entriesNum += sectors;
            m_fats.RecordChange(last->position, kScanChangeChanged);
            return;
        }
    }
    m_fats.AppendItem(SSEFatFat{position, hit, int32_t(result.bits), b, n, sectors, 0});
}

void CRFatScannerDirAndBootRec::TestSector(int64_t position, const uint8_t* data, uint32_t bytes) noexcept
{
    const uint8_t answer = PretestAnswer(position);
    if (bytes >= kSector) TestDirectory(position, data, answer & kFatDirPretestMask);
    if ((answer & kFatBootPretestNone) == 0) TestBoot(position, data, bytes);
}

CRSectorPretest* CRFatScannerDirAndBootRec::CreatePretest() noexcept
{
    return new (std::nothrow) CFatDirPretest(m_dirs.fatQuality);
}

void CRFatScannerDirAndBootRec::TestDirectory(int64_t position, const uint8_t* data, uint8_t answer) noexcept
{
    if (answer == kFatDirPretestNothing) return;
    // The evaluation uses the sector and the scanner's own scratch only:
    // the writers' lock is taken when something is to be recorded.
    uint8_t label[kFatLabelOutSize] = {};
    m_dirs.fileScratch.RemoveAll();
    m_dirs.dirScratch.RemoveAll();
    CFatDirQuality& fat = m_dirs.fatQuality;
    // Only a score of -100 or more makes a FAT hit: a sector sure to score
    // below that is left before its names are read. An exFAT candidate
    // that the pretest found is not evaluated as FAT again.
    if (answer != kFatDirPretestExFat) answer = ClassifyDirSector(fat, data, label, &m_dirs.fileScratch);
    if (answer == kFatDirPretestNothing) return;
    int32_t quality = 0;
    uint32_t bits = 32, self = 0, parent = 0, maxCluster = 0;
    if (answer == kFatDirPretestFat) {
        quality = fat.Quality();
        const SFatDirCounters& c = fat.Counters();
        self = c.dotRecorded && c.dotOffset == 0 ? c.dotCluster : 0;
        parent = c.dotDotRecorded ? c.dotDotCluster : 0;
        maxCluster = c.dotsInPlace == 2 ? c.maxCluster : 0;
    } else {
        std::memset(label, 0, sizeof label);
        m_dirs.fileScratch.RemoveAll();
        CFatDirQuality& exFat = m_dirs.exFatQuality;
        exFat.Evaluate(data, kSector, false, label, &m_dirs.fileScratch, kListCapacity, &m_dirs.dirScratch,
                       kListCapacity);
        quality = exFat.Quality();
        if (exFat.Counters().entries == 0 || quality < -100) return;
        bits = 64;
        maxCluster = exFat.Counters().maxCluster;
    }
    ScopedSpinLock writers(m_dirs.WritersLock());
    const uint32_t count = m_dirs.GetCount();
    if (count != 0 && self == 0 && LastInCurrentRun(m_dirs, count)) {
        CSEFatDir* last = m_dirs.WriterItem(count - 1);
        if (last != nullptr && last->position + int64_t(last->size) == position && last->bits == bits &&
            last->size <= UINT32_MAX - kSector) {
            ScopedExclusiveLock exclusive(m_dirs.RWLock());
            last->quality = int32_t((int64_t(last->quality) * last->size + int64_t(quality) * kSector) /
                                    (int64_t(last->size) + kSector));
            if (maxCluster > last->maxCluster) last->maxCluster = maxCluster;
            last->size += kSector;
            AppendList(&last->dirClust, m_dirs.dirScratch);
            AppendList(&last->fileClust, m_dirs.fileScratch);
            m_dirs.RecordChange(last->position, kScanChangeChanged);
            return;
        }
    }
    if (quality < kFatDirItemQuality) return;
    CSEFatDir item{};
    item.position = position;
    item.bits = bits;
    item.size = kSector;
    item.selfCluster = self;
    item.parentCluster = parent;
    item.maxCluster = maxCluster;
    item.quality = quality;
    if (!AppendList(&item.dirClust, m_dirs.dirScratch) || !AppendList(&item.fileClust, m_dirs.fileScratch)) {
        item.Release();
        return;
    }
    char16_t text[kFatLabelOutSize];
    const uint32_t units = label[kFatLabelOutLength] != 0 ? FatLabelFromOutput(label, text) : 0;
    if (units != 0) {
        item.label = static_cast<char16_t*>(std::malloc(units * 2));
        if (item.label != nullptr) {
            std::memcpy(item.label, text, units * 2);
            item.labelLength = units;
        }
    }
    if (!m_dirs.AppendItem(item)) item.Release();
}

void CRFatScannerDirAndBootRec::TestBoot(int64_t position, const uint8_t* data, uint32_t bytes) noexcept
{
    SFatParams params;
    if (!ParseFatBootSector(&params, CBufRef(data, bytes), true)) return;
    ScopedSpinLock writers(m_parts.WritersLock());
    CSEFatPart item{};
    WriteFatParams(params, true, item.params, kFatParamsSize);
    item.position = position;
    m_parts.AppendItem(item);
}

void RegisterFatScanIdentityChecks() noexcept
{
    SetScanItemIdentityCheck(kFatDirsGroupId, ScanItemIdentityCheck{&FatDirSound, &FatDirSame});
    SetScanItemIdentityCheck(kFatPartsGroupId, ScanItemIdentityCheck{&FatPartSound, &FatPartSame});
}
