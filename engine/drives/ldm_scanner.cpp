// CRLdmScanner: the scanner of dynamic disks. It finds the private header
// at the end of the disk (or of a GPT disk's LDM metadata partition),
// stores the disk's dynamic-disk identity on the drive, walks the
// configuration area and turns the database's disk, partition, component
// and volume records into drive-array objects of one disk group, matched
// with the objects of earlier scans through a CRLDMPartLocator.
#include <cstring>
#include <mutex>
#include <new>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_relations.h"
#include "engine/drives/gpt_reader.h"
#include "engine/drives/ldm_database.h"
#include "engine/drives/mbr_fingerprint.h"
#include "engine/drives/partition_scanner.h"
#include "engine/drives/raid_io_factory.h"
#include "engine/io/virtual_object_io.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/aligned_buffer.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/positional_format.h"

namespace {

constexpr uint32_t kTextStartPastEnd = 46849;   // "LDM disk start is greater than actual disk size, aborting"
constexpr uint32_t kTextSizePastEnd = 46850;    // "LDM disk size is greater than actual disk size, adjusting"
constexpr uint32_t kTextConfigOverlap = 46851;  // "... Using default configuration area"
constexpr uint32_t kKindWarning = 0x1002;
constexpr uint32_t kKindError = 0x1004;

constexpr uint64_t kMiB = 0x100000;
// Upper limit for the configuration area the private header may name. Together with the 1 MiB
// default it keeps m_configSize small enough for the 32-bit casts made when the area is read.
constexpr uint64_t kMaxConfigSize = 0x200000;
constexpr uint8_t kMbrTypeLdm = 0x42;

// Flags stored with an id to say which side of a link it describes. A partition stores its
// component's id as kRelParent and the component stores its own id under the same info as
// kRelEqual, so equal values join the two; the component and its volume are joined the same way
// through DI_LDM_VOL_ID.
constexpr uint32_t kRelParent = 0x8;
constexpr uint32_t kRelEqual = 0x4;
constexpr uint32_t kRelChild = 0x2;

constexpr int32_t kRaidStriped = 0;
constexpr int32_t kRaidParity = 2;
// Block size in bytes (64 KiB) that striped and parity components start with, until MakeComponent
// finds a usable stripe size in the record.
constexpr uint32_t kRaidBlockSize = 0x10000;

bool AllZero(const uint8_t* bytes, uint32_t n) noexcept
{
    for (uint32_t i = 0; i < n; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// sectors x sector size, false when it leaves the signed 64-bit range.
bool SectorsToBytes(uint64_t sectors, uint32_t sectorSize, int64_t* bytes) noexcept
{
    // Dividing the limit instead of multiplying first means the product can't wrap. With 512-byte
    // sectors the largest accepted count is 18014398509481983; one more would be 2^63 bytes. The
    // zero test must come first because it guards the division. On failure *bytes keeps its old
    // value.
    if (sectorSize == 0 || sectors > uint64_t(INT64_MAX) / sectorSize) return false;
    *bytes = int64_t(sectors * sectorSize);
    return true;
}

// The cast is there because CBufRef takes a non-const pointer. Callers pass null and 0 for infos
// that carry no data, such as DI_PAR_USE_POS.
bool SetBytes(IRInfosRW* infos, InfoId id, const void* bytes, uint32_t length, uint32_t flags = 0) noexcept
{
    return infos->SetInfo(id, CBufRef(const_cast<void*>(bytes), length), flags, 0);
}

// The object is its own record sink: WalkConfiguration calls back into OnRecord and OnMessage
// while ParseLdmDatabase is still running. The members below are therefore the state of one scan,
// set up by Scan and used by the callbacks under its lock.
class CRLdmScanner final : public CRPartScanner, private LdmRecordSink {
public:
    CRLdmScanner(IRInfos* drive, bool* ok) noexcept : CRPartScanner(drive, ok) {}

    bool Scan(IRInfosRW* drive, IRIO* io, int32_t mode, uint32_t flags, LayoutRegions* regions) noexcept override;
    uint32_t GetFoundLayouts() noexcept override
    {
        return m_found.load() ? (m_gpt ? kLayoutLdmGpt : kLayoutLdmMbr) : 0;
    }

private:
    void ParseLdmDatabase(GptState& gpt, IRInfosRW* drive, IRIO* io, LayoutRegions& regions) noexcept;
    void Message(uint32_t textId, uint32_t kind, uint32_t number = 0, bool hex = false) noexcept;

    void OnRecord(const LdmRecord& record) noexcept override;
    void OnMessage(uint32_t textId, uint32_t kind, uint32_t number) noexcept override
    {
        // The two "unknown" messages show their number, a type code, in hexadecimal; the others
        // show it in decimal.
        Message(textId, kind, number, textId == kTextLdmUnknownEntry || textId == kTextLdmUnknownComponent);
    }

    IRInfosRW* MakePartition(const LdmRecord& record) noexcept;
    IRInfosRW* MakeComponent(const LdmRecord& record) noexcept;
    IRInfosRW* MakeDisk(const LdmRecord& record) noexcept;
    IRInfosRW* MakeVolume(const LdmRecord& record) noexcept;
    bool PutCommon(IRInfosRW* object, const LdmRecord& record) noexcept;

    // Borrowed from Scan's caller for the length of one scan and cleared at its end; Message
    // attaches its warnings to it.
    IRInfosRW* m_drive = nullptr;
    bool m_mbrClaimed = false;
    bool m_gpt = false;
    // These four are byte values, already converted from the header's sector counts.
    uint64_t m_dataStart = 0;
    uint64_t m_dataSize = 0;
    uint64_t m_configStart = 0;
    uint64_t m_configSize = 0;
    // Stays all zero when the private header gives no readable group GUID; PutCommon then stores
    // the zeros, and a later scan ignores them when it guesses the group.
    uint8_t m_groupGuid[16] = {};
    // Points at a local of Scan, so it is set only between the creation of that locator and its
    // Finish. OnRecord does nothing while it is null.
    CRLDMPartLocator* m_locator = nullptr;
    LdmDatabase m_database;
};

void CRLdmScanner::Message(uint32_t textId, uint32_t kind, uint32_t number, bool hex) noexcept
{
    char16_t text[513];
    CAFmtArg arg;
    arg.SetInt64(int64_t(number), 0, hex ? kFmtHexUpper | kFmtUnsigned : kFmtUnsigned);
    // When formatting fails or gives nothing, the warning is still added, with an empty text.
    if (FormatArgsW(text, 513, GetEngineText(textId), arg) <= 0) text[0] = 0;
    AddPartitionWarning(m_drive, kind, text);
}

bool CRLdmScanner::Scan(IRInfosRW* drive, IRIO* io, int32_t mode, uint32_t flags, LayoutRegions* regions) noexcept
{
    // Held for the whole scan, because the callbacks read and write the members without locking
    // again.
    std::lock_guard<CriticalSection> guard(m_section);
    const int64_t size = io != nullptr ? io->GetSize() : 0;
    if (size <= 0) return false;
    m_driveSize = uint64_t(size);
    m_found = false;
    m_drive = drive;
    m_mbrClaimed = false;
    m_gpt = false;
    m_dataStart = m_dataSize = m_configStart = m_configSize = 0;
    std::memset(m_groupGuid, 0, 16);
    m_database.Reset();  // groups left pending by an earlier scan end here
    LayoutRegions scratch;
    LayoutRegions& claims = regions != nullptr ? *regions : scratch;
    // Regions from this index on were claimed by this scan and are withdrawn at the end if it
    // finds nothing; earlier entries belong to others and stay.
    const uint32_t r0 = claims.Count();
    if_ptr<IRDriveArray> array = ArrayOf(drive);
    if (!array) return false;
    const int32_t computer = m_computers.Count() != 0 ? int32_t(m_computers[0]) : -1;

    // The disk group of the partitions made for this drive before, when
    // they agree on one.
    uint8_t guess[16] = {};
    bool haveGuess = false;
    CADynArray<uint32_t> children;
    ReadInfoIndexList(drive, DI_CHILDREN, children);
    for (uint32_t child : children) {
        if_ptr<IRInfos> object(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(child), IID_IRInfos)));
        uint32_t type = 0;
        // Only LDM partitions with a 16-byte group GUID can vote; drives, other partitions and
        // objects that can't be fetched are passed over.
        if (!object || !QueryInfoDword(object.get(), DI_LDM_OBJ_TYPE, type) || type != kLdmObjPartition ||
            object->GetInfoSize(DI_LDM_DISKGROUP_GUID) != 16)
            continue;
        uint8_t guid[16];
        // An all-zero GUID is what a scan without a readable group leaves behind, so it neither
        // sets nor contradicts the guess.
        if (!object->GetInfo(DI_LDM_DISKGROUP_GUID, CBufRef(guid, 16)) || AllZero(guid, 16)) continue;
        if (!haveGuess) {
            std::memcpy(guess, guid, 16);
            haveGuess = true;
        } else if (std::memcmp(guess, guid, 16) != 0) {
            // One disagreement ends the vote with no guess. Children with groups A, zero, A give
            // A; children with A, B give all zeros, whatever follows.
            std::memset(guess, 0, 16);
            break;
        }
    }

    CRLDMPartLocator locator(mode, array.get(), computer, guess);
    // The candidates are collected by the same id that OnRecord later matches on, so this has to
    // happen before the first record arrives.
    locator.CollectCandidates(DI_LDM_OBJ_ID);
    m_locator = &locator;
    GptState gpt;
    gpt.sectorSize = m_sectorSize;
    gpt.driveSize = m_driveSize;
    const int64_t s = m_sectorSize;
    // A removal pass skips the database, so no record arrives and only the locator's Finish runs.
    // The database is also skipped when both sector 1 and the last two sectors are already
    // claimed; with 512-byte sectors those are bytes 512 to 1023 and the final 1024 bytes. A claim
    // on just one of the two places doesn't stop the scan.
    if ((flags & kScanRemovalPass) == 0 &&
        !(RegionsOverlap(claims, s, s, false) && RegionsOverlap(claims, size - 2 * s, 2 * s, false)))
        ParseLdmDatabase(gpt, drive, io, claims);
    // Finish must come after the last record and before the pointer is cleared, since the locator
    // dies with this function.
    locator.Finish();
    m_locator = nullptr;
    m_drive = nullptr;
    if (!m_found.load() && claims.Count() > r0) claims.RemoveItems(r0, claims.Count() - r0);
    return m_found.load();
}

void CRLdmScanner::ParseLdmDatabase(GptState& gpt, IRInfosRW* drive, IRIO* io, LayoutRegions& regions) noexcept
{
    const uint64_t size = m_driveSize;
    const uint32_t s = m_sectorSize;
    // From here on the disk holds at least 1 MiB, which keeps the later subtractions of a sector
    // or of 1 MiB from the end from wrapping.
    if (size < kMiB || s == 0) return;
    // Marks where the GPT's own claims begin, so that they can be taken back if the table holds no
    // usable LDM metadata partition.
    const uint32_t r1 = regions.Count();
    ReadGpt(gpt, io, &regions);

    uint64_t end = size;
    for (const GptEntryRecord& entry : gpt.entries) {
        if (std::memcmp(entry.typeGuid, kLdmMetadataTypeGuid, 16) != 0) continue;
        int64_t first = 0;
        int64_t length = 0;
        // lastLba is inclusive, hence the + 1. With 512-byte sectors, entries 34 to 2081 are 2048
        // sectors, exactly the 1 MiB minimum, and end becomes 17408 + 1048576 = 1065984. Testing
        // lastLba >= firstLba first keeps the difference from wrapping, and first <= size does the
        // same for the last subtraction.
        if (entry.lastLba >= entry.firstLba && SectorsToBytes(entry.firstLba, s, &first) &&
            SectorsToBytes(entry.lastLba - entry.firstLba + 1, s, &length) && uint64_t(length) >= kMiB &&
            uint64_t(first) <= size && uint64_t(length) <= size - uint64_t(first)) {
            end = uint64_t(first) + uint64_t(length);
            m_gpt = true;
        }
        // Only the first metadata entry counts: if its range is unusable, later ones are not tried
        // and the disk is handled as one without GPT metadata.
        break;
    }
    if (!m_gpt) {
        if (regions.Count() > r1) regions.RemoveItems(r1, regions.Count() - r1);
        AlignedBuffer sector(s, 16);
        // The type found here only decides whether sector 0 is claimed and whether a lost header
        // is reported. The private header is looked for either way.
        if (sector.Size() == s && io->Read(sector.Data(), 0, s, nullptr) == s &&
            MbrSingleType(sector.Data(), s, nullptr) == kMbrTypeLdm) {
            m_mbrClaimed = true;
            AppendRegion(regions, 0, s, true);
        }
    }
    // A disk its partition table calls dynamic whose private header is
    // gone (its database area overwritten) is marked as one whose database
    // gives no record: what a scan finds on it may be part of a volume
    // spread over other disks, and is never taken as whole.
    const auto headerLost = [&]() {
        // A disk that neither table calls dynamic gets no mark, as a missing private header is
        // normal there.
        const uint32_t damaged = 1;
        if (drive != nullptr && (m_mbrClaimed || m_gpt)) SetInfoDword(drive, DI_LDM_DB_DAMAGED, &damaged);
    };
    if (end < kMiB) return headerLost();

    AlignedBuffer headerSector(s, 16);
    if (headerSector.Size() != s || io->Read(headerSector.Data(), int64_t(end - s), s, nullptr) != s)
        return headerLost();
    // Claimed before the signature is checked; Scan takes the claim back if no record is found.
    AppendRegion(regions, int64_t(end - s), s, true);
    LdmPrivateHeader header;
    if (!ParseLdmPrivateHeader(headerSector.Data(), s, &header)) return headerLost();

    int64_t bytes = 0;
    // The data start must lie inside the disk, because size - m_dataStart is computed from it
    // below.
    if (!SectorsToBytes(header.logicalStart, s, &bytes) || uint64_t(bytes) >= size) {
        Message(kTextStartPastEnd, kKindError);
        return;
    }
    m_dataStart = uint64_t(bytes);
    // A size too large for 64-bit bytes becomes the maximum, so the next test catches it and cuts
    // it down with a warning. On a 100 MiB disk with data starting at 1 MiB, any larger claim ends
    // as 99 MiB.
    m_dataSize = SectorsToBytes(header.logicalSize, s, &bytes) ? uint64_t(bytes) : UINT64_MAX;
    if (m_dataSize > size - m_dataStart) {
        Message(kTextSizePastEnd, kKindWarning);
        m_dataSize = size - m_dataStart;
    }
    int64_t configStart = 0;
    int64_t configSize = 0;
    const bool configFits = SectorsToBytes(header.configStart, s, &configStart) &&
                            SectorsToBytes(header.configSize, s, &configSize) && uint64_t(configSize) <= kMaxConfigSize;
    const uint64_t configEnd = configFits ? uint64_t(configStart) + uint64_t(configSize) : 0;
    // low is the later of the two starts and high the earlier of the two ends, so the areas
    // overlap exactly when low < high. With data at 0 to 100 MiB, a configuration area at 99 to
    // 100 MiB gives 99 < 100 and is refused, while one at 100 to 101 MiB gives 100 and 100 and is
    // accepted. Both ends are sums of values below 2^63, so they can't wrap in unsigned
    // arithmetic.
    const uint64_t low = configFits && m_dataStart < uint64_t(configStart) ? uint64_t(configStart) : m_dataStart;
    const uint64_t high = m_dataStart + m_dataSize < configEnd ? m_dataStart + m_dataSize : configEnd;
    if (!configFits || low < high) {
        Message(kTextConfigOverlap, kKindWarning);
        m_configSize = kMiB;
        // The fallback is the last 1 MiB before end, which also contains the private header's
        // sector.
        m_configStart = end - kMiB;
    } else {
        m_configStart = uint64_t(configStart);
        m_configSize = uint64_t(configSize);
    }

    if (drive != nullptr) {
        uint8_t guid[16];
        // Text that doesn't parse leaves the info as it was. kRelEqual lets this GUID match the
        // one MakeDisk stores, which ties the physical drive to its disk record.
        if (ParseGuidText(header.diskGuidText, 64, guid)) SetBytes(drive, DI_LDM_DISK_GUID, guid, 16, kRelEqual);
        if (ParseGuidText(header.hostGuidText, 64, guid)) SetBytes(drive, DI_LDM_HOST_GUID, guid, 16);
        if (ParseGuidText(header.groupGuidText, 64, guid)) {
            std::memcpy(m_groupGuid, guid, 16);
            SetBytes(drive, DI_LDM_DISKGROUP_GUID, guid, 16, kRelChild);
            // Must precede the walk below, so that the locator knows the header's group before it
            // matches the first record.
            if (m_locator != nullptr) m_locator->SetGroupGuid(guid);
        }
        // Stored apart because MakePartition doesn't add the data start to the partition offsets
        // it stores.
        SetInfoQword(drive, DI_DISK_OFFSET, &m_dataStart);
    }

    // A disk whose private header says it is dynamic and whose database
    // gives no record is marked, so that its user is told why none of its
    // dynamic volumes is listed.
    bool read = false;
    // An area of zero size passes the overlap test above but is not read, so the drive ends up
    // marked as damaged. Comparing the start with size first keeps the subtraction from wrapping.
    if (m_configSize != 0 && m_configStart <= size && m_configSize <= size - m_configStart) {
        AlignedBuffer area(uint32_t(m_configSize), 16);
        if (area.Size() == m_configSize &&
            io->Read(area.Data(), int64_t(m_configStart), uint32_t(m_configSize), nullptr) == m_configSize) {
            // The area is claimed only once all of it was read; a short read counts as no
            // database.
            AppendRegion(regions, int64_t(m_configStart), int64_t(m_configSize), true);
            read = m_database.WalkConfiguration(area.Data(), m_configSize, this);
        }
    }
    // One completed record is enough, even if no object could be made from it.
    if (read) m_found = true;
    if (drive == nullptr) return;
    const uint32_t damaged = 1;
    // Clears the mark an earlier scan may have left; the loss info below is removed in the same
    // way when it no longer applies.
    if (read)
        drive->DeleteInfo(DI_LDM_DB_DAMAGED, 0, 0);
    else
        SetInfoDword(drive, DI_LDM_DB_DAMAGED, &damaged);
    // A database that gave records but not all it holds is marked with
    // what it lost, so that its user is told which dynamic volumes may be
    // missing or incomplete.
    LdmDatabaseLoss loss = m_database.Loss();
    if (read && loss.Any())
        SetBytes(drive, DI_LDM_DB_LOST, &loss, sizeof loss);
    else
        drive->DeleteInfo(DI_LDM_DB_LOST, 0, 0);
}

// Adds what objects of all four kinds share. The chain stops at the first failed store, and false
// makes OnRecord drop the object instead of listing it half filled.
bool CRLdmScanner::PutCommon(IRInfosRW* object, const LdmRecord& record) noexcept
{
    const uint32_t by = m_gpt ? kLayoutLdmGpt : kLayoutLdmMbr;
    bool ok = SetInfoDword(object, DI_PART_LAYOUT_BY, &by);
    ok = ok && SetInfoDword(object, DI_LDM_OBJ_ID, &record.objectId);
    PutComputers(object);
    ok = ok && SetBytes(object, DI_LDM_DISKGROUP_GUID, m_groupGuid, 16, kRelChild);
    ok = ok && SetBytes(object, DI_PART_CORE_CREATED, nullptr, 0);
    return ok;
}

// Returns a new object whose reference the caller must release, or null when a sector number
// doesn't fit in bytes. The conversions come before the creation, so those early returns have
// nothing to release.
IRInfosRW* CRLdmScanner::MakePartition(const LdmRecord& record) noexcept
{
    int64_t offset = 0;
    int64_t size = 0;
    int64_t volumeOffset = 0;
    if (!SectorsToBytes(record.start, m_sectorSize, &offset) || !SectorsToBytes(record.size, m_sectorSize, &size) ||
        !SectorsToBytes(record.volumeOffset, m_sectorSize, &volumeOffset))
        return nullptr;
    IRInfosRW* object = CreatePartitionInfos(-1, offset, size, record.name, 0x8900);
    if (object == nullptr) return nullptr;
    const uint32_t type = kLdmObjPartition;
    SetInfoDword(object, DI_LDM_OBJ_TYPE, &type);
    SetInfoDword(object, DI_LDM_PART_ID, &record.objectId, kRelEqual);
    SetInfoDword(object, DI_LDM_DISK_ID, &record.diskId, kRelChild);
    SetInfoDword(object, DI_LDM_COMP_ID, &record.componentId, kRelParent);
    // The casts only change signedness: SectorsToBytes yields no negative values, so the stored
    // number is the same.
    SetInfoQword(object, DI_PART_PAR_OFS, reinterpret_cast<const uint64_t*>(&offset), kRelEqual);
    SetInfoQword(object, DI_PART_SIZE, reinterpret_cast<const uint64_t*>(&size), kRelEqual);
    SetInfoQword(object, DI_SIZE, reinterpret_cast<const uint64_t*>(&size), kRelEqual);
    SetInfoQword(object, DI_PART_VOL_OFS, reinterpret_cast<const uint64_t*>(&volumeOffset));
    // Left absent instead of stored as 0 when the record has no index, so that a missing index
    // can't be read as the first one.
    if (record.hasPartitionIndex) SetInfoDword(object, DI_PART_VOL_NUM, &record.partitionIndex);
    SetBytes(object, DI_PAR_USE_POS, nullptr, 0);
    static const RelationRule kRules[] = {
        {DI_REL_RULES, -1}, {DI_REL_RULES, 0}, {DI_LDM_OBJ_TYPE, int32_t(kLdmObjComponent)}, {DI_REL_RULES, 0}};
    SetRelationRules(object, kRules, 4);
    return object;
}

IRInfosRW* CRLdmScanner::MakeComponent(const LdmRecord& record) noexcept
{
    IRInfosRW* object = nullptr;
    // Type 1 is a striped set, 3 is parity and 2 joins its partitions without a block size. Any
    // other type leaves object null, and the record is dropped.
    if (record.componentType == 1)
        object = CreateBlockRaidInfos(record.name, kRaidStriped, kRaidBlockSize, 0, 0x8900);
    else if (record.componentType == 3)
        object = CreateBlockRaidInfos(record.name, kRaidParity, kRaidBlockSize, 0, 0x8900);
    else if (record.componentType == 2)
        object = CreateObjectInfos33(record.name, 0x8900);
    if (object == nullptr) return nullptr;
    const uint32_t type = kLdmObjComponent;
    SetInfoDword(object, DI_LDM_OBJ_TYPE, &type);
    SetInfoDword(object, DI_LDM_COMP_ID, &record.objectId, kRelEqual);
    SetInfoDword(object, DI_LDM_VOL_ID, &record.volumeId, kRelParent);
    // The stripe replaces the block size only where there is one: a volume
    // set gets none.
    const uint64_t stripe = uint64_t(record.stripeSize) * m_sectorSize;
    // The product is formed in 64 bits, so a large stripe can't wrap into a small one; a value
    // above 32 bits leaves the default in place. A stripe of 128 sectors of 512 bytes gives 65536,
    // the same as the default.
    if (stripe != 0 && stripe <= UINT32_MAX && object->GetInfoSize(DI_BL_RAID_BLOCK_SIZE) != kInfoSizeAbsent) {
        const uint32_t blockSize = uint32_t(stripe);
        SetInfoDword(object, DI_BL_RAID_BLOCK_SIZE, &blockSize);
    }
    if (record.children != 0) SetInfoDword(object, DI_PAR_COUNT, &record.children);
    SetBytes(object, DI_PAR_USE_POS, nullptr, 0);
    static const RelationRule kRules[] = {{DI_LDM_OBJ_TYPE, int32_t(kLdmObjPartition)},
                                          {DI_REL_RULES, 0},
                                          {DI_REL_RULES, 0},
                                          {DI_LDM_OBJ_TYPE, int32_t(kLdmObjVolume)},
                                          {DI_REL_RULES, 0}};
    SetRelationRules(object, kRules, 5);
    return object;
}

// Describes a disk as the database knows it, which may be another member of the group than the
// drive being scanned. Partitions refer to it through the object id stored here as DI_LDM_DISK_ID.
IRInfosRW* CRLdmScanner::MakeDisk(const LdmRecord& record) noexcept
{
    IRInfosRW* object = CreateObjInfos(0, 0x8C00, record.name);
    if (object == nullptr) return nullptr;
    const uint32_t type = kLdmObjDisk;
    SetInfoDword(object, DI_LDM_OBJ_TYPE, &type);
    SetBytes(object, DI_LDM_DISK_GUID, record.guid, 16, kRelEqual);
    SetInfoDword(object, DI_LDM_DISK_ID, &record.objectId, kRelEqual);
    if (record.hasExtra) SetBytes(object, DI_LDM_DISK_ALT_NAME, record.extra, record.extraLength);
    static const RelationRule kRules[] = {
        {DI_REL_RULES, 0}, {DI_REL_RULES, -1}, {DI_LDM_OBJ_TYPE, int32_t(kLdmObjPartition)}, {DI_REL_RULES, 0}};
    SetRelationRules(object, kRules, 4);
    return object;
}

IRInfosRW* CRLdmScanner::MakeVolume(const LdmRecord& record) noexcept
{
    int64_t size = 0;
    if (!SectorsToBytes(record.size, m_sectorSize, &size)) return nullptr;
    // A volume is built as a mirror object however many components it has; the components point to
    // it through DI_LDM_VOL_ID.
    IRInfosRW* object = CreateMirrorInfos(record.name, 0xC8900);
    if (object == nullptr) return nullptr;
    const uint32_t type = kLdmObjVolume;
    SetInfoDword(object, DI_LDM_OBJ_TYPE, &type);
    SetInfoDword(object, DI_LDM_VOL_ID, &record.objectId, kRelEqual);
    SetBytes(object, DI_LDM_VOL_GUID, record.guid, 16, kRelEqual);
    SetInfoQword(object, DI_SIZE, reinterpret_cast<const uint64_t*>(&size), kRelEqual);
    if (record.hasExtra) SetBytes(object, DI_LDM_DRIVE_HINT, record.extra, record.extraLength);
    static const RelationRule kRules[] = {{DI_LDM_OBJ_TYPE, int32_t(kLdmObjComponent)},
                                          {DI_REL_RULES, 0},
                                          {DI_LDM_VOL_GUID, -4},
                                          {DI_OBJ_TYPE, 17},
                                          {DI_REL_RULES, 0},
                                          {DI_REL_RULES, 0}};
    SetRelationRules(object, kRules, 6);
    return object;
}

// Called for each record during the walk. Disk group records fall through to the default and make
// no object, as the group GUID is taken from the private header.
void CRLdmScanner::OnRecord(const LdmRecord& record) noexcept
{
    if (m_locator == nullptr) return;
    IRInfosRW* object = nullptr;
    switch (record.type) {
    case kLdmRecordPartition:
        object = MakePartition(record);
        break;
    case kLdmRecordComponent:
        object = MakeComponent(record);
        break;
    case kLdmRecordDisk:
    case kLdmRecordDisk2:
        object = MakeDisk(record);
        break;
    case kLdmRecordVolume:
        object = MakeVolume(record);
        break;
    default:
        break;
    }
    if (object == nullptr) return;
    if (PutCommon(object, record)) {
        // The list is passed without a count, so its closing 0 has to stay last.
        static const InfoId kKeep[] = {DI_OBJ_TYPE, 0};
        // -1 means no object of an earlier scan was matched, and only then is the new one
        // inserted. Inserting without this test would list the same partition or volume again on
        // each scan.
        if (m_locator->UpdateExisting(object, DI_LDM_OBJ_ID, nullptr, kKeep) == -1) m_locator->InsertNew(object);
    }
    // Gives up this function's own reference on every path, including the one where PutCommon
    // failed.
    object->Release();
}

}  // namespace

// The class has internal linkage, so other source files can obtain the scanner only as an
// IRPartEnumInt through this function.
IRPartEnumInt* CreateLdmScanner(IRInfos* drive) noexcept { return ScannerFactory<CRLdmScanner>(drive); }
