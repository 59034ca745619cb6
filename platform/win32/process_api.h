// Child processes, shaped after CreateProcessW / CreateProcessA,
// GetExitCodeProcess and the environment-block calls, done with posix_spawn
// and waitpid.
//
// How the Windows notions land on Linux:
// - The command line is split into argv by the Windows rules
//   (command_line.h) and the program is started directly with posix_spawn;
//   no shell is involved, so the line is never interpreted beyond those
//   rules. A line of more than 32767 UTF-16 units (with its terminator) is
//   refused with ERROR_FILENAME_EXCED_RANGE (206) before anything starts.
// - The program is the application name when one is given, else the first
//   argument. A name with "/", "\" or ":" in it is a path and goes through
//   the path mapping (path_mapping.h); a bare name is looked up in the
//   directories of this process's PATH (the current folder is not searched
//   and no ".exe" is added). A missing program answers
//   ERROR_FILE_NOT_FOUND, one that is not executable ERROR_ACCESS_DENIED.
//   argv[0] of the child is the program as started.
// - With STARTF_USESTDHANDLES the child's standard input, output and error
//   are the pipe or file handles of the STARTUPINFO (a null or
//   INVALID_HANDLE_VALUE handle gives /dev/null; a handle that is not a file
//   or pipe handle of this layer answers ERROR_INVALID_HANDLE). Without it
//   the child shares this process's standard streams. No other descriptor
//   reaches the child, whatever the inherit flag says.
// - DETACHED_PROCESS starts the child in a session of its own (setsid),
//   away from this process's terminal; CREATE_NEW_PROCESS_GROUP in a process
//   group of its own. CREATE_NO_WINDOW and the window fields of the
//   STARTUPINFO are accepted and have no effect. Other creation flags
//   (suspended, debug, console) answer ERROR_NOT_SUPPORTED.
// - The child starts with every signal at its default action and none
//   blocked, whatever this process ignores or blocks.
// - A null environment gives the child this process's environment; a block
//   (UTF-16 with CREATE_UNICODE_ENVIRONMENT, else narrow text in the ANSI
//   code page) gives exactly its strings, in their order, as UTF-8.
// - A current folder other than null is mapped like any path; one that is
//   not an existing folder answers ERROR_DIRECTORY (267).
// - The process handle names a waitable object signalled when the child has
//   ended; WaitForSingleObject and CloseHandle work on it. The thread handle
//   names the same object (a child's main thread ends with it); the process
//   and thread ids are both the child's pid. The child is reaped by a small
//   thread of this layer, so it never stays a zombie, also when its handles
//   are closed before it ends.
// - Exit codes: the child's exit status (0 to 255), or 128 plus the signal
//   number for a child ended by a signal; STILL_ACTIVE (259) while it runs.
// - Security attributes are accepted and ignored.
#pragma once

#include "platform/win32/handle.h"
#include "platform/win32/thread_api.h"
#include "platform/win32/win_types.h"

constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;
constexpr WORD SW_HIDE = 0;

constexpr DWORD DEBUG_PROCESS = 0x00000001;
constexpr DWORD DEBUG_ONLY_THIS_PROCESS = 0x00000002;
constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD DETACHED_PROCESS = 0x00000008;
constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200;
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;

constexpr DWORD PROCESS_ALL_ACCESS = 0x1FFFFF;

// The longest command line CreateProcess takes, terminator included.
constexpr DWORD kMaxCreateProcessCommandLine = 32767;

// STARTUPINFOW and STARTUPINFOA: one layout, the texts wide or ANSI.
template <class Text>
struct StartupInfoOf {
    DWORD cb;
    Text lpReserved;
    Text lpDesktop;
    Text lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using STARTUPINFOW = StartupInfoOf<LPWSTR>;
using STARTUPINFOA = StartupInfoOf<LPSTR>;
static_assert(sizeof(STARTUPINFOW) == 104, "the 64-bit Windows layout");
static_assert(sizeof(STARTUPINFOA) == 104, "the 64-bit Windows layout");

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};

// FALSE with the last error set on failure; nothing is started then and
// *processInformation is zeroed. The command line is only read.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, STARTUPINFOW* startupInfo,
                    PROCESS_INFORMATION* processInformation) noexcept;
// Narrow text in the ANSI code page.
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, STARTUPINFOA* startupInfo,
                    PROCESS_INFORMATION* processInformation) noexcept;

// STILL_ACTIVE while the child runs, then its exit code (see above).
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) noexcept;

// How long TerminateProcess lets a child end on SIGTERM before SIGKILL.
constexpr DWORD kTerminateGraceMs = 2000;

// Ends the child: SIGTERM to it (to its process group when it leads one,
// as a DETACHED_PROCESS or CREATE_NEW_PROCESS_GROUP child does), then
// SIGKILL when it has not ended within kTerminateGraceMs. The child's exit
// code becomes exitCode. Returns once the signals are sent, which may be
// before the child is collected; wait on the handle for its end. FALSE
// with ERROR_ACCESS_DENIED when the child had already ended, and with
// ERROR_INVALID_HANDLE for a handle that is not a process.
BOOL TerminateProcess(HANDLE process, UINT exitCode) noexcept;

// This process's environment as a block of NUL-terminated "name=value"
// strings ended by one more NUL (two NULs for an empty environment), UTF-16
// or in the ANSI code page (a character the page lacks becomes "?"). Null
// with ERROR_NOT_ENOUGH_MEMORY when the block cannot be allocated. Free the
// block with the matching Free call.
LPWSTR GetEnvironmentStringsW() noexcept;
LPSTR GetEnvironmentStringsA() noexcept;
BOOL FreeEnvironmentStringsW(LPWSTR block) noexcept;
BOOL FreeEnvironmentStringsA(LPSTR block) noexcept;
