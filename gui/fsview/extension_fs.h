// CExtensionFS: the grouping view that files every file of the real tree
// into a folder per file-type group and, below it, a folder per extension
// ("%1 (.%2)" with the registry's description, or the extension alone);
// files without an extension go to "W/O EXTENSION" (id -6), last in the
// name order. The process-wide extension table maps the registry's
// extension texts to their description, group and weight; the greater
// weight wins an extension that two types list.
#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

#include "gui/fsview/virtual_base_fs.h"

namespace file_system {

// One entry of the file-type group list: a group's display name and
// number, in name order.
struct FileTypeGroupEntry {
    QString name;
    uint32_t group = 0;
};
// The groups of the user file-type registrar (the registry's groups 1 to
// 14 by name, user groups after them), iterated from first to last.
std::vector<FileTypeGroupEntry> fileTypeGroupList();

struct ExtensionTypeRecord {
    QString description;
    uint32_t group = 0;
    QString groupName;
    uint32_t weight = 0;
};

class ExtensionTypeTable {
public:
    // Built from the group list and the file-type registry.
    void build();
    // The record of a lower-cased extension key; an extension the registry
    // does not list falls to group 1 without a description.
    bool lookupExtension(const QString& key, QString* description, QString* groupName, uint32_t* group) const;

    QString fallbackGroupName;
    std::map<uint32_t, QString> groupNames;
    QHash<QString, ExtensionTypeRecord> extensions;
};

// The process-wide table, built on first use.
const ExtensionTypeTable& extensionTypeTable();
// Test hook: the next use builds the table again.
void resetExtensionTypeTableForTest();

class CExtensionFS final : public CVirtualBaseFS {
public:
    CExtensionFS(void* owner, const ViewPtr& source);
    CExtensionFS(void* owner, int recordSize);
    ~CExtensionFS() override;

    int viewKind() const override { return 1; }
    void clearGroups() override;
    CFolderContainerEx* groupFolderFor(const CItemData* record) override;

    // The extension key of a name: the lower-cased text after the last
    // ".", or "," when there is none.
    static QString extensionKey(const QString& name);

private:
    CFolderContainerEx* groupFolderByKey(const CItemData* record);
    CFolderContainerEx* noExtensionFolder(const QString& key);

    QHash<QString, int64_t> m_extensionFolders;
    QHash<uint32_t, int64_t> m_groupFolders;
    // The folders of short ASCII extensions by their lower-cased letters
    // packed into a number: most files are found here without making a
    // text.
    QHash<uint64_t, int64_t> m_packedFolders;
};

}  // namespace file_system
