// TEntryTreeFS<FileEntry, FolderEntry, Ids>: what the real tree's storage
// (CContainerFS) and the grouping views' template (CGroupingFS) do alike
// over their two tables of entries and their view root: the tables and the
// root record themselves, lookups, the root's child lists, the table
// cursors, names, paths and locations, the pre-order folder walk, the
// shown-list order of a folder, and the file-name lists.
//
// The two kinds differ in how an entry is known: the real tree by its
// record's id and parent, a grouping view by the own ids its entries carry
// beside a record. Ids says that, with id(folder), parent(file) and
// parent(folder), and binds a reference to an entry (bind). Everything else
// (the other references, marks, the filter, the passes after an import)
// stays with each kind.
//
// The template is instantiated for the two kinds in entry_tree_fs.cpp.
#pragma once

#include <cstdint>

#include <QString>
#include <QStringList>

#include "gui/fsview/base_fs.h"

namespace file_system {

template <class FileEntry, class FolderEntry, class Ids>
class TEntryTreeFS : public CBaseFS {
public:
    TEntryTreeFS(void* owner, int recordSize, int viewClass);
    ~TEntryTreeFS() override;

    // A present file or folder of the id; false, and the reference cleared,
    // for none or an excluded one.
    bool fileRef(int64_t id, CCommonFile* ref) override { return presentRef(m_files.Find(id), false, ref); }
    bool folderRef(int64_t id, CCommonFile* ref) override { return presentRef(findFolder(id), true, ref); }
    CFileContainer* fileEntry(int64_t id) override { return m_files.Find(id); }
    CFolderContainer* folderEntry(int64_t id) override { return findFolder(id); }
    CFolderContainer* plainFolderEntry(int64_t id) override { return findFolder(id); }
    CFileContainer* plainFileEntry(int64_t id) override { return m_files.Find(id); }
    bool init(int64_t expectedFiles, int64_t expectedCrossLinks, int64_t sourceRootId) override;
    CItemData* folderData(int64_t id) override;
    CItemData* fileData(int64_t id) override;
    bool outerItem(int64_t a, int64_t b, int64_t* out) override;
    int64_t parentOfFile(int64_t id) override;
    int64_t parentOfFolder(int64_t id) override;
    bool saveFileNames(const VirtualPathPtr& path, const CItemKey& start, COperationCallback* callback,
                       const FileNamesOptions& options) override;
    bool loadFileNames(const VirtualPathPtr& path, COperationCallback* callback) override;
    int64_t rootChildCount() override;
    bool rootFolderRef(int64_t index, CCommonFile* ref) override { return rootListRef(rootFolderId(index), ref); }
    int64_t rootFolderId(int64_t index) override { return rootListId(index, false); }
    bool walkFolders(int64_t* cursor, bool forward) override;
    bool nextFolderPreorder(int64_t* id) override;
    bool previousFolderPreorder(int64_t* id) override;
    bool lastDescendant(int64_t* id) override;
    int64_t fileCount() override { return m_files.Count(); }
    int64_t folderCount() override { return m_folders.Count(); }
    int64_t itemCount() override { return fileCountLocked() + folderCountLocked(); }
    bool filePath(int64_t id, QString* out, bool withSourceRoot, bool validName) override;
    bool folderPath(int64_t id, QString* out, bool withSourceRoot, bool validName) override;
    bool fileName(int64_t id, QString* out, bool validName) override;
    bool folderName(int64_t id, QString* out, bool validName) override;
    bool fileLocation(int64_t id, QString* out, bool withSourceRoot, bool validName) override;
    bool folderLocation(int64_t id, QString* out, bool withSourceRoot, bool validName) override;
    bool hasFile(int64_t id) override { return m_files.Find(id) != nullptr; }
    bool hasFolder(int64_t id) override { return findFolder(id) != nullptr; }
    void resetFilter() override { applyFilter(CFileFilterCriteria()); }
    int64_t rootVisibleChildCount() override { return m_root.shownCount(); }
    bool rootVisibleFolderRef(int64_t index, CCommonFile* ref) override
    {
        return rootListRef(rootVisibleFolderId(index), ref);
    }
    int64_t rootVisibleFolderId(int64_t index) override { return rootListId(index, true); }
    CFileFilterCriteria& filterCriteria(CFileFilterCriteria& out) override;
    intptr_t firstFileCursor() override;
    CItemData* nextFile(intptr_t& cursor) override;
    intptr_t firstFolderCursor() override;
    CItemData* nextFolder(intptr_t& cursor) override;

    FileEntry* findFile(int64_t id) { return m_files.Find(id); }
    template <class Entry>
    bool presentRef(Entry* entry, bool folder, CCommonFile* ref)
    {
        if (entry == nullptr || !entry->item->isPresent()) {
            ref->clear();
            return false;
        }
        Ids::bind(this, *entry, folder, ref);
        return true;
    }
    // The folder entry of the id; the view root for kRootId.
    FolderEntry* findFolder(int64_t id);
    bool entryFilePath(const FileEntry* entry, QString* out, bool withSourceRoot, bool validName);
    bool entryFolderPath(const FolderEntry* entry, QString* out, bool withSourceRoot, bool validName);
    // The same paths for an entry of this view given as its common part
    // (the file-name lists).
    bool filePathOf(const CFileContainer* entry, QString* out, bool withSourceRoot, bool validName);
    bool folderPathOf(const CFolderContainer* entry, QString* out, bool withSourceRoot, bool validName);
    // Shown-children order of a folder (sorting, and the positions of its
    // subfolders in the default order).
    void sortFolder(CFolderContainer* folder, uint32_t mode, bool force);
    void reindexFolder(CFolderContainer* folder);
    int64_t pendingCount() const { return m_pendingCount; }
    uint32_t fileTableSize() const { return m_files.RequestedSize(); }
    uint32_t folderTableSize() const { return m_folders.RequestedSize(); }

protected:
    // The folder at the index of the view root's list of all or of shown
    // subfolders (kNoItem outside it), and its reference (cleared, false,
    // for kNoItem).
    int64_t rootListId(int64_t index, bool shown);
    bool rootListRef(int64_t id, CCommonFile* ref);
    // The names of the folders from `at` upwards, nearest first: a folder
    // that is the file-system root ends the walk unless it is wanted, and a
    // folder right below the view root is the last.
    void ancestorNames(int64_t at, bool withSourceRoot, bool validName, QStringList* names);
    // Takes a subfolder out of a folder's lists (all and shown); nothing
    // for a null folder or one without lists.
    void removeFolderChild(FolderEntry* folder, int64_t childId);
    // Empties both tables, the view root's lists, the counts and the version
    // groups; the folders' records go back to the pool, the files' only
    // with releaseFileRecords (a grouping view's belong to its source view).
    void clearTables(bool releaseFileRecords);

    CTHashMap<int64_t, FileEntry> m_files;
    CTHashMap<int64_t, FolderEntry> m_folders;
    FolderEntry m_root;
    CItemData* m_rootRecord = nullptr;
};

}  // namespace file_system
