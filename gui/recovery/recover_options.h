// recovery::CRecoverOptions: the options record of one recovery. The wizard
// holds one for the whole run; Mark Files and Recover Options fill it and
// the recovery task keeps its own copy. A copy shares the drive object,
// the view and the target list (counted references).
#pragma once

#include <QList>

#include <cstdint>

#include "gui/app/file_filter_criteria.h"
#include "gui/drives/drive_handle.h"
#include "gui/fsview/base_fs.h"
#include "gui/fsview/item_data.h"
#include "gui/vfs/data_providers_list.h"

namespace recovery {

struct CRecoverOptions {
    // Run kinds (mode).
    enum : uint32_t { RecoverMarked = 1, RecoverBadSectorFiles = 4 };
    // Answer-register values of the three policies.
    enum : uint32_t { PolicyAsk = 0, PolicyOverwrite = 2, PolicyRemove = 2, PolicyRename = 4, PolicySkip = 6 };
    // recoverFlags bits.
    enum : uint32_t {
        FlagAlways = 0x1,
        FlagOverwrite = 0x8,
        FlagStreams = 0x10,
        FlagSecurity = 0x20,
        FlagExtendedAttributes = 0x40,
        FlagReportEachFile = 0x700,
        // Of those, the start line and its " OK." (or failure) line.
        FlagLogStart = 0x100,
        FlagSkipBadSectorFiles = 0x800,
    };

    uint32_t mode = RecoverMarked;
    uint32_t brokenNamePolicy = PolicyAsk;
    uint32_t existsPolicy = PolicyAsk;
    uint32_t hiddenPolicy = PolicyAsk;
    char16_t replacementChar = u'$';
    bool ignoreFileMask = true;
    bool restoreFromRoot = false;
    bool recoverMetafiles = false;
    bool restoreFolders = true;
    bool restoreRealFolders = true;
    bool recoverExtraFound = true;
    uint32_t recoverFlags = FlagAlways;
    QList<file_system::CItemKey> items;
    // The source drive object (a counted reference), handed with every
    // request.
    CDriveHandle driveObject;
    file_system::ViewPtr view;
    CFileFilterCriteria fileMask;
    int32_t sourceDrive = -1;
    // The target: its current provider, at that provider's current folder.
    ProvidersListPtr providers;
};

}  // namespace recovery
