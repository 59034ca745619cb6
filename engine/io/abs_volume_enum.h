// Enumeration of the computer's volumes for the OS file-system layer.
#pragma once

#include <cstdint>

#include "engine/io/abs_volume.h"

// One volume of the system volume list: its mount points (each without a
// trailing separator, "/" staying "/"), its drive type, its system name
// ("\\?\Volume{...}" without the trailing separator, empty when it has
// none) and its flag byte.
struct AbsSystemVolume {
    char16_t** mountPoints;
    uint32_t mountPointCount;
    uint32_t driveType;
    char16_t* systemName;
    uint8_t flag;
};

// The system's volumes in the order the system lists them (FindFirstVolumeW),
// each with the folders it is mounted on (GetVolumePathNamesForVolumeNameW).
// Volumes that are not mounted are listed with no mount points.
class CAbsSystemVolumeList {
public:
    // A new list, or null when memory is short. The argument is the list's
    // kind; 1 lists the volumes with their mount points.
    static CAbsSystemVolumeList* Create(uint32_t argument) noexcept;
    ~CAbsSystemVolumeList();
    CAbsSystemVolumeList(const CAbsSystemVolumeList&) = delete;
    CAbsSystemVolumeList& operator=(const CAbsSystemVolumeList&) = delete;

    uint32_t GetCount() const noexcept { return m_count; }
    const AbsSystemVolume* GetVolume(uint32_t index) const noexcept;

private:
    CAbsSystemVolumeList() noexcept = default;
    bool Add(const char16_t* volumeName) noexcept;

    AbsSystemVolume* m_volumes = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};

// Walks the volumes one mount point at a time through the system volume list
// (mode 1; the drive-letter walk of the Windows 9x family is not built, as
// the system is always of the NT family). Used by one thread at a time.
class CAbsVolumeEnum {
public:
    CAbsVolumeEnum() noexcept = default;
    ~CAbsVolumeEnum() { Destroy(); }
    CAbsVolumeEnum(const CAbsVolumeEnum&) = delete;
    CAbsVolumeEnum& operator=(const CAbsVolumeEnum&) = delete;

    // The valid bits of the next volume (0x800 | 0x10000 | 0x74, with 0x1000
    // when it has a name); 0 at the end. The narrow twin answers the texts in
    // the ANSI code page ('?' for a character the page lacks).
    uint32_t Next(AbsVolumeInfo* info, uint32_t flags) noexcept;
    uint32_t NextA(AbsVolumeInfoA* info, uint32_t flags) noexcept;
    // Frees the volume list.
    void Destroy() noexcept;

private:
    CAbsSystemVolumeList* m_list = nullptr;
    uint32_t m_mode = 0;
    uint32_t m_volumeIndex = 0;
    uint32_t m_mountPointIndex = 0;
};
