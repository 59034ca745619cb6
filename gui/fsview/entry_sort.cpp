#include "gui/fsview/entry_sort.h"

#include <algorithm>
#include <utility>

#include "gui/fsview/base_fs.h"
#include "gui/fsview/name_order.h"

namespace file_system {

namespace {

constexpr uint32_t kModeBits = 0x3F0000;

CItemData* lookup(CBaseFS& view, int64_t id, bool folder) { return folder ? view.folderData(id) : view.fileData(id); }

int64_t numericKey(const CItemData& r, uint32_t kind)
{
    switch (kind) {
    case kSortFileId:
        return int64_t(uint64_t(r.info.id) ^ (uint64_t(1) << 63));
    case kSortParentId:
        return int64_t(uint64_t(r.info.parentId) ^ (uint64_t(1) << 63));
    case kSortSize:
        return r.info.size;
    case kSortCreated:
        return r.info.created;
    case kSortModified:
        return r.info.modified;
    default:
        return r.info.accessed;
    }
}

// Reorders ids by a permutation of positions.
void applyOrder(std::vector<int64_t>& ids, const std::vector<uint32_t>& order)
{
    std::vector<int64_t> sorted;
    sorted.reserve(ids.size());
    for (uint32_t at : order) sorted.push_back(ids[at]);
    ids.swap(sorted);
}

void sortNumeric(CBaseFS& view, std::vector<int64_t>& ids, uint32_t kind, bool descending, bool folders)
{
    // Missing records go last whatever the direction.
    std::vector<std::pair<int64_t, int64_t>> keyed;
    std::vector<int64_t> missing;
    keyed.reserve(ids.size());
    for (int64_t id : ids) {
        const CItemData* r = lookup(view, id, folders);
        if (r == nullptr)
            missing.push_back(id);
        else
            keyed.emplace_back(numericKey(*r, kind), id);
    }
    if (descending)
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
    else
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ids.clear();
    for (const auto& k : keyed) ids.push_back(k.second);
    ids.insert(ids.end(), missing.begin(), missing.end());
}

void sortByName(CBaseFS& view, std::vector<int64_t>& ids, bool descending, bool folders)
{
    // Folders order by group, then the file-system root first and the
    // no-group folder last, then by name.
    struct Key {
        uint32_t group;
        int rank;
        QCollatorSortKey name;
    };
    std::vector<Key> keys;
    std::vector<uint32_t> order;
    std::vector<int64_t> missing;
    std::vector<int64_t> present;
    keys.reserve(ids.size());
    present.reserve(ids.size());
    for (int64_t id : ids) {
        const CItemData* r = lookup(view, id, folders);
        if (r == nullptr) {
            missing.push_back(id);
            continue;
        }
        uint32_t group = 0;
        int rank = 1;
        if (folders) {
            group = (r->state & kStateNameGroup) >> 24;
            if ((r->state & kStateFsRoot) == kStateFsRoot)
                rank = 0;
            else if (id == kNoGroupId)
                rank = 2;
        }
        keys.push_back(Key{group, rank, itemNameSortKey(r->name)});
        present.push_back(id);
    }
    order.resize(keys.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    auto before = [&keys](uint32_t a, uint32_t b) {
        const Key& x = keys[a];
        const Key& y = keys[b];
        if (x.group != y.group) return x.group < y.group;
        if (x.rank != y.rank) return x.rank < y.rank;
        return x.name.compare(y.name) < 0;
    };
    if (descending)
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return before(b, a); });
    else
        std::sort(order.begin(), order.end(), before);
    applyOrder(present, order);
    present.insert(present.end(), missing.begin(), missing.end());
    ids.swap(present);
}

class CPathComparator {
public:
    CPathComparator(CBaseFS& view, bool descending) : m_source(view.sourceView()), m_descending(descending)
    {
        m_a.reserve(30);
        m_b.reserve(30);
    }

    bool folders(int64_t a, int64_t b)
    {
        CBaseFS& source = *m_source;
        if (a == b) return false;
        if (a == kRootId) return !m_descending;
        if (b == kRootId) return m_descending;
        m_a.clear();
        m_b.clear();
        const int64_t limit = source.folderCount() + 2;
        int64_t at = a;
        for (int64_t steps = limit; at != kRootId && steps > 0; --steps) {
            CItemData* r = source.folderData(at);
            if (r == nullptr) break;
            m_a.push_back(r);
            at = r->info.parentId;
            if (at == b) return m_descending;
        }
        size_t common = m_a.size();
        at = b;
        for (int64_t steps = limit; at != kRootId && steps > 0; --steps) {
            CItemData* r = source.folderData(at);
            if (r == nullptr) break;
            m_b.push_back(r);
            at = r->info.parentId;
            auto hit = std::find_if(m_a.begin(), m_a.end(), [at](const CItemData* x) { return x->info.id == at; });
            if (hit != m_a.end()) {
                common = size_t(hit - m_a.begin());
                break;
            }
        }
        if (common == 0 || m_b.empty()) return !m_descending;
        const size_t ia = common - 1;
        const size_t ib = m_b.size() - 1;
        for (size_t j = 0; j <= std::min(ia, ib); ++j) {
            const int r = compareItemNames(m_a[ia - j]->name, m_b[ib - j]->name);
            if (r != 0) return m_descending ? r > 0 : r < 0;
        }
        return !m_descending;
    }

private:
    ViewPtr m_source;
    bool m_descending;
    std::vector<CItemData*> m_a;
    std::vector<CItemData*> m_b;
};

void sortByPath(CBaseFS& view, std::vector<int64_t>& ids, bool descending, bool folders)
{
    // Each item is keyed by its parent; the parents are put in path order
    // once, then the items follow their parent's rank.
    std::vector<int64_t> parents;
    std::vector<std::pair<uint32_t, int64_t>> keyed;
    std::vector<int64_t> missing;
    std::vector<std::pair<int64_t, int64_t>> itemParent;
    for (int64_t id : ids) {
        const CItemData* r = lookup(view, id, folders);
        if (r == nullptr) {
            missing.push_back(id);
            continue;
        }
        // A file made by the view itself sorts first.
        const int64_t parent =
            (!folders && (r->state & kStateViewRootKind) == kStateViewRootKind) ? INT64_MIN : r->info.parentId;
        itemParent.emplace_back(parent, id);
        parents.push_back(parent);
    }
    std::sort(parents.begin(), parents.end());
    parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
    CPathComparator compare(view, descending);
    std::sort(parents.begin(), parents.end(), [&](int64_t a, int64_t b) {
        if (a == INT64_MIN || b == INT64_MIN) return (a == INT64_MIN && b != INT64_MIN) != descending && a != b;
        return compare.folders(a, b);
    });
    std::vector<std::pair<int64_t, uint32_t>> rank;
    rank.reserve(parents.size());
    for (uint32_t i = 0; i < parents.size(); ++i) rank.emplace_back(parents[i], i);
    std::sort(rank.begin(), rank.end());
    for (const auto& [parent, id] : itemParent) {
        auto it = std::lower_bound(rank.begin(), rank.end(), std::make_pair(parent, uint32_t(0)));
        keyed.emplace_back(it->second, id);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ids.clear();
    for (const auto& k : keyed) ids.push_back(k.second);
    ids.insert(ids.end(), missing.begin(), missing.end());
}

struct Allowed {
    bool files;
    bool folders;
};

Allowed allowedLists(CBaseFS& view, const SortTarget& target)
{
    Allowed allowed{true, true};
    if (target.files == nullptr) return allowed;
    const uint32_t policy = view.sortOptionsLocked();
    const int64_t limit = view.sortLimitLocked();
    if ((policy & 0x1) != 0)
        allowed.files = false;
    else if ((policy & 0x4) != 0 && int64_t(target.files->size()) > limit)
        allowed.files = false;
    if ((policy & 0x2) != 0)
        allowed.folders = false;
    else if ((policy & 0x8) != 0 && int64_t(target.folders->size()) > limit)
        allowed.folders = false;
    return allowed;
}

}  // namespace

bool folderPathBefore(CBaseFS& view, int64_t a, int64_t b, bool descending)
{
    CPathComparator compare(view, descending);
    return compare.folders(a, b);
}

void sortIdList(CBaseFS& view, std::vector<int64_t>& ids, uint32_t kind, bool descending, bool folders)
{
    switch (kind) {
    case kSortFileId:
    case kSortParentId:
    case kSortSize:
    case kSortCreated:
    case kSortModified:
    case kSortAccessed:
        sortNumeric(view, ids, kind, descending, folders);
        break;
    case kSortName:
        sortByName(view, ids, descending, folders);
        break;
    case kSortPath:
        sortByPath(view, ids, descending, folders);
        break;
    default:
        break;
    }
}

void sortChildren(CBaseFS& view, SortTarget target, uint32_t mode, bool force)
{
    uint32_t& state = *target.state;
    const Allowed allowed = allowedLists(view, target);
    mode &= kModeBits;
    if (!force) {
        if ((state & kModeBits) == mode) return;
        if ((state & kStateSortKind) == (mode & kStateSortKind)) {
            state = (state & ~kStateSortDescending) | mode;
            if (target.files != nullptr) {
                if (allowed.files) std::reverse(target.files->begin(), target.files->end());
                if (allowed.folders) std::reverse(target.folders->begin(), target.folders->end());
            }
            state &= ~(kStatePositionsValid | kStateDefaultOrder);
            return;
        }
    }
    state = (state & ~kModeBits) | mode;
    const bool descending = (mode & kSortDescending) != 0;
    const uint32_t kind = mode & kStateSortKind;
    if (target.files != nullptr) {
        if (allowed.files) sortIdList(view, *target.files, kind, descending, false);
        if (allowed.folders) sortIdList(view, *target.folders, kind, descending, true);
    }
    state &= ~(kStateDefaultOrder | kStatePositionsValid);
}

void ensureDefaultOrder(CBaseFS& view, SortTarget target)
{
    uint32_t& state = *target.state;
    if ((state & kStateDefaultOrder) != 0) return;
    if (target.files != nullptr && allowedLists(view, target).folders) sortByName(view, *target.folders, false, true);
    state &= ~(kStatePositionsValid | kStateDefaultOrder | kStateSortKind);
    state |= kStateDefaultOrder;
}

SortTarget sortTargetOf(CFolderContainer* folder)
{
    SortTarget target;
    target.state = &folder->item->state;
    if (folder->index != nullptr) {
        target.files = &folder->index->shownFiles;
        target.folders = &folder->index->shownFolders;
    }
    return target;
}

}  // namespace file_system
