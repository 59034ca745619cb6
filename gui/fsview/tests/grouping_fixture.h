// A grouping view whose folders the test lays out itself: folders made with
// the view's own group-folder making (any id, parent, name and
// attributes), cross-link groups entered directly, and each source file
// filed into the folder the test names for its source id. The source is a
// real view of flat files under the file-system root 5.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <ostream>
#include <vector>

#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_registry.h"
#include "gui/fsview/extension_fs.h"
#include "gui/fsview/tests/fake_fs_enum.h"
#include "gui/fsview/user_file_type_registrar.h"
#include "gui/fsview/virtual_base_fs.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace fsview_test {

class CScriptedGroupingFS final : public CVirtualBaseFS {
public:
    explicit CScriptedGroupingFS(const ViewPtr& source) : CVirtualBaseFS(nullptr, source) {}

    int viewKind() const override { return 1; }
    CFolderContainerEx* groupFolderFor(const CItemData* record) override
    {
        auto it = placement.find(record->info.id);
        return it == placement.end() ? nullptr : findFolder(it->second);
    }

    CFolderContainerEx* folder(int64_t id, int64_t parent, const QString& name,
                               uint32_t attributes = kAttrExisting | kAttrFolder)
    {
        CFolderContainerEx* made = createGroupFolder(id, parent, name);
        if (made == nullptr) return nullptr;
        made->item->info.attributes = attributes | kAttrFolder;
        made->item->info.id = id;  // so that the record names the folder too
        linkGroupFolder(made);
        return made;
    }

    // A cross-link group of existing folders: each gets attribute 0x8, the
    // active one state 0x80.
    void crossLink(int64_t base, const std::vector<int64_t>& members, int64_t active)
    {
        CVersionGroup group;
        group.members = members;
        group.primary = active;
        group.baseId = base;
        m_versionGroups.Set(base, group);
        for (int64_t id : members) {
            m_versionMembers.Set(id, base);
            if (CFolderContainerEx* f = findFolder(id)) {
                f->item->info.attributes |= kAttrVersion;
                if (id == active) f->item->state |= kStatePrimary;
            }
        }
    }

    std::map<int64_t, int64_t> placement;
};

// Source files 100, 101, ... named as given, each 10 bytes; modified
// times optional.
inline ViewPtr flatSource(const std::vector<std::u16string>& names, const std::vector<int64_t>& modified = {})
{
    std::vector<FakeItem> items{folderItem(5, -1, u"")};
    for (size_t i = 0; i < names.size(); ++i) {
        FakeItem item = fileItem(int64_t(100 + i), 5, names[i], 10);
        if (i < modified.size() && modified[i] >= 0) {
            item.modified = modified[i];
            item.attributes |= kAttrModifiedValid;
        }
        items.push_back(item);
    }
    FakeFsEnum source(items);
    ViewPtr view = makeRealView(8);
    importAll(*view, source);
    return view;
}

// Fills a grouping view from its source as the drive files task does: in
// the source's table order, or (byId) in the order of the source ids, so
// that a test knows which file comes first.
inline bool buildFromSource(CBaseFS& view, bool byId = false)
{
    ViewPtr source = view.sourceView();
    if (source.isNull()) return false;
    view.initLocked(source->fileCountLocked(), source->crossLinkCountLocked(), source->sourceRootIdLocked());
    std::vector<CItemData*> records;
    intptr_t cursor = source->firstFileCursorLocked();
    while (CItemData* record = source->nextFileLocked(cursor)) records.push_back(record);
    if (byId)
        std::sort(records.begin(), records.end(),
                  [](const CItemData* a, const CItemData* b) { return a->info.id < b->info.id; });
    bool ok = !records.empty();
    for (CItemData* record : records) {
        CCommonFile file;
        CCommonFile folder;
        ok = view.addSourceItemLocked(record, &file, &folder) != 0 && ok;
    }
    return ok;
}

// The built-in file types and groups in the engine's registry, the
// registrar's group list and a fresh extension table over them.
inline void installBuiltinTypes()
{
    RegisterFileTypeGroups();
    RegisterBuiltinFileTypes();
    CUserFileTypeRegistrar::instance().resetGroups();
    resetExtensionTypeTableForTest();
}

inline std::vector<std::string> texts(const QStringList& in)
{
    std::vector<std::string> out;
    for (const QString& s : in) out.push_back(s.toStdString());
    return out;
}

inline std::vector<std::string> texts(const std::vector<QString>& in)
{
    std::vector<std::string> out;
    for (const QString& s : in) out.push_back(s.toStdString());
    return out;
}

}  // namespace fsview_test
