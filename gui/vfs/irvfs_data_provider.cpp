/*
 * Implements the provider over the engine's virtual file system: the constructor picks an engine
 * object or falls back to the operating system's file system, and later calls pass UTF-16 paths to
 * it. A listing starts in first, which opens an enumerator, and goes on in next, which skips
 * unusable entries and hands the others to buildItem; itemInfo feeds buildItem from a single
 * query. Record masks work both ways: they say what is wanted going in and what was filled coming
 * out. File operations yield a numeric code, zero for success, which errorText turns into words.
 * There is one enumerator and one current entry per object, so listings cannot overlap.
 */
#include "gui/vfs/irvfs_data_provider.h"

#include <cstring>
#include <memory>

#include "engine/drives/drive_relations.h"
#include "engine/io/path_routines.h"
#include "engine/io/vfs_os_mountpoints.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/object_names.h"
#include "engine/runtime/file_name_chars.h"
#include "gui/app/product_texts.h"
#include "gui/app/rstring.h"
#include "gui/vfs/path_string_helpers.h"

namespace vfs {

namespace {

// Masks of the engine records (see vfs.h).
constexpr uint32_t kItemMask =
    kVfsItemAttributes | kVfsItemOwner | kVfsItemSize | kVfsItemTimes | kVfsItemVolumeRoot | kVfsItemReparse;  // 0x30F
// The volume fields asked for with each single record, in next and itemInfo; kListingVolumeMask is
// given once, when first opens the enumerator.
constexpr uint32_t kEntryVolumeMask = kVfsVolFlags | kVfsVolLocation | 0x707C;
constexpr uint32_t kListingVolumeMask = kVfsVolAllFields;

// Engine attribute bits the provider reads.
constexpr uint32_t kAttrFolder = 0x1;
constexpr uint32_t kAttrFile = 0x2;
constexpr uint32_t kAttrLink = 0x10;

// The limit told to the engine for one entry name; m_nameBuffer holds one unit more, so next can
// end the text itself.
constexpr uint32_t kNameUnits = 512;
constexpr uint32_t kErrorUnits = 256;

constexpr uint32_t kComputerLocal = 1;
constexpr uint32_t kComputerRemote = 2;

// Only marked for translation here. The plain text serves as the id, which therefore stays the
// same in every interface language, while tr() makes the shown name from it.
const char* const kLocalName = QT_TRANSLATE_NOOP("vfs::CIRVfsDataProvider", "Local Computer");
const char* const kRemoteName = QT_TRANSLATE_NOOP("vfs::CIRVfsDataProvider", "Remote Computer");

std::u16string wide(const QString& text) { return text.toStdU16String(); }

// A field may be filled to its last unit without a terminator, so the scan stops at the field's
// size as well as at a zero.
QString fromWideField(const char16_t* text, size_t units)
{
    size_t n = 0;
    while (n < units && text[n] != 0) ++n;
    return QString::fromUtf16(text, static_cast<qsizetype>(n));
}

QString fromNarrowField(const char* text, size_t units)
{
    size_t n = 0;
    while (n < units && text[n] != 0) ++n;
    return QString::fromLocal8Bit(text, static_cast<qsizetype>(n));
}

// The path trimmed and without trailing separators.
QString prepared(const QString& path) { return stripTrailingSeparators(path.trimmed()); }

uint32_t computerType(IRInfos* infos)
{
    // This start value matches neither computer constant, so an object whose type cannot be read
    // is handled by the constructor like a drive.
    uint32_t type = 0xFFFFFFFF;
    QueryInfoDword(infos, DI_COMPUTER_TYPE, type);
    return type;
}

// Cuts the text to leave room for the terminator, which the + 1 in the copy brings along. The
// field must hold kNetConnectTextUnits units.
void copyCut(char16_t* field, const QString& text)
{
    const std::u16string units = wide(text.left(static_cast<qsizetype>(kNetConnectTextUnits - 1)));
    std::memcpy(field, units.c_str(), (units.size() + 1) * sizeof(char16_t));
}

}  // namespace

// Settles the engine object first, then what depends on it: flags and separator, then the name,
// which needs isLocal(). The computer id starts as -1 unless the reference names an entry of a
// container, and then no container lookup takes place.
CIRVfsDataProvider::CIRVfsDataProvider(QObject* parent, const ComputerRef& computer, const QString& folder,
                                       const QStringList& nameFilters, int filterBits)
    : CFileDataProvider(
          parent, tr(kRemoteName),
          computer.kind == ComputerRef::ContainerComputer && computer.container != nullptr ? computer.index : -1)
{
    m_id = QString::fromLatin1(kRemoteName);
    // m_vfs is still empty here, so an empty folder stays empty; the root name is filled in when
    // first calls setPath again.
    setPath(folder);
    m_nameBuffer.assign(kNameUnits + 1, 0);

    uint32_t type = 0xFFFFFFFF;
    if_ptr<IRInfos> object;
    if (computer.kind == ComputerRef::ContainerComputer && computer.container != nullptr && m_computerId != -1) {
        object.attach(static_cast<IRInfos*>(computer.container->GetObject(nullptr, m_computerId, IID_IRInfos)));
        type = computerType(object.get());
        if (object && type != kComputerLocal && type != kComputerRemote) {
            // A drive: its first computer.
            CADynArray<uint32_t> computers;
            // The id moves from the drive to its computer: for entry 7 whose list starts with 2,
            // m_computerId becomes 2 and the type is read again from that object. With an empty
            // list the object stays released and the fallback below takes over.
            ReadInfoIndexList(object.get(), DI_COMPUTERS, computers);
            object.reset();
            if (computers.Count() != 0) {
                m_computerId = static_cast<int>(computers[0]);
                object.attach(static_cast<IRInfos*>(computer.container->GetObject(nullptr, m_computerId, IID_IRInfos)));
                type = computerType(object.get());
            }
        }
        if (object) {
            m_vfs.attach(static_cast<IRVfs*>(object->QueryInterface(IID_IRVfs)));
            if (type == kComputerLocal) m_flags |= kFlagLocal;
        }
    }
    // Reached when the container gave no object or the object has no file system interface. The
    // provider then works on the operating system's file system and counts as local, whatever type
    // was read above.
    if (!m_vfs) {
        m_vfs.attach(GetOsVfs(nullptr));
        if (m_vfs) {
            m_computerId = kOsVfsComputerId;
            if_ptr<IRInfos> infos(static_cast<IRInfos*>(m_vfs->QueryInterface(IID_IRInfos)));
            if (infos) {
                // The constant is the start value, so it remains the id if the object has no index
                // of its own to report.
                uint32_t index = static_cast<uint32_t>(kOsVfsComputerId);
                QueryInfoDword(infos.get(), DI_ARR_IDX, index);
                m_computerId = static_cast<int>(index);
            }
        }
        m_flags |= kFlagLocal;
    }
    if (m_vfs) {
        m_vfs->Refresh();
        // Until the separator is taken over here, the base class default '/' makes both separator
        // conversions return their input unchanged.
        if (const VfsInfoBlock* info = m_vfs->GetVfsInfo()) {
            m_windowsStyleVfs = (info->flags & kVfsFlagWindowsPaths) != 0;
            if (m_windowsStyleVfs) m_flags |= kFlagWindowsStyle;
            m_separator = QChar(info->separator);
        }
    }
    if (!isLocal()) {
        QString host;
        // Without a readable host name, the general remote name set at the start remains as both
        // name and id.
        if (object && common::readEngineStringInfo(object.get(), DI_COMP_HOST, host)) {
            m_name = host;
            m_id = host;
        }
    } else {
        m_name = tr(kLocalName);
        m_id = QString::fromLatin1(kLocalName);
    }
    // Both setters rebuild the masks; the list is complete only after the second call, because
    // m_nameFilters is still empty during the first.
    setFilter(filterBits);
    setNameFilters(nameFilters);
}

CIRVfsDataProvider::~CIRVfsDataProvider()
{
    // The enumerator was opened from m_vfs, so it is released before it.
    m_dirEnum.reset();
    m_vfs.reset();
}

void CIRVfsDataProvider::setPath(const QString& folder)
{
    m_listingFolder = prepared(folder);
    // An empty folder means the root of the file system, whose name comes from the engine. Without
    // that information the folder stays empty, and next then uses bare entry names as paths.
    if (m_listingFolder.isEmpty() && m_vfs) {
        if (const VfsInfoBlock* info = m_vfs->GetVfsInfo())
            m_listingFolder = fromWideField(info->rootName, kVfsRootNameUnits);
    }
}

void CIRVfsDataProvider::setNameFilters(const QStringList& filters)
{
    // An empty filter list means all files; without the "*" no file mask would be made and files
    // would vanish from listings.
    m_nameFilters = filters.isEmpty() ? QStringList{QStringLiteral("*")} : filters;
    rebuildDirFilters();
}

void CIRVfsDataProvider::setFilter(int bits)
{
    m_filterBits = bits;
    rebuildDirFilters();
}

// Builds the mask array that first passes to the engine. Both kinds with "*" give three masks: one
// for folders, one for files with the pattern, and the closing zero mask. Name patterns apply to
// files only, so folders are listed whatever the filter says.
void CIRVfsDataProvider::rebuildDirFilters()
{
    m_dirFilters.clear();
    m_patternStore.clear();
    if ((m_filterBits & kListFolders) != 0) m_dirFilters.push_back(NameMask{kNameMaskFolders, nullptr});
    if ((m_filterBits & kListFiles) != 0) {
        for (const QString& pattern : m_nameFilters) {
            // The mask keeps a bare pointer into this stored text, so the store has to stay as it
            // is for as long as the masks are in use.
            m_patternStore.push_back(wide(pattern));
            m_dirFilters.push_back(NameMask{kNameMaskFiles, m_patternStore.back().c_str()});
        }
    }
    m_dirFilters.push_back(NameMask{0, nullptr});
}

QString CIRVfsDataProvider::errorText(uint32_t code) const
{
    if (!m_vfs) return tr("Internal error #VFS");
    char16_t buffer[kErrorUnits + 1] = {};
    uint32_t status = 0;
    m_vfs->DescribeError(code, &status, buffer, kErrorUnits);
    buffer[kErrorUnits] = 0;
    QString text = QString::fromUtf16(buffer);
    // A nonzero code never ends in an empty text, so callers can show the result as it is.
    if (code != 0 && text.isEmpty()) text = tr("Error code %1").arg(code);
    return text;
}

bool CIRVfsDataProvider::exists(const QString& path, int* attributes)
{
    if (!m_vfs) return false;
    // A share path is asked like any other: the engine knows whether the
    // share and the entry are there.
    VfsItemInfo info;
    // Only the attributes are asked for. An entry that is found without them still counts as
    // existing, with 0 reported as its attributes.
    info.mask = kVfsItemAttributes;
    if (m_vfs->GetItemInfo(wide(prepared(path)).c_str(), &info, nullptr, nullptr, nullptr) != 0) return false;
    if (attributes != nullptr)
        *attributes = (info.mask & kVfsItemAttributes) != 0 ? static_cast<int>(info.attributes) : 0;
    return true;
}

bool CIRVfsDataProvider::isWritable(const QString& folder, QString& reason)
{
    if (!m_vfs) return false;
    // Share paths on a Windows-style file system are answered without asking the engine, so a
    // refusal shows only when the change itself is tried.
    if (m_windowsStyleVfs && isUncPath(folder)) return true;
    std::unique_ptr<VfsVolumeInfoRecord> volume(new VfsVolumeInfoRecord());
    volume->mask = kVfsVolFlags | kVfsVolReadOnlyReason;
    if (m_vfs->GetItemInfo(wide(prepared(folder)).c_str(), nullptr, volume.get(), nullptr, nullptr) != 0) return false;
    // A volume that reports no flags counts as writable; a failed query, in contrast, has already
    // answered false without a reason.
    const bool writable = (volume->mask & kVfsVolFlags) != 0 ? (volume->volumeFlags & kVfsVolFlagReadOnly) == 0 : true;
    if (!writable && (volume->mask & kVfsVolReadOnlyReason) != 0)
        reason = fromNarrowField(volume->readOnlyReasonText, kVfsVolumeShortUnits);
    return writable;
}

bool CIRVfsDataProvider::rename(const QString& path, const QString& newName, QString& error)
{
    error.clear();
    if (!m_vfs) return false;
    const QString oldPath = fromNativeSeparators(path);
    // The new name replaces the last part only, so parentFolder must keep its final separator:
    // "C:/docs/a.txt" with "b.txt" gives "C:/docs/b.txt".
    const QString newPath = parentFolder(oldPath) + newName;
    // Ends a running listing before the move; next answers false from here until first is called
    // again.
    m_dirEnum.reset();
    const uint32_t code = m_vfs->MoveItem(wide(oldPath).c_str(), wide(newPath).c_str());
    if (code != 0) {
        error = errorText(code);
        return false;
    }
    return true;
}

bool CIRVfsDataProvider::removeFile(const QString& path, QString& error)
{
    error.clear();
    if (!m_vfs) return false;
    const uint32_t code = m_vfs->DeleteItem(wide(fromNativeSeparators(path)).c_str());
    if (code != 0) {
        error = errorText(code);
        return false;
    }
    return true;
}

bool CIRVfsDataProvider::removeFolder(const QString& path, QString& error)
{
    error.clear();
    if (!m_vfs) return false;
    const uint32_t code = m_vfs->RemoveFolder(wide(fromNativeSeparators(path)).c_str());
    if (code != 0) {
        error = errorText(code);
        return false;
    }
    return true;
}

qint64 CIRVfsDataProvider::freeSpace(const QString& folder)
{
    if (!m_vfs) return -1;
    // An empty folder means the folder of the current item, as last set through setCurrentPath.
    const QString p = folder.isEmpty() ? currentItem().folderPath : folder;
    std::unique_ptr<VfsVolumeInfoRecord> volume(new VfsVolumeInfoRecord());
    volume->mask = kVfsVolSizes;
    if (m_vfs->GetItemInfo(wide(appendSeparator(p, QLatin1Char('/'))).c_str(), nullptr, volume.get(), nullptr,
                           nullptr) != 0)
        return -1;
    // The engine can succeed without filling the sizes; -1 keeps "unknown" apart from a full
    // volume's 0.
    return (volume->mask & kVfsVolSizes) != 0 ? volume->userFreeBytes : -1;
}

bool CIRVfsDataProvider::mountVolume(const QString& path)
{
    if (!m_vfs) return false;
    if (path.isEmpty()) return m_vfs->QueryVolumeDetails(nullptr);
    return m_vfs->QueryVolumeDetails(wide(path).c_str());
}

bool CIRVfsDataProvider::folderExists(const QString& folder)
{
    // The empty path is refused here, so it never counts as the root folder.
    if (!m_vfs || folder.isEmpty()) return false;
    return WalkVfsPath(m_vfs.get(), wide(appendSeparator(folder, QLatin1Char('/'))).c_str(), kWalkCheckOnly, nullptr,
                       nullptr, nullptr) == kWalkDone;
}

// Opens the listing and moves to its first entry in one step, so callers read currentEntry()
// before they call next. False stands both for a folder that cannot be opened and for one with
// nothing to show.
bool CIRVfsDataProvider::first(const QString& folder)
{
    if (!m_vfs) return false;
    m_currentEntry.clear();
    setPath(folder);
    m_dirEnum.attach(m_vfs->OpenDirEnum(nullptr, wide(m_listingFolder).c_str(), kItemMask, kListingVolumeMask,
                                        m_dirFilters.data(), m_dirFilters.data(), nullptr));
    if (!m_dirEnum) return false;
    return next();
}

bool CIRVfsDataProvider::next()
{
    if (!m_dirEnum) return false;
    m_currentEntry.clear();
    std::unique_ptr<VfsItemInfo> info(new VfsItemInfo());
    std::unique_ptr<VfsVolumeInfoRecord> volume(new VfsVolumeInfoRecord());
    for (;;) {
        *info = VfsItemInfo();
        // Both records are reset and their masks set again in each round, because the engine's
        // answer to the previous entry has overwritten them.
        info->mask = kItemMask;
        *volume = VfsVolumeInfoRecord();
        volume->mask = kEntryVolumeMask;
        if (!m_dirEnum->Next(m_nameBuffer.data(), kNameUnits, info.get(), volume.get())) return false;
        // An entry the engine could not describe (one that cannot be
        // stat'ed) is passed over; the rest of the folder still lists.
        if ((info->mask & kVfsItemAttributes) == 0) continue;
        m_nameBuffer[kNameUnits] = 0;
        QString name = QString::fromUtf16(m_nameBuffer.data());
        // On a Windows-style file system a volume root may come as a bare letter; "C" becomes
        // "C:", so that paths below it read "C:/...".
        if (m_windowsStyleVfs && (info->mask & kVfsItemVolumeRoot) != 0 && info->isVolumeRoot != 0 && name.size() == 1)
            name += QLatin1Char(':');
        name = fromNativeSeparators(stripTrailingSeparators(name));
        const bool folder = (info->attributes & kAttrFolder) != 0;
        const bool file = !folder && (info->attributes & kAttrFile) != 0;
        // Entries that are neither folder nor file are skipped, and so are the two dot entries,
        // which would make a tree contain itself.
        if ((!folder && !file) || name == QLatin1String(".") || name == QLatin1String("..")) continue;
        const QString fullPath =
            m_listingFolder.isEmpty() ? name : appendSeparator(m_listingFolder, QLatin1Char('/')) + name;
        // buildItem refuses only records without attributes, and those were passed over above. A
        // false from next therefore comes from the enumerator's end or from having no enumerator.
        return buildItem(fullPath, *info, *volume, m_currentEntry);
    }
}

CFileDataItem CIRVfsDataProvider::itemInfo(const QString& path)
{
    CFileDataItem item;
    if (!m_vfs) return item;
    const QString p = fromNativeSeparators(stripTrailingSeparators(path));
    std::unique_ptr<VfsItemInfo> info(new VfsItemInfo());
    std::unique_ptr<VfsVolumeInfoRecord> volume(new VfsVolumeInfoRecord());
    info->mask = kItemMask;
    volume->mask = kEntryVolumeMask;
    // Any failure gives the default item, never a partly filled one.
    if (m_vfs->GetItemInfo(wide(p).c_str(), info.get(), volume.get(), nullptr, nullptr) != 0) return CFileDataItem();
    if (!buildItem(p, *info, *volume, item)) return CFileDataItem();
    return item;
}

// Turns one engine record into an item, for listings and single queries alike. Optional values are
// copied only when their mask bit came back, so an unknown size or time is not stored as a real
// one. It writes to the item alone and leaves the provider's state untouched.
bool CIRVfsDataProvider::buildItem(const QString& path, const VfsItemInfo& info, const VfsVolumeInfoRecord& volume,
                                   CFileDataItem& item) const
{
    item.clear();
    if ((info.mask & kVfsItemAttributes) == 0) return false;
    const bool folder = (info.attributes & kAttrFolder) != 0;
    const bool link = (info.attributes & kAttrLink) != 0;
    // Folder paths end with '/' and file paths do not, whichever way the caller wrote them.
    item.setPath(folder ? appendSeparator(path, QLatin1Char('/')) : stripTrailingSeparators(path), folder);
    if ((info.mask & kVfsItemSize) != 0) item.setSize(info.size);
    if ((info.mask & kVfsItemTimes) != 0) item.setTime(dateTimeFromFileTime(static_cast<uint64_t>(info.lastWriteTime)));
    if (link) {
        item.setFlag(CFileDataItem::Link);
        if ((info.mask & kVfsItemReparse) != 0)
            item.setLinkTarget(fromWideField(info.reparseTarget, kVfsReparseTargetUnits));
    }
    if ((info.mask & kVfsItemHasMatches) != 0 && info.hasMatchingChildren != 0)
        item.setFlag(CFileDataItem::HasChildren);
    if ((info.mask & kVfsItemVolumeRoot) != 0 && info.isVolumeRoot != 0) {
        item.setFlag(CFileDataItem::Drive | CFileDataItem::Volume);
        if ((volume.mask & kVfsVolLocation) != 0)
            item.setLocation(fromNarrowField(volume.locationText, kVfsVolumeShortUnits));
        if ((volume.mask & kVfsVolLabel) != 0) item.setLabel(fromWideField(volume.label, kVfsVolumeTextUnits));
        if ((volume.mask & kVfsVolFsType) != 0) {
            const char16_t* typeName = GetFsTypeName(static_cast<uint32_t>(volume.fsType));
            if (typeName != nullptr && typeName[0] != 0) item.setFileSystem(QString::fromUtf16(typeName));
        }
        // The operating system's own name for the file system is the second choice, used when the
        // engine's type gave no name.
        if (!item.hasFlag(CFileDataItem::FileSystemValid) && (volume.mask & kVfsVolOsFsName) != 0)
            item.setFileSystem(fromWideField(volume.osFsName, kVfsVolumeTextUnits).toUpper());
        const VfsInfoBlock* vfsInfo = m_vfs ? m_vfs->GetVfsInfo() : nullptr;
        const QString device = fromWideField(volume.deviceName, kVfsVolumeTextUnits);
        // Only on such a file system does the device name decide: "pool/data" makes a folder
        // volume, while "/dev/sda1" or an empty name makes a drive volume.
        const bool managed =
            vfsInfo != nullptr && (vfsInfo->capabilities & 0x20) != 0 && (vfsInfo->flags & kVfsFlagRelaxedNames) != 0;
        if (managed && !device.isEmpty() && !device.startsWith(QLatin1Char('/'))) {
            item.setFlag(CFileDataItem::FolderVolume);
        } else {
            item.setFlag(CFileDataItem::DriveVolume);
        }
        const bool network = (volume.mask & kVfsVolNetwork) != 0 && volume.network != 0;
        const bool cd = (volume.mask & kVfsVolCd) != 0 && volume.cd != 0;
        const bool removable = ((volume.mask & kVfsVolRemovable) != 0 && volume.removable != 0) ||
                               ((volume.mask & kVfsVolFloppy) != 0 && volume.floppy != 0);
        // The first match wins, so a network volume that is also removable gets the network icon
        // and no Removable flag. Floppies count as removable.
        if (network) {
            item.iconKind = kIconNetwork;
            item.setFlag(CFileDataItem::Network);
        } else if (cd) {
            item.iconKind = kIconCd;
            // Takes back the validity of a size that may have been stored further up, so this must
            // stay after setSize.
            item.setFlag(CFileDataItem::SizeValid, false);
            item.setFlag(CFileDataItem::Removable | CFileDataItem::Cd);
        } else if (removable) {
            item.iconKind = kIconRemovable;
            item.setFlag(CFileDataItem::Removable);
        } else {
            item.iconKind = item.hasFlag(CFileDataItem::FolderVolume) ? kIconFolder : kIconHardDisk;
        }
        if ((volume.mask & kVfsVolFlags) != 0) {
            if ((volume.volumeFlags & kVfsVolFlagRemounted) != 0) item.setFlag(CFileDataItem::Mountable);
            if ((volume.volumeFlags & kVfsVolFlagMounted) != 0) item.setFlag(CFileDataItem::Mounted);
            // This adds the Network flag after the icon was chosen, so a volume known as a share
            // only by this bit keeps its disk, folder, CD or removable icon.
            if ((volume.volumeFlags & kVfsVolFlagNetworkShare) != 0) item.setFlag(CFileDataItem::Network);
        }
    } else {
        item.iconKind = folder ? (link ? kIconFolderLink : kIconFolder) : (link ? kIconFileLink : kIconFile);
    }
    return true;
}

// Creates the missing folders of a path from the top down. Levels made before a failure stay in
// place, and an empty path succeeds without doing anything.
bool CIRVfsDataProvider::makePath(const QString& path, QString& error, const VfsItemInfo* info)
{
    error.clear();
    if (!m_vfs) return false;
    const QString p = fromNativeSeparators(path.trimmed());
    // A folder that is there already is the common case (a recovery makes
    // each folder's parent path before the folder): one walk of the whole
    // path finds every level there, as the walk of each level below would.
    if (!isUncPath(p) && folderExists(p)) return true;
    qsizetype start = -1;
    if (isUncPath(p)) {
        // The server is never created: the share is the first prefix looked at.
        const qsizetype slash = p.indexOf(QLatin1Char('/'));
        // For "\\srv/share/dir" the walk starts at the slash at position 5, so the first prefix
        // tested is "\\srv/share/".
        if (slash >= 0) start = slash;
    }
    QString parent;
    // Each round tests one prefix that is a level longer: "a/b" gives "a/" and then "a/b". For
    // "/a" the slash at position 0 yields no prefix of its own, and the first one tested is "/a".
    for (;;) {
        qsizetype next = p.indexOf(QLatin1Char('/'), start + 1);
        if (next < 0) {
            // The last part may have no slash behind it, so the end of the text stands in for one;
            // once start has reached it, every level is done.
            if (start == p.size()) break;
            next = p.size();
        }
        if (next != 0) {
            const QString prefix = p.left(next + 1);
            if (!folderExists(prefix)) {
                QString reason;
                // The parent is asked only when something must be created in it, so a path that
                // exists on a read-only volume passes. The first prefix has no parent to ask.
                if (!parent.isEmpty() && !isWritable(parent, reason)) {
                    error = tr("Failed to create %1. %2 is read only.").arg(path, parent);
                    if (!reason.isEmpty()) error += QLatin1Char('\n') + reason;
                    return false;
                }
                uint32_t code = m_vfs->CreateFolder(wide(prefix).c_str());
                if (code != 0) {
                    error = errorText(code);
                    if (error.isEmpty()) error = tr("Failed to create folder.");
                    return false;
                }
                // Only folders created by this call receive the attributes; those found on the way
                // keep theirs.
                if (info != nullptr) {
                    code = m_vfs->SetItemInfo(wide(prefix).c_str(), info, nullptr);
                    if (code != 0) {
                        error = errorText(code);
                        if (error.isEmpty()) error = tr("Failed to set folder attributes.");
                        return false;
                    }
                }
            }
            parent = prefix;
        }
        start = next;
    }
    return true;
}

bool CIRVfsDataProvider::isValidName(const QString& name, int fileSystemKind)
{
    if (name.isEmpty()) return false;
    // Without an engine there are no rules to apply, so every name that is not empty passes.
    if (!m_vfs) return true;
    const VfsInfoBlock* info = m_vfs->GetVfsInfo();
    const bool posix = info != nullptr && (info->flags & kVfsFlagRelaxedNames) != 0;
    const std::u16string units = wide(name);
    return IsValidFileNameW(static_cast<uint32_t>(fileSystemKind), posix, units.c_str(),
                            static_cast<int32_t>(units.size()));
}

bool CIRVfsDataProvider::isValidPath(const QString& path, int mode)
{
    if (!m_vfs) return true;
    // Only mode 1 asks for the strict check; every other value gets the plain one.
    return IsValidVfsPath(m_vfs.get(), wide(path).c_str(), mode == 1 ? kValidPathStrict : 0);
}

// Tells whether a share path still has to be connected. True with an empty error means that a
// logon is wanted; true with a text means that the walk failed for another reason, which the
// caller can show. Paths that are not shares, and file systems that are not Windows-style, answer
// false.
bool CIRVfsDataProvider::needsNetworkLogon(const QString& path, QString& error)
{
    error.clear();
    if (!m_vfs || path.isEmpty() || !isUncPath(path) || !isWindowsStyle()) return false;
    uint32_t code = 0;
    const uint32_t result = WalkVfsPath(m_vfs.get(), wide(appendSeparator(path, QLatin1Char('/'))).c_str(),
                                        kWalkCheckOnly, nullptr, nullptr, &code);
    // Reaching something that is not a folder also proves that the share let the walk in, so no
    // logon is needed.
    if (result == kWalkDone || result == kWalkNotFolder) return false;
    if (result == kWalkLogonFailed) return true;
    if (code != 0) error = errorText(code);
    return true;
}

bool CIRVfsDataProvider::connectNetworkPath(const QString& path, const QString& user, const QString& password,
                                            QString& error)
{
    if (path.isEmpty() || !isUncPath(path) || !m_vfs) return false;
    std::unique_ptr<NetConnectRequest> request(new NetConnectRequest());
    request->flags = kNetConnectAdd | kNetConnectUserName | kNetConnectPassword;
    copyCut(request->remoteName, path);
    copyCut(request->userName, user);
    copyCut(request->password, password);
    uint8_t accessDenied = 0;
    const uint32_t code = m_vfs->NetConnection(request.get(), &accessDenied);
    // The password is overwritten before the request is freed, on success and failure alike.
    // Writing through a volatile pointer keeps the compiler from dropping stores to memory that is
    // not read again.
    volatile char16_t* wipe = request->password;
    for (uint32_t i = 0; i < kNetConnectTextUnits; ++i) wipe[i] = 0;
    if (code != 0) {
        error = errorText(code);
        return false;
    }
    return true;
}

ProviderPtr makeEngineProvider(const ComputerRef& computer)
{
    // The 3 is kListFolders | kListFiles, and the empty folder leads to the root once a listing
    // starts. The creator's first reference passes to the returned pointer.
    return adoptSmart<CFileDataProvider>(
        new CIRVfsDataProvider(nullptr, computer, QString(), QStringList{QStringLiteral("*")}, 3));
}

}  // namespace vfs
