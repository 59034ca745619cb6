#include "platform/win32/console_api.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <new>

#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

std::mutex g_consoleLock;
bool g_allocated = false;
char g_title[256];
HANDLE g_streams[3] = {};

bool IsDescriptorOpen(int fd) noexcept { return fcntl(fd, F_GETFD) != -1; }

}  // namespace

BOOL AllocConsole() noexcept
{
    std::lock_guard<std::mutex> guard(g_consoleLock);
    if (g_allocated) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!IsDescriptorOpen(STDOUT_FILENO)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    g_allocated = true;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL FreeConsole() noexcept
{
    std::lock_guard<std::mutex> guard(g_consoleLock);
    if (!g_allocated) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    g_allocated = false;
    return TRUE;
}

BOOL SetConsoleTitleA(LPCSTR title) noexcept
{
    if (title == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(g_consoleLock);
    std::strncpy(g_title, title, sizeof g_title - 1);
    g_title[sizeof g_title - 1] = 0;
    if (isatty(STDOUT_FILENO)) {
        // OSC 0: set the terminal window's title. Control characters would
        // end or corrupt the sequence, so they become blanks.
        char sequence[sizeof g_title + 8] = "\033]0;";
        size_t n = std::strlen(sequence);
        for (const char* p = g_title; *p != 0; ++p)
            sequence[n++] = static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F ? ' ' : *p;
        sequence[n++] = '\a';
        const ssize_t written = write(STDOUT_FILENO, sequence, n);
        (void)written;
    }
    return TRUE;
}

DWORD GetConsoleTitleA(LPSTR title, DWORD size) noexcept
{
    if (title == nullptr || size == 0) return 0;
    std::lock_guard<std::mutex> guard(g_consoleLock);
    std::strncpy(title, g_title, size - 1);
    title[size - 1] = 0;
    return static_cast<DWORD>(std::strlen(title));
}

HANDLE GetStdHandle(DWORD stdHandle) noexcept
{
    int fd = -1;
    if (stdHandle == STD_INPUT_HANDLE) fd = STDIN_FILENO;
    if (stdHandle == STD_OUTPUT_HANDLE) fd = STDOUT_FILENO;
    if (stdHandle == STD_ERROR_HANDLE) fd = STDERR_FILENO;
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    if (!IsDescriptorOpen(fd)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    std::lock_guard<std::mutex> guard(g_consoleLock);
    if (g_streams[fd] == nullptr) {
        static const char* const kNames[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
        // The handle holds the standard descriptor itself, not a copy, and
        // is never closed by this layer, so the descriptor stays open.
        FileObject* object =
            new (std::nothrow) FileObject(fd, kNames[fd], fd == STDIN_FILENO, fd != STDIN_FILENO, false);
        if (object == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return INVALID_HANDLE_VALUE;
        }
        HANDLE handle = CreateHandleForObject(object, fd == STDIN_FILENO ? GENERIC_READ : GENERIC_WRITE);
        // Without a handle the object is left alive: releasing it would
        // close the standard descriptor.
        if (handle == nullptr) return INVALID_HANDLE_VALUE;
        object->Release();
        g_streams[fd] = handle;
    }
    return g_streams[fd];
}
