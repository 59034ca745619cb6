/*
 * Finds the folder a file record belongs in by the extension of its name, creating it on demand.
 * groupFolderFor() first tries a cache keyed by the packed extension and otherwise calls
 * groupFolderByKey(), which asks the process-wide ExtensionTypeTable for group and description and
 * makes the group folder before the extension folder below it. A record that cannot be placed this
 * way falls to the no-extension folder. The maps keep folder ids, not pointers, and resolve them
 * through findFolder() at each use, so an id whose folder is gone leads to the slower path.
 */
#include "gui/fsview/extension_fs.h"

#include <QCoreApplication>

#include <mutex>

#include "engine/filetypes/file_type_registry.h"
#include "gui/fsview/user_file_type_registrar.h"

namespace file_system {

namespace {

const QString kNoExtensionKey = QStringLiteral(",");

}  // namespace

std::vector<FileTypeGroupEntry> fileTypeGroupList()
{
    std::vector<FileTypeGroupEntry> list;
    for (const auto& [name, group] : CUserFileTypeRegistrar::instance().groups())
        list.push_back(FileTypeGroupEntry{name, group});
    return list;
}

void ExtensionTypeTable::build()
{
    groupNames.clear();
    extensions.clear();
    fallbackGroupName.clear();
    for (const FileTypeGroupEntry& entry : fileTypeGroupList()) {
        // A group without a name gets no entry, so its types are handled below like those of an
        // unlisted group.
        if (entry.name.isEmpty()) continue;
        if (entry.group == 1) fallbackGroupName = entry.name;
        groupNames[entry.group] = entry.name;
    }
    uint32_t id = 0;
    uint64_t cursor = 0;
    while (NextFileType(&id, &cursor)) {
        const CRFileType* type = FindFileType(id);
        if (type == nullptr) continue;
        uint32_t group = type->GetGroup();
        if (groupNames.find(group) == groupNames.end()) {
            // A type of an unlisted group moves to group 1. If that has no name either, the type
            // is left out and its extensions count as unlisted in lookupExtension().
            if (fallbackGroupName.isEmpty() || groupNames.find(1) == groupNames.end()) continue;
            group = 1;
        }
        char16_t buffer[128] = {};
        type->GetName(buffer, 128);
        // fromUtf16() without a length reads up to a zero, so the last unit is forced to zero and
        // a description has at most 127 units.
        buffer[127] = 0;
        const QString description = QString::fromUtf16(buffer);
        const uint32_t count = type->GetExtensionCount();
        for (uint32_t i = 0; i < count; ++i) {
            const char16_t* text = type->GetExtension(i);
            if (text == nullptr) continue;
            const QString extension = QString::fromUtf16(text);
            const uint32_t weight = type->GetExtensionWeight(i);
            auto it = extensions.find(extension);
            // The comparison is strict: with weights 5, 5 and 7 the second type changes nothing
            // and the third replaces the first.
            if (it == extensions.end() || it->weight < weight)
                extensions.insert(extension, ExtensionTypeRecord{description, group, groupNames[group], weight});
        }
    }
}

bool ExtensionTypeTable::lookupExtension(const QString& key, QString* description, QString* groupName,
                                         uint32_t* group) const
{
    auto it = extensions.constFind(key);
    if (it != extensions.constEnd()) {
        *description = it->description;
        *groupName = it->groupName;
        *group = it->group;
        return true;
    }
    // Without a named group 1 the lookup fails and leaves the outputs untouched; the caller then
    // uses the no-extension folder.
    if (fallbackGroupName.isEmpty()) return false;
    description->clear();
    *groupName = fallbackGroupName;
    *group = 1;
    return true;
}

namespace {

std::mutex g_tableLock;
ExtensionTypeTable* g_table = nullptr;

}  // namespace

const ExtensionTypeTable& extensionTypeTable()
{
    // Built once; two first uses at once wait for the one build. The
    // table lives until the program ends.
    std::lock_guard<std::mutex> guard(g_tableLock);
    if (g_table == nullptr) {
        g_table = new ExtensionTypeTable;
        g_table->build();
    }
    // The reference is read after the lock is released, which works because the table is complete
    // by then and is handed out as const.
    return *g_table;
}

// References taken earlier from extensionTypeTable() dangle after this, so nothing may still be
// using the table.
void resetExtensionTypeTableForTest()
{
    std::lock_guard<std::mutex> guard(g_tableLock);
    delete g_table;
    g_table = nullptr;
}

CExtensionFS::CExtensionFS(void* owner, const ViewPtr& source) : CVirtualBaseFS(owner, source) {}

CExtensionFS::CExtensionFS(void* owner, int recordSize) : CVirtualBaseFS(owner, recordSize) {}

CExtensionFS::~CExtensionFS() = default;

void CExtensionFS::clearGroups()
{
    m_extensionFolders.clear();
    m_groupFolders.clear();
    m_packedFolders.clear();
}

namespace {

// The extension of a name of up to eight ASCII letters, lower-cased and
// packed one byte each; 0 when the name has none or another kind.
uint64_t packedExtension(const CItemData* record)
{
    if ((record->info.attributes & kAttrNameless) != 0) return 0;
    const QString& name = record->name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Eight characters of one byte each just fill the 64-bit result. A trailing dot, as in
    // "name.", counts as no extension.
    if (dot < 0 || dot + 1 >= name.size() || name.size() - dot - 1 > 8) return 0;
    uint64_t packed = 0;
    for (qsizetype i = dot + 1; i < name.size(); ++i) {
        char16_t c = name.at(i).unicode();
        // Refusing zero keeps extensions of different length apart and leaves 0 free to mean "not
        // packed". Digits and signs below 0x80 are accepted too.
        if (c == 0 || c >= 0x80) return 0;
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        // "a.TXT" gives 0x74, 0x78, 0x74 and so 0x747874, the same as "b.txt".
        packed = (packed << 8) | c;
    }
    return packed;
}

}  // namespace

// groupFolderByKey() cuts names by the same rule, so the two must change together: "a.tar.GZ"
// gives "gz" and ".profile" gives "profile".
QString CExtensionFS::extensionKey(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot + 1 >= name.size()) return kNoExtensionKey;
    return name.mid(dot + 1).toLower();
}

CFolderContainerEx* CExtensionFS::noExtensionFolder(const QString& key)
{
    CFolderContainerEx* folder = findFolder(kNoGroupId);
    if (folder == nullptr) {
        folder = createGroupFolder(kNoGroupId, kRootId, QCoreApplication::translate("ogui", "W/O EXTENSION"));
        if (folder == nullptr) return nullptr;
        linkGroupFolder(folder);
    }
    // The key may also be a real extension that could not be placed; remembering it here sends
    // later files with it straight to this folder.
    m_extensionFolders.insert(key, kNoGroupId);
    return folder;
}

CFolderContainerEx* CExtensionFS::groupFolderFor(const CItemData* record)
{
    const uint64_t packed = packedExtension(record);
    if (packed != 0) {
        auto cached = m_packedFolders.constFind(packed);
        if (cached != m_packedFolders.constEnd())
            if (CFolderContainerEx* folder = findFolder(*cached)) return folder;
    }
    CFolderContainerEx* folder = groupFolderByKey(record);
    // Replaces an id whose folder was not found above. A null folder is not cached, so the next
    // such record tries again.
    if (packed != 0 && folder != nullptr) m_packedFolders.insert(packed, folder->ownId);
    return folder;
}

CFolderContainerEx* CExtensionFS::groupFolderByKey(const CItemData* record)
{
    const QString name = record->displayName(false);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const bool noExtension = dot < 0 || dot + 1 >= name.size();
    // A comma extension shares the no-extension key: whichever comes
    // first decides the folder both use.
    const QString key = noExtension ? kNoExtensionKey : name.mid(dot + 1).toLower();
    auto known = m_extensionFolders.constFind(key);
    if (known != m_extensionFolders.constEnd())
        if (CFolderContainerEx* folder = findFolder(*known)) return folder;
    if (noExtension) return noExtensionFolder(key);
    QString description;
    QString groupName;
    uint32_t group = 0;
    if (!extensionTypeTable().lookupExtension(key, &description, &groupName, &group)) return noExtensionFolder(key);
    CFolderContainerEx* groupFolder = nullptr;
    auto groupIt = m_groupFolders.constFind(group);
    if (groupIt != m_groupFolders.constEnd()) groupFolder = findFolder(*groupIt);
    if (groupFolder == nullptr) {
        const int64_t id = takeItemId();
        groupFolder = createGroupFolder(id, kRootId, groupName);
        if (groupFolder != nullptr) {
            m_groupFolders.insert(group, id);
            linkGroupFolder(groupFolder);
        }
    }
    if (groupFolder != nullptr) {
        // The two-argument arg() substitutes in one pass, so a "%2" inside a description stays as
        // it is. An unlisted extension has no description and shows its bare key.
        const QString name = description.isEmpty() ? key : QStringLiteral("%1 (.%2)").arg(description, key);
        const int64_t id = takeItemId();
        const int64_t parent = groupFolder->ownId;
        CFolderContainerEx* folder = createGroupFolder(id, parent, name);
        if (folder != nullptr) {
            m_extensionFolders.insert(key, id);
            linkGroupFolder(folder);
            return folder;
        }
    }
    // Reached when either folder could not be created. A group folder made just before stays
    // linked, even without a subfolder.
    return noExtensionFolder(key);
}

}  // namespace file_system
