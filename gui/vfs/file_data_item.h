// vfs::CFileDataItem: one entry or place of a data provider (a drive, a
// folder or a file) with what the engine told about it.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace vfs {

// Standard icons (QStyle::StandardPixmap values) and the unknown marker.
constexpr int kIconUnknown = static_cast<int>(0xF0000000u);
constexpr int kIconRemovable = 16;
constexpr int kIconHardDisk = 17;
constexpr int kIconCd = 18;
constexpr int kIconNetwork = 20;
constexpr int kIconFolderLink = 23;
constexpr int kIconFile = 24;
constexpr int kIconFileLink = 25;
constexpr int kIconFolder = 37;

class CFileDataItem {
public:
    enum Flag : int {
        File = 0x1,
        Folder = 0x2,
        Link = 0x40,
        Drive = 0x80,
        Mountable = 0x100,
        Mounted = 0x200,
        Network = 0x400,
        Removable = 0x800,
        Cd = 0x1000,
        HasChildren = 0x2000,
        DriveVolume = 0x4000,
        Volume = 0x8000,
        FolderVolume = 0x10000,
        SizeValid = 0x1000000,
        TimeValid = 0x2000000,
        LocationValid = 0x4000000,
        LabelValid = 0x8000000,
        FileSystemValid = 0x10000000,
    };

    // Splits the path (trimmed) into parent, name and folder path; a path
    // that is empty once trimmed clears the item.
    void setPath(const QString& path, bool isFolder);
    // Empties the place and the flags; path, link target, icon, time and
    // file system stay (their validity bits go with the flags).
    void clear();

    void setSize(qint64 value);
    void setTime(const QDateTime& value);
    // The three setters below ignore an empty text.
    void setLocation(const QString& value);
    void setLabel(const QString& value);
    void setFileSystem(const QString& value);
    void setLinkTarget(const QString& value) { linkTarget = value; }

    // True when every bit of `bits` is set.
    bool hasFlag(int bits) const { return (flags & bits) == bits; }
    void setFlag(int bits, bool on = true) { flags = on ? (flags | bits) : (flags & ~bits); }

    QString parentPath;
    QString name;
    QString folderPath;
    QString path;
    QString linkTarget;
    int iconKind = kIconUnknown;
    qint64 size = 0;
    QDateTime time;
    QString location;
    QString label;
    QString fileSystem;
    int flags = 0;
};

// parentPath + name, with "/" after a folder.
QString itemFullPath(const CFileDataItem& item);
// The name of a file item; empty for a folder item.
QString itemFileName(const CFileDataItem& item);
bool itemSamePath(const CFileDataItem& a, const CFileDataItem& b);

}  // namespace vfs
