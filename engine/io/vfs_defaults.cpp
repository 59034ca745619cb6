// The default bodies of IRVfs slots 13 and 14, inherited by every VFS that
// does not replace them.
#include <cstring>
#include <memory>
#include <new>

#include "engine/io/vfs.h"
#include "engine/runtime/string_routines.h"
#include "platform/win32/win_errors.h"

namespace {

// Copies the whole text with its terminator, or answers false (target
// emptied) when it does not fit: a path cut short would name another item.
bool CopyWholePath(const char16_t* path, char16_t* target, uint32_t capacity) noexcept
{
    return StrCopyW(target, path, capacity) != nullptr;
}

}  // namespace

bool IRVfs::VfsToOsPath(const char16_t* path, char16_t* target, uint32_t capacity) noexcept
{
    if (path == nullptr || target == nullptr || capacity == 0) return false;
    const VfsInfoBlock* info = GetVfsInfo();
    if (info == nullptr) return false;
    if ((info->flags & kVfsFlagNativePaths) != 0) return CopyWholePath(path, target, capacity);

    // The volume record is large; it stays off the stack.
    std::unique_ptr<VfsVolumeInfoRecord> volume(new (std::nothrow) VfsVolumeInfoRecord);
    if (!volume) {
        target[0] = 0;
        return false;
    }
    volume->mask = kVfsVolAllFields;
    // The item itself need not exist: only its volume is asked for.
    GetItemInfo(path, nullptr, volume.get(), nullptr, nullptr);
    const uint32_t needed = kVfsVolRootFolder | kVfsVolMappedName;
    const uint32_t rootLength = SafeWideLength(volume->rootFolder);
    const uint32_t pathLength = SafeWideLength(path);
    // The root is the volume's own spelling of the path's beginning; names
    // of managed volumes compare without case.
    if ((volume->mask & needed) != needed || pathLength < rootLength ||
        StrNICmpW(path, volume->rootFolder, rootLength) != 0) {
        target[0] = 0;
        return false;
    }
    const uint32_t mappedLength = SafeWideLength(volume->mappedName);
    const uint32_t restLength = pathLength - rootLength;
    if (static_cast<uint64_t>(mappedLength) + restLength + 1 > capacity) {
        target[0] = 0;
        return false;
    }
    std::memcpy(target, volume->mappedName, mappedLength * sizeof(char16_t));
    std::memcpy(target + mappedLength, path + rootLength, restLength * sizeof(char16_t));
    target[mappedLength + restLength] = 0;
    return true;
}

bool IRVfs::OsToVfsPath(const char16_t* path, char16_t* target, uint32_t capacity) noexcept
{
    if (path == nullptr || target == nullptr || capacity == 0) return false;
    const VfsInfoBlock* info = GetVfsInfo();
    if (info == nullptr || (info->flags & kVfsFlagNativePaths) == 0) return false;
    return CopyWholePath(path, target, capacity);
}

uint32_t IRVfs::ReplaceItem(const char16_t* source, const char16_t* target) noexcept
{
    (void)source;
    (void)target;
    return ERROR_NOT_SUPPORTED;
}
