// Sorting of a folder's shown child lists. A sort mode holds the kind in
// bits 16 to 19 (FileId, ParentId, Name, Size, Created, Modified, Accessed,
// Path) and bit 20 for descending. A folder records the mode its lists are
// in (state bits 0x3F0000), so the same mode again costs nothing and a change
// of direction only reverses; the folder tree's default order is subfolders
// by name. The view's sort policy can switch sorting off for files, for
// folders, or for lists longer than its limit.
//
// One implementation for every container kind: it works on the two shown
// lists and the state word, looking records up through the view.
#pragma once

#include <cstdint>
#include <vector>

namespace file_system {

class CBaseFS;
struct CFolderContainer;

constexpr uint32_t kSortFileId = 0x10000;
constexpr uint32_t kSortParentId = 0x20000;
constexpr uint32_t kSortName = 0x30000;
constexpr uint32_t kSortSize = 0x40000;
constexpr uint32_t kSortCreated = 0x50000;
constexpr uint32_t kSortModified = 0x60000;
constexpr uint32_t kSortAccessed = 0x70000;
constexpr uint32_t kSortPath = 0x80000;
constexpr uint32_t kSortDescending = 0x100000;

struct SortTarget {
    std::vector<int64_t>* files = nullptr;  // null: the folder has no child lists
    std::vector<int64_t>* folders = nullptr;
    uint32_t* state = nullptr;
};

// The shown lists and state word of a folder entry of either kind.
SortTarget sortTargetOf(CFolderContainer* folder);
void sortChildren(CBaseFS& view, SortTarget target, uint32_t mode, bool force);
void ensureDefaultOrder(CBaseFS& view, SortTarget target);

// One list of ids sorted by one kind (files or folders), in place.
void sortIdList(CBaseFS& view, std::vector<int64_t>& ids, uint32_t kind, bool descending, bool folders);

// The Path comparison of two folders (true when a comes first).
bool folderPathBefore(CBaseFS& view, int64_t a, int64_t b, bool descending);

}  // namespace file_system
