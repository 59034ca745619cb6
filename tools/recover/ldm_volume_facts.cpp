#include "tools/recover/ldm_volume_facts.h"

#include "engine/drives/drive_relations.h"
#include "engine/drives/raid_layout.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/infos.h"
#include "engine/objects/interface_ids.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/utf8_coder.h"

namespace {

// The kinds of the group's objects (DI_LDM_OBJ_TYPE).
constexpr uint32_t kLdmPartition = 1;
constexpr uint32_t kLdmComponent = 2;
constexpr uint32_t kLdmVolume = 3;
constexpr uint32_t kLdmDisk = 4;
constexpr size_t kNameLimit = 512;

if_ptr<IRInfos> InfosOf(IRDriveArray* array, uint32_t index)
{
    if (index >= array->GetCount()) return if_ptr<IRInfos>();
    return if_ptr<IRInfos>(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(index), IID_IRInfos)));
}

uint32_t LdmKind(IRInfos* infos)
{
    uint32_t kind = 0;
    return infos != nullptr && QueryInfoDword(infos, DI_LDM_OBJ_TYPE, kind) ? kind : 0;
}

std::string NameOf(IRInfos* infos)
{
    const uint32_t size = infos->GetInfoSize(DI_NAME);
    if (size == kInfoSizeAbsent || size < 2 || size > kNameLimit) return std::string();
    std::u16string units(size / 2, u'\0');
    if (!infos->GetInfo(DI_NAME, CBufRef(units.data(), uint32_t(units.size() * 2)))) return std::string();
    while (!units.empty() && units.back() == u'\0') units.pop_back();
    return WideToUtf8String<std::string>(units.data(), uint32_t(units.size()));
}

// The related objects of one kind: the components of a volume and the
// partitions of a component are its parents, a partition's disk its parent.
std::vector<uint32_t> Related(IRDriveArray* array, IRInfos* infos, uint32_t kind)
{
    std::vector<uint32_t> out;
    CADynArray<uint32_t> list;
    if (!ReadInfoIndexList(infos, DI_PARENTS, list)) return out;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        const if_ptr<IRInfos> other = InfosOf(array, list[i]);
        if (other && LdmKind(other.get()) == kind) out.push_back(list[i]);
    }
    return out;
}

// A disk of the group that is at hand has a size; one the database names
// but that was not found stands in with none.
bool DiskPresent(IRInfos* disk)
{
    uint64_t size = 0;
    return QueryInfoQword(disk, DI_SIZE, size) && size != 0;
}

// How many missing members a component's layout reads around: one for the
// parity layouts, none for spans and stripes.
uint32_t MembersItCanLose(IRInfos* volume, IRInfos* component)
{
    for (IRInfos* infos : {component, volume}) {
        uint32_t type = 0;
        if (!QueryInfoDword(infos, DI_BL_RAID_TYPE, type)) continue;
        const int32_t kind = int32_t(type);
        if (kind == kRaidType6Rs || kind == kRaidType6Xor) return 2;
        if (kind != kRaidType0) return 1;
    }
    return 0;
}

}  // namespace

LdmVolumeFacts ReadLdmVolumeFacts(IRDriveArray* array, int32_t index)
{
    LdmVolumeFacts facts;
    if (array == nullptr || index < 0) return facts;
    const if_ptr<IRInfos> volume = InfosOf(array, uint32_t(index));
    if (!volume || LdmKind(volume.get()) != kLdmVolume) return facts;
    facts.ldm = true;
    facts.name = NameOf(volume.get());
    // A mirror's components each hold the whole volume: it is whole while
    // one of them is.
    bool anyWhole = false;
    for (uint32_t c : Related(array, volume.get(), kLdmComponent)) {
        const if_ptr<IRInfos> component = InfosOf(array, c);
        uint32_t lost = 0;
        for (uint32_t p : Related(array, component.get(), kLdmPartition)) {
            const if_ptr<IRInfos> partition = InfosOf(array, p);
            for (uint32_t d : Related(array, partition.get(), kLdmDisk)) {
                const if_ptr<IRInfos> disk = InfosOf(array, d);
                if (DiskPresent(disk.get())) {
                    facts.disks.push_back(d);
                    continue;
                }
                ++lost;
                facts.missing.push_back(NameOf(partition.get()) + " on " + NameOf(disk.get()));
            }
        }
        if (lost <= MembersItCanLose(volume.get(), component.get())) anyWhole = true;
    }
    facts.incomplete = !anyWhole;
    return facts;
}

std::string LdmMissingText(const LdmVolumeFacts& facts)
{
    std::string members;
    for (const std::string& m : facts.missing) members += (members.empty() ? "" : ", ") + m;
    return (facts.missing.size() == 1 ? "member " : "members ") + members +
           (facts.missing.size() == 1 ? " is missing" : " are missing");
}
