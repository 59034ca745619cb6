/*
 * Files the records of a real tree into group folders without copying them: each entry here points
 * to a record the source owns. New items go to the source first and are then placed through
 * addSourceItem, while rebuildFromSource places the files already there. Both ways meet in
 * placeSourceFile, which asks groupFolderFor for the folder and keeps shown state and marks in
 * step. Queries about a file turn this view's id into the source's id. The factory functions at
 * the end choose between a view over an existing real tree and a fresh one.
 */
#include "gui/fsview/virtual_base_fs.h"

#include <mutex>

#include "gui/fsview/container_fs.h"
#include "gui/fsview/extension_fs.h"
#include "gui/fsview/file_time_fs.h"

namespace file_system {

CVirtualBaseFS::CVirtualBaseFS(void* owner, const ViewPtr& source)
    : CGroupingFS(owner, source.isNull() ? 0 : source->recordSize(), 1), m_source(source), m_ownsSource(false)
{
}

CVirtualBaseFS::CVirtualBaseFS(void* owner, int recordSize)
    : CGroupingFS(owner, recordSize, 1), m_source(makeRealView(recordSize)), m_ownsSource(true)
{
}

// The view must be emptied here: by the time the base destructor runs, m_source is already
// destroyed.
CVirtualBaseFS::~CVirtualBaseFS()
{
    // The entries go before the source view that owns their records.
    clearView();
    m_source.release();
}

bool CVirtualBaseFS::init(int64_t expectedFiles, int64_t expectedCrossLinks, int64_t sourceRootId)
{
    if (!CGroupingFS::init(expectedFiles, expectedCrossLinks, sourceRootId)) return false;
    m_nextItemId = 0;
    // Only a source made by this view is set up. One that was passed in keeps the files it holds,
    // which rebuildFromSource needs.
    if (m_ownsSource && !m_source.isNull()) m_source->init(expectedFiles, expectedCrossLinks, sourceRootId);
    return true;
}

// False without a source or when the source has no files. Unlike addSourceItem, it adds nothing to
// m_wholeStats.
bool CVirtualBaseFS::rebuildFromSource()
{
    if (m_source.isNull()) return false;
    // Lock order: this view, then its source.
    std::lock_guard<CriticalSection> guard(m_source->lock());
    intptr_t cursor = m_source->firstFileCursor();
    CItemData* record = m_source->nextFile(cursor);
    if (record == nullptr) return false;
    for (; record != nullptr; record = m_source->nextFile(cursor)) {
        CFileContainerEx* file = nullptr;
        CFolderContainerEx* folder = nullptr;
        // The result is ignored, so a record that can't be placed is skipped and the rebuild goes
        // on.
        placeSourceFile(record, &file, &folder);
    }
    return true;
}

bool CVirtualBaseFS::placeSourceFile(const CItemData* record, CFileContainerEx** fileOut,
                                     CFolderContainerEx** folderOut)
{
    *fileOut = nullptr;
    *folderOut = nullptr;
    if (record == nullptr || record->isFolder()) return false;
    // Drawn before the grouping rule runs, so ids drawn for new folders come after the file's own.
    // The id is used up even when no entry can be made.
    const int64_t id = takeItemId();
    CFileContainerEx entry;
    // The record stays the source's; this view only points to it.
    entry.item = const_cast<CItemData*>(record);
    entry.ownId = id;
    CFileContainerEx* file = m_files.Set(id, entry);
    if (file == nullptr) return false;
    // The grouping rule makes folders only: the file's node stays put.
    CFolderContainerEx* folder = groupFolderFor(record);
    // Without a folder the file stays in m_files but is nobody's child. The answer is still true,
    // so callers must expect a null folderOut.
    if (folder != nullptr) {
        file->ownParent = folder->ownId;
        addFileChild(folder, file);
        // A hidden file neither shows its folders nor passes its mark up.
        if ((record->state & kStateFilterMask) == kStateShown) {
            showFolderChain(folder);
            // The record is the source's: a file marked there comes marked,
            // and the folders above it and the marked block say so.
            if (record->markState() != 0) {
                countInto(m_markedStats, file->item, id);
                markPassUp(folder->ownId, 0, record->markState(), false);
            }
        }
    }
    *fileOut = file;
    *folderOut = folder;
    return true;
}

void CVirtualBaseFS::showFolderChain(CFolderContainerEx* folder)
{
    // A group folder is made hidden; the first shown file filed below it
    // shows it and every hidden folder above it, as a recount would.
    for (int64_t steps = int64_t(m_folders.Count()) + 1; folder != nullptr && steps > 0; --steps) {
        // Stopping at the first shown folder relies on the folders above it being shown already;
        // otherwise they would stay hidden.
        if (folder->ownId == kRootId || (folder->item->state & kStateFilterMask) == kStateShown) return;
        folder->item->state = (folder->item->state & ~kStateFilterMask) | kStateShown;
        if (!m_filter.isEmpty()) countInto(m_filteredStats, folder->item, folder->ownId);
        CFolderContainerEx* parent = findFolder(folder->ownParent);
        if (parent == nullptr || parent->index == nullptr) return;
        // The folder is appended at the end whatever its place in the order, so the parent's
        // kStateListOrder bit is cleared with it.
        parent->index->shownFolders.push_back(folder->ownId);
        parent->item->state &= ~kStateListOrder;
        folder = parent;
    }
}

CFolderContainerEx* CVirtualBaseFS::createGroupFolder(int64_t id, int64_t parentId, const QString& name)
{
    return makeViewFolder(id, parentId, name, kStateHidden | kStateViewRootKind);
}

void CVirtualBaseFS::linkGroupFolder(CFolderContainerEx* folder)
{
    if (folder == nullptr) return;
    // When the parent isn't found, the folder stays unlinked and nothing reports it.
    if (CFolderContainerEx* parent = findFolder(folder->ownParent)) addFolderChild(parent, folder);
}

// Answers 2 when the file was filed and 0 otherwise. The references are cleared first, so a
// failure never leaves an earlier item in them.
int CVirtualBaseFS::addSourceItem(const CItemData* source, CCommonFile* fileRef, CCommonFile* folderRef)
{
    if (fileRef != nullptr) fileRef->clear();
    if (folderRef != nullptr) folderRef->clear();
    CFileContainerEx* file = nullptr;
    CFolderContainerEx* folder = nullptr;
    if (source == nullptr || !placeSourceFile(source, &file, &folder)) return 0;
    // Counted for hidden files too, as the whole totals don't depend on the filter.
    countInto(m_wholeStats, file->item, file->ownId);
    if (fileRef != nullptr) bindFile(file, fileRef);
    if (folderRef != nullptr && folder != nullptr) bindFolder(folder, folderRef);
    return 2;
}

// The source creates the record, then this view files it. Answer 1 is passed on unchanged. A
// folder stays in the source alone and answers 0 here, because group folders come from the
// grouping rule.
int CVirtualBaseFS::importItem(IRFsEnum* enumerator, bool skipVersions, CCommonFile* itemRef, CCommonFile* parentRef)
{
    if (m_source.isNull()) return 0;
    CCommonFile item;
    CCommonFile parent;
    const int answer = m_source->importItem(enumerator, skipVersions, &item, &parent);
    if (answer == 1) return 1;
    if (answer == 2 && item.isFile()) return addSourceItem(item.record(), itemRef, parentRef);
    return 0;
}

int CVirtualBaseFS::addItem(const CItemInfo& info, const QString& name, const void* extra, uint32_t extraSize,
                            int64_t baseId, bool skipVersions, CCommonFile* itemRef, CCommonFile* parentRef)
{
    if (m_source.isNull()) return 0;
    CCommonFile item;
    CCommonFile parent;
    // Same course as importItem: the local references receive the source's items, and the caller's
    // references get this view's entries.
    const int answer = m_source->addItem(info, name, extra, extraSize, baseId, skipVersions, &item, &parent);
    if (answer == 1) return 1;
    if (answer == 2 && item.isFile()) return addSourceItem(item.record(), itemRef, parentRef);
    return 0;
}

void CVirtualBaseFS::adoptDuplicate(CFolderContainer* winner, int64_t duplicatedId)
{
    // The cast gives null for a missing source or one that is not a CContainerFS, and then nothing
    // happens.
    if (auto* real = dynamic_cast<CContainerFS*>(m_source.get())) real->adoptDuplicate(winner, duplicatedId);
}

bool CVirtualBaseFS::sourceFilePath(int64_t id, QString* out, bool withSourceRoot, bool validName)
{
    CFileContainerEx* file = m_files.Find(id);
    if (file == nullptr || m_source.isNull()) {
        out->clear();
        return false;
    }
    // The id passed in belongs to this view, while the source knows the file by its record's id.
    // Passing the first on unchanged would name some other file.
    return m_source->filePath(file->item->info.id, out, withSourceRoot, validName);
}

bool CVirtualBaseFS::sourceFileName(int64_t id, QString* out, bool validName)
{
    CFileContainerEx* file = m_files.Find(id);
    if (file == nullptr || m_source.isNull()) {
        out->clear();
        return false;
    }
    return m_source->fileName(file->item->info.id, out, validName);
}

bool CVirtualBaseFS::sourceFileLocation(int64_t id, QString* out, bool withSourceRoot, bool validName)
{
    CFileContainerEx* file = m_files.Find(id);
    if (file == nullptr || m_source.isNull()) {
        out->clear();
        return false;
    }
    return m_source->fileLocation(file->item->info.id, out, withSourceRoot, validName);
}

// Unlike the file queries, this one and its two siblings below take the source's own folder id and
// pass it on untranslated.
bool CVirtualBaseFS::sourceFolderPath(int64_t id, QString* out, bool withSourceRoot, bool validName)
{
    out->clear();
    return !m_source.isNull() && m_source->folderPath(id, out, withSourceRoot, validName);
}

bool CVirtualBaseFS::sourceFolderName(int64_t id, QString* out, bool validName)
{
    out->clear();
    return !m_source.isNull() && m_source->folderName(id, out, validName);
}

bool CVirtualBaseFS::sourceFolderLocation(int64_t id, QString* out, bool withSourceRoot, bool validName)
{
    out->clear();
    return !m_source.isNull() && m_source->folderLocation(id, out, withSourceRoot, validName);
}

// A group folder has no single counterpart in the source, so the answer is the same for every id.
int64_t CVirtualBaseFS::sourceFolderId(int64_t folderId)
{
    Q_UNUSED(folderId);
    return kNoItem;
}

int64_t CVirtualBaseFS::sourceFileId(int64_t fileId)
{
    CFileContainerEx* file = m_files.Find(fileId);
    return file != nullptr ? file->item->info.id : kNoItem;
}

// --- the factory ---

bool isViewKind(CBaseFS* view, int kind) { return view != nullptr && view->viewKind() == kind; }

ViewPtr makeFreshView(int kind, int recordSize)
{
    switch (kind) {
    case 0:
        return makeRealView(recordSize);
    case 1:
        return adoptSmart<CBaseFS>(new CExtensionFS(nullptr, recordSize));
    case 2:
    case 3:
    case 4:
        return adoptSmart<CBaseFS>(new CFileTimeFS(nullptr, kind, recordSize));
    default:
        return ViewPtr();
    }
}

ViewPtr makeViewOverSource(int kind, CBaseFS* current)
{
    if (current == nullptr) return ViewPtr();
    // Works from the source of the current view, not the view itself, so changing from one
    // grouping to another doesn't stack them. Kind 0 hands back that very tree.
    ViewPtr source = current->sourceView();
    if (source.isNull() || !isViewKind(source.get(), 0)) return ViewPtr();
    switch (kind) {
    case 0:
        return source;
    case 1:
        return adoptSmart<CBaseFS>(new CExtensionFS(nullptr, source));
    case 2:
    case 3:
    case 4:
        return adoptSmart<CBaseFS>(new CFileTimeFS(nullptr, kind, source));
    default:
        return ViewPtr();
    }
}

ViewPtr makeFileSystemView(int kind, int recordSize, CBaseFS* current, bool* fresh)
{
    if (current != nullptr) {
        *fresh = false;
        // Null means no real tree to build on or an unknown kind. Both fall through to a fresh
        // view, which is null as well for an unknown kind.
        ViewPtr view = makeViewOverSource(kind, current);
        if (!view.isNull()) return view;
    }
    *fresh = true;
    return makeFreshView(kind, recordSize);
}

}  // namespace file_system
