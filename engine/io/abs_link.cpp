#include "engine/io/abs_link.h"

#include <cstdlib>
#include <cstring>

#include "engine/io/abs_attributes.h"
#include "engine/io/abs_find_file.h"
#include "engine/io/abs_fs.h"
#include "engine/io/abs_os_api.h"
#include "engine/runtime/byte_order.h"
#include "engine/runtime/win32_helpers.h"
#include "platform/win32/device_io_control_api.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

constexpr uint32_t kReparseReadBytes = 16392;
constexpr uint32_t kMaxJunctionData = 0x4000;
constexpr uint32_t kSymlinkHeader = reparse_data::kSymlinkPaths;
constexpr uint32_t kJunctionHeader = reparse_data::kMountPointPaths;

size_t Length(const char16_t* text) noexcept
{
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

bool StartsWith(const char16_t* text, const char16_t* prefix) noexcept
{
    for (; *prefix != 0; ++prefix, ++text) {
        if (*text != *prefix) return false;
    }
    return true;
}

bool IsVolumePath(const char16_t* path) noexcept { return StartsWith(path, u"\\\\?\\Volume"); }

void AskBackupPrivileges() noexcept
{
    HasPrivilege("SeBackupPrivilege");
    HasPrivilege("SeRestorePrivilege");
}

// Opens the reparse point itself.
HANDLE OpenReparsePoint(const char16_t* path, DWORD access) noexcept
{
    return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

uint32_t FailedError() noexcept
{
    const DWORD error = GetLastError();
    return error != 0 ? error : ERROR_GEN_FAILURE;
}

// Reads the reparse data of an open reparse point into a new block.
uint32_t ReadReparseData(HANDLE handle, uint8_t** data, DWORD* size) noexcept
{
    *data = static_cast<uint8_t*>(malloc(kReparseReadBytes));
    if (!*data) return ERROR_NOT_ENOUGH_MEMORY;
    if (!DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, *data, kReparseReadBytes, size, nullptr)) {
        const uint32_t error = FailedError();
        free(*data);
        *data = nullptr;
        return error;
    }
    return ERROR_SUCCESS;
}

// Builds a junction record: substitute name and print name, each followed
// by a terminator.
uint8_t* JunctionRecord(const char16_t* substitute, size_t substituteLength, const char16_t* print, size_t printLength,
                        DWORD* size) noexcept
{
    const uint64_t dataLength = 8 + (substituteLength + 1 + printLength + 1) * 2;
    if (dataLength > kMaxJunctionData || substituteLength * 2 > 0xFFFF || printLength * 2 > 0xFFFF) return nullptr;
    const DWORD total = static_cast<DWORD>(8 + dataLength);
    auto* record = static_cast<uint8_t*>(calloc(1, total));
    if (!record) return nullptr;
    PutLe32(record + reparse_data::kTag, IO_REPARSE_TAG_MOUNT_POINT);
    PutLe16(record + reparse_data::kDataLength, static_cast<uint32_t>(dataLength));
    PutLe16(record + reparse_data::kSubstituteOffset, 0);
    PutLe16(record + reparse_data::kSubstituteLength, static_cast<uint32_t>(substituteLength * 2));
    PutLe16(record + reparse_data::kPrintOffset, static_cast<uint32_t>((substituteLength + 1) * 2));
    PutLe16(record + reparse_data::kPrintLength, static_cast<uint32_t>(printLength * 2));
    uint8_t* names = record + kJunctionHeader;
    for (size_t i = 0; i < substituteLength; ++i) PutLe16(names + 2 * i, substitute[i]);
    for (size_t i = 0; i < printLength; ++i) PutLe16(names + 2 * (substituteLength + 1 + i), print[i]);
    *size = total;
    return record;
}

// Text built of pieces into a new block.
char16_t* Concat(const char16_t* a, size_t aLength, const char16_t* b, size_t bLength, const char16_t* c,
                 size_t cLength, size_t* length) noexcept
{
    const size_t total = aLength + bLength + cLength;
    auto* text = static_cast<char16_t*>(malloc((total + 1) * sizeof(char16_t)));
    if (!text) return nullptr;
    std::memcpy(text, a, aLength * sizeof(char16_t));
    std::memcpy(text + aLength, b, bLength * sizeof(char16_t));
    std::memcpy(text + aLength + bLength, c, cLength * sizeof(char16_t));
    text[total] = 0;
    *length = total;
    return text;
}

uint32_t WriteJunction(const char16_t* target, const char16_t* linkPath, uint32_t kind, uint32_t flags) noexcept
{
    const size_t targetLength = Length(target);
    size_t substituteLength = 0;
    size_t printLength = 0;
    char16_t* substitute = nullptr;
    char16_t* print = nullptr;
    if (kind == kAbsLinkJunction) {
        substitute = Concat(u"\\??\\", 4, target, targetLength, u"", 0, &substituteLength);
        print = Concat(target, targetLength, u"", 0, u"", 0, &printLength);
    } else {
        const bool slash = targetLength > 0 && target[targetLength - 1] == u'\\';
        substitute = Concat(target, targetLength, slash ? u"" : u"\\", slash ? 0 : 1, u"", 0, &substituteLength);
        if (substitute && substituteLength > 1) substitute[1] = u'?';
        print = targetLength >= 2
                    ? Concat(target + 2, targetLength - 2, slash ? u"" : u"\\", slash ? 0 : 1, u"", 0, &printLength)
                    : nullptr;
    }
    if (!substitute || !print) {
        free(substitute);
        free(print);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    uint32_t result = AbsCreateDirectory(linkPath, nullptr, flags);
    if (result != ERROR_SUCCESS) {
        free(substitute);
        free(print);
        return result;
    }
    AskBackupPrivileges();
    DWORD size = 0;
    uint8_t* record = JunctionRecord(substitute, substituteLength, print, printLength, &size);
    free(substitute);
    free(print);
    if (!record) {
        AbsRemoveDirectory(linkPath, flags);
        return ERROR_INVALID_PARAMETER;
    }
    HANDLE folder = OpenReparsePoint(linkPath, GENERIC_READ | GENERIC_WRITE);
    if (folder == INVALID_HANDLE_VALUE) {
        result = FailedError();
    } else {
        DWORD returned = 0;
        if (!DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, record, size, nullptr, 0, &returned, nullptr)) {
            result = FailedError();
        }
        CloseHandle(folder);
    }
    free(record);
    if (result != ERROR_SUCCESS) AbsRemoveDirectory(linkPath, flags);
    return result;
}

}  // namespace

uint32_t AbsReadLink(const char16_t* path, char16_t* target, uint32_t capacity, uint32_t* kind) noexcept
{
    if (kind) *kind = 0;
    if (!path || path[0] == 0 || !target || capacity == 0) return ERROR_INVALID_PARAMETER;
    AskBackupPrivileges();
    ScopedErrorModeSuppress quiet;
    HANDLE handle = OpenReparsePoint(path, GENERIC_READ);
    if (handle == INVALID_HANDLE_VALUE) return FailedError();
    uint8_t* data = nullptr;
    DWORD size = 0;
    uint32_t result = ReadReparseData(handle, &data, &size);
    CloseHandle(handle);
    if (result != ERROR_SUCCESS) return result;

    uint32_t linkKind = 0;
    uint32_t header = 0;
    const uint32_t tag = size >= 8 ? Le32(data + reparse_data::kTag) : 0;
    if (size < 8) {
        result = ERROR_INVALID_PARAMETER;
    } else if (tag == IO_REPARSE_TAG_SYMLINK && size >= kSymlinkHeader) {
        linkKind = kAbsLinkSymbolic;
        header = kSymlinkHeader;
    } else if (tag == IO_REPARSE_TAG_MOUNT_POINT && size >= kJunctionHeader) {
        linkKind = kAbsLinkJunction;
        header = kJunctionHeader;
    } else {
        result = ERROR_INVALID_PARAMETER;
    }
    if (result == ERROR_SUCCESS) {
        const uint32_t offset = Le16(data + reparse_data::kSubstituteOffset);
        const uint32_t length = Le16(data + reparse_data::kSubstituteLength) / 2;
        if (length == 0 || header + offset + length * 2 > size) {
            result = ERROR_INVALID_PARAMETER;
        } else {
            const uint8_t* name = data + header + offset;
            auto unitAt = [name](uint32_t i) { return static_cast<char16_t>(Le16(name + 2 * i)); };
            uint32_t first = 0;
            const bool ntPrefix =
                length >= 4 && unitAt(0) == u'\\' && unitAt(1) == u'?' && unitAt(2) == u'?' && unitAt(3) == u'\\';
            if (ntPrefix) {
                const char16_t volume[] = u"Volume";
                bool isVolume = length >= 10;
                for (uint32_t i = 0; i < 6 && isVolume; ++i) isVolume = unitAt(4 + i) == volume[i];
                if (isVolume) {
                    linkKind = kAbsLinkMountPoint;  // "\??\Volume" is shown as "\\?\Volume"
                } else {
                    first = 4;
                }
            }
            uint32_t copied = 0;
            for (uint32_t i = first; i < length && copied + 1 < capacity; ++i) {
                target[copied++] = (linkKind == kAbsLinkMountPoint && i == 1) ? u'\\' : unitAt(i);
            }
            target[copied] = 0;
            if (copied == 0) result = ERROR_INVALID_PARAMETER;
        }
    }
    free(data);
    if (result == ERROR_SUCCESS && kind) *kind = linkKind;
    return result;
}

uint32_t AbsCreateLink(const char16_t* target, const char16_t* linkPath, uint32_t linkKind, uint32_t flags) noexcept
{
    if (!target || target[0] == 0 || !linkPath || linkPath[0] == 0) return ERROR_INVALID_PARAMETER;
    ScopedErrorModeSuppress quiet;
    const bool volumeTarget = IsVolumePath(target);
    uint32_t kind = linkKind & kAbsLinkKindMask;
    uint32_t type = linkKind & kAbsLinkTargetMask;
    if (type == 0) {
        if (volumeTarget) {
            kind = kAbsLinkMountPoint;
            type = kAbsLinkTargetFolder;
        } else if (kind == kAbsLinkChoose || kind == kAbsLinkSymbolic) {
            AbsDirEntry entry{};
            if (AbsGetFileInfo(target, &entry, flags) == ERROR_SUCCESS) {
                type = (entry.attributes & kAbsAttrFolder) != 0 ? kAbsLinkTargetFolder : kAbsLinkTargetFile;
            }
        }
    }
    if (kind == kAbsLinkChoose) kind = type == kAbsLinkTargetFile ? kAbsLinkSymbolic : kAbsLinkJunction;

    if (kind == kAbsLinkSymbolic) {
        PFN_CreateSymbolicLinkW create = GetCreateSymbolicLinkEntry();
        if (!create || type == 0) return ERROR_INVALID_PARAMETER;
        const DWORD linkFlags = type == kAbsLinkTargetFolder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
        return create(linkPath, target, linkFlags) ? ERROR_SUCCESS : FailedError();
    }
    if (kind != kAbsLinkJunction && kind != kAbsLinkMountPoint) return ERROR_INVALID_PARAMETER;
    if (type == kAbsLinkTargetFile) return ERROR_INVALID_PARAMETER;
    if (kind == kAbsLinkMountPoint && !volumeTarget) return ERROR_INVALID_PARAMETER;
    return WriteJunction(target, linkPath, kind, flags);
}

uint32_t AbsRemoveLink(const char16_t* path, uint32_t flags) noexcept
{
    if (!path || path[0] == 0) return ERROR_INVALID_PARAMETER;
    AskBackupPrivileges();
    ScopedErrorModeSuppress quiet;
    HANDLE handle = OpenReparsePoint(path, GENERIC_READ | GENERIC_WRITE);
    if (handle == INVALID_HANDLE_VALUE) return FailedError();
    uint8_t* data = nullptr;
    DWORD size = 0;
    uint32_t result = ReadReparseData(handle, &data, &size);
    if (result == ERROR_SUCCESS && size < 8) result = ERROR_INVALID_PARAMETER;
    if (result == ERROR_SUCCESS) {
        uint8_t header[8] = {};
        PutLe32(header, Le32(data));
        DWORD returned = 0;
        if (!DeviceIoControl(handle, FSCTL_DELETE_REPARSE_POINT, header, sizeof(header), nullptr, 0, &returned,
                             nullptr)) {
            result = FailedError();
        }
    }
    free(data);
    CloseHandle(handle);
    if (result != ERROR_SUCCESS) return result;
    AbsDirEntry entry{};
    const uint32_t lookup = AbsGetFileInfo(path, &entry, flags);
    if (lookup != ERROR_SUCCESS) return lookup;
    return (entry.attributes & kAbsAttrFolder) != 0 ? AbsRemoveDirectory(path, flags) : AbsDeleteFile(path, flags);
}
