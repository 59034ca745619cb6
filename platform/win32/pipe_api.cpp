#include "platform/win32/pipe_api.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

}  // namespace

BOOL CreatePipe(HANDLE* readPipe, HANDLE* writePipe, LPSECURITY_ATTRIBUTES /*pipeAttributes*/, DWORD size) noexcept
{
    if (!readPipe || !writePipe) return FailWithError(ERROR_INVALID_PARAMETER);
    *readPipe = nullptr;
    *writePipe = nullptr;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    if (size != 0) {
        // A suggestion only: the kernel may refuse sizes above its limit.
        const int wanted = size > static_cast<DWORD>(INT_MAX) ? INT_MAX : static_cast<int>(size);
        (void)fcntl(fds[1], F_SETPIPE_SZ, wanted);
    }
    // CreateHandleForDescriptor owns the descriptor from here on, also when
    // it fails.
    HANDLE readEnd = CreateHandleForDescriptor(fds[0], "pipe:", true, false);
    if (!readEnd) {
        const DWORD error = GetLastError();
        close(fds[1]);
        return FailWithError(error);
    }
    HANDLE writeEnd = CreateHandleForDescriptor(fds[1], "pipe:", false, true);
    if (!writeEnd) {
        const DWORD error = GetLastError();
        CloseHandle(readEnd);
        return FailWithError(error);
    }
    *readPipe = readEnd;
    *writePipe = writeEnd;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL PeekNamedPipe(HANDLE namedPipe, LPVOID buffer, DWORD bufferSize, DWORD* bytesRead, DWORD* totalBytesAvail,
                   DWORD* bytesLeftThisMessage) noexcept
{
    if (bytesRead) *bytesRead = 0;
    if (totalBytesAvail) *totalBytesAvail = 0;
    if (bytesLeftThisMessage) *bytesLeftThisMessage = 0;
    ObjectRef<FileObject> object = ReferenceObjectAs<FileObject>(namedPipe);
    if (!object) return FALSE;
    if (buffer && bufferSize != 0) return FailWithError(ERROR_NOT_SUPPORTED);
    const int fd = object->Descriptor();
    struct stat facts {};
    if (fstat(fd, &facts) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    if (!S_ISFIFO(facts.st_mode)) return FailWithError(ERROR_INVALID_FUNCTION);
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    if (waiting == 0) {
        // No data: the pipe is broken once no writer is left, which poll
        // reports as a hang-up on the read end.
        pollfd entry{fd, POLLIN, 0};
        int ready;
        do {
            ready = poll(&entry, 1, 0);
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) {
            SetLastErrorFromErrno();
            return FALSE;
        }
        if (ready > 0 && (entry.revents & (POLLHUP | POLLERR)) != 0) {
            // Data may have arrived between the two questions; only an
            // empty pipe is broken.
            if (ioctl(fd, FIONREAD, &waiting) != 0 || waiting == 0) return FailWithError(ERROR_BROKEN_PIPE);
        }
    }
    if (totalBytesAvail) *totalBytesAvail = waiting > 0 ? static_cast<DWORD>(waiting) : 0;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
