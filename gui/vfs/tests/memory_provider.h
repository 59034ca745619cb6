// An in-memory data provider for the model and dialog tests: drives,
// folders and files by path ("C:/", "C:/Docs/", "C:/Docs/a.txt"), looked up
// without regard to letter case as on Windows, listed in the order they
// were added (so the model's own display order shows), with the filter bits
// and name patterns applied. It counts the listings of each folder and can
// hand out an engine VFS for the mount questions.
#pragma once

#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <vector>

#include "gui/vfs/file_data_provider.h"
#include "gui/vfs/path_string_helpers.h"

namespace vfs_test {

// What the provider keeps for one path. The path is the spelling given to add() or built by
// rename(), and it is what listings return; letter case is dropped only in the map key. The final
// "/" is part of a folder's path, since parents are compared as whole folder paths.
struct MemoryEntry {
    QString path;  // folders and drives end with "/"
    int flags = 0;
    qint64 size = -1;  // -1: no size
    int iconKind = vfs::kIconUnknown;
    // A null label means none; an empty but non-null one is still marked valid by itemInfo().
    QString label;
    QString fileSystem;
    QString location;
    QDateTime time;
};

class CMemoryProvider : public vfs::CFileDataProvider {
public:
    explicit CMemoryProvider(const QString& name = QStringLiteral("Memory")) : CFileDataProvider(nullptr, name, 0)
    {
        m_flags = kFlagLocal | kFlagWindowsStyle;
    }

    // Adds an entry; a folder is a path ending in "/", a top-level folder a
    // drive (drive and volume flags unless flags are given).
    MemoryEntry& add(const QString& path, int flags = 0, qint64 size = -1)
    {
        // Parents are not created: without a "C:/Docs/" entry, "C:/Docs/a.txt" is not reached by
        // listing down from "C:/". The returned reference lets a test fill in the label, time or
        // flags; it points into m_entries and ends with the entry.
        MemoryEntry entry;
        entry.path = path;
        const bool folder = path.endsWith(QLatin1Char('/'));
        const bool top = parentFolder(path).isEmpty();
        entry.flags =
            flags != 0
                ? flags
                : (folder ? vfs::CFileDataItem::Folder : vfs::CFileDataItem::File) |
                      (top ? vfs::CFileDataItem::Drive | vfs::CFileDataItem::Volume | vfs::CFileDataItem::DriveVolume
                           : 0);
        // Flags given by the caller replace the defaults, but the kind still follows the path's
        // ending: "C:/x/" is a folder whatever flags came with it.
        if (folder)
            entry.flags |= vfs::CFileDataItem::Folder;
        else
            entry.flags |= vfs::CFileDataItem::File;
        entry.size = size;
        entry.iconKind = top ? vfs::kIconHardDisk : (folder ? vfs::kIconFolder : vfs::kIconFile);
        m_order.push_back(path);
        m_entries[key(path)] = entry;
        return m_entries[key(path)];
    }
    void erase(const QString& path)
    {
        // Takes the whole subtree. The "/" after the key keeps neighbours out: erasing "C:/Docs/"
        // removes "c:/docs/a.txt" but not "c:/docs2". The paths stay in m_order, where first()
        // passes over those without an entry.
        const QString k = key(path);
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it.key() == k || it.key().startsWith(k + QLatin1Char('/')))
                it = m_entries.erase(it);
            else
                ++it;
        }
    }
    bool has(const QString& path) const { return m_entries.contains(key(path)); }

    // Counts are kept under the folder string exactly as first() got it, so "C:/" and "c:/" count
    // apart and a test must ask with the caller's spelling.
    int listings(const QString& folder) const { return m_listings.value(folder, 0); }
    int totalListings() const
    {
        int n = 0;
        for (int count : m_listings) n += count;
        return n;
    }
    // Refused mounts are counted too.
    int mountCalls = 0;
    // Decides only while engineVfs is null; otherwise the engine's own result does.
    bool mountAnswer = true;
    // Borrowed: this class does not free it, so it must outlive its use here.
    IRVfs* engineVfs = nullptr;
    // When not empty, rename() fails with this text and changes nothing.
    QString renameError;

    void setPath(const QString& folder) override { m_folder = folder; }
    void setNameFilters(const QStringList& filters) override
    {
        // An empty list must become "*", since matches() finds nothing in an empty list and would
        // hide all files.
        m_nameFilters = filters.isEmpty() ? QStringList{QStringLiteral("*")} : filters;
    }
    void setFilter(int bits) override { m_filter = bits; }
    QStringList nameFilters() const override { return m_nameFilters; }
    int filter() const override { return m_filter; }
    bool makePath(const QString& path, QString& error, const VfsItemInfo* = nullptr) override
    {
        error.clear();
        // Only one level is made: "C:/a/b" needs "C:/a/" to be there. A drive cannot be made this
        // way, because the parent of "C:/" is the empty path, which has no entry.
        if (!has(parentFolder(appendSeparator(path, QLatin1Char('/'))))) {
            error = QStringLiteral("The parent is missing.");
            return false;
        }
        add(appendSeparator(path, QLatin1Char('/')));
        return true;
    }
    bool exists(const QString& path, int* attributes) override
    {
        auto found = m_entries.constFind(key(path));
        if (found == m_entries.constEnd()) return false;
        // 1 for a folder, 2 for a file; left untouched when the path is missing.
        if (attributes != nullptr) *attributes = (found->flags & vfs::CFileDataItem::Folder) != 0 ? 1 : 2;
        return true;
    }
    bool isWritable(const QString&, QString&) override { return true; }
    bool rename(const QString& path, const QString& newName, QString& error) override
    {
        error = renameError;
        if (!renameError.isEmpty()) return false;
        auto found = m_entries.find(key(path));
        if (found == m_entries.end()) return false;
        MemoryEntry entry = *found;
        const bool folder = path.endsWith(QLatin1Char('/'));
        // Renaming "C:/Docs/" to "Papers" gives "C:/" + "Papers" + "/". A child keeps what follows
        // the 8 characters of the old path, so "C:/Docs/a.txt" becomes "C:/Papers/a.txt".
        const QString newPath = parentFolder(path) + newName + (folder ? QStringLiteral("/") : QString());
        // Children move with a folder.
        const QString oldKey = key(path);
        // Moved entries wait here until the old keys are gone. This also covers a change of letter
        // case alone, where the old and new keys are equal.
        QMap<QString, MemoryEntry> moved;
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it.key() == oldKey || it.key().startsWith(oldKey + QLatin1Char('/'))) {
                MemoryEntry child = *it;
                child.path = newPath + child.path.mid(path.size());
                if (it.key() == oldKey) child.path = newPath;
                moved[key(child.path)] = child;
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = moved.begin(); it != moved.end(); ++it) m_entries[it.key()] = it.value();
        // The order list gets the same new spellings in place, so renamed entries keep their
        // position. Without this, first() would find no entry under the old paths and leave them
        // out.
        for (QString& p : m_order)
            if (key(p) == oldKey || key(p).startsWith(oldKey + QLatin1Char('/'))) p = newPath + p.mid(path.size());
        return true;
    }
    bool removeFile(const QString& path, QString& error) override
    {
        error.clear();
        if (!has(path)) {
            error = QStringLiteral("No such file.");
            return false;
        }
        // A folder goes with its contents; it need not be empty.
        erase(path);
        return true;
    }
    bool removeFolder(const QString& path, QString& error) override { return removeFile(path, error); }
    qint64 freeSpace(const QString&) override { return -1; }
    bool mountVolume(const QString& path) override
    {
        ++mountCalls;
        const bool mounted =
            engineVfs != nullptr ? engineVfs->QueryVolumeDetails(path.toStdU16String().c_str()) : mountAnswer;
        // has() guards the operator[], which would otherwise create a blank entry for an unknown
        // path.
        if (mounted && has(path)) m_entries[key(path)].flags |= vfs::CFileDataItem::Mounted;
        return mounted;
    }
    void setSeparator(QChar separator) { m_separator = separator; }
    bool isWindowsStyleVfs() const override { return true; }
    bool folderExists(const QString& folder) override { return has(appendSeparator(folder, QLatin1Char('/'))); }
    void clearPath() override { m_folder.clear(); }
    bool first(const QString& folder) override
    {
        // Counted before anything is looked up, so listing an unknown or empty folder counts too.
        m_listings[folder] += 1;
        m_listing.clear();
        m_next = 0;
        const QString parentKey = key(folder);
        for (const QString& path : m_order) {
            auto found = m_entries.constFind(key(path));
            // Skips erased paths, and spellings that a later add() under the same key has
            // replaced.
            if (found == m_entries.constEnd() || found->path != path) continue;
            const QString parent = parentFolder(path);
            // The empty folder stands for the top level and lists the entries that have no parent,
            // such as "C:/".
            if (folder.isEmpty() ? !parent.isEmpty() : key(parent) != parentKey) continue;
            const bool isFolder = (found->flags & vfs::CFileDataItem::Folder) != 0;
            if (isFolder ? (m_filter & kListFolders) == 0 : (m_filter & kListFiles) == 0) continue;
            // Patterns apply to files only; folders stay visible under "*.txt".
            if (!isFolder && !matches(lastComponent(path))) continue;
            m_listing.push_back(path);
        }
        return next();
    }
    bool next() override
    {
        m_currentEntry.clear();
        if (m_next >= m_listing.size()) return false;
        // The listing holds only paths, and the entry is read when its turn comes, so changes made
        // since first() show.
        m_currentEntry = itemInfo(m_listing[m_next++]);
        return true;
    }
    IRVfs* vfs() const override { return engineVfs; }
    vfs::CFileDataItem itemInfo(const QString& path) override
    {
        vfs::CFileDataItem item;
        auto found = m_entries.constFind(key(path));
        // An unknown path gives a default item, not an error.
        if (found == m_entries.constEnd()) return item;
        const MemoryEntry& entry = *found;
        const bool folder = (entry.flags & vfs::CFileDataItem::Folder) != 0;
        item.setPath(entry.path, folder);
        item.flags |= entry.flags;
        if (entry.size >= 0) item.setSize(entry.size);
        if (entry.time.isValid()) item.setTime(entry.time);
        item.iconKind = entry.iconKind;
        if (!entry.label.isNull()) {
            item.label = entry.label;
            item.flags |= vfs::CFileDataItem::LabelValid;
        }
        item.setFileSystem(entry.fileSystem);
        item.setLocation(entry.location);
        // A folder with entries is marked, as the engine marks folders with
        // matching children.
        if (folder)
            for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it)
                if (it.key() != key(path) && parentFolder(it->path).compare(entry.path, Qt::CaseInsensitive) == 0) {
                    // The entry itself is left out of the scan because parentFolder("/") is "/"
                    // again, and the root would count as its own child. Name patterns and filter
                    // bits play no part here.
                    item.flags |= vfs::CFileDataItem::HasChildren;
                    break;
                }
        return item;
    }
    bool isValidName(const QString& name, int) override
    {
        static const QRegularExpression bad(QStringLiteral("[\\\\/:*?\"<>|]"));
        return !name.isEmpty() && !name.contains(bad);
    }
    bool isValidPath(const QString&, int) override { return true; }

    // "C:/Docs/" and "c:/docs" both give "c:/docs", so a file and a folder of the same name share
    // one entry.
    static QString key(const QString& path) { return stripTrailingSeparators(path).toLower(); }

private:
    bool matches(const QString& name) const
    {
        for (const QString& pattern : m_nameFilters) {
            // The converted pattern must fit the whole name: "*.txt" takes "A.TXT" but not
            // "a.txt.bak".
            const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                                        QRegularExpression::CaseInsensitiveOption);
            if (re.match(name).hasMatch()) return true;
        }
        return false;
    }

    QMap<QString, MemoryEntry> m_entries;
    std::vector<QString> m_order;
    std::vector<QString> m_listing;
    size_t m_next = 0;
    QMap<QString, int> m_listings;
    QString m_folder;
    QStringList m_nameFilters{QStringLiteral("*")};
    int m_filter = 3;
};

// A new memory provider held by its first smart pointer, and its address.
inline ProviderPtr MakeMemoryProvider(CMemoryProvider** out, const QString& name = QStringLiteral("Memory"))
{
    auto* provider = new CMemoryProvider(name);
    // A plain address for the test's own calls, good only while a smart pointer still holds the
    // provider.
    if (out != nullptr) *out = provider;
    return adoptSmart<vfs::CFileDataProvider>(provider);
}

// The same, with entries added by path in this order.
inline ProviderPtr MakeMemoryTree(CMemoryProvider** out, std::initializer_list<const char*> paths)
{
    CMemoryProvider* memory = nullptr;
    ProviderPtr provider = MakeMemoryProvider(&memory);
    for (const char* path : paths) memory->add(QString::fromUtf8(path));
    if (out != nullptr) *out = memory;
    return provider;
}

}  // namespace vfs_test
