// CAChildProcess: runs a command line as a hidden, detached child process
// whose standard input and output are pipes held by the runner, with extra
// environment strings after the process's own; RunCommandAndWait runs one
// to its end and answers its exit code.
//
// The command line is at most kMaxChildCommandLine UTF-16 units; a longer
// one is refused with ERROR_FILENAME_EXCED_RANGE (206) and nothing is
// started, since running a cut command could do something other than what
// was asked. The platform layer splits the line by the Windows argument
// rules and starts the program directly, never through a shell.
//
// Extra environment strings: a block of NUL-terminated UTF-16
// "name=value" strings ended by one more NUL, or null for none. The child
// sees the process's environment first and the extra strings after it, in
// their order.
//
// One object runs one child at a time; it takes no lock and changes no
// process-wide state, so separate objects may run on separate threads.
#pragma once

#include <cstdint>

#include "platform/win32/win_types.h"

// The longest command line the runner starts, in UTF-16 units without the
// terminator (the runner's buffer holds 512 units).
constexpr uint32_t kMaxChildCommandLine = 511;

// AvailableOutput's answer for a failed or broken output pipe.
constexpr int32_t kChildOutputBroken = -2;

class CAChildProcess {
public:
    CAChildProcess() noexcept = default;
    // Closes what is still open; does not wait for the child.
    ~CAChildProcess();
    CAChildProcess(const CAChildProcess&) = delete;
    CAChildProcess& operator=(const CAChildProcess&) = delete;

    // Starts the command; answers the start error: 0 on success, else the
    // Windows error (ERROR_GEN_FAILURE when none was reported). A child
    // still held from an earlier start is closed first (not waited for).
    DWORD Start(const char16_t* commandLine, const char16_t* extraEnvironment) noexcept;

    // True at once when the start failed (exitCode untouched). Otherwise
    // waits up to the milliseconds (INFINITE: no limit); false on time-out;
    // when the child has ended, true with its exit code, or 87 when the
    // code cannot be read.
    bool Wait(DWORD milliseconds, DWORD* exitCode) noexcept;

    // Bytes waiting in the output pipe, kChildOutputBroken when the pipe
    // failed or is broken (the child has ended and nothing is left).
    int32_t AvailableOutput() noexcept;

    // Reads up to `size` bytes of the child's output, blocking until some
    // are there or the pipe ends. FALSE with the Windows error in the last
    // error on failure (ERROR_BROKEN_PIPE once the child has closed its end
    // and everything was read).
    BOOL ReadOutput(void* buffer, DWORD size, DWORD* bytesRead) noexcept;

    // Closes the runner's end of the child's standard input, so that a child
    // reading it sees its end.
    void CloseInput() noexcept;

    // Closes the runner's end of the output pipe; a child that writes more
    // then fails to write instead of waiting for a reader.
    void CloseOutput() noexcept;

    // Ends a running child (SIGTERM, then SIGKILL after the platform's grace
    // period), giving it the exit code; true when it was running. Wait
    // afterwards for its end.
    bool Terminate(DWORD exitCode) noexcept;

    // Closes the process handle and both pipe ends.
    void Close() noexcept;

    DWORD GetStartError() const noexcept { return m_startError; }

private:
    HANDLE m_process = nullptr;
    DWORD m_startError = 87;    // ERROR_INVALID_PARAMETER until a start
    HANDLE m_input = nullptr;   // write end of the child's standard input
    HANDLE m_output = nullptr;  // read end of the child's standard output and error
};

// Starts the command, closes its input, reads and discards its output until
// the child has closed it, waits for the child and closes everything.
// Answers the start error when the start failed, else the child's exit code.
DWORD RunCommandAndWait(const char16_t* commandLine, const char16_t* extraEnvironment) noexcept;

// RunCommandWatched's answers.
enum class WatchedRun { kStartFailed, kEnded, kCanceled };

// Runs the command like RunCommandAndWait, but waits in steps of
// stepMilliseconds, discarding the output that is there, and asks `canceled`
// (with `context`) between the steps; once it answers true the child is
// terminated and kCanceled is answered. *result is the start error for
// kStartFailed and the exit code for kEnded.
WatchedRun RunCommandWatched(const char16_t* commandLine, const char16_t* extraEnvironment,
                             bool (*canceled)(void* context) noexcept, void* context, DWORD stepMilliseconds,
                             DWORD* result) noexcept;
