// The dynamic-disk (LDM) database: the private header, the configuration
// area's VMDB and VBLK blocks, and the records they carry.
//
// Everything here is outside data read from a possibly damaged disk: every
// size, offset and count is checked in 64-bit arithmetic, records too short
// for their fields are dropped, and nothing allocates more than a group's
// block count times its data bytes (both bounded by the configuration
// area). Records spread over several blocks are reassembled by group
// number; each record number of a group counts once, only blocks of the
// group's block size are taken, and the buffer starts cleared.
//
// The parsers hand each record to a sink; the partition scanner turns them
// into drive-array objects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/drives/partition_layouts.h"
#include "engine/runtime/dyn_array.h"

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (either case) into 16 bytes in text
// order; false for fewer than 36 characters, a bad digit or a missing dash.
bool ParseGuidText(const uint8_t* text, size_t length, uint8_t guid[16]) noexcept;

// The private header's fields (numbers in sectors).
struct LdmPrivateHeader {
    uint8_t diskGuidText[64];
    uint8_t hostGuidText[64];
    uint8_t groupGuidText[64];
    uint64_t logicalStart;
    uint64_t logicalSize;
    uint64_t configStart;
    uint64_t configSize;
};
constexpr uint32_t kLdmPrivateHeaderBytes = kLdmPhSize;
// False when the sector is shorter than the header or lacks "PRIVHEAD".
bool ParseLdmPrivateHeader(const uint8_t* sector, size_t length, LdmPrivateHeader* header) noexcept;

// Record types.
constexpr uint8_t kLdmRecordComponent = 0x32;
constexpr uint8_t kLdmRecordPartition = 0x33;
constexpr uint8_t kLdmRecordDisk = 0x34;
constexpr uint8_t kLdmRecordDiskGroup = 0x35;
constexpr uint8_t kLdmRecordDisk2 = 0x44;
constexpr uint8_t kLdmRecordDiskGroup2 = 0x45;
constexpr uint8_t kLdmRecordVolume = 0x51;

// One parsed record; only the fields of its type are meaningful.
struct LdmRecord {
    uint32_t head = 0;  // status, flags and type as one big-endian number
    uint8_t type = 0;
    uint32_t objectId = 0;
    char16_t name[256] = {};
    // Partition.
    uint64_t start = 0;
    uint64_t volumeOffset = 0;
    uint64_t size = 0;  // also the volume's
    uint32_t componentId = 0;
    uint32_t diskId = 0;
    uint32_t partitionIndex = 0;
    bool hasPartitionIndex = false;
    // Component.
    uint8_t componentType = 0;
    uint32_t children = 0;
    uint32_t volumeId = 0;
    bool hasStripe = false;
    uint32_t stripeSize = 0;
    uint32_t columns = 0;
    // Disk and volume.
    uint8_t guid[16] = {};
    uint8_t extra[256] = {};  // the disk's alternate name, the volume's drive hint
    uint32_t extraLength = 0;
    bool hasExtra = false;
    uint32_t volumeFlags = 0;
};

// Message ids of the walk and the record parsers.
constexpr uint32_t kTextLdmBlockSize = 46852;
constexpr uint32_t kTextLdmHeaderSize = 46853;
constexpr uint32_t kTextLdmUnknownEntry = 46854;
constexpr uint32_t kTextLdmComponentMismatch = 46855;
constexpr uint32_t kTextLdmUnknownComponent = 46856;

class LdmRecordSink {
public:
    // A record of a known object type, after its type-specific checks.
    virtual void OnRecord(const LdmRecord& record) noexcept = 0;
    // A message of the walk or of a record (text id, kind, the number for %1).
    virtual void OnMessage(uint32_t textId, uint32_t kind, uint32_t number) noexcept = 0;

protected:
    ~LdmRecordSink() = default;
};

// What a walk of a configuration area could not read: of each kind of
// record (volumes, components, partitions, disks) how many the VMDB counts
// and how many were read; the record slots, between the VMDB's header and
// its last slot, that hold no VBLK block of their place (another sequence
// number, or no signature); and the records some of whose blocks never
// came. A database damaged in part still gives the records it holds.
enum LdmRecordKind : uint32_t { kLdmKindVolume, kLdmKindComponent, kLdmKindPartition, kLdmKindDisk, kLdmKinds };
struct LdmDatabaseLoss {
    uint32_t expected[kLdmKinds] = {};
    uint32_t read[kLdmKinds] = {};
    uint32_t unreadableBlocks = 0;
    uint32_t unfinishedRecords = 0;
    uint32_t Lost(uint32_t kind) const noexcept
    {
        return kind < kLdmKinds && read[kind] < expected[kind] ? expected[kind] - read[kind] : 0;
    }
    bool Any() const noexcept;
};
static_assert(sizeof(LdmDatabaseLoss) == 40);

class LdmDatabase {
public:
    LdmDatabase() noexcept = default;
    ~LdmDatabase();
    LdmDatabase(const LdmDatabase&) = delete;
    LdmDatabase& operator=(const LdmDatabase&) = delete;

    // Drops the pending groups and resets the block sizes (each scan's start).
    void Reset() noexcept;

    // Walks a configuration area: VMDB blocks set the block and header
    // sizes, VBLK blocks are assembled. True when a record was completed.
    bool WalkConfiguration(const uint8_t* area, uint64_t size, LdmRecordSink* sink) noexcept;

    // One VBLK block of `length` bytes; true when it completed a record.
    // The sink may be null (records are then assembled but not parsed).
    bool AssembleVblk(const uint8_t* block, uint32_t length, uint64_t configSize, LdmRecordSink* sink) noexcept;

    uint32_t BlockSize() const noexcept { return m_blockSize; }
    uint32_t HeaderSize() const noexcept { return m_headerSize; }
    uint32_t PendingGroups() const noexcept { return m_groups.Count(); }
    // Of the last WalkConfiguration.
    const LdmDatabaseLoss& Loss() const noexcept { return m_loss; }

private:
    struct Group {
        uint32_t number;
        uint32_t blockCount;
        uint32_t received;
        uint32_t dataBytes;
        uint8_t* buffer;  // blockCount x dataBytes, from new[]
        uint8_t* seen;    // one flag per record number
    };
    void DropGroup(uint32_t index) noexcept;

    void ReadVmdbCounts(const uint8_t* vmdb, uint64_t length) noexcept;

    uint32_t m_blockSize = 128;
    uint32_t m_headerSize = 512;
    uint32_t m_slotCount = 0;  // of the VMDB last read, 0 when it gives none
    CADynArray<Group> m_groups;
    LdmDatabaseLoss m_loss;
};

// Parses one reassembled record and hands it to the sink; false when the
// record is too short for its head, id or name (or the name is empty).
bool ParseVblkRecord(const uint8_t* data, uint32_t length, LdmRecordSink* sink) noexcept;
