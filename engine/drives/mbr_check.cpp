/*
 * Scores how far a sector's four partition entries stray from what a partition table can hold,
 * then turns the score into a yes or no. CheckMbrSector decodes the entries with ReadEntry, judges
 * each one alone and then in pairs for overlap, and leaves flags, entry count and points in an
 * MbrCheckResult. MbrSectorVerdict works from that result alone; a missing boot signature adds no
 * point until then.
 */
#include "engine/drives/mbr_check.h"

#include "engine/drives/partition_layouts.h"
#include "engine/runtime/byte_reader.h"

namespace {

struct Entry {
    uint8_t boot, startSector, startCylLow, type, endSector, endCylLow;
    uint32_t first, count;
    bool used;
};

Entry ReadEntry(const uint8_t* bytes) noexcept
{
    ByteReader r(bytes, kMbrEntrySize);
    Entry e{};
    r.Seek(kMbrEntryBoot);
    e.boot = r.ReadU8();
    r.Seek(kMbrEntryStartSector);
    e.startSector = r.ReadU8();
    r.Seek(kMbrEntryStartCylinder);
    e.startCylLow = r.ReadU8();
    r.Seek(kMbrEntryType);
    e.type = r.ReadU8();
    r.Seek(kMbrEntryEndSector);
    e.endSector = r.ReadU8();
    r.Seek(kMbrEntryEndCylinder);
    e.endCylLow = r.ReadU8();
    r.Seek(kMbrEntryFirstLba);
    e.first = r.ReadU32();
    r.Seek(kMbrEntrySectorCount);
    e.count = r.ReadU32();
    e.used = false;
    // Tests the raw bytes, since some of them, such as the CHS head numbers, are kept in no field.
    for (uint32_t i = 0; i < kMbrEntrySize; ++i) e.used = e.used || bytes[i] != 0;
    return e;
}

}  // namespace

bool CheckMbrSector(const uint8_t* data, uint32_t size, uint32_t diskSectors, MbrCheckResult* result) noexcept
{
    MbrCheckResult r{0, 0, 0};
    // Cleared before the input is tested, so a caller that gets false still finds zeros.
    if (result != nullptr) *result = r;
    if (data == nullptr || size < kMbrSectorSize) return false;
    Entry entries[kMbrEntryCount];
    for (uint32_t i = 0; i < kMbrEntryCount; ++i) {
        entries[i] = ReadEntry(data + kMbrTable + i * kMbrEntrySize);
        if (entries[i].used) ++r.entryCount;
    }
    ByteReader sector(data, kMbrSectorSize);
    sector.Seek(kMbrDiskSignature);
    const uint32_t diskSignature = sector.ReadU32();
    sector.Seek(kMbrBootSignature);
    if (sector.ReadU16() == kMbrBootSignatureValue) r.flags |= kMbrHasSignature;
    if (diskSignature != 0) r.flags |= kMbrHasDiskSignature;
    if (r.entryCount != 0) {
        for (const Entry& e : entries) {
            if (e.type == 0 && e.count != 0) ++r.errorPoints;
            if (e.type != 0 && e.count == 0) ++r.errorPoints;
            if (e.type == 0 && e.count == 0 && e.boot != 0) ++r.errorPoints;
            if (e.boot != 0 && e.boot != 0x80) ++r.errorPoints;
            if (e.count != 0) {
                if (e.first == 0) r.errorPoints += 3;
                // The low six bits are the CHS sector number, which counts from 1; the top two
                // belong to the cylinder.
                if ((e.startSector & 0x3F) == 0) r.errorPoints += 2;
                if ((e.endSector & 0x3F) == 0) r.errorPoints += 2;
            }
            // The sum is 32 bits wide and cannot pass 0xFFFFFFFF, so that bound turns the test
            // off.
            if (uint32_t(e.first + e.count) > diskSectors) r.errorPoints += 3;
            // Bits 6 and 7 of the sector byte become cylinder bits 8 and 9: 0xC1 with a low byte
            // of 0xFF gives 0x300 | 0xFF = 1023.
            const uint32_t startCyl = (uint32_t(e.startSector & 0xC0) << 2) | e.startCylLow;
            const uint32_t endCyl = (uint32_t(e.endSector & 0xC0) << 2) | e.endCylLow;
            if (endCyl < startCyl) r.errorPoints += 2;
        }
        for (uint32_t i = 0; i < 4; ++i) {
            for (uint32_t j = i + 1; j < 4; ++j) {
                const Entry& a = entries[i];
                const Entry& b = entries[j];
                // An entry repeated whole describes the same partition
                // again: it is listed once, not an overlap.
                if (a.type == 0 || b.type == 0 || (a.type == b.type && a.first == b.first && a.count == b.count))
                    continue;
                // Two ranges overlap when the later start lies before the earlier end. Sectors 100
                // to 149 and a start of 149 give 149 < 150, an overlap; a start of 150 only
                // touches. The ends are 64-bit so that they cannot wrap.
                const uint64_t lo = a.first > b.first ? a.first : b.first;
                const uint64_t endA = uint64_t(a.first) + a.count;
                const uint64_t endB = uint64_t(b.first) + b.count;
                if (lo < (endA < endB ? endA : endB)) r.errorPoints += 3;
            }
        }
    }
    if (result != nullptr) *result = r;
    return true;
}

bool MbrSectorVerdict(const MbrCheckResult& result, bool strict) noexcept
{
    if (result.entryCount == 0) return (result.flags & kMbrHasSignature) != 0;
    // One entry with 4 points and no signature makes 5, which passes; strict doubles it to 10,
    // which fails.
    uint64_t e = uint64_t(result.errorPoints) + ((result.flags & kMbrHasSignature) != 0 ? 0 : 1);
    if (strict) e *= 2;
    if (e > 9) return false;
    return e <= 9ull * result.entryCount;
}
