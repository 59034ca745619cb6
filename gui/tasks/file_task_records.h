// The records the file manager tab shares with its file tasks: the portion
// state of an enumeration done in portions, the find cursor, and the find
// request. Fields a running task moves are atomic: the tab reads them on
// the user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/objects/if_ptr.h"
#include "gui/app/file_filter_criteria.h"
#include "gui/fsview/base_fs.h"

// The portion state: the entries that passes stopped by the user have put
// into the view, and whether the last pass was stopped (more remain).
struct SDriveFilesBreakContext {
    std::atomic<uint32_t> loadedCount{0};
    std::atomic<uint8_t> moreRemain{0};
};
using DriveFilesBreakContextPtr = std::shared_ptr<SDriveFilesBreakContext>;

// The find cursor: the folder the search stands in, the index of the
// current item in it (-1 before the first), the folder where it began.
struct SFindFileContext {
    std::atomic<int64_t> folderId{-1};
    std::atomic<int32_t> itemIndex{-1};
    std::atomic<int64_t> startFolderId{-1};
};
using FindFileContextPtr = std::shared_ptr<SFindFileContext>;

// What the tab hands to the find task.
struct SFindFileRequest {
    static constexpr uint32_t kSearchFiles = 1;
    static constexpr uint32_t kSearchFolders = 2;

    file_system::ViewPtr view;
    // A reference of its own on the drive's recognition object, or empty.
    if_ptr<IRInterface> driveObject;
    CFileFilterCriteria criteria;
    // 1 files only, 2 folders only, any other value both.
    uint32_t searchKind = 0;
    // 1 down (forward), 0 up.
    uint8_t direction = 1;
    // The list's sort key (0x10000 to 0x80000, 0x100000 descending).
    uint32_t sortKey = 0;
    FindFileContextPtr cursor;
};
