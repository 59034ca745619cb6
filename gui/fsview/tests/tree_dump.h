// Test helper: the view's tree as sorted text lines, one per item reached
// from the root through the child lists ("path/" for folders).
#pragma once

#include <QStringList>

#include <string>
#include <vector>

#include "gui/fsview/container_fs.h"

namespace fsview_test {

inline std::vector<std::string> dumpTree(file_system::CContainerFS& view, bool shownOnly = false)
{
    using namespace file_system;
    std::vector<std::string> lines;
    std::vector<CFolderContainer*> stack{view.rootContainer()};
    while (!stack.empty()) {
        CFolderContainer* folder = stack.back();
        stack.pop_back();
        if (folder->index == nullptr) continue;
        const auto& folders = shownOnly ? folder->index->shownFolders : folder->index->allFolders;
        const auto& files = shownOnly ? folder->index->shownFiles : folder->index->allFiles;
        for (int64_t id : folders) {
            QString path;
            view.folderPath(id, &path, true, false);
            lines.push_back(path.toStdString() + "/");
            if (CFolderContainer* child = view.findFolder(id)) stack.push_back(child);
        }
        for (int64_t id : files) {
            QString path;
            view.filePath(id, &path, true, false);
            lines.push_back(path.toStdString());
        }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace fsview_test
