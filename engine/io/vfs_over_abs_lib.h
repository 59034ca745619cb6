// CRVfsOverAbsLib: the VFS whose paths are the local computer's own paths,
// handed to the OS file-system layer; and the name filters of listings.
//
// On Linux its paths are POSIX paths: the separator is "/" and "\" is
// accepted as well, names compare by case and there are no drive letters.
// The description asks for the Windows name rules (relaxed names off), so
// path validation and the sanitising of recovered names refuse
// : * ? " < > |; a colon in a name is refused by the OS layer as well, so a
// named stream "file:stream" never becomes a file of that name and its
// writer falls back to a side file. Every path goes through ExtendedPath
// before it reaches the OS layer.
//
// The object has no lock: every operation works on its arguments and the
// OS. A listing is used by one thread at a time.
#pragma once

#include <cstdint>

#include "engine/io/vfs.h"

// ---- Name filters -------------------------------------------------------------

// Wildcard match: "?" takes any one unit, "*" any run of units (an empty one
// too); every other pattern unit must equal the name's, exactly or, without
// case sensitivity, after lowering both by the built-in case tables. "." has
// no special meaning: "*.*" does not match a name without a dot. A null
// name, a null or an empty pattern does not match. Iterative, so its cost is
// bounded by pattern length x name length.
bool MatchWildcard(const char16_t* name, const char16_t* pattern, bool caseSensitive) noexcept;

// One mask against one item: false when the mask does not apply to the
// item's kind, true when its pattern is null or empty, else the wildcard
// match with the mask's case rule.
bool MatchNameMask(bool isFolder, const char16_t* name, const NameMask& mask) noexcept;

// True for a null or empty list, else when any mask matches.
bool MatchNameMaskList(bool isFolder, const char16_t* name, const NameMask* masks) noexcept;

// A folder with at least one entry (other than "." and "..") that matches
// the list by its own kind. False for a null or empty path or a folder that
// cannot be listed.
bool FolderHasMatch(const char16_t* folder, const NameMask* masks, uint32_t osFlags) noexcept;

// A copy of a filter list (ended by flags 0) with the patterns duplicated
// and empty patterns stored as null; *copy stays null for an empty list.
// False when memory is short. FreeNameMasks frees such a copy.
bool CopyNameMasks(const NameMask* masks, NameMask** copy) noexcept;
void FreeNameMasks(NameMask* copy) noexcept;

// ---- The VFS --------------------------------------------------------------------

class CRVfsOverAbsLib : public CTRObjWithIfs<IRVfs> {
public:
    // The root name is cut to 63 units; null is empty.
    explicit CRVfsOverAbsLib(const char16_t* rootName) noexcept;

    IRInterface* GetInterface(InterfaceId id) noexcept override;

    const VfsInfoBlock* GetVfsInfo() noexcept override;
    uint32_t DescribeError(uint32_t osError, uint32_t* status, char16_t* text, uint32_t capacity) noexcept override;
    IRIOSequential* OpenFile(void* reserved, const char16_t* path, uint32_t openFlags,
                             uint32_t* osError) noexcept override;
    IRVfsDirEnum* OpenDirEnum(void* reserved, const char16_t* path, uint32_t itemMask, uint32_t volumeMask,
                              const NameMask* nameFilters, const NameMask* childFilters,
                              uint32_t* osError) noexcept override;
    uint32_t GetItemInfo(const char16_t* path, VfsItemInfo* item, VfsVolumeInfoRecord* volume,
                         const NameMask* childFilters, CWideCharArray* correctedPath) noexcept override;
    uint32_t SetItemInfo(const char16_t* path, const VfsItemInfo* item,
                         const VfsVolumeInfoRecord* volume) noexcept override;
    uint32_t MoveItem(const char16_t* source, const char16_t* target) noexcept override;
    uint32_t ReplaceItem(const char16_t* source, const char16_t* target) noexcept override;
    uint32_t DeleteItem(const char16_t* path) noexcept override;
    uint32_t CreateFolder(const char16_t* path) noexcept override;
    uint32_t RemoveFolder(const char16_t* path) noexcept override;
    void Refresh() noexcept override;
    void Reserved16() noexcept override;
    bool QueryVolumeDetails(const char16_t* path) noexcept override;
    bool ForgetVolumeDetails(const char16_t* path) noexcept override;
    bool Reserved19() noexcept override;
    uint32_t NetConnection(NetConnectRequest* request, uint8_t* accessDenied) noexcept override;

protected:
    ~CRVfsOverAbsLib() override = default;

    // Derived VFSs adjust the description in their constructors.
    VfsInfoBlock m_info;
};

// The description of the local VFS.
constexpr int32_t kVfsOverAbsLibCapabilities = 0x19F;
// Native paths, both separators, the OS layer answers volume questions,
// names compare by case; no Windows drive letters or UNC, and no native
// Windows security or streams.
constexpr uint32_t kVfsOverAbsLibFlags =
    kVfsFlagCaseSensitive | kVfsFlagNativePaths | kVfsFlagBothSeparators | kVfsFlagOsLayer | 0x10000;

// Fills the VFS volume record of path from the OS layer's volume query by
// the request in volume->mask; the result replaces the mask. The root
// folder keeps "/" for the top of the tree.
void FillVolumeInfoFromOs(const char16_t* path, VfsVolumeInfoRecord* volume, uint32_t osFlags) noexcept;

// A new CRVfsOverAbsLib with the root name, answered as its IRVfs with one
// reference; null when memory is short.
IRVfs* CreateVfsOverAbsLib(const char16_t* rootName) noexcept;

// The VFS over the local computer's paths, with an empty root name.
IRVfs* CreateLocalVfs() noexcept;

// Whether the VFS honours kVfsOpenCreateNew in OpenFile (the VFSs over the
// local paths do); false for null.
bool VfsOpensCreateNew(IRVfs* vfs) noexcept;
