// Worker processes that share one piece of work with the process that made
// them: a worker is a fork of its maker, so it starts with a copy of all
// the maker's memory (open engine objects included) and needs nothing
// passed to it but what to do. It answers through a pipe whose read end
// the maker keeps.
//
// Forking is only sound in a process that runs one thread at that moment
// (locks held by other threads would stay held in the copy). A worker ends
// by _exit: it runs no exit handlers and no static destructors of the
// copy, and flushes no stdio buffer it inherited. It receives SIGINT when
// its maker ends first.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace ipc {

struct WorkerProcess {
    pid_t pid = -1;
    int fd = -1;  // the read end of the worker's pipe
};

// Forks a worker that runs `work` with the write end of a new pipe and
// ends with _exit of its answer. False (and nothing started) when no pipe
// or no process could be had, or when this process runs more than one
// thread.
bool StartWorkerProcess(const std::function<int(int fd)>& work, WorkerProcess* out) noexcept;

// Writes all `size` bytes to the pipe; false when its reader is gone.
bool WriteToPipe(int fd, const void* data, size_t size) noexcept;

// Reads exactly `size` bytes from the worker's pipe. While none come it
// asks `keepWaiting` every `pollMs` milliseconds and stops when told to.
// False at the pipe's end, on an error or when it stopped.
bool ReadFromWorker(int fd, void* data, size_t size, int pollMs, const std::function<bool()>& keepWaiting) noexcept;

// A zeroed page of `size` bytes that this process and the workers it
// forks afterwards share: what one writes there the others see at once (a
// stop flag that a signal handler sets). Null when none can be had. It
// lasts as long as the process.
void* MapPageSharedWithWorkers(size_t size) noexcept;

// Whether `path` names a folder, and which one: its device and inode
// numbers, so that work on files can be shared out by the folder that
// holds them however a path spells it. False when it names none.
bool FolderIdentity(const char* path, uint64_t* device, uint64_t* inode) noexcept;

// A descriptor that holds the file or folder `path` names open without
// reading it (O_PATH), closed on exec: "/proc/self/fd/<n>" then names that
// object whatever bytes its own name holds, in this process and in the
// workers it forks afterwards. -1 when there is none; the caller closes it.
int HoldPathOpen(const char* path) noexcept;

// Closes the pipe and waits for the worker to end: its exit code, 128 +
// the signal that ended it, or -1 when there is none to wait for.
int EndWorker(WorkerProcess& worker) noexcept;

}  // namespace ipc
