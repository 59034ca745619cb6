#include "engine/drives/ldm_database.h"

#include <cstring>
#include <new>

#include "engine/runtime/byte_reader.h"
#include "platform/win32/code_pages.h"

namespace {

constexpr uint32_t kKindWarning = 0x1002;
constexpr uint32_t kKindError = 0x1004;
constexpr uint32_t kHeadStripeFlag = 0x1000;
constexpr uint32_t kHeadDriveHintFlag = 0x200;
constexpr uint32_t kVolumeFlagExtraNumber = 1u << 26;

int HexDigit(uint8_t c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A length byte n, then min(n, cap) big-endian bytes.
bool ReadVarNumber(ByteReader& r, uint32_t cap, uint64_t* value) noexcept
{
    if (!r.Has(1)) return false;
    uint32_t n = r.ReadU8();
    if (n > cap) n = cap;
    if (!r.Has(n)) return false;
    uint64_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v = (v << 8) | r.ReadU8();
    *value = v;
    return true;
}

bool ReadVar32(ByteReader& r, uint32_t* value) noexcept
{
    uint64_t v = 0;
    if (!ReadVarNumber(r, 4, &v)) return false;
    *value = uint32_t(v);
    return true;
}

// A length byte, then that many bytes (a view into the reader).
bool ReadVarString(ByteReader& r, const uint8_t** bytes, uint32_t* length) noexcept
{
    if (!r.Has(1)) return false;
    const uint32_t n = r.ReadU8();
    if (!r.Has(n)) return false;
    *bytes = r.ReadView(n);
    *length = n;
    return true;
}

bool SkipBytes(ByteReader& r, size_t n) noexcept { return r.Has(n) && r.Skip(n); }

bool SkipVarString(ByteReader& r) noexcept
{
    const uint8_t* bytes;
    uint32_t length;
    return ReadVarString(r, &bytes, &length);
}

bool ParsePartition(ByteReader& r, LdmRecord& record) noexcept
{
    uint64_t value = 0;
    if (!SkipBytes(r, 12) || !r.Has(16)) return false;
    record.start = r.ReadU64BE();
    record.volumeOffset = r.ReadU64BE();
    if (!ReadVarNumber(r, 8, &record.size) || !ReadVar32(r, &record.componentId) || !ReadVar32(r, &record.diskId))
        return false;
    if (r.Remaining() != 0 && ReadVarNumber(r, 4, &value)) {
        record.partitionIndex = uint32_t(value);
        record.hasPartitionIndex = true;
    }
    return true;
}

bool ParseComponent(ByteReader& r, LdmRecord& record, LdmRecordSink* sink) noexcept
{
    // The state string, with at least 6 bytes after its length byte.
    if (!r.Has(1)) return false;
    const uint32_t stateLength = r.ReadU8();
    if (!r.Has(6) || !SkipBytes(r, stateLength) || !r.Has(1)) return false;
    record.componentType = r.ReadU8();
    if (!SkipBytes(r, 4) || !ReadVar32(r, &record.children) || !SkipBytes(r, 16) || !ReadVar32(r, &record.volumeId) ||
        !SkipBytes(r, 1))
        return false;
    record.hasStripe = (record.head & kHeadStripeFlag) != 0;
    if (record.hasStripe && (!ReadVar32(r, &record.stripeSize) || !ReadVar32(r, &record.columns))) return false;
    if (record.hasStripe && record.componentType == 2) {
        sink->OnMessage(kTextLdmComponentMismatch, kKindWarning, 0);
        if (record.columns != 0) record.componentType = 1;
    }
    if (record.componentType < 1 || record.componentType > 3) {
        sink->OnMessage(kTextLdmUnknownComponent, kKindError, record.componentType);
        return false;
    }
    if (record.columns > record.children) record.children = record.columns;
    return true;
}

bool ParseDisk(ByteReader& r, LdmRecord& record) noexcept
{
    if (record.type == kLdmRecordDisk2) {
        if (!r.Has(kGuidSize)) return false;
        r.ReadBytes(record.guid, kGuidSize);
        return true;
    }
    const uint8_t* text;
    uint32_t length;
    if (!ReadVarString(r, &text, &length) || !ParseGuidText(text, length, record.guid)) return false;
    const uint8_t* alternate;
    uint32_t alternateLength;
    if (ReadVarString(r, &alternate, &alternateLength)) {
        std::memcpy(record.extra, alternate, alternateLength);
        record.extraLength = alternateLength;
        record.hasExtra = true;
        if (r.Remaining() >= kLdmDiskTailSize) r.Skip(kLdmDiskTailSize);
    }
    return true;
}

// The volume's drive hint, where the record's head says it has one; false
// when it has one that does not fit.
bool ReadDriveHint(ByteReader& r, LdmRecord& record) noexcept
{
    if ((record.head & kHeadDriveHintFlag) == 0) return true;
    const uint8_t* hint;
    uint32_t hintLength;
    if (!ReadVarString(r, &hint, &hintLength)) return false;
    std::memcpy(record.extra, hint, hintLength);
    record.extraLength = hintLength;
    record.hasExtra = true;
    return true;
}

bool ParseVolume(ByteReader& r, LdmRecord& record) noexcept
{
    uint64_t ignored = 0;
    if (!SkipVarString(r) || !SkipBytes(r, 15) || !r.Has(4)) return false;
    record.volumeFlags = r.ReadU32BE();
    if (!SkipBytes(r, 21) || !ReadVarNumber(r, 8, &record.size) || !SkipBytes(r, 5) || !r.Has(16)) return false;
    r.ReadBytes(record.guid, 16);
    // What follows the GUID says nothing of where the volume lies. Bit 26
    // of the flags is also the volume type 4 of a RAID-5 volume, which
    // Windows Server 2008 R2 writes with no number there: the hint alone
    // is read where the number and the hint do not both fit, and a volume
    // whose tail fits neither way is kept without its hint.
    const size_t tail = r.Position();
    if ((record.volumeFlags & kVolumeFlagExtraNumber) != 0) {
        if (ReadVarNumber(r, 8, &ignored) && ReadDriveHint(r, record)) return true;
        r.Seek(tail);
    }
    ReadDriveHint(r, record);
    return true;
}

// Counts the records of each kind the parsers hand on.
class CountingSink final : public LdmRecordSink {
public:
    CountingSink(LdmRecordSink* inner, LdmDatabaseLoss& loss) noexcept : m_inner(inner), m_loss(loss) {}
    void OnRecord(const LdmRecord& record) noexcept override
    {
        switch (record.type) {
        case kLdmRecordVolume:
            ++m_loss.read[kLdmKindVolume];
            break;
        case kLdmRecordComponent:
            ++m_loss.read[kLdmKindComponent];
            break;
        case kLdmRecordPartition:
            ++m_loss.read[kLdmKindPartition];
            break;
        case kLdmRecordDisk:
        case kLdmRecordDisk2:
            ++m_loss.read[kLdmKindDisk];
            break;
        default:
            break;
        }
        if (m_inner != nullptr) m_inner->OnRecord(record);
    }
    void OnMessage(uint32_t textId, uint32_t kind, uint32_t number) noexcept override
    {
        if (m_inner != nullptr) m_inner->OnMessage(textId, kind, number);
    }

private:
    LdmRecordSink* m_inner;
    LdmDatabaseLoss& m_loss;
};

}  // namespace

bool LdmDatabaseLoss::Any() const noexcept
{
    for (uint32_t kind = 0; kind < kLdmKinds; ++kind)
        if (Lost(kind) != 0) return true;
    return unreadableBlocks != 0 || unfinishedRecords != 0;
}

bool ParseGuidText(const uint8_t* text, size_t length, uint8_t guid[16]) noexcept
{
    if (text == nullptr || length < 36) return false;
    static const uint8_t kGroupDigits[] = {8, 4, 4, 4, 12};
    size_t at = 0;
    uint32_t out = 0;
    for (uint32_t group = 0; group < 5; ++group) {
        for (uint32_t i = 0; i < kGroupDigits[group]; i += 2) {
            const int high = HexDigit(text[at]);
            const int low = HexDigit(text[at + 1]);
            if (high < 0 || low < 0) return false;
            guid[out++] = uint8_t(high << 4 | low);
            at += 2;
        }
        if (group < 4 && text[at++] != '-') return false;
    }
    return true;
}

bool ParseLdmPrivateHeader(const uint8_t* sector, size_t length, LdmPrivateHeader* header) noexcept
{
    if (sector == nullptr || length < kLdmPrivateHeaderBytes ||
        std::memcmp(sector + kLdmPhSignature, "PRIVHEAD", kLdmSignatureSize) != 0)
        return false;
    ByteReader r(sector, length);
    r.Seek(kLdmPhDiskGuid);
    r.ReadBytes(header->diskGuidText, kLdmPhGuidTextSize);
    r.ReadBytes(header->hostGuidText, kLdmPhGuidTextSize);
    r.ReadBytes(header->groupGuidText, kLdmPhGuidTextSize);
    r.Seek(kLdmPhLogicalStart);
    header->logicalStart = r.ReadU64BE();
    header->logicalSize = r.ReadU64BE();
    header->configStart = r.ReadU64BE();
    header->configSize = r.ReadU64BE();
    return r.Ok();
}

bool ParseVblkRecord(const uint8_t* data, uint32_t length, LdmRecordSink* sink) noexcept
{
    if (data == nullptr || length < kLdmRecData || sink == nullptr) return false;
    ByteReader head(data, length);
    LdmRecord record;
    record.head = head.ReadU32BE();
    record.type = uint8_t(record.head);
    uint32_t dataLength = head.ReadU32BE();
    if (dataLength > length - kLdmRecData) dataLength = length - kLdmRecData;
    ByteReader r(data + kLdmRecData, dataLength);
    const uint8_t* name;
    uint32_t nameLength;
    if (!ReadVar32(r, &record.objectId) || !ReadVarString(r, &name, &nameLength) || nameLength == 0) return false;
    const int units =
        MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(name), int(nameLength), record.name, 255);
    if (units <= 0) return false;
    record.name[units] = 0;

    bool made = false;
    switch (record.type) {
    case kLdmRecordComponent:
        made = ParseComponent(r, record, sink);
        break;
    case kLdmRecordPartition:
        made = ParsePartition(r, record);
        break;
    case kLdmRecordDisk:
    case kLdmRecordDisk2:
        made = ParseDisk(r, record);
        break;
    case kLdmRecordVolume:
        made = ParseVolume(r, record);
        break;
    case kLdmRecordDiskGroup:
    case kLdmRecordDiskGroup2:
        return true;
    default:
        sink->OnMessage(kTextLdmUnknownEntry, kKindWarning, record.head);
        return true;
    }
    if (made) sink->OnRecord(record);
    return true;
}

LdmDatabase::~LdmDatabase() { Reset(); }

void LdmDatabase::DropGroup(uint32_t index) noexcept
{
    delete[] m_groups[index].buffer;
    delete[] m_groups[index].seen;
    m_groups.RemoveItems(index, 1);
}

void LdmDatabase::Reset() noexcept
{
    while (m_groups.Count() != 0) DropGroup(m_groups.Count() - 1);
    m_blockSize = 128;
    m_headerSize = 512;
}

bool LdmDatabase::AssembleVblk(const uint8_t* block, uint32_t length, uint64_t configSize, LdmRecordSink* sink) noexcept
{
    if (block == nullptr || length < kLdmVblkData || length > 0x10000) return false;
    ByteReader r(block, length);
    r.Seek(kLdmVblkGroup);
    const uint32_t group = r.ReadU32BE();
    const uint32_t record = r.ReadU16BE();
    uint64_t count = r.ReadU16BE();
    if (configSize / length < count) count = configSize / length;
    if (group == 0 || count == 0) return false;
    const uint32_t dataBytes = length - kLdmVblkData;
    if (count == 1) {
        if (sink != nullptr) ParseVblkRecord(block + kLdmVblkData, dataBytes, sink);
        return true;
    }
    uint32_t at = 0;
    while (at < m_groups.Count() && m_groups[at].number != group) ++at;
    if (at == m_groups.Count()) {
        Group fresh{group, uint32_t(count), 0, dataBytes, nullptr, nullptr};
        fresh.buffer = new (std::nothrow) uint8_t[size_t(count) * dataBytes]();
        fresh.seen = new (std::nothrow) uint8_t[size_t(count)]();
        if (fresh.buffer == nullptr || fresh.seen == nullptr || !m_groups.Append(fresh)) {
            delete[] fresh.buffer;
            delete[] fresh.seen;
            return false;
        }
    }
    Group& g = m_groups[at];
    // A block under another block size, a record number past the group or
    // one received before is not part of this group's record.
    if (g.dataBytes != dataBytes || record >= g.blockCount || g.seen[record] != 0) return false;
    std::memcpy(g.buffer + size_t(record) * g.dataBytes, block + kLdmVblkData, g.dataBytes);
    g.seen[record] = 1;
    if (++g.received < g.blockCount) return false;
    if (sink != nullptr) ParseVblkRecord(g.buffer, uint32_t(uint64_t(g.blockCount) * g.dataBytes), sink);
    DropGroup(at);
    return true;
}

void LdmDatabase::ReadVmdbCounts(const uint8_t* vmdb, uint64_t length) noexcept
{
    m_slotCount = 0;
    if (length < kLdmVmdbCountsEnd) return;
    ByteReader r(vmdb, kLdmVmdbCountsEnd);
    r.Seek(kLdmVmdbSlotCount);
    m_slotCount = r.ReadU32BE();
    r.Seek(kLdmVmdbVolumeCount);
    m_loss.expected[kLdmKindVolume] = r.ReadU32BE();
    r.Seek(kLdmVmdbComponentCount);
    m_loss.expected[kLdmKindComponent] = r.ReadU32BE();
    r.Seek(kLdmVmdbPartitionCount);
    m_loss.expected[kLdmKindPartition] = r.ReadU32BE();
    r.Seek(kLdmVmdbDiskCount);
    m_loss.expected[kLdmKindDisk] = r.ReadU32BE();
}

bool LdmDatabase::WalkConfiguration(const uint8_t* area, uint64_t size, LdmRecordSink* outer) noexcept
{
    if (area == nullptr) return false;
    m_loss = LdmDatabaseLoss();
    m_slotCount = 0;
    CountingSink counting(outer, m_loss);
    LdmRecordSink* sink = &counting;
    const uint32_t pendingBefore = m_groups.Count();
    bool found = false;
    uint64_t c = 0;
    uint64_t vmdbAt = 0;  // where the VMDB read last lies, its slots counted from there
    while (c + m_blockSize <= size) {
        const uint8_t* at = area + c;
        if (std::memcmp(at + kLdmVmdbSignature, "VMDB", kLdmBlockSignatureSize) == 0 &&
            m_blockSize >= kLdmVmdbMinSize) {
            vmdbAt = c;
            ByteReader r(at, m_blockSize);
            r.Seek(kLdmVmdbBlockSize);
            const uint32_t blockSize = r.ReadU32BE();
            const uint32_t headerSize = r.ReadU32BE();
            if (blockSize >= 64 && blockSize <= 256)
                m_blockSize = blockSize;
            else if (sink != nullptr)
                sink->OnMessage(kTextLdmBlockSize, kKindWarning, blockSize);
            if (headerSize >= 256 && headerSize <= 1024)
                m_headerSize = headerSize;
            else if (sink != nullptr)
                sink->OnMessage(kTextLdmHeaderSize, kKindWarning, headerSize);
            ReadVmdbCounts(at, size - c);
            c += m_headerSize - m_blockSize;
            if (c + m_blockSize > size) break;
            at = area + c;
        }
        // A record slot after the VMDB's header and before its last slot
        // holds the VBLK block of its place; anything else there is a block
        // that cannot be read. (The walk's first look lies inside the
        // header.)
        const bool vblk = std::memcmp(at + kLdmVblkSignature, "VBLK", kLdmBlockSignatureSize) == 0;
        const uint64_t slot = (c - vmdbAt) / m_blockSize;
        if (c - vmdbAt >= m_headerSize && slot < m_slotCount) {
            ByteReader r(at, m_blockSize);
            r.Seek(kLdmVblkSequence);
            if (!vblk || r.ReadU32BE() != slot) ++m_loss.unreadableBlocks;
        }
        if (vblk && AssembleVblk(at, m_blockSize, size, sink)) found = true;
        c += m_blockSize;
    }
    if (m_groups.Count() > pendingBefore) m_loss.unfinishedRecords = m_groups.Count() - pendingBefore;
    return found;
}
