/*
 * Carries posted messages between threads as single datagrams on Unix sockets named by thread id.
 * Posting opens a short-lived socket, sends one record and closes it, keeping no state. Peeking
 * binds the calling thread's socket on first use, moves what has arrived into a per-thread deque
 * and searches that, so messages a filter passes over keep their place. Both sides derive the path
 * through AddressOf, and a post fails until the target thread has peeked once.
 */
#include "platform/win32/thread_message_api.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>

#include "platform/win32/last_error.h"
#include "platform/win32/maker_name.h"
#include "platform/win32/win_errors.h"

namespace {

// The fixed-width fields add up to 24 bytes without padding, and Drain accepts a datagram by that
// size, so sender and receiver must agree on the layout.
struct WireMessage {
    uint32_t message;
    uint32_t reserved;
    uint64_t wParam;
    int64_t lParam;
};

// The folder of the queues: this user's alone, or nothing.
std::string QueueFolder()
{
    char folder[96];
    std::snprintf(folder, sizeof folder, "/dev/shm/" QM_MAKER_NAME ".queues.%u", static_cast<unsigned>(geteuid()));
    if (mkdir(folder, 0700) != 0 && errno != EEXIST) return std::string();
    struct stat st;
    // lstat does not follow a symbolic link, so a link under this name is refused, as is a folder
    // of another owner or with any group or other permission bit.
    if (lstat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 0077) != 0)
        return std::string();
    return folder;
}

bool AddressOf(DWORD threadId, sockaddr_un* address)
{
    const std::string folder = QueueFolder();
    if (folder.empty()) return false;
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    const int length = std::snprintf(address->sun_path, sizeof address->sun_path, "%s/%u", folder.c_str(),
                                     static_cast<unsigned>(threadId));
    // snprintf answers the length it needed, so a path that was cut short is refused here instead
    // of naming a different socket.
    return length > 0 && static_cast<size_t>(length) < sizeof address->sun_path;
}

class ThreadQueue {
public:
    ~ThreadQueue()
    {
        if (m_socket >= 0) {
            close(m_socket);
            unlink(m_address.sun_path);
        }
    }

    bool Ensure()
    {
        if (m_socket >= 0) return true;
        if (!AddressOf(static_cast<DWORD>(gettid()), &m_address)) return false;
        const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return false;
        // A socket left by an ended thread of the same id is replaced.
        unlink(m_address.sun_path);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&m_address), sizeof m_address) != 0) {
            close(fd);
            return false;
        }
        // Set only once bind has succeeded, so the destructor unlinks no path this queue did not
        // bind, and a failed attempt is retried by the next call.
        m_socket = fd;
        return true;
    }

    void Drain()
    {
        WireMessage wire;
        for (;;) {
            const ssize_t got = recv(m_socket, &wire, sizeof wire, 0);
            // The socket is non-blocking: an empty queue gives -1 with EAGAIN, which ends the loop
            // at the size test below.
            if (got < 0 && errno == EINTR) continue;
            if (got != static_cast<ssize_t>(sizeof wire)) break;
            MSG message{};
            message.message = wire.message;
            message.wParam = static_cast<WPARAM>(wire.wParam);
            message.lParam = static_cast<LPARAM>(wire.lParam);
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // Stamped when drained, not when posted; 5 s and 250000000 ns give 5250, and the cast
            // wraps after about 49.7 days.
            message.time = static_cast<DWORD>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
            m_pending.push_back(message);
        }
    }

    std::deque<MSG>& Pending() { return m_pending; }

private:
    int m_socket = -1;
    sockaddr_un m_address{};
    std::deque<MSG> m_pending;
};

thread_local ThreadQueue t_queue;

}  // namespace

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    sockaddr_un address;
    if (threadId == 0 || !AddressOf(threadId, &address)) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    const WireMessage wire{message, 0, static_cast<uint64_t>(wParam), static_cast<int64_t>(lParam)};
    ssize_t sent;
    do {
        sent =
            sendto(fd, &wire, sizeof wire, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (sent < 0 && errno == EINTR);
    // Saved first because close may overwrite errno.
    const int error = errno;
    close(fd);
    if (sent == static_cast<ssize_t>(sizeof wire)) return TRUE;
    SetLastError(error == EAGAIN || error == ENOBUFS ? ERROR_NOT_ENOUGH_QUOTA : ERROR_INVALID_THREAD_ID);
    return FALSE;
}

BOOL PeekMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage) noexcept
{
    if (!message || window) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        if (!t_queue.Ensure()) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        t_queue.Drain();
        std::deque<MSG>& pending = t_queue.Pending();
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            if ((filterMin != 0 || filterMax != 0) && (it->message < filterMin || it->message > filterMax)) continue;
            *message = *it;
            // erase invalidates the iterator, which is harmless only because the function returns
            // at once.
            if (removeMessage & PM_REMOVE) pending.erase(it);
            return TRUE;
        }
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return FALSE;
}
