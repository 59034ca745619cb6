// A volume's road: the paths of its files and the target folders made for
// them (or, in a listing, the names they would be given).
#include "tools/recover/volume_road.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

#include "engine/io/path_routines.h"
#include "engine/io/target_names.h"
#include "engine/scan/fs_enum_base.h"
#include "platform/ipc/worker_process.h"

using namespace volume_road;

namespace volume_road {

// A found name as one file name under the target, by the same target
// naming as the wizard's recovery: every character a target cannot hold
// (separators, ':', control characters, unpaired surrogates, ...) becomes
// "$", dots-only names become all "$" and an empty name "$$$", so no name
// leaves its folder and none is refused.
std::u16string TargetComponent(const char16_t* chars, uint32_t length)
{
    CWideCharArray name;
    if (chars != nullptr && length != 0 && !name.InsertAt(chars, 0, length)) return u"$$$";
    if (MakeValidTargetName(name, true, true) < 0) return u"$$$";
    return std::u16string(name.ItemAt(0), name.GetCount());
}

uint64_t FoundNameDigest(const char16_t* chars, uint32_t length)
{
    // FNV-1a over the units, with the length: 0 stays free for "none".
    uint64_t digest = 0xCBF29CE484222325ull ^ length;
    for (uint32_t i = 0; i < length; ++i) digest = (digest ^ chars[i]) * 0x100000001B3ull;
    return digest | 1;
}

}  // namespace volume_road

namespace {

// Makes the folder `name` of the found folder `id` in the existing target
// folder `parent` (a path that ends with '/') and answers the name it has
// there: a name that something other than a folder holds (a file of this
// run or of an earlier one) gives way to the folder's ".Id_" names in turn,
// as a file whose target exists does. A folder that cannot be made keeps
// its name; its files then fail with the writer's status.
std::u16string MakeTargetFolder(IRVfs* vfs, const std::u16string& parent, const std::u16string& name, uint64_t id)
{
    std::u16string made = name;
    for (uint32_t counter = 0;; ++counter) {
        const std::u16string path = parent + made;
        const uint32_t state = CheckVfsDirectory(vfs, path.c_str(), nullptr);
        if (state == kVfsDirExists || (state == kVfsDirMissing && vfs->CreateFolder(path.c_str()) == 0)) return made;
        CWideCharArray unique;
        if (state != kVfsDirNotFolder || !MakeUniqueTargetName(name.data(), uint32_t(name.size()), id, counter, unique))
            return name;
        made.assign(unique.ItemAt(0), unique.GetCount());
    }
}

// The identity of a target folder (its device and inode), never 0; 0 when
// it cannot be had.
uint64_t TargetFolderIdentity(const std::u16string& path)
{
    uint64_t device = 0, inode = 0;
    if (!ipc::FolderIdentity(Utf8(path.data(), uint32_t(path.size())).c_str(), &device, &inode)) return 0;
    return MixOrderKey(device, inode) | 1;
}

}  // namespace

namespace volume_road {

// The key of a name given in a target folder (by the folder's key): a
// folder's key is that of its name in its parent.
uint64_t GivenNameKey(uint64_t folder, std::u16string_view name)
{
    return MixOrderKey(folder, std::hash<std::u16string_view>()(name));
}

}  // namespace volume_road

std::u16string_view VolumeRoad::NameOf(uint32_t row) const
{
    const auto it =
        std::lower_bound(m_named.begin(), m_named.end(), row, [](const NamedRow& n, uint32_t r) { return n.row < r; });
    if (it == m_named.end() || it->row != row) return std::u16string_view();
    return std::u16string_view(m_names).substr(it->at, it->length);
}

int64_t VolumeRoad::FirstOf(int64_t id) const
{
    const auto it =
        std::lower_bound(m_byId.begin(), m_byId.end(), id, [&](uint32_t r, int64_t v) { return m_rows[r].id < v; });
    return it != m_byId.end() && m_rows[*it].id == id ? int64_t(*it) : -1;
}

// The folders above a row, outermost first; a folder whose parents do not
// lead to the root hangs under the root itself.
std::vector<uint32_t> VolumeRoad::FoldersOf(uint32_t index) const
{
    std::vector<uint32_t> chain;
    const Row& entry = m_rows[index];
    int64_t parent = entry.parent;
    for (int depth = 0; depth < 8192 && parent != m_root && (entry.flags & kFsEntryParent) != 0; ++depth) {
        const int64_t found = FirstOf(parent);
        if (found < 0) break;
        const Row& p = m_rows[size_t(found)];
        chain.push_back(uint32_t(found));
        if (p.parent == parent || (p.flags & kFsEntryParent) == 0) break;
        parent = p.parent;
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// The target folder of a kind of file of the volume, made once for it.
const std::u16string& VolumeRoad::KindFolderOf(uint8_t kind)
{
    std::u16string& folder = m_kindFolderPaths[kind & 3];
    if (folder.empty())
        folder = m_targetRoot + u"/" + RoadText(m_volume.label) + u"/" + RoadText(KindText(kind)) + u"/";
    return folder;
}

// A row's shown folder; the last one is kept, as the files of a folder
// mostly follow each other.
std::string VolumeRoad::ShownFolderOf(uint32_t row, const std::u16string& folderPath) const
{
    const uint8_t kind = m_rows[row].kind;
    LastShown& last = m_lastShown[kind & 3];
    if (!last.valid || last.kind != kind || last.folderPath != folderPath) {
        last.shown = m_volume.label + "/" + KindText(kind) + "/" + Utf8(folderPath.data(), uint32_t(folderPath.size()));
        last.kind = kind;
        last.folderPath = folderPath;
        last.valid = true;
    }
    return last.shown;
}

// The path of a row's folder below its kind folder, ending with '/' unless
// empty, held until the next call for a row of the same kind; *folderAt,
// when asked, receives the index of the row's folder. A recovery makes
// each folder the first time a path passes it (listing makes none).
const std::u16string& VolumeRoad::FolderPathOf(uint32_t index, const std::u16string& kindFolder, size_t* folderAt)
{
    // A row's folders follow from its parent alone, and a folder keeps the
    // target name it was given: the last path found serves the files after
    // it in the same folder.
    const Row& row = m_rows[index];
    const uint32_t linked = row.flags & kFsEntryParent;
    LastPath& last = m_lastPath[row.kind & 3];
    if (last.valid && last.parent == row.parent && last.linked == linked && last.kindFolder == kindFolder) {
        if (folderAt != nullptr) *folderAt = last.folderAt;
        return last.path;
    }
    const auto [kind, newKind] = m_kindFolders.try_emplace(kindFolder, SIZE_MAX - m_kindFolders.size());
    const size_t kindIndex = kind->second;
    if (newKind && m_options.list) m_kindFolderKeys.push_back(std::hash<std::u16string>()(kindFolder));
    size_t parent = kindIndex;
    std::u16string path;
    for (uint32_t folder : FoldersOf(index)) {
        const int64_t id = m_rows[folder].id;
        auto [it, added] = m_folderIndex.try_emplace({parent, id}, m_folders.size());
        if (added && m_options.list) {
            uint64_t key = 0;
            m_folders.push_back(
                ListedFolderName(FolderKeyAt(parent), std::u16string(NameOf(folder)), uint64_t(id), &key));
            m_folderKeys.push_back(key);
        } else if (added) {
            // The volume's kind folder is made with its first folder.
            if (parent == kindIndex) WalkVfsPath(m_vfs, kindFolder.c_str(), 0, nullptr, nullptr, nullptr);
            m_folders.push_back(
                MakeTargetFolder(m_vfs, kindFolder + path, std::u16string(NameOf(folder)), uint64_t(id)));
        }
        parent = it->second;
        path += m_folders[parent] + u"/";
    }
    if (folderAt != nullptr) *folderAt = parent;
    last = {true, row.parent, linked, kindFolder, std::move(path), parent};
    return last.path;
}

// The name a listing gives a folder in the folder of `parentKey`, as a
// recovery makes it (MakeTargetFolder): a folder of that name made there
// before (by another entry of the same name, or a volume found again) is
// the same folder; a name a file holds gives way to the folder's ".Id_"
// names in turn. *key receives the folder's key.
std::u16string VolumeRoad::ListedFolderName(uint64_t parentKey, const std::u16string& name, uint64_t id, uint64_t* key)
{
    std::u16string made = name;
    for (uint32_t counter = 0;; ++counter) {
        *key = GivenNameKey(parentKey, made);
        if (m_given->folders.count(*key) != 0) return made;
        if (m_given->names.insert(*key).second) {
            m_given->folders.insert(*key);
            return made;
        }
        CWideCharArray unique;
        if (!MakeUniqueTargetName(name.data(), uint32_t(name.size()), id, counter, unique)) {
            *key = GivenNameKey(parentKey, name);
            return name;
        }
        made.assign(unique.ItemAt(0), unique.GetCount());
    }
}

// A recovery makes every file's folder before the files are written, in
// the files' order, as the wizard's recovery does: a file whose name became
// a folder's is written under its ".Id_" name and a folder never stays
// missing because a file took its name; a listing gives the folders their
// names in the same order. With workers, each file's folder is known by
// its identity too.
void VolumeRoad::MakeFolders()
{
    const bool shared = m_keyed && m_wantedCount > m_batch;
    m_folderIdentities.assign(shared ? m_rows.size() : 0, 0);
    std::map<size_t, uint64_t> identities;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].kind == 0) continue;
        const std::u16string& kindFolder = KindFolderOf(m_rows[i].kind);
        size_t folderAt = 0;
        const std::u16string& path = FolderPathOf(uint32_t(i), kindFolder, &folderAt);
        if (!shared) continue;
        auto [it, added] = identities.try_emplace(folderAt, 0);
        // A kind folder that holds files only is made here, before its
        // files, as it is with its first folder.
        if (added && path.empty()) WalkVfsPath(m_vfs, kindFolder.c_str(), 0, nullptr, nullptr, nullptr);
        if (added) it->second = TargetFolderIdentity(kindFolder + path);
        m_folderIdentities[i] = it->second;
    }
}
