// The viewer process and its start-up event.
//
// The viewer event is an eventfd: set by writing 1, polled (and so reset)
// by a read that never blocks. The viewer is started with posix_spawn and
// inherits only descriptors 0-2 and the event, which it finds under the
// number given as kViewerEventFd. Its exit code comes from waitpid; a death
// by signal reads as 0 ("cannot be read").
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace ipc {

// The descriptor number under which a spawned viewer finds its event.
constexpr int kViewerEventFd = 3;

// A new event descriptor (close-on-exec, non-blocking), -1 on failure.
int CreateViewerEvent() noexcept;
bool SetViewerEvent(int fd) noexcept;
// True when the event was set; resets it.
bool PollViewerEvent(int fd) noexcept;
void CloseDescriptor(int fd) noexcept;

// Starts `path` with the argument vector (null-terminated), in folder
// `directory` (null: this process's), with this process's environment.
// Only descriptors 0-2 and, when eventFd >= 0, the event as kViewerEventFd
// pass to the child. The child's pid, or -1.
pid_t SpawnViewer(const char* path, char* const* argv, const char* directory, int eventFd) noexcept;

// Ends the process with SIGKILL.
bool KillProcess(pid_t pid) noexcept;
// Waits for the process to end and reaps it: its exit code, 0 after a
// signal, -1 when it is not our child. With timeoutMs >= 0 gives -2 when it
// has not ended by then (it is then not reaped).
int WaitProcess(pid_t pid, int timeoutMs = -1) noexcept;

// Waits until the process has ended without reaping it (so its pid cannot
// be reused meanwhile): true when it ended, false on time-out or failure.
bool AwaitProcessEnd(pid_t pid, int timeoutMs = -1) noexcept;
// Reaps an ended child: its exit code, 0 after a signal, -1 on failure.
int ReapProcess(pid_t pid) noexcept;

}  // namespace ipc
