// The volumes of a source as the road lists and names them, and what is
// said of those it does not list.
#include "tools/recover/recovery_road.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include "engine/scan/plugin_contracts.h"
#include "engine/fat/fs_struct_tests.h"
#include "engine/io/path_routines.h"
#include "engine/io/single_file_recover.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/interface_ids.h"
#include "engine/scan/volume_space.h"
#include "engine/drives/ldm_volume_facts.h"

namespace {

std::string FsName(IRInfos* infos)
{
    CWideCharArray text;
    std::string name;
    if (ReadStringProperty(text, infos, DI_FSNAME))
        name = Utf8(text.ItemAt(0), uint32_t(std::char_traits<char16_t>::length(text.ItemAt(0))));
    std::string out;
    for (char c : name) out += (c == ' ' || c == '/') ? '_' : char(std::tolower(uint8_t(c)));
    return out.empty() ? "fs" : out;
}

bool Wanted(const std::string& filter, uint32_t fsType)
{
    if (filter == "all") return true;
    if (filter == "ntfs") return fsType == 0x10;
    if (filter == "fat") return fsType >= 0x20 && fsType <= 0x23;
    if (filter == "found") return fsType == kFsTypeExtraFiles;
    return false;
}

// The signs of the file systems the engine recognises but does not list,
// at the start of an object: Ext2/Ext3, UFS1/UFS2, HFS+ and HFS.
std::vector<std::string> OtherFileSystemSigns(IRDriveArray* array, int32_t index)
{
    std::vector<std::string> signs;
    if_ptr<IRIO> io(static_cast<IRIO*>(array->GetObject(nullptr, index, IID_IRIO)));
    if (!io) return signs;
    std::vector<uint8_t> head(65536 + 2048, 0);
    const uint32_t got = io->Read(head.data(), 0, uint32_t(head.size()), nullptr);
    auto at = [&](uint32_t offset, uint32_t length) { return got >= offset + length ? head.data() + offset : nullptr; };
    if (const uint8_t* b = at(1024, 1024); b != nullptr && TestExt2SuperBlock(b, 1024)) signs.push_back("Ext2");
    const uint8_t* ufs1 = at(8192, 1376);
    const uint8_t* ufs2 = at(65536, 1376);
    if ((ufs1 != nullptr && TestUfsSuperBlock(ufs1, 1376)) || (ufs2 != nullptr && TestUfsSuperBlock(ufs2, 1376)))
        signs.push_back("UFS");
    if (const uint8_t* b = at(1024, 512); b != nullptr && TestHfsPlusVolumeHeader(b, 512))
        signs.push_back("HFS+");
    else if (b != nullptr && TestHfsMasterDirectoryBlock(b, 512))
        signs.push_back("HFS");
    return signs;
}

// Whether an MBR partition type names a FAT, exFAT or NTFS volume (the
// hidden forms too).
bool ClaimsReadFileSystem(uint32_t code)
{
    switch (code & ~0x10u) {
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x07:
    case 0x0B:
    case 0x0C:
    case 0x0E:
        return true;
    default:
        return false;
    }
}

// The facts of the dynamic volumes of one walk over the array, each object's
// read once (ReadLdmVolumeFacts): null for an object that is no volume of
// a dynamic disk group; `whole` where they were read whole.
class LdmFactsOfWalk {
public:
    struct Read {
        std::shared_ptr<const LdmVolumeFacts> facts;
        bool whole = false;
    };
    explicit LdmFactsOfWalk(IRDriveArray* array) : m_array(array) {}
    const Read& Of(int32_t index)
    {
        const auto [it, added] = m_read.try_emplace(index);
        if (!added) return it->second;
        auto facts = std::make_shared<LdmVolumeFacts>();
        it->second.whole = ReadLdmVolumeFacts(m_array, index, facts.get());
        if (facts->ldm) it->second.facts = std::move(facts);
        return it->second;
    }
    // A volume of the object, carrying its facts.
    RoadVolume VolumeOf(std::string label, int32_t index, uint32_t fsType)
    {
        RoadVolume v{std::move(label), index, fsType, -1, {}, nullptr, false};
        v.ldm = Of(index).facts;
        v.ldmRead = Of(index).whole;
        return v;
    }

private:
    IRDriveArray* m_array;
    std::map<int32_t, Read> m_read;
};

std::string HexByte(uint32_t code)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", code & 0xFF);
    return text;
}

std::string UpperFsName(IRInfos* infos)
{
    CWideCharArray text;
    if (!ReadStringProperty(text, infos, DI_FSNAME)) return "a file system";
    return Utf8(text.ItemAt(0), uint32_t(std::char_traits<char16_t>::length(text.ItemAt(0))));
}

// Whether an MBR partition type names no volume of its own: unused, an
// extended partition (its logical ones are listed), the protective entry
// of a GUID table, a dynamic disk's database and volumes.
bool NamesNoVolume(uint32_t code)
{
    return code == 0 || code == 0x05 || code == 0x0F || code == 0x85 || code == 0xEE || code == 0x42;
}

// What a partition's table entry says of its volume: none of its own (an
// unused or extended entry, a dynamic disk's, a GUID table's reserved or
// boot-code partition), a kind this reads (FAT, exFAT, NTFS; on a GUID
// table basic data, the EFI system partition and Windows recovery) or
// another kind; with its type as said ("0x83", or the type GUID).
enum class PartitionClaim { None, Read, Other };
PartitionClaim ClaimOfPartition(IRInfos* infos, std::string* type)
{
    uint32_t code = 0;
    if (QueryInfoDword(infos, DI_PART_BASIC_SYSCODE, code)) {
        *type = HexByte(code);
        return NamesNoVolume(code)          ? PartitionClaim::None
               : ClaimsReadFileSystem(code) ? PartitionClaim::Read
                                            : PartitionClaim::Other;
    }
    uint8_t g[16] = {};
    if (infos->GetInfoSize(DI_PART_GPT_TYPE_GUID) != 16 || !infos->GetInfo(DI_PART_GPT_TYPE_GUID, CBufRef(g, 16)))
        return PartitionClaim::None;
    // The GUID as written: its first three fields little-endian.
    char text[40];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", g[3], g[2],
                  g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
    *type = text;
    static const char* const kNoVolume[] = {
        "00000000-0000-0000-0000-000000000000", "E3C9E316-0B5C-4DB8-817D-F92DF00215AE",  // Microsoft reserved
        "5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", "AF9B60A0-1431-4F62-BC68-3311714A69AD",  // dynamic disk
        "21686148-6449-6E6F-744E-656564454649",                                          // BIOS boot code
    };
    static const char* const kRead[] = {
        "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7",  // basic data
        "C12A7328-F81F-11D2-BA4B-00A0C93EC93B",  // EFI system partition
        "DE94BBA4-06D1-4D40-A16A-BFD50179D6AC",  // Windows recovery
    };
    for (const char* none : kNoVolume)
        if (*type == none) return PartitionClaim::None;
    for (const char* read : kRead)
        if (*type == read) return PartitionClaim::Read;
    return PartitionClaim::Other;
}

// The partitions named as unread (their note's place, first byte and
// size) and where each volume the scan found starts.
struct UnreadPartitions {
    std::vector<std::tuple<size_t, uint64_t, uint64_t>> named;
    std::vector<std::pair<uint64_t, std::string>> found;
};

// A partition named as unread whose volume the scan found again, by other
// evidence than its boot record, is read as that volume.
void SayUnreadPartitionsFoundAgain(const UnreadPartitions& unread, std::vector<std::string>* notes)
{
    for (const auto& [at, start, size] : unread.named)
        for (const auto& [found, label] : unread.found)
            if (found >= start && found - start < size) {
                std::string& note = (*notes)[at];
                note = note.substr(0, note.size() - std::strlen(kNoFileSystemRead)) +
                       "its boot record could not be read; its volume found again by the scan is read as " + label;
                break;
            }
}

}  // namespace

// The notes of an object of the source or its table (`name`, "p<N>") whose
// file system is recognised but not listed, that shows signs of more than
// one, or a partition of the table where no file system was recognised: one
// whose type claims a file system this reads as unread (`unread` keeps
// it), one of another kind as a kind this does not read.
void SayOtherFileSystemSigns(IRDriveArray* array, uint32_t index, IRInfos* infos, const std::string& name, bool listed,
                             bool source, std::vector<std::string>& notes, UnreadPartitions& unread)
{
    const std::vector<std::string> signs = OtherFileSystemSigns(array, int32_t(index));
    uint64_t start = 0, size = 0;
    uint32_t sector = 512;
    QueryInfoQword(infos, DI_PART_PAR_OFS, start);
    QueryInfoQword(infos, DI_SIZE, size);
    if (!QueryInfoDword(infos, DI_SECSIZE, sector) || sector == 0) sector = 512;
    std::string kinds;
    for (const std::string& sign : signs) kinds += (kinds.empty() ? "" : " and ") + sign;
    if (!listed && !signs.empty()) {
        notes.push_back(name + ": " + kinds + " volume at sector " + std::to_string(start / sector) + ", " +
                        std::to_string(size) + " bytes: recognised, files not listed");
    } else if (listed && !signs.empty()) {
        const std::string taken = UpperFsName(infos);
        notes.push_back(name + ": signs of " + taken + " and " + kinds + "; " + taken + " taken");
    } else if (std::string type; !listed && signs.empty() && !source) {
        // A partition whose table entry claims a file system this reads,
        // and none could be read there (a boot record that contradicts its
        // file system, say), is said, not passed over in silence; one of
        // another kind (Linux's 0x83, say) too, which is no failure: this
        // program does not read that kind.
        const PartitionClaim claim = ClaimOfPartition(infos, &type);
        if (claim == PartitionClaim::None) return;
        if (claim == PartitionClaim::Read) unread.named.emplace_back(notes.size(), start, size);
        notes.push_back(
            name + ": partition of type " + type + " at sector " + std::to_string(start / sector) + ", " +
            std::to_string(size) + " bytes: " +
            (claim == PartitionClaim::Read ? kNoFileSystemRead : "no file system this program reads was recognised"));
    }
}

// A dynamic disk whose database gives no record, or not all it holds, is
// said: which records are lost, and that the volumes they belong to are
// not listed (or only as incomplete) while the others are.
void SayDamagedDynamicDiskDatabase(IRInfos* infos, const std::string& name, std::vector<std::string>& notes)
{
    uint32_t damaged = 0;
    if (QueryInfoDword(infos, DI_LDM_DB_DAMAGED, damaged) && damaged != 0)
        notes.push_back(name +
                        ": a dynamic disk whose database (its VMDB and VBLK records) is damaged: its dynamic "
                        "volumes cannot be listed; --scan searches the disk for their file systems");
    LdmDatabaseLoss loss;
    if (!ReadLdmDatabaseLoss(infos, &loss)) return;
    std::vector<std::string> parts;
    for (uint32_t kind = 0; kind < kLdmKinds; ++kind)
        if (loss.Lost(kind) != 0)
            parts.push_back(std::to_string(loss.Lost(kind)) + " of " + std::to_string(loss.expected[kind]) + " " +
                            LdmRecordKindName(kind) + " records");
    if (loss.unfinishedRecords != 0)
        parts.push_back(std::to_string(loss.unfinishedRecords) +
                        (loss.unfinishedRecords == 1 ? " record" : " records") + " of which blocks are missing");
    std::string what;
    for (size_t i = 0; i < parts.size(); ++i) what += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    const std::string blocks = std::to_string(loss.unreadableBlocks) + " VBLK " +
                               (loss.unreadableBlocks == 1 ? "block" : "blocks") + " unreadable";
    if (what.empty())
        what = blocks;
    else
        what += " cannot be read" + (loss.unreadableBlocks != 0 ? " (" + blocks + ")" : std::string());
    notes.push_back(name + ": a dynamic disk whose database (its VMDB and VBLK records) is damaged in part: " + what +
                    "; the dynamic volumes they belong to are not listed, or only as incomplete; "
                    "the others are listed; --scan searches the disk for the file systems of those not listed");
}

// A file system the scan found where an extent of a dynamic volume starts
// on the source (or over its extents, placed by records read through one
// member), the volume lying on more partitions than that one (a span, a
// stripe, a parity volume), is that volume read through one member: its
// boot record and first records lie there, the data of its files partly on
// the other members. Read on its own it gives other bytes than the
// volume's, and a copy of it cannot join the volume's tree: it is not
// listed, and says so once. Where the volume itself is not listed (it
// shows no file system of its own) and misses a member, it stands in its
// place, so that its incompleteness is said and counted. True when the
// object is such a find.
bool FoundThroughOneMember(IRDriveArray* array, uint32_t index, IRInfos* infos, uint32_t fsType,
                           uint32_t recognisedNumber, std::vector<RoadVolume>& volumes, std::vector<std::string>* notes,
                           LdmFactsOfWalk& walk)
{
    uint64_t start = 0;
    if (!QueryInfoQword(infos, DI_PART_PAR_OFS, start)) return false;
    const int32_t owner = LdmVolumeOfFoundFileSystem(array, int32_t(index));
    if (owner < 0 || !walk.Of(owner).whole) return false;
    const LdmVolumeFacts& ldm = *walk.Of(owner).facts;
    uint32_t sector = 512;
    if (!QueryInfoDword(infos, DI_SECSIZE, sector) || sector == 0) sector = 512;
    const auto it = std::find_if(volumes.begin(), volumes.end(), [&](const RoadVolume& v) { return v.index == owner; });
    const bool listed = it != volumes.end();
    const std::string label =
        listed ? it->label : "ldm-" + RoadObjectName(array, uint32_t(owner)) + "-" + FsName(infos);
    if (!listed && ldm.incomplete) volumes.push_back(walk.VolumeOf(label, owner, fsType));
    if (notes != nullptr)
        notes->push_back("r" + std::to_string(recognisedNumber) + ": the " + UpperFsName(infos) +
                         " volume found at sector " + std::to_string(start / sector) + " is the " +
                         LdmVolumeKindName(ldm.kind) + " dynamic volume " + label +
                         " read through this member alone, its files' data partly on the others: not written apart" +
                         (listed || ldm.incomplete ? ", only as " + label : ""));
    return true;
}

namespace volume_road {

// A recognised volume of the source or its table no file system could be
// read of, named by its partition ("p2: partition of type 0x07 at sector
// 2048, 25165824 bytes: NTFS recognised, but no file system could be
// read"), or, the source itself, as a volume where it lies; empty for a
// volume of one disk of a dynamic disk group.
std::string UnreadVolumeNote(IRDriveArray* array, const RoadVolume& volume)
{
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, volume.index, IID_IRInfos)));
    uint64_t start = 0, size = 0;
    uint32_t sector = 512, code = 0;
    std::string fs = "a file system";
    bool typed = false;
    // A volume on one disk of a dynamic disk group is read through the
    // group's volumes, which name what they cannot read.
    VolumeSpace space;
    if (infos && ReadVolumeSpace(infos.get(), &space) && space.dynamicDisk) return std::string();
    if (infos) {
        QueryInfoQword(infos.get(), DI_PART_PAR_OFS, start);
        QueryInfoQword(infos.get(), DI_SIZE, size);
        if (!QueryInfoDword(infos.get(), DI_SECSIZE, sector) || sector == 0) sector = 512;
        typed = QueryInfoDword(infos.get(), DI_PART_BASIC_SYSCODE, code) && code != 0;
        fs = UpperFsName(infos.get());
    }
    return volume.label.substr(0, volume.label.find('-')) + ": " +
           (typed ? "partition of type " + HexByte(code) : std::string("volume")) + " at sector " +
           std::to_string(start / sector) + ", " + std::to_string(size) + " bytes: " + fs + " recognised, but " +
           kNoFileSystemRead;
}

}  // namespace volume_road

// A volume that states more than its disk holds after its start is said
// with both sizes: it may span other disks. Its files whose data the disk
// cannot hold whole, and on a dynamic disk those with data outside their
// records (a set whose database is lost may spread it over other members),
// are counted failed.
void SayVolumeBeyondItsSpace(IRInfos* infos, const RoadVolume& volume, std::vector<std::string>* notes)
{
    VolumeSpace space;
    if (notes == nullptr || volume.fsType == kFsTypeExtraFiles || !VolumeBeyondItsSpace(infos, &space)) return;
    const std::string what = volume.label + ": the " + UpperFsName(infos) + " volume ";
    const std::string size = space.Beyond()
                                 ? "states " + std::to_string(space.stated) + " bytes, of which the disk holds " +
                                       std::to_string(space.held) + " from its start"
                                 : "was found without its boot record, its size unknown";
    notes->push_back(what + size + ": it may span other disks" +
                     (space.MaySpreadOverMembers()
                          ? " (this is a dynamic disk): its files with data outside their records are counted failed"
                          : ": its files with data past the disk's end are counted failed"));
}

// Of an object that shows no file system: a dynamic volume that misses a
// member it cannot do without may (its start lies on a missing member), and
// is listed by its name all the same, so that it is said. True always: the
// object is done with.
bool ListIncompleteLdmVolume(IRDriveArray* array, uint32_t index, std::vector<RoadVolume>& volumes,
                             LdmFactsOfWalk& walk)
{
    const LdmFactsOfWalk::Read& ldm = walk.Of(int32_t(index));
    if (ldm.whole && ldm.facts->incomplete)
        volumes.push_back(walk.VolumeOf("ldm-" + RoadObjectName(array, index), int32_t(index), 0));
    return true;
}

std::vector<RoadVolume> ListRoadVolumes(IRDriveArray* array, int32_t drive, const std::string& fs, bool* recognisedAny,
                                        std::vector<std::string>* notes, std::vector<std::string>* leftOut,
                                        const std::function<bool(uint32_t, const LdmVolumeFacts*)>& foreign)
{
    // The volumes: partitions in array order (the source itself as p0),
    // then recognised partitions in publishing order.
    std::vector<RoadVolume> volumes;
    *recognisedAny = false;
    uint32_t partitionNumber = 0;
    uint32_t recognisedNumber = 0;
    std::map<std::pair<uint64_t, uint32_t>, int32_t> tableStarts;  // {start, file system} -> the table's volume
    std::map<std::pair<uint32_t, uint32_t>, int32_t> listedKinds;  // {index, file system} -> the listed volume
    LdmFactsOfWalk walk(array);
    UnreadPartitions unread;
    for (uint32_t i = uint32_t(drive); i < array->GetCount(); ++i) {
        if (foreign && foreign(i, walk.Of(int32_t(i)).whole ? walk.Of(int32_t(i)).facts.get() : nullptr)) continue;
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
        if (!infos) continue;
        uint32_t fsType = 0;
        const bool typed = QueryInfoDword(infos.get(), DI_FS_TYPE, fsType);
        const bool recognised = infos->GetInfoSize(DI_REC_PART_UID) != 0xFFFFFFFF;
        uint32_t number = 0;
        if (int32_t(i) != drive && !recognised) {
            // The number the system gives a partition of the table, where
            // the table tells it; else its place among them.
            number = ++partitionNumber;
            uint32_t systemNumber = 0;
            if (QueryInfoDword(infos.get(), DI_PART_PAR_NUM_UNIX, systemNumber) && systemNumber != 0)
                number = systemNumber;
        }
        if (recognised) ++recognisedNumber;
        // Volumes of kinds the engine recognises without listing their
        // files are named, and a volume with signs of more than one file
        // system says which one it took.
        if (notes != nullptr && (int32_t(i) == drive || !recognised) && !(typed && fsType == kFsTypeExtraFiles))
            SayOtherFileSystemSigns(array, i, infos.get(), "p" + std::to_string(number), typed && fsType != 0,
                                    int32_t(i) == drive, *notes, unread);
        if (notes != nullptr)
            SayDamagedDynamicDiskDatabase(
                infos.get(), int32_t(i) == drive ? std::string("the source") : RoadObjectName(array, i), *notes);
        *recognisedAny = *recognisedAny || (typed && fsType != 0 && fsType != kFsTypeExtraFiles);
        if ((!typed || fsType == 0) && ListIncompleteLdmVolume(array, i, volumes, walk)) continue;
        if (!Wanted(fs, fsType)) {
            if (leftOut != nullptr && fsType != kFsTypeExtraFiles) {
                uint64_t start = 0;
                uint32_t sector = 512;
                QueryInfoQword(infos.get(), DI_PART_PAR_OFS, start);
                if (!QueryInfoDword(infos.get(), DI_SECSIZE, sector) || sector == 0) sector = 512;
                // A volume the scan found again where another lies is named once.
                const std::string what =
                    UpperFsName(infos.get()) + " at sector " + std::to_string(int32_t(i) == drive ? 0 : start / sector);
                if (std::find(leftOut->begin(), leftOut->end(), what) == leftOut->end()) leftOut->push_back(what);
            }
            continue;
        }
        if (recognised && FoundThroughOneMember(array, i, infos.get(), fsType, recognisedNumber, volumes, notes, walk))
            continue;
        // A volume the scan found again where a listed volume lies (a
        // partition of the table or the source itself at the same start,
        // with a field of its own too, such as another root folder, or the
        // object the analysis matched it to) with the same file system is
        // that volume again: one tree, under that volume's name, to which
        // it adds only the files that volume does not list (a damaged
        // volume's better reading). Two entries of the table at the same
        // start with the same file system are one volume, written once
        // under the first one's name. A dynamic volume the disk holds in
        // one partition lies where that partition starts.
        uint64_t start = 0;
        const bool placed =
            int32_t(i) != drive &&
            (QueryInfoQword(infos.get(), DI_PART_PAR_OFS, start) ||
             (walk.Of(int32_t(i)).facts && LdmVolumeStartOnDisk(array, int32_t(i), uint32_t(drive), &start)));
        int32_t twin = -1;
        uint32_t match = 0;
        if (placed && tableStarts.count({start, fsType}) != 0)
            twin = tableStarts[{start, fsType}];
        else if (recognised && QueryInfoDword(infos.get(), DI_REC_PART_MATCH_IDX, match) &&
                 listedKinds.count({match, fsType}) != 0)
            twin = listedKinds[{match, fsType}];
        const auto twinVolume =
            std::find_if(volumes.begin(), volumes.end(), [&](const RoadVolume& v) { return v.index == twin; });
        if (!recognised) {
            if (int32_t(i) == drive) tableStarts.try_emplace({0, fsType}, drive);
            if (placed && twin < 0) tableStarts[{start, fsType}] = int32_t(i);
            listedKinds[{uint32_t(i), fsType}] = twin >= 0 ? twin : int32_t(i);
        }
        if (!recognised && twinVolume != volumes.end()) {
            if (notes != nullptr) {
                uint32_t sector = 512;
                if (!QueryInfoDword(infos.get(), DI_SECSIZE, sector) || sector == 0) sector = 512;
                notes->push_back("p" + std::to_string(number) + ": the " + UpperFsName(infos.get()) +
                                 " volume at sector " + std::to_string(start / sector) + " again, as " +
                                 twinVolume->label.substr(0, twinVolume->label.find('-')) + " is: written once, as " +
                                 twinVolume->label);
            }
            continue;
        }
        RoadVolume v = walk.VolumeOf("", int32_t(i), fsType);
        const std::string ldmName = v.ldmRead ? RoadObjectName(array, i) : "";
        if (twinVolume != volumes.end()) {
            v.label = twinVolume->label;
            v.sameAs = twin;
            for (const RoadVolume& before : volumes)
                if (before.sameAs == twin) v.foundBefore.push_back(before.index);
            if (notes != nullptr)
                notes->push_back("r" + std::to_string(recognisedNumber) + ": the " + UpperFsName(infos.get()) +
                                 " volume of " + twinVolume->label +
                                 " found again: what it holds beyond it goes into " + twinVolume->label);
        } else if (fsType == kFsTypeExtraFiles)
            v.label = "extra";
        else if (!ldmName.empty())
            v.label = "ldm-" + ldmName + "-" + FsName(infos.get());
        else if (recognised)
            v.label = "r" + std::to_string(recognisedNumber) + "-" + FsName(infos.get());
        else
            v.label = "p" + std::to_string(number) + "-" + FsName(infos.get());
        if (twinVolume == volumes.end() && ldmName.empty()) SayVolumeBeyondItsSpace(infos.get(), v, notes);
        if (recognised && placed) unread.found.emplace_back(start, v.label);
        volumes.push_back(v);
    }
    if (notes != nullptr) SayUnreadPartitionsFoundAgain(unread, notes);
    // The extra found files last: a find that a volume found lists as its
    // own goes under that volume.
    std::stable_partition(volumes.begin(), volumes.end(),
                          [](const RoadVolume& v) { return v.fsType != kFsTypeExtraFiles; });
    return volumes;
}
