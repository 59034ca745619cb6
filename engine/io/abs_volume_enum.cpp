#include "engine/io/abs_volume_enum.h"

#include <cstdlib>
#include <cstring>

#include "engine/io/abs_os_api.h"
#include "engine/runtime/string_routines.h"
#include "platform/win32/file_api.h"
#include "platform/win32/volume_api.h"
#include "platform/win32/win_errors.h"

namespace {

constexpr uint32_t kModeNone = 0;
constexpr uint32_t kModeVolumeList = 1;
constexpr uint32_t kVolumeNameUnits = 64;

size_t Length(const char16_t* text) noexcept
{
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

char16_t* CopyOf(const char16_t* text, size_t length) noexcept
{
    auto* copy = static_cast<char16_t*>(malloc((length + 1) * sizeof(char16_t)));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length * sizeof(char16_t));
    copy[length] = 0;
    return copy;
}

bool IsSeparator(char16_t c) noexcept { return c == u'\\' || c == u'/'; }

size_t WithoutTrailingSeparators(const char16_t* text, size_t length) noexcept
{
    while (length > 1 && IsSeparator(text[length - 1])) --length;
    return length;
}

void FreeVolume(AbsSystemVolume* volume) noexcept
{
    for (uint32_t i = 0; i < volume->mountPointCount; ++i) free(volume->mountPoints[i]);
    free(volume->mountPoints);
    free(volume->systemName);
}

}  // namespace

CAbsSystemVolumeList* CAbsSystemVolumeList::Create(uint32_t /*argument*/) noexcept
{
    auto* list = new (std::nothrow) CAbsSystemVolumeList();
    if (!list) return nullptr;
    char16_t name[kVolumeNameUnits];
    HANDLE search = FindFirstVolumeW(name, kVolumeNameUnits);
    if (search == INVALID_HANDLE_VALUE) return list;
    bool ok = true;
    do {
        ok = list->Add(name);
    } while (ok && FindNextVolumeW(search, name, kVolumeNameUnits));
    FindVolumeClose(search);
    if (!ok) {
        delete list;
        return nullptr;
    }
    return list;
}

CAbsSystemVolumeList::~CAbsSystemVolumeList()
{
    for (uint32_t i = 0; i < m_count; ++i) FreeVolume(&m_volumes[i]);
    free(m_volumes);
}

const AbsSystemVolume* CAbsSystemVolumeList::GetVolume(uint32_t index) const noexcept
{
    return index < m_count ? &m_volumes[index] : nullptr;
}

bool CAbsSystemVolumeList::Add(const char16_t* volumeName) noexcept
{
    if (m_count == m_capacity) {
        const uint32_t capacity = m_capacity == 0 ? 8 : m_capacity * 2;
        auto* grown = static_cast<AbsSystemVolume*>(realloc(m_volumes, capacity * sizeof(AbsSystemVolume)));
        if (!grown) return false;
        m_volumes = grown;
        m_capacity = capacity;
    }
    AbsSystemVolume volume{};
    // The mount points, as a list of terminated texts.
    DWORD needed = 0;
    char16_t small[2];
    char16_t* names = small;
    if (!GetVolumePathNamesForVolumeNameW(volumeName, small, 2, &needed) && needed > 2) {
        names = static_cast<char16_t*>(malloc(needed * sizeof(char16_t)));
        if (!names) return false;
        if (!GetVolumePathNamesForVolumeNameW(volumeName, names, needed, &needed)) names[0] = 0;
    } else if (needed == 0) {
        small[0] = 0;
    }
    uint32_t count = 0;
    for (const char16_t* p = names; *p != 0; p += Length(p) + 1) ++count;
    bool ok = true;
    if (count > 0) {
        volume.mountPoints = static_cast<char16_t**>(calloc(count, sizeof(char16_t*)));
        ok = volume.mountPoints != nullptr;
        for (const char16_t* p = names; ok && *p != 0; p += Length(p) + 1) {
            char16_t* point = CopyOf(p, WithoutTrailingSeparators(p, Length(p)));
            ok = point != nullptr;
            if (ok) volume.mountPoints[volume.mountPointCount++] = point;
        }
    }
    if (names != small) free(names);
    const size_t nameLength = WithoutTrailingSeparators(volumeName, Length(volumeName));
    volume.systemName = ok ? CopyOf(volumeName, nameLength) : nullptr;
    if (!volume.systemName) {
        FreeVolume(&volume);
        return false;
    }
    volume.driveType = volume.mountPointCount > 0 ? GetDriveTypeW(volumeName) : DRIVE_NO_ROOT_DIR;
    volume.flag = 1;
    m_volumes[m_count++] = volume;
    return true;
}

uint32_t CAbsVolumeEnum::Next(AbsVolumeInfo* info, uint32_t /*flags*/) noexcept
{
    if (!info) return 0;
    if (m_mode == kModeNone) m_mode = kModeVolumeList;
    if (!m_list) {
        m_list = CAbsSystemVolumeList::Create(1);
        if (!m_list) return 0;
    }
    for (;;) {
        const AbsSystemVolume* volume = m_list->GetVolume(m_volumeIndex);
        if (!volume) return 0;
        if (m_mountPointIndex >= volume->mountPointCount) {
            ++m_volumeIndex;
            m_mountPointIndex = 0;
            continue;
        }
        const char16_t* point = volume->mountPoints[m_mountPointIndex++];
        if (point[0] == 0) continue;
        CopyWideStringN(info->rootFolder, point, kAbsVolPathUnits);
        uint32_t valid = kAbsVolRoot | kAbsVolEnumerated | DriveTypeToVolumeFlags(info, volume->driveType);
        info->volumeName[0] = 0;
        if (volume->systemName && volume->systemName[0] != 0) {
            CopyWideStringN(info->volumeName, volume->systemName, kAbsVolPathUnits);
            valid |= kAbsVolName;
        }
        info->enumerated = volume->flag;
        return valid;
    }
}

uint32_t CAbsVolumeEnum::NextA(AbsVolumeInfoA* info, uint32_t flags) noexcept
{
    if (!info) return 0;
    auto* wide = static_cast<AbsVolumeInfo*>(calloc(1, sizeof(AbsVolumeInfo)));
    if (!wide) return 0;
    const uint32_t valid = Next(wide, flags);
    if (valid != 0) {
        info->removable = wide->removable;
        info->network = wide->network;
        info->floppy = wide->floppy;
        info->cdrom = wide->cdrom;
        info->enumerated = wide->enumerated;
        AbsWideToAnsi(wide->rootFolder, info->rootFolder, kAbsVolPathUnits);
        AbsWideToAnsi(wide->volumeName, info->volumeName, kAbsVolPathUnits);
    }
    free(wide);
    return valid;
}

void CAbsVolumeEnum::Destroy() noexcept
{
    delete m_list;
    m_list = nullptr;
}
