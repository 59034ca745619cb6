// CRealFS: the real tree, exactly as one engine file enumeration delivers
// it. Each enumerated item becomes a record placed under its parent folder;
// duplicates of folders are merged by a fixed rule table, items whose parent
// never arrives are collected under placeholder folders ("Folder%1" inside
// "Extra Found Files"), metafiles of the source root go into "Metafiles" and
// signature-found folders into "Extra Found Files".
#pragma once

#include "gui/fsview/container_fs.h"

namespace file_system {

class CRealFS final : public CContainerFS {
public:
    CRealFS(void* owner, int recordSize);
    ~CRealFS() override;

    int viewKind() const override { return 0; }
    bool hasSourceView() const override { return false; }
    bool rebuildFromSource() override { return true; }
    ViewPtr sourceView() override;
    ViewPtr realView() override { return sourceView(); }
    int addSourceItem(const CItemData*, CCommonFile*, CCommonFile*) override { return 0; }
    int importItem(IRFsEnum* enumerator, bool skipVersions, CCommonFile* itemRef, CCommonFile* parentRef) override;
    int addItem(const CItemInfo& info, const QString& name, const void* extra, uint32_t extraSize, int64_t baseId,
                bool skipVersions, CCommonFile* itemRef, CCommonFile* parentRef) override;
    bool sourceFilePath(int64_t id, QString* out, bool a, bool b) override { return filePath(id, out, a, b); }
    bool sourceFolderPath(int64_t id, QString* out, bool a, bool b) override { return folderPath(id, out, a, b); }
    bool sourceFileLocation(int64_t id, QString* out, bool a, bool b) override { return fileLocation(id, out, a, b); }
    bool sourceFolderLocation(int64_t id, QString* out, bool a, bool b) override
    {
        return folderLocation(id, out, a, b);
    }
    void adoptDuplicate(CFolderContainer* winner, int64_t duplicatedId) override;

    // The rule tables, for the tests: what an imported folder does to one of
    // the same id, and whether a parent takes a child (by merge kind).
    enum MergeAction { Replace, MoveAside, Refuse };
    static MergeAction mergeAction(int newKind, int existingKind);
    static bool linkAllowed(int parentKind, int childKind);

private:
    bool addRecord(CItemData* record, int64_t baseId, bool skipVersions, bool toMetafiles, bool toExtra,
                   CCommonFile* itemRef, CCommonFile* parentRef);
    bool placeFile(CItemData* record, CFileContainer** entry, CFolderContainer** parent);
    bool placeFolder(CItemData* record, int64_t baseId, bool skipVersions, CFolderContainer** entry,
                     CFolderContainer** parent, bool* cycle);
    CFolderContainer* linkFolder(int64_t oldParent, CFolderContainer* entry, bool* cycle);
    CFolderContainer* linkFile(int64_t oldParent, CFileContainer* entry);
    CFolderContainer* rekeyFolder(CFolderContainer* existing, int64_t newId);
    CFolderContainer* addPlaceholderFolder(int64_t id, bool metafiles, bool extra);
    bool mergeNamedFile(int64_t duplicatedId, const CItemInfo& info, const QString& name, const void* extra);
    int tryMerge(int64_t fileId, const CItemInfo& info, const QString& name, const void* extra);
    // Takes a new record's content into an existing one, keeping its mark.
    void takeOver(CItemData* existing, CItemData* incoming, uint32_t keepState);

    CTHashMap<int64_t, std::vector<int64_t>> m_fileMerge;
};

}  // namespace file_system
