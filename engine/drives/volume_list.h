// The computer's volume list: in one pass, everything the system knows of
// its volumes, as a flat list of records with the names of each volume and
// the folders it is mounted on.
//
// On Linux the records are filled from the kernel's tables through the
// platform layer: the volumes are the file systems with a UUID (volume name
// "\\?\Volume{G}\" made from the UUID), their mount points come from the
// mount table (bind mounts included, each with a trailing "/"), the "NT
// device name" is the block device that holds the volume ("/dev/sda1"), the
// native volumes are the block devices that can hold a file system but had
// no record yet (partitions, loop devices), the label is the file system's
// label, and the page files are the swap areas: a swap file is recorded on
// the volume whose mount point holds it, with its path relative to that
// mount point; a swap partition is recorded on its own volume as "/" (the
// whole volume). Drive letters exist only where the path mapping configured
// them.
//
// Mount-point lookups match at a component boundary only, and compare
// POSIX paths by case (drive-letter forms without case): "/database/x" is
// not on the volume mounted at "/data", and "/Data" is not "/data".
//
// The list is built in the constructor, by one thread, and read afterwards;
// it is a snapshot and is never refreshed.
#pragma once

#include <cstdint>

#include "engine/runtime/dyn_array.h"
#include "engine/runtime/positional_format.h"
#include "engine/runtime/wide_char_array.h"

constexpr uint32_t kVolumeNameChars = 256;

// List flags.
constexpr uint32_t kVolListKeepUntypedLetters = 0x1;  // record unnamed drive letters of other types
constexpr uint32_t kVolListScanAllDriveTypes = 0x2;   // search further mount points on every drive type
constexpr uint32_t kVolListNativeVolumes = 0x4;       // add devices that had no record
constexpr uint32_t kVolListPageFiles = 0x8;           // detect page files (swap areas)
constexpr uint32_t kVolListRemoveSubst = 0x10;        // remove subst drives that cannot be opened

// One volume. Strings are zero-terminated and cut to their capacity.
struct CAWNTVolume {
    uint8_t scanned = 0;                         // its mount points were searched for further mount points
    uint8_t hasDriveLetter = 0;                  // one of its mount points is a drive root
    uint8_t addedByMountPoint = 0;               // made for a mount point whose volume the enumeration had not listed
    int32_t driveType = 0;                       // GetDriveTypeW of the last mount point added, 0 when none
    uint8_t substMark = 0;                       // a subst drive whose target cannot be opened
    char16_t volumeName[kVolumeNameChars] = {};  // "\\?\Volume{G}\" or empty
    char16_t win32DeviceName[kVolumeNameChars] = {};  // the volume name without its trailing "\", or "\\.\X:"
    char16_t ntDeviceName[kVolumeNameChars] = {};     // the device behind it, empty when unknown
    char16_t label[kVolumeNameChars] = {};            // the file-system label, empty when none
    CWideCharArray mountPoints;  // multi-string: drive roots first, then folders in the order found
    CWideCharArray pageFiles;    // multi-string: page files relative to the volume
};

// {pointer, length} of one item of a multi-string; {null, 0} for none.
struct MountPointRef {
    const char16_t* text = nullptr;
    uint32_t length = 0;
};

// One capture of MatchPattern: a run of the text.
struct PatternCapture {
    uint32_t start;
    uint32_t length;
};

// Pattern matcher: a character of 32 or more matches itself; below 32 a
// class code: low three bits 1 any character, 2 white space, 3 decimal
// digit, 4 ASCII letter or digit (0, 5, 6, 7 match themselves like
// literals); 0x8 inverts the class, 0x10 records the run as a capture. A
// class takes at least one character and only as many more as the rest of
// the pattern needs (the last one takes all it can). Matched against the
// beginning of the text; captures of failed attempts are dropped.
bool MatchPattern(const char16_t* text, const char16_t* pattern, CADynArray<PatternCapture>* captures) noexcept;

// The mount point of a record: mode 0 the item equal to the path, mode 1 the
// longest item the path lies in (at a component boundary).
MountPointRef FindMountPoint(const CAWNTVolume* record, uint32_t mode, const char16_t* path) noexcept;

// Adds a mount point to a record unless it holds it already; a drive root
// ("X:\") sets the drive-letter mark and goes to the front.
bool AddMountPointToRecord(CAWNTVolume* record, const char16_t* path) noexcept;

// Calls fn(item, length) for each item of a multi-string.
template <class Fn>
void ForEachMultiStringItem(const CWideCharArray& list, Fn fn) noexcept
{
    const char16_t* data = list.ItemAt(0);
    const uint32_t count = list.GetCount();
    uint32_t start = 0;
    while (start < count) {
        uint32_t end = start;
        while (end < count && data[end] != 0) ++end;
        if (end > start) fn(data + start, end - start);
        start = end + 1;
    }
}

class CAWNTVolumes {
public:
    explicit CAWNTVolumes(uint32_t flags) noexcept;
    virtual ~CAWNTVolumes();

    CAWNTVolumes(const CAWNTVolumes&) = delete;
    CAWNTVolumes& operator=(const CAWNTVolumes&) = delete;

    uint32_t GetCount() const noexcept { return m_volumes.Count(); }
    const CAWNTVolume* GetVolume(uint32_t index) const noexcept
    {
        return index < m_volumes.Count() ? m_volumes[index] : nullptr;
    }
    uint32_t GetFlags() const noexcept { return m_flags; }

    // The record whose mount point holds the path (the longest one), with
    // that mount point; null when no volume holds it.
    const CAWNTVolume* FindVolumeOfPath(const char16_t* path, MountPointRef* mountPoint = nullptr) const noexcept;

    // Records one mount point (used while building).
    void AddMountPoint(const char16_t* path) noexcept;
    // Fills the Win32 and the NT device names (and the label) of a record.
    void ResolveNames(CAWNTVolume* record) noexcept;

    // Reporting, in slot order; the base reports nothing.
    virtual void Trace(const char16_t* text) noexcept;
    virtual void Trace1(const char16_t* templ, const CAFmtArg& argument) noexcept;
    virtual void Warn2(const char16_t* templ, const CAFmtArg& argument1, const CAFmtArg& argument2) noexcept;
    virtual void MountPointSkipped(const char16_t* mountPoint, const char16_t* volumeName) noexcept;

protected:
    struct DeferBuild {};
    // For derived lists: the list is built by Build once the reporting
    // operations are those of the derived class.
    CAWNTVolumes(uint32_t flags, DeferBuild) noexcept;
    void Build() noexcept;

private:
    CAWNTVolume* AppendRecord() noexcept;
    void RemoveRecord(uint32_t index) noexcept;
    void EnumerateSystemVolumes() noexcept;
    void EnumerateLogicalDrives() noexcept;
    uint32_t ScanFurtherMountPoints() noexcept;
    void AddNativeVolumes() noexcept;
    void RemoveInvalidMountPoints() noexcept;
    void RemoveSubstDrives() noexcept;
    void DetectPageFiles() noexcept;
    void AddPageFile(const char16_t* path) noexcept;

    CADynArray<CAWNTVolume*> m_volumes;
    uint32_t m_flags;
};

// The list with its reporting routed to the engine log: traces (kind 0x121)
// while trace flag 1 is set; skipped mount points always (message 45834,
// kind 0x422).
class CRWNTVolumes : public CAWNTVolumes {
public:
    explicit CRWNTVolumes(uint32_t flags) noexcept;

    void Trace(const char16_t* text) noexcept override;
    void Trace1(const char16_t* templ, const CAFmtArg& argument) noexcept override;
    void MountPointSkipped(const char16_t* mountPoint, const char16_t* volumeName) noexcept override;
};
