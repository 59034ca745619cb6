// A volume's road: the listing pass that keeps a row of every entry, and
// the rows sorted out into the files to recover, kept, dropped and counted.
#include "tools/recover/volume_road.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_set>

#include "engine/scan/plugin_contracts.h"
#include "engine/io/single_file_recover.h"
#include "engine/io/target_names.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/interface_ids.h"
#include "engine/runtime/checked_math.h"
#include "engine/scan/fs_enum_base.h"
#include "engine/scan/volume_space.h"

using namespace volume_road;

namespace volume_road {

bool IsPlaced(IRFsEnum* fs, const SFsEnumEntry* e)
{
    return (e->flags & kFsEntryDataPos) != 0 && fs->GetDataPos() >= 0;
}

}  // namespace volume_road

namespace {

std::tuple<std::u16string, int64_t, uint64_t> NamedKey(IRFsEnum* fs, const SFsEnumEntry* e)
{
    const auto* n = static_cast<const SFsEnumName*>(fs->GetName());
    const int64_t size = e->size;  // copied out of the packed record
    const uint64_t time = e->modificationTime;
    return {std::u16string(n->chars != nullptr ? n->chars : u"", n->length), size, time};
}

void AddFileKeysOf(IRDriveArray* array, int32_t index, FileKeys& keys)
{
    if_ptr<IRFsEnum> fs(static_cast<IRFsEnum*>(array->GetObject(nullptr, index, IID_IRFsEnum)));
    if (!fs) return;
    const int64_t root = static_cast<const SFsEnumInfo*>(fs->GetEnumInfo())->rootId;
    fs->Rewind();
    while (fs->Next()) {
        const auto* e = static_cast<const SFsEnumEntry*>(fs->GetEntry());
        const int64_t id = e->id;  // copied out of the packed record
        const bool folder = (e->flags & kFsEntryFolder) != 0;
        if (fs->GetState() == 3 || (folder && id == root)) continue;
        if (IsPlaced(fs.get(), e))
            (folder ? keys.placedFolders : keys.placed).insert({fs->GetDataPos(), int64_t(e->size)});
        (folder ? keys.namedFolders : keys.named).insert(NamedKey(fs.get(), e));
    }
}

FileKeys FileKeysOf(IRDriveArray* array, int32_t index)
{
    FileKeys keys;
    AddFileKeysOf(array, index, keys);
    return keys;
}

// Whether the current file (or folder) of `fs` is one that `keys` tell.
bool KeysTell(const FileKeys& keys, IRFsEnum* fs)
{
    const auto* e = static_cast<const SFsEnumEntry*>(fs->GetEntry());
    const bool folder = (e->flags & kFsEntryFolder) != 0;
    const auto& placed = folder ? keys.placedFolders : keys.placed;
    if (IsPlaced(fs, e) && placed.count({fs->GetDataPos(), int64_t(e->size)}) != 0) return true;
    return (folder ? keys.namedFolders : keys.named).count(NamedKey(fs, e)) != 0;
}

}  // namespace

namespace volume_road {

Row RowOf(IRFsEnum* from)
{
    const auto* e = static_cast<const SFsEnumEntry*>(from->GetEntry());
    Row row;
    row.id = e->id;
    row.parent = e->parentId;
    row.size = e->size;
    row.flags = e->flags;
    row.lost = from->GetState() == 3 ? 1 : 0;
    // A file's guessed extent is told by its data, not by its place among
    // the volume's entries: the mark is kept apart, as the pass reads it.
    if (row.lost == 0 && (row.flags & kFsEntrySizeGuessed) != 0) {
        row.flags &= ~kFsEntrySizeGuessed;
        row.marks |= kRowGuessed;
    }
    return row;
}

bool SameRow(const Row& a, const Row& b)
{
    return a.id == b.id && a.parent == b.parent && a.size == b.size && a.flags == b.flags && a.lost == b.lost;
}

}  // namespace volume_road

void VolumeRoad::FindVolumeBounds()
{
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(m_array->GetObject(nullptr, m_volume.index, IID_IRInfos)));
    if (infos) QueryInfoQword(infos.get(), DI_PART_PAR_OFS, m_volumeStart);
    VolumeSpace space;
    if (infos && VolumeBeyondItsSpace(infos.get(), &space))
        m_spaceReason = space.MaySpreadOverMembers()
                            ? "its data lies outside its record, where the volume's other disks may hold it"
                            : "its data lies past the end of the disk";
    if (!infos || infos->GetInfoSize(DI_REC_PART_UID) == 0xFFFFFFFF) return;
    m_rebuilt = !m_extraFs;
    uint8_t recognized[16] = {};
    int64_t estimate = 0;
    if (!m_extraFs && infos->GetInfoSize(DI_RECOGNIZED) == sizeof recognized &&
        infos->GetInfo(DI_RECOGNIZED, CBufRef(recognized, sizeof recognized))) {
        std::memcpy(&estimate, recognized + 8, sizeof estimate);
        if (estimate > 0) m_volumeEnd = SaturatingAdd(m_volumeStart, uint64_t(estimate));
    }
}

void VolumeRoad::KeepName(size_t row)
{
    const auto* n = static_cast<const SFsEnumName*>(m_fs->GetName());
    const std::u16string name = TargetComponent(n->chars, n->length);
    m_named.push_back({uint32_t(row), uint32_t(name.size()), m_names.size()});
    m_names += name;
}

void VolumeRoad::KeepFileStart(const Row& row)
{
    const auto* e = static_cast<const SFsEnumEntry*>(m_fs->GetEntry());
    if (!IsPlaced(m_fs.get(), e) || (row.flags & kFsEntryDataPos) == 0) return;
    int64_t& size = m_totals.fileStarts[m_volumeStart + uint64_t(m_fs->GetDataPos())];
    const int64_t own = e->size;  // copied out of the packed record
    size = std::max(size, own);
    const auto* locator = static_cast<const char*>(m_fs->GetLocator());
    if (locator == nullptr || m_locatorSize == 0) return;
    m_totals.keptFiles.push_back({m_volume.index, m_volumeStart, m_totals.fileLocators.size(), m_locatorSize});
    m_totals.fileLocators.append(locator, m_locatorSize);
}

// The listing pass: a row of every entry, the folders' names, and with
// workers each file's name key; the start of each file on the source.
bool VolumeRoad::ReadRows()
{
    FindVolumeBounds();
    if (m_volume.sameAs >= 0) m_listedThere = FileKeysOf(m_array, m_volume.sameAs);
    for (int32_t before : m_volume.foundBefore) AddFileKeysOf(m_array, before, m_listedThere);
    m_fs->Rewind();
    while (m_fs->Next()) {
        if (Interrupted(m_options)) return false;
        if (m_rows.size() >= UINT32_MAX) return m_stopped = "it holds more entries than a listing can hold", false;
        Row row = RowOf(m_fs.get());
        const bool file = (row.flags & (kFsEntryFolder | kFsEntrySystem)) == 0 && row.lost == 0 && !m_extraFs;
        if (file && m_volume.sameAs >= 0 && KeysTell(m_listedThere, m_fs.get())) row.marks |= kRowListedThere;
        // Of a volume found again, a folder that volume lists is counted
        // there.
        if ((row.flags & kFsEntryFolder) != 0 && row.id != m_root && m_volume.sameAs >= 0 &&
            KeysTell(m_listedThere, m_fs.get()))
            row.marks |= kRowListedThere;
        if (file && (row.marks & kRowListedThere) == 0) KeepFileStart(row);
        if (file && m_rebuilt && m_volume.fsType >= kFsTypeFat12 && m_volume.fsType <= kFsTypeExFat &&
            (row.marks & kRowListedThere) == 0)
            NoteLiveAndDeletedStarts(row);
        if (file && m_rebuilt && (row.marks & kRowListedThere) == 0 && (row.flags & kFsEntryDataPos) != 0 &&
            m_fs->GetDataPos() >= 0) {
            const auto* e = static_cast<const SFsEnumEntry*>(m_fs->GetEntry());
            const auto* n = static_cast<const SFsEnumName*>(m_fs->GetName());
            std::u16string extension = ExtensionOf(n->chars, n->length);
            if (e->size > 0 && !extension.empty())
                m_placedFiles.push_back({uint32_t(m_rows.size()), m_volumeStart + uint64_t(m_fs->GetDataPos()), e->size,
                                         std::move(extension)});
        }
        if ((row.flags & kFsEntryFolder) != 0) KeepName(m_rows.size());
        if (m_keyed) {
            uint64_t key = 0;
            uint64_t source = 0;
            if ((row.flags & kFsEntryFolder) == 0) {
                const auto* n = static_cast<const SFsEnumName*>(m_fs->GetName());
                const std::u16string name = TargetComponent(n->chars, n->length);
                bool binds = false;
                key = TargetNameOrderKey(name, &binds);
                if (binds) row.marks |= kRowBindsFolder;
                if (m_fileNames.size() + name.size() <= UINT32_MAX) {
                    m_fileNames += name;
                    source = FoundNameDigest(n->chars, n->length);
                }
            }
            m_nameKeys.push_back(key);
            m_fileNameEnds.push_back(uint32_t(m_fileNames.size()));
            m_fileNameSources.push_back(source);
        }
        if ((row.lost != 0 || m_extraFs) && (row.flags & (kFsEntryFolder | kFsEntryDataPos)) == kFsEntryDataPos &&
            m_fs->GetDataPos() >= 0)
            m_foundStarts.push_back({uint32_t(m_rows.size()), m_volumeStart + uint64_t(m_fs->GetDataPos()),
                                     static_cast<const SFsEnumEntry*>(m_fs->GetEntry())->size});
        m_rows.push_back(row);
    }
    m_rows.shrink_to_fit();
    m_listedThere = FileKeys();
    // Paths by the first entry of each id.
    m_byId.resize(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i) m_byId[i] = uint32_t(i);
    std::sort(m_byId.begin(), m_byId.end(), [&](uint32_t a, uint32_t b) {
        return m_rows[a].id != m_rows[b].id ? m_rows[a].id < m_rows[b].id : a < b;
    });
    return true;
}

// What each entry is: a folder (counted), the file system's own file
// (passed over) or a file to recover with its kind; then the names of the
// entries that paths pass through.
bool VolumeRoad::SortOutRows()
{
    FindLiveSpans();
    auto foundStart = m_foundStarts.begin();
    std::vector<uint32_t> unnamed;            // rows that paths pass through, their names not kept
    std::unordered_set<uint32_t> ownFolders;  // folders on the way to a file written, counted once
    // A row's folders follow from its parent and its parent flag alone, and
    // no row's id, parent or flags change here: the chain found for one row
    // serves the rows after it in the same folder.
    std::vector<uint32_t> chain;
    int64_t chainParent = 0;
    uint32_t chainLinked = 0;
    bool chainKnown = false;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        Row& e = m_rows[i];
        if (e.id == m_root) continue;
        const bool folder = (e.flags & kFsEntryFolder) != 0;
        const bool system = (e.flags & kFsEntrySystem) != 0;
        const bool found = e.lost != 0 || m_extraFs;
        if ((e.marks & kRowListedThere) != 0) continue;  // the volume it is again writes it
        if (folder) {
            // Counted as written below, where the files written lead to it.
            if (m_volume.sameAs < 0 && !m_extraFs) ++m_totals.folderEntries;
            continue;
        }
        if (system && !found) continue;  // the file system's own files ($MFT, $FAT, ...)
        if (found) {
            while (foundStart != m_foundStarts.end() && foundStart->row < i) ++foundStart;
            if (foundStart != m_foundStarts.end() && foundStart->row == i &&
                (foundStart->at >= m_volumeEnd || WrittenAsAFile(*foundStart, e) ||
                 !m_totals.foundAt.insert(foundStart->at).second))
                continue;  // beyond its file system, a file a volume writes, or an earlier volume lists it
        }
        const uint32_t linked = e.flags & kFsEntryParent;
        if (!chainKnown || chainParent != e.parent || chainLinked != linked) {
            chain = FoldersOf(uint32_t(i));
            chainParent = e.parent;
            chainLinked = linked;
            chainKnown = true;
        }
        // A file below a deleted folder is deleted, whatever its own entry
        // says: its folder no longer leads to it.
        bool live = (e.flags & kFsEntryLive) != 0;
        for (uint32_t above : chain) live = live && (m_rows[above].flags & kFsEntryLive) != 0;
        if (!live && !found && InALiveFile(uint32_t(i))) {
            // Its first cluster lies in a live file's data: the clusters
            // hold that file's bytes, not its own.
            std::u16string path;
            for (uint32_t folder : chain) path += std::u16string(NameOf(folder)) + u"/";
            m_totals.failures.push_back(m_volume.label + "/deleted/" + Utf8(path.data(), uint32_t(path.size())) +
                                        "[id " + std::to_string(e.id) +
                                        "] (its first cluster lies in the data of a live file, which the volume "
                                        "writes: those clusters hold that file's bytes)");
            ++m_totals.failed;
            continue;
        }
        if ((e.marks & kRowMisplaced) != 0) {
            FailMisplaced(uint32_t(i), chain, live);
            continue;
        }
        e.kind = found ? kKindFound : live ? kKindLive : kKindDeleted;
        // The folders counted are those made: the folders on the way to a
        // file written (not an empty folder, nor the file system's own
        // such as NTFS's $Extend). A volume found again writes into the
        // tree of the volume it is again: its folders that volume does not
        // list are the folders it adds there. The scan's found files go
        // into type folders, of which those are made that a find left to
        // this volume goes into.
        for (uint32_t above : chain)
            if ((m_rows[above].flags & kFsEntryFolder) != 0 && (m_rows[above].marks & kRowListedThere) == 0 &&
                ownFolders.insert(above).second)
                ++m_totals.folders;
        for (uint32_t above : chain)
            if ((m_rows[above].flags & kFsEntryFolder) == 0) unnamed.push_back(above);
        (found ? m_totals.found : live ? m_totals.live : m_totals.deleted) += 1;
        ++m_wantedCount;
    }
    m_sorted = true;
    if (!unnamed.empty() && !ReadPassedNames(unnamed)) return false;
    NoteHeldNames(m_named.size());
    m_foundStarts = std::vector<FoundStart>();
    m_misplaced = std::map<uint32_t, std::u16string>();
    if (m_wantedCount != 0 && !m_extraFs && m_totals.labels.insert(m_volume.label).second) ++m_totals.volumes;
    return true;
}

// The pass that reads the names of the entries other than folders that
// paths pass through.
bool VolumeRoad::ReadPassedNames(std::vector<uint32_t>& unnamed)
{
    std::sort(unnamed.begin(), unnamed.end());
    unnamed.erase(std::unique(unnamed.begin(), unnamed.end()), unnamed.end());
    size_t at = 0, next = 0;
    m_fs->Rewind();
    while (next < unnamed.size() && m_fs->Next()) {
        if (Interrupted(m_options)) return false;
        if (at >= m_rows.size() || !SameRow(RowOf(m_fs.get()), m_rows[at])) break;
        if (at == unnamed[next]) {
            KeepName(at);
            ++next;
        }
        ++at;
    }
    if (next != unnamed.size()) return m_stopped = kReadDifferently, false;
    std::sort(m_named.begin(), m_named.end(), [](const NamedRow& a, const NamedRow& b) { return a.row < b.row; });
    return true;
}
