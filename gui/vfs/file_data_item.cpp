/*
 * Fills an item from a path and formats it back for callers. setPath derives the name, parent and
 * folder texts from a trimmed copy, while the other setters store one value and raise its validity
 * bit. Readers such as itemFullPath choose by the Folder flag, so it has to agree with the texts
 * setPath built.
 */
#include "gui/vfs/file_data_item.h"

#include "gui/vfs/path_string_helpers.h"

namespace vfs {

void CFileDataItem::setPath(const QString& text, bool isFolder)
{
    flags &= ~(File | Folder);
    path = text;
    linkTarget = text;
    QString p = text.trimmed();
    if (isFolder) {
        flags |= Folder;
        if (!p.isEmpty() && !endsWithSeparator(p)) p += QLatin1Char('/');
    } else {
        flags |= File;
        while (!p.isEmpty() && endsWithSeparator(p)) p.chop(1);
    }
    // A file path of "/" alone also ends here, as the loop above chops it to nothing. clear() then
    // drops the File or Folder bit just set, while path and linkTarget keep the raw text.
    if (p.isEmpty()) {
        clear();
        return;
    }
    name = lastComponent(p);
    // The POSIX root is a top-level entry of its own.
    parentPath = name == QLatin1String("/") ? QString() : parentFolder(p);
    folderPath = parentPath;
    // For a file, folderPath stays the parent; a folder named "a" under "/home/" gets "/home/a/".
    if (isFolder) folderPath = name == QLatin1String("/") ? name : folderPath + name + QLatin1Char('/');
}

void CFileDataItem::clear()
{
    parentPath.clear();
    name.clear();
    folderPath.clear();
    location.clear();
    label.clear();
    size = 0;
    flags = 0;
}

void CFileDataItem::setSize(qint64 value)
{
    size = value;
    flags |= SizeValid;
}

void CFileDataItem::setTime(const QDateTime& value)
{
    time = value;
    flags |= TimeValid;
}

void CFileDataItem::setLocation(const QString& value)
{
    if (value.isEmpty()) return;
    location = value;
    flags |= LocationValid;
}

void CFileDataItem::setLabel(const QString& value)
{
    if (value.isEmpty()) return;
    label = value;
    flags |= LabelValid;
}

void CFileDataItem::setFileSystem(const QString& value)
{
    if (value.isEmpty()) return;
    fileSystem = value;
    flags |= FileSystemValid;
}

QString itemFullPath(const CFileDataItem& item)
{
    if (item.hasFlag(CFileDataItem::Folder)) return item.folderPath;
    return item.parentPath + item.name;
}

QString itemFileName(const CFileDataItem& item) { return item.hasFlag(CFileDataItem::Folder) ? QString() : item.name; }

bool itemSamePath(const CFileDataItem& a, const CFileDataItem& b) { return a.path == b.path; }

}  // namespace vfs
