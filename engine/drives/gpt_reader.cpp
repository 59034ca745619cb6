#include "engine/drives/gpt_reader.h"

#include <cstring>

#include "engine/drives/mbr_fingerprint.h"
#include "engine/drives/partition_layouts.h"
#include "engine/runtime/aligned_buffer.h"
#include "engine/runtime/byte_reader.h"
#include "engine/runtime/text_packer.h"

const uint8_t kLdmMetadataTypeGuid[16] = {0xAA, 0xC8, 0x08, 0x58, 0x8F, 0x7E, 0xE0, 0x42,
                                          0x85, 0xD2, 0xE1, 0xE9, 0x04, 0x34, 0xCF, 0xB3};

namespace {

constexpr uint8_t kSignature[8] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};

uint32_t Crc32(const uint8_t* bytes, uint32_t count) noexcept
{
    Crc32State state;
    Crc32Init(&state, kCrc32Polynomial);
    Crc32Update(&state, bytes, count);
    return Crc32Final(&state);
}

struct HeaderFields {
    uint32_t headerSize;
    uint32_t headerCrc;
    uint64_t alternateLba;
    uint64_t entriesLba;
    uint32_t entryCount;
    uint32_t entrySize;
    uint32_t entriesCrc;
};

bool ParseHeader(const uint8_t* header, uint32_t sectorSize, HeaderFields* f) noexcept
{
    if (std::memcmp(header + kGptHeaderSignature, kSignature, kGptHeaderSignatureSize) != 0) return false;
    ByteReader r(header, sectorSize);
    r.Seek(kGptHeaderSize);
    f->headerSize = r.ReadU32();
    r.Seek(kGptHeaderCrc);
    f->headerCrc = r.ReadU32();
    r.Seek(kGptHeaderAlternateLba);
    f->alternateLba = r.ReadU64();
    r.Seek(kGptHeaderEntriesLba);
    f->entriesLba = r.ReadU64();
    r.Seek(kGptHeaderEntryCount);
    f->entryCount = r.ReadU32();
    r.Seek(kGptHeaderEntrySize);
    f->entrySize = r.ReadU32();
    r.Seek(kGptHeaderEntriesCrc);
    f->entriesCrc = r.ReadU32();
    return r.Ok() && f->headerSize >= kGptHeaderMinSize && f->headerSize <= kGptHeaderMaxSize &&
           f->headerSize <= sectorSize && f->entryCount <= kGptMaxEntries && f->entrySize >= kGptEntryMinSize &&
           f->entrySize <= kGptEntryMaxSize;
}

bool HeaderCrcMatches(const uint8_t* header, const HeaderFields& f) noexcept
{
    uint8_t copy[kGptHeaderMaxSize];
    std::memcpy(copy, header, f.headerSize);
    std::memset(copy + kGptHeaderCrc, 0, 4);
    return Crc32(copy, f.headerSize) == f.headerCrc;
}

void AddUnique(CADynArray<GptEntryRecord>& set, const GptEntryRecord& record) noexcept
{
    for (const GptEntryRecord& have : set)
        if (std::memcmp(&have, &record, sizeof record) == 0) return;
    set.Append(record);
}

GptEntryRecord ReadRecord(const uint8_t* bytes) noexcept
{
    static_assert(sizeof(GptEntryRecord::name) / sizeof(char16_t) == kGptEntryNameUnits);
    ByteReader r(bytes, kGptEntryMinSize);
    GptEntryRecord e{};
    r.Seek(kGptEntryTypeGuid);
    r.ReadBytes(e.typeGuid, kGuidSize);
    r.Seek(kGptEntryUniqueGuid);
    r.ReadBytes(e.uniqueGuid, kGuidSize);
    r.Seek(kGptEntryFirstLba);
    e.firstLba = r.ReadU64();
    r.Seek(kGptEntryLastLba);
    e.lastLba = r.ReadU64();
    r.Seek(kGptEntryAttributes);
    e.attributes = r.ReadU64();
    r.Seek(kGptEntryName);
    for (char16_t& c : e.name) c = char16_t(r.ReadU16());
    return e;
}

}  // namespace

void GptState::Reset() noexcept
{
    entries.RemoveAll();
    verified.RemoveAll();
    unverified.RemoveAll();
    std::memset(savedHeader, 0, sizeof savedHeader);
    haveSavedHeader = false;
    savedHeaderVerified = false;
    protectiveMbr = false;
    haveVerified = false;
}

bool ReadGptEntries(GptState& state, IRIO* io, int64_t position, uint32_t length, const uint8_t* header,
                    bool headerVerified) noexcept
{
    HeaderFields f{};
    if (io == nullptr || !ParseHeader(header, 512, &f)) return false;
    AlignedBuffer buffer(length, 4096);
    if (buffer.Size() != length || io->Read(buffer.Data(), position, length, nullptr) != length) return false;
    const uint64_t covered = uint64_t(f.entryCount) * f.entrySize;
    const bool arrayVerified =
        headerVerified && covered <= length && Crc32(buffer.Data(), uint32_t(covered)) == f.entriesCrc;
    if (arrayVerified && state.haveVerified) return true;  // an earlier copy verified: this one adds nothing
    CADynArray<GptEntryRecord>& target = arrayVerified ? state.verified : state.unverified;
    for (uint64_t i = 0; i < f.entryCount && (i + 1) * f.entrySize <= length; ++i)
        AddUnique(target, ReadRecord(buffer.Data() + i * f.entrySize));
    if (arrayVerified) state.haveVerified = true;
    return true;
}

bool ReadGptHeader(GptState& state, IRIO* io, int64_t position, LayoutRegions* regions) noexcept
{
    const uint32_t s = state.sectorSize;
    if (io == nullptr || s < 512 || position < 0) return false;
    const uint32_t readLength = position == 0 ? 2 * s : s;
    AlignedBuffer buffer(readLength, 4096);
    if (buffer.Size() != readLength || io->Read(buffer.Data(), position, readLength, nullptr) != readLength)
        return false;
    const uint8_t* header = buffer.Data();
    if (position == 0) {
        uint32_t end = 0;
        state.protectiveMbr = MbrSingleType(buffer.Data(), s, &end) == 0xEE;
        if (state.protectiveMbr && regions != nullptr) AppendRegion(*regions, 0, s, true);
        header = buffer.Data() + s;
    }
    HeaderFields f{};
    if (!ParseHeader(header, s, &f)) return false;
    const bool headerVerified = HeaderCrcMatches(header, f);
    if (!state.haveSavedHeader || (headerVerified && !state.savedHeaderVerified)) {
        std::memcpy(state.savedHeader, header, 512);
        state.haveSavedHeader = true;
        state.savedHeaderVerified = headerVerified;
    }
    const int64_t headerPosition = position == 0 ? int64_t(s) : position;
    if (regions != nullptr) AppendRegion(*regions, headerPosition, s, true);

    const uint64_t bytes = uint64_t(f.entrySize) * f.entryCount;
    const uint64_t length = (bytes + s - 1) / s * s;
    const int64_t driveSize = int64_t(state.driveSize);
    // Where the header says, when that lies inside the drive and clear of
    // the header itself; else where a table normally lies.
    int64_t arrayPosition = -1;
    if (f.entriesLba != 0 && f.entriesLba <= uint64_t(driveSize) / s) {
        const int64_t said = int64_t(f.entriesLba * s);
        const bool clear = said + int64_t(length) <= headerPosition || said >= headerPosition + int64_t(s);
        if (said > 0 && said + int64_t(length) <= driveSize && clear) arrayPosition = said;
    }
    if (arrayPosition < 0) arrayPosition = position == 0 ? 2 * int64_t(s) : position - int64_t(length);
    if (length != 0 && arrayPosition > 0 && arrayPosition + int64_t(length) <= driveSize) {
        ReadGptEntries(state, io, arrayPosition, uint32_t(length), header, headerVerified);
        if (regions != nullptr) AppendRegion(*regions, arrayPosition, int64_t(length), true);
    }
    return true;
}

void ReadGpt(GptState& state, IRIO* io, LayoutRegions* regions) noexcept
{
    const int64_t s = state.sectorSize;
    const int64_t size = int64_t(state.driveSize);
    ReadGptHeader(state, io, 0, regions);
    if (size > s) ReadGptHeader(state, io, size - s, regions);
    if (state.haveSavedHeader) {
        uint64_t lba = 0;
        ByteReader saved(state.savedHeader, sizeof state.savedHeader);
        saved.Seek(kGptHeaderAlternateLba);
        lba = saved.ReadU64();
        if (lba < uint64_t(size) / uint64_t(s)) {
            const int64_t alternate = int64_t(lba) * s;
            if (alternate > 0 && alternate < size && alternate != size - s)
                ReadGptHeader(state, io, alternate, regions);
        }
    }
    state.entries.RemoveAll();
    const CADynArray<GptEntryRecord>& chosen = state.haveVerified ? state.verified : state.unverified;
    for (const GptEntryRecord& record : chosen) state.entries.Append(record);
}
