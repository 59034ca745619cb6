#include "engine/drives/ldm_volume_facts.h"

#include "engine/drives/drive_array_queries.h"
#include "engine/drives/drive_relations.h"
#include "engine/drives/raid_layout.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/interface_ids.h"

namespace {

if_ptr<IRInfos> InfosOf(IRDriveArray* array, uint32_t index) noexcept
{
    if (index >= array->GetCount()) return if_ptr<IRInfos>();
    return if_ptr<IRInfos>(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(index), IID_IRInfos)));
}

uint32_t LdmKind(IRInfos* infos) noexcept
{
    uint32_t kind = 0;
    return infos != nullptr && QueryInfoDword(infos, DI_LDM_OBJ_TYPE, kind) ? kind : 0;
}

// The related objects of one kind: the components of a volume and the
// partitions of a component are its parents, a partition's disk its parent.
bool Related(IRDriveArray* array, IRInfos* infos, uint32_t kind, CADynArray<uint32_t>& out) noexcept
{
    CADynArray<uint32_t> list;
    if (infos == nullptr || !ReadInfoIndexList(infos, DI_PARENTS, list)) return true;
    for (uint32_t index : list) {
        const if_ptr<IRInfos> other = InfosOf(array, index);
        if (other && LdmKind(other.get()) == kind && !out.Append(index)) return false;
    }
    return true;
}

// A disk of the group that is at hand has a size; one the database names
// but that was not found stands in with none.
bool DiskPresent(IRInfos* disk) noexcept
{
    uint64_t size = 0;
    return disk != nullptr && QueryInfoQword(disk, DI_SIZE, size) && size != 0;
}

// The database's own id of a component or a partition record.
bool RecordId(IRInfos* infos, uint32_t kind, uint32_t* id) noexcept
{
    return infos != nullptr && QueryInfoDword(infos, kind == kLdmObjComponent ? DI_LDM_COMP_ID : DI_LDM_PART_ID, *id);
}

// Whether a partition lies on a disk at hand.
bool OnPresentDisk(IRDriveArray* array, IRInfos* partition) noexcept;

// The records of one kind related to an object, each record once: where
// members' databases were read through more than one disk, one record can
// stand in the array more than once; a partition on a disk at hand is
// kept over its copies on none.
bool RelatedOnce(IRDriveArray* array, IRInfos* infos, uint32_t kind, CADynArray<uint32_t>& out) noexcept
{
    CADynArray<uint32_t> all;
    if (!Related(array, infos, kind, all)) return false;
    CADynArray<uint32_t> ids;
    for (uint32_t index : all) {
        const if_ptr<IRInfos> other = InfosOf(array, index);
        uint32_t id = 0;
        uint32_t at = out.Count();
        if (RecordId(other.get(), kind, &id))
            for (uint32_t k = 0; k < ids.Count(); ++k)
                if (ids[k] == id) at = k;
        if (at == out.Count()) {
            if (!out.Append(index) || !ids.Append(RecordId(other.get(), kind, &id) ? id : 0xFFFFFFFF - index))
                return false;
        } else if (kind == kLdmObjPartition && !OnPresentDisk(array, InfosOf(array, out[at]).get()) &&
                   OnPresentDisk(array, other.get())) {
            out[at] = index;
        }
    }
    return true;
}

bool OnPresentDisk(IRDriveArray* array, IRInfos* partition) noexcept
{
    CADynArray<uint32_t> disks;
    if (!Related(array, partition, kLdmObjDisk, disks)) return false;
    for (uint32_t d : disks)
        if (DiskPresent(InfosOf(array, d).get())) return true;
    return false;
}

// How many missing members a component's layout reads around: one for the
// parity layouts, two for the double-parity ones, none for spans and
// stripes.
uint32_t MembersItCanLose(IRInfos* volume, IRInfos* component) noexcept
{
    for (IRInfos* infos : {component, volume}) {
        uint32_t type = 0;
        if (infos == nullptr || !QueryInfoDword(infos, DI_BL_RAID_TYPE, type)) continue;
        const int32_t kind = int32_t(type);
        if (kind == kRaidType6Rs || kind == kRaidType6Xor) return 2;
        if (kind != kRaidType0) return 1;
    }
    return 0;
}

LdmVolumeKind KindOf(IRInfos* volume, IRInfos* component, uint32_t components, uint32_t partitions) noexcept
{
    if (components > 1) return LdmVolumeKind::Mirrored;
    if (MembersItCanLose(volume, component) != 0) return LdmVolumeKind::Raid5;
    uint32_t type = 0;
    if (component != nullptr && QueryInfoDword(component, DI_BL_RAID_TYPE, type) && int32_t(type) == kRaidType0)
        return LdmVolumeKind::Striped;
    return partitions > 1 ? LdmVolumeKind::Spanned : LdmVolumeKind::Simple;
}

}  // namespace

bool ReadLdmVolumeFacts(IRDriveArray* array, int32_t index, LdmVolumeFacts* facts) noexcept
{
    if (array == nullptr || index < 0 || facts == nullptr) return false;
    const if_ptr<IRInfos> volume = InfosOf(array, uint32_t(index));
    if (!volume || LdmKind(volume.get()) != kLdmObjVolume) return false;
    facts->ldm = true;
    CADynArray<uint32_t> components, distinct;
    if (!Related(array, volume.get(), kLdmObjComponent, components) ||
        !RelatedOnce(array, volume.get(), kLdmObjComponent, distinct))
        return false;
    // The members are named by their records, each once, and the kind is
    // told by the records (copies of one component make no mirror).
    CADynArray<uint32_t> named;
    const auto nameMember = [&](uint32_t p, uint32_t d, bool present) {
        const if_ptr<IRInfos> partition = InfosOf(array, p);
        uint32_t id = 0;
        if (RecordId(partition.get(), kLdmObjPartition, &id)) {
            for (uint32_t k : named)
                if (k == id) return true;
            if (!named.Append(id)) return false;
        }
        return (present ? facts->present : facts->missing).Append(LdmVolumeMember{p, d});
    };
    // A mirror's components each hold the whole volume: it is whole while
    // one of them is.
    bool anyWhole = false;
    for (uint32_t c : components) {
        const if_ptr<IRInfos> component = InfosOf(array, c);
        CADynArray<uint32_t> partitions, once;
        if (!Related(array, component.get(), kLdmObjPartition, partitions) ||
            !RelatedOnce(array, component.get(), kLdmObjPartition, once))
            return false;
        facts->kind = KindOf(volume.get(), component.get(), distinct.Count(), once.Count());
        uint32_t lost = 0;
        for (uint32_t p : partitions) {
            const if_ptr<IRInfos> partition = InfosOf(array, p);
            CADynArray<uint32_t> disks;
            if (!Related(array, partition.get(), kLdmObjDisk, disks)) return false;
            for (uint32_t d : disks) {
                const if_ptr<IRInfos> disk = InfosOf(array, d);
                const bool present = DiskPresent(disk.get());
                if (!present) ++lost;
                if (!nameMember(p, d, present)) return false;
            }
        }
        // A member the component counts whose partition record was lost
        // (a database damaged in part) is as missing as one on an absent
        // disk: the volume's layout has a hole there.
        uint32_t counted = 0;
        if (QueryInfoDword(component.get(), DI_PAR_COUNT, counted) && counted > partitions.Count()) {
            facts->unrecorded += counted - partitions.Count();
            lost += counted - partitions.Count();
        }
        if (lost <= MembersItCanLose(volume.get(), component.get())) anyWhole = true;
    }
    facts->incomplete = !anyWhole;
    return true;
}

bool LdmVolumeStartOnDisk(IRDriveArray* array, int32_t index, uint32_t disk, uint64_t* start) noexcept
{
    if (array == nullptr || index < 0 || start == nullptr) return false;
    const if_ptr<IRInfos> volume = InfosOf(array, uint32_t(index));
    if (!volume || LdmKind(volume.get()) != kLdmObjVolume) return false;
    CADynArray<uint32_t> components;
    if (!Related(array, volume.get(), kLdmObjComponent, components)) return false;
    // A component of one partition without a layout of its own holds the
    // whole volume in that partition: a simple volume, or a mirror's half.
    for (uint32_t c : components) {
        const if_ptr<IRInfos> component = InfosOf(array, c);
        CADynArray<uint32_t> partitions;
        if (!Related(array, component.get(), kLdmObjPartition, partitions) || partitions.Count() != 1 ||
            KindOf(nullptr, component.get(), 1, 1) != LdmVolumeKind::Simple)
            continue;
        const if_ptr<IRInfos> partition = InfosOf(array, partitions[0]);
        CADynArray<uint32_t> disks;
        if (!Related(array, partition.get(), kLdmObjDisk, disks) || disks.Count() != 1 || disks[0] != disk) continue;
        const uint64_t offset = PartitionStartOnDisk(partition.get(), ~uint64_t(0));
        if (offset == ~uint64_t(0)) continue;
        *start = offset;
        return true;
    }
    return false;
}

namespace {

// Where a found file system lies: the disk its scan read (through a
// dynamic disk's partition, the partition's disk) and its byte range there.
struct FoundPlace {
    uint32_t disk;
    uint64_t start, end;
};

bool PlaceOfFound(IRDriveArray* array, int32_t found, FoundPlace* place) noexcept
{
    const if_ptr<IRInfos> infos = InfosOf(array, uint32_t(found));
    CADynArray<uint32_t> parents;
    uint64_t start = 0, size = 0;
    // The file systems the analysis recognised carry their recognition
    // record; the scan's found files outside every file system carry none.
    if (!infos || infos->GetInfoSize(DI_RECOGNIZED) == kInfoSizeAbsent ||
        !QueryInfoQword(infos.get(), DI_PART_PAR_OFS, start) || !ReadInfoIndexList(infos.get(), DI_PARENTS, parents) ||
        parents.Count() == 0)
        return false;
    QueryInfoQword(infos.get(), DI_SIZE, size);
    // A scan of a dynamic disk's partition finds its file systems from that
    // partition's start: where it lies on its disk is where they lie.
    uint32_t disk = parents[0];
    const if_ptr<IRInfos> scanned = InfosOf(array, disk);
    if (LdmKind(scanned.get()) == kLdmObjPartition) {
        CADynArray<uint32_t> disks;
        const uint64_t offset = PartitionStartOnDisk(scanned.get(), ~uint64_t(0));
        if (!Related(array, scanned.get(), kLdmObjDisk, disks) || disks.Count() != 1 || offset == ~uint64_t(0) ||
            start > ~uint64_t(0) - offset)
            return false;
        disk = disks[0];
        start += offset;
    }
    *place = FoundPlace{disk, start, size > ~uint64_t(0) - start ? ~uint64_t(0) : start + size};
    return true;
}

}  // namespace

int32_t LdmVolumeOfFoundFileSystem(IRDriveArray* array, int32_t found) noexcept
{
    FoundPlace place{};
    if (array == nullptr || found < 0 || !PlaceOfFound(array, found, &place)) return -1;
    int32_t within = -1, overlapping = -1;
    uint64_t firstStart = ~uint64_t(0);
    for (uint32_t v = 0; v < array->GetCount(); ++v) {
        const if_ptr<IRInfos> volume = InfosOf(array, v);
        if (!volume || LdmKind(volume.get()) != kLdmObjVolume) continue;
        CADynArray<uint32_t> components;
        if (!Related(array, volume.get(), kLdmObjComponent, components)) return -1;
        for (uint32_t c : components) {
            const if_ptr<IRInfos> component = InfosOf(array, c);
            CADynArray<uint32_t> partitions;
            if (!Related(array, component.get(), kLdmObjPartition, partitions)) return -1;
            // A component of one partition without a layout of its own
            // holds the whole volume there: that file system reads right.
            const bool whole =
                partitions.Count() == 1 && KindOf(nullptr, component.get(), 1, 1) == LdmVolumeKind::Simple;
            for (uint32_t p : partitions) {
                const if_ptr<IRInfos> partition = InfosOf(array, p);
                CADynArray<uint32_t> disks;
                uint64_t size = 0;
                if (!Related(array, partition.get(), kLdmObjDisk, disks)) return -1;
                const uint64_t start = PartitionStartOnDisk(partition.get(), ~uint64_t(0));
                if (disks.Count() != 1 || disks[0] != place.disk || start == ~uint64_t(0)) continue;
                if (start == place.start) return whole ? -1 : int32_t(v);
                if (whole || !QueryInfoQword(partition.get(), DI_SIZE, size) || size == 0 || start >= place.end ||
                    start + size <= place.start)
                    continue;
                // A file system placed by evidence read elsewhere (its
                // records through one member of a stripe or a span say
                // another start) still lies over the extents it was read
                // from: the extent that holds its start, else the first.
                if (start < place.start) within = int32_t(v);
                if (start < firstStart) {
                    firstStart = start;
                    overlapping = int32_t(v);
                }
            }
        }
    }
    return within != -1 ? within : overlapping;
}

bool ReadLdmDatabaseLoss(IRInfos* disk, LdmDatabaseLoss* loss) noexcept
{
    if (disk == nullptr || loss == nullptr || disk->GetInfoSize(DI_LDM_DB_LOST) != sizeof *loss) return false;
    LdmDatabaseLoss read;
    if (!disk->GetInfo(DI_LDM_DB_LOST, CBufRef(&read, sizeof read))) return false;
    *loss = read;
    return true;
}

const char* LdmRecordKindName(uint32_t kind) noexcept
{
    static const char* const kNames[kLdmKinds] = {"volume", "component", "partition", "disk"};
    return kind < kLdmKinds ? kNames[kind] : "";
}

const char* LdmVolumeKindName(LdmVolumeKind kind) noexcept
{
    switch (kind) {
    case LdmVolumeKind::Spanned:
        return "spanned";
    case LdmVolumeKind::Striped:
        return "striped";
    case LdmVolumeKind::Mirrored:
        return "mirrored";
    case LdmVolumeKind::Raid5:
        return "RAID-5";
    default:
        return "simple";
    }
}
