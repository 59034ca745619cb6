// The VFS whose root lists the computer's volumes by their mount points.
//
// CRVfsOverManagedVolumes keeps a list of mounts and resolves a path below
// a mount to the mount's OS path followed by the rest of the path. A mount
// is matched by its name only at a component boundary: "/data" holds
// "/data" and "/data/x" but not "/database/x". CRVfsOsMountpoints fills the
// list from the system's mount table (<proc>/self/mountinfo, whose root
// tests set with SetSystemRootsForTest); its paths are the OS's own, and a
// path under no mount passes through unchanged.
//
// On Linux a mount's name is its mount point. A mount whose mount point
// has more than one component ("/boot/efi", "/media/user/stick") is nested:
// the root listing leaves it out, the listing prefix shows it as well. The
// kernel's own file systems (proc, sysfs, cgroup, ...) are no volumes and
// are not listed. Removable, network and unknown drives have their details
// (label, file system, sizes) read only when a path below them is used.
//
// The mount list is guarded by a spin lock held only while records are
// read or changed; the OS is asked outside it, and refreshes are serialised
// by a critical section.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/io/vfs_over_abs_lib.h"
#include "engine/runtime/critical_section.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/spin_lock.h"

// Reserved path prefixes: the control character 0x0008 and seven fixed
// units. The listing prefix alone (with nothing after it) lists every
// mount, nested ones included: it is the device list of the system summary.
constexpr uint32_t kVfsPrefixUnits = 8;

class MountTable;
extern const char16_t kVfsResolvePrefix[kVfsPrefixUnits + 1];
extern const char16_t kVfsRawPrefix[kVfsPrefixUnits + 1];
extern const char16_t kVfsListingPrefix[kVfsPrefixUnits + 1];

// Mount flags.
constexpr uint32_t kMountReadOnly = 0x10;
constexpr uint32_t kMountDetailsDeferred = 0x1000;
constexpr uint32_t kMountDetailsQueried = 0x2000;

// Name property value (volume caseSensitivity with kVfsVolCaseSensitivity)
// that asks for names matched without case.
constexpr int32_t kMountNamesWithoutCase = kVfsCaseInsensitiveEmulated;

constexpr uint32_t kMountOsPathUnits = 646;

struct MountRecord {
    uint8_t present = 0;
    uint8_t nested = 0;
    uint32_t nameLength = 0;  // the name is volume.rootFolder
    VfsItemInfo item;
    VfsVolumeInfoRecord volume;  // codePage: character-set selector; caseSensitivity: name property
    uint32_t mountFlags = 0;
    char16_t osPath[kMountOsPathUnits] = {};
};

// The answer of ResolveVfsPath.
class ResolvedVfsPath {
public:
    ResolvedVfsPath() noexcept = default;
    ~ResolvedVfsPath();
    ResolvedVfsPath(const ResolvedVfsPath&) = delete;
    ResolvedVfsPath& operator=(const ResolvedVfsPath&) = delete;

    // The resolved OS path (terminated).
    const char16_t* Text() const noexcept { return m_heap != nullptr ? m_heap : m_inline; }
    // The same text, for corrections that keep its length (FixNameCase).
    char16_t* MutableText() noexcept { return m_heap != nullptr ? m_heap : m_inline; }
    // Sets the text to head followed by tail (either may be null); false
    // when memory is short.
    bool Assign(const char16_t* head, uint32_t headLength, const char16_t* tail) noexcept;

    uint32_t charsetSelector = 256;
    int32_t mountIndex = -1;
    uint8_t isVfsRoot = 0;
    uint8_t isMountRoot = 0;
    uint8_t listNested = 0;       // the listing prefix was used
    uint8_t detailsDeferred = 0;  // the mount's details are still to be read
    uint8_t fixUpNames = 0;
    uint32_t osPrefixLength = 0;

private:
    char16_t m_inline[256] = {};
    char16_t* m_heap = nullptr;
    uint32_t m_capacity = 256;
};

// Resolution modes.
constexpr uint32_t kResolvePlain = 0;
constexpr uint32_t kResolveItemInfo = 1;
constexpr uint32_t kResolveListing = 2;

class CRVfsOverManagedVolumes : public CRVfsOverAbsLib {
public:
    CRVfsOverManagedVolumes(const char16_t* rootName, bool autoRefresh) noexcept;

    // Object slot 8: clears the mount's details and, when asked, reads the
    // full details again (answering whether that worked); false for an index
    // outside the list.
    virtual bool ResetMountDetails(bool queryAgain, int32_t index) noexcept = 0;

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
    bool OsToVfsPath(const char16_t* path, char16_t* target, uint32_t capacity) noexcept override;
    bool QueryVolumeDetails(const char16_t* path) noexcept override;
    bool ForgetVolumeDetails(const char16_t* path) noexcept override;

    // The index of the mount that holds the path (by its name, or by its OS
    // path), the longest name winning; -1 when none does.
    int32_t FindMount(const char16_t* path, bool byOsPath) noexcept;

    // Resolves a VFS path to an OS path; false when it cannot be resolved.
    bool ResolveVfsPath(const char16_t* path, ResolvedVfsPath* result, uint32_t mode) noexcept;

    // A copy of the mount record at the index; false outside the list.
    bool GetMountRecord(int32_t index, MountRecord* record) noexcept;
    uint32_t GetMountCount() noexcept;

protected:
    ~CRVfsOverManagedVolumes() override = default;

    // Reads the mount's details into its records: light asks only what
    // needs no medium or network (drive type, volume name); full also label,
    // file system and free space. True when the sizes were read.
    static bool QueryMountDetails(MountRecord* record, bool light) noexcept;

    // The index of the record with exactly this name, under the lock.
    int32_t FindByNameLocked(const char16_t* name) noexcept;
    int32_t FindMountLocked(const char16_t* path, bool byOsPath) noexcept;
    // Refreshes when the list was never refreshed, or when it is out of
    // date (with auto-refresh): for a path operation, out of date for that
    // path (see MountsChangedFor).
    void RefreshIfNeeded(const char16_t* path = nullptr) noexcept;
    // Whether the system's mounts changed since the last refresh; a list
    // that nothing outside fills never is.
    virtual bool MountsChanged() noexcept { return false; }
    // Whether they changed in a way that the list answers the path otherwise
    // than a refresh would.
    virtual bool MountsChangedFor(const char16_t* path) noexcept
    {
        (void)path;
        return MountsChanged();
    }
    bool ChangeVolumeDetails(const char16_t* path, bool query) noexcept;

    bool m_autoRefresh;
    std::atomic<bool> m_refreshed{false};
    SpinLockWord m_listLock{0};
    CADynArray<MountRecord> m_mounts;  // guarded by m_listLock
    CriticalSection m_refreshSection;  // one refresh at a time
};

class CRVfsOsMountpoints : public CRVfsOverManagedVolumes {
public:
    explicit CRVfsOsMountpoints(const char16_t* rootName) noexcept;

    bool ResetMountDetails(bool queryAgain, int32_t index) noexcept override;
    // Reads the mount table again: known mounts keep their details, new ones
    // are added, vanished ones dropped.
    void Refresh() noexcept override;

protected:
    ~CRVfsOsMountpoints() override = default;
    bool MountsChanged() noexcept override;
    // Other programs mount and unmount all the time. A path is answered as
    // the last refresh left the list while the mounts that hold it in the
    // table now (the mount points at the path and above it) are those that
    // held it in the table that refresh read: a mount made or taken down at
    // the path or above it (a target folder or its parents) refreshes the
    // list at the path's next use, one elsewhere costs no refresh.
    bool MountsChangedFor(const char16_t* path) noexcept override;

private:
    void RefreshMounts() noexcept;

    // The mount table's generation taken before the last refresh read it.
    std::atomic<uint64_t> m_tableGeneration{0};
    // The table the last refresh read (null before it or when memory was
    // short), guarded by m_listLock.
    std::shared_ptr<const MountTable> m_refreshedTable;
    // The last folder whose files MountsChangedFor found held as in that
    // table, at a generation of the table now (valid while `table` is the
    // refreshed table and the generation is the same), guarded by m_listLock.
    struct HeldFolder {
        std::shared_ptr<const MountTable> table;
        uint64_t generation = 0;
        size_t length = 0;
        char folder[512] = {};
    };
    HeldFolder m_heldFolder;
};

// A new CRVfsOsMountpoints with the root name, answered as its IRVfs with
// one reference (paths are native); null when memory is short.
IRVfs* CreateVfsOsMountpoints(const char16_t* rootName) noexcept;

// The process-wide VFS over the mount points: created on first use with an
// empty root name and registered once in the VFS registry; every call
// answers a new reference through the registry (null when it could not be
// made).
IRVfs* GetOsVfs(void* context) noexcept;
