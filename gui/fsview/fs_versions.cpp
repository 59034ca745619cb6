// Folder versions and the clean-up passes run once after an import:
// merging second records of folders, choosing each version group's primary,
// dropping the "Metafiles" folder, handing the existing and metafile flags
// down the tree, pruning empty folders and dropping orphaned versions.
#include <QHash>

#include <algorithm>
#include <map>
#include <utility>

#include "engine/io/fs_enum.h"
#include "engine/objects/engine_config.h"
#include "gui/fsview/container_fs.h"

namespace file_system {

namespace {

// Tested against fsDisableFeatures in finishImport. With the bit set, pruneEmptyFolders leaves
// deleted empty folders alone and takes only placeholders.
constexpr uint32_t kShowDeletedEmptyFolders = 0x100000;

// Gives 0 to 3, one for each time flagged valid: created and modified without accessed gives 2.
// betterDuplicate uses it as its last criterion.
int validTimeCount(const CItemData* record)
{
    const uint32_t a = record->info.attributes;
    return ((a & kAttrCreatedValid) != 0) + ((a & kAttrModifiedValid) != 0) + ((a & kAttrAccessedValid) != 0);
}

}  // namespace

// Only the member list is checked, and m_versionMembers is left alone, so a caller must remove the
// members' entries there before it empties a group.
void CContainerFS::eraseEmptyGroups()
{
    for (int64_t key : versionGroupKeys()) {
        const CVersionGroup* group = m_versionGroups.Find(key);
        if (group != nullptr && group->members.empty()) m_versionGroups.Remove(key);
    }
}

// Two lookups: folder id to base id, then base id to group. The base is mapped to itself, so it
// resolves like the other members. Null if either step finds nothing.
const CVersionGroup* CContainerFS::versionGroupOf(int64_t folderId)
{
    const int64_t* base = m_versionMembers.Find(folderId);
    return base != nullptr ? m_versionGroups.Find(*base) : nullptr;
}

bool CContainerFS::isVersionMember(const CVersionGroup& group, int64_t id) const
{
    return std::find(group.members.begin(), group.members.end(), id) != group.members.end();
}

// The first join creates the group around the base. Joining 70 to base 50 gives members {50, 70},
// primary 50, and both ids mapped to 50. The base folder need not be in m_folders yet; its flags
// are then simply not set here.
void CContainerFS::joinVersionGroup(CFolderContainer* entry, int64_t baseId)
{
    bool isNew = false;
    auto* node = m_versionGroups.FindOrInsert(baseId, &isNew);
    if (node == nullptr) return;
    CVersionGroup& group = node->Value();
    if (isNew) {
        group.baseId = baseId;
        group.members.push_back(baseId);
        group.primary = baseId;
        m_versionMembers.Set(baseId, baseId);
        if (CFolderContainer* base = m_folders.Find(baseId)) {
            base->item->info.attributes |= kAttrHasVersions;
            base->item->state |= kStatePrimary;
        }
    }
    const int64_t id = entry->item->info.id;
    // Keeps the member list free of repeats, also when the entry is the base itself, which was
    // added above.
    if (!isVersionMember(group, id)) {
        group.members.push_back(id);
        m_versionMembers.Set(id, baseId);
    }
}

// True only if the member was the primary. newPrimary is written in that case alone: the first
// remaining member, or kNoItem if none is left. The kStatePrimary bit of the heir is left to the
// caller.
bool CContainerFS::leaveGroup(int64_t member, int64_t* newPrimary)
{
    const int64_t* basePtr = m_versionMembers.Find(member);
    if (basePtr == nullptr) return false;
    const int64_t base = *basePtr;
    m_versionMembers.Remove(member);
    CVersionGroup* group = m_versionGroups.Find(base);
    if (group == nullptr) return false;
    CFolderIndex::eraseId(group->members, member);
    if (group->primary != member) return false;
    group->primary = group->members.empty() ? kNoItem : group->members.front();
    *newPrimary = group->primary;
    return true;
}

// Makes a folder the primary of its group by moving the old primary's children into it. Also true
// when the folder is primary already; false when it has no group, the group has no primary, or the
// children can't be moved.
bool CContainerFS::activateVersion(int64_t folderId)
{
    CFolderContainer* folder = m_folders.Find(folderId);
    if (folder == nullptr) return false;
    if (folder->item->isPrimaryVersion()) return true;
    const int64_t* base = m_versionMembers.Find(folderId);
    CVersionGroup* group = base != nullptr ? m_versionGroups.Find(*base) : nullptr;
    if (group == nullptr || group->primary == kNoItem) return false;
    if (group->primary == folderId) return true;
    // A folder inside the primary would be among the things moved and would end up beneath itself.
    if (isAncestor(group->primary, folderId)) return false;
    CFolderContainer* primary = findFolder(group->primary);
    // The move comes before any state bit changes, so a refused move leaves the primary as it was.
    if (primary == nullptr || !adoptChildren(folder, primary)) return false;
    primary->item->state &= ~kStatePrimary;
    folder->item->state |= kStatePrimary;
    group->primary = folderId;
    // The moved children carry their marks: the old primary's mark goes,
    // the new one's is worked out from what it now holds.
    const uint32_t old = primary->item->state & kStateMarkMask;
    // The record is uncounted while its mark bits still stand, since they are cleared on the next
    // line. The parent is then told the change from the old mark to 0.
    if (old != 0) {
        uncountMarkedRecord(primary->item);
        primary->item->state &= ~kStateMarkBits;
        onUnmarked(primary->item->info.parentId, old, 0);
    }
    if (folder->index != nullptr) folder->index->showAll();
    recountShown();
    recountMarked();
    return true;
}

// True means the enumerator accepted the folder, even if the entry is gone after the removal or
// activateVersion then returns false.
bool CContainerFS::rescanFolder(IRFsEnum* enumerator, int64_t folderId)
{
    CFolderContainer* folder = m_folders.Find(folderId);
    if (folder == nullptr || enumerator == nullptr) return false;
    // The enumerator is asked first: a folder it cannot list again keeps
    // what it holds.
    SItemInfo info = folder->item->info.toBlock();
    if (!enumerator->ScanFolder(folder->item->extra(), m_pool.extraSize(), &info)) return false;
    removeFolder(folder, false, false);
    // The removal may have dropped the entry, so the earlier pointer must not be used past this
    // point.
    folder = m_folders.Find(folderId);
    if (folder == nullptr) return true;
    if (const CVersionGroup* group = versionGroupOf(folderId))
        for (int64_t id : group->members)
            if (CFolderContainer* member = m_folders.Find(id)) member->item->info.attributes &= ~kAttrOverlay;
    // Repeated for the folder itself because it may belong to no version group.
    folder->item->info.attributes &= ~kAttrOverlay;
    activateVersion(folderId);
    return true;
}

// The order matters. Merging settles which folders exist before versions are compared. Flags go
// down the tree before pruning, which tests isExisting. Orphans come last, because pruning can
// remove the primary of a group.
void CContainerFS::finishImport(IRFsEnum* enumerator)
{
    if (enumerator == nullptr) return;
    mergeDuplicateFolders();
    resolveVersions();
    // Bit 0 of m_options keeps the metafiles folder. Removing it here spares the later passes from
    // walking it.
    if ((m_options & 1) == 0)
        if (CFolderContainer* metafiles = m_folders.Find(kMetafilesId)) removeFolder(metafiles, true, true);
    propagateFlags(kRootId);
    const CRConfig* config = GetEngineConfig();
    // A missing configuration counts as the bit being clear, so deleted empty folders are pruned.
    const bool showDeletedEmpty =
        config != nullptr && (config->fsDisableFeatures.load() & kShowDeletedEmptyFolders) != 0;
    pruneEmptyFolders(kRootId, showDeletedEmpty);
    dropOrphanVersions();
}

// True if a should be kept. The first difference decides: having a name, having a parent that is
// found, having a parent whose mergeKind is 0, then the number of valid times. With all else
// equal, 2 times against 3 keeps b, and 2 against 2 keeps a, so a tie goes to the first argument.
bool CContainerFS::betterDuplicate(CFolderContainer* a, CFolderContainer* b)
{
    const bool aNamed = (a->item->info.attributes & kAttrNameless) == 0 && !a->item->name.isEmpty();
    const bool bNamed = (b->item->info.attributes & kAttrNameless) == 0 && !b->item->name.isEmpty();
    if (aNamed != bNamed) return aNamed;
    CFolderContainer* pa = findFolder(a->item->info.parentId);
    CFolderContainer* pb = findFolder(b->item->info.parentId);
    if ((pa != nullptr) != (pb != nullptr)) return pa != nullptr;
    if (pa != nullptr && pb != nullptr) {
        const bool aPlain = mergeKind(*pa->item) == 0;
        const bool bPlain = mergeKind(*pb->item) == 0;
        if (aPlain != bPlain) return aPlain;
    }
    return validTimeCount(a->item) >= validTimeCount(b->item);
}

void CContainerFS::mergeDuplicateFolders()
{
    intptr_t position = kHashMapStart;
    int64_t key = 0;
    // The lists are copied and the map emptied before any merging, so removing folders below can't
    // disturb the walk.
    std::vector<std::pair<int64_t, std::vector<int64_t>>> work;
    if (m_duplicateFolders.Count() > 0)
        while (std::vector<int64_t>* list = m_duplicateFolders.Next(position, &key)) work.emplace_back(key, *list);
    m_duplicateFolders.RemoveAll();
    // A second record never holds children itself: what belongs in it
    // waits in the placeholder that stands for its id.
    auto absorbStandIn = [this](CFolderContainer* into, int64_t id) {
        const int64_t* synthetic = m_remap.Find(id);
        CFolderContainer* standIn = synthetic != nullptr ? m_folders.Find(*synthetic) : nullptr;
        if (standIn == nullptr || standIn == into || (standIn->item->state & kStatePlaceholder) == 0) return;
        // The placeholder is removed only after its children have moved; otherwise they would go
        // with it.
        if (adoptChildren(into, standIn)) removeFolder(standIn, true, true);
    };
    for (auto& [duplicated, list] : work) {
        // A knockout over the list: the winner so far meets the next record. For {40, 41, 42}, 40
        // meets 41, and the better of them meets 42. Ids that are gone are skipped.
        CFolderContainer* winner = nullptr;
        for (int64_t id : list) {
            CFolderContainer* other = m_folders.Find(id);
            if (other == nullptr || other == winner) continue;
            if (winner == nullptr) {
                winner = other;
                continue;
            }
            CFolderContainer* keep = betterDuplicate(winner, other) ? winner : other;
            CFolderContainer* lose = keep == winner ? other : winner;
            // The loser's found files stay in the view, under the survivor.
            const int64_t keepId = keep->item->info.id;
            // Both ids are noted before anything moves, since adopting and removing can invalidate
            // the pointers. The winner is then looked up again by id.
            const int64_t loseId = lose->item->info.id;
            adoptChildren(keep, lose);
            absorbStandIn(keep, loseId);
            if (CFolderContainer* gone = m_folders.Find(loseId)) removeFolder(gone, true, true);
            winner = m_folders.Find(keepId);
        }
        if (winner == nullptr) continue;
        const int64_t winnerId = winner->item->info.id;
        CFolderContainer* target = m_folders.Find(duplicated);
        if (target != nullptr && (target->item->state & kStatePlaceholder) == 0) {
            // The folder itself exists: what waited for the second record
            // goes into it.
            absorbStandIn(target, winnerId);
            adoptDuplicate(winner, duplicated);
            continue;
        }
        if (target != nullptr) {
            adoptDuplicate(winner, duplicated);
        } else {
            // Without the duplicated folder the best second record stands
            // for it.
            winner->item->info.attributes &= ~kAttrSecondRecord;
        }
        // Looked up once more because adoptDuplicate may have dropped the winner. Where the
        // duplicated folder is missing or a placeholder, the winner receives what waited for its
        // own id.
        if (CFolderContainer* kept = m_folders.Find(winnerId)) absorbStandIn(kept, winnerId);
    }
    position = kHashMapStart;
    int64_t replaced = 0;
    // Children held by a placeholder may still name the replaced id as parent. They are pointed at
    // the placeholder's own id before m_remap is emptied, because later passes such as
    // topVersionAncestor climb by looking parentId up in m_folders.
    if (m_remap.Count() > 0)
        while (int64_t* synthetic = m_remap.Next(position, &replaced)) {
            CFolderContainer* folder = m_folders.Find(*synthetic);
            if (folder == nullptr || folder->index == nullptr) continue;
            for (int64_t id : folder->index->allFiles)
                if (CFileContainer* file = m_files.Find(id)) file->item->info.parentId = *synthetic;
            for (int64_t id : folder->index->allFolders)
                if (CFolderContainer* child = m_folders.Find(id)) child->item->info.parentId = *synthetic;
        }
    m_remap.RemoveAll();
}

// Climbs towards the root and returns the highest group member met, or the folder itself if none
// is. With 90 inside 70 inside 50 and a group of {50, 90}, the answer for 90 is 50. The step count
// ends the climb if parent ids form a loop.
CFolderContainer* CContainerFS::topVersionAncestor(CFolderContainer* folder, const CVersionGroup& group)
{
    CFolderContainer* top = folder;
    CFolderContainer* at = folder;
    for (int64_t steps = int64_t(m_folders.Count()) + 1; steps > 0 && at != nullptr; --steps) {
        if (isVersionMember(group, at->item->info.id)) top = at;
        if (at->item->info.parentId == kRootId) break;
        at = m_folders.Find(at->item->info.parentId);
    }
    return top;
}

// A folder counts as live if it and the ancestors that can be reached are present and existing.
// For C in B in A with A deleted, C and B pass, the climb stops at A and the answer is false. A
// parent that can't be found doesn't count against the folder.
bool CContainerFS::isLiveFolder(CFolderContainer* folder)
{
    auto live = [](const CFolderContainer* f) { return f->item->isPresent() && f->item->isExisting(); };
    if (!live(folder)) return false;
    CFolderContainer* at = findFolder(folder->item->info.parentId);
    if (at == nullptr || at->item->info.id == kRootId) return true;
    for (int64_t steps = int64_t(m_folders.Count()) + 1; steps > 0; --steps) {
        if (!live(at) || at->item->info.parentId == kRootId) break;
        CFolderContainer* up = m_folders.Find(at->item->info.parentId);
        if (up == nullptr) break;
        at = up;
    }
    return live(at);
}

// For each group, picks the version to stand for it, gathers the children there, then folds
// together members that share both parent and name.
void CContainerFS::resolveVersions()
{
    const std::vector<int64_t> bases = versionGroupKeys();
    for (int64_t base : bases) {
        CVersionGroup* group = m_versionGroups.Find(base);
        if (group == nullptr || group->members.empty()) continue;
        std::map<std::pair<int64_t, QString>, std::vector<int64_t>> byName;
        CFolderContainer *first = nullptr, *withChildren = nullptr, *live = nullptr;
        const bool several = group->members.size() > 1;
        for (int64_t id : group->members) {
            CFolderContainer* folder = m_folders.Find(id);
            if (folder == nullptr) continue;
            if (several) byName[{folder->item->info.parentId, folder->item->name}].push_back(id);
            if (first == nullptr) first = folder;
            if (folder->hasChildren()) withChildren = folder;
            // The first folder found stays in first, while withChildren and live end up with the
            // last match in member order.
            if (isLiveFolder(folder)) live = folder;
        }
        // With 50 deleted but holding children and 70 live and empty, 70 is chosen. If 50 doesn't
        // lie above it, 70 becomes primary and takes over the children of 50.
        CFolderContainer* chosen = live != nullptr ? live : withChildren != nullptr ? withChildren : first;
        // A group whose folders are all gone is only skipped.
        if (chosen == nullptr) continue;
        // The chosen version may lie inside another one. Taking the outermost avoids moving an
        // outer version's children into something it contains.
        CFolderContainer* top = topVersionAncestor(chosen, *group);
        // If no version holds children, there is nothing to gather and the primary stays as it
        // was.
        if (withChildren != nullptr) {
            if (CFolderContainer* old = findFolder(group->primary)) old->item->state &= ~kStatePrimary;
            top->item->state |= kStatePrimary;
            group->primary = top->item->info.id;
            adoptChildren(top, withChildren);
        }
        const int64_t topId = top->item->info.id;
        for (auto& [where, ids] : byName) {
            CFolderContainer* parent = findFolder(where.first);
            if (parent == nullptr || ids.size() < 2) continue;
            int64_t survivor = kNoItem;
            // The first id that is either the top version or an existing folder survives. If none
            // qualifies, the first one still in m_folders does.
            for (int64_t id : ids) {
                if (id == topId) {
                    survivor = id;
                    break;
                }
                CFolderContainer* folder = m_folders.Find(id);
                if (folder != nullptr && folder->item->isExisting()) {
                    survivor = id;
                    break;
                }
            }
            if (survivor == kNoItem)
                for (int64_t id : ids)
                    if (m_folders.Find(id) != nullptr) {
                        survivor = id;
                        break;
                    }
            for (int64_t id : ids) {
                if (id == survivor) continue;
                removeFolderChild(parent, id);
                int64_t newPrimary = kNoItem;
                // True only when the dropped version was the primary; the heir then needs the
                // state bit that leaveGroup doesn't set.
                if (leaveGroup(id, &newPrimary) && newPrimary != id && newPrimary != kNoItem)
                    if (CFolderContainer* p = findFolder(newPrimary)) p->item->state |= kStatePrimary;
                CFolderContainer* dropped = m_folders.Find(id);
                CFolderContainer* keep = m_folders.Find(survivor);
                if (dropped != nullptr && keep != nullptr && !adoptChildren(keep, dropped)) {
                    // The survivor lies inside it: both stay.
                    addFolderChild(parent, id);
                    continue;
                }
                // Reached only once the children have moved to the survivor, or when one of the
                // two entries was already gone.
                dropFolderEntry(id);
            }
        }
    }
    eraseEmptyGroups();
}

// Works from the top down. A child receives its flags before its own turn comes, so they reach any
// depth: a deleted folder clears the existing flag of its subfolder, which then clears it for the
// files inside. Folders that aren't present are not entered.
void CContainerFS::propagateFlags(int64_t folderId)
{
    std::vector<int64_t> stack{folderId};
    int64_t visits = 0;
    // Ends the walk even if the folder lists form a loop.
    const int64_t limit = int64_t(m_folders.Count()) + 2;
    while (!stack.empty() && ++visits <= limit) {
        CFolderContainer* folder = findFolder(stack.back());
        stack.pop_back();
        if (folder == nullptr || !folder->item->isPresent() || folder->index == nullptr) continue;
        const uint32_t a = folder->item->info.attributes;
        const bool plain = (a & kAttrExisting) != 0 && (a & kAttrMetafile) == 0;
        // The record leaves the statistics with its old attributes and returns with the new ones,
        // which keeps the totals in step. Existing is only ever cleared here and metafile only
        // ever set.
        auto hand = [this, a](CItemData* record) {
            m_wholeStats.uncount(*record);
            if ((a & kAttrExisting) == 0) record->info.attributes &= ~kAttrExisting;
            if ((a & kAttrMetafile) != 0) record->info.attributes |= kAttrMetafile;
            m_wholeStats.count(*record);
        };
        if (!plain)
            for (int64_t id : folder->index->allFiles)
                if (CFileContainer* file = m_files.Find(id)) hand(file->item);
        for (int64_t id : folder->index->allFolders) {
            CFolderContainer* child = m_folders.Find(id);
            if (child == nullptr) continue;
            if (!plain) hand(child->item);
            stack.push_back(id);
        }
    }
}

// Handles children before their parent, with its own stack instead of recursion. True means the
// folder was removed, or is missing or not present, so the parent should take it off its list.
bool CContainerFS::pruneEmptyFolders(int64_t folderId, bool showDeletedEmpty)
{
    // next is the position in allFolders of the child being handled. candidate starts from the
    // folder's own state and turns false as soon as one child stays.
    struct Frame {
        int64_t id;
        size_t next;
        bool candidate;
    };
    // Judges the folder without its subfolders: not existing, no files, not the root. A version
    // qualifies only while it is the primary.
    auto candidateOf = [showDeletedEmpty](CFolderContainer* folder) {
        const CItemData* r = folder->item;
        bool candidate = (!showDeletedEmpty || (r->state & kStatePlaceholder) != 0) && !r->isExisting() &&
                         !folder->hasFiles() && r->info.id != kRootId;
        if (candidate && r->isVersion()) candidate = (r->state & kStatePrimary) != 0;
        return candidate;
    };
    CFolderContainer* top = findFolder(folderId);
    if (top == nullptr || !top->item->isPresent()) return true;
    std::vector<Frame> stack{{folderId, 0, candidateOf(top)}};
    int64_t visits = 0;
    const int64_t limit = int64_t(m_folders.Count()) + 2;
    bool answer = false;
    bool haveAnswer = false;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        CFolderContainer* folder = findFolder(frame.id);
        if (haveAnswer) {
            // The answer of the child at frame.next.
            haveAnswer = false;
            const int64_t childId = folder->index->allFolders[frame.next];
            if (answer) {
                // next isn't advanced after a removal, because the list closes up: with [7, 8, 9]
                // and next 0, dropping 7 leaves another id in slot 0. It advances only when the
                // child stays.
                removeFolderChild(folder, childId);
                if (CFolderContainer* child = m_folders.Find(childId)) removeFolder(child, true, false);
            } else {
                frame.candidate = false;
                ++frame.next;
            }
        }
        if (folder->index != nullptr && frame.next < folder->index->allFolders.size()) {
            CFolderContainer* child = m_folders.Find(folder->index->allFolders[frame.next]);
            if (child == nullptr || !child->item->isPresent()) {
                answer = true;
                haveAnswer = true;
                continue;
            }
            // Past the limit a child is reported as kept, so a loop in the folder lists ends
            // without removing anything on that account.
            if (++visits > limit) {
                answer = false;
                haveAnswer = true;
                continue;
            }
            // push_back may move the frames and leave the frame reference dangling, so the loop
            // starts over and fetches it again.
            stack.push_back({child->item->info.id, 0, candidateOf(child)});
            continue;
        }
        // Copied out first, since pop_back destroys the frame that the reference points to.
        const bool candidate = frame.candidate;
        stack.pop_back();
        if (candidate) removeFolder(folder, false, false);
        answer = candidate;
        haveAnswer = !stack.empty();
    }
    return answer;
}

// Removes the members of groups whose primary can no longer be found, which includes primaries
// taken by pruneEmptyFolders.
void CContainerFS::dropOrphanVersions()
{
    const std::vector<int64_t> bases = versionGroupKeys();
    for (int64_t base : bases) {
        CVersionGroup* group = m_versionGroups.Find(base);
        if (group == nullptr || group->members.empty() || findFolder(group->primary) != nullptr) continue;
        // A copy, because removeFolder may change the group's own list during the loop. The group
        // is looked up again afterwards for the same reason.
        const std::vector<int64_t> members = group->members;
        for (int64_t id : members)
            if (CFolderContainer* folder = m_folders.Find(id)) removeFolder(folder, true, true);
        group = m_versionGroups.Find(base);
        if (group != nullptr) {
            // Must come before the list is cleared, or these ids would still map to a group that
            // eraseEmptyGroups is about to delete.
            for (int64_t id : group->members) m_versionMembers.Remove(id);
            group->members.clear();
        }
    }
    eraseEmptyGroups();
}

}  // namespace file_system
