// A pair of connected packet sockets (each send arrives as one message,
// whole or not at all) for the viewer and a converter child, and the
// child-side guards: death with the parent, an address-space limit, and
// standard input on /dev/null.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace ipc {

// Two connected SOCK_SEQPACKET sockets, close-on-exec; false on failure.
bool CreatePacketSocketPair(int fds[2]) noexcept;
// Sends one message; false when it could not be sent whole.
bool SendPacket(int fd, const void* data, size_t length) noexcept;
// Receives one message into `buffer`: its length; 0 when the peer has gone;
// -1 on failure or time-out (timeoutMs < 0: no limit); -2 when the message
// was longer than `capacity` (it is discarded).
ssize_t ReceivePacket(int fd, void* buffer, size_t capacity, int timeoutMs = -1) noexcept;

// The calling process gets SIGKILL when its parent ends; false on failure
// or when the parent has already gone.
bool KillWithParent() noexcept;
// Limits the process's address space to `bytes`.
bool LimitAddressSpace(uint64_t bytes) noexcept;
// Puts /dev/null on descriptor 0.
bool StandardInputFromNull() noexcept;

// Waits for child `pid` and reaps it: its exit code, or -1 when it was
// ended by a signal (`signalled` set) or is not our child.
int WaitChildExit(pid_t pid, bool& signalled) noexcept;

}  // namespace ipc
