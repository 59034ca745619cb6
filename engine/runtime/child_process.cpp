#include "engine/runtime/child_process.h"

#include <cstdlib>
#include <cstring>

#include "platform/win32/file_api.h"
#include "platform/win32/handle.h"
#include "platform/win32/last_error.h"
#include "platform/win32/pipe_api.h"
#include "platform/win32/process_api.h"
#include "platform/win32/sync_api.h"
#include "platform/win32/win_errors.h"

namespace {

constexpr uint32_t kCommandBufferUnits = kMaxChildCommandLine + 1;
constexpr DWORD kChildCreationFlags = CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS;

void CloseIfOpen(HANDLE& handle) noexcept
{
    if (handle != nullptr) {
        CloseHandle(handle);
        handle = nullptr;
    }
}

// Units of the strings of a block (each with its NUL), without the NUL that
// ends the block.
size_t BlockStringsLength(const char16_t* block) noexcept
{
    if (!block) return 0;
    size_t at = 0;
    while (block[at] != 0) {
        while (block[at] != 0) ++at;
        ++at;
    }
    return at;
}

// first's strings, then second's, then the end of the block; two NULs when
// both are empty. Null when memory is short.
char16_t* JoinBlocks(const char16_t* first, const char16_t* second) noexcept
{
    const size_t a = BlockStringsLength(first);
    const size_t b = BlockStringsLength(second);
    const size_t units = a + b + ((a + b) == 0 ? 2 : 1);
    auto* block = static_cast<char16_t*>(std::malloc(units * sizeof(char16_t)));
    if (!block) return nullptr;
    if (a) std::memcpy(block, first, a * sizeof(char16_t));
    if (b) std::memcpy(block + a, second, b * sizeof(char16_t));
    for (size_t i = a + b; i < units; ++i) block[i] = 0;
    return block;
}

}  // namespace

CAChildProcess::~CAChildProcess() { Close(); }

DWORD CAChildProcess::Start(const char16_t* commandLine, const char16_t* extraEnvironment) noexcept
{
    Close();
    if (!commandLine) {
        m_startError = ERROR_INVALID_PARAMETER;
        return m_startError;
    }
    // A command that does not fit is refused before anything is made.
    uint32_t length = 0;
    while (length <= kMaxChildCommandLine && commandLine[length] != 0) ++length;
    if (length > kMaxChildCommandLine) {
        m_startError = ERROR_FILENAME_EXCED_RANGE;
        return m_startError;
    }

    HANDLE outputRead = nullptr;
    HANDLE outputWrite = nullptr;
    HANDLE inputRead = nullptr;
    HANDLE inputWrite = nullptr;
    DWORD error = ERROR_SUCCESS;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};

    auto failed = [&]() {
        error = GetLastError();
        if (error == ERROR_SUCCESS) error = ERROR_GEN_FAILURE;
    };

    if (!CreatePipe(&outputRead, &outputWrite, &inheritable, 0) ||
        !CreatePipe(&inputRead, &inputWrite, &inheritable, 0)) {
        failed();
    }
    // The runner's own ends become handles the child does not inherit.
    if (error == ERROR_SUCCESS && (!DuplicateHandle(GetCurrentProcess(), outputRead, GetCurrentProcess(), &m_output, 0,
                                                    FALSE, DUPLICATE_SAME_ACCESS) ||
                                   !DuplicateHandle(GetCurrentProcess(), inputWrite, GetCurrentProcess(), &m_input, 0,
                                                    FALSE, DUPLICATE_SAME_ACCESS))) {
        failed();
    }
    CloseIfOpen(outputRead);
    CloseIfOpen(inputWrite);

    if (error == ERROR_SUCCESS) {
        PROCESS_INFORMATION information{};
        BOOL started = FALSE;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
        startup.wShowWindow = SW_HIDE;
        startup.hStdInput = inputRead;
        startup.hStdOutput = outputWrite;
        startup.hStdError = outputWrite;
        char16_t command[kCommandBufferUnits];
        std::memcpy(command, commandLine, length * sizeof(char16_t));
        command[length] = 0;
        char16_t* own = GetEnvironmentStringsW();
        char16_t* environment = own ? JoinBlocks(own, extraEnvironment) : nullptr;
        if (own) FreeEnvironmentStringsW(own);
        if (!environment) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        } else {
            started = CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, kChildCreationFlags, environment,
                                     nullptr, &startup, &information);
        }
        if (!started) failed();
        std::free(environment);
        if (started) {
            m_process = information.hProcess;
            CloseHandle(information.hThread);
        }
    }

    // The child holds its own ends now (or never will).
    CloseIfOpen(inputRead);
    CloseIfOpen(outputWrite);

    if (error != ERROR_SUCCESS) {
        CloseIfOpen(m_input);
        CloseIfOpen(m_output);
        m_startError = error;
        return m_startError;
    }
    m_startError = ERROR_SUCCESS;
    return m_startError;
}

bool CAChildProcess::Wait(DWORD milliseconds, DWORD* exitCode) noexcept
{
    if (m_startError != ERROR_SUCCESS) return true;
    if (WaitForSingleObject(m_process, milliseconds) == WAIT_TIMEOUT) return false;
    DWORD code = 0;
    if (!GetExitCodeProcess(m_process, &code) || code == STILL_ACTIVE) code = ERROR_INVALID_PARAMETER;
    if (exitCode) *exitCode = code;
    return true;
}

int32_t CAChildProcess::AvailableOutput() noexcept
{
    DWORD waiting = 0;
    if (m_output == nullptr || !PeekNamedPipe(m_output, nullptr, 0, nullptr, &waiting, nullptr))
        return kChildOutputBroken;
    return waiting > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(waiting);
}

BOOL CAChildProcess::ReadOutput(void* buffer, DWORD size, DWORD* bytesRead) noexcept
{
    if (bytesRead) *bytesRead = 0;
    if (m_output == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD got = 0;
    if (!ReadFile(m_output, buffer, size, &got, nullptr)) return FALSE;
    if (got == 0 && size != 0) {
        // The end of a pipe: every writer is gone.
        SetLastError(ERROR_BROKEN_PIPE);
        return FALSE;
    }
    if (bytesRead) *bytesRead = got;
    return TRUE;
}

void CAChildProcess::CloseInput() noexcept { CloseIfOpen(m_input); }

void CAChildProcess::CloseOutput() noexcept { CloseIfOpen(m_output); }

bool CAChildProcess::Terminate(DWORD exitCode) noexcept
{
    if (m_startError != ERROR_SUCCESS || m_process == nullptr) return false;
    return TerminateProcess(m_process, exitCode) != FALSE;
}

void CAChildProcess::Close() noexcept
{
    CloseIfOpen(m_process);
    CloseIfOpen(m_input);
    CloseIfOpen(m_output);
}

DWORD RunCommandAndWait(const char16_t* commandLine, const char16_t* extraEnvironment) noexcept
{
    CAChildProcess child;
    const DWORD startError = child.Start(commandLine, extraEnvironment);
    if (startError != ERROR_SUCCESS) return startError;
    child.CloseInput();
    unsigned char piece[512];
    while (child.AvailableOutput() != kChildOutputBroken) {
        DWORD got = 0;
        // A broken pipe is the normal end; any other failed read ends the
        // loop as well, as reading on would only fail again.
        if (!child.ReadOutput(piece, sizeof(piece), &got)) break;
    }
    // Should the loop have stopped early, a child still writing gets a
    // broken pipe rather than waiting for a reader forever.
    child.CloseOutput();
    DWORD exitCode = ERROR_INVALID_PARAMETER;
    child.Wait(INFINITE, &exitCode);
    child.Close();
    return exitCode;
}

WatchedRun RunCommandWatched(const char16_t* commandLine, const char16_t* extraEnvironment,
                             bool (*canceled)(void* context) noexcept, void* context, DWORD stepMilliseconds,
                             DWORD* result) noexcept
{
    CAChildProcess child;
    DWORD code = child.Start(commandLine, extraEnvironment);
    if (code != ERROR_SUCCESS) {
        if (result) *result = code;
        return WatchedRun::kStartFailed;
    }
    child.CloseInput();
    unsigned char piece[512];
    for (;;) {
        // Drain what the child wrote so that it never waits on a full pipe;
        // only what is there is read, so a step never blocks.
        for (int32_t waiting = child.AvailableOutput(); waiting > 0; waiting = child.AvailableOutput()) {
            DWORD got = 0;
            const DWORD size =
                static_cast<DWORD>(waiting) < sizeof(piece) ? static_cast<DWORD>(waiting) : sizeof(piece);
            if (!child.ReadOutput(piece, size, &got)) break;
        }
        code = ERROR_INVALID_PARAMETER;
        if (child.Wait(stepMilliseconds, &code)) break;
        if (canceled != nullptr && canceled(context)) {
            child.Terminate(ERROR_CANCELLED);
            child.CloseOutput();
            child.Wait(INFINITE, &code);
            child.Close();
            return WatchedRun::kCanceled;
        }
    }
    child.Close();
    if (result) *result = code;
    return WatchedRun::kEnded;
}
