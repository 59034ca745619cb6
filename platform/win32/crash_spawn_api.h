// Helper processes of the crash path (the mail sender and the dialog
// helper): spawn with pipes, a bounded wait, pipe writes without SIGPIPE and
// an environment read, none of which allocates.
#pragma once

#include <cstddef>

// Starts argv[0] (searched in PATH) with the arguments; argv ends with null.
// With the pipe pointers set, the child's stdin and stdout are pipes whose
// other ends (close-on-exec) are answered. Answers the process id, -1 on
// failure.
long CrashSpawnProcess(const char* const* argv, int* toChild, int* fromChild) noexcept;
// Waits for the child's end at most timeoutMs milliseconds; true with its
// exit code (128 + signal for a child ended by a signal) when it ended.
bool CrashWaitProcess(long pid, unsigned timeoutMs, int* exitCode) noexcept;
// Writes all bytes to a pipe; a reader that went away gives false instead of
// SIGPIPE.
bool CrashWritePipe(int fd, const void* bytes, size_t count) noexcept;
// Reads an environment variable without allocating; null when unset.
const char* CrashGetEnvironment(const char* name) noexcept;
