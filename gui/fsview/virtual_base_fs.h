// CVirtualBaseFS: the common base of the grouping views. It holds the
// source view (a real tree) whose file records it files into group
// folders, forwards imports to it, and places each file under the folder
// that the concrete view's grouping rule names. Files and group folders
// draw their ids from one counter (0, 1, 2, ... in order of making).
//
// makeFileSystemView makes the view for a view kind (0 real, 1 extensions,
// 2/3/4 creation, modification, access time), over the real tree of the
// view shown when it has one, else fresh.
#pragma once

#include "gui/fsview/grouping_fs.h"

namespace file_system {

class CVirtualBaseFS : public CGroupingFS {
public:
    // Over an existing source view (not owned).
    CVirtualBaseFS(void* owner, const ViewPtr& source);
    // Fresh: with a real view of its own, filled through the imports.
    CVirtualBaseFS(void* owner, int recordSize);
    ~CVirtualBaseFS() override;

    bool hasSourceView() const override { return !m_ownsSource; }
    bool rebuildFromSource() override;
    ViewPtr sourceView() override { return m_source; }
    ViewPtr realView() override { return m_source; }
    bool init(int64_t expectedFiles, int64_t expectedCrossLinks, int64_t sourceRootId) override;
    int addSourceItem(const CItemData* source, CCommonFile* fileRef, CCommonFile* folderRef) override;
    int importItem(IRFsEnum* enumerator, bool skipVersions, CCommonFile* itemRef, CCommonFile* parentRef) override;
    int addItem(const CItemInfo& info, const QString& name, const void* extra, uint32_t extraSize, int64_t baseId,
                bool skipVersions, CCommonFile* itemRef, CCommonFile* parentRef) override;
    bool sourceFilePath(int64_t id, QString* out, bool withSourceRoot, bool validName) override;
    bool sourceFolderPath(int64_t id, QString* out, bool withSourceRoot, bool validName) override;
    bool sourceFileLocation(int64_t id, QString* out, bool withSourceRoot, bool validName) override;
    bool sourceFolderLocation(int64_t id, QString* out, bool withSourceRoot, bool validName) override;
    int64_t sourceFolderId(int64_t folderId) override;
    int64_t sourceFileId(int64_t fileId) override;

    bool sourceFileName(int64_t id, QString* out, bool validName);
    bool sourceFolderName(int64_t id, QString* out, bool validName);
    // The source's duplicate adoption (the real tree's folders).
    void adoptDuplicate(CFolderContainer* winner, int64_t duplicatedId);
    bool isRealTree() const { return false; }
    // The group folder of a source file record, made when needed; null
    // when none can be had.
    virtual CFolderContainerEx* groupFolderFor(const CItemData* record) = 0;
    // Files one source file record into its group: false for a folder
    // record or when no entry can be made.
    bool placeSourceFile(const CItemData* record, CFileContainerEx** fileOut, CFolderContainerEx** folderOut);
    bool addToGroup(const CItemData* record, CFileContainerEx** fileOut, CFolderContainerEx** folderOut)
    {
        return placeSourceFile(record, fileOut, folderOut);
    }

    int64_t takeItemId() { return m_nextItemId++; }
    int64_t nextItemId() const { return m_nextItemId; }
    // A group folder: attributes 0x3, record ids -1, state 0x20C (hidden
    // until a shown file is filed below it). The caller links it to its
    // parent.
    CFolderContainerEx* createGroupFolder(int64_t id, int64_t parentId, const QString& name);
    CFolderContainerEx* makeGroupFolder(int64_t id, int64_t parentId, const QString& name)
    {
        return createGroupFolder(id, parentId, name);
    }
    // Links a group folder below its parent (the root for -3).
    void linkGroupFolder(CFolderContainerEx* folder);

private:
    void showFolderChain(CFolderContainerEx* folder);

    ViewPtr m_source;
    int64_t m_nextItemId = 0;
    bool m_ownsSource;
};

// Whether the view's viewKind is kind.
bool isViewKind(CBaseFS* view, int kind);

ViewPtr makeFreshView(int kind, int recordSize);
ViewPtr makeViewOverSource(int kind, CBaseFS* current);
ViewPtr makeFileSystemView(int kind, int recordSize, CBaseFS* current, bool* fresh);

}  // namespace file_system
