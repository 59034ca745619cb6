// The view filter of the grouping template and the visibility of every
// entry under it, and the passes that tidy a tree after an enumeration or a
// folder rescan: recorded duplicates, cross-linked folders, the Metafiles
// folder, attribute push-down, empty folders and orphaned cross-link groups.
#include <map>
#include <mutex>

#include "engine/io/fs_enum.h"
#include "engine/objects/engine_config.h"
#include "gui/fsview/grouping_fs.h"

namespace file_system {

namespace {

constexpr uint32_t kStrictPruning = 0x100000;
constexpr int64_t kMaxRefinementPasses = 1000;

}  // namespace

void CGroupingFS::setVisibility(CItemData* record, uint32_t visibility)
{
    if (visibility == kStatePending) {
        if ((record->state & kStatePending) == 0) {
            record->state |= kStatePending;
            ++m_pendingCount;
        }
        return;
    }
    record->state = (record->state & ~kStateFilterMask) | (visibility & kStateFilterMask);
}

void CGroupingFS::countOffPending(CItemData* record)
{
    if ((record->state & kStatePending) == 0) return;
    record->state &= ~kStatePending;
    if (m_pendingCount > 0) --m_pendingCount;
}

void CGroupingFS::countChildMark(CFolderContainerEx* folder, uint32_t mark)
{
    if (folder->index == nullptr) return;
    if (mark == kStateMarked)
        ++folder->index->fullyMarked;
    else if (mark == kStatePartlyMarked)
        ++folder->index->partlyMarked;
}

void CGroupingFS::remarkFromCounts(CFolderContainerEx* folder)
{
    // The folder's mark from its counters, with the marked block in step.
    const uint32_t before = folder->item->markState();
    const uint32_t after = markStateFromCounts(folder);
    if (before == 0 && after != 0)
        countInto(m_markedStats, folder->item, folder->ownId);
    else if (before != 0 && after == 0)
        uncountFrom(m_markedStats, folder->item, folder->ownId);
}

uint32_t CGroupingFS::groupRule(CFolderContainerEx* g, uint32_t result)
{
    CVersionGroup* group = crossLinkGroupOf(g->ownId);
    if (group == nullptr) {
        const uint32_t r = result == 0 ? kStateHidden : result;
        setVisibility(g->item, r);
        return r;
    }
    const std::vector<int64_t> members = group->members;
    const bool gActive = (g->item->state & kStatePrimary) != 0;
    uint32_t r = result;
    if (r != kStateShown) {
        uint32_t found = kStateHidden;
        CFolderContainerEx* lastActive = nullptr;
        for (int64_t id : members) {
            CFolderContainerEx* member = findFolder(id);
            if (member == nullptr) continue;
            const uint32_t visibility = member->item->state & kStateFilterMask;
            if (visibility == kStateShown || (visibility == 0 && m_filter.matchesFolder(*member->item, -1))) {
                found = kStateShown;
                break;
            }
            if ((member->item->state & kStatePrimary) != 0) lastActive = member;
        }
        if (found != kStateShown) {
            CFolderContainerEx* active = lastActive != nullptr ? lastActive : findFolder(group->primary);
            if (active != nullptr && active->hasChildren()) found = kStatePending;
        }
        if (gActive && found != kStateShown && found != kStateHidden &&
            !(found == kStatePending && result == kStatePending))
            found = kStateHidden;
        r = found;
    }
    if (r == 0) r = kStateHidden;
    CFolderContainerEx* activeFolder = findFolder(group->primary);
    const bool activeHasChildren = activeFolder != nullptr && activeFolder->hasChildren();
    for (int64_t id : members) {
        CFolderContainerEx* member = findFolder(id);
        if (member == nullptr) continue;
        if ((member->item->state & kStatePrimary) == 0) {
            setVisibility(member->item, r);
        } else {
            member->item->state &= ~kStateFilterMask;
            if (gActive || !activeHasChildren) setVisibility(member->item, r);
        }
    }
    return r;
}

uint32_t CGroupingFS::evaluateFolder(CFolderContainerEx* f)
{
    const uint32_t own = f->item->state & kStateFilterMask;
    if (own == kStateShown || own == kStateHidden) return own;
    if (isCrossLinked(f) && (f->item->state & kStatePrimary) == 0) {
        const uint32_t r = groupRule(f, 0);
        return r == 0 ? kStateHidden : r;
    }
    int64_t undecided = 0;
    if (CFolderIndex* index = f->index) {
        index->shownFiles.clear();
        index->shownFolders.clear();
        index->setMarkCounts(0, 0);
        f->item->state &= ~kStateListOrder;
        const std::vector<int64_t> folders = index->allFolders;
        for (int64_t id : folders) {
            CFolderContainerEx* sub = m_folders.Find(id);
            if (sub == nullptr) continue;
            const uint32_t r = evaluateFolder(sub);
            if (r == kStateShown) {
                countOffPending(sub->item);
                countInto(m_filteredStats, sub->item, sub->ownId);
                remarkFromCounts(sub);
                f->index->shownFolders.push_back(id);
                countChildMark(f, sub->item->markState());
            } else if (r == kStateHidden) {
                countOffPending(sub->item);
                if (f->item->markState() != 0 && sub->item->markState() != 0) {
                    uncountFrom(m_markedStats, sub->item, sub->ownId);
                    sub->item->state &= ~kStateMarkBits;
                }
            } else {
                ++undecided;
            }
        }
        for (int64_t id : index->allFiles) {
            CFileContainerEx* file = m_files.Find(id);
            if (file == nullptr) continue;
            CItemData* r = file->item;
            if (m_filter.matchesFile(*r)) {
                countInto(m_filteredStats, r, id);
                index->shownFiles.push_back(id);
                setVisibility(r, kStateShown);
                countChildMark(f, r->markState());
            } else {
                setVisibility(r, kStateHidden);
                if (r->markState() != 0) {
                    uncountFrom(m_markedStats, r, id);
                    r->state &= ~kStateMarkBits;
                }
            }
        }
    }
    uint32_t result;
    if (f->shownCount() > 0 || m_filter.matchesFolder(*f->item, f->shownCount()))
        result = kStateShown;
    else
        result = undecided > 0 ? kStatePending : kStateHidden;
    if (isCrossLinked(f)) return groupRule(f, result);
    setVisibility(f->item, result);
    return result;
}

void CGroupingFS::refinePass(CFolderContainerEx* f, int64_t* changes)
{
    bool anyPending = false;
    if (f->index != nullptr) {
        const std::vector<int64_t> folders = f->index->allFolders;
        for (int64_t id : folders) {
            CFolderContainerEx* q = m_folders.Find(id);
            if (q == nullptr) continue;
            refinePass(q, changes);
            if ((q->item->state & kStatePending) == 0) continue;
            anyPending = true;
            countOffPending(q->item);
            ++*changes;
            if ((q->item->state & kStateFilterMask) == kStateShown) {
                countInto(m_filteredStats, q->item, q->ownId);
                remarkFromCounts(q);
                f->index->shownFolders.push_back(id);
                f->item->state &= ~kStateListOrder;
                countChildMark(f, q->item->markState());
            } else if (f->item->markState() != 0 && q->item->markState() != 0) {
                uncountFrom(m_markedStats, q->item, q->ownId);
                q->item->state &= ~kStateMarkBits;
            }
        }
    }
    const uint32_t before = f->item->state & kStateFilterMask;
    if (before == kStateShown) return;
    uint32_t after = before;
    if (!anyPending)
        after = kStateHidden;
    else if (f->shownCount() > 0)
        after = kStateShown;
    if (after == before) return;
    if (isCrossLinked(f))
        groupRule(f, after);
    else
        setVisibility(f->item, after);
}

void CGroupingFS::evaluateVisibility()
{
    evaluateFolder(&m_root);
    m_refinementPasses = 0;
    if (m_versionGroups.Count() != 0 || m_pendingCount != 0) {
        int64_t changes = 1;
        while (changes > 0 && m_pendingCount > 0 && m_refinementPasses < kMaxRefinementPasses) {
            changes = 0;
            refinePass(&m_root, &changes);
            ++m_refinementPasses;
        }
        if (m_pendingCount > 0) {
            intptr_t position = kHashMapStart;
            while (CFolderContainerEx* folder = m_folders.Next(position, nullptr)) {
                if ((folder->item->state & kStatePending) == 0) continue;
                countOffPending(folder->item);
                setVisibility(folder->item, kStateHidden);
                if (folder->item->markState() != 0) {
                    uncountFrom(m_markedStats, folder->item, folder->ownId);
                    folder->item->state &= ~kStateMarkBits;
                }
            }
            countOffPending(m_rootRecord);
            m_rootRecord->state &= ~kStateFilterMask;
            int64_t ignored = 0;
            refinePass(&m_root, &ignored);
        }
    }
    // The root is always shown; its mark follows its counters.
    countOffPending(m_rootRecord);
    setVisibility(m_rootRecord, kStateShown);
    remarkFromCounts(&m_root);
}

bool CGroupingFS::applyFilterAt(const CFileFilterCriteria& criteria, const CDateTimeValue* now)
{
    m_pendingCount = 0;
    bool changed = false;
    if (!m_filter.update(criteria, &changed, now)) return false;
    if (!changed) return true;
    if (m_filter.isEmpty()) {
        m_filteredStats = m_wholeStats;
        if (m_root.index != nullptr) {
            m_root.index->showAll();
            m_rootRecord->state &= ~kStateListOrder;
        }
        intptr_t position = kHashMapStart;
        while (CFileContainerEx* file = m_files.Next(position, nullptr)) setVisibility(file->item, kStateShown);
        position = kHashMapStart;
        while (CFolderContainerEx* folder = m_folders.Next(position, nullptr)) {
            folder->item->state &= ~kStatePending;
            setVisibility(folder->item, kStateShown);
            if (folder->index != nullptr) {
                folder->index->showAll();
                folder->item->state &= ~kStateListOrder;
            }
            markStateFromCounts(folder);
        }
        // Children that come back into view bring their marks: every
        // counter and the marked block are counted again.
        recountMarked();
        return true;
    }
    m_filteredStats.clear();
    intptr_t position = kHashMapStart;
    while (CFolderContainerEx* folder = m_folders.Next(position, nullptr)) {
        countOffPending(folder->item);
        folder->item->state &= ~(kStateFilterMask | kStatePending);
    }
    m_rootRecord->state &= ~(kStateFilterMask | kStatePending);
    evaluateVisibility();
    return true;
}

bool CGroupingFS::applyFilter(const CFileFilterCriteria& criteria) { return applyFilterAt(criteria, nullptr); }

void CGroupingFS::recountFilteredFolder(CFolderContainerEx* folder)
{
    CFolderIndex* index = folder->index;
    if (index == nullptr) return;
    index->shownFiles.clear();
    index->shownFolders.clear();
    folder->item->state &= ~kStateListOrder;
    for (int64_t id : index->allFolders)
        if (CFolderContainerEx* sub = m_folders.Find(id)) recountFilteredFolder(sub);
    for (int64_t id : index->allFolders)
        if (CFolderContainerEx* sub = m_folders.Find(id))
            if ((sub->item->state & kStateFilterMask) == kStateShown) index->shownFolders.push_back(id);
    for (int64_t id : index->allFiles)
        if (CFileContainerEx* file = m_files.Find(id))
            if ((file->item->state & kStateFilterMask) == kStateShown) {
                index->shownFiles.push_back(id);
                countInto(m_filteredStats, file->item, id);
            }
    if (index->shownCount() > 0) {
        setVisibility(folder->item, kStateShown);
        countInto(m_filteredStats, folder->item, folder->ownId);
    } else {
        setVisibility(folder->item, kStateHidden);
    }
}

void CGroupingFS::recountFiltered()
{
    m_filteredStats.clear();
    recountFilteredFolder(&m_root);
    setVisibility(m_rootRecord, kStateShown);
}

// --- after an enumeration ---

void CGroupingFS::finishEnumeration(IRFsEnum* enumerator)
{
    if (enumerator == nullptr) return;
    resolveRecordedDuplicates();
    mergeCrossLinkedFolders();
    if ((m_options & 1) == 0)
        if (CFolderContainerEx* metafiles = m_folders.Find(kMetafilesId)) deleteFolder(metafiles, true, true);
    pushDownAttributes(kRootId);
    const CRConfig* config = GetEngineConfig();
    const bool strict = config != nullptr && (config->fsDisableFeatures.load() & kStrictPruning) != 0;
    pruneFolders(kRootId, strict);
    dropCrossLinkGroups(strict);
    // Merged folders hold children their visible lists do not show yet.
    recountFiltered();
    recountMarked();
}

bool CGroupingFS::pruneFolders(int64_t folderId, bool strict)
{
    CFolderContainerEx* folder = findFolder(folderId);
    if (folder == nullptr || !folder->item->isPresent()) return true;
    const CItemData* r = folder->item;
    bool candidate = (!strict || (r->state & kStatePlaceholder) != 0) && (r->info.attributes & kAttrExisting) == 0 &&
                     !folder->hasFiles() && !(isCrossLinked(folder) && (r->state & kStatePrimary) == 0);
    if (folder->index != nullptr) {
        const std::vector<int64_t> subfolders = folder->index->allFolders;
        for (int64_t id : subfolders) {
            if (pruneFolders(id, strict)) {
                folder = findFolder(folderId);
                removeFolderChild(folder, id);
                deleteFolder(m_folders.Find(id), true, false);
            } else {
                candidate = false;
            }
        }
    }
    folder = findFolder(folderId);
    if (candidate && folder != nullptr) deleteFolder(folder, false, false);
    return candidate;
}

void CGroupingFS::pushDownAttributes(int64_t folderId)
{
    CFolderContainerEx* folder = findFolder(folderId);
    if (folder == nullptr || !folder->item->isPresent() || folder->index == nullptr) return;
    const uint32_t attributes = folder->item->info.attributes;
    const bool deleted = (attributes & kAttrExisting) == 0;
    const bool metafile = (attributes & kAttrMetafile) != 0;
    for (int64_t id : folder->index->allFiles)
        if (CFileContainerEx* file = m_files.Find(id)) {
            if (deleted) file->item->info.attributes &= ~kAttrExisting;
            if (metafile) file->item->info.attributes |= kAttrMetafile;
        }
    const std::vector<int64_t> subfolders = folder->index->allFolders;
    for (int64_t id : subfolders) {
        if (CFolderContainerEx* sub = m_folders.Find(id)) {
            if (deleted) sub->item->info.attributes &= ~kAttrExisting;
            if (metafile) sub->item->info.attributes |= kAttrMetafile;
        }
        pushDownAttributes(id);
    }
}

void CGroupingFS::dropCrossLinkGroups(bool strict)
{
    Q_UNUSED(strict);
    const std::vector<int64_t> keys = versionGroupKeys();
    for (int64_t base : keys) {
        CVersionGroup* group = m_versionGroups.Find(base);
        if (group == nullptr || findFolder(group->primary) != nullptr) continue;
        const std::vector<int64_t> members = group->members;
        for (int64_t id : members)
            if (CFolderContainerEx* member = m_folders.Find(id)) deleteFolder(member, true, true);
        group = m_versionGroups.Find(base);
        if (group != nullptr) {
            for (int64_t id : group->members) m_versionMembers.Remove(id);
            group->members.clear();
        }
    }
    for (int64_t base : keys) {
        CVersionGroup* group = m_versionGroups.Find(base);
        if (group != nullptr && group->members.empty()) m_versionGroups.Remove(base);
    }
}

bool CGroupingFS::hangsFromRoot(CFolderContainerEx* folder)
{
    for (int64_t steps = int64_t(m_folders.Count()) + 2; steps > 0; --steps) {
        if (folder == nullptr || !folder->item->isPresent() || (folder->item->info.attributes & kAttrExisting) == 0)
            return false;
        if (folder->ownParent == kRootId) return true;
        folder = m_folders.Find(folder->ownParent);
    }
    return false;
}

void CGroupingFS::mergeCrossLinkedFolders()
{
    const std::vector<int64_t> keys = versionGroupKeys();
    for (int64_t base : keys) {
        CVersionGroup* group = m_versionGroups.Find(base);
        if (group == nullptr || group->members.empty()) continue;
        CFolderContainerEx* carrier = nullptr;
        CFolderContainerEx* anchor = nullptr;
        CFolderContainerEx* first = nullptr;
        for (int64_t id : group->members) {
            CFolderContainerEx* member = m_folders.Find(id);
            if (member == nullptr) continue;
            if (first == nullptr) first = member;
            if (member->hasChildren()) carrier = member;
            if (hangsFromRoot(member)) anchor = member;
        }
        CFolderContainerEx* keeper = anchor != nullptr ? anchor : carrier != nullptr ? carrier : first;
        if (keeper == nullptr) return;
        auto isMember = [group](int64_t id) {
            return std::find(group->members.begin(), group->members.end(), id) != group->members.end();
        };
        int64_t at = keeper->ownParent;
        for (int64_t steps = int64_t(m_folders.Count()) + 1; steps > 0 && at != kRootId; --steps) {
            CFolderContainerEx* ancestor = m_folders.Find(at);
            if (ancestor == nullptr) break;
            if (isMember(at)) keeper = ancestor;
            at = ancestor->ownParent;
        }
        if (carrier != nullptr) {
            if (CFolderContainerEx* old = findFolder(group->primary)) old->item->state &= ~kStatePrimary;
            keeper->item->state |= kStatePrimary;
            group->primary = keeper->ownId;
            adoptChildren(keeper, carrier);
        }
        if (group->members.size() < 2) continue;
        // Members by parent, then by name (the name hash orders the sets).
        std::map<std::pair<int64_t, uint32_t>, std::vector<CFolderContainerEx*>> sets;
        for (int64_t id : group->members)
            if (CFolderContainerEx* member = m_folders.Find(id))
                sets[{member->ownParent, nameKeyHash(member->item->name)}].push_back(member);
        const int64_t keeperId = keeper->ownId;
        for (auto& [where, hashed] : sets) {
            // Folders of one hash with different names are sets of their own.
            while (!hashed.empty()) {
                const QString name = hashed.front()->item->name;
                std::vector<int64_t> same;
                std::vector<CFolderContainerEx*> rest;
                for (CFolderContainerEx* member : hashed)
                    (member->item->name == name ? same.push_back(member->ownId) : rest.push_back(member));
                hashed.swap(rest);
                if (same.size() < 2) continue;
                int64_t kept = kNoItem;
                for (int64_t id : same) {
                    CFolderContainerEx* member = m_folders.Find(id);
                    if (id == keeperId || (member != nullptr && (member->item->info.attributes & kAttrExisting) != 0)) {
                        kept = id;
                        break;
                    }
                }
                if (kept == kNoItem)
                    for (int64_t id : same)
                        if (m_folders.Find(id) != nullptr) {
                            kept = id;
                            break;
                        }
                for (int64_t id : same) {
                    CFolderContainerEx* dropped = m_folders.Find(id);
                    if (id == kept || dropped == nullptr) continue;
                    removeFolderChild(findFolder(dropped->ownParent), id);
                    leaveCrossLinkGroup(dropped);
                    // The dropped folder's children move to the kept one
                    // instead of keeping a parent id that names nothing.
                    adoptChildren(m_folders.Find(kept), dropped);
                    eraseFolderEntry(dropped);
                }
            }
        }
    }
}

bool CGroupingFS::selectCrossLinkedFolder(int64_t folderId)
{
    CFolderContainerEx* folder = findFolder(folderId);
    if (folder == nullptr) return false;
    if (isCrossLinked(folder) && (folder->item->state & kStatePrimary) != 0) return true;
    CVersionGroup* group = crossLinkGroupOf(folderId);
    if (group == nullptr || group->primary == kNoItem) return false;
    if (group->primary == folderId) return true;
    CFolderContainerEx* old = findFolder(group->primary);
    if (old == nullptr || isAncestor(old->ownId, folderId) || !adoptChildren(folder, old)) return false;
    old->item->state &= ~kStatePrimary;
    folder->item->state |= kStatePrimary;
    group->primary = folderId;
    const uint32_t m = old->item->markState();
    unmarkItem(CItemKey(old->ownId, 1), true, 0);
    const uint32_t b = folder->item->markState();
    if (b == m) return true;
    markStateFromCounts(folder);
    const int64_t parent = folder->ownParent;
    if (b == 0) {
        countInto(m_markedStats, folder->item, folderId);
        markPassUp(parent, b, m, true);
    } else if (m != 0 && b == kStatePartlyMarked) {
        markPassUp(parent, b, m, true);
    } else if (m != 0 && b == kStateMarked) {
        unmarkPassUp(parent, b, m, true);
    } else if (m == 0) {
        uncountFrom(m_markedStats, folder->item, folderId);
        if (b == kStateMarked)
            markItem(CItemKey(folderId, 1), true, 0);
        else
            unmarkPassUp(parent, b, m, true);
    }
    return true;
}

bool CGroupingFS::betterOf(CFolderContainerEx* a, CFolderContainerEx* b)
{
    // True when a is the better one; the first wins ties.
    const bool aNamed = !a->item->name.isEmpty();
    const bool bNamed = !b->item->name.isEmpty();
    if (aNamed != bNamed) return aNamed;
    CFolderContainerEx* aParent = findFolder(a->ownParent);
    CFolderContainerEx* bParent = findFolder(b->ownParent);
    if ((aParent != nullptr) != (bParent != nullptr)) return aParent != nullptr;
    if (aParent != nullptr && bParent != nullptr) {
        const bool aZero = mergeKind(*aParent->item) == 0;
        const bool bZero = mergeKind(*bParent->item) == 0;
        if (aZero != bZero) return aZero;
    }
    auto times = [](const CItemData* r) {
        const uint32_t bits = r->info.attributes;
        return int((bits & kAttrCreatedValid) != 0) + int((bits & kAttrModifiedValid) != 0) +
               int((bits & kAttrAccessedValid) != 0);
    };
    return times(a->item) >= times(b->item);
}

void CGroupingFS::replacePlaceholderFolder(CFolderContainerEx* survivor, int64_t folderId)
{
    CFolderContainerEx* placeholder = findFolder(folderId);
    if (placeholder != nullptr && placeholder != survivor && (placeholder->item->state & kStatePlaceholder) != 0) {
        adoptChildren(survivor, placeholder);
        survivor->item->info.attributes &= ~kAttrSecondRecord;
    } else {
        placeholder = survivor;
    }
    if (!placeholder->hasChildren()) deleteFolder(placeholder, true, true);
}

void CGroupingFS::resolveRecordedDuplicates()
{
    for (auto& [key, list] : m_recordedDuplicates) {
        if (findFolder(key) != nullptr) {
            CFolderContainerEx* survivor = nullptr;
            for (int64_t id : list) {
                CFolderContainerEx* other = m_folders.Find(id);
                if (other == nullptr) continue;
                if (survivor == nullptr) {
                    survivor = other;
                    continue;
                }
                CFolderContainerEx* loser = other;
                if (!betterOf(survivor, other)) {
                    loser = survivor;
                    survivor = other;
                }
                const int64_t survivorId = survivor->ownId;
                deleteFolder(loser, true, true);
                survivor = m_folders.Find(survivorId);
            }
            if (survivor != nullptr) replacePlaceholderFolder(survivor, key);
        } else {
            for (int64_t id : list) deleteFolder(m_folders.Find(id), true, true);
        }
    }
    m_recordedDuplicates.clear();
    for (const auto& [from, to] : m_redirects) {
        Q_UNUSED(from);
        CFolderContainerEx* target = findFolder(to);
        if (target == nullptr) break;
        if (target->index != nullptr) {
            for (int64_t id : target->index->allFiles)
                if (CFileContainerEx* file = m_files.Find(id)) file->ownParent = target->ownId;
            for (int64_t id : target->index->allFolders)
                if (CFolderContainerEx* child = m_folders.Find(id)) child->ownParent = target->ownId;
        }
    }
    m_redirects.clear();
}

bool CGroupingFS::rescanFolder(IRFsEnum* enumerator, int64_t folderId)
{
    CFolderContainerEx* folder = m_folders.Find(folderId);
    if (folder == nullptr || enumerator == nullptr) return false;
    // The enumerator is asked first: a folder it cannot list again keeps
    // what it holds.
    SItemInfo info = folder->item->info.toBlock();
    if (!enumerator->ScanFolder(folder->item->extra(), m_pool.extraSize(), &info)) return false;
    deleteFolder(folder, false, false);
    folder = m_folders.Find(folderId);
    if (folder == nullptr) return true;
    if (const CVersionGroup* group = crossLinkGroupOf(folderId))
        for (int64_t id : group->members)
            if (CFolderContainerEx* member = m_folders.Find(id)) member->item->state &= ~kStateRescanSeen;
    folder->item->state &= ~kStateRescanSeen;
    selectCrossLinkedFolder(folderId);
    return true;
}

}  // namespace file_system
