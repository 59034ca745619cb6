/*
 * Builds the folder tree from enumerated items, whether or not a parent arrives before its
 * children. importItem() reads one entry and merges or drops duplicates; addItem() fills a pool
 * record for the rest. addRecord() stores it through placeFile() or placeFolder(), which link it
 * under its parent; where no parent takes it, addPlaceholderFolder() supplies one that a later
 * record of that id can take over. Files and folders have separate id tables, and child lists hold
 * ids. Code that swaps a record's content must uncount the old values from the statistics before
 * it counts the new ones.
 */
#include "gui/fsview/real_fs.h"

#include "engine/io/fs_enum.h"
#include "engine/scan/fs_enum_base.h"
#include "gui/app/gui_helpers.h"

namespace file_system {

namespace {

// mergeTable[new kind][existing kind].
constexpr CRealFS::MergeAction R = CRealFS::Replace, M = CRealFS::MoveAside, X = CRealFS::Refuse;
// Consulted when the id is already in m_folders; the first record of an id goes in whatever its
// kind. For example, a new kind 1 moves an existing kind 3 aside but is refused by an existing
// kind 0, and new kinds 3 and 4 are refused by every existing kind.
constexpr CRealFS::MergeAction kMergeTable[5][5] = {
    {R, M, R, R, M}, {X, R, R, M, R}, {X, X, R, X, X}, {X, X, X, X, X}, {X, X, X, X, X},
};
// linkTable[parent kind][child kind].
constexpr bool kLinkTable[5][5] = {
    {true, true, true, true, true},   {false, true, false, false, true}, {false, false, false, false, false},
    {true, false, true, true, false}, {false, true, false, false, true},
};

// The name as the view holds it: cut at kMaxNameLength, trailing blanks and
// dots removed. A name of dots and blanks only ("." or ".." where a damaged
// folder entry holds one) is named as the recovery names it, one "$" for
// each character, so that the item keeps a name and its subtree a path;
// the file system's root (named "." on NTFS) stays unnamed, to be "Root".
QString cleanName(const char16_t* chars, uint32_t length, bool isRoot)
{
    if (chars == nullptr || length == 0) return QString();
    const qsizetype n = qsizetype(std::min<uint32_t>(length, uint32_t(kMaxNameLength)));
    QString name = QString::fromUtf16(chars, n);
    qsizetype end = name.size();
    while (end > 0 && (name.at(end - 1) == u' ' || name.at(end - 1) == u'.')) --end;
    if (end == 0 && !isRoot) {
        makeValidFileName(name, false, false);
        return name;
    }
    // For the root, end can be 0 here: "." becomes an empty name, and addItem() then puts
    // sourceRootName() in its place.
    name.truncate(end);
    return name;
}

}  // namespace

// A kind outside 0 to 4 gives Refuse, so the table is not read out of bounds and the existing
// folder stays as it is.
CRealFS::MergeAction CRealFS::mergeAction(int newKind, int existingKind)
{
    if (newKind < 0 || newKind > 4 || existingKind < 0 || existingKind > 4) return Refuse;
    return kMergeTable[newKind][existingKind];
}

// Parent kind 0 takes every child kind and parent kind 2 takes none. A refused link does not lose
// the child: the link functions return null for it and addRecord() looks for a placeholder
// instead.
bool CRealFS::linkAllowed(int parentKind, int childKind)
{
    if (parentKind < 0 || parentKind > 4 || childKind < 0 || childKind > 4) return false;
    return kLinkTable[parentKind][childKind];
}

CRealFS::CRealFS(void* owner, int recordSize) : CContainerFS(owner, recordSize, 2) { m_fileMerge.SetBucketCount(17); }

CRealFS::~CRealFS() = default;

ViewPtr CRealFS::sourceView()
{
    ViewPtr self;
    self.reset(this);
    return self;
}

// Returns 0 when the entry cannot be read or no record can be allocated, 1 when the item was dealt
// with without being placed (merged, dropped or refused), and 2 when it was placed, be it as a new
// record or over an existing one of the same id.
int CRealFS::importItem(IRFsEnum* enumerator, bool skipVersions, CCommonFile* itemRef, CCommonFile* parentRef)
{
    if (enumerator == nullptr) return 0;
    const void* entry = enumerator->GetEntry();
    CEnumInfo enumInfo;
    if (entry == nullptr || !readEnumInfo(enumerator, &enumInfo)) return 0;
    const CItemInfo info = CItemInfo::fromBlock(entry);
    QString name;
    if (const auto* named = static_cast<const SFsEnumName*>(enumerator->GetName())) {
        // Copied bytewise into a local, so the engine's structure need not be aligned for its
        // fields to be read.
        SFsEnumName copy;
        std::memcpy(&copy, named, sizeof(copy));
        name = cleanName(copy.chars, copy.length, info.id == m_sourceRootId);
    }
    const void* extra = enumerator->GetLocator();
    const int64_t baseId = enumerator->GetLinkId();
    const bool folder = (info.attributes & kAttrFolder) != 0;
    // Has to run before addItem(), since a merged file must not get a record of its own. A merge
    // returns before the two references are cleared, so they keep what the caller had in them.
    if (m_mergeDuplicates && (info.attributes & kAttrSecondRecord) != 0 && !folder &&
        mergeNamedFile(enumerator->GetMatchKey(), info, name, extra))
        return 1;
    if (itemRef != nullptr) itemRef->clear();
    if (parentRef != nullptr) parentRef->clear();
    if ((info.attributes & kAttrSecondRecord) != 0 && folder) {
        // A second record of a folder does not compete with one already held under the id; it is
        // dropped before the merge table is asked.
        if (m_folders.Find(info.id) != nullptr) return 1;
        if (info.id >= 0) {
            bool isNew = false;
            // Notes the folder's id under its match key. The folder is still added below like any
            // other, so both copies can be in the tree for a time.
            if (auto* node = m_duplicateFolders.FindOrInsert(enumerator->GetMatchKey(), &isNew))
                node->Value().push_back(info.id);
        }
    }
    return addItem(info, name, extra, enumInfo.extraSize, baseId, skipVersions, itemRef, parentRef);
}

// Same results as importItem(). The record belongs to this method until addRecord() returns true;
// after a false it is still ours and must go back to the pool.
int CRealFS::addItem(const CItemInfo& info, const QString& name, const void* extra, uint32_t extraSize, int64_t baseId,
                     bool skipVersions, CCommonFile* itemRef, CCommonFile* parentRef)
{
    // Engine ids are 0 and above; the negative ones belong to the view.
    if (info.id < 0) return 1;
    const bool underSourceRoot = info.parentId == m_sourceRootId || info.id == kNoItem;
    const bool toMetafiles = (info.attributes & kAttrMetafile) != 0 && underSourceRoot;
    const bool toExtra = (info.attributes & kAttrExtraFound) != 0 && underSourceRoot;
    CItemData* record = m_pool.allocate(extra, extraSize);
    if (record == nullptr) return 0;
    // allocate() hands out state 0x1, which is kStateExcluded; without this reset isPresent()
    // would be false for the new item.
    record->state = 0;
    record->info = info;
    // Metafiles win when both flags are set. An extra-found file keeps its parent id, unlike a
    // folder; for the file, toExtra matters only if linking finds no parent and a placeholder is
    // needed.
    if (toMetafiles)
        record->info.parentId = kMetafilesId;
    else if (toExtra && record->isFolder())
        record->info.parentId = kExtraFoundId;
    if (!name.isEmpty()) {
        record->name = name.size() > kMaxNameLength ? name.left(kMaxNameLength) : name;
    } else if (info.id == m_sourceRootId) {
        record->name = sourceRootName();
    } else {
        // The name becomes a single NUL rather than an empty string, which displayName() shows as
        // "?". The flag also drives the nameless counters below.
        record->info.attributes |= kAttrNameless;
        record->name = QString(QChar(u'\0'));
    }
    if ((record->info.attributes & kAttrNameless) != 0) ++(record->isFolder() ? m_namelessFolders : m_namelessFiles);
    record->state |= kStateShown;
    if (!addRecord(record, baseId, skipVersions, toMetafiles, toExtra, itemRef, parentRef)) {
        // Takes back the count made above, since the record did not enter the tree.
        if ((record->info.attributes & kAttrNameless) != 0) {
            int64_t& count = record->isFolder() ? m_namelessFolders : m_namelessFiles;
            count = count > 0 ? count - 1 : 0;
        }
        m_pool.release(record);
        return 1;
    }
    return 2;
}

// Works in place, so the container's pointer to existing stays valid; incoming still has to be
// released by the caller. State bits in keepState come from existing, the others from incoming:
// existing 0x2200 (marked, hidden) and incoming 0x100 (shown) with keepState 0x3000 give 0x2100,
// still marked but now shown.
void CRealFS::takeOver(CItemData* existing, CItemData* incoming, uint32_t keepState)
{
    m_wholeStats.uncount(*existing);
    const uint32_t kept = existing->state & keepState;
    const bool wasMarked = (existing->state & kStateMarkMask) != 0;
    // Size and attributes are about to change, so the old values must leave the marked totals
    // first. The mark itself survives because both callers include kStateMarkMask in keepState.
    if (wasMarked) m_markedStats.uncount(*existing);
    existing->copyFrom(*incoming, m_pool.extraSize());
    existing->state = (existing->state & ~keepState) | kept;
    if (wasMarked) m_markedStats.count(*existing);
    m_wholeStats.count(*existing);
}

// A false return means that the record was not stored and not released. After true it is either
// held by a table or already back in the pool. parentRef ends up bound only when a placeholder
// took the item; a parent that was found leaves it clear.
bool CRealFS::addRecord(CItemData* record, int64_t baseId, bool skipVersions, bool toMetafiles, bool toExtra,
                        CCommonFile* itemRef, CCommonFile* parentRef)
{
    if (record == nullptr) return false;
    CFolderContainer* parent = nullptr;
    CItemData* placed = nullptr;
    bool cycle = false;
    const int64_t wantedParent = record->info.parentId;
    if (record->isFolder()) {
        CFolderContainer* entry = nullptr;
        if (!placeFolder(record, baseId, skipVersions, &entry, &parent, &cycle)) return false;
        // From here on use placed, not record: when the id was already known, record has been
        // released to the pool.
        placed = entry->item;
        if (itemRef != nullptr) itemRef->bind(this, placed, true);
        // placeFolder() has set the parent of such a folder to kRootId, so it needs no
        // placeholder.
        if ((placed->info.attributes & kAttrParentKnown) == 0 && !cycle) {
            if (parentRef != nullptr) parentRef->clear();
            return true;
        }
    } else {
        CFileContainer* entry = nullptr;
        if (!placeFile(record, &entry, &parent)) return false;
        placed = entry->item;
        if (itemRef != nullptr) itemRef->bind(this, placed, false);
    }
    CFolderContainer* placeholder = nullptr;
    if (parent == nullptr) {
        // Normally the placeholder takes the missing parent's own id. If file 40 names parent 1234
        // and no such folder is held, folder 1234 is made up now, and a later real record of 1234
        // meets it in placeFolder() and goes through the merge table.
        int64_t pid = placed->info.parentId;
        if (cycle || (pid < 0 && findFolder(pid) == nullptr && pid != kMetafilesId && pid != kExtraFoundId)) {
            // A link that would close a cycle, or a reserved parent id that
            // names nothing: a placeholder of its own.
            pid = m_nextSyntheticId--;
        } else if (findFolder(pid) != nullptr) {
            // The parent exists but refused the link, so its id is taken and the placeholder needs
            // a synthetic one.
            pid = assignSyntheticId(pid);
        }
        Q_UNUSED(wantedParent);
        placeholder = addPlaceholderFolder(pid, toMetafiles, toExtra);
        if (placeholder != nullptr) {
            // The record names the folder that holds it, so parent chains
            // and child lists agree (and stay free of cycles).
            placed->info.parentId = placeholder->item->info.id;
            if (placed->isFolder())
                addFolderChild(placeholder, placed->info.id);
            else
                addFileChild(placeholder, placed->info.id);
            if ((placed->info.attributes & kAttrExtraFound) != 0) placeholder->item->info.attributes |= kAttrExtraFound;
        }
    }
    if (parentRef == nullptr) return true;
    if (placeholder != nullptr)
        parentRef->bind(this, placeholder->item, true);
    else
        parentRef->clear();
    return true;
}

// Files have no merge table: a later record of the same id replaces the earlier one's content.
// False is returned before record is stored or released, so the caller still owns it.
bool CRealFS::placeFile(CItemData* record, CFileContainer** entry, CFolderContainer** parent)
{
    if (record->isFolder()) return false;
    int64_t oldParent = kNoItem;
    bool isNew = false;
    auto* node = m_files.FindOrInsert(record->info.id, &isNew);
    if (node == nullptr) return false;
    CFileContainer& file = node->Value();
    if (!isNew) {
        // Must be read before takeOver() overwrites it; linkFile() needs it to take the file out
        // of its former parent's list.
        oldParent = file.item->info.parentId;
        takeOver(file.item, record, kStateMarkMask);
        file.item->state &= ~kStateManyMarked;
        m_pool.release(record);
    } else {
        file.item = record;
        m_wholeStats.count(*record);
    }
    *entry = &file;
    *parent = linkFile(oldParent, &file);
    return true;
}

// Stores a folder record or merges it into the one held under the same id, then links it. All
// false returns come before record is stored or released. A null *parent with a true result means
// that the folder is stored but no parent holds it.
bool CRealFS::placeFolder(CItemData* record, int64_t baseId, bool skipVersions, CFolderContainer** entry,
                          CFolderContainer** parent, bool* cycle)
{
    if (!record->isFolder()) return false;
    const int64_t id = record->info.id;
    // Clearing the flag makes the source root take the branch below, which hangs it under kRootId
    // whatever parent the engine gave.
    if (id == m_sourceRootId) record->info.attributes &= ~kAttrParentKnown;
    if ((record->info.attributes & kAttrParentKnown) == 0) {
        record->info.parentId = kRootId;
        if (id == m_sourceRootId) {
            record->name = sourceRootName();
            record->state |= kStateFsRoot;
        } else {
            record->state |= kStateTopLevel;
        }
    }
    int64_t oldParent = kNoItem;
    CFolderContainer* folder = m_folders.Find(id);
    if (folder != nullptr) {
        oldParent = folder->item->info.parentId;
        const int newKind = mergeKind(*record);
        const int oldKind = mergeKind(*folder->item);
        const MergeAction action = mergeAction(newKind, oldKind);
        if (action == Refuse) return false;
        // The old folder goes on under a synthetic id together with its children, and its former
        // slot is then overwritten with the new record. Both folders are in the tree afterwards.
        if (action == MoveAside) {
            const int64_t synthetic = assignSyntheticId(id);
            if (rekeyFolder(folder, synthetic) == nullptr) return false;
            folder = m_folders.Find(id);
            // The moved-aside copy took the old place in the parent's lists.
            oldParent = kNoItem;
        }
        takeOver(folder->item, record, kStateMarkBits);
        folder->item->state &= ~(kStatePlaceholder | kStateMadeByView);
        m_pool.release(record);
        if (action == Replace) {
            // A copy moved aside earlier may now be superseded too. The two pairs tested, new 0
            // over 3 and new 1 over 4, are ones the merge table answers with Replace, so the copy
            // is treated as if it still had the id: its children come back and it is removed.
            if (const int64_t* synthetic = m_remap.Find(id)) {
                CFolderContainer* aside = m_folders.Find(*synthetic);
                if (aside != nullptr) {
                    const int asideKind = mergeKind(*aside->item);
                    if ((asideKind == 3 && newKind == 0) || (asideKind == 4 && newKind == 1)) {
                        adoptChildren(folder, aside);
                        removeFolder(aside, true, true);
                    }
                }
            }
        }
    } else {
        bool isNew = false;
        auto* node = m_folders.FindOrInsert(id, &isNew);
        if (node == nullptr) return false;
        folder = &node->Value();
        *folder = CFolderContainer{record, nullptr, -1};
        m_wholeStats.count(*record);
    }
    if (!skipVersions && folder->item->isVersion()) {
        joinVersionGroup(folder, baseId);
        CFolderContainer* base = m_folders.Find(baseId);
        // The overlay flag is inherited from the base folder. If no folder has baseId, the folder
        // is its own source and the flag stays as it was.
        const CItemData* source = base != nullptr ? base->item : folder->item;
        if ((source->info.attributes & kAttrOverlay) != 0) folder->item->info.attributes |= kAttrOverlay;
    }
    *entry = folder;
    *parent = linkFolder(oldParent, folder, cycle);
    return true;
}

// Returns the parent whose lists now hold the folder, or null if none does. *cycle tells the two
// null cases apart: addRecord() then uses a fresh synthetic id instead of the parent's.
CFolderContainer* CRealFS::linkFolder(int64_t oldParent, CFolderContainer* entry, bool* cycle)
{
    const int64_t id = entry->item->info.id;
    const int64_t newParent = entry->item->info.parentId;
    CFolderContainer* folder = remappedFolder(newParent);
    // A folder naming itself as its parent is a cycle whatever the link
    // rules say: were it only refused, its parent would be taken for a
    // missing folder and get a stand-in remapped from the folder's own id,
    // which a later record of the folder would then adopt, itself included.
    if (folder == entry || newParent == id) {
        *cycle = true;
        folder = nullptr;
    }
    bool allowed = folder != nullptr && linkAllowed(mergeKind(*folder->item), mergeKind(*entry->item));
    // Only a folder that already holds children can close a longer cycle.
    if (allowed && entry->hasChildren() && wouldCycle(folder, id)) {
        allowed = false;
        *cycle = true;
    }
    const int64_t actual = allowed ? folder->item->info.id : kNoItem;
    // With the same parent as before the lists are already right and adding again would enter the
    // child twice. If folder 7 comes again under parent 3, nothing changes; if it now names 9, it
    // leaves 3 and joins 9. A refused link still removes it from the old parent.
    if (oldParent != actual || !allowed) {
        if (oldParent != kNoItem) removeFolderChild(findFolder(oldParent), id);
        if (allowed) addFolderChild(folder, id);
    }
    // The record always names the folder whose lists hold it.
    if (allowed) entry->item->info.parentId = actual;
    return allowed ? folder : nullptr;
}

// Follows linkFolder() without the cycle tests, since a file holds no children and cannot close a
// loop.
CFolderContainer* CRealFS::linkFile(int64_t oldParent, CFileContainer* entry)
{
    const int64_t id = entry->item->info.id;
    const int64_t newParent = entry->item->info.parentId;
    CFolderContainer* folder = remappedFolder(newParent);
    const bool allowed = folder != nullptr && linkAllowed(mergeKind(*folder->item), mergeKind(*entry->item));
    const int64_t actual = allowed ? folder->item->info.id : kNoItem;
    if (oldParent != actual || !allowed) {
        if (oldParent != kNoItem) removeFileChild(findFolder(oldParent), id);
        if (allowed) addFileChild(folder, id);
    }
    if (allowed) entry->item->info.parentId = actual;
    return allowed ? folder : nullptr;
}

// Everything that can fail comes first, so a null return leaves the folder and its parent's lists
// untouched. The old entry stays in m_folders with its record, ready for placeFolder() to fill
// with the new content.
CFolderContainer* CRealFS::rekeyFolder(CFolderContainer* existing, int64_t newId)
{
    const int64_t oldId = existing->item->info.id;
    CFolderContainer* parent = findFolder(existing->item->info.parentId);
    CItemData* copy = m_pool.allocate(nullptr, m_pool.extraSize());
    if (copy == nullptr) return nullptr;
    copy->copyFrom(*existing->item, m_pool.extraSize());
    copy->info.id = newId;
    bool isNew = false;
    auto* node = m_folders.FindOrInsert(newId, &isNew);
    if (node == nullptr || !isNew) {
        m_pool.release(copy);
        return nullptr;
    }
    removeFolderChild(parent, oldId);
    existing = m_folders.Find(oldId);
    CFolderContainer* moved = &node->Value();
    *moved = CFolderContainer{copy, nullptr, -1};
    if (parent != nullptr) addFolderChild(parent, newId);
    adoptChildren(moved, existing);
    // Counts just the copy. The record under the old id is still counted, and takeOver() later
    // exchanges it for the new one, so one folder correctly becomes two.
    m_wholeStats.count(*copy);
    return moved;
}

// Returns the folder already held under the id, if there is one, so many orphans of one parent
// share a placeholder. Null means that no record or table entry could be had.
CFolderContainer* CRealFS::addPlaceholderFolder(int64_t id, bool metafiles, bool extra)
{
    // The two special ids always name their special folders.
    metafiles = metafiles || id == kMetafilesId;
    extra = !metafiles && (extra || id == kExtraFoundId);
    if (metafiles)
        id = kMetafilesId;
    else if (extra)
        id = kExtraFoundId;
    if (CFolderContainer* existing = m_folders.Find(id)) return existing;
    CItemData* record = m_pool.allocate(nullptr, m_pool.extraSize());
    if (record == nullptr) return nullptr;
    record->info.attributes = kAttrFolder;
    record->info.id = id;
    record->info.parentId = kRootId;
    record->state = kStateMadeByView;
    if (metafiles) {
        record->info.attributes |= kAttrExisting | kAttrMetafile;
        record->name = m_metafilesName;
        record->state |= kStateTopLevel;
    } else if (extra) {
        record->info.attributes |= kAttrExtraFound;
        record->name = m_extraFoundName;
        record->state |= kStateTopLevel;
    } else if (id == m_sourceRootId) {
        record->info.attributes |= kAttrExisting;
        record->name = sourceRootName();
        record->state |= kStateFsRoot;
    } else {
        // Recurses one level at most, because the call with kExtraFoundId takes the branch above.
        // If that folder cannot be made, the placeholder goes directly under the root.
        CFolderContainer* extraFolder = addPlaceholderFolder(kExtraFoundId, false, true);
        // Assigned rather than or-ed: a lost folder carries kStatePlaceholder in place of
        // kStateMadeByView, and adoptDuplicate() tests for that bit.
        record->state = kStatePlaceholder | kStateTopLevel;
        record->info.parentId = extraFolder != nullptr ? kExtraFoundId : kRootId;
        // Id 42 gives "00042"; a synthetic id such as -101 is written as it is, without padding.
        const QString number = id < 0 ? QString::number(id) : QString::number(id).rightJustified(5, u'0');
        record->name = m_lostFolderPattern.arg(number);
    }
    record->state |= kStateShown;
    bool isNew = false;
    auto* node = m_folders.FindOrInsert(id, &isNew);
    if (node == nullptr || !isNew) {
        m_pool.release(record);
        return node != nullptr ? &node->Value() : nullptr;
    }
    CFolderContainer* folder = &node->Value();
    *folder = CFolderContainer{record, nullptr, -1};
    if (record->info.parentId == kRootId)
        addFolderChild(&m_root, id);
    else if (CFolderContainer* extraFolder = m_folders.Find(kExtraFoundId))
        addFolderChild(extraFolder, id);
    m_wholeStats.count(*record);
    return folder;
}

// Returns 0 if the file is not the same one, 1 if it is but the held content stays, and 2 if the
// new information was taken. After 2 the file is found under info.id, which may differ from
// fileId.
int CRealFS::tryMerge(int64_t fileId, const CItemInfo& info, const QString& name, const void* extra)
{
    CFileContainer* file = m_files.Find(fileId);
    if (file == nullptr) return 0;
    CItemData* record = file->item;
    // The held name must begin with the new one: held "report.txt" matches new "report", but not
    // the other way round. An empty new name matches any held name.
    if (record->info.parentId != info.parentId || record->name.size() < name.size() ||
        QStringView(record->name).left(name.size()) != name)
        return 0;
    const bool oldExisting = record->isExisting();
    const bool newExisting = (info.attributes & kAttrExisting) != 0;
    if (oldExisting && !newExisting) return 1;
    // Reached with oldExisting true only if both exist, so this compares sizes between files of
    // equal standing. Against a held 4096, a new 4096 takes over while 1024 or 0 does not. An
    // existing file replaces a non-existing one whatever its size.
    if ((oldExisting || !newExisting) && (info.size <= 0 || info.size < record->info.size)) return 1;
    // The record would have to move to info.id, so that id must be a valid engine id that no other
    // file holds.
    if (info.id != fileId && (info.id < 0 || m_files.Find(info.id) != nullptr)) return 1;
    m_wholeStats.uncount(*record);
    const bool marked = record->markState() != 0;
    if (marked) m_markedStats.uncount(*record);
    record->takeInfo(info, extra, m_pool.extraSize());
    m_wholeStats.count(*record);
    if (marked) m_markedStats.count(*record);
    if (info.id == fileId) return 2;
    // takeInfo() has changed the record's id, so the parent's lists and the table key must follow.
    // Replacing the id in place keeps the file's position in both lists.
    CFolderContainer* parent = findFolder(record->info.parentId);
    if (parent != nullptr && parent->index != nullptr) {
        auto swap = [&](std::vector<int64_t>& list) {
            auto it = std::find(list.begin(), list.end(), fileId);
            if (it != list.end()) *it = info.id;
        };
        swap(parent->index->allFiles);
        swap(parent->index->shownFiles);
    }
    bool isNew = false;
    if (auto* node = m_files.FindOrInsert(info.id, &isNew)) {
        node->Value().item = record;
        m_files.Remove(fileId);
    }
    return 2;
}

// True means that the item is used up and must not be added. The file with the match key is tried
// first, then the earlier duplicates noted under that key that stayed separate.
bool CRealFS::mergeNamedFile(int64_t duplicatedId, const CItemInfo& info, const QString& name, const void* extra)
{
    const int first = tryMerge(duplicatedId, info, name, extra);
    if (first != 0) return true;
    if (std::vector<int64_t>* list = m_fileMerge.Find(duplicatedId)) {
        for (int64_t& id : *list) {
            const int r = tryMerge(id, info, name, extra);
            // Keeps the list in step with m_files. With key 50 and list {60}, a new 61 that takes
            // over file 60 turns the list into {61}; a stale 60 would no longer be found.
            if (r == 2) id = info.id;
            if (r != 0) return true;
        }
    }
    bool isNew = false;
    // Nothing matched, so the id is noted for later duplicates and importItem() goes on to add the
    // file as its own item.
    if (auto* node = m_fileMerge.FindOrInsert(duplicatedId, &isNew)) node->Value().push_back(info.id);
    return false;
}

// If the duplicated folder is a placeholder, winner takes its children, stops being a second
// record, and the emptied placeholder is the one to go. Otherwise winner itself is removed if it
// has no children, so the caller must not rely on the pointer afterwards.
void CRealFS::adoptDuplicate(CFolderContainer* winner, int64_t duplicatedId)
{
    CFolderContainer* duplicated = m_folders.Find(duplicatedId);
    CFolderContainer* candidate = winner;
    if (duplicated != nullptr && (duplicated->item->state & kStatePlaceholder) != 0) {
        adoptChildren(winner, duplicated);
        winner->item->info.attributes &= ~kAttrSecondRecord;
        candidate = duplicated;
    }
    if (!candidate->hasChildren()) removeFolder(candidate, true, true);
}

}  // namespace file_system
