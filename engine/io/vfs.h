// IRVfs: the engine's virtual file system, and the records it exchanges.
//
// A VFS is a small file system of paths: listing a folder, reading and
// changing the information of an item, creating, moving and deleting, file
// opening, translation between its own paths and operating-system paths,
// and network connections. The local VFS (vfs_over_abs_lib.h) hands its
// paths to the OS file-system layer; the mount-point VFS
// (vfs_os_mountpoints.h) lists the computer's volumes at its root.
//
// Results named "OS error" are Win32 error numbers, 0 for success; a
// missing path or record gives 87 (ERROR_INVALID_PARAMETER). Interface
// methods never throw. Reserved arguments are passed as null or 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/io/irio_sequential.h"
#include "engine/objects/robj.h"

class CWideCharArray;

// ---------------------------------------------------------------------------
// Description of a VFS (GetVfsInfo). It lives inside the VFS object.

// Flags word bits.
constexpr uint32_t kVfsFlagCaseSensitive = 0x1;      // names compare by case
constexpr uint32_t kVfsFlagNativePaths = 0x2;        // VFS paths are OS paths
constexpr uint32_t kVfsFlagBothSeparators = 0x4;     // "/" and "\" both separate, beside the separator character
constexpr uint32_t kVfsFlagOsLayer = 0x10;           // with kVfsFlagNativePaths: the OS layer answers volume questions
constexpr uint32_t kVfsFlagWindowsPaths = 0x100000;  // drive letters, UNC and long-path prefixes
constexpr uint32_t kVfsFlagWin9x = 0x200000;
constexpr uint32_t kVfsFlagNtFamily = 0x400000;
constexpr uint32_t kVfsFlagRelaxedNames = 0x1000000;  // relaxed file-name rules
// All of these: a local Windows file system, to which security descriptors,
// extended attributes and encrypted files can be written natively.
constexpr uint32_t kVfsFlagsLocalWindowsFs = kVfsFlagNtFamily | kVfsFlagOsLayer | kVfsFlagNativePaths;

// Capability word bits.
constexpr int32_t kVfsCapEnumProvesFolder = 0x100;  // a path that opens for listing is a folder
// A negative capability word: UNC shares are connected before they are used.

// Name of the root given at creation, cut to this many units with the
// terminator.
constexpr uint32_t kVfsRootNameUnits = 64;

struct VfsInfoBlock {
    int32_t capabilities = 0;  // signed; its sign and bit 8 are read by the path routines
    uint32_t flags = 0;
    uint32_t kind = 0;  // 0 plain, 7 managed volumes
    char16_t separator = u'/';
    char16_t rootName[kVfsRootNameUnits] = {};
};

// ---------------------------------------------------------------------------
// Item information: the attribute record of GetItemInfo and SetItemInfo and
// the per-entry record of a directory enumerator. The user zero-fills it and
// sets the request mask; the VFS leaves the valid mask.

constexpr uint32_t kVfsItemAttributes = 0x1;    // attribute word
constexpr uint32_t kVfsItemSize = 0x2;          // OS size
constexpr uint32_t kVfsItemTimes = 0x4;         // the three times
constexpr uint32_t kVfsItemOwner = 0x8;         // owner and group id
constexpr uint32_t kVfsItemVolumeRoot = 0x100;  // is-volume-root mark
constexpr uint32_t kVfsItemReparse = 0x200;     // reparse kind and target
constexpr uint32_t kVfsItemHasMatches = 0x400;  // folder-has-matching-entries mark
// With a mask of -1, attribute bit 31 marks owner and group as valid.
constexpr uint32_t kVfsItemAttrOwnerValid = 0x80000000;
// Attribute bit of a mount record's item (a folder that is a mount).
constexpr uint32_t kVfsItemAttrMount = 0x10000000;

// Reparse kinds.
constexpr uint32_t kVfsReparseSymlink = 1;
constexpr uint32_t kVfsReparseJunction = 2;
constexpr uint32_t kVfsReparseVolumeMount = 3;

constexpr uint32_t kVfsReparseTargetUnits = 256;

struct VfsItemInfo {
    uint32_t attributes = 0;  // engine attribute word (abs_attributes.h)
    uint32_t ownerId = 0;     // 0 when filled from the OS
    uint32_t groupId = 0;     // 0 when filled from the OS
    int64_t size = 0;
    int64_t creationTime = 0;  // file times, UTC
    int64_t lastWriteTime = 0;
    int64_t lastAccessTime = 0;
    uint32_t mask = 0;  // request on input, valid on output
    uint8_t isVolumeRoot = 0;
    uint8_t hasMatchingChildren = 0;
    uint32_t reparseKind = 0;
    char16_t reparseTarget[kVfsReparseTargetUnits] = {};
};
static_assert(sizeof(VfsItemInfo) == 576, "the attribute record is 576 bytes");
static_assert(offsetof(VfsItemInfo, creationTime) == 24 && offsetof(VfsItemInfo, mask) == 48,
              "12 bytes lie between the group id and the creation time");

// The directory enumerator fills the same record per entry.
using VfsFileInfoRecord = VfsItemInfo;

// ---------------------------------------------------------------------------
// Volume information. The request/result mask names the fields.

constexpr uint32_t kVfsVolFsType = 0x1;
constexpr uint32_t kVfsVolReadOnly = 0x2;
constexpr uint32_t kVfsVolRemovable = 0x4;
constexpr uint32_t kVfsVolTrulyRemovable = 0x8;
constexpr uint32_t kVfsVolNetwork = 0x10;
constexpr uint32_t kVfsVolFloppy = 0x20;
constexpr uint32_t kVfsVolCd = 0x40;
constexpr uint32_t kVfsVolNameChars = 0x100;
constexpr uint32_t kVfsVolPathChars = 0x200;
constexpr uint32_t kVfsVolMaxFileSize = 0x400;
constexpr uint32_t kVfsVolRootFolder = 0x800;
constexpr uint32_t kVfsVolDeviceName = 0x1000;
constexpr uint32_t kVfsVolSizes = 0x2000;
constexpr uint32_t kVfsVolLabel = 0x4000;
constexpr uint32_t kVfsVolOsFsName = 0x8000;
constexpr uint32_t kVfsVolSubstituted = 0x10000;  // also: found in the system's volume list
constexpr uint32_t kVfsVolFlags = 0x100000;       // volume flags; set on every mount record
constexpr uint32_t kVfsVolCodePage = 0x200000;    // character-set selector of a mount
constexpr uint32_t kVfsVolMappedName = 0x400000;  // absolute name: the OS path of a mount
constexpr uint32_t kVfsVolPhysDevice = 0x800000;
constexpr uint32_t kVfsVolLocation = 0x1000000;
constexpr uint32_t kVfsVolReadOnlyReason = 0x2000000;
constexpr uint32_t kVfsVolCaseSensitivity = 0x4000000;
// Every field a caller may ask for at once (the system summary asks this).
constexpr uint32_t kVfsVolAllFields = 0x7D1FF7F;

// Volume flag bits.
constexpr uint32_t kVfsVolFlagReadOnly = 0x10;
constexpr uint32_t kVfsVolFlagNetworkShare = 0x100;
constexpr uint32_t kVfsVolFlagRemounted = 0x1000;
constexpr uint32_t kVfsVolFlagMounted = 0x2000;

// Case sensitivity values.
constexpr int32_t kVfsCaseDefault = 0;
constexpr int32_t kVfsCaseInsensitive = 1;
constexpr int32_t kVfsCaseSensitive = 2;
constexpr int32_t kVfsCaseInsensitiveEmulated = 5;
constexpr int32_t kVfsCaseSensitiveEmulated = 6;

constexpr uint32_t kVfsVolumeTextUnits = 512;
constexpr uint32_t kVfsVolumeShortUnits = 256;

struct VfsVolumeInfoRecord {
    uint32_t mask = 0;   // request on input, result on output
    int32_t fsType = 0;  // 16 NTFS, 33 FAT12/16, 34 FAT32, 35 exFAT, 0 other
    uint8_t readOnly = 0;
    uint8_t removable = 0;
    uint8_t trulyRemovable = 0;  // removable or on a USB bus
    uint8_t network = 0;
    uint8_t floppy = 0;
    uint8_t cd = 0;
    uint8_t substituted = 0;
    uint32_t maxNameChars = 0;
    uint32_t maxPathChars = 0;
    uint64_t maxFileSize = 0;
    char16_t rootFolder[kVfsVolumeTextUnits] = {};  // without trailing separators ("/" stays)
    char16_t deviceName[kVfsVolumeTextUnits] = {};
    int64_t totalBytes = 0;
    int64_t systemFreeBytes = 0;
    int64_t userFreeBytes = 0;
    char16_t label[kVfsVolumeTextUnits] = {};
    char16_t osFsName[kVfsVolumeTextUnits] = {};
    uint32_t volumeFlags = 0;
    uint32_t codePage = 0;
    char16_t mappedName[kVfsVolumeShortUnits] = {};  // absolute file-system name: the OS path of a mount
    char physDeviceName[kVfsVolumeShortUnits] = {};
    uint32_t diskNumber = 0;
    uint32_t partitionNumber = 0;
    char locationText[kVfsVolumeShortUnits] = {};
    uint32_t readOnlyReasonType = 0;
    char readOnlyReasonText[kVfsVolumeShortUnits] = {};
    int32_t caseSensitivity = 0;  // kVfsCase...
};

// ---------------------------------------------------------------------------
// Name filters of a listing: an array ended by a record whose flags are 0.

constexpr uint32_t kNameMaskFiles = 0x1;
constexpr uint32_t kNameMaskFolders = 0x2;
constexpr uint32_t kNameMaskCaseSensitive = 0x10;

struct NameMask {
    uint32_t flags = 0;
    const char16_t* pattern = nullptr;  // null or empty matches every name
};

// ---------------------------------------------------------------------------
// Network connection request (NetConnection).

constexpr uint32_t kNetConnectAdd = 1;
constexpr uint32_t kNetConnectCancel = 2;
constexpr uint32_t kNetConnectOperationMask = 0x3;
constexpr uint32_t kNetConnectForce = 0x4;
constexpr uint32_t kNetConnectOwnerWindow = 0x10;
constexpr uint32_t kNetConnectUserName = 0x100;
constexpr uint32_t kNetConnectPassword = 0x200;

constexpr uint32_t kNetConnectTextUnits = 256;

struct NetConnectRequest {
    uint32_t flags = 0;
    uint64_t ownerWindow = 0;
    char16_t remoteName[kNetConnectTextUnits] = {};
    char16_t userName[kNetConnectTextUnits] = {};
    char16_t password[kNetConnectTextUnits] = {};
};
static_assert(sizeof(NetConnectRequest) == 1552, "the connection request is 1552 bytes");
static_assert(offsetof(NetConnectRequest, remoteName) == 16, "the remote name follows the owner window");

// ---------------------------------------------------------------------------
// Open flags of OpenFile.
constexpr uint32_t kVfsOpenRead = 0x1;
constexpr uint32_t kVfsOpenWrite = 0x2;
constexpr uint32_t kVfsOpenCreate = 0x4;  // a new file; an existing one is replaced
// A new file only where no item has the name (ERROR_FILE_EXISTS there);
// only a VFS for which VfsOpensCreateNew answers true honours it.
constexpr uint32_t kVfsOpenCreateNew = 0x40;

// ---------------------------------------------------------------------------

// A running listing. Used by one thread at a time; releasing it ends the
// search.
class IRVfsDirEnum : public IRInterface {
public:
    // Slot 3: the next entry that passes the name filters: its name copied
    // into the buffer (cut to the capacity, terminator included) and the
    // records filled by the enumerator's request masks (the caller's masks
    // are cleared first). False when no entry is left.
    virtual bool Next(char16_t* name, uint32_t capacity, VfsItemInfo* item, VfsVolumeInfoRecord* volume) noexcept = 0;

protected:
    ~IRVfsDirEnum() = default;
};

class IRVfs : public IRInterface {
public:
    // Slot 3: the description block; valid while the VFS lives.
    virtual const VfsInfoBlock* GetVfsInfo() noexcept = 0;

    // Slot 4: the engine status code of an OS error (0 for 0, 0xFF0000 for
    // an error of no known class), also stored in *status, and its text
    // in the buffer when one is given.
    virtual uint32_t DescribeError(uint32_t osError, uint32_t* status, char16_t* text, uint32_t capacity) noexcept = 0;

    // Slot 5: opens a file by the open flags (kVfsOpen...); answers its
    // IRIOSequential part (iid 0x11080, which also answers IRIO) with one
    // reference, or null with the OS error in *osError (0 on success).
    virtual IRIOSequential* OpenFile(void* reserved, const char16_t* path, uint32_t openFlags,
                                     uint32_t* osError) noexcept = 0;

    // Slot 6: a listing of the folder, or null with the OS error in
    // *osError. itemMask and volumeMask are the requests Next fills per
    // entry; nameFilters select entries, childFilters decide the
    // folder-has-matching-entries mark of folder entries. Both lists are
    // copied.
    virtual IRVfsDirEnum* OpenDirEnum(void* reserved, const char16_t* path, uint32_t itemMask, uint32_t volumeMask,
                                      const NameMask* nameFilters, const NameMask* childFilters,
                                      uint32_t* osError) noexcept = 0;

    // Slot 7: the item information of the path by the request mask in
    // *item, and with a volume record the volume's; 0 when the path exists,
    // else the OS error. correctedPath receives a path whose letter case was
    // corrected, where a VFS does that.
    virtual uint32_t GetItemInfo(const char16_t* path, VfsItemInfo* item, VfsVolumeInfoRecord* volume,
                                 const NameMask* childFilters, CWideCharArray* correctedPath) noexcept = 0;

    // Slot 8: applies the fields the mask of *item names: reparse target,
    // times, owner, attributes, in that order; 0 or the error of the last
    // step that failed. A mask of 0 answers 0 at once.
    virtual uint32_t SetItemInfo(const char16_t* path, const VfsItemInfo* item,
                                 const VfsVolumeInfoRecord* volume) noexcept = 0;

    // Slots 9 to 12.
    virtual uint32_t MoveItem(const char16_t* source, const char16_t* target) noexcept = 0;
    virtual uint32_t DeleteItem(const char16_t* path) noexcept = 0;
    virtual uint32_t CreateFolder(const char16_t* path) noexcept = 0;
    virtual uint32_t RemoveFolder(const char16_t* path) noexcept = 0;

    // Slot 13: the local OS path of a VFS path (vfs_defaults.cpp): a copy
    // when the VFS's paths are native, else the mapped name of the path's
    // volume followed by the rest of the path. False for null arguments,
    // capacity 0, an unmapped volume or a result that does not fit.
    virtual bool VfsToOsPath(const char16_t* path, char16_t* target, uint32_t capacity) noexcept;

    // Slot 14: the VFS path of an OS path: a copy when the VFS's paths are
    // native, else false. False as well when the copy does not fit.
    virtual bool OsToVfsPath(const char16_t* path, char16_t* target, uint32_t capacity) noexcept;

    // Slot 15: reads the VFS's view of the system again.
    virtual void Refresh() noexcept = 0;
    // Slot 16: reserved.
    virtual void Reserved16() noexcept = 0;
    // Slots 17 and 18: reads or forgets the details of volumes whose
    // details are read on demand (all of them for a null path).
    virtual bool QueryVolumeDetails(const char16_t* path) noexcept = 0;
    virtual bool ForgetVolumeDetails(const char16_t* path) noexcept = 0;
    // Slot 19: reserved.
    virtual bool Reserved19() noexcept = 0;

    // Slot 20: connects to or disconnects from a network share; 0 or the OS
    // error. *accessDenied (when given) is set when the error says that other
    // credentials are needed. The request's password is wiped before the
    // call returns, so the caller's copy of it does not linger.
    virtual uint32_t NetConnection(NetConnectRequest* request, uint8_t* accessDenied) noexcept = 0;

    // Slot 21: renames the file source to target in one step, replacing a
    // file already there (one rename(2) on Linux); 0 or the OS error. This
    // default answers 50 (ERROR_NOT_SUPPORTED) for a VFS that cannot.
    virtual uint32_t ReplaceItem(const char16_t* source, const char16_t* target) noexcept;

protected:
    ~IRVfs() = default;
};

// True when c separates path components in a VFS with this description.
inline bool IsVfsSeparator(const VfsInfoBlock& info, char16_t c) noexcept
{
    if (c == info.separator) return true;
    return (info.flags & kVfsFlagBothSeparators) != 0 && (c == u'/' || c == u'\\');
}
