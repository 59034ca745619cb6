// The entries of the real tree's two tables and the child lists of a
// folder (CFolderIndex): all child files and folders in the order they were
// added, the shown (filter-passing) subsets in display order, and the counts
// of fully and partly marked shown children.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gui/fsview/item_data.h"

namespace file_system {

struct CFolderIndex {
    std::vector<int64_t> allFiles;
    std::vector<int64_t> allFolders;
    std::vector<int64_t> shownFiles;
    std::vector<int64_t> shownFolders;
    int64_t fullyMarked = 0;
    int64_t partlyMarked = 0;

    int64_t shownCount() const { return int64_t(shownFiles.size() + shownFolders.size()); }
    int64_t allCount() const { return int64_t(allFiles.size() + allFolders.size()); }
    bool empty() const { return allFiles.empty() && allFolders.empty(); }
    void setMarkCounts(int64_t fully, int64_t partly)
    {
        fullyMarked = fully < 0 ? 0 : fully;
        partlyMarked = partly < 0 ? 0 : partly;
    }
    void showAll()
    {
        shownFiles = allFiles;
        shownFolders = allFolders;
    }
    static bool eraseId(std::vector<int64_t>& list, int64_t id)
    {
        auto it = std::find(list.begin(), list.end(), id);
        if (it == list.end()) return false;
        list.erase(it);
        return true;
    }
};

struct CFileContainer {
    CItemData* item = nullptr;
};

struct CFolderContainer {
    CItemData* item = nullptr;
    CFolderIndex* index = nullptr;
    int64_t position = -1;

    int64_t id() const { return item->info.id; }
    int64_t parentId() const { return item->info.parentId; }
    int64_t shownCount() const { return index != nullptr ? index->shownCount() : 0; }
    bool hasChildren() const { return index != nullptr && !index->empty(); }
    bool hasFiles() const { return index != nullptr && !index->allFiles.empty(); }
};

}  // namespace file_system
