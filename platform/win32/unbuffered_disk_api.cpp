#include "platform/win32/unbuffered_disk_api.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include "platform/win32/file_api.h"

BOOL MakeDiskHandleUnbuffered(HANDLE file, DWORD* alignment) noexcept
{
    if (alignment == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ObjectRef<FileObject> object = ReferenceObjectAs<FileObject>(file);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const int fd = object->Descriptor();
    struct stat st;
    if (fstat(fd, &st) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    if (!S_ISBLK(st.st_mode)) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    int sectorSize = 0;
    if (ioctl(fd, BLKSSZGET, &sectorSize) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    if (sectorSize <= 0) sectorSize = 512;
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || ((flags & O_DIRECT) == 0 && fcntl(fd, F_SETFL, flags | O_DIRECT) == -1)) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    *alignment = static_cast<DWORD>(sectorSize);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
